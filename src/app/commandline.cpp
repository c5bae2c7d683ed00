/*
 * Runs the program without its window, from the argument list to the exit status. ParseCommandLine
 * turns the arguments into one command and settles whether it is consistent; RunCommandLine then
 * hands it to a function for its mode. Checking and converting both load the catalogue, resolve
 * the profile and load the media libraries before touching a file, so a wrong command ends early,
 * while a bad file only marks the status and the loop goes on. Results go to the output stream,
 * and messages and the progress bar go through one Console. Signals and a lost output stream share
 * the flag that stops a conversion.
 */
#include "app/commandline.h"

#include "app/startpaths.h"
#include "common/installation.h"
#include "convert/devicecheck.h"
#include "convert/optionsbuilder.h"
#include "convert/runprogress.h"
#include "engine/ffmpegvcl.h"
#include "engine/probe.h"
#include "engine/taskrunner.h"
#include "jobs/jobrules.h"
#include "jobs/sourcetracks.h"
#include "profiles/catalogue.h"
#include "profiles/devicelimits.h"
#include "profiles/quickselectors.h"
#include "settings/setupini.h"
#include "widgets/productinfo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <optional>
#include <unistd.h>
#include <vector>

namespace app {
namespace {

// Prefix of each message Console::error prints. The usage text and the hints in FindProfile spell
// the name out themselves, so a change here has to be made there too.
const char *const ProgramName = "veltrano";

// Set by the signal handler or when standard output is lost; the runner stops the tasks.
std::atomic<bool> g_interrupted{false};
// Number of the signal that arrived, 0 while none has. The exit status of an interrupted run is
// 128 plus this number, so Ctrl+C (SIGINT, 2) ends with 130.
std::atomic<int> g_signal{0};

// Does no more than store two atomics, because a signal handler may interrupt the program
// anywhere, even inside an allocation or a print. Messages and clean-up wait until the run has
// stopped.
extern "C" void onInterrupt(int signal)
{
    // The number goes in before the flag, so code that sees the flag raised by a signal also finds
    // the number for the exit status.
    g_signal.store(signal);
    g_interrupted.store(true);
}

// File name in the bytes the file system uses, as the engine and the probe take it.
// QFile::decodeName is the way back, used for the output name in convertFiles.
std::string local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// False when the text could not be written (errno tells why).
bool print(std::FILE *stream, const QString &text)
{
    // The flush is done even when fputs failed, and both results count: output to a pipe or file
    // is buffered, so a write error often shows only at the flush. Flushing each time also lets a
    // reader of the pipe see a file name as soon as it is finished.
    const bool written = std::fputs(text.toLocal8Bit().constData(), stream) >= 0;
    return std::fflush(stream) == 0 && written;
}

// Messages and progress on standard error: a bar that keeps to one line on a
// terminal, one line per file otherwise.
class Console final
{
  public:
    // The terminal test is made on the stream the bar is drawn on. Standard output may be piped
    // elsewhere without changing how progress looks.
    explicit Console(std::FILE *err) : m_err(err), m_terminal(isatty(fileno(err)) != 0) {}

    // True when the bar is drawn; bar() does nothing otherwise, which leaves m_bar empty and turns
    // clearBar and redrawBar into no-ops.
    bool terminal() const { return m_terminal; }

    // "veltrano: text", on a line of its own (the bar is redrawn after it).
    void error(const QString &text)
    {
        // The order clear, print, redraw keeps the message from being appended to the bar's text
        // and leaves the bar on the last line.
        clearBar();
        print(m_err, QStringLiteral("%1: %2\n").arg(QLatin1String(ProgramName), text));
        redrawBar();
    }

    // A line about one finished file; on a terminal it goes above the bar.
    void line(const QString &text)
    {
        clearBar();
        print(m_err, text + QLatin1Char('\n'));
        redrawBar();
    }

    // Builds the bar text and draws it over the old one. The percentage must lie within 0 to 100,
    // which runPercent ensures by clamping, since it sets the lengths of both halves of the bar.
    void bar(int percent, const QString &remaining, const QString &name)
    {
        if (!m_terminal) {
            return;
        }
        const int width = 30;
        // Integer division rounds down: 50 gives 15 of the 30 marks, 99 gives 29, and the bar is
        // full only at 100.
        const int filled = percent * width / 100;
        // Kept apart from the finished text so that finishBar can rebuild the bar with the same
        // name at 100 %.
        m_name = name;
        // The remaining time and the name go in with one arg call at the end, so a file name that
        // contains something like %1 is not taken for a place marker.
        m_bar = QStringLiteral("[%1%2] %3 %  %4 left  %5")
                    .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('.')))
                    .arg(percent, 3)
                    .arg(remaining, name);
        redrawBar();
    }

    // Wipes the bar and forgets its text. Without the second step the next error() would draw it
    // again below its message; the stopped runs call this before they print why.
    void endBar()
    {
        clearBar();
        m_bar.clear();
    }

    // The bar of a run that went through stays on its line at 100 %.
    void finishBar()
    {
        if (m_terminal && !m_bar.isEmpty()) {
            bar(100, convert::RemainingTimeText(0), m_name);
            print(m_err, QStringLiteral("\n"));
        }
        // Forgotten after the newline, so a later message does not draw the finished bar a second
        // time.
        m_bar.clear();
    }

  private:
    // Returns to the start of the line and erases to its end. The cursor must still be on the
    // bar's line, which holds because the bar is written without a newline.
    void clearBar()
    {
        if (m_terminal && !m_bar.isEmpty()) {
            print(m_err, QStringLiteral("\r\033[K"));
        }
    }
    void redrawBar()
    {
        if (m_terminal && !m_bar.isEmpty()) {
            // The erase sequence after the text removes the tail of a longer bar drawn before, for
            // instance when the next file has a shorter name.
            print(m_err, QStringLiteral("\r") + m_bar + QStringLiteral("\033[K"));
        }
    }

    std::FILE *m_err;
    bool m_terminal;
    QString m_bar;
    QString m_name;
};

// One file of a --convert run.
struct FileJob {
    QString path;   // as given on the command line
    // Record with the profile and the track options applied. The device in it decides later
    // whether the finished output is checked.
    jobs::TTree job;
    QString output; // the output file the engine created
};

// Turns the option's text into the engine's value. ParseCommandLine has already refused text that
// does not parse, so the result of the parse is not looked at here.
engine::DeinterlaceMode deinterlaceMode(const QString &text)
{
    engine::DeinterlaceMode mode = engine::DeinterlaceMode::Automatic;
    engine::parseDeinterlaceMode(text.toStdString(), mode);
    return mode;
}

// The track options of the command line into one file's job; false with the
// reason when the file has no such track.
bool chooseTracks(const TCommandLine &command, const jobs::TSourceTracks &tracks, jobs::TTree &job, QString *error)
{
    // An option that was not given is an empty string and leaves the job's track choice as it
    // stands. A failing choice returns at once with the reason in error, and the caller then drops
    // the file.
    if (!command.audioTrack.isEmpty() && !jobs::ChooseAudioTrack(job, tracks, command.audioTrack, error)) {
        return false;
    }
    if (!command.subtitle.isEmpty() && !jobs::ChooseSubtitle(job, tracks, command.subtitle, error)) {
        return false;
    }
    // The two flags are copied without a condition, so false replaces whatever the job held
    // before.
    job.SubtitleBurn = command.burnSubtitle;
    job.SubtitleForcedOnly = command.forcedOnly;
    return true;
}

// Both fail when the program folder lacks its files (LibAV, format.dat): the
// command cannot run at all.
bool loadEngine(engine::TAVLibComponent &engine, const QString &programDir, Console &console)
{
    // An engine that reports the libraries as loaded is not asked to load them again. Otherwise
    // they are taken from the LibAV folder below the program folder.
    if (!engine.AVLibLoaded() && !engine.LoadAVLib(local(QDir(programDir).filePath(QStringLiteral("LibAV"))))) {
        console.error(QStringLiteral("cannot load the media libraries: %1")
                          .arg(QString::fromStdString(engine.LastErrMsg())));
        return false;
    }
    // Every failure is reported here, naming the file; the libraries' own lines would only repeat it.
    engine::ShowLibraryMessages(false);
    return true;
}

// Wraps the catalogue loader so that its reason is printed here; the callers only turn false into
// the usage exit status.
bool loadCatalogue(const QString &programDir, profiles::TCatalogue &catalogue, Console &console)
{
    QString why;
    if (!profiles::LoadCatalogue(programDir, catalogue, &why)) {
        console.error(QStringLiteral("cannot read the profiles: %1").arg(why));
        return false;
    }
    return true;
}

// Why a file cannot be converted or checked at all, or empty.
QString unreadable(const QString &path)
{
    // The order of the tests picks the right reason: a missing file is also not readable, and a
    // folder usually is readable and would pass the last test.
    const QFileInfo info(path);
    if (!info.exists()) {
        return QStringLiteral("%1: No such file").arg(path);
    }
    if (info.isDir()) {
        return QStringLiteral("%1: Is a folder").arg(path);
    }
    if (!info.isReadable()) {
        return QStringLiteral("%1: Permission denied").arg(path);
    }
    return {};
}

// One line per file for --check: the device's name when the file passes, otherwise the text that
// DeviceRowText makes of the verdict.
QString verdictText(const QString &path, const convert::TDeviceVerdict &verdict)
{
    if (verdict.passed()) {
        return QStringLiteral("%1: plays on %2").arg(path, verdict.Device);
    }
    return QStringLiteral("%1: %2").arg(path, convert::DeviceRowText(verdict));
}

// During a conversion: Ctrl+C, a kill and the terminal or ssh session going
// away (SIGHUP) stop the run, which removes what it had not finished. A
// reader of standard output that goes away (| head -1) must not kill the
// program with SIGPIPE half-way: the failed write is noticed instead.
class InterruptGuard final
{
  public:
    InterruptGuard()
    {
        // The flags are global and keep their values after a run, so they are cleared before the
        // handlers go in. Clearing them afterwards could wipe out a signal that had just arrived.
        g_interrupted.store(false);
        g_signal.store(0);
        for (size_t i = 0; i < std::size(kSignals); ++i) {
            // SIGPIPE alone is ignored, which turns a write to a closed pipe into an ordinary
            // error that print reports. The handlers found here are kept for the destructor.
            m_previous[i] = std::signal(kSignals[i], kSignals[i] == SIGPIPE ? SIG_IGN : onInterrupt);
        }
    }
    ~InterruptGuard()
    {
        // Puts the earlier handlers back on every return from convertFiles, so signals act as they
        // did before the run.
        for (size_t i = 0; i < std::size(kSignals); ++i) {
            std::signal(kSignals[i], m_previous[i]);
        }
    }

  private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    // Earlier handlers, at the same index as their signal in kSignals.
    void (*m_previous[std::size(kSignals)])(int) = {};
};

// Prints each profile's position counted from 1, the number FindProfile accepts and turns back
// into an index by taking 1 away.
int listProfiles(const QString &programDir, std::FILE *out, Console &console)
{
    profiles::TCatalogue catalogue;
    if (!loadCatalogue(programDir, catalogue, console)) {
        return ExitUsage;
    }
    for (int i = 0; i < catalogue.Formats.size(); ++i) {
        print(out, QStringLiteral("%1\t%2\n").arg(i + 1).arg(catalogue.Formats.at(i).Name));
    }
    return ExitOk;
}

// Holds each file against the profile's device. One failing file makes the status ExitFileFailed
// but does not end the loop, so the rest still get their verdicts.
int checkFiles(const TCommandLine &command, const QString &programDir, std::FILE *out, Console &console)
{
    profiles::TCatalogue catalogue;
    if (!loadCatalogue(programDir, catalogue, console)) {
        return ExitUsage;
    }
    QString why;
    const int index = FindProfile(catalogue, command.profile, &why);
    if (index < 0) {
        console.error(why);
        return ExitUsage;
    }
    const profiles::TFormat &profile = catalogue.Formats.at(index);
    // A profile without known device limits gives nothing to compare with, so the command is
    // refused before the media libraries are loaded.
    if (!profiles::DeviceLimits(profile.Device)) {
        console.error(QStringLiteral("the profile \"%1\" names no device to check against").arg(profile.Name));
        return ExitUsage;
    }
    engine::TAVProbe probe;
    if (!loadEngine(probe, programDir, console)) {
        return ExitUsage;
    }
    int status = ExitOk;
    for (const QString &path : command.files) {
        const QString problem = unreadable(path);
        if (!problem.isEmpty()) {
            console.error(problem);
            status = ExitFileFailed;
            continue;
        }
        // This load only tells a file that is no media at all from one the device cannot play. The
        // probe is closed on both paths before it is used again.
        if (!probe.LoadFile(local(path))) {
            console.error(QStringLiteral("%1: not a media file (%2)").arg(path, QString::fromStdString(probe.LastErrMsg())));
            probe.CloseFile();
            status = ExitFileFailed;
            continue;
        }
        probe.CloseFile();
        const convert::TDeviceVerdict verdict = convert::CheckFileForDevice(probe, path, profile.Device);
        // A verdict is a result and goes to standard output, passed or not; files that could not
        // be examined are reported on standard error instead.
        print(out, verdictText(path, verdict) + QLatin1Char('\n'));
        if (!verdict.passed()) {
            status = ExitFileFailed;
        }
    }
    return status;
}

// --convert: every file becomes a job with the profile applied, then an
// engine task built by the options builder; the tasks run one after another
// and each finished output is held against the profile's device.
int convertFiles(const TCommandLine &command, const QString &programDir, std::FILE *out, Console &console)
{
    profiles::TCatalogue catalogue;
    if (!loadCatalogue(programDir, catalogue, console)) {
        return ExitUsage;
    }
    QString why;
    const int index = FindProfile(catalogue, command.profile, &why);
    if (index < 0) {
        console.error(why);
        return ExitUsage;
    }
    const profiles::TFormat &profile = catalogue.Formats.at(index);

    // The window's stored settings stand in for options not given: output folder and
    // deinterlacing. The clip accuracy always comes from here, as no option sets it.
    const settings::SetupIni setup(programDir);
    if (command.output.isEmpty()) {
        // A package installation's default output folder is the user's own, made when first needed.
        common::MakeUserFolders(programDir);
    }
    const QString folder = command.output.isEmpty() ? setup.outputDir() : command.output;
    // Looked at after MakeUserFolders, which may just have created the folder. The three tests
    // that follow tell a file in its place, a missing folder and a write-protected one apart.
    const QFileInfo folderInfo(folder);
    if (folderInfo.exists() && !folderInfo.isDir()) {
        console.error(QStringLiteral("%1: is a file, not an output folder").arg(folder));
        return ExitUsage;
    }
    if (!folderInfo.isDir()) {
        console.error(QStringLiteral("%1: output folder does not exist").arg(folder));
        return ExitUsage;
    }
    if (!folderInfo.isWritable()) {
        console.error(QStringLiteral("%1: output folder is not writable").arg(folder));
        return ExitUsage;
    }

    engine::TFFmpegVCL engine;
    engine::TAVProbe probe;
    if (!loadEngine(engine, programDir, console)) {
        return ExitUsage;
    }

    int status = ExitOk;
    // The index in this list must equal the engine's task number, because the progress and
    // terminate callbacks look files up by TaskIndex. A file refused before it has a task is in
    // neither.
    std::vector<FileJob> tasks; // in task order
    int32_t nextId = 0;
    for (const QString &path : command.files) {
        const QString problem = unreadable(path);
        if (!problem.isEmpty()) {
            console.error(problem);
            status = ExitFileFailed;
            continue;
        }
        // The media code gets the absolute path, while messages keep the path as typed so the user
        // recognises it.
        const QString absolute = QFileInfo(path).absoluteFilePath();
        if (!probe.LoadFile(local(absolute))) {
            console.error(QStringLiteral("%1: not a media file (%2)").arg(path, QString::fromStdString(probe.LastErrMsg())));
            probe.CloseFile();
            status = ExitFileFailed;
            continue;
        }
        // Facts and tracks are read while the file is open in the probe. The probe is closed right
        // after, because the next file and later the finished outputs use it again.
        const jobs::TProbeFacts facts = jobs::ProbeFactsOf(probe);
        const jobs::TSourceTracks tracks = jobs::SourceTracksOf(probe, absolute);
        probe.CloseFile();
        // Each record gets its own id, and a file refused further down still uses one up, so ids
        // may have gaps while task numbers do not.
        FileJob file{path, jobs::MakeJobRecord(absolute, facts, nextId++), QString()};
        if (!profiles::ApplyProfileToJob(file.job, profile, index)) {
            console.error(QStringLiteral("%1: has no picture for the video profile \"%2\"").arg(path, profile.Name));
            status = ExitFileFailed;
            continue;
        }
        // A profile of width 0 is treated as sound only, so a file without an audio stream would
        // leave nothing to write.
        if (profile.Width == 0 && facts.AudioStreams == 0) {
            console.error(QStringLiteral("%1: has no sound for the audio profile \"%2\"").arg(path, profile.Name));
            status = ExitFileFailed;
            continue;
        }
        QString trackError;
        if (!chooseTracks(command, tracks, file.job, &trackError)) {
            // Asked for what the file does not have: the command was wrong for it.
            console.error(QStringLiteral("%1: %2").arg(path, trackError));
            status = ExitUsage;
            continue;
        }
        convert::TBuildContext context;
        // Points into this pass's local file, so the context must not be kept beyond it. The list
        // receives a copy at the end of the pass.
        context.CurrentJob = &file.job;
        context.OutputFolder = folder;
        context.ClipAccuracy = setup.clipMode();
        context.Deinterlace = command.deinterlace.isEmpty() ? settings::DeinterlaceModeOf(setup.deinterlace())
                                                            : deinterlaceMode(command.deinterlace);
        context.ProgramDir = programDir;
        // A negative result means the engine took no task, so there is none to remove; once a
        // number has been given, a failure has to remove the task again.
        const int task = convert::AddJobInput(engine, -1, convert::BuildInputOptions(context), true);
        if (task < 0) {
            console.error(QStringLiteral("%1: %2").arg(path, QString::fromStdString(engine.LastErrMsg())));
            status = ExitFileFailed;
            continue;
        }
        const engine::TOutputOptions options = convert::BuildOutputOptions(context);
        if (!convert::SetJobOutput(engine, context, task, options)) {
            console.error(QStringLiteral("%1: %2").arg(path, QString::fromStdString(engine.LastErrMsg())));
            engine.RemoveTask(task); // task numbers stay those of `tasks`
            status = ExitFileFailed;
            continue;
        }
        // Known before the run starts, so the terminate callback can remove, announce or check the
        // file without asking the engine.
        file.output = QFile::decodeName(QByteArray::fromStdString(options.FileName));
        tasks.push_back(file);
    }
    // With no file accepted there is nothing to run, and the status already tells of the refusals.
    if (tasks.empty()) {
        return status;
    }

    // Progress: the share of the run's media done, each file weighing its
    // length (a file whose length is unknown weighs as much as the others on
    // average).
    const int count = static_cast<int>(tasks.size());
    std::vector<double> weight(static_cast<size_t>(count), 0.0);
    double knownLength = 0;
    int knownCount = 0;
    // First pass: collects the known lengths. A task with no shape or no positive duration stays
    // at 0 and is filled in below, when the average is known.
    for (int i = 0; i < count; ++i) {
        engine::TTaskShape shape;
        if (engine.GetTaskShape(i, shape) && shape.Duration > 0) {
            weight[i] = static_cast<double>(shape.Duration);
            knownLength += weight[i];
            ++knownCount;
        }
    }
    std::vector<double> before(static_cast<size_t>(count) + 1, 0.0); // weight of the files before each
    for (int i = 0; i < count; ++i) {
        // With lengths 60, unknown and 40 the unknown one gets 50. When none is known each weighs
        // 1, so the files share the bar equally. No weight stays 0, so the total that runPercent
        // divides by is above 0.
        if (weight[i] <= 0) {
            weight[i] = knownCount > 0 ? knownLength / knownCount : 1.0;
        }
        before[i + 1] = before[i] + weight[i];
    }
    // Turns a task's own percentage into that of the whole run. With weights 60 and 40, the second
    // task at 50 gives 60 + 20 of 100, so 80. A task's percentage outside 0 to 100 is clamped
    // first.
    auto runPercent = [&](int task, int taskPercent) {
        const double done = before[task] + weight[task] * std::clamp(taskPercent, 0, 100) / 100.0;
        return static_cast<int>(std::clamp<int64_t>(convert::RoundHalfEven(done / before[count] * 100.0), 0, 100));
    };
    QElapsedTimer clock;
    clock.start();
    // Last estimate, handed back to RemainingTime at each call; unknown until the first one.
    int64_t remaining = convert::kRemainingUnknown;
    auto ordinal = [count](int i) { return QStringLiteral("[%1/%2]").arg(i + 1).arg(count); };
    // Takes the percentage of the whole run, not of the task. The clock counts milliseconds, and
    // the factor 1000 makes them microseconds. The captured estimate is updated even when no
    // terminal shows the bar.
    auto showBar = [&](int task, int total) {
        remaining = convert::RemainingTime(total, 100, clock.elapsed() * 1000, remaining);
        console.bar(total, convert::RemainingTimeText(remaining),
                    ordinal(task) + QLatin1Char(' ') + QFileInfo(tasks[task].path).fileName());
    };

    // A reader of the names that went away (a pipe to `head -1`): the run
    // stops as if interrupted; what is finished stays.
    int lostOutput = 0; // errno of the failed write
    auto announce = [&](const QString &output) {
        // After the first failed write nothing more is written, so the first error number is the
        // one reported. It is never stored as 0, because 0 means that the output is still there.
        if (lostOutput == 0 && !print(out, output + QLatin1Char('\n'))) {
            lostOutput = errno != 0 ? errno : EIO;
            g_interrupted.store(true);
        }
    };
    // Set up after the files are prepared, so until here the signals act as before. It is declared
    // ahead of the runner and therefore outlives it.
    InterruptGuard interrupts;
    engine::TaskRunner runner(engine);
    runner.onProgress = [&](const engine::TProgressInfo &info) {
        const std::optional<int> percent = convert::TaskPercent(info.CurrentDuration, info.TotalDuration);
        // Without a percentage the bar stays where it was. The index test protects the lookups in
        // the weight and task lists.
        if (!percent || info.TaskIndex < 0 || info.TaskIndex >= count) {
            return;
        }
        showBar(info.TaskIndex, runPercent(info.TaskIndex, *percent));
    };
    runner.onTerminate = [&](const engine::TTerminateInfo &info) {
        if (info.TaskIndex < 0 || info.TaskIndex >= count) {
            return;
        }
        // The reference stays valid because the list no longer changes once the run has begun.
        const FileJob &file = tasks[info.TaskIndex];
        // The bar moves to the next file before this one's messages are printed, so it is redrawn
        // below them with the new name. The ended task counts with its full weight even if it
        // failed. After the last file, or on a stop, it is left alone.
        if (info.TaskIndex + 1 < count && !g_interrupted.load()) {
            showBar(info.TaskIndex + 1, runPercent(info.TaskIndex + 1, 0));
        }
        // Tested before the general failure below, which also matches an exception and would
        // delete the output.
        if (info.Exception && info.SourceCutShort) {
            // The source itself is cut short: the output holds all there was,
            // which may be all the user has. It stays, and the run says so.
            console.error(QStringLiteral("%1: %2; kept what could be read in %3")
                              .arg(file.path, QString::fromStdString(info.ExceptionMsg), file.output));
            status = ExitFileFailed;
            announce(file.output);
            return;
        }
        if (info.Exception || !info.Finished) {
            // A half-written file plays badly, if at all: it goes.
            QFile::remove(file.output);
            // A file stopped because standard output was lost gets no message of its own, since
            // the write error is reported once at the end. A real conversion error is still named.
            if (lostOutput == 0 || info.Exception) {
                console.error(QStringLiteral("%1: %2").arg(
                    file.path,
                    info.Exception
                        ? QStringLiteral("conversion failed: %1").arg(QString::fromStdString(info.ExceptionMsg))
                        : QStringLiteral("conversion stopped")));
            }
            status = ExitFileFailed;
            return;
        }
        // Announced before the device check: an output that fails the check stays on disk and its
        // name is still printed, with the failure shown in the exit status.
        announce(file.output);
        // Each line of the warnings becomes a message of its own. Warnings alone do not change the
        // exit status.
        for (const QString &remark : QString::fromStdString(info.WarningMsg).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            console.error(QStringLiteral("%1: %2").arg(file.path, remark));
        }
        // A profile without device limits has nothing to be checked against, so the file counts as
        // done.
        if (!profiles::DeviceLimits(file.job.Device)) {
            console.line(QStringLiteral("%1 %2 -> %3: done").arg(ordinal(info.TaskIndex), file.path, file.output));
            return;
        }
        const convert::TDeviceVerdict verdict = convert::CheckFileForDevice(probe, file.output, file.job.Device);
        if (verdict.passed()) {
            console.line(QStringLiteral("%1 %2 -> %3: done, plays on %4")
                             .arg(ordinal(info.TaskIndex), file.path, file.output, verdict.Device));
        } else {
            console.error(QStringLiteral("%1: %2").arg(file.path, convert::DeviceRowText(verdict)));
            status = ExitFileFailed;
        }
    };
    // Shows the bar at 0 % for the first file, before the engine reports any progress.
    showBar(0, 0);
    runner.run(&g_interrupted);
    // Tested before the interrupt flag, because a lost output raises that flag too without any
    // signal having arrived. The status is the one a shell shows for a program ended by SIGPIPE:
    // 128 + 13 = 141.
    if (lostOutput != 0) {
        console.endBar();
        console.error(QStringLiteral("write error on standard output: %1; the run stopped")
                          .arg(QString::fromLocal8Bit(std::strerror(lostOutput))));
        return 128 + SIGPIPE;
    }
    if (g_interrupted.load()) {
        console.endBar();
        console.error(QStringLiteral("interrupted"));
        return 128 + g_signal.load();
    }
    // Reached when the run was not stopped, even if single files failed; the status tells those
    // apart.
    console.finishBar();
    return status;
}

} // namespace

// Decides between window and command line: an option anywhere before "--" means command line, even
// after file names. Plain names alone, or anything behind "--", give false.
bool WantsCommandLine(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--")) {
            return false;
        }
        if (IsOption(argument)) {
            return true;
        }
    }
    return false;
}

// Reads the arguments in one pass that ends at the first error, then checks the command as a
// whole. For example, --convert --profile 3 a.avi gives mode Convert, profile "3" and one file. On
// return the mode is None exactly when error holds a text.
TCommandLine ParseCommandLine(const QStringList &arguments)
{
    TCommandLine c;
    // Giving the same mode twice is accepted; a different second one is an error, which also ends
    // the loop.
    auto setMode = [&c](TCommandLine::Mode mode, const QString &option) {
        if (c.mode != TCommandLine::Mode::None && c.mode != mode) {
            c.error = QStringLiteral("%1 cannot be combined with the other mode given").arg(option);
        }
        c.mode = mode;
    };
    bool options = true;
    for (int i = 0; i < arguments.size() && c.error.isEmpty(); ++i) {
        const QString &arg = arguments.at(i);
        // Options and files may be mixed in any order. After "--" everything is a file, so names
        // that look like options can be given.
        if (!options || !IsOption(arg)) {
            c.files.append(arg);
            continue;
        }
        if (arg == QLatin1String("--")) {
            options = false;
            continue;
        }
        QString name = arg;
        QString value;
        bool hasValue = false;
        const int eq = arg.indexOf(QLatin1Char('='));
        // Only the long form is split, at the first equals sign: --output=a=b gives the name
        // --output and the value a=b.
        if (arg.startsWith(QLatin1String("--")) && eq > 0) {
            name = arg.left(eq);
            value = arg.mid(eq + 1);
            hasValue = true;
        }
        // Fetches the value from behind the equals sign or from the next argument. The latter
        // moves i on, so the loop does not read it again as a file or option, even when it starts
        // with a dash.
        auto takeValue = [&]() -> bool {
            if (hasValue) {
                return true;
            }
            if (i + 1 >= arguments.size()) {
                c.error = QStringLiteral("option '%1' requires an argument").arg(name);
                return false;
            }
            value = arguments.at(++i);
            return true;
        };
        // Options that take no value. A new one must be listed here as well as in the chain below,
        // or a value joined to it would be silently dropped.
        const bool flag = name == QLatin1String("--help") || name == QLatin1String("-h") ||
                          name == QLatin1String("--version") || name == QLatin1String("-V") ||
                          name == QLatin1String("--list-profiles") || name == QLatin1String("--convert") ||
                          name == QLatin1String("--check") || name == QLatin1String("--burn-subtitle") ||
                          name == QLatin1String("--forced-only");
        if (flag && hasValue) {
            c.error = QStringLiteral("option '%1' doesn't allow an argument").arg(name);
        } else if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            setMode(TCommandLine::Mode::Help, name);
        } else if (name == QLatin1String("--version") || name == QLatin1String("-V")) {
            setMode(TCommandLine::Mode::Version, name);
        } else if (name == QLatin1String("--list-profiles")) {
            setMode(TCommandLine::Mode::ListProfiles, name);
        } else if (name == QLatin1String("--convert")) {
            setMode(TCommandLine::Mode::Convert, name);
        } else if (name == QLatin1String("--check")) {
            setMode(TCommandLine::Mode::Check, name);
        } else if (name == QLatin1String("--profile")) {
            // An empty value is not refused here; for --convert and --check the test after the
            // loop treats it like a missing option.
            if (takeValue()) {
                c.profile = value;
            }
        } else if (name == QLatin1String("--output")) {
            if (takeValue()) {
                c.output = value;
                if (value.isEmpty()) {
                    // Not "the configured folder": an empty name is a mistake (an unset variable).
                    c.error = QStringLiteral("option '--output' needs a folder name, not an empty one");
                }
            }
        } else if (name == QLatin1String("--audio-track") || name == QLatin1String("--subtitle")) {
            // A blank value is refused because an empty string in the command means that the
            // option was not given and would quietly select the default track.
            if (takeValue()) {
                if (value.trimmed().isEmpty()) {
                    c.error = QStringLiteral("option '%1' requires a track number or language").arg(name);
                }
                (name == QLatin1String("--subtitle") ? c.subtitle : c.audioTrack) = value.trimmed();
            }
        } else if (name == QLatin1String("--burn-subtitle")) {
            c.burnSubtitle = true;
        } else if (name == QLatin1String("--forced-only")) {
            c.forcedOnly = true;
        } else if (name == QLatin1String("--deinterlace")) {
            // Parsed only to test the text. The text itself is kept, so that empty can still mean
            // "use the window's setting", and convertFiles parses it again.
            engine::DeinterlaceMode mode;
            if (takeValue() && !engine::parseDeinterlaceMode(value.toStdString(), mode)) {
                c.error = QStringLiteral("invalid argument '%1' for '--deinterlace': auto, on or off").arg(value);
            }
            c.deinterlace = value;
        } else if (name.startsWith(QLatin1String("--"))) {
            c.error = QStringLiteral("unrecognized option '%1'").arg(name);
        } else {
            c.error = QStringLiteral("invalid option -- '%1'").arg(arg.mid(1));
        }
    }
    // The raw arguments are searched again because the loop above stops at the first error and may
    // never have reached --help.
    bool help = false;
    for (const QString &arg : arguments) {
        if (arg == QLatin1String("--")) {
            break;
        }
        help = help || arg == QLatin1String("--help") || arg == QLatin1String("-h");
    }
    if (help) {
        // --help answers whatever else was given.
        c.mode = TCommandLine::Mode::Help;
        c.error.clear();
        return c;
    }
    // A parse error is kept as it is; the tests below would otherwise replace it with a less exact
    // one.
    if (c.error.isEmpty()) {
        // --version needs nothing more; files beside it are not looked at.
        switch (c.mode) {
        case TCommandLine::Mode::None:
            c.error = QStringLiteral("no mode given: --convert, --check or --list-profiles");
            break;
        case TCommandLine::Mode::Convert:
        case TCommandLine::Mode::Check:
            // The tests run from the missing profile to options that do not fit, and the first
            // that applies gives the message. Options of --convert are refused with --check
            // instead of being ignored.
            if (c.profile.isEmpty()) {
                c.error = QStringLiteral("--profile is required with %1")
                              .arg(c.mode == TCommandLine::Mode::Convert ? QStringLiteral("--convert")
                                                                        : QStringLiteral("--check"));
            } else if (c.files.isEmpty()) {
                c.error = QStringLiteral("missing file operand");
            } else if (c.mode == TCommandLine::Mode::Check && !c.output.isEmpty()) {
                c.error = QStringLiteral("--output goes with --convert only");
            } else if (c.mode == TCommandLine::Mode::Check &&
                       (!c.audioTrack.isEmpty() || !c.subtitle.isEmpty() || c.burnSubtitle || c.forcedOnly ||
                        !c.deinterlace.isEmpty())) {
                c.error = QStringLiteral("the track and deinterlace options go with --convert only");
            }
            break;
        case TCommandLine::Mode::ListProfiles:
            if (!c.files.isEmpty()) {
                c.error = QStringLiteral("--list-profiles takes no file");
            }
            break;
        default:
            break;
        }
    }
    // A command with an error must not run, so its mode is taken away and RunCommandLine falls
    // through to the message.
    if (!c.error.isEmpty()) {
        c.mode = TCommandLine::Mode::None;
    }
    return c;
}

// Returns an index into the catalogue's formats, or -1 with the reason in error, which may be
// null. Text that reads as an integer is taken as a number and never looked up as a name.
int FindProfile(const profiles::TCatalogue &catalogue, const QString &nameOrNumber, QString *error)
{
    const QString wanted = nameOrNumber.trimmed();
    bool isNumber = false;
    const int number = wanted.toInt(&isNumber, 10);
    if (isNumber) {
        // Numbers count from 1, so "3" gives index 2, while "0" and negative numbers are refused.
        // A number too large for an int does not parse and is searched for as a name.
        if (number >= 1 && number <= catalogue.Formats.size()) {
            return number - 1;
        }
        if (error) {
            *error = QStringLiteral("no profile number %1: the profiles are numbered 1 to %2 "
                                    "(veltrano --list-profiles)")
                         .arg(number)
                         .arg(catalogue.Formats.size());
        }
        return -1;
    }
    QVector<int> found;
    for (int i = 0; i < catalogue.Formats.size(); ++i) {
        // Case and surrounding blanks are ignored. All matches are collected, since catalogue
        // names need not be unique and taking the first would hide the others.
        if (catalogue.Formats.at(i).Name.trimmed().compare(wanted, Qt::CaseInsensitive) == 0) {
            found.append(i);
        }
    }
    if (found.size() == 1) {
        return found.first();
    }
    if (error) {
        if (found.isEmpty()) {
            *error = QStringLiteral("unknown profile \"%1\" (veltrano --list-profiles lists them)").arg(wanted);
        } else {
            // Lists the numbers to choose from, counted from 1: matches at index 4 and 9 are shown
            // as 5, 10.
            QStringList numbers;
            for (int i : found) {
                numbers.append(QString::number(i + 1));
            }
            *error = QStringLiteral("several profiles are named \"%1\": give its number (%2)")
                         .arg(wanted, numbers.join(QStringLiteral(", ")));
        }
    }
    return -1;
}

// The option names, defaults and exit statuses are written out by hand here, so a change to
// ParseCommandLine or to the statuses returned above needs the same change in this text.
QString UsageText()
{
    return QStringLiteral(
        "Usage: veltrano                      (opens the window)\n"
        "  or:  veltrano --list-profiles\n"
        "  or:  veltrano --convert --profile NAME_OR_NUMBER [--output DIR] [TRACK OPTIONS] FILE...\n"
        "  or:  veltrano --check --profile NAME_OR_NUMBER FILE...\n"
        "Convert video and audio files for a playback device without opening the window,\n"
        "or check that a file plays on the device a profile is made for.\n"
        "\n"
        "  --list-profiles        list the profiles: number, a tab, name\n"
        "  --convert              convert each FILE with the profile into the output folder\n"
        "                           (names end in _(new), _(new_1), ...); every output is\n"
        "                           checked against the profile's device\n"
        "  --check                hold each FILE against the profile's device\n"
        "  --profile=PROFILE      a profile's number from --list-profiles or its name\n"
        "  --output=DIR           the output folder (default: the one set in the window)\n"
        "  --audio-track=TRACK    the sound to take: a track number (from 1), a language\n"
        "                           such as eng or fra, or all (MP4 and MOV outputs);\n"
        "                           default: the track the file marks as default\n"
        "  --subtitle=TRACK       the subtitles: a track number (the file's own tracks,\n"
        "                           then NAME.srt, NAME.LANG.srt, NAME.ass beside it), a\n"
        "                           language, or none; default: a track marked default or forced\n"
        "  --burn-subtitle        burn the subtitles into the picture (default: a track\n"
        "                           the player can switch off, where the container keeps it)\n"
        "  --forced-only          only the forced subtitles (foreign speech)\n"
        "  --deinterlace=WHEN     auto, on or off (default: as set in the window, auto)\n"
        "  -h, --help             display this help and exit\n"
        "  -V, --version          output version information and exit\n"
        "\n"
        "Progress goes to standard error (a bar on a terminal, one line per file\n"
        "otherwise); the names of the files written go to standard output.\n"
        "\n"
        "Exit status: 0 when every file was converted and plays on its device (or, with\n"
        "--check, plays on it), 1 when some file failed, 2 when the command was wrong\n"
        "(unknown option or profile, no output folder, a track the file does not have).\n");
}

// Runs a parsed command and returns the exit status of the program. Both streams come from the
// caller, so nothing here writes to stdout or stderr directly.
int RunCommandLine(const TCommandLine &command, const QString &programDir, std::FILE *out, std::FILE *err)
{
    Console console(err);
    switch (command.mode) {
    case TCommandLine::Mode::Help:
        print(out, UsageText());
        return ExitOk;
    case TCommandLine::Mode::Version:
        print(out, QStringLiteral("veltrano %1\n").arg(ProgramVersion()));
        return ExitOk;
    case TCommandLine::Mode::ListProfiles:
        return listProfiles(programDir, out, console);
    case TCommandLine::Mode::Convert:
        return convertFiles(command, programDir, out, console);
    case TCommandLine::Mode::Check:
        return checkFiles(command, programDir, out, console);
    case TCommandLine::Mode::None:
        break;
    }
    // ParseCommandLine gives a text with mode None each time; the fallback serves a command that
    // was built without it. The hint that follows goes out without the program name in front.
    console.error(command.error.isEmpty() ? QStringLiteral("nothing to do") : command.error);
    print(err, QStringLiteral("Try 'veltrano --help' for more information.\n"));
    return ExitUsage;
}

} // namespace app
