// The main window's own commands: Preferences, Exit, the After Done choice and
// what it does when a run ends, restarting or shutting down the computer, and
// the Help menu.
#include "app/tform1.h"
#include "app/tform_about.h"
#include "convert/tform_convert.h"
#include "settings/tform_preferences.h"
#include "widgets/platformservices.h"
#include "widgets/productinfo.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

const QString ShutdownMessage = QStringLiteral("ShutDown!");
// How long the notice stays up before the request goes out.
constexpr int ShutdownDelayMs = 1000;

// Pressing the progress dialog's state button while it reads "Finish" stops
// its clock and closes it.
void pressFinish(TForm_Convert &dialog)
{
    if (dialog.Button_SP->text() == QStringLiteral("Finish")) {
        dialog.Button_SP->click();
    }
}

} // namespace

void TForm1::setupCommands()
{
    connect(N5671, &QAction::triggered, this, &TForm1::N5671Click);
    connect(Exit1, &QAction::triggered, this, &TForm1::Exit1Click);
    connect(SendToTray1, &QAction::triggered, this, &TForm1::SendToTray1Click);

    connect(NoActions1, &QAction::triggered, this, &TForm1::NoActions1Click);
    connect(Exit3, &QAction::triggered, this, &TForm1::Exit3Click);
    connect(OpenDestinationFolder1, &QAction::triggered, this, &TForm1::OpenDestinationFolder1Click);
    connect(ExitandOpenDestinaltionFolder1, &QAction::triggered, this, &TForm1::ExitandOpenDestinaltionFolder1Click);
    connect(RestartComputer1, &QAction::triggered, this, &TForm1::RestartComputer1Click);
    connect(ShutDown1, &QAction::triggered, this, &TForm1::ShutDown1Click);

    connect(HomePage1, &QAction::triggered, this, &TForm1::HomePage1Click);
    connect(ProductPage1, &QAction::triggered, this, &TForm1::ProductPage1Click);
    connect(Help2, &QAction::triggered, this, &TForm1::Help2Click);
    connect(Email1, &QAction::triggered, this, &TForm1::Email1Click);
    connect(About1, &QAction::triggered, this, &TForm1::About1Click);

    setupTray();

    // The dialogs are created after the main window; by the time the event
    // loop first runs (the splash) they all exist.
    QTimer::singleShot(0, this, &TForm1::connectCommandWindows);
}

void TForm1::connectCommandWindows()
{
    if (Form_Preferences) {
        connect(Form_Preferences, &TForm_Preferences::afterDoneChanged, this, &TForm1::ComboBox1Changed,
                Qt::UniqueConnection);
        ComboBox1Changed(Form_Preferences->ComboBox1->currentIndex());
    }
}

QAction *TForm1::afterDoneItem(int index) const
{
    const QAction *const items[] = {NoActions1,       Exit3,    OpenDestinationFolder1, ExitandOpenDestinaltionFolder1,
                                    RestartComputer1, ShutDown1};
    return index >= 0 && index < 6 ? const_cast<QAction *>(items[index]) : nullptr;
}

void TForm1::ComboBox1Changed(int index)
{
    if (QAction *item = afterDoneItem(index)) {
        item->setChecked(true);
    }
}

// The list in Preferences is the one store of the choice; the menu follows it.
void TForm1::chooseAfterDone(int index)
{
    if (Form_Preferences) {
        Form_Preferences->ComboBox1->setCurrentIndex(index);
    } else {
        ComboBox1Changed(index);
    }
}

void TForm1::NoActions1Click()
{
    chooseAfterDone(0);
}

void TForm1::Exit3Click()
{
    chooseAfterDone(1);
}

void TForm1::OpenDestinationFolder1Click()
{
    chooseAfterDone(2);
}

void TForm1::ExitandOpenDestinaltionFolder1Click()
{
    chooseAfterDone(3);
}

void TForm1::RestartComputer1Click()
{
    chooseAfterDone(4);
}

void TForm1::ShutDown1Click()
{
    chooseAfterDone(5);
}

void TForm1::N5671Click()
{
    if (Form_Preferences) {
        Form_Preferences->exec();
    }
}

void TForm1::Exit1Click()
{
    EndProgram();
}

void TForm1::RunAfterDoneAction(int index)
{
    switch (index) {
    case 1:
        if (Form_Convert) {
            pressFinish(*Form_Convert);
        }
        Timer_close->start();
        break;
    case 2:
        openShell(video_name1->text());
        break;
    case 3:
        if (Form_Convert) {
            pressFinish(*Form_Convert);
        }
        openShell(video_name1->text());
        Timer_close->start();
        break;
    case 4:
        ShutdownOrRestart(true);
        break;
    case 5:
        ShutdownOrRestart(false);
        break;
    default:
        break;
    }
}

// The request forces applications closed; the user gets one second's notice.
void TForm1::ShutdownOrRestart(bool restart)
{
    auto *notice =
        new QMessageBox(QMessageBox::Information, windowTitle(), ShutdownMessage, QMessageBox::NoButton, this);
    notice->setObjectName(QStringLiteral("ShutdownNotice"));
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setWindowModality(Qt::NonModal);
    notice->show();
    m_shutdownNotice = notice;

    QTimer::singleShot(ShutdownDelayMs, Qt::PreciseTimer, this, [restart, notice = QPointer<QMessageBox>(notice)] {
        if (app::IPower *power = app::platform().power) {
            if (restart) {
                power->reboot();
            } else {
                power->powerOff();
            }
        }
        // Still here: the system refused. Nothing more is said.
        if (notice) {
            notice->close();
        }
    });
}

void TForm1::openShell(const QString &target)
{
    if (app::IShell *shell = app::platform().shell) {
        shell->open(target);
    }
}

void TForm1::HomePage1Click()
{
    openShell(app::productInfo(m_programDir).homePage);
}

void TForm1::ProductPage1Click()
{
    openShell(app::productInfo(m_programDir).productPage);
}

void TForm1::Help2Click()
{
    openShell(programFile(QStringLiteral("Help.html")));
}

void TForm1::Email1Click()
{
    openShell(QStringLiteral("MAILTO:") + app::productInfo(m_programDir).supportEmail);
}

void TForm1::About1Click()
{
    if (!Form_About) {
        return;
    }
    // The size is final only once style and layout have had their say.
    Form_About->ensurePolished();
    if (QLayout *layout = Form_About->layout()) {
        layout->activate();
    }
    Form_About->adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        Form_About->move(area.x() + area.width() / 2 - Form_About->width() / 2,
                         area.y() + area.height() / 2 - Form_About->height() / 2);
    }
    Form_About->exec();
}
