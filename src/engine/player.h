// The preview player: plays one file into a display surface with sound.
#pragma once

#include "engine/component.h"

namespace engine {

class TFFPlayer : public TAVLibComponent
{
public:
    int AudioVolume = 128; // 0..128
};

} // namespace engine
