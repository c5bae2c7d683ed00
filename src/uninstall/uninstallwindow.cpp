#include "uninstallwindow.h"

#include "common/instancelock.h"
#include "common/productini.h"
#include "prompts.h"
#include "uninstalllist.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QLockFile>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace uninstall {
namespace {

// The product's web page when Product.ini gives none. The uninstaller shares no
// code with the converter, so the shipped address is repeated here.
const QString DefaultWebPage = QStringLiteral("https://www.veltrano.example.com/");

} // namespace

TForm1::TForm1()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Veltrano Uninstall"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint);
    setFixedSize(496, 360);
    buildControls();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::buildControls()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setAutoFillBackground(true);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    panel->setPalette(white);

    auto *status = new QLabel(QStringLiteral("Uninstall Status"), panel);
    QFont bold = status->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    status->setFont(bold);
    auto *wait = new QLabel(QStringLiteral("Please wait while Veltrano is removed from your computer."), panel);
    auto *doing = new QLabel(QStringLiteral("Uninstall Veltrano..."), panel);
    Label30 = new QLabel(QStringLiteral("/opt/veltrano/veltrano"), panel);
    Label30->setObjectName(QStringLiteral("Label30"));
    Label30->setMinimumWidth(1); // long paths are cut, never widen the window
    ProgressBar1 = new QProgressBar(panel);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    Button14 = new QPushButton(QStringLiteral("Cancel"), this);
    Button14->setObjectName(QStringLiteral("Button14"));
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->hide();
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

    auto *inner = new QVBoxLayout(panel);
    inner->setContentsMargins(24, 20, 24, 20);
    inner->addWidget(status);
    inner->addSpacing(6);
    inner->addWidget(wait);
    inner->addSpacing(24);
    inner->addWidget(doing);
    inner->addWidget(Label30);
    inner->addSpacing(8);
    inner->addWidget(ProgressBar1);
    inner->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button14);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 12);
    outer->addWidget(panel, 1);
    outer->addSpacing(8);
    auto *buttonRow = new QWidget(this);
    buttonRow->setLayout(buttons);
    buttons->setContentsMargins(12, 0, 12, 0);
    outer->addWidget(buttonRow);
}

void TForm1::FormCreate()
{
    UninstallAborted = false;
    ConverterRunning = false;
    if (QFileInfo(QCoreApplication::applicationFilePath()).fileName() == QLatin1String("Uninstall") &&
        !AskYesNo(this,
                  QStringLiteral("Are you sure you want to completely remove Veltrano and all of it's components?"))) {
        UninstallAborted = true;
        m_ended = true;
        return;
    }
    ProgramFolder = QCoreApplication::applicationDirPath();
    if (!ProgramFolder.endsWith(QLatin1Char('/'))) {
        ProgramFolder += QLatin1Char('/');
    }
    const std::optional<QStringList> lines = ReadList(ProgramFolder + QStringLiteral("Uninstall.txt"));
    if (!lines) {
        UninstallAborted = true;
        ShowMessage(this, QStringLiteral("Uninstall error!"));
        m_ended = true;
        return;
    }
    ListBox1->addItems(*lines);

    // Read now: the file itself may be among the entries.
    m_webPage = common::ProductValue(ProgramFolder, QStringLiteral("HomePage"));
    if (m_webPage.isEmpty()) {
        m_webPage = DefaultWebPage;
    }

    // The converter holds this lock while it runs. Holding it ourselves keeps a
    // converter from starting while its files go.
    m_lock = std::make_unique<QLockFile>(common::InstanceLockPath());
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        ConverterRunning = true;
    }
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TForm1::FormShow()
{
    Timer1->start();
}

void TForm1::pause(int ms)
{
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(qMin<qint64>(10, qMax<qint64>(0, ms - clock.elapsed())));
    } while (clock.elapsed() < ms);
}

void TForm1::Timer1Timer()
{
    Timer1->stop();
    if (ConverterRunning) {
        ShowError(this, QStringLiteral("Veltrano Runing,Can't Uninstall!"));
        close();
        return;
    }
    if (UninstallAborted) {
        return;
    }
    const QString folder = ProgramFolder.chopped(1);
    const int count = ListBox1->count();
    ProgressBar1->setRange(1, qMax(1, count - 1));
    ProgressBar1->setValue(0);
    show();
    pause(200);

    // In place of the entry in the list of installed programs.
    RemoveDesktopEntry(folder);
    RemoveUpdateFiles(folder);

    // The list names the folder it was written in; the installation may have
    // been moved since, and what it names is looked for where it is now.
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        lines.append(ListBox1->item(i)->text());
    }
    const std::optional<QString> writtenIn = WrittenFolder(lines);
    for (int i = 2; i <= count; ++i) {
        // Entries that name anything outside this folder (a damaged or tampered
        // list) are skipped without a word, like any entry that cannot be removed.
        const TEntry entry = EntryAt(lines.at(i - 1), writtenIn, folder);
        switch (entry.kind) {
        case EntryKind::SDir:
            pause(1000);
            RemoveFolderAndEmptyParents(folder, entry.path);
            ProgressBar1->setValue(i);
            break;
        case EntryKind::Dir:
            RemoveEmptyFolder(folder, entry.path);
            ProgressBar1->setValue(i);
            break;
        case EntryKind::File:
            Label30->setText(entry.path);
            RemoveFile(folder, entry.path);
            ProgressBar1->setValue(i);
            pause(10);
            break;
        }
    }
    m_lock.reset();
    ShowInformation(this, QStringLiteral("Veltrano was successfully removed from your computer."));
    OpenWebPage(m_webPage);
    QCoreApplication::processEvents();
    close();
}

} // namespace uninstall
