// The conversion component: a list of tasks (inputs -> one output each), run in
// background threads, reporting progress, previews, per-frame hooks and ends.
#pragma once

#include "engine/component.h"

namespace engine {

class TFFmpegVCL : public TAVLibComponent
{
public:
    // Integer the engine never touches; the program keeps its run state here.
    int Tag = 0;
};

} // namespace engine
