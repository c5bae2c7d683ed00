// Test hook: with VELTRANO_TEST_MESSAGES=<file> in the environment the program
// shows no message box; each message's text is appended to that file as one
// line and the call returns at once with OK. Tests that run the real program as
// a child process read what it would have shown from there.
#pragma once

#include "widgets/platformservices.h"

namespace app {

class FileMessages final : public IMessages
{
public:
    explicit FileMessages(QString fileName) : m_fileName(std::move(fileName)) {}
    Answer show(Kind kind, const QString &text, Buttons buttons) override;

private:
    QString m_fileName;
};

// The file named by VELTRANO_TEST_MESSAGES, or empty.
QString testMessagesFile();

} // namespace app
