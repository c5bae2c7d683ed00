#include "engine/player.h"

#include "engine/avlib.h"
#include "engine/playback.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace engine {

void applyVolume(int16_t *samples, std::size_t count, int volume, bool mute)
{
    if (mute || volume <= 0) {
        std::fill(samples, samples + count, int16_t{0});
        return;
    }
    if (volume >= 128) {
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<int16_t>(samples[i] * volume / 128);
    }
}

struct TFFPlayer::Impl {
    std::shared_ptr<Playback> playback;
    // Playbacks closed without waiting: their threads are joined at the next
    // waiting Close, Open or destruction.
    std::vector<std::shared_ptr<Playback>> retired;
    std::string fileName;
    IPlayerDisplay *display = nullptr;
    int64_t lastPosition = 0;
    int volume = 128;
    bool mute = false;
    // Pictures were stepped through while paused: the sound queued before is
    // for the old place, so Resume seeks to the picture shown first.
    bool stepped = false;

    // Events queued by the playback threads for the receiving thread. Each
    // carries the generation of its playback; a Close or Open moves the
    // generation on, so reports of a closed file are never delivered.
    std::mutex eventMutex;
    std::deque<std::pair<uint64_t, std::function<void()>>> events; // guarded by eventMutex
    std::function<void()> waker;                                    // guarded by eventMutex
    std::atomic<uint64_t> generation{0};

    void joinRetired()
    {
        for (auto &old : retired) {
            old->join();
        }
        retired.clear();
    }
};

TFFPlayer::TFFPlayer() : m(std::make_unique<Impl>()) {}

TFFPlayer::~TFFPlayer()
{
    // No events from here on: the receiver may be going away too.
    ++m->generation;
    if (m->playback) {
        m->playback->abort();
        m->playback->join();
    }
    for (auto &old : m->retired) {
        old->abort();
    }
    m->joinRetired();
}

int TFFPlayer::AudioVolume() const
{
    return m->volume;
}

void TFFPlayer::SetAudioVolume(int volume)
{
    m->volume = std::clamp(volume, 0, 128);
    if (m->playback) {
        m->playback->volume = m->volume;
    }
}

bool TFFPlayer::Mute() const
{
    return m->mute;
}

void TFFPlayer::SetMute(bool mute)
{
    m->mute = mute;
    if (m->playback) {
        m->playback->mute = mute;
    }
}

int TFFPlayer::FrameWidth() const
{
    return m->playback ? m->playback->frameWidth() : 0;
}

int TFFPlayer::FrameHeight() const
{
    return m->playback ? m->playback->frameHeight() : 0;
}

double TFFPlayer::AspectRatio() const
{
    return m->playback ? m->playback->aspectRatio() : 0.0;
}

bool TFFPlayer::Open(const std::string &fileName, IPlayerDisplay *display, bool startPaused)
{
    Close(true);
    auto playback = std::make_shared<Playback>();
    std::string error;
    if (!librariesLoaded()) {
        setLastErrMsg("the media libraries are not loaded");
        return false;
    }
    if (!playback->open(fileName, DisableAudio, DisableVideo || DisableDisplay, Deinterlace, error)) {
        setLastErrMsg(error);
        return false;
    }
    m->playback = playback;
    m->stepped = false;
    m->fileName = fileName;
    m->display = display;
    m->lastPosition = 0;
    playback->volume = m->volume;
    playback->mute = m->mute;
    const uint64_t generation = ++m->generation;

    int areaWidth = ScreenWidth > 0 ? ScreenWidth : (display ? display->displayWidth() : 0);
    int areaHeight = ScreenHeight > 0 ? ScreenHeight : (display ? display->displayHeight() : 0);
    OnFileOpen(this, playback->duration(), playback->frameWidth(), playback->frameHeight(), areaWidth, areaHeight);
    if (m->playback != playback) {
        return false; // the handler closed or replaced it
    }

    // Hands an event to the receiving thread, or runs it here when there is
    // none; called from the playback threads.
    auto post = [this, generation](std::function<void()> event) {
        std::unique_lock lock(m->eventMutex);
        if (m->generation != generation) {
            return;
        }
        if (TriggerEventInMainThread && m->waker) {
            m->events.emplace_back(generation, std::move(event));
            const std::function<void()> wake = m->waker;
            lock.unlock();
            wake();
            return;
        }
        lock.unlock();
        event();
    };
    PlaybackEvents events;
    // The playback outlives every event it posts: a queued one runs only while
    // its generation (this playback) is current, a direct one in its own thread.
    Playback *source = playback.get();
    events.position = [this, post, source](int64_t pts, int serial) {
        // Runs in the playback's report thread.
        post([this, source, pts, serial] {
            // Made before a later seek: the place it tells of is gone.
            if (source->serial() != serial) {
                return;
            }
            m->lastPosition = pts;
            OnPosition(this, pts);
        });
    };
    events.ended = [this, post] {
        // Runs in the demux thread.
        post([this] { OnState(this, TPlayState::psEnd); });
    };
    if (Hook) {
        events.hook = [this](Bitmap24 &bitmap, int64_t pts) {
            // Runs in the video thread, before the picture is shown.
            OnHook(this, bitmap, pts);
        };
    }
    playback->start(DisableDisplay ? nullptr : display, std::max(0, areaWidth), std::max(0, areaHeight),
                    startPaused, std::move(events));
    if (!startPaused) {
        raiseState(TPlayState::psPlay);
    }
    return true;
}

void TFFPlayer::Close(bool wait)
{
    ++m->generation;
    {
        std::lock_guard lock(m->eventMutex);
        m->events.clear();
    }
    if (wait) {
        m->joinRetired();
    }
    if (!m->playback) {
        return;
    }
    std::shared_ptr<Playback> playback = std::move(m->playback);
    m->playback.reset();
    playback->abort();
    if (wait) {
        playback->join();
    } else {
        m->retired.push_back(std::move(playback));
    }
    if (m->display) {
        m->display->showPicture(Bitmap24());
    }
    raiseState(TPlayState::psStop);
}

void TFFPlayer::Pause()
{
    if (m->playback && !m->playback->paused()) {
        m->playback->setPaused(true);
        raiseState(TPlayState::psPause);
    }
}

void TFFPlayer::Resume()
{
    if (m->playback && m->playback->paused()) {
        if (std::exchange(m->stepped, false)) {
            m->playback->seek(m->playback->position());
        }
        m->playback->setPaused(false);
        raiseState(TPlayState::psResume);
    }
}

void TFFPlayer::Seek(int, int64_t position)
{
    if (!m->playback) {
        return;
    }
    const int64_t duration = m->playback->duration();
    if (duration > 0 && position > duration) {
        position = duration;
    }
    m->stepped = false; // the seek brings the sound along
    m->playback->seek(std::max<int64_t>(0, position));
}

void TFFPlayer::StepFrame(bool forward)
{
    if (!m->playback || !m->playback->paused() || m->playback->videoStream() < 0) {
        return;
    }
    if (forward) {
        m->playback->stepForward();
    } else {
        m->playback->stepBackward(m->playback->position());
    }
    m->stepped = true;
    raiseState(TPlayState::psStep);
}

Bitmap24 TFFPlayer::CurrentFrame() const
{
    return m->playback ? m->playback->currentFrame() : Bitmap24();
}

bool TFFPlayer::Paused() const
{
    return !m->playback || m->playback->paused();
}

int TFFPlayer::VideoStreamIndex() const
{
    return m->playback ? m->playback->videoStream() : -1;
}

int TFFPlayer::AudioStreamIndex() const
{
    return m->playback ? m->playback->audioStream() : -1;
}

const std::string &TFFPlayer::FileName() const
{
    return m->fileName;
}

int64_t TFFPlayer::Position() const
{
    return m->playback ? m->playback->position() : m->lastPosition;
}

IPlayerDisplay *TFFPlayer::ScreenHandle() const
{
    return m->display;
}

TPlayStats TFFPlayer::Stats() const
{
    return m->playback ? m->playback->stats() : TPlayStats();
}

int64_t TFFPlayer::Duration() const
{
    return m->playback ? m->playback->duration() : 0;
}

void TFFPlayer::SetEventWaker(std::function<void()> wake)
{
    std::lock_guard lock(m->eventMutex);
    m->waker = std::move(wake);
}

void TFFPlayer::DeliverPendingEvents()
{
    std::deque<std::pair<uint64_t, std::function<void()>>> events;
    {
        std::lock_guard lock(m->eventMutex);
        events.swap(m->events);
    }
    for (auto &[generation, event] : events) {
        // A handler may close or reopen the player: later events of the old file go.
        if (generation == m->generation) {
            event();
        }
    }
}

void TFFPlayer::raiseState(TPlayState state)
{
    OnState(this, state);
}

} // namespace engine
