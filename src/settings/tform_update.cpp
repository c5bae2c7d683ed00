#include "settings/tform_update.h"

#include "settings/setupini.h"
#include "settings/tinifile.h"
#include "settings/updatelogic.h"
#include "widgets/platformservices.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace up = settings::update;
namespace release = common::release;
using app::IMessages;

namespace {

const QString NetworkText = QStringLiteral("Can not updating, please check your network connection!");
const QString DownloadText = QStringLiteral("Downloading error! Please try again later.");
const QString FinishedText = QStringLiteral("Downloading finished, the software will restart to complete update.");
const QString CancelQuestion = QStringLiteral("In updating process, are you sure to exit?");

} // namespace

TForm_Update::TForm_Update(QWidget *parent, QString programDir)
    : QDialog(parent), programName(QFileInfo(QCoreApplication::applicationFilePath()).fileName()),
      m_programDir(programDir.isEmpty() ? QCoreApplication::applicationDirPath() : std::move(programDir))
{
    setObjectName(QStringLiteral("Form_Update"));
    setWindowTitle(QStringLiteral("Updating"));
    // No title-bar buttons: the dialog is left through its own buttons only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(400, 140);

    Label6 = new QLabel(QStringLiteral("Updating ..."), this);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label1 = new QLabel(QStringLiteral("[1/1]"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Gauge1 = new QProgressBar(this);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setRange(0, 1000);
    Gauge1->setValue(0);
    Gauge1->setTextVisible(true);
    Gauge1->setFormat(QStringLiteral("0 %"));
    Button_OK = new QPushButton(QStringLiteral("Download Now"), this);
    Button_OK->setObjectName(QStringLiteral("Button_OK"));
    Button_OK->setVisible(false);
    bsSkinButton2 = new QPushButton(QStringLiteral("Cancel"), this);
    bsSkinButton2->setObjectName(QStringLiteral("bsSkinButton2"));
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);
    Timer1->setSingleShot(true);

    auto *top = new QHBoxLayout;
    top->addWidget(Label6);
    top->addStretch(1);
    top->addWidget(Label1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button_OK);
    buttons->addWidget(bsSkinButton2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Gauge1);
    layout->addStretch(1);
    layout->addLayout(buttons);

    connect(Timer1, &QTimer::timeout, this, &TForm_Update::Timer1Timer);
    connect(Button_OK, &QPushButton::clicked, this, &TForm_Update::Button_OKClick);
    connect(bsSkinButton2, &QPushButton::clicked, this, &TForm_Update::bsSkinButton2Click);

    endApplication = [] {
        // Closing the windows runs the main window's close handler, which
        // stops the engine; the upgrader waits for the process to be gone.
        QTimer::singleShot(0, qApp, [] {
            QApplication::closeAllWindows();
            QCoreApplication::quit();
        });
    };
}

void TForm_Update::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TForm_Update::FormShow()
{
    setGauge(0, 0);
    Label1->setText(QStringLiteral("[1/%1]").arg(UpdateUrls.size()));
    QCoreApplication::processEvents();
    Timer1->start();
}

void TForm_Update::hideEvent(QHideEvent *event)
{
    Timer1->stop();
    Button_OK->setEnabled(true);
    QDialog::hideEvent(event);
}

void TForm_Update::Timer1Timer()
{
    Timer1->stop();
    Button_OKClick();
}

void TForm_Update::setGauge(qint64 value, qint64 max)
{
    m_gaugeValue = value;
    m_gaugeMax = max;
    const double share = max > 0 ? double(value) / double(max) : 0.0;
    Gauge1->setValue(int(share * 1000.0 + 0.5));
    Gauge1->setFormat(QStringLiteral("%1 %").arg(qRound(share * 100.0)));
}

QString TForm_Update::stagingFolder() const
{
    return m_programDir + QLatin1Char('/') + up::StagingFolder;
}

void TForm_Update::removeStaging() const
{
    const QFileInfo staging(stagingFolder());
    if (staging.isSymLink() || !staging.isDir()) {
        // A link in its place is removed itself: what it points to is not ours.
        QFile::remove(staging.filePath());
        return;
    }
    // Links inside are removed as links, never followed.
    QDir(staging.filePath()).removeRecursively();
}

void TForm_Update::stopUpdate(const QString &errorText)
{
    // The installed files were never touched: only the staged copies go.
    removeStaging();
    if (!errorText.isEmpty()) {
        app::platform().messages->show(IMessages::Kind::Error, errorText);
    }
    done(QDialog::Rejected);
}

void TForm_Update::Button_OKClick()
{
    Button_OK->setEnabled(false);
    UpdateCancelled = false;

    // Every entry must bring one file of the signed release and every file of
    // it must be brought: settled before a single byte is fetched.
    const std::optional<QVector<release::TReleaseFile>> plan =
        up::PlanDownloads(UpdateUrls, UpdateFolders, UpdateRelease);
    if (!plan) {
        stopUpdate(DownloadText);
        return;
    }
    // What an earlier try fetched and checked (its upgrader could not be
    // started) is used again; anything else left behind is not trusted.
    const QSet<QString> kept = keepStagedFiles(*plan);
    // The upgrader checks the signed description again before it replaces anything.
    const QString staging = stagingFolder();
    QSaveFile description(staging + QLatin1Char('/') + release::StagedDescription);
    if (!QDir().mkpath(staging) || !description.open(QIODevice::WriteOnly) ||
        description.write(UpdateDescription) != UpdateDescription.size() || !description.commit()) {
        stopUpdate(QStringLiteral("Cannot write \"%1\": %2").arg(description.fileName(), description.errorString()));
        return;
    }

    QVector<up::TStagedFile> staged;
    const int count = int(plan->size());
    for (int i = 0; i < count; ++i) {
        const release::TReleaseFile &file = plan->at(i);
        const QString stagedPath = staging + QLatin1Char('/') + release::StagedFiles + QLatin1Char('/') + file.path;
        if (!kept.contains(stagedPath) && !fetchEntry(i, count, file, stagedPath)) {
            return;
        }
        staged.append({stagedPath, m_programDir + QLatin1Char('/') + file.path});
    }

    Gauge1->setFormat(QStringLiteral("100 %"));
    // The program ends only once the upgrader that brings it back has started.
    const QString upgrader = m_programDir + QLatin1Char('/') + up::UpgradeProgram;
    const QFileInfo upgraderFile(upgrader);
    if (!upgraderFile.isFile() || !upgraderFile.isExecutable()) {
        keepForNextTry(upgrader, !upgraderFile.exists() ? QStringLiteral("it is missing")
                                 : !upgraderFile.isFile() ? QStringLiteral("it is not a file")
                                                          : QStringLiteral("it is not executable"));
        return;
    }
    app::platform().messages->show(IMessages::Kind::Information, FinishedText);
    QSaveFile list(m_programDir + QLatin1Char('/') + up::UpdateDatName);
    if (!list.open(QIODevice::WriteOnly) || list.write(up::UpdateDatText(programName, staged)) < 0 || !list.commit()) {
        stopUpdate(QStringLiteral("Cannot write \"%1\": %2").arg(list.fileName(), list.errorString()));
        return;
    }
    QString why;
    if (!app::platform().shell->startDetached(upgrader, {}, &why)) {
        QFile::remove(list.fileName());
        keepForNextTry(upgrader, why);
        return;
    }
    try {
        settings::SetupIni ini(m_programDir);
        ini.setDateCount(0);
        ini.setDate(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    } catch (const settings::EIniFileException &) {
        // The schedule only decides when the next check runs; the update goes on.
    }
    if (endApplication) {
        endApplication();
    }
    done(QDialog::Accepted);
}

void TForm_Update::keepForNextTry(const QString &upgrader, const QString &why)
{
    app::platform().messages->show(
        IMessages::Kind::Error,
        QStringLiteral("The update cannot be installed: \"%1\" could not be started (%2). Veltrano goes on as it "
                       "is; the downloaded files are kept, and \"Update Now\" uses them once the upgrader can be "
                       "started.")
            .arg(upgrader, why.isEmpty() ? QStringLiteral("no reason given") : why));
    done(QDialog::Rejected);
}

QSet<QString> TForm_Update::keepStagedFiles(const QVector<release::TReleaseFile> &plan) const
{
    const QFileInfo staging(stagingFolder());
    if (staging.isSymLink() || !staging.isDir()) {
        removeStaging();
        return {};
    }
    const QString files = QLatin1Char('/') + release::StagedFiles + QLatin1Char('/');
    const QString canonical = staging.canonicalFilePath() + files;
    QSet<QString> kept;
    for (const release::TReleaseFile &file : plan) {
        const QFileInfo info(stagingFolder() + files + file.path);
        // A link anywhere on the way would lead out of the staging folder.
        if (!info.isSymLink() && info.isFile() && info.canonicalFilePath() == canonical + file.path &&
            release::FileMatches(info.filePath(), file)) {
            kept.insert(info.filePath());
        }
    }
    // Everything else goes, files first, then the folders left empty.
    QStringList entries;
    QDirIterator it(staging.filePath(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        entries.append(it.next());
    }
    for (const QString &entry : entries) {
        const QFileInfo info(entry);
        if ((info.isSymLink() || !info.isDir()) && !kept.contains(entry)) {
            QFile::remove(entry);
        }
    }
    std::sort(entries.begin(), entries.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &entry : entries) {
        QDir().rmdir(entry);
    }
    return kept;
}

bool TForm_Update::fetchEntry(int index, int count, const release::TReleaseFile &expected, const QString &stagedPath)
{
    const QString url = UpdateUrls.at(index).trimmed();
    const qint64 length = http.QueryContentLength(url);
    if (UpdateCancelled) {
        stopUpdate(QString());
        return false;
    }
    if (length < 0) {
        stopUpdate(NetworkText);
        return false;
    }
    // The release names the size: a server announcing another one is not
    // serving that file, and nothing of it is fetched.
    if (length != expected.size) {
        stopUpdate(DownloadText);
        return false;
    }
    setGauge(0, length);
    Label1->setText(QStringLiteral("[%1/%2]").arg(index + 1).arg(count));
    QCoreApplication::processEvents();

    // Fetched beside the staged files, and put among them only once it has
    // proved to be the release's file.
    const QString partial = stagingFolder() + QStringLiteral("/download.part");
    QString writeError;
    const auto result = http.DownloadToFile(
        url, partial, length,
        [this, length](qint64 received) {
            setGauge(received, length);
            return !UpdateCancelled;
        },
        &writeError);
    if (UpdateCancelled || result == settings::THttpClient::Result::Cancelled) {
        stopUpdate(QString());
        return false;
    }
    if (result == settings::THttpClient::Result::WriteError) {
        stopUpdate(QStringLiteral("Cannot write \"%1\": %2").arg(partial, writeError));
        return false;
    }
    if (result != settings::THttpClient::Result::Ok || !release::FileMatches(partial, expected)) {
        stopUpdate(DownloadText);
        return false;
    }
    const QString folder = QFileInfo(stagedPath).absolutePath();
    if (!QDir().mkpath(folder)) {
        stopUpdate(QStringLiteral("Cannot create folder \"%1\".").arg(folder));
        return false;
    }
    if (!QFile::rename(partial, stagedPath)) {
        stopUpdate(QStringLiteral("Cannot write \"%1\".").arg(stagedPath));
        return false;
    }
    return true;
}

void TForm_Update::bsSkinButton2Click()
{
    if (m_gaugeValue > 0 && app::platform().messages->show(IMessages::Kind::Warning, CancelQuestion,
                                                           IMessages::Buttons::OkCancel) == IMessages::Answer::Cancel) {
        return;
    }
    UpdateCancelled = true;
    http.Cancel();
    if (!Button_OK->isEnabled()) {
        // The download loop notices the flag, removes the staged files and closes.
        return;
    }
    done(QDialog::Rejected);
}

void TForm_Update::reject()
{
    // Escape is the "Cancel" button.
    bsSkinButton2Click();
}
