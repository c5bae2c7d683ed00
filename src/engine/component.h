// What the three engine components (conversion, player, probe) share: loading
// the libraries from a folder and the text of the last failure.
#pragma once

#include <string>

namespace engine {

class TAVLibComponent
{
public:
    virtual ~TAVLibComponent() = default;

    // Loads the libraries this component needs from folder (the libraries are
    // loaded once per process). False on failure, reason in LastErrMsg().
    virtual bool LoadAVLib(const std::string &folder);
    // Whether the libraries this component needs are loaded already.
    virtual bool AVLibLoaded() const;
    const std::string &LastErrMsg() const { return m_lastErrMsg; }

protected:
    void setLastErrMsg(std::string message) { m_lastErrMsg = std::move(message); }

private:
    std::string m_lastErrMsg;
};

// Whether the libraries write their own messages (errors) to standard error,
// as they do by default once loaded. A program that reports every failure
// itself (the command line) turns them off. Process-wide.
void ShowLibraryMessages(bool shown);

} // namespace engine
