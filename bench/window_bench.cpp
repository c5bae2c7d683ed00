// Converts one file through the real main window, the way a user does (add the
// file, press the run button, wait for "Finish"), and reports how long the run
// took from the button press to "Finish".
//
//   window-bench PROGRAM_DIR SOURCE OUTPUT_DIR
//
// The file gets the catalogue's first profile. Prints one line of "key=value"
// pairs; exits 0 only when the job ended "Done" without a message. Run it with
// QT_QPA_PLATFORM=offscreen when there is no display.
#include "benchsupport.h"
#include "app/tform1.h"
#include "convert/tform_convert.h"
#include "jobs/jobmodel.h"
#include "settings/tform_preferences.h"
#include "widgets/platformservices.h"
#include "widgets/tyclbutton.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: window-bench PROGRAM_DIR SOURCE OUTPUT_DIR\n");
        return 2;
    }
    bench::PrintedMessages messages;

    TForm1 form(args.at(1));
    if (!form.created()) {
        return 1;
    }
    bench::AddRunDialogs(form, args.at(1));
    QCoreApplication::processEvents();
    // The sound would only measure the sound device.
    form.Form_Preferences->Sound_complete->setChecked(false);
    form.video_name1->setText(args.at(3));
    form.CurrentProfile = 0;
    const QString source = args.at(2);
    form.ChooseFiles = [&source] { return QStringList{source}; };
    form.N1231Click();
    QElapsedTimer wait;
    wait.start();
    while (!form.YCLButton_RUN->isEnabled() && wait.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    QElapsedTimer clock;
    qint64 finishedAt = -1;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (finishedAt < 0 && form.Form_Convert->isVisible() &&
            form.Form_Convert->Button_SP->text() == QLatin1String("Finish")) {
            finishedAt = clock.elapsed();
            form.Form_Convert->Button_SP->click();
        }
    });
    poll.start();
    clock.start();
    form.YCLButton_RUN->click();
    poll.stop();

    const QString state =
        form.Tree1Model->jobCount() > 0 ? form.Tree1Model->record(form.Tree1Model->index(0, 0))->State : QString();
    std::printf("seconds=%.3f state=%s messages=%d\n", finishedAt / 1000.0, qPrintable(state), messages.count);
    return finishedAt >= 0 && state == QLatin1String("Done") && messages.count == 0 ? 0 : 1;
}
