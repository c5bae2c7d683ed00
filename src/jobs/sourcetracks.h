// The sound and subtitle tracks of a job's source and the subtitle files
// beside it: what the settings dialog lists, what the detail rows of the job
// list say, and how the command line's track names become a job's choice.
#pragma once

#include "jobs/ttree.h"

#include <QString>
#include <QVector>

namespace engine {
class TAVProbe;
}

namespace jobs {

struct TAudioTrack {
    QString Language; // "eng"; empty when the file does not say
    QString Codec;
    QString Title;
    int Channels = -1;
    bool Default = false;
};

struct TSubtitleTrack {
    QString Language;
    QString Codec;
    QString Title;
    bool Default = false;
    bool Forced = false;
    bool Bitmap = false; // pictures: burned into an MP4, never soft there
};

// A subtitle file beside the source: NAME.srt, NAME.LANG.srt or NAME.ass.
struct TSubtitleFile {
    QString Path;
    QString Language; // from NAME.LANG.srt; empty otherwise
};

struct TSourceTracks {
    QVector<TAudioTrack> Audio;         // in file order: track N is Audio[N - 1]
    QVector<TSubtitleTrack> Subtitles;  // likewise
    QVector<TSubtitleFile> Files;
};

// The tracks of the file the probe has open, and the subtitle files beside `sourceFile`.
TSourceTracks SourceTracksOf(engine::TAVProbe &probe, const QString &sourceFile);
// Opens the file with a probe of its own; empty lists when it cannot be read.
TSourceTracks ReadSourceTracks(const QString &sourceFile);
// The subtitle files beside a source, by name, letter case of the extension aside.
QVector<TSubtitleFile> SubtitleFilesBeside(const QString &sourceFile);

// The track (from 1) an automatic choice takes, 0 for none; the same rule as
// the conversion's (engine/trackchoice.h).
int AutomaticAudioTrack(const TSourceTracks &tracks, const QString &language);
int AutomaticSubtitleTrack(const TSourceTracks &tracks, bool forcedOnly, const QString &language);

// List entries: "2: fra, aac, 6 channels, Commentary (default)".
QString AudioTrackText(int number, const TAudioTrack &track);
QString SubtitleTrackText(int number, const TSubtitleTrack &track);
QString SubtitleFileText(const TSubtitleFile &file);

// The job list's detail rows of a job's choice: "Audio: 2: fra, aac, 2 channels",
// "Subtitles: 1: eng, subrip (soft)". Empty when there is nothing worth a row:
// a source with one sound track, a job without subtitles.
QString AudioRowText(const TTree &job, const TSourceTracks &tracks);
QString SubtitleRowText(const TTree &job, const TSourceTracks &tracks);
// Whether a child row is one of these.
bool IsTrackRow(const TTree &record);

// The command line's choices into a job: --audio-track N|LANG|all and
// --subtitle N|LANG|none. False, with the reason, when the source has no such track.
bool ChooseAudioTrack(TTree &job, const TSourceTracks &tracks, const QString &choice, QString *error);
bool ChooseSubtitle(TTree &job, const TSourceTracks &tracks, const QString &choice, QString *error);

} // namespace jobs
