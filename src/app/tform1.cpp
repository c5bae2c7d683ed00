// The main window's life: creation (engine, settings, catalogue, profile menu),
// showing, closing (engine stopped before anything it reports to goes away) and
// destruction.
#include "app/tform1.h"

#include "app/platformservices.h"
#include "engine/ffmpegvcl.h"
#include "engine/player.h"
#include "engine/probe.h"
#include "settings/tinifile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QtDebug>
#include <exception>

namespace {

const QString RequiredFilesMissing = QStringLiteral("Can not find required files, please reinstall!");

// The engine's event members and its Stop call come with the engine's own work;
// each step below takes effect as soon as the engine offers the member it needs,
// so closing never depends on which parts of the engine are there yet.
template <typename Conversion> void detachConversionEvents(Conversion &ffvcl)
{
    if constexpr (requires { ffvcl.OnCustomHook = nullptr; }) {
        ffvcl.OnCustomHook = nullptr;
    }
    if constexpr (requires { ffvcl.OnPreviewBitmap = nullptr; }) {
        ffvcl.OnPreviewBitmap = nullptr;
    }
    if constexpr (requires { ffvcl.OnProgress = nullptr; }) {
        ffvcl.OnProgress = nullptr;
    }
    if constexpr (requires { ffvcl.OnTerminate = nullptr; }) {
        ffvcl.OnTerminate = nullptr;
    }
}

template <typename Conversion> void stopAndWait(Conversion &ffvcl)
{
    if constexpr (requires { ffvcl.Stop(true); }) {
        ffvcl.Stop(true);
    }
}

// The file-open handler stays: the player reports an open file even while closing.
template <typename Player> void detachPlayerEvents(Player &player)
{
    if constexpr (requires { player.OnPosition = nullptr; }) {
        player.OnPosition = nullptr;
    }
    if constexpr (requires { player.OnState = nullptr; }) {
        player.OnState = nullptr;
    }
    if constexpr (requires { player.OnHook = nullptr; }) {
        player.OnHook = nullptr;
    }
}

std::string localPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

TForm1::TForm1(QString programDir, QWidget *parent)
    : QMainWindow(parent), FFVCL(std::make_unique<engine::TFFmpegVCL>()),
      FFPlayer(std::make_unique<engine::TFFPlayer>()),
      m_programDir(programDir.isEmpty() ? QCoreApplication::applicationDirPath() : std::move(programDir))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Veltrano"));
    // A single border: minimise and close, no resizing or maximising.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // No run has been started yet; closing leaves the engine alone while it stays so.
    FFVCL->Tag = -1;

    createMenus();
    createControls();
    setupJobList();
    setupProfileMenu();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();

    FormCreate();
    setupCommands();
    setupRun();
    setupEffects();
    setupEditors();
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
        // Web videos arrive as .flv, .FLV or .Flv alike.
        OpenDialog1->setNameFilter(QStringLiteral("YouTube Video *.FLV (*.[Ff][Ll][Vv])"));

        MAIN_LOGO->move(299, 23);
        MAIN_LOGO->raise();
        NextJobId = 0;
        Probe = std::make_unique<engine::TAVProbe>();

        const std::string libraries = localPath(programFile(QStringLiteral("LibAV")));
        for (engine::TAVLibComponent *component : {static_cast<engine::TAVLibComponent *>(FFVCL.get()),
                                                   static_cast<engine::TAVLibComponent *>(FFPlayer.get()),
                                                   static_cast<engine::TAVLibComponent *>(Probe.get())}) {
            if (!component->AVLibLoaded() && !component->LoadAVLib(libraries)) {
                qWarning().noquote() << "Loading the media libraries failed:"
                                     << QString::fromStdString(component->LastErrMsg());
                failStartup();
                return;
            }
        }

        DrawProfileBar(ProfileBand::Normal);

        const settings::TIniFile setup(programFile(QStringLiteral("Setup.ini")));
        video_name1->setText(setup.ReadString(QStringLiteral("Setup"), QStringLiteral("OutputDir"),
                                              programFile(QStringLiteral("Output"))));

        TaskJobIds.clear();
        MergeTemp.clear();
        Merge_ID_LIST.clear();
        MergeClipLists.clear();
        MergeClipIdLists.clear();
        MergeJobCopies.clear();

        QString error;
        if (!profiles::LoadCatalogue(m_programDir, Catalogue, &error)) {
            qWarning().noquote() << "Reading format.dat failed:" << error;
            failStartup();
            return;
        }

        BuildProfileMenu();

        profiles::ReadCurrentProfile(programFile(QStringLiteral("Setup.ini")), Catalogue);
        DrawProfileBar(ProfileBand::Normal);
        m_created = true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "Start-up failed:" << e.what();
        failStartup();
    }
}

void TForm1::FormShow()
{
    QCoreApplication::processEvents();
    RunUpdateSchedule();
    centreOnScreen();
}

void TForm1::FormActivate() {}

void TForm1::RunUpdateSchedule() {}

void TForm1::FormClose()
{
    if (FFPlayer) {
        FFPlayer->AudioVolume = 0;
    }
    if (!FFVCL || FFVCL->Tag == -1) {
        return;
    }
    try {
        detachConversionEvents(*FFVCL);
        FFVCL->Tag = -1;
        stopAndWait(*FFVCL);
        if (FFPlayer) {
            detachPlayerEvents(*FFPlayer);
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
    close();
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Restoring from the taskbar is not a new showing.
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (!m_closed) {
        m_closed = true;
        FormClose();
    }
    event->accept();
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
    if (isMinimized()) {
        showNormal();
    } else if (!isVisible()) {
        show();
    }
    raise();
    activateWindow();
}
