// The preview player: plays one file into a display surface with sound.
//
// This build has no playback yet (no Open): nothing is ever open, so Close
// has nothing to stop, Paused is true and both stream indexes are -1. The
// main window's closing and list clearing call these as they will stay.
//
// Threads: every call comes from the user-interface thread. The event slots
// may be called from the player's threads once playback exists; EventSlot
// makes assigning them safe meanwhile.
#pragma once

#include "engine/bitmap24.h"
#include "engine/component.h"
#include "engine/ffmpegvcl.h"

#include <cstdint>

namespace engine {

enum class TPlayState { psPlay, psPause, psResume, psStep, psStop, psEnd };

class TFFPlayer : public TAVLibComponent
{
  public:
    int AudioVolume = 128; // 0..128

    // After a file opened: duration (µs), frame width and height, and the
    // picture area's width and height, which the handler may change.
    EventSlot<void(TFFPlayer *Sender, int64_t ADuration, int AFrameWidth, int AFrameHeight, int &AScreenWidth,
                   int &AScreenHeight)>
        OnFileOpen;
    EventSlot<void(TFFPlayer *Sender, int64_t APTS)> OnPosition;
    EventSlot<void(TFFPlayer *Sender, TPlayState AState)> OnState;
    // A frame about to be shown (when hooking is on), with its position (µs).
    EventSlot<void(TFFPlayer *Sender, Bitmap24 &ABitmap, int64_t APTS)> OnHook;

    // Stops playback; with wait, returns after the playback threads ended.
    void Close(bool wait);
    // True when nothing is open or playback is paused.
    bool Paused() const;
    // -1 when no such stream is playing.
    int VideoStreamIndex() const;
    int AudioStreamIndex() const;
};

} // namespace engine
