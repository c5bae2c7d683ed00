/*
 * Supplies tests with a private runtime folder, a bounded wait on the event loop, generated media
 * clips and a scratch copy of the program folder. The runtime folder is set up by a static object,
 * without any call from a test. The clip makers all go through ffmpeg(), which blocks until the
 * tool ends and turns its exit into a bool, so a fixture is finished when the call returns true.
 */
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Every test process has a runtime folder of its own ($XDG_RUNTIME_DIR, where
// the single-instance lock and socket live, and Qt's runtime files): a test
// never reaches the user's running copy or another test's, and leaves nothing
// behind in a shared /tmp/runtime-* folder. Tests that need a second, private
// one still set their own; programs a test starts inherit this one.
struct PrivateRuntimeFolder {
    // Stays empty unless this process made the folder, which is how the destructor knows whether
    // removing it is its job.
    std::string path;
    PrivateRuntimeFolder()
    {
        // A test's child (a test binary started again, for instance to be
        // killed) shares its parent's folder, which the parent removes.
        const char *inherited = std::getenv("XDG_RUNTIME_DIR");
        if (inherited && std::string(inherited).find("/veltrano-test-runtime-") != std::string::npos) {
            return;
        }
        const char *tmp = std::getenv("TMPDIR");
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string. An empty TMPDIR counts as unset. If mkdtemp fails, path stays empty and the
        // environment is left as it was.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/veltrano-test-runtime-XXXXXX";
        if (const char *made = mkdtemp(pattern.data())) {
            path = made;
            setenv("XDG_RUNTIME_DIR", made, 1);
        }
    }
    ~PrivateRuntimeFolder()
    {
        if (!path.empty()) {
            // The overload with an error code is used because an exception leaving a destructor
            // would end the process.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    // A copy would remove the folder in its own destructor while the original still relies on it.
    PrivateRuntimeFolder(const PrivateRuntimeFolder &) = delete;
    PrivateRuntimeFolder &operator=(const PrivateRuntimeFolder &) = delete;
};
// Being static, it is constructed ahead of main() and destroyed at normal exit; a process that
// ends through _exit or a signal skips the removal.
const PrivateRuntimeFolder runtimeFolder;

} // namespace

namespace testsupport {

// The condition is tested before the clock, so one that already holds returns true without running
// any events. The time limit is only looked at between rounds, so a slow condition or event
// handler can overrun it.
bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The short sleep keeps the loop from using a full processor core when no events are
        // pending.
        QThread::msleep(5);
    }
    return true;
}

QString distDir()
{
    // The environment variable wins over the path compiled in under the same name; set but empty
    // counts as unset.
    const QByteArray env = qgetenv("VELTRANO_DIST");
    return env.isEmpty() ? QStringLiteral(VELTRANO_DIST) : QString::fromLocal8Bit(env);
}

bool ffmpeg(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-y", "-nostdin", "-loglevel", "error"} + args);
    // Also false when the tool could not be started, so a missing ffmpeg gives false and not a
    // crash.
    if (!p.waitForFinished(120000)) {
        p.kill();
        return false;
    }
    // The exit code means something only after a normal exit, hence both checks.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool makeClip(const QString &path, double seconds, const QString &size, int sampleRate, const QStringList &extra)
{
    QStringList args;
    // Fixed to three decimals, so 1.5 becomes "1.500"; picture and tone get the same text and thus
    // the same length.
    const QString t = QString::number(seconds, 'f', 3);
    if (!size.isEmpty()) {
        args << "-f" << "lavfi" << "-i" << QStringLiteral("testsrc2=size=%1:rate=25:duration=%2").arg(size, t);
    }
    if (sampleRate > 0) {
        args << "-f" << "lavfi" << "-i"
             << QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(sampleRate).arg(t);
    }
    // ffmpeg applies options to the file that follows them, so extra has to stand after the inputs
    // and directly before the output path.
    args << extra << path;
    return ffmpeg(args);
}

bool makeCutShort(const QString &whole, const QString &cut, double seconds, const QString &size)
{
    // faststart moves the index ahead of the media data; without it the index would lie in the
    // half that is cut away.
    if (!makeClip(whole, seconds, size, 44100,
                  {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-movflags", "+faststart", "-shortest"})) {
        return false;
    }
    QFile in(whole);
    QFile half(cut);
    if (!in.open(QIODevice::ReadOnly) || !half.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Integer division rounds down, so 100001 bytes give 50000. Comparing the count catches a
    // short read as well as a short write.
    return half.write(in.read(in.size() / 2)) == in.size() / 2;
}

QString ffprobe(const QString &path, const QString &entry, const QString &streams)
{
    QStringList args{"-v", "error"};
    if (!streams.isEmpty()) {
        args << "-select_streams" << streams;
    }
    // These format options leave bare values, one per line: "stream=width" with "v:0" on a 320x240
    // clip gives "320".
    args << "-show_entries" << entry << "-of" << "default=noprint_wrappers=1:nokey=1" << path;
    QProcess p;
    p.start(QStringLiteral("ffprobe"), args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

ProgramFolder::ProgramFolder()
{
    const QDir src(distDir());
    QDir dst(m_dir.path());
    QDirIterator it(src.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QFileInfo info(from);
        const QString rel = src.relativeFilePath(from);
        const QString to = dst.filePath(rel);
        // Tested before isDir(), which follows links and would take a link to a folder for a
        // folder. symLinkTarget() is absolute, so the new link still resolves from the temporary
        // folder.
        if (info.isSymLink()) {
            QFile::link(info.symLinkTarget(), to);
        } else if (info.isDir()) {
            // The iterator returns a folder before its contents, so it exists by the time its
            // files are copied.
            dst.mkpath(rel);
        } else if (rel.startsWith(QLatin1String("Setup.ini")) || rel.startsWith(QLatin1String("User.ini")) ||
                   rel.startsWith(QLatin1String("JobList"))) {
            // The match is on the start of the relative path: Setup.ini.bak is skipped too, while
            // a Setup.ini inside a subfolder is copied.
            continue; // a test starts from no settings and no jobs unless it writes its own
        } else {
            QFile::copy(from, to);
        }
    }
}

bool makeHdrAndToneMapped(const QString &hdr, const QString &sdr, double seconds)
{
    // The second run reads the clip the first one wrote, so && also guards the order. FFV1 is
    // lossless, so encoding adds no differences of its own. The tonemap filter works on linear
    // light in floating point, which is why the chain linearises first and applies the BT.709
    // curve only afterwards.
    return ffmpeg({"-f", "lavfi", "-i", QStringLiteral("color=c=0xD08040:s=64x48:r=25:d=%1").arg(seconds), "-vf",
                   "zscale=tin=709:pin=709:min=709:t=smpte2084:p=2020:m=2020_ncl:npl=400,format=yuv420p10le",
                   "-c:v", "ffv1", "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace",
                   "bt2020nc", "-color_range", "tv", hdr}) &&
           ffmpeg({"-i", hdr, "-vf",
                   "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
                   "zscale=t=bt709:m=bt709:r=tv,format=yuv420p",
                   "-c:v", "ffv1", "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
                   "-color_range", "tv", sdr});
}

} // namespace testsupport
