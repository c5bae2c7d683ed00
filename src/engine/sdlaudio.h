// SDL's audio, loaded when a sound is first wanted rather than when the
// program starts: libSDL2 brings some thirty libraries of its own (sound
// servers, Wayland, X extensions) that a start should not pay for. The player
// and the finish sound call SDL through this table only.
#pragma once

#include <SDL.h>

#include <string>

namespace engine::sdl {

struct AudioFunctions {
    decltype(&::SDL_SetHint) SetHint = nullptr;
    decltype(&::SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&::SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&::SDL_GetCurrentAudioDriver) GetCurrentAudioDriver = nullptr;
    decltype(&::SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&::SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
    decltype(&::SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
    decltype(&::SDL_QueueAudio) QueueAudio = nullptr;
    decltype(&::SDL_GetQueuedAudioSize) GetQueuedAudioSize = nullptr;
    decltype(&::SDL_RWFromFile) RWFromFile = nullptr;
    decltype(&::SDL_LoadWAV_RW) LoadWAV_RW = nullptr;
    decltype(&::SDL_FreeWAV) FreeWAV = nullptr;
    decltype(&::SDL_TLSCleanup) TLSCleanup = nullptr;
    decltype(&::SDL_GetError) GetError = nullptr;
};

// The table, loaded on the first call (from any thread); nullptr when libSDL2
// or one of its functions cannot be had: then nothing is heard, as with a
// machine without a sound device. LoadError() says why.
const AudioFunctions *Audio();
std::string LoadError();

} // namespace engine::sdl
