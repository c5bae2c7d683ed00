// The uninstaller's message boxes and its request to the web browser. With
// VELTRANO_TEST_MESSAGES=<file> set, each is written to that file instead
// (a question is answered "Yes") so that tests can run the program unattended.
#pragma once

#include <QString>

class QWidget;

namespace uninstall {

// Title "Tip". True for "Yes".
bool AskYesNo(QWidget *parent, const QString &text);
void ShowError(QWidget *parent, const QString &text);
void ShowInformation(QWidget *parent, const QString &text);
// A plain message window without a title of its own.
void ShowMessage(QWidget *parent, const QString &text);
void OpenWebPage(const QString &address);

} // namespace uninstall
