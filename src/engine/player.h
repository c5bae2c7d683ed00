// The preview player: plays one file into a display sink with sound.
//
// Threads: every operation is called from one thread (the user-interface
// thread). Playback runs in threads of its own (demux, video decode and
// presentation, audio decode, position reports) plus SDL's audio callback.
// OnPosition follows the clock that drives playback, whichever stream drives
// it: every 40 ms while playing, at every seek landing and once more when a
// pause stops it (with the time of the picture on show); a report made before
// a later Seek is never delivered. OnFileOpen is raised
// inside Open on the caller's thread; OnPosition, OnState (psEnd) and OnHook come
// from the player's threads and, with TriggerEventInMainThread and a waker
// installed, are queued and run by DeliverPendingEvents on the receiving thread.
// OnState psPlay/psPause/psResume/psStop are raised by the operations
// themselves, on the caller's thread.
#pragma once

#include "engine/bitmap24.h"
#include "engine/component.h"
#include "engine/interlace.h"
#include "engine/ffmpegvcl.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

enum class TPlayState { psPlay, psPause, psResume, psStep, psStop, psEnd };

// What the player draws into (stands for the host window): the picture area's
// size and the place the pictures go.
class IPlayerDisplay
{
  public:
    virtual ~IPlayerDisplay() = default;
    // Size of the picture area in pixels; asked by Open on the caller's thread
    // when ScreenWidth/ScreenHeight are 0.
    virtual int displayWidth() const = 0;
    virtual int displayHeight() const = 0;
    // Runs in the player's video thread: the picture to show now, already fitted
    // to the picture area. Copy it and return; must not wait for the UI thread.
    virtual void showPicture(const Bitmap24 &picture) = 0;
};

// Playback figures since Open (for benchmarks): pictures shown and dropped,
// and for each picture shown in playback (not a seek landing) how far the
// master clock was past its time when it went to the display (µs).
struct TPlayStats {
    int64_t Shown = 0;
    int64_t Dropped = 0;
    std::vector<int64_t> Offsets;
};

// Scales 16-bit samples by volume/128 (0..128), or silences them when muted.
void applyVolume(int16_t *samples, std::size_t count, int volume, bool mute);

class TFFPlayer : public TAVLibComponent
{
  public:
    TFFPlayer();
    ~TFFPlayer() override;
    TFFPlayer(const TFFPlayer &) = delete;
    TFFPlayer &operator=(const TFFPlayer &) = delete;

    // 0..128; applied to the samples as they go to the device.
    int AudioVolume() const;
    void SetAudioVolume(int volume);
    bool Mute() const;
    void SetMute(bool mute);
    // Size of the picture area; 0 means the display's own size.
    int ScreenWidth = 0;
    int ScreenHeight = 0;
    // Of the file now open (0 when none): coded size and display aspect.
    int FrameWidth() const;
    int FrameHeight() const;
    double AspectRatio() const;
    bool DisableAudio = false;
    bool DisableVideo = false;
    bool DisableDisplay = false;
    bool Hook = false;
    // SDL's audio driver is chosen by SDL itself (SDL_AUDIODRIVER); "dummy" or no
    // device plays silently on the system clock. Kept for callers that name one.
    std::string AudioDriver;
    std::string VideoDriver;
    bool TriggerEventInMainThread = true;
    // Interlaced pictures are shown deinterlaced as a conversion with this
    // setting makes them; read by Open.
    DeinterlaceMode Deinterlace = DeinterlaceMode::Never;

    // After a file opened: duration (µs), frame width and height, and the
    // picture area's width and height, which the handler may change.
    EventSlot<void(TFFPlayer *Sender, int64_t ADuration, int AFrameWidth, int AFrameHeight, int &AScreenWidth,
                   int &AScreenHeight)>
        OnFileOpen;
    EventSlot<void(TFFPlayer *Sender, int64_t APTS)> OnPosition;
    EventSlot<void(TFFPlayer *Sender, TPlayState AState)> OnState;
    // A frame about to be shown (when Hook is set), with its position (µs);
    // runs in the player's video thread.
    EventSlot<void(TFFPlayer *Sender, Bitmap24 &ABitmap, int64_t APTS)> OnHook;

    // Stops any playback, opens fileName (UTF-8) and plays it into display
    // (not owned; it must outlive the playback or a Close). With startPaused the
    // first picture is shown and playback waits. False when the file cannot be
    // played (reason in LastErrMsg).
    bool Open(const std::string &fileName, IPlayerDisplay *display, bool startPaused);
    // Stops playback; with wait, returns after the playback threads ended.
    void Close(bool wait);
    void Pause();
    void Resume();
    // Shows the first picture at or after position (µs from the file's start),
    // decoding from the key frame before it; beyond the duration counts as the end.
    void Seek(int flags, int64_t position);
    // While paused, shows the next picture (forward) or the one before the
    // picture shown (back) and raises psStep; the position report follows when
    // the picture is there. Does nothing while playing or without a video stream.
    void StepFrame(bool forward);
    // A copy of the picture now shown (empty before the first one).
    Bitmap24 CurrentFrame() const;
    // True when nothing is open or playback is paused.
    bool Paused() const;
    // -1 when no such stream is playing (both -1 after the end or Close).
    int VideoStreamIndex() const;
    int AudioStreamIndex() const;
    const std::string &FileName() const;
    // Where playback stands (µs): the time of the picture on show, or where
    // the sound is when there is no picture (any more); after a Seek, the
    // place asked for until the seek has landed.
    int64_t Position() const;
    IPlayerDisplay *ScreenHandle() const;
    TPlayStats Stats() const;
    // Duration of the open file (µs, 0 when unknown or nothing open).
    int64_t Duration() const;

    // Called from a player thread after it queued an event; the receiver
    // arranges for DeliverPendingEvents to run on its own thread soon. Must not block.
    void SetEventWaker(std::function<void()> wake);
    // Runs the queued events (on the receiving thread).
    void DeliverPendingEvents();

    struct Impl;

  private:
    void raiseState(TPlayState state);
    std::unique_ptr<Impl> m;
};

} // namespace engine
