// The main window's life: creation (engine, settings, catalogue, profile menu),
// showing, closing (engine stopped before anything it reports to goes away) and
// destruction.
#include "app/tform1.h"

#include "app/windowplacement.h"
#include "editors/sharedplayer.h"
#include "engine/ffmpegvcl.h"
#include "engine/player.h"
#include "engine/probe.h"
#include "jobs/jobrules.h"
#include "profiles/profilemenustate.h"
#include "profiles/userprofiles.h"
#include "settings/setupini.h"
#include "settings/tinifile.h"
#include "widgets/platformservices.h"
#include "widgets/startuptrace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtDebug>
#include <exception>

namespace {

const QString RequiredFilesMissing = QStringLiteral("Can not find required files, please reinstall!");

std::string localPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

TForm1::TForm1(QString programDir, QWidget *parent)
    : QMainWindow(parent), FFVCL(std::make_unique<engine::TFFmpegVCL>()),
      FFPlayer(std::make_unique<engine::TFFPlayer>()),
      m_sharedPlayer(std::make_shared<editors::SharedPlayer>(FFPlayer.get())),
      m_programDir(programDir.isEmpty() ? QCoreApplication::applicationDirPath() : std::move(programDir))
{
    m_profileMenuState = std::make_unique<profiles::ProfileMenuState>(m_programDir);
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Veltrano"));
    // A window that resizes from today's size up, and maximises.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // No run has been started yet; closing leaves the engine alone while it stays so.
    FFVCL->Tag = -1;

    createMenus();
    createControls();
    setupJobList();
    setupProfileMenu();
    setMinimumSize(minimumSizeHint());
    resize(minimumSize());

    TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    QuitApplication = [] { QCoreApplication::quit(); };

    FormCreate();
    setupCommands();
    setupRun();
    setupPlayer();
    setupClip();
    setupProfileSettings();
    setupInformation();
    setupEffects();
    setupEditors();
    setupKeyboard();
    if (m_created) {
        RestoreWindowPlacement();
    }
}

TForm1::~TForm1()
{
    FormDestroy();
}

QString TForm1::programFile(const QString &name) const
{
    return m_programDir + QLatin1Char('/') + name;
}

void TForm1::failStartup()
{
    m_created = false;
    if (app::IMessages *messages = app::platform().messages) {
        messages->show(app::IMessages::Kind::Warning, RequiredFilesMissing);
    } else {
        qWarning().noquote() << RequiredFilesMissing;
    }
}

void TForm1::FormCreate()
{
    m_created = false;
    try {
        centreOnScreen();

        OpenDialog1->setFileMode(QFileDialog::ExistingFiles);
        OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
        OpenDialog1->setOption(QFileDialog::ReadOnly, false);
        OpenDialog1->setOption(QFileDialog::HideNameFilterDetails, true);
        OpenDialog1->setSizeGripEnabled(true);
        // Every kind of file the list takes first, so a new user sees their
        // media; the web-video filter stays, and "All files" comes last.
        OpenDialog1->setNameFilters(jobs::AddFilesNameFilters());
        // Room for the places panel's names ("Computer", the home folder).
        if (auto *panes = OpenDialog1->findChild<QSplitter *>(QStringLiteral("splitter"))) {
            panes->setSizes({150, 550});
        }

        MAIN_LOGO->move(299, 23);
        MAIN_LOGO->raise();
        NextJobId = 0;
        Probe = std::make_unique<engine::TAVProbe>();

        const std::string libraries = localPath(programFile(QStringLiteral("LibAV")));
        bool librariesLoaded = true;
        {
            const app::startuptrace::Span span("engine-libraries");
            for (engine::TAVLibComponent *component : {static_cast<engine::TAVLibComponent *>(FFVCL.get()),
                                                       static_cast<engine::TAVLibComponent *>(FFPlayer.get()),
                                                       static_cast<engine::TAVLibComponent *>(Probe.get())}) {
                if (!component->AVLibLoaded() && !component->LoadAVLib(libraries)) {
                    qWarning().noquote() << "Loading the media libraries failed:"
                                         << QString::fromStdString(component->LastErrMsg());
                    librariesLoaded = false;
                    break;
                }
            }
        }
        if (!librariesLoaded) {
            failStartup();
            return;
        }

        DrawProfileBar(ProfileBand::Normal);

        // A write cut short by a kill leaves its temporary file; this copy is
        // the only one running, so no write of its own can be under way.
        const settings::SetupIni setup(m_programDir);
        settings::RemoveStaleTemporaries(setup.path());
        video_name1->setText(setup.outputDir());

        TaskJobIds.clear();
        MergeTemp.clear();
        Merge_ID_LIST.clear();
        MergeClipLists.clear();
        MergeClipIdLists.clear();
        MergeJobCopies.clear();

        QString error;
        bool loaded = false;
        {
            const app::startuptrace::Span span("catalogue");
            loaded = profiles::LoadCatalogue(m_programDir, Catalogue, &error);
        }
        if (!loaded) {
            qWarning().noquote() << "Reading format.dat failed:" << error;
            failStartup();
            return;
        }

        BuildProfileMenu();

        profiles::ReadCurrentProfile(setup.path(), Catalogue);
        DrawProfileBar(ProfileBand::Normal);
        m_created = true;
        RestoreJobList();
    } catch (const std::exception &e) {
        qWarning().noquote() << "Start-up failed:" << e.what();
        failStartup();
    }
}

void TForm1::FormShow()
{
    QCoreApplication::processEvents();
    // Said once per start, over the window once it shows.
    const QString damaged = profiles::DamagedSlotsMessage(Catalogue.DamagedSlots);
    if (!damaged.isEmpty()) {
        QTimer::singleShot(0, this, [damaged] {
            if (app::IMessages *messages = app::platform().messages) {
                messages->show(app::IMessages::Kind::Warning, damaged);
            }
        });
    }
    RestoreJobListView();
    showJobListNotice();
    RunUpdateSchedule();
    // A window that comes back where the user left it is not moved.
    if (!m_placementRestored) {
        centreOnScreen();
    }
}

void TForm1::FormActivate() {}

void TForm1::FormClose()
{
    if (FFPlayer) {
        FFPlayer->SetAudioVolume(0);
    }
    if (!FFVCL || FFVCL->Tag == -1) {
        return;
    }
    try {
        FFVCL->OnCustomHook = nullptr;
        FFVCL->OnPreviewBitmap = nullptr;
        FFVCL->OnProgress = nullptr;
        FFVCL->OnTerminate = nullptr;
        FFVCL->Tag = -1;
        FFVCL->Stop(true);
        // The file-open handler stays: the player reports an open file even while closing.
        if (FFPlayer) {
            FFPlayer->OnPosition = nullptr;
            FFPlayer->OnState = nullptr;
            FFPlayer->OnHook = nullptr;
        }
        Probe.reset();
    } catch (...) {
        QApplication::beep();
    }
}

void TForm1::FormDestroy()
{
    try {
        TaskJobIds.clear();
        MergeTemp.clear();
        Merge_ID_LIST.clear();
        MergeClipLists.clear();
        MergeClipIdLists.clear();
        MergeJobCopies.clear();
    } catch (...) {
        QApplication::beep();
    }
}

void TForm1::Timer_closeTimer()
{
    EndProgram();
}

void TForm1::EndProgram()
{
    // close() reaches closeEvent also while the window is hidden in the tray,
    // where Qt would not end the loop on its own: closeEvent ends it.
    close();
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Restoring from the taskbar or the tray is not a new showing.
    if (!event->spontaneous() && !m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (!m_closed) {
        m_closed = true;
        SaveWindowPlacement();
        FormClose();
        KeepJobListAtClose();
    }
    event->accept();
    // Closing the main window ends the program in every state: hidden in the
    // tray, or with other windows still up, Qt would keep the process (and its
    // single-instance lock) alive.
    if (!m_ending) {
        m_ending = true;
        m_inTray = false;
        TrayIcon1->hide();
        if (QuitApplication) {
            QuitApplication();
        }
    }
}

void TForm1::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Coming back to the window, perhaps from putting a file back where it was.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_created) {
        QTimer::singleShot(0, this, &TForm1::RecheckMissingSources);
    }
    // Minimising sends the program to the tray when the desktop has one. Done
    // once the state change is over: hiding inside it would fight the window manager.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && !m_inTray && !m_ending && TrayAvailable &&
        TrayAvailable()) {
        QTimer::singleShot(0, this, [this] {
            if (isMinimized() && !m_inTray && !m_ending) {
                sendToTray();
            }
        });
    }
}

void TForm1::RestoreWindowPlacement()
{
    const std::optional<settings::TWindowPlacement> kept = settings::SetupIni(m_programDir).windowPlacement();
    if (!kept) {
        return;
    }
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens()) {
        screens.append(screen->availableGeometry());
    }
    const std::optional<QRect> place = app::FitWindowPlacement(kept->Normal, minimumSize(), screens);
    if (!place) {
        return;
    }
    setGeometry(*place);
    if (kept->Maximized) {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    m_placementRestored = true;
}

void TForm1::SaveWindowPlacement()
{
    // A window never shown has no place of its own to keep.
    if (!m_shown) {
        return;
    }
    settings::TWindowPlacement placement;
    // Where the window goes back to from maximised; a minimised or hidden
    // window keeps the state it had on the screen.
    placement.Normal = normalGeometry();
    placement.Maximized = windowState().testFlag(Qt::WindowMaximized);
    if (!placement.Normal.isValid()) {
        return;
    }
    try {
        settings::SetupIni(m_programDir).setWindowPlacement(placement);
    } catch (const settings::EIniFileException &e) {
        qWarning().noquote() << e.message();
    }
}

void TForm1::centreOnScreen()
{
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect area = screen->geometry();
    const QSize outer = isVisible() ? frameGeometry().size() : size();
    move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
}

void TForm1::restoreAndActivate()
{
    if (m_ending) {
        return;
    }
    // A second copy restores the program from the tray as from a minimised window.
    if (m_inTray) {
        OpenWindow1Click();
        return;
    }
    if (isMinimized()) {
        showNormal();
    } else if (!isVisible()) {
        show();
    }
    raise();
    activateWindow();
}
