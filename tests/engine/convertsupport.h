// Helpers of the conversion engine tests: the engine with its libraries, runs
// that wait for the final notice, media fixtures and facts read from outputs.
#pragma once

#include "engine/ffmpegvcl.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

namespace convertsupport {

// Loads LibAV of the program folder once; false (with a test failure) otherwise.
bool loadEngine(engine::TFFmpegVCL &vcl);

struct RunRecord {
    std::vector<engine::TTerminateInfo> notices; // in arrival order
    std::vector<engine::TProgressInfo> progress;
    std::vector<std::string> log;
    int noticesOnCaller = 0; // notices that ran in the thread that ran the tasks
    const engine::TTerminateInfo *task(int index) const;
};

// Starts the engine's tasks and plays the user-interface thread until the
// final notice: runs queued events on this thread. `onProgress` (optional) is
// called from within each progress event.
RunRecord runTasks(engine::TFFmpegVCL &vcl, const std::function<void(const engine::TProgressInfo &)> &onProgress = {},
                   int parallel = 1);

// One task from `inputs` (joined when options.Join) to `output`; true when the
// engine accepted it. The message of a refusal goes to `error`.
bool addTask(engine::TFFmpegVCL &vcl, const std::vector<QString> &inputs, const QString &output,
             const engine::TOutputOptions &options, std::string *error = nullptr,
             const engine::TInputOptions &inputOptions = engine::TInputOptions());

// Fixture folder shared by the tests of one executable, made on first use.
class Fixtures
{
  public:
    static Fixtures &instance();
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // 640x360, 2 s, H.264 + AAC.
    QString wide();
    // 320x240 clips of the given length with sound (H.264 + AAC in MP4).
    QString clip(double seconds);
    // 320x240, 1 s, pictures only.
    QString silentClip();
    // 64x64 lossless pictures whose brightness counts the frames (frame n has luma 3n), 25 fps, 2 s.
    QString counter();
    QString scratch(const QString &name) const { return path(QStringLiteral("out/") + name); }

  private:
    Fixtures();
    QTemporaryDir m_dir;
};

// The first picture of a file as RGB rows (empty on failure); width/height from ffprobe.
QByteArray firstFrameRgb(const QString &file, int &width, int &height);
// Mean of the bytes of an RGB area.
double meanValue(const QByteArray &rgb, int width, int x0, int y0, int x1, int y1, int channel = -1);
// Root mean square of the first audio stream, decoded to mono 16-bit.
double audioRms(const QString &file);
// Options that keep the test encodes quick.
engine::TOutputOptions fastOptions();
// Pictures of the first video stream, counted by decoding them.
int frameCount(const QString &file);
double probeDouble(const QString &file, const QString &entry, const QString &streams = QString());

} // namespace convertsupport
