#include "app/platformservices.h"
#include "app/productinfo.h"
#include "settings/tform_preferences.h"
#include "settings/tform_update.h"
#include "settings/updatelogic.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

namespace up = settings::update;
using app::IMessages;

namespace {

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

} // namespace

// "Update Now": the manual update check. The main window calls it for the
// automatic check as well; the messages of the manual check appear only while
// this dialog is on screen.
void TForm_Preferences::Button_nowClick()
{
    // The update dialog and the About dialog's version label are the main
    // window's, like this dialog.
    QWidget *owner = parentWidget();
    auto *dialog = owner ? owner->findChild<TForm_Update *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    const auto *ver = owner ? owner->findChild<QLabel *>(QStringLiteral("ver")) : nullptr;
    if (!dialog || !ver) {
        // Only a window set built without them (a test's) gets here.
        qCritical("The update check needs the update dialog and the About dialog beside the Preferences dialog");
        return;
    }

    const bool manual = isVisible();
    IMessages &messages = *app::platform().messages;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Button_now->setEnabled(false);
    const auto lastStep = [this] {
        QApplication::restoreOverrideCursor();
        Button_now->setEnabled(true);
    };

    const std::optional<QByteArray> body = dialog->http.DownloadToMemory(
        descriptionUrl(app::productInfo(m_programDir).updateHost), up::MaxDescriptionBytes);
    if (!body) {
        if (manual) {
            messages.show(IMessages::Kind::Error,
                          QStringLiteral("Can not updating, please check your network connection!"));
        }
        lastStep();
        return;
    }
    const QString text = QString::fromUtf8(*body);
    if (up::ReadVersion(ver->text()) >= up::DescriptionVersion(text)) {
        if (manual) {
            messages.show(IMessages::Kind::Information, QStringLiteral("No updates available now!"));
        }
        lastStep();
        return;
    }

    up::TUpdateDescription description;
    try {
        description = up::ParseDescription(text);
    } catch (const up::EDescriptionError &) {
        messages.show(IMessages::Kind::Warning, QStringLiteral("Server is unavailable, please try again later!"));
        lastStep();
        return;
    }
    if (!description.hasDownload || messages.show(IMessages::Kind::Information, description.notes,
                                                  IMessages::Buttons::OkCancel) == IMessages::Answer::Cancel) {
        lastStep();
        return;
    }
    if (description.hasLink) {
        app::platform().shell->open(description.link);
        lastStep();
        return;
    }
    dialog->UpdateUrls = description.urls;
    dialog->UpdateFolders = description.folders;
    lastStep();
    dialog->exec();
}
