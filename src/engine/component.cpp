#include "engine/component.h"

#include "engine/avlib.h"

namespace engine {

bool TAVLibComponent::LoadAVLib(const std::string &folder)
{
    std::string error;
    if (!loadLibraries(folder, error)) {
        setLastErrMsg(error);
        return false;
    }
    return true;
}

bool TAVLibComponent::AVLibLoaded() const
{
    return librariesLoaded();
}

} // namespace engine
