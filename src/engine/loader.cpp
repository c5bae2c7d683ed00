// The only place that opens libraries and resolves symbols.
#include "avlib.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <mutex>

namespace ff {

// Each entry of avfuncs.inc becomes a null pointer with the type of the library function it is
// named after. The same list is expanded again in resolveAll, which fills the pointers, so one
// entry there both declares and resolves a function.
#define AVFN(lib, name) decltype(&::name) name = nullptr;
#include "avfuncs.inc"
#undef AVFN

// Works before the libraries are loaded too: with av_strerror still null, -5 gives "error -5". The
// number also stands in when the library has no description for the code.
std::string errorText(int errnum)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    if (!av_strerror || av_strerror(errnum, buf, sizeof buf) < 0) {
        return "error " + std::to_string(errnum);
    }
    return buf;
}

} // namespace ff

namespace engine {
namespace {

// Two steps, so that the version macro is expanded to its number before it is quoted. With # alone
// the file name would end in the text LIBAVUTIL_VERSION_MAJOR.
#define STR2(x) #x
#define STR(x) STR2(x)

struct Library {
    const char *name;
    const char *soname;
    unsigned headerMajor;
    void *handle = nullptr;
};

// In dependency order: a library's own needs are already open when it opens, so
// the dynamic loader takes them from here and not from the system's path.
Library g_libraries[] = {
    {"avutil", "libavutil.so." STR(LIBAVUTIL_VERSION_MAJOR), LIBAVUTIL_VERSION_MAJOR},
    {"swresample", "libswresample.so." STR(LIBSWRESAMPLE_VERSION_MAJOR), LIBSWRESAMPLE_VERSION_MAJOR},
    {"swscale", "libswscale.so." STR(LIBSWSCALE_VERSION_MAJOR), LIBSWSCALE_VERSION_MAJOR},
    {"avcodec", "libavcodec.so." STR(LIBAVCODEC_VERSION_MAJOR), LIBAVCODEC_VERSION_MAJOR},
    {"avformat", "libavformat.so." STR(LIBAVFORMAT_VERSION_MAJOR), LIBAVFORMAT_VERSION_MAJOR},
    {"avfilter", "libavfilter.so." STR(LIBAVFILTER_VERSION_MAJOR), LIBAVFILTER_VERSION_MAJOR},
};

// Held for the whole of loadLibraries, so a second caller waits for the first and then finds
// g_loaded set.
std::mutex g_mutex;
bool g_loaded = false; // guarded by g_mutex

void *handleOf(const char *name)
{
    for (const Library &lib : g_libraries) {
        if (std::string(lib.name) == name) {
            return lib.handle;
        }
    }
    return nullptr;
}

// Calls through the resolved pointers, so resolveAll must have succeeded first.
unsigned runtimeMajor(const char *name)
{
    const std::string n = name;
    unsigned v = 0;
    if (n == "avutil") v = ff::avutil_version();
    else if (n == "swresample") v = ff::swresample_version();
    else if (n == "swscale") v = ff::swscale_version();
    else if (n == "avcodec") v = ff::avcodec_version();
    else if (n == "avformat") v = ff::avformat_version();
    else if (n == "avfilter") v = ff::avfilter_version();
    // Versions are packed as major, minor and micro, with the major above bit 15: 0x070203 gives
    // 7.
    return v >> 16;
}

// Stops at the first missing symbol and names it in the error; the entries before it are set by
// then.
bool resolveAll(std::string &error)
{
#define AVFN(lib, name)                                                                   \
    ff::name = reinterpret_cast<decltype(ff::name)>(dlsym(handleOf(#lib), #name));        \
    if (!ff::name) {                                                                      \
        error = "Function " #name " not found in lib" #lib;                               \
        return false;                                                                     \
    }
#include "avfuncs.inc"
#undef AVFN
    return true;
}

// Entries that never opened are skipped, so this also cleans up after a load that stopped halfway.
void closeAll()
{
    for (Library &lib : g_libraries) {
        if (lib.handle) {
            dlclose(lib.handle);
            lib.handle = nullptr;
        }
    }
}

} // namespace

// After a success later calls return true at once, whatever folder they name. After a failure
// g_loaded stays false, and another folder can be tried.
bool loadLibraries(const std::string &folder, std::string &error)
{
    std::lock_guard lock(g_mutex);
    if (g_loaded) {
        return true;
    }
    struct stat st {};
    if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "Library folder not found: " + folder;
        return false;
    }
    std::string dir = folder;
    if (dir.back() != '/') {
        dir += '/';
    }
    for (Library &lib : g_libraries) {
        const std::string path = dir + lib.soname;
        if (stat(path.c_str(), &st) != 0) {
            error = "Library not found: " + path;
            closeAll();
            return false;
        }
        // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not at some
        // later call. RTLD_LOCAL keeps the symbols out of the lookup for other libraries, so they
        // are reached through the handle.
        lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib.handle) {
            // dlerror clears its message when read, so it is called once and kept.
            const char *why = dlerror();
            error = "Cannot load " + path + ": " + (why ? why : "unknown error");
            closeAll();
            return false;
        }
    }
    if (!resolveAll(error)) {
        closeAll();
        return false;
    }
    // The structs are laid out by the headers compiled in, and a different major may lay them out
    // differently, so even a library with all its symbols is refused.
    for (const Library &lib : g_libraries) {
        const unsigned major = runtimeMajor(lib.name);
        if (major != lib.headerMajor) {
            error = "Wrong version of lib" + std::string(lib.name) + ": major " + std::to_string(major) +
                    ", expected " + std::to_string(lib.headerMajor);
            closeAll();
            return false;
        }
    }
    ff::av_log_set_level(AV_LOG_ERROR);
    g_loaded = true;
    return true;
}

bool librariesLoaded()
{
    std::lock_guard lock(g_mutex);
    return g_loaded;
}

} // namespace engine
