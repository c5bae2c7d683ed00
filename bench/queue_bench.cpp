// Converts a queue of files through the real main window, N at a time (add the
// files, give them a profile, set "Simultaneous conversions", press the run
// button, wait for "Finish"), and compares the whole queue's "time left" the
// dialog showed with the time that really remained.
//
//   queue-bench PROGRAM_DIR OUTPUT_DIR SLOTS PROFILE_NAME FILE...
//
// Prints "seconds=S state=... messages=M", then one line per tenth of the
// run: "at=P% shown=S truth=T error=E% estimate=X estimate_error=F%". shown is
// the dialog's time left read from its label the moment the dialog's clock
// set it (the label shows whole seconds, cut down); estimate is the figure
// behind the label, in seconds; truth is the run's end minus that moment.
// Exits 0 only when every job ended "Done" without a message.
// QT_QPA_PLATFORM=offscreen without a display.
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
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// "HH:MM:SS" in seconds; -1 for "??:??:??".
int seconds(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    bool ok[3] = {false, false, false};
    if (parts.size() != 3) {
        return -1;
    }
    const int h = parts[0].toInt(&ok[0]);
    const int m = parts[1].toInt(&ok[1]);
    const int s = parts[2].toInt(&ok[2]);
    return ok[0] && ok[1] && ok[2] ? h * 3600 + m * 60 + s : -1;
}

struct Sample {
    qint64 at;        // ms since the button press
    int shown;        // s, -1 unknown
    qint64 estimate;  // µs, -1 unknown
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 6) {
        std::fprintf(stderr, "usage: queue-bench PROGRAM_DIR OUTPUT_DIR SLOTS PROFILE_NAME FILE...\n");
        return 2;
    }
    bench::PrintedMessages messages;

    TForm1 form(args.at(1));
    if (!form.created()) {
        return 1;
    }
    bench::AddRunDialogs(form, args.at(1));
    QCoreApplication::processEvents();
    form.Form_Preferences->Sound_complete->setChecked(false);
    form.Form_Preferences->Simultaneous->setValue(args.at(3).toInt());
    if (form.Form_Preferences->Simultaneous->value() != args.at(3).toInt()) {
        std::fprintf(stderr, "this machine does not allow %s at once\n", qPrintable(args.at(3)));
        return 2;
    }
    form.video_name1->setText(args.at(2));
    form.CurrentProfile = -1;
    for (int i = 0; i < form.Formats.size(); ++i) {
        if (form.Formats[i].Name == args.at(4)) {
            form.CurrentProfile = i;
        }
    }
    if (form.CurrentProfile < 0) {
        std::fprintf(stderr, "no profile %s\n", qPrintable(args.at(4)));
        return 2;
    }
    const QStringList files = args.mid(5);
    form.ChooseFiles = [&files] { return files; };
    form.N1231Click();
    QElapsedTimer wait;
    wait.start();
    while (!form.YCLButton_RUN->isEnabled() && wait.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    QElapsedTimer clock;
    qint64 finishedAt = -1;
    std::vector<Sample> samples;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TForm_Convert *dialog = form.Form_Convert;
        if (finishedAt >= 0 || !dialog->isVisible()) {
            return;
        }
        if (dialog->Button_SP->text() == QLatin1String("Finish")) {
            finishedAt = clock.elapsed();
            dialog->Button_SP->click();
        }
    });
    // After the dialog's own handler: the time left it has just shown.
    QObject::connect(form.Form_Convert->Timer1, &QTimer::timeout, [&] {
        TForm_Convert *dialog = form.Form_Convert;
        if (finishedAt < 0) {
            samples.push_back({clock.elapsed(), seconds(dialog->Label7->text()), dialog->RemainingTime});
        }
    });
    poll.start();
    clock.start();
    form.YCLButton_RUN->click();
    poll.stop();

    int done = 0;
    for (int i = 0; i < form.Tree1Model->jobCount(); ++i) {
        done += form.Tree1Model->record(form.Tree1Model->index(i, 0))->State == QLatin1String("Done") ? 1 : 0;
    }
    std::printf("seconds=%.3f done=%d/%d messages=%d\n", finishedAt / 1000.0, done, form.Tree1Model->jobCount(),
                messages.count);
    for (int tenth = 1; tenth <= 9 && finishedAt > 0; ++tenth) {
        const qint64 at = finishedAt * tenth / 10;
        const Sample *sample = nullptr;
        for (const Sample &s : samples) {
            if (s.at <= at) {
                sample = &s;
            }
        }
        if (!sample) {
            continue;
        }
        const double truth = (finishedAt - sample->at) / 1000.0;
        if (sample->shown < 0 || sample->estimate < 0) {
            std::printf("at=%d%% shown=unknown truth=%.1f\n", tenth * 10, truth);
        } else {
            const double estimate = sample->estimate / 1e6;
            std::printf("at=%d%% shown=%d truth=%.1f error=%+.1f%% estimate=%.1f estimate_error=%+.1f%%\n",
                        tenth * 10, sample->shown, truth, (sample->shown - truth) / truth * 100.0, estimate,
                        (estimate - truth) / truth * 100.0);
        }
    }
    return finishedAt >= 0 && done == form.Tree1Model->jobCount() && messages.count == 0 ? 0 : 1;
}
