/*
 * Implements the platform requests with Qt and logind, and holds the process-wide table through
 * which callers reach them. installRealServices() fills the table's empty slots from the real...()
 * functions, whose message, shell and power objects are function-local statics made on first use.
 */
#include "app/platformservices.h"

#include "app/desktopbus.h"

#include <QApplication>
#include <QDBusInterface>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

namespace app {
namespace {

class QtMessages final : public IMessages
{
public:
    Answer show(Kind kind, const QString &text, Buttons buttons) override
    {
        // Parented to whichever window is active, so the box is modal to it; with no active window
        // it has no parent.
        QMessageBox box(QApplication::activeWindow());
        switch (kind) {
        case Kind::Warning:
            box.setIcon(QMessageBox::Warning);
            box.setWindowTitle(QStringLiteral("Warning"));
            break;
        case Kind::Error:
            box.setIcon(QMessageBox::Critical);
            box.setWindowTitle(QStringLiteral("Error"));
            break;
        case Kind::Information:
            box.setIcon(QMessageBox::Information);
            box.setWindowTitle(QStringLiteral("Information"));
            break;
        }
        // Texts are shown as written: nothing from outside (release notes, paths)
        // is rendered as markup or turned into a link.
        box.setTextFormat(Qt::PlainText);
        box.setText(text);
        box.setStandardButtons(buttons == Buttons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
        // Closing an Ok/Cancel box with Escape counts as Cancel, since Qt makes that button the
        // escape button.
        return box.exec() == QMessageBox::Cancel ? Answer::Cancel : Answer::Ok;
    }
};

class QtShell final : public IShell
{
public:
    void open(const QString &pathOrUrl) override
    {
        // An absolute path must not be parsed as a URL: in "/data/a#1" the "#1" would be taken for
        // a fragment. Web and mail links go through fromUserInput.
        const QUrl url = QFileInfo(pathOrUrl).isAbsolute() ? QUrl::fromLocalFile(pathOrUrl)
                                                          : QUrl::fromUserInput(pathOrUrl);
        QDesktopServices::openUrl(url);
    }
    void startDetached(const QString &program, const QStringList &arguments) override
    {
        QProcess::startDetached(program, arguments);
    }
};

// systemd-logind's manager; "interactive" false: no authentication dialog.
class LogindPower final : public IPower
{
public:
    void reboot() override { call(QStringLiteral("Reboot")); }
    void powerOff() override { call(QStringLiteral("PowerOff")); }

private:
    static void call(const QString &method)
    {
        QDBusInterface logind(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                              QStringLiteral("org.freedesktop.login1.Manager"), QDBusConnection::systemBus());
        // Without a reachable logind the interface is invalid and the request is dropped; the
        // call's reply is not examined either.
        if (logind.isValid()) {
            logind.call(method, false);
        }
    }
};

} // namespace

PlatformServices &platform()
{
    // The pointers start null and stay so until something is installed, so code that can run
    // earlier has to test them.
    static PlatformServices services;
    return services;
}

IMessages *realMessages(QWidget *)
{
    static QtMessages messages;
    return &messages;
}

IShell *realShell()
{
    static QtShell shell;
    return &shell;
}

IPower *realPower()
{
    static LogindPower power;
    return &power;
}

void installRealServices()
{
    PlatformServices &s = platform();
    if (!s.messages) {
        s.messages = realMessages();
    }
    if (!s.shell) {
        s.shell = realShell();
    }
    if (!s.power) {
        s.power = realPower();
    }
    // realDesktop() parents its object to qApp, so the application object has to exist before this
    // runs.
    if (!s.desktop) {
        s.desktop = realDesktop();
    }
}

} // namespace app
