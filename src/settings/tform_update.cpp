#include "settings/tform_update.h"

#include "app/platformservices.h"
#include "app/productinfo.h"
#include "settings/setupini.h"
#include "settings/tinifile.h"
#include "settings/updatelogic.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace up = settings::update;
using app::IMessages;

namespace {

const QString NetworkText = QStringLiteral("Can not updating, please check your network connection!");
const QString DownloadText = QStringLiteral("Downloading error! Please try again later.");
const QString FinishedText = QStringLiteral("Downloading finished, the software will restart to complete update.");
const QString CancelQuestion = QStringLiteral("In updating process, are you sure to exit?");

// The signature sits at the file's address with the suffix added to its path.
QString signatureUrl(const QString &url)
{
    QUrl address(url.trimmed());
    address.setPath(address.path(QUrl::FullyEncoded) + up::SignatureSuffix, QUrl::TolerantMode);
    return address.toString(QUrl::FullyEncoded);
}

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
    // Whatever an earlier, interrupted attempt left behind is not trusted.
    removeStaging();

    QVector<up::TStagedFile> staged;
    const int count = int(qMin(UpdateUrls.size(), UpdateFolders.size()));
    for (int i = 0; i < count; ++i) {
        const QString url = UpdateUrls.at(i).trimmed();
        const qint64 length = http.QueryContentLength(url);
        if (UpdateCancelled) {
            stopUpdate(QString());
            return;
        }
        if (length < 0) {
            stopUpdate(NetworkText);
            return;
        }
        setGauge(0, length);
        Label1->setText(QStringLiteral("[%1/%2]").arg(i + 1).arg(count));
        QCoreApplication::processEvents();

        const std::optional<QString> relative = up::TargetRelativePath(url, UpdateFolders.at(i));
        if (!relative) {
            stopUpdate(DownloadText);
            return;
        }
        const QString stagedPath = stagingFolder() + QLatin1Char('/') + *relative;
        if (!QDir().mkpath(QFileInfo(stagedPath).absolutePath())) {
            stopUpdate(QStringLiteral("Cannot create folder \"%1\".").arg(QFileInfo(stagedPath).absolutePath()));
            return;
        }
        QString writeError;
        const auto result = http.DownloadToFile(
            url, stagedPath, length,
            [this, length](qint64 received) {
                setGauge(received, length);
                return !UpdateCancelled;
            },
            &writeError);
        if (UpdateCancelled || result == settings::THttpClient::Result::Cancelled) {
            stopUpdate(QString());
            return;
        }
        if (result == settings::THttpClient::Result::WriteError) {
            stopUpdate(QStringLiteral("Cannot write \"%1\": %2").arg(stagedPath, writeError));
            return;
        }
        if (result != settings::THttpClient::Result::Ok) {
            stopUpdate(DownloadText);
            return;
        }
        // A missing or damaged signature is caught by the check below.
        const std::optional<QByteArray> signature = http.DownloadToMemory(signatureUrl(url), up::SignatureBytes);
        if (UpdateCancelled) {
            stopUpdate(QString());
            return;
        }
        if (signature) {
            QSaveFile sig(stagedPath + up::SignatureSuffix);
            if (sig.open(QIODevice::WriteOnly)) {
                sig.write(*signature);
                sig.commit();
            }
        }
        staged.append({stagedPath, m_programDir + QLatin1Char('/') + *relative});
    }

    const QByteArray key = up::PublicKeyFromText(app::productInfo(m_programDir).updateKey);
    for (const up::TStagedFile &file : staged) {
        if (!up::VerifyFileSignature(file.staged, file.staged + up::SignatureSuffix, key)) {
            stopUpdate(DownloadText);
            return;
        }
    }

    Gauge1->setFormat(QStringLiteral("100 %"));
    app::platform().messages->show(IMessages::Kind::Information, FinishedText);
    QSaveFile list(m_programDir + QLatin1Char('/') + up::UpdateDatName);
    if (!list.open(QIODevice::WriteOnly) || list.write(up::UpdateDatText(programName, staged)) < 0 || !list.commit()) {
        stopUpdate(QStringLiteral("Cannot write \"%1\": %2").arg(list.fileName(), list.errorString()));
        return;
    }
    try {
        settings::SetupIni ini(m_programDir);
        ini.setDateCount(0);
        ini.setDate(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    } catch (const settings::EIniFileException &) {
        // The schedule only decides when the next check runs; the update goes on.
    }
    app::platform().shell->startDetached(m_programDir + QLatin1Char('/') + up::UpgradeProgram, {});
    if (endApplication) {
        endApplication();
    }
    done(QDialog::Accepted);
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
