// Loading the FFmpeg libraries from a program folder's LibAV.
//
// The libraries load once per process, so every failure case runs in a fresh
// child process (death tests in "threadsafe" style re-run the test binary);
// a success in this process cannot hide a failure there.
#include "engine/avlib.h"
#include "engine/probe.h"
#include "../testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
extern "C" int __sanitizer_get_ownership(const volatile void *p); // the sanitizer runtime's allocator interface
#endif

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

QString libAvDir()
{
    return testsupport::distDir() + QStringLiteral("/LibAV");
}

QString soname(const char *lib, int major)
{
    return QStringLiteral("lib%1.so.%2").arg(QLatin1String(lib)).arg(major);
}

// The libraries the engine needs, under the names built into it.
QStringList neededLibraries()
{
    return {soname("avutil", LIBAVUTIL_VERSION_MAJOR),     soname("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
            soname("swscale", LIBSWSCALE_VERSION_MAJOR),   soname("avcodec", LIBAVCODEC_VERSION_MAJOR),
            soname("avformat", LIBAVFORMAT_VERSION_MAJOR), soname("avfilter", LIBAVFILTER_VERSION_MAJOR)};
}

// Links every needed library of the real LibAV into folder, except `skip`,
// which is replaced by a link to `replacement` when that is given.
bool linkLibraries(const QString &folder, const QString &skip = {}, const QString &replacement = {})
{
    for (const QString &name : neededLibraries()) {
        const QString target = name == skip ? replacement : QDir(libAvDir()).filePath(name);
        if (target.isEmpty()) {
            continue;
        }
        if (!QFile::link(target, QDir(folder).filePath(name))) {
            return false;
        }
    }
    return true;
}

QString libcPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&std::abort), &info) == 0 || !info.dli_fname) {
        return {};
    }
    return QString::fromLocal8Bit(info.dli_fname);
}

struct FailureCase {
    const char *name;
    // Prepares a folder inside scratch and returns the path given to the loader.
    std::function<QString(const QString &scratch)> prepare;
    std::string expected; // regular expression for LastErrMsg
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

const QString kAvutil = soname("avutil", LIBAVUTIL_VERSION_MAJOR);

const FailureCase kFailures[] = {
    {"MissingFolder", [](const QString &scratch) { return scratch + "/no-such-folder"; },
     "^Library folder not found: .*/no-such-folder\n"},
    {"FileInsteadOfFolder",
     [](const QString &scratch) {
         QFile f(scratch + "/LibAV");
         f.open(QIODevice::WriteOnly);
         return f.fileName();
     },
     "^Library folder not found: .*/LibAV\n"},
    {"EmptyFolder", [](const QString &scratch) { return scratch; }, "^Library not found: .*/libavutil\\.so\\.[0-9]+\n"},
    {"LastLibraryMissing",
     [](const QString &scratch) {
         linkLibraries(scratch, soname("avfilter", LIBAVFILTER_VERSION_MAJOR));
         return scratch;
     },
     "^Library not found: .*/libavfilter\\.so\\.[0-9]+\n"},
    {"TextFileUnderLibraryName",
     [](const QString &scratch) {
         QFile f(scratch + "/not-a-library");
         f.open(QIODevice::WriteOnly);
         f.write("this is no shared object\n");
         f.close();
         linkLibraries(scratch, kAvutil, f.fileName());
         return scratch;
     },
     "^Cannot load .*/libavutil\\.so\\.[0-9]+: .+\n"},
    {"OtherLibraryUnderLibraryName",
     [](const QString &scratch) {
         linkLibraries(scratch, kAvutil, libcPath());
         return scratch;
     },
     "^Function av_[a-z_0-9]+ not found in libavutil\n"},
    {"WrongMajorVersion",
     [](const QString &scratch) {
         linkLibraries(scratch, kAvutil, QStringLiteral(VELTRANO_WRONG_AVUTIL));
         return scratch;
     },
     "^Wrong version of libavutil: major " + std::to_string(LIBAVUTIL_VERSION_MAJOR - 1) + ", expected " +
         std::to_string(LIBAVUTIL_VERSION_MAJOR) + "\n"},
};

// Runs in the child: a failed load must report why and leave nothing half
// loaded, so that loading the real folder afterwards still works.
int loadInChild(const QString &folder)
{
    engine::TAVProbe probe;
    if (probe.LoadAVLib(folder.toStdString())) {
        std::fprintf(stderr, "unexpectedly loaded\n");
        return 1;
    }
    std::fprintf(stderr, "%s\n", probe.LastErrMsg().c_str());
    if (probe.AVLibLoaded()) {
        std::fprintf(stderr, "reports loaded after failure\n");
        return 2;
    }
    if (!probe.LoadAVLib(libAvDir().toStdString()) || !probe.AVLibLoaded()) {
        std::fprintf(stderr, "real folder failed after: %s\n", probe.LastErrMsg().c_str());
        return 3;
    }
    return 0;
}

// The child ends without unwinding, so it removes its own scratch folder.
[[noreturn]] void loadAndExit(const QString &folder, QTemporaryDir &scratch)
{
    const int code = loadInChild(folder);
    scratch.remove();
    std::fflush(stderr);
    std::_Exit(code);
}

class LoaderFailure : public ::testing::TestWithParam<FailureCase>
{
};

TEST_P(LoaderFailure, ReportsReasonAndLeavesNothingLoaded)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString folder = GetParam().prepare(scratch.path());
    EXPECT_EXIT(loadAndExit(folder, scratch), ::testing::ExitedWithCode(0), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Folders, LoaderFailure, ::testing::ValuesIn(kFailures),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Loader, LoadsFromProgramFolderOncePerProcess)
{
    engine::TAVProbe first;
    ASSERT_TRUE(first.LoadAVLib(libAvDir().toStdString())) << first.LastErrMsg();
    EXPECT_TRUE(first.AVLibLoaded());

    // Every component sees the one loaded copy; a later folder is not looked at.
    engine::TAVProbe second;
    EXPECT_TRUE(second.AVLibLoaded());
    EXPECT_TRUE(second.LoadAVLib("/no/such/folder")) << second.LastErrMsg();

    ASSERT_NE(ff::avformat_version, nullptr);
    EXPECT_EQ(ff::avformat_version() >> 16, unsigned(LIBAVFORMAT_VERSION_MAJOR));
    EXPECT_EQ(ff::errorText(AVERROR(ENOENT)), "No such file or directory");
}

// In the sanitizer build the libraries' memory comes from the sanitizer's own
// allocator, so that their buffers are checked and their leaks seen. (A library
// opened with a symbol scope of its own, RTLD_DEEPBIND, would take the C
// library's malloc instead.)
TEST(Loader, LibrariesAllocateThroughTheSanitizer)
{
#if defined(__SANITIZE_ADDRESS__)
    engine::TAVProbe probe;
    ASSERT_TRUE(probe.LoadAVLib(libAvDir().toStdString())) << probe.LastErrMsg();
    void *memory = ff::av_malloc(100);
    ASSERT_NE(memory, nullptr);
    EXPECT_TRUE(__sanitizer_get_ownership(memory));
    ff::av_free(memory);
#else
    GTEST_SKIP() << "only in the sanitizer build (tools/sanitize.sh)";
#endif
}

} // namespace
