/*
 * Runs one conversion from source file to finished output with the engine inside the test's own
 * process, and measures results with separate ffprobe and ffmpeg processes. Each conversion builds
 * its own engine, probe and job, so one catalogue can serve many calls. The order inside it
 * matters: the job needs the probed facts, the options need the adjusted job, and the engine needs
 * input and output options before the task runs.
 */
#include "deviceconvert.h"

#include "../testsupport.h"
#include "convert/optionsbuilder.h"
#include "engine/ffmpegvcl.h"
#include "engine/probe.h"
#include "engine/taskrunner.h"
#include "jobs/jobrules.h"
#include "profiles/catalogue.h"
#include "profiles/quickselectors.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

namespace devicetest {

// Gives an empty list when format.dat cannot be read, so check it before using an index. The
// sorting decides the positions that `convert` takes as its index.
profiles::TFormats shippedProfiles()
{
    profiles::TFormats formats;
    if (!profiles::ReadFormatDat(QDir(testsupport::distDir()).filePath("format.dat"), formats)) {
        return {};
    }
    profiles::SortAndRenumber(formats);
    return formats;
}

// Each early return leaves `ok` false and fills only `error`; job and output are set once the
// engine has taken the options.
Conversion convert(const QString &source, const profiles::TFormats &formats, int index, const QString &outputFolder,
                   const std::function<void(jobs::TTree &)> &adjust, engine::DeinterlaceMode deinterlace)
{
    Conversion result;
    engine::TFFmpegVCL engine;
    const std::string libs = QDir(testsupport::distDir()).filePath("LibAV").toStdString();
    if (!engine.AVLibLoaded() && !engine.LoadAVLib(libs)) {
        result.error = QString::fromStdString(engine.LastErrMsg());
        return result;
    }
    engine::TAVProbe probe;
    if (!probe.LoadFile(QFile::encodeName(source).toStdString())) {
        result.error = QString::fromStdString(probe.LastErrMsg());
        return result;
    }
    const jobs::TProbeFacts facts = jobs::ProbeFactsOf(probe);
    probe.CloseFile();
    jobs::TTree job = jobs::MakeJobRecord(source, facts, 1);
    if (!profiles::ApplyProfileToJob(job, formats.at(index), index)) {
        result.error = "the job does not take the profile";
        return result;
    }
    if (adjust) {
        // Runs after the profile so its values win, and before the context is used so both option
        // builders see them.
        adjust(job);
    }
    convert::TBuildContext context;
    context.CurrentJob = &job;
    context.OutputFolder = outputFolder;
    context.ProgramDir = outputFolder;
    context.Deinterlace = deinterlace;
    const int task = convert::AddJobInput(engine, -1, convert::BuildInputOptions(context), true);
    if (task < 0) {
        result.error = QString::fromStdString(engine.LastErrMsg());
        return result;
    }
    const engine::TOutputOptions options = convert::BuildOutputOptions(context);
    if (!convert::SetJobOutput(engine, context, task, options)) {
        result.error = QString::fromStdString(engine.LastErrMsg());
        return result;
    }
    result.job = job;
    result.output = QFile::decodeName(QByteArray::fromStdString(options.FileName));
    engine.OnLog = [](engine::TFFmpegVCL *, const std::string &) {
        // Runs in the conversion thread; substitution notes are expected here.
    };
    engine::TaskRunner runner(engine);
    // Set before run(), and written through references to this function's locals. If no notice
    // comes for this task, `ok` stays false.
    runner.onTerminate = [&](const engine::TTerminateInfo &info) {
        if (info.TaskIndex == task) {
            result.ok = info.Finished && !info.Exception;
            result.error = QString::fromStdString(info.ExceptionMsg);
            result.warning = QString::fromStdString(info.WarningMsg);
        }
    };
    runner.run();
    return result;
}

Probed probe(const QString &file)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", file});
    p.waitForFinished(60000);
    const QJsonObject root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    Probed probed;
    probed.format = root.value("format").toObject();
    for (const QJsonValue &value : root.value("streams").toArray()) {
        const QJsonObject stream = value.toObject();
        const QString type = stream.value("codec_type").toString();
        if (type == "video" && probed.video.isEmpty()) {
            probed.video = stream;
        } else if (type == "audio" && probed.audio.isEmpty()) {
            probed.audio = stream;
        }
    }
    return probed;
}

double psnrAgainstRaw(const QString &file, const QString &raw, int width, int height)
{
    // Raw input has no header, so its size and pixel format are given by hand. Both sides are
    // renumbered to N*40 in thousandths, so the third picture gets 80 on each and pictures pair by
    // count, whatever their own timestamps.
    QProcess p;
    p.start("ffmpeg", {"-nostdin", "-hide_banner", "-i", file, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                       QStringLiteral("%1x%2").arg(width).arg(height), "-i", raw, "-lavfi",
                       "[0:v]format=yuv420p,settb=1/1000,setpts=N*40[a];[1:v]settb=1/1000,setpts=N*40[b];[a][b]psnr", "-f", "null", "-"});
    p.waitForFinished(120000);
    const QString log = QString::fromUtf8(p.readAllStandardError());
    const QRegularExpressionMatch m = QRegularExpression("average:([0-9.]+|inf)").match(log);
    if (!m.hasMatch()) {
        return -1;
    }
    // Identical pictures give an infinite ratio, turned into 100 so that callers can compare
    // numbers.
    return m.captured(1) == "inf" ? 100.0 : m.captured(1).toDouble();
}

} // namespace devicetest
