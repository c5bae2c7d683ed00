// The notification-area icon: sending the program there and back, the icon's
// menu, and leaving from the tray while a run goes on.
#include "app/tform1.h"
#include "convert/tform_convert.h"
#include "engine/ffmpegvcl.h"
#include "widgets/platformservices.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <utility>

namespace {

const QString StopQuestion = QStringLiteral(
    "Are you sure to stop converting?\rUnfinished-conversion file in some formats cannot be played properly.");

} // namespace

void TForm1::setupTray()
{
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::DoubleClick:
            TrayIcon1DblClick();
            break;
        case QSystemTrayIcon::Trigger:
        case QSystemTrayIcon::Context:
        case QSystemTrayIcon::MiddleClick:
            // The desktop reports a finished click: the press and the release.
            TrayIcon1MouseDown();
            TrayIcon1MouseUp();
            break;
        default:
            break;
        }
    });
    connect(OpenWindow1, &QAction::triggered, this, &TForm1::OpenWindow1Click);
    connect(Exit2, &QAction::triggered, this, &TForm1::Exit2Click);
}

void TForm1::TrayIcon1MouseDown()
{
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

void TForm1::TrayIcon1MouseUp()
{
    TrayIcon1MouseDown();
    TrayPopupMenu2->popup(QCursor::pos());
}

void TForm1::TrayIcon1DblClick()
{
    OpenWindow1Click();
}

// Brings the program back with the progress dialog in front, when one was
// open. A progress dialog that was not open stays closed: an empty one would
// only puzzle.
void TForm1::OpenWindow1Click()
{
    if (m_ending) {
        return;
    }
    TrayPopupMenu2->hide();
    restoreFromTray();
    if (Form_Convert && Form_Convert->isVisible()) {
        Form_Convert->raise();
        QCoreApplication::processEvents();
        Form_Convert->show();
        Form_Convert->activateWindow();
    }
}

void TForm1::Exit2Click()
{
    if (FFVCL && FFVCL->Tag == 1) {
        FFVCL->Pause();
        app::IMessages *messages = app::platform().messages;
        const bool stop =
            messages && messages->show(app::IMessages::Kind::Warning, StopQuestion,
                                       app::IMessages::Buttons::OkCancel) != app::IMessages::Answer::Cancel;
        if (!stop) {
            FFVCL->Resume();
            return;
        }
        if (Form_Convert) {
            Form_Convert->Timer1->stop();
        }
        FFVCL->Stop(false);
        // The program is in the tray, so the end of the progress dialog also
        // closes the main window.
        if (Form_Convert) {
            Form_Convert->close();
        }
        return;
    }
    EndProgram();
}

void TForm1::SendToTray1Click()
{
    sendToTray();
}

void TForm1::sendToTray()
{
    if (m_inTray || m_ending) {
        return;
    }
    // A modal dialog may not be hidden (that would end it); it is minimised
    // instead, and shown again on return.
    QVector<QWidget *> others;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        const Qt::WindowType type = window->windowType();
        if (window != this && window->isVisible() && (type == Qt::Dialog || type == Qt::Window)) {
            window->setWindowState(window->windowState() | Qt::WindowMinimized);
            others.append(window);
        }
    }
    if (!TrayAvailable || !TrayAvailable()) {
        // No tray on this desktop: the taskbar keeps the program reachable.
        showMinimized();
        return;
    }
    m_inTray = true;
    m_trayMinimized = others;
    hide();
    TrayIcon1->show();
}

void TForm1::restoreFromTray()
{
    if (!m_inTray) {
        if (isMinimized()) {
            showNormal();
        }
        raise();
        activateWindow();
        if (Form_Convert && Form_Convert->isMinimized()) {
            Form_Convert->showNormal();
        }
        return;
    }
    m_inTray = false;
    TrayIcon1->hide();
    // Minimising may have been what sent the program here.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    for (QWidget *window : std::as_const(m_trayMinimized)) {
        // A dialog that ended meanwhile stays closed.
        if (window->isVisible()) {
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
            window->raise();
            window->activateWindow();
        }
    }
    m_trayMinimized.clear();
}
