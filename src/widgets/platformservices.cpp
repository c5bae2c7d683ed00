/*
 * Puts message boxes, shell requests and restarting or powering off the computer behind interface
 * pointers kept in one process-wide table. Each implementation is a function-local static handed
 * out by its accessor, so callers do not own or delete it. The table starts with null pointers,
 * and installRealServices() must fill it, or replacements be set, before code uses them through
 * platform(). Messages block until the user answers.
 */
#include "widgets/platformservices.h"

#include <QApplication>
#include <QDBusInterface>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace app {
namespace {

// A text longer than this (in lines or characters) is shown in a scrolling box.
constexpr int LongTextLines = 24;
// Both limits are exclusive: 2000 characters or 24 line breaks still get the plain box, while 2001
// characters or a 25th break bring the scrolling one.
constexpr int LongTextCharacters = 2000;

QMessageBox::Icon iconOf(IMessages::Kind kind)
{
    switch (kind) {
    case IMessages::Kind::Warning:
        return QMessageBox::Warning;
    case IMessages::Kind::Error:
        return QMessageBox::Critical;
    case IMessages::Kind::Information:
        break;
    }
    return QMessageBox::Information;
}

QString titleOf(IMessages::Kind kind)
{
    switch (kind) {
    case IMessages::Kind::Warning:
        return QStringLiteral("Warning");
    case IMessages::Kind::Error:
        return QStringLiteral("Error");
    case IMessages::Kind::Information:
        break;
    }
    return QStringLiteral("Information");
}

// A long text (release notes, say) in a box of bounded size: the text scrolls,
// the buttons stay on the screen whatever its length.
IMessages::Answer showLong(IMessages::Kind kind, const QString &text, IMessages::Buttons buttons)
{
    // With no active window the parent is null and the box stands alone. The widgets made below
    // are children of this stack object and are destroyed with it.
    QDialog box(QApplication::activeWindow());
    box.setObjectName(QStringLiteral("LongMessage"));
    box.setWindowTitle(titleOf(kind));
    auto *icon = new QLabel(&box);
    const QStyle::StandardPixmap pixmap = kind == IMessages::Kind::Warning ? QStyle::SP_MessageBoxWarning
                                          : kind == IMessages::Kind::Error ? QStyle::SP_MessageBoxCritical
                                                                           : QStyle::SP_MessageBoxInformation;
    const int iconSize = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    icon->setPixmap(box.style()->standardIcon(pixmap, nullptr, &box).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);
    auto *view = new QPlainTextEdit(&box);
    view->setObjectName(QStringLiteral("LongMessageText"));
    view->setReadOnly(true);
    // Shown as written: nothing from outside is rendered as markup or a link.
    view->setPlainText(text);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    auto *keys = new QDialogButtonBox(buttons == IMessages::Buttons::OkCancel
                                          ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel
                                          : QDialogButtonBox::Ok,
                                      &box);
    QObject::connect(keys, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(keys, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    auto *row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(view, 1);
    auto *layout = new QVBoxLayout(&box);
    layout->addLayout(row, 1);
    layout->addWidget(keys);
    // About 70 columns by 24 lines, and never more than most of the screen.
    const QFontMetrics metrics(view->font());
    // With an 'm' 8 pixels wide, lines of 16 and an icon of 32 this gives 8 * 70 + 32 + 64 = 656
    // by 16 * 24 + 96 = 480.
    QSize size(metrics.horizontalAdvance(QLatin1Char('m')) * 70 + iconSize + 64, metrics.lineSpacing() * 24 + 96);
    if (const QScreen *screen = box.screen()) {
        // Width and height are limited separately: with 500 pixels of height available, the 480 is
        // cut to 400.
        size = size.boundedTo(screen->availableGeometry().size() * 0.8);
    }
    box.resize(size);
    if (const QScreen *screen = box.screen()) {
        box.setMaximumSize(screen->availableGeometry().size());
    }
    // Focus starts on Ok instead of in the text view, so the keyboard can answer at once.
    keys->button(QDialogButtonBox::Ok)->setFocus();
    return box.exec() == QDialog::Accepted ? IMessages::Answer::Ok : IMessages::Answer::Cancel;
}

class QtMessages final : public IMessages
{
public:
    Answer show(Kind kind, const QString &text, Buttons buttons) override
    {
        if (text.size() > LongTextCharacters || text.count(QLatin1Char('\n')) > LongTextLines) {
            return showLong(kind, text, buttons);
        }
        QMessageBox box(QApplication::activeWindow());
        box.setIcon(iconOf(kind));
        box.setWindowTitle(titleOf(kind));
        // Texts are shown as written: nothing from outside (release notes, paths)
        // is rendered as markup or turned into a link.
        box.setTextFormat(Qt::PlainText);
        box.setText(text);
        box.setStandardButtons(buttons == Buttons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
        // Cancel alone is singled out; a box with just the Ok button has no Cancel to return and
        // so answers Ok.
        return box.exec() == QMessageBox::Cancel ? Answer::Cancel : Answer::Ok;
    }
};

class QtShell final : public IShell
{
public:
    void open(const QString &pathOrUrl) override
    {
        // An absolute path is taken literally, so /tmp/a#1.txt keeps its '#' instead of having it
        // read as a URL fragment. Other text is parsed as typed input, where a bare host name
        // gains the http scheme.
        const QUrl url = QFileInfo(pathOrUrl).isAbsolute() ? QUrl::fromLocalFile(pathOrUrl)
                                                          : QUrl::fromUserInput(pathOrUrl);
        QDesktopServices::openUrl(url);
    }
    bool startDetached(const QString &program, const QStringList &arguments, QString *why) override
    {
        // The started program runs on after this local object is gone. The error text belongs to
        // the object, so it is read before returning; why may be null and is left untouched on
        // success.
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        if (process.startDetached()) {
            return true;
        }
        if (why) {
            *why = process.errorString();
        }
        return false;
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
        // Without a system bus or a logind on it the request is dropped and the caller is not
        // told; the reply to a sent request is not examined either.
        if (logind.isValid()) {
            logind.call(method, false);
        }
    }
};

} // namespace

PlatformServices &platform()
{
    static PlatformServices services;
    return services;
}

// The window argument is ignored: each box takes the window active at the time it is shown as its
// parent.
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

// Fills null slots alone, so a replacement set earlier stays and a second call changes nothing.
// The desktop slot is left as it is.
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
}

} // namespace app
