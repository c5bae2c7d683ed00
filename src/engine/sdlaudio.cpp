/*
 * Opens SDL2 with dlopen and fills a table of function pointers from it, once per run. Both public
 * calls go through one function-local static, so whichever comes first does the loading and the
 * other reads the same result. The table is handed out only when each lookup succeeded; otherwise
 * the first failure is kept as text.
 */
#include "engine/sdlaudio.h"

#include <dlfcn.h>
#include <mutex>

namespace engine::sdl {
namespace {

// SDL's run-time name: the library a program linked with -lSDL2 would load.
constexpr const char *kLibrary = "libSDL2-2.0.so.0";

struct Loaded {
    AudioFunctions functions;
    bool ok = false;
    std::string error;
};

// Looks up one symbol and casts it to the type of the table's field, so name and field must belong
// together. Only the first missing name is kept in error.
template <typename Function>
bool resolve(void *handle, const char *name, Function &function, std::string &error)
{
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (!function && error.empty()) {
        error = std::string(kLibrary) + " has no " + name;
    }
    return function != nullptr;
}

Loaded load()
{
    Loaded loaded;
    // Kept loaded for the rest of the run: SDL's audio thread and its
    // subsystem count live in the library.
    void *handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        loaded.error = why ? why : std::string("cannot load ") + kLibrary;
        return loaded;
    }
    AudioFunctions &f = loaded.functions;
    std::string &error = loaded.error;
    bool ok = true;
    // Joined with &= so that a missing function does not stop the lookups after it.
    ok &= resolve(handle, "SDL_SetHint", f.SetHint, error);
    ok &= resolve(handle, "SDL_InitSubSystem", f.InitSubSystem, error);
    ok &= resolve(handle, "SDL_QuitSubSystem", f.QuitSubSystem, error);
    ok &= resolve(handle, "SDL_GetCurrentAudioDriver", f.GetCurrentAudioDriver, error);
    ok &= resolve(handle, "SDL_OpenAudioDevice", f.OpenAudioDevice, error);
    ok &= resolve(handle, "SDL_CloseAudioDevice", f.CloseAudioDevice, error);
    ok &= resolve(handle, "SDL_PauseAudioDevice", f.PauseAudioDevice, error);
    ok &= resolve(handle, "SDL_QueueAudio", f.QueueAudio, error);
    ok &= resolve(handle, "SDL_GetQueuedAudioSize", f.GetQueuedAudioSize, error);
    ok &= resolve(handle, "SDL_RWFromFile", f.RWFromFile, error);
    ok &= resolve(handle, "SDL_LoadWAV_RW", f.LoadWAV_RW, error);
    ok &= resolve(handle, "SDL_FreeWAV", f.FreeWAV, error);
    ok &= resolve(handle, "SDL_TLSCleanup", f.TLSCleanup, error);
    ok &= resolve(handle, "SDL_GetError", f.GetError, error);
    loaded.ok = ok;
    return loaded;
}

const Loaded &loaded()
{
    // Initialised once even when several threads arrive together; a failed load is kept too and
    // not tried again.
    static const Loaded once = load();
    return once;
}

} // namespace

const AudioFunctions *Audio()
{
    const Loaded &l = loaded();
    return l.ok ? &l.functions : nullptr;
}

std::string LoadError()
{
    return loaded().error;
}

} // namespace engine::sdl
