// The media probe: opens one file at a time, describes it and decodes its pictures.
#pragma once

#include "engine/component.h"

namespace engine {

class TAVProbe : public TAVLibComponent
{
};

} // namespace engine
