// Helpers shared by the test executables: scratch folders, media fixtures made
// with the ffmpeg tool, facts read back with ffprobe, and a private copy of the
// program folder for tests that run the program.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace testsupport {

// Lets the event loop run until condition holds; false after timeoutMs.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 10000);

// The program folder the build laid out (read-only for tests).
QString distDir();

// Runs the ffmpeg tool with the given arguments (after "-y -loglevel error");
// returns true on success. Fixtures are made at test time, never committed.
bool ffmpeg(const QStringList &args);

// An orange PQ/BT.2020 10-bit clip (64x48) and the same picture tone-mapped
// to SDR BT.709 by the ffmpeg tool's zscale and tonemap chain: what a device
// conversion of it should look like.
bool makeHdrAndToneMapped(const QString &hdr, const QString &sdr, double seconds);

// Makes a clip: lavfi test picture and/or tone, `seconds` long.
// Empty size means no video; sampleRate 0 means no audio.
bool makeClip(const QString &path, double seconds, const QString &size = QStringLiteral("320x240"),
              int sampleRate = 44100, const QStringList &extra = {});

// A clip with sound (H.264 and AAC) whose index sits at its front (an MP4
// laid out with "faststart", or Matroska), `seconds` long, and at `cut` its
// first half as a broken-off download leaves it: the index still promises the
// whole length.
bool makeCutShort(const QString &whole, const QString &cut, double seconds, const QString &size);

// One value printed by ffprobe, e.g. probe(path, "stream=width", "v:0").
QString ffprobe(const QString &path, const QString &entry, const QString &streams = QString());

// A fresh copy of the program folder in a temporary folder (links to the
// libraries, copies of the data files) for a test that runs the program.
class ProgramFolder
{
public:
    ProgramFolder();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

} // namespace testsupport
