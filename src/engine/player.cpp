#include "engine/player.h"

namespace engine {

// Nothing can be open yet, so there is nothing to stop or wait for.
void TFFPlayer::Close(bool) {}

bool TFFPlayer::Paused() const
{
    return true;
}

int TFFPlayer::VideoStreamIndex() const
{
    return -1;
}

int TFFPlayer::AudioStreamIndex() const
{
    return -1;
}

} // namespace engine
