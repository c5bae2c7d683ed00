// The base of the tests that drive the real main window: the window made as
// start-up makes it, over a private copy of the program folder, with message
// boxes and other platform services recorded.
#pragma once

#include "app/tform1.h"
#include "settings/recorders.h"
#include "testsupport.h"

#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace testwindow {

class MainWindowTest : public ::testing::Test
{
  protected:
    void TearDown() override;

    // The main window with its progress and preferences dialogs; extra makes
    // the dialogs a test needs beside them (before the first event round).
    // The output folder box is set to the program folder's "Output".
    void start(const std::function<void(TForm1 &)> &extra = {});

    // Index of the profile with this name in the catalogue (a failure when there is none).
    int profile(const QString &name) const;
    // Adds one file as Add Files does, with that profile; the new row is the
    // selected one.
    QModelIndex addSelected(const QString &file, const QString &profileName);
    // State of every job, in list order.
    QStringList states() const;
    // Texts of the message boxes shown so far.
    QStringList messages() const;
    // Presses the run button and waits for the progress dialog's "Finish",
    // which it presses. A run still going after timeoutMs is ended by closing
    // the dialog (its question answered "OK"). True when the run finished.
    bool run(int timeoutMs = 300000);

    testrec::Recorders rec;
    testsupport::ProgramFolder program;
    QTemporaryDir media;
    QString output;
    std::unique_ptr<TForm1> form;
};

} // namespace testwindow
