// What a job row is made of: the texts taken from the probe's report, the
// record of a newly added file, the cell texts and pictures of the list, and
// which entries of a folder are worth handing to the probe.
#pragma once

#include "jobs/ttree.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace engine {
class TAVProbe;
}

namespace jobs {

// What the probe found in the file it has just opened.
struct TProbeFacts {
    QString Report;        // the probe's report, lines joined by CR LF
    int64_t Duration = -1; // µs; -1 unknown
    int AudioStreams = 0;
    int VideoStreams = 0;
    int32_t Width = -1; // first video stream; -1 without one
    int32_t Height = -1;
    double DisplayAspect = 0; // of the upright picture; 0 unknown
    double FrameRate = 0;     // frames per second; 0 unknown
};

// The facts of the file the probe has open.
TProbeFacts ProbeFactsOf(engine::TAVProbe &probe);

// The 8 characters after "Duration: " (hours, minutes, seconds) of the line
// that starts with it, never past that line's end; empty when the report has
// no such line. Taken as they stand, so "N/A" shows as it is.
QString DurationTextOf(const QString &report);
// The same place, 12 characters: the player's total-time label.
QString PlayTimeTextOf(const QString &report);
// The rest of the line that starts with "File Size: " (at most 40 characters), upper-cased.
QString SizeTextOf(const QString &report);

// The record of a job row for a file the probe has just opened: no profile yet,
// the source's volume, the output named after the source.
TTree MakeJobRecord(const QString &path, const TProbeFacts &facts, int32_t id);

// A file that changed on disk since it was added: what the probe finds now
// replaces the record's probe values (duration, size, streams, frame); every
// setting the user made stays.
void RefreshProbeFacts(TTree &record, const TProbeFacts &facts);

// Add Folder's test of one entry name: its extension, dot included and
// lower-cased, must occur somewhere in the list of media extensions. A name
// without an extension never qualifies.
bool IsFolderCandidate(const QString &fileName);

// The extensions Add Folder takes (lower case, without the point), each once,
// in the order of the list.
QStringList MediaExtensions();
// The add-files dialog's filters: "All media files" with every extension of
// MediaExtensions in either letter case, the web-video filter, "All files".
QStringList AddFilesNameFilters();

// "Effect", "Clip", "Crop": the edit marker rows under a job.
bool IsMarkerText(const QString &text);
// A row under a job that tells about its last output: why it does not play on
// the profile's device ("Device: level 4.0 above 3.1 for iPad"), why the
// conversion failed ("Failed: the source ends early at ...") or what it went
// without ("Note: film.srt is empty; converted without subtitles"). Made anew
// with each output.
bool IsOutputNoteRow(const TTree &record);
QString NoteRowText(const QString &remark);
// A row under a job that says what became of its edits when its source file
// was replaced ("Source changed: the crop was removed ...").
inline const QString SourceChangedPrefix = QStringLiteral("Source changed: ");
// Either kind of note: a row under a job that is neither an edit nor a member.
bool IsNoteRow(const TTree &record);
// A row that only tells something of its job (a note, the tracks it takes):
// no edit, no merge member.
bool IsInfoRow(const TTree &record);

// Cell text of a row in one of the six columns.
QString Tree1GetText(const TTree &record, int column);
// Picture of a row in column 0: for a job row (level 0) an index into the row
// pictures, for a child row an index into the state pictures.
int Tree1GetImageIndex(const TTree &record, int level);

} // namespace jobs
