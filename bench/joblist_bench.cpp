// How long the main window takes to come up with a kept job list of many
// jobs, against the same start with no list.
//
//   joblist-bench PROGRAM_DIR SOURCE...
//
// Adds the sources once (probing each, as Add Files does) so that the program
// folder keeps them in JobList.json, then starts the window RUNS times with
// that list and RUNS times without it, alternating, and prints the medians
// and the difference. QT_QPA_PLATFORM=offscreen without a display.
#include "benchsupport.h"
#include "app/platformservices.h"
#include "app/tform1.h"
#include "convert/tform_convert.h"
#include "jobs/jobmodel.h"
#include "settings/tform_preferences.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// From nothing to the window shown with its list laid out; the number of jobs it shows.
double startWindow(const QString &dir, int *jobs)
{
    QElapsedTimer clock;
    clock.start();
    auto form = std::make_unique<TForm1>(dir);
    bench::AddRunDialogs(*form, dir);
    form->show();
    QCoreApplication::processEvents();
    const double seconds = clock.nsecsElapsed() / 1e9;
    *jobs = form->Tree1Model->jobCount();
    form->QuitApplication = [] {};
    form->hide();
    form.reset();
    QCoreApplication::processEvents();
    return seconds;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: joblist-bench PROGRAM_DIR SOURCE...\n");
        return 2;
    }
    bench::PrintedMessages messages;
    const QString dir = args.at(1);
    const QString list = QDir(dir).filePath(QStringLiteral("JobList.json"));
    const QString kept = list + QStringLiteral(".kept");
    QFile::remove(list);
    {
        TForm1 form(dir);
        bench::AddRunDialogs(form, dir);
        const QStringList files = args.mid(2);
        form.ChooseFiles = [&files] { return files; };
        form.N1231Click();
        form.SaveJobList();
        std::printf("jobs added: %d\n", form.Tree1Model->jobCount());
        form.QuitApplication = [] {};
    }
    QFile::remove(kept);
    if (!QFile::rename(list, kept)) {
        std::fprintf(stderr, "the list was not written\n");
        return 1;
    }

    const int runs = qEnvironmentVariableIntValue("RUNS") > 0 ? qEnvironmentVariableIntValue("RUNS") : 5;
    std::vector<double> with;
    std::vector<double> without;
    int shown = 0;
    for (int run = 0; run < runs; ++run) {
        QFile::remove(list);
        QFile::copy(kept, list);
        with.push_back(startWindow(dir, &shown));
        QFile::remove(list);
        int none = 0;
        without.push_back(startWindow(dir, &none));
    }
    QFile::remove(list);
    const double w = median(with);
    const double wo = median(without);
    std::printf("start with %d kept jobs %.3f s, with none %.3f s, difference %.3f s (target < 1 s)\n", shown, w, wo,
                w - wo);
    return messages.count == 0 ? 0 : 1;
}
