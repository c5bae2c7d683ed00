// Sources as cameras, discs and downloads make them, generated once per test
// executable with the ffmpeg tool, and the facts the tests read back from
// outputs with ffprobe and ffmpeg.
#pragma once

#include "deviceconvert.h"

#include <QString>
#include <QTemporaryDir>
#include <QVector>

namespace realsources {

class Sources
{
  public:
    static Sources &instance();
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // A folder of its own under the shared one, for one test's outputs.
    QString folder(const QString &name) const;

    // 720x576 MPEG-2, 25 interlaced frames a second (top field first), 1 s of
    // a pattern panning 7 pixels a picture, woven from 50 pictures a second.
    QString interlaced576();
    // The same at 1920x1080 in H.264 in an MPEG transport stream (.mts), as camcorders write.
    QString interlaced1080();
    // 640x360 progressive H.264, 1 s, with sound.
    QString progressive();
    // Progressive H.264 pictures in a Matroska file that says "top field first".
    QString flaggedProgressive();
    // Matroska, 320x240, 2 s: sound "eng" (440 Hz, default) and "fra" (880 Hz);
    // text subtitles "eng" (three lines) and "eng" forced (one line).
    QString twoTracks();
    // Matroska, 160x120, 8 s, three chapters at 0, 3 and 5.5 s; tags title,
    // artist, album, date and comment.
    QString chapters();
    // MP3 with a JPEG cover and tags.
    QString song();

  private:
    Sources();
    QTemporaryDir m_dir;
};

// The catalogue index of a shipped profile by name; -1 (and a failure) when missing.
int profileIndex(const profiles::TFormats &formats, const QString &name);

// The dominant frequency (Hz) of a sound stream, from its zero crossings.
double toneFrequency(const QString &file, int audioStream = 0);

// One subtitle line: start and end in seconds as the file holds them.
struct Cue {
    double start = 0;
    double end = 0;
    QString text;
};
// The lines of a file's subtitle stream (0 the first), the texts read back
// through the ffmpeg tool as SubRip.
QVector<Cue> subtitleCues(const QString &file, int stream = 0);

struct Chapter {
    double start = 0;
    double end = 0;
    QString title;
};
QVector<Chapter> chaptersOf(const QString &file);

// Streams of a kind in a file ("audio", "subtitle", "video").
int streamCount(const QString &file, const QString &type);

// The file's pictures, decoded, as one hash (ffmpeg's framemd5 of the video).
QString pictureHashes(const QString &file);

} // namespace realsources
