/*
 * Drives the real main window for tests: start builds it with its dialogs, addSelected puts a job
 * in the list, run converts, and states and messages report the result. The fixture's members
 * share one window, so start has to come before the other helpers.
 */
#include "windowtest.h"

#include "convert/tform_convert.h"
#include "jobs/jobmodel.h"
#include "settings/tform_preferences.h"
#include "widgets/tyclbutton.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

namespace testwindow {

void MainWindowTest::TearDown()
{
    // The window goes first, so events still queued are handled while the recorders and folders
    // exist.
    form.reset();
    QCoreApplication::processEvents();
}

void MainWindowTest::start(const std::function<void(TForm1 &)> &extra)
{
    testrec::ensureApplication();
    // Otherwise closing the last window would ask the application to quit, which would disturb
    // later event loops.
    QApplication::setQuitOnLastWindowClosed(false);
    // A failed assertion only leaves this function; the calling test goes on unless it checks for
    // it.
    ASSERT_TRUE(program.isValid());
    ASSERT_TRUE(media.isValid());
    form = std::make_unique<TForm1>(program.path());
    ASSERT_TRUE(form->created());
    form->Form_Convert = new TForm_Convert(form.get());
    form->Form_Preferences = new TForm_Preferences(program.path(), form.get());
    if (extra) {
        extra(*form);
    }
    QCoreApplication::processEvents();
    output = program.file("Output");
    form->video_name1->setText(output);
    // Drops what start-up reported, so messages() holds only what the test caused.
    rec.messages.shown.clear();
}

int MainWindowTest::profile(const QString &name) const
{
    for (int i = 0; i < form->Formats.size(); ++i) {
        if (form->Formats[i].Name == name) {
            return i;
        }
    }
    ADD_FAILURE() << "no profile " << name.toStdString();
    return 0;
}

QModelIndex MainWindowTest::addSelected(const QString &file, const QString &profileName)
{
    form->CurrentProfile = profile(profileName);
    // Answers the file choice directly, so no dialog opens.
    form->ChooseFiles = [file] { return QStringList{file}; };
    form->N1231Click();
    // The new job is expected at the end of the list.
    const QModelIndex row = form->Tree1Model->index(form->Tree1Model->jobCount() - 1, 0);
    form->Tree1->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
    return row;
}

QStringList MainWindowTest::states() const
{
    QStringList list;
    for (int i = 0; i < form->Tree1Model->jobCount(); ++i) {
        list.append(form->Tree1Model->record(form->Tree1Model->index(i, 0))->State);
    }
    return list;
}

QStringList MainWindowTest::messages() const
{
    QStringList list;
    for (const auto &entry : rec.messages.shown) {
        list.append(entry.text);
    }
    return list;
}

bool MainWindowTest::run(int timeoutMs)
{
    bool finished = false;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(20);
    // The click below has to last until the dialog closes, so this timer works from inside it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TForm_Convert *dialog = form->Form_Convert;
        if (!dialog->isVisible()) {
            return;
        }
        if (dialog->Button_SP->text() == "Finish" && !finished) {
            finished = true;
            dialog->Button_SP->click();
        } else if (clock.elapsed() > timeoutMs) {
            // The answer must be set before closing, because closing a running conversion asks a
            // question.
            rec.messages.answer = app::IMessages::Answer::Ok;
            dialog->close();
        }
    });
    poll.start();
    EXPECT_TRUE(testsupport::waitFor([&] { return form->YCLButton_RUN->isEnabled(); })) << "run button never enabled";
    form->YCLButton_RUN->click();
    poll.stop();
    QCoreApplication::processEvents();
    return finished;
}

} // namespace testwindow
