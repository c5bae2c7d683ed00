#include "common/installation.h"
#include "settings/tform_preferences.h"
#include "settings/tform_update.h"
#include "settings/updatelogic.h"
#include "widgets/platformservices.h"
#include "widgets/productinfo.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtDebug>

namespace up = settings::update;
using app::IMessages;

namespace {

const QString NetworkText = QStringLiteral("Can not updating, please check your network connection!");
const QString NotConfiguredText = QStringLiteral("Updates are not configured for this copy of Veltrano.");
// The package manager owns a package installation's files: it alone replaces them.
const QString PackagedText = QStringLiteral("Updates come with your system's package manager.");
// How often a description that arrived while a window was in the way asks again.
constexpr int WaitForWindowsMs = 500;

// The update host may carry its own scheme and port; plain names use HTTPS.
QString descriptionUrl(const QString &host)
{
    QString base = host.trimmed();
    if (!base.contains(QLatin1String("://"))) {
        base.prepend(QStringLiteral("https://"));
    }
    if (!base.endsWith(QLatin1Char('/'))) {
        base.append(QLatin1Char('/'));
    }
    return base + up::DescriptionPath;
}

// The update dialog and the About dialog's version label are the main
// window's, like the Preferences dialog.
TForm_Update *updateDialog(const QWidget *owner)
{
    return owner ? owner->findChild<TForm_Update *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

const QLabel *versionLabel(const QWidget *owner)
{
    return owner ? owner->findChild<QLabel *>(QStringLiteral("ver")) : nullptr;
}

} // namespace

QByteArray TForm_Preferences::publisherKey() const
{
    return up::release::PublicKeyFromText(app::productInfo(m_programDir).updateKey);
}

// "Update Now": the manual update check. The main window uses the same steps
// for the automatic check (StartAutomaticCheck); the messages of the manual
// check appear only while this dialog is on screen.
void TForm_Preferences::Button_nowClick()
{
    TForm_Update *dialog = updateDialog(parentWidget());
    if (!dialog || !versionLabel(parentWidget())) {
        // Only a window set built without them (a test's) gets here.
        qCritical("The update check needs the update dialog and the About dialog beside the Preferences dialog");
        return;
    }
    // This check answers for any automatic one still under way.
    ++m_checkSerial;
    dialog->http.CancelBackground();

    const bool manual = isVisible();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Button_now->setEnabled(false);
    const auto lastStep = [this] {
        QApplication::restoreOverrideCursor();
        Button_now->setEnabled(true);
    };

    if (common::IsPackageInstall(m_programDir)) {
        if (manual) {
            app::platform().messages->show(IMessages::Kind::Information, PackagedText);
        }
        lastStep();
        return;
    }
    const QByteArray key = publisherKey();
    if (key.isEmpty()) {
        // Nothing can be trusted without the publisher's key, so nothing is fetched.
        if (manual) {
            app::platform().messages->show(IMessages::Kind::Information, NotConfiguredText);
        }
        lastStep();
        return;
    }
    const std::optional<QByteArray> body = dialog->http.DownloadToMemory(
        descriptionUrl(app::productInfo(m_programDir).updateHost), up::MaxDescriptionBytes);
    const bool download = offerUpdate(body, key, manual);
    lastStep();
    if (download) {
        dialog->exec();
    }
}

void TForm_Preferences::StartAutomaticCheck(std::function<bool()> mayShow)
{
    TForm_Update *dialog = updateDialog(parentWidget());
    const QByteArray key = publisherKey();
    if (!dialog || !versionLabel(parentWidget()) || key.isEmpty() || common::IsPackageInstall(m_programDir)) {
        return; // not configured, or packaged: the automatic check says nothing and fetches nothing
    }
    const int serial = ++m_checkSerial;
    const auto arrived = [this, serial, key, mayShow](std::optional<QByteArray> body) {
        finishAutomaticCheck(serial, key, mayShow, body);
    };
    const QString url = descriptionUrl(app::productInfo(m_programDir).updateHost);
    dialog->http.DownloadToMemoryInBackground(url, up::MaxDescriptionBytes, arrived);
}

void TForm_Preferences::finishAutomaticCheck(int serial, const QByteArray &key, const std::function<bool()> &mayShow,
                                             const std::optional<QByteArray> &body)
{
    if (serial != m_checkSerial) {
        return; // a newer check has answered already
    }
    if (mayShow && !mayShow()) {
        // Messages wait until no other window (a modal dialog, a conversion) is in the way.
        QTimer::singleShot(WaitForWindowsMs, this,
                           [this, serial, key, mayShow, body] { finishAutomaticCheck(serial, key, mayShow, body); });
        return;
    }
    ++m_checkSerial;
    if (offerUpdate(body, key, false)) {
        updateDialog(parentWidget())->exec();
    }
}

bool TForm_Preferences::offerUpdate(const std::optional<QByteArray> &body, const QByteArray &key, bool manual)
{
    IMessages &messages = *app::platform().messages;
    if (!body) {
        if (manual) {
            messages.show(IMessages::Kind::Error, NetworkText);
        }
        return false;
    }
    const QLabel *ver = versionLabel(parentWidget());
    const up::TCheckOutcome outcome = up::JudgeDescription(*body, key, up::ReadVersion(ver ? ver->text() : QString()),
                                                           QDateTime::currentDateTimeUtc());
    switch (outcome.kind) {
    case up::TCheckOutcome::Kind::NotConfigured:
        if (manual) {
            messages.show(IMessages::Kind::Information, NotConfiguredText);
        }
        return false;
    case up::TCheckOutcome::Kind::Refused:
        qWarning().noquote() << "Update description refused:" << outcome.reason;
        messages.show(IMessages::Kind::Warning, QStringLiteral("Server is unavailable, please try again later!"));
        return false;
    case up::TCheckOutcome::Kind::NoUpdate:
        if (manual) {
            messages.show(IMessages::Kind::Information, QStringLiteral("No updates available now!"));
        }
        return false;
    case up::TCheckOutcome::Kind::NothingToShow:
        return false;
    case up::TCheckOutcome::Kind::Offer:
        break;
    }
    // The notes are shown as the plain text they are (the message facility renders no markup).
    if (messages.show(IMessages::Kind::Information, outcome.description.notes, IMessages::Buttons::OkCancel) ==
        IMessages::Answer::Cancel) {
        return false;
    }
    if (outcome.description.hasLink) {
        // Only an http(s) address gets this far.
        app::platform().shell->open(outcome.description.link);
        return false;
    }
    TForm_Update *dialog = updateDialog(parentWidget());
    dialog->UpdateUrls = outcome.description.urls;
    dialog->UpdateFolders = outcome.description.folders;
    dialog->UpdateDescription = outcome.signedText;
    dialog->UpdateRelease = outcome.release;
    return true;
}
