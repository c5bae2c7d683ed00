// The platform requests the program makes, behind small interfaces that tests
// replace with recorders: message boxes, shell "open" requests, and restarting
// or shutting down the computer.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace app {

// One message-box facility with three kinds and two button sets; callers test
// only for Cancel.
class IMessages
{
public:
    enum class Kind { Warning, Error, Information };
    enum class Buttons { Ok, OkCancel };
    enum class Answer { Ok, Cancel };

    virtual ~IMessages() = default;
    virtual Answer show(Kind kind, const QString &text, Buttons buttons = Buttons::Ok) = 0;
};

// Fire-and-forget shell requests: folders, web pages, mail links, documents,
// and starting another program. Results are not examined.
class IShell
{
public:
    virtual ~IShell() = default;
    virtual void open(const QString &pathOrUrl) = 0;
    virtual void startDetached(const QString &program, const QStringList &arguments) = 0;
};

// Restart or power off the computer. Nothing outside the real program may ever
// reach the real implementation.
class IPower
{
public:
    virtual ~IPower() = default;
    virtual void reboot() = 0;
    virtual void powerOff() = 0;
};

// The services the program uses. They are process-wide like the windows that
// use them; tests install recorders before creating any window.
struct PlatformServices {
    IMessages *messages = nullptr;
    IShell *shell = nullptr;
    IPower *power = nullptr;
};

PlatformServices &platform();

// The real implementations (QMessageBox, QDesktopServices/QProcess, logind).
IMessages *realMessages(QWidget *parentWindow = nullptr);
IShell *realShell();
IPower *realPower();

// Installs the real implementations where nothing else was installed.
void installRealServices();

} // namespace app
