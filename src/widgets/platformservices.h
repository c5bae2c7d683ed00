// The platform requests the program makes, behind small interfaces that tests
// replace with recorders: message boxes, shell "open" requests, restarting or
// shutting down the computer, and the desktop's notifications and dock icon.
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

// Shell requests: folders, web pages, mail links and documents (fire and
// forget), and starting another program, which says whether it started.
class IShell
{
public:
    virtual ~IShell() = default;
    virtual void open(const QString &pathOrUrl) = 0;
    // False when the program could not be started; why then says what the system said.
    virtual bool startDetached(const QString &program, const QStringList &arguments, QString *why) = 0;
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

// What the desktop shows of a conversion run besides the program's windows
// (app/desktopbus.h). Every call returns at once; without a desktop service
// nothing is shown.
class IDesktop
{
public:
    virtual ~IDesktop() = default;
    // A run ended while none of the program's windows was the active one:
    // how many files converted and failed; the notification can open outputFolder.
    virtual void runEnded(int converted, int failed, const QString &outputFolder) = 0;
    // The run's progress (0..1) and the files still to convert, on the program's icon.
    virtual void runProgress(double fraction, int remaining) = 0;
    // The run is over: the icon shows neither any more.
    virtual void runProgressEnded() = 0;
};

// The services the program uses. They are process-wide like the windows that
// use them; tests install recorders before creating any window.
struct PlatformServices {
    IMessages *messages = nullptr;
    IShell *shell = nullptr;
    IPower *power = nullptr;
    IDesktop *desktop = nullptr;
};

PlatformServices &platform();

// The real implementations (QMessageBox, QDesktopServices/QProcess, logind;
// the desktop's is realDesktop() in app/desktopbus.h, which start-up installs).
IMessages *realMessages(QWidget *parentWindow = nullptr);
IShell *realShell();
IPower *realPower();

// Installs the real messages, shell and power where nothing else was installed.
void installRealServices();

} // namespace app
