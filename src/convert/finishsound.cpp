#include "convert/finishsound.h"

#include "engine/sdlaudio.h"

#include <chrono>

namespace convert {
namespace {

// The device keeps playing what it took from the queue after the queue ran dry.
constexpr auto kTail = std::chrono::milliseconds(300);
constexpr auto kPoll = std::chrono::milliseconds(50);

struct Playing {
    SDL_AudioDeviceID device = 0;
    std::chrono::steady_clock::time_point drainedAt{};
    bool drained = false;
};

// Every call below is made once SDL is loaded and its audio started.
void stop(Playing &playing)
{
    if (playing.device != 0) {
        engine::sdl::Audio()->CloseAudioDevice(playing.device);
    }
    playing = Playing{};
}

// Opens a device for the file's own format and queues the whole sound.
SDL_AudioDeviceID start(const std::string &file)
{
    const engine::sdl::AudioFunctions &sdl = *engine::sdl::Audio();
    SDL_AudioSpec wanted{};
    Uint8 *buffer = nullptr;
    Uint32 length = 0;
    // SDL_RWFromFile gives nothing for a missing file; SDL_LoadWAV_RW then fails.
    if (!sdl.LoadWAV_RW(sdl.RWFromFile(file.c_str(), "rb"), 1, &wanted, &buffer, &length)) {
        return 0;
    }
    wanted.callback = nullptr;
    const SDL_AudioDeviceID device = sdl.OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (device != 0) {
        if (sdl.QueueAudio(device, buffer, length) == 0) {
            sdl.PauseAudioDevice(device, 0);
        } else {
            sdl.CloseAudioDevice(device);
            sdl.FreeWAV(buffer);
            return 0;
        }
    }
    sdl.FreeWAV(buffer);
    return device;
}

} // namespace

FinishSound::FinishSound() = default;

FinishSound::~FinishSound()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void FinishSound::play(const std::string &waveFile)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending = waveFile;
        m_hasPending = true;
        if (!m_thread.joinable()) {
            m_thread = std::thread(&FinishSound::run, this);
        }
    }
    m_wake.notify_all();
}

void FinishSound::run()
{
    // Runs in the sound thread: every SDL call of this class is made here.
    bool tried = false;
    bool ready = false;
    Playing playing;
    std::unique_lock lock(m_mutex);
    while (true) {
        const auto due = [this] { return m_quit || m_hasPending; };
        if (playing.device != 0) {
            m_wake.wait_for(lock, kPoll, due);
        } else {
            m_wake.wait(lock, due);
        }
        if (m_quit) {
            break;
        }
        if (!m_hasPending) {
            // Still playing: close the device once the sound has been heard out.
            if (engine::sdl::Audio()->GetQueuedAudioSize(playing.device) == 0) {
                const auto now = std::chrono::steady_clock::now();
                if (!playing.drained) {
                    playing.drained = true;
                    playing.drainedAt = now;
                } else if (now - playing.drainedAt >= kTail) {
                    stop(playing);
                }
            }
            continue;
        }
        const std::string file = std::move(m_pending);
        m_pending.clear();
        m_hasPending = false;
        lock.unlock();

        stop(playing);
        if (!tried) {
            tried = true;
            // Loaded here, on the first sound, not when the program starts.
            if (const engine::sdl::AudioFunctions *sdl = engine::sdl::Audio()) {
                // The program handles its own signals; SDL must not take them over.
                sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
                ready = sdl->InitSubSystem(SDL_INIT_AUDIO) == 0;
            }
        }
        if (ready) {
            playing.device = start(file);
            if (playing.device != 0) {
                ++m_played;
            }
        }
        ++m_handled;
        lock.lock();
    }
    lock.unlock();
    stop(playing);
    if (ready) {
        engine::sdl::Audio()->QuitSubSystem(SDL_INIT_AUDIO);
    }
    // SDL keeps state (its last error text) for every thread that calls it; a
    // thread SDL did not start frees that itself before it ends.
    if (tried && engine::sdl::Audio()) {
        engine::sdl::Audio()->TLSCleanup();
    }
}

} // namespace convert
