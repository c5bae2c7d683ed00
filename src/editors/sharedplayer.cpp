/*
 * Pauses, seeks and resumes the shared player around a slider drag.
 */
#include "editors/sharedplayer.h"

#include "engine/player.h"

namespace editors {

void SharedPlayer::dragTo(int64_t position)
{
    // A move that finds the player already paused leaves m_resumeAfterSeek as an earlier move set
    // it.
    if (!m_player->Paused()) {
        m_player->Pause();
        m_resumeAfterSeek = true;
    }
    m_seeking = true;
    m_player->Seek(0, position);
}

bool SharedPlayer::endDrag()
{
    const bool resume = m_resumeAfterSeek;
    if (resume) {
        m_player->Resume();
    }
    m_resumeAfterSeek = false;
    m_seeking = false;
    return resume;
}

} // namespace editors
