/*
 * Hands library loading to the process-wide loader, keeps its error text for LastErrMsg() on
 * failure, and sets the log level only once the libraries are loaded.
 */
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

void ShowLibraryMessages(bool shown)
{
    if (librariesLoaded()) {
        ff::av_log_set_level(shown ? AV_LOG_ERROR : AV_LOG_QUIET);
    }
}

bool TAVLibComponent::AVLibLoaded() const
{
    return librariesLoaded();
}

} // namespace engine
