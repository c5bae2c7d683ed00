/*
 * Each prompt first hands its text to recorded() and goes on to a dialog or the browser only when
 * that returns false, so a new prompt needs the same call to stay usable without a screen.
 */
#include "prompts.h"

#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QUrl>

namespace uninstall {
namespace {

const QString Title = QStringLiteral("Tip");

// True when the exchange went to the test file instead of the screen.
bool recorded(const QString &kind, const QString &text)
{
    const QString file = QString::fromLocal8Bit(qgetenv("VELTRANO_TEST_MESSAGES"));
    if (file.isEmpty()) {
        return false;
    }
    QFile out(file);
    // Appending keeps the exchanges of a run in order, one "kind|text" record each.
    if (out.open(QIODevice::WriteOnly | QIODevice::Append)) {
        out.write((kind + QLatin1Char('|') + text + QLatin1Char('\n')).toUtf8());
    }
    // Still true when the file could not be opened, since a box here would block an unattended
    // run.
    return true;
}

} // namespace

bool AskYesNo(QWidget *parent, const QString &text)
{
    if (recorded(QStringLiteral("question"), text)) {
        return true;
    }
    // No is the default button, so a stray Enter declines.
    return QMessageBox::question(parent, Title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

void ShowError(QWidget *parent, const QString &text)
{
    if (!recorded(QStringLiteral("error"), text)) {
        QMessageBox::critical(parent, Title, text);
    }
}

void ShowInformation(QWidget *parent, const QString &text)
{
    if (recorded(QStringLiteral("information"), text)) {
        return;
    }
    QMessageBox box(QMessageBox::Question, Title, text, QMessageBox::Ok, parent);
    box.exec();
}

void ShowMessage(QWidget *parent, const QString &text)
{
    if (!recorded(QStringLiteral("message"), text)) {
        QMessageBox::information(parent, QString(), text);
    }
}

void OpenWebPage(const QString &address)
{
    if (!recorded(QStringLiteral("open"), address)) {
        QDesktopServices::openUrl(QUrl(address));
    }
}

} // namespace uninstall
