/*
 * Takes an engine test from setup to measured result. A test loads the libraries, queues work with
 * addTask, lets runTasks block until the engine's final notice, then measures the output through
 * the ffmpeg and ffprobe command-line tools, so the engine is not judged by its own decoder.
 * Source clips come from one Fixtures object per process, which encodes a clip when first asked
 * for and then hands out the same file. Failed measurements come back as 0, -1 or an empty array
 * rather than as test failures, so callers must compare against real values.
 */
#include "convertsupport.h"

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cmath>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace convertsupport {

bool loadEngine(engine::TFFmpegVCL &vcl)
{
    // The libraries load once per process, so a later engine object finds them present and leaves
    // here.
    if (vcl.AVLibLoaded()) {
        return true;
    }
    const bool ok = vcl.LoadAVLib((testsupport::distDir() + "/LibAV").toStdString());
    // EXPECT does not end the test, hence the returned bool, which callers wrap in ASSERT_TRUE.
    EXPECT_TRUE(ok) << vcl.LastErrMsg();
    return ok;
}

// Gives the first notice with that index, or null if none arrived. The pointer points into
// notices, so it is valid only while this record lives and the vector is unchanged.
const engine::TTerminateInfo *RunRecord::task(int index) const
{
    for (const auto &n : notices) {
        if (n.TaskIndex == index) {
            return &n;
        }
    }
    return nullptr;
}

RunRecord runTasks(engine::TFFmpegVCL &vcl, const std::function<void(const engine::TProgressInfo &)> &onProgress,
                   int parallel)
{
    RunRecord record;
    std::mutex mutex;
    std::condition_variable cv;
    bool wake = false;    // guarded by mutex
    bool allDone = false; // guarded by mutex
    // The waker only raises a flag; the events themselves are run by the loop below, on the
    // calling thread.
    vcl.SetEventWaker([&] {
        // Runs in a conversion thread.
        std::lock_guard lock(mutex);
        wake = true;
        cv.notify_all();
    });
    vcl.OnProgress = [&](engine::TFFmpegVCL *, engine::PProgressInfo info) {
        record.progress.push_back(*info);
        if (onProgress) {
            onProgress(*info);
        }
    };
    vcl.OnLog = [&](engine::TFFmpegVCL *, const std::string &line) {
        // Runs in a conversion thread.
        std::lock_guard lock(mutex);
        record.log.push_back(line);
    };
    const auto caller = std::this_thread::get_id();
    vcl.OnTerminate = [&](engine::TFFmpegVCL *, const engine::TTerminateInfo &info) {
        // Runs in a notice thread.
        std::lock_guard lock(mutex);
        record.notices.push_back(info);
        // Notices may come from another thread; counting those that ran on the caller lets a test
        // check where they were delivered.
        if (std::this_thread::get_id() == caller) {
            ++record.noticesOnCaller;
        }
        if (info.TaskIndex < 0) {
            allDone = true;
        }
        cv.notify_all();
    };
    vcl.StartTask(parallel);
    while (true) {
        {
            std::unique_lock lock(mutex);
            // The predicate covers spurious wake-ups and a signal sent before the wait began.
            cv.wait(lock, [&] { return wake || allDone; });
            // Cleared before delivery, so that an event queued while DeliverPendingEvents runs
            // sets it again and causes another round.
            wake = false;
            if (allDone) {
                break;
            }
        }
        // Called with the mutex released: the mutex is not recursive, and a handler that locks it
        // on this thread would deadlock.
        vcl.DeliverPendingEvents();
    }
    vcl.Stop(true);
    // The handlers hold references to this function's locals, so they must be detached before it
    // returns.
    vcl.SetEventWaker(nullptr);
    vcl.OnProgress = nullptr;
    vcl.OnLog = nullptr;
    vcl.OnTerminate = nullptr;
    return record;
}

// The first input creates the task and the others are attached to it, so inputs must not be empty.
// A refusal after that point removes the task again, leaving no half-built one for the next run.
bool addTask(engine::TFFmpegVCL &vcl, const std::vector<QString> &inputs, const QString &output,
             const engine::TOutputOptions &options, std::string *error, const engine::TInputOptions &inputOptions)
{
    const int task = vcl.AddTask(inputs.front().toStdString(), inputOptions);
    if (task < 0) {
        if (error) {
            *error = vcl.LastErrMsg();
        }
        return false;
    }
    for (size_t i = 1; i < inputs.size(); ++i) {
        if (!vcl.AddInputFile(task, inputs[i].toStdString(), inputOptions)) {
            if (error) {
                *error = vcl.LastErrMsg();
            }
            vcl.RemoveTask(task);
            return false;
        }
    }
    if (!vcl.SetOutputFile(task, output.toStdString(), options)) {
        if (error) {
            *error = vcl.LastErrMsg();
        }
        vcl.RemoveTask(task);
        return false;
    }
    return true;
}

Fixtures &Fixtures::instance()
{
    static Fixtures fixtures;
    return fixtures;
}

Fixtures::Fixtures()
{
    // scratch() only builds a path, and ffmpeg does not create missing folders for its output.
    QDir(m_dir.path()).mkpath(QStringLiteral("out"));
}

QString Fixtures::wide()
{
    const QString file = path(QStringLiteral("wide.mp4"));
    if (!QFile::exists(file)) {
        EXPECT_TRUE(testsupport::makeClip(file, 2.0, QStringLiteral("640x360"), 44100,
                                          {"-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", "-shortest"}));
    }
    return file;
}

QString Fixtures::clip(double seconds)
{
    // The length is part of the name, with two decimals: 1.5 gives clip_1.50.mp4. Lengths that
    // round to the same hundredth share one file.
    const QString file = path(QStringLiteral("clip_%1.mp4").arg(seconds, 0, 'f', 2));
    if (!QFile::exists(file)) {
        EXPECT_TRUE(testsupport::makeClip(file, seconds, QStringLiteral("320x240"), 44100,
                                          {"-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", "-shortest"}));
    }
    return file;
}

QString Fixtures::silentClip()
{
    const QString file = path(QStringLiteral("silent.mp4"));
    if (!QFile::exists(file)) {
        EXPECT_TRUE(
            testsupport::makeClip(file, 1.0, QStringLiteral("320x240"), 0, {"-c:v", "libx264", "-preset", "veryfast"}));
    }
    return file;
}

QString Fixtures::counter()
{
    const QString file = path(QStringLiteral("counter.mkv"));
    if (!QFile::exists(file)) {
        // 25 fps for 2 s gives frames 0 to 49, so luma runs from 0 to 147 and fits in 8 bits. With
        // -qp 0 the values survive encoding, and luma / 3 gives the frame number: 36 is frame 12.
        // A keyframe comes at least every 10 frames, so most frames are not keyframes.
        EXPECT_TRUE(testsupport::ffmpeg(
            {"-f",   "lavfi",     "-i",        "nullsrc=s=64x64:r=25:d=2,geq=lum='N*3':cb=128:cr=128",
             "-f",   "lavfi",     "-i",        "sine=frequency=440:sample_rate=44100:duration=2",
             "-c:v", "libx264",   "-qp",       "0",
             "-g",   "10",        "-pix_fmt",  "yuv420p",
             "-c:a", "pcm_s16le", "-shortest", file}));
    }
    return file;
}

QByteArray firstFrameRgb(const QString &file, int &width, int &height)
{
    width = testsupport::ffprobe(file, QStringLiteral("stream=width"), QStringLiteral("v:0")).toInt();
    height = testsupport::ffprobe(file, QStringLiteral("stream=height"), QStringLiteral("v:0")).toInt();
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-v", "error", "-i", file, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    p.waitForFinished(60000);
    QByteArray data = p.readAllStandardOutput();
    // rgb24 has 3 bytes per pixel without row padding, so 320x240 must give 230400 bytes; a
    // partial or missing picture is rejected.
    if (width <= 0 || height <= 0 || data.size() != width * height * 3) {
        return {};
    }
    return data;
}

// x1 and y1 are exclusive, and a negative channel averages red, green and blue together. The area
// must lie inside the picture, as nothing is clipped; an empty area gives 0.
double meanValue(const QByteArray &rgb, int width, int x0, int y0, int x1, int y1, int channel)
{
    double sum = 0;
    int64_t n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            for (int c = 0; c < 3; ++c) {
                if (channel < 0 || channel == c) {
                    // Without the cast, a byte of 200 would read as -56 where char is signed. At
                    // width 320, pixel (10, 2) starts at byte (2 * 320 + 10) * 3 = 1950.
                    sum += static_cast<unsigned char>(rgb[(y * width + x) * 3 + c]);
                    ++n;
                }
            }
        }
    }
    return n ? sum / n : 0;
}

// The result is in 16-bit sample units, from 0 to 32768: samples 3 and -4 give sqrt(25 / 2), about
// 3.54. Silence and a file without decodable sound both give 0.
double audioRms(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-v", "error", "-i", file, "-map", "0:a:0", "-ac", "1", "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    p.waitForFinished(60000);
    const QByteArray data = p.readAllStandardOutput();
    const auto *samples = reinterpret_cast<const int16_t *>(data.constData());
    const int64_t count = data.size() / 2;
    double sum = 0;
    for (int64_t i = 0; i < count; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return count ? std::sqrt(sum / count) : 0;
}

engine::TOutputOptions fastOptions()
{
    engine::TOutputOptions o;
    engine::InitOutputOptions(o);
    // Set after InitOutputOptions, so that it is applied on top of the engine's defaults.
    o.ExtOptions = "preset=ultrafast";
    return o;
}

int frameCount(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                        "stream=nb_read_frames", "-of", "default=noprint_wrappers=1:nokey=1", file});
    p.waitForFinished(60000);
    // Empty or non-numeric output turns into 0.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toInt();
}

double probeDouble(const QString &file, const QString &entry, const QString &streams)
{
    bool ok = false;
    const double v = testsupport::ffprobe(file, entry, streams).toDouble(&ok);
    // -1 marks a missing or non-numeric entry such as "N/A", keeping it apart from a real 0.
    return ok ? v : -1;
}

} // namespace convertsupport
