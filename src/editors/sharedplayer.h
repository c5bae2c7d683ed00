// The program's one preview player as the main window and the clip editor share
// it. Both windows hold this object; it owns what a drag of either window's
// position slider leaves between two events: that the drag is seeking (the
// player's position reports must not move the handle under the mouse), and that
// the player was playing when the drag began (it plays on once the handle is let
// go). The engine player itself belongs to the main window, which makes this
// object with it; a drag is one window's at a time, as the clip editor is modal.
#pragma once

#include <cstdint>

namespace engine {
class TFFPlayer;
} // namespace engine

namespace editors {

class SharedPlayer final
{
  public:
    explicit SharedPlayer(engine::TFFPlayer *player) : m_player(player) {}

    engine::TFFPlayer *player() const { return m_player; }

    // A slider's handle is held and has moved since it was taken.
    bool seeking() const { return m_seeking; }
    // The drag paused a playing player, which plays on when the drag ends.
    bool resumeAfterSeek() const { return m_resumeAfterSeek; }

    // The held handle moved to position (microseconds): a playing player
    // pauses until the drag ends, and the player seeks there.
    void dragTo(int64_t position);
    // The handle was let go and the last seek made: a player the drag paused
    // plays on, and the drag is over. True when the player plays on, so that
    // the window shows the playing state.
    bool endDrag();

  private:
    engine::TFFPlayer *m_player;
    bool m_seeking = false;
    bool m_resumeAfterSeek = false;
};

} // namespace editors
