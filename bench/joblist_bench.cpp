// The kept job list against the window and the run, measured on the real main
// window. QT_QPA_PLATFORM=offscreen without a display.
//
//   joblist-bench start PROGRAM_DIR SOURCE...
//     Adds the sources once (probing each, as Add Files does) so that the
//     program folder keeps them in JobList.json, then starts the window RUNS
//     times with that list and RUNS times without it, alternating, and prints
//     the medians and the difference.
//
//   joblist-bench run PROGRAM_DIR KEPT FIRST SECOND
//     Converts the two files, two at a time, RUNS times beside KEPT other
//     jobs kept in the list (unchecked, as a long list of waiting work) and
//     RUNS times beside none, alternating; prints the median run times.
//
//   joblist-bench large PROGRAM_DIR KEPT SOURCE
//     A list of KEPT jobs: the window's start (median of RUNS), its memory,
//     a click on a row (until the list's next write has been handed over),
//     and closing the window.
#include "benchsupport.h"
#include "app/tform1.h"
#include "convert/tform_convert.h"
#include "jobs/joblistfile.h"
#include "jobs/jobmodel.h"
#include "settings/tform_preferences.h"
#include "widgets/platformservices.h"
#include "widgets/tyclbutton.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

const QString Profile = QStringLiteral("iPod MPEG-4 Video (320x240)");

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int runs()
{
    return qEnvironmentVariableIntValue("RUNS") > 0 ? qEnvironmentVariableIntValue("RUNS") : 5;
}

QString listPath(const QString &dir)
{
    return QDir(dir).filePath(QStringLiteral("JobList.json"));
}

std::unique_ptr<TForm1> makeWindow(const QString &dir)
{
    auto form = std::make_unique<TForm1>(dir);
    bench::AddRunDialogs(*form, dir);
    form->QuitApplication = [] {};
    return form;
}

void closeWindow(std::unique_ptr<TForm1> &form)
{
    form->close();
    form.reset();
    QCoreApplication::processEvents();
}

// From nothing to the window shown with its list laid out; the number of jobs it shows.
double startWindow(const QString &dir, int *jobs)
{
    QElapsedTimer clock;
    clock.start();
    auto form = makeWindow(dir);
    form->show();
    QCoreApplication::processEvents();
    const double seconds = clock.nsecsElapsed() / 1e9;
    *jobs = form->Tree1Model->jobCount();
    form->hide();
    closeWindow(form);
    return seconds;
}

// Adds the files as Add Files does, with the profile; the list as the file keeps it.
std::optional<jobs::TJobListState> addedList(const QString &dir, const QStringList &files)
{
    QFile::remove(listPath(dir));
    auto form = makeWindow(dir);
    for (int i = 0; i < form->Formats.size(); ++i) {
        if (form->Formats[i].Name == Profile) {
            form->CurrentProfile = i;
        }
    }
    form->ChooseFiles = [&files] { return files; };
    form->N1231Click();
    const jobs::TJobListState state = form->JobListState();
    closeWindow(form);
    QFile::remove(listPath(dir));
    if (state.Jobs.size() != files.size()) {
        std::fprintf(stderr, "only %lld of %lld files were added\n", static_cast<long long>(state.Jobs.size()),
                     static_cast<long long>(files.size()));
        return std::nullopt;
    }
    return state;
}

// `kept` copies of the state's first job, unchecked, before the state's own jobs.
QByteArray withKeptJobs(jobs::TJobListState state, int kept)
{
    jobs::TSavedRow waiting = state.Jobs.first();
    waiting.Checked = false;
    QVector<jobs::TSavedRow> rows;
    rows.reserve(kept + state.Jobs.size());
    int32_t id = state.NextJobId;
    for (int i = 0; i < kept; ++i) {
        waiting.Record.Id = id++;
        rows.append(waiting);
    }
    rows += state.Jobs;
    state.Jobs = rows;
    state.NextJobId = id;
    state.Current.clear();
    state.Selected.clear();
    return jobs::SerializeJobList(state);
}

bool writeList(const QString &dir, const QByteArray &text)
{
    return jobs::JobListFile(dir).save(text);
}

// Seconds from the run button to "Finish"; -1 when it did not finish cleanly.
double runTwo(const QString &dir, const QByteArray &list, const QString &output)
{
    QDir(output).removeRecursively();
    QDir().mkpath(output);
    if (!writeList(dir, list)) {
        return -1;
    }
    auto form = makeWindow(dir);
    form->show();
    QCoreApplication::processEvents();
    form->Form_Preferences->Sound_complete->setChecked(false);
    form->Form_Preferences->Simultaneous->setValue(2);
    form->video_name1->setText(output);
    QElapsedTimer clock;
    double seconds = -1;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TForm_Convert *dialog = form->Form_Convert;
        if (seconds < 0 && dialog->isVisible() && dialog->Button_SP->text() == QLatin1String("Finish")) {
            seconds = clock.nsecsElapsed() / 1e9;
            dialog->Button_SP->click();
        }
    });
    poll.start();
    clock.start();
    form->YCLButton_RUN->click();
    poll.stop();
    const int jobs = form->Tree1Model->jobCount();
    const bool done = jobs >= 2 &&
                      form->Tree1Model->record(form->Tree1Model->index(jobs - 1, 0))->State == QLatin1String("Done") &&
                      form->Tree1Model->record(form->Tree1Model->index(jobs - 2, 0))->State == QLatin1String("Done");
    closeWindow(form);
    return done ? seconds : -1;
}

int startMode(const QString &dir, const QStringList &files)
{
    const QString list = listPath(dir);
    const QString kept = list + QStringLiteral(".kept");
    QFile::remove(list);
    {
        auto form = makeWindow(dir);
        form->ChooseFiles = [&files] { return files; };
        form->N1231Click();
        form->SaveJobList();
        std::printf("jobs added: %d\n", form->Tree1Model->jobCount());
        closeWindow(form);
    }
    QFile::remove(kept);
    if (!QFile::rename(list, kept)) {
        std::fprintf(stderr, "the list was not written\n");
        return 1;
    }
    std::vector<double> with;
    std::vector<double> without;
    int shown = 0;
    for (int run = 0; run < runs(); ++run) {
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
    return 0;
}

int runMode(const QString &dir, int kept, const QStringList &files)
{
    const std::optional<jobs::TJobListState> two = addedList(dir, files);
    if (!two) {
        return 1;
    }
    const QByteArray beside = withKeptJobs(*two, kept);
    const QByteArray alone = jobs::SerializeJobList(*two);
    const QString output = QDir(dir).filePath(QStringLiteral("bench-output"));
    std::vector<double> with;
    std::vector<double> without;
    for (int run = 0; run < runs(); ++run) {
        const double w = runTwo(dir, beside, output);
        const double wo = runTwo(dir, alone, output);
        if (w < 0 || wo < 0) {
            std::fprintf(stderr, "a run did not finish cleanly\n");
            return 1;
        }
        std::printf("run %d: beside %d kept jobs %.2f s, beside none %.2f s\n", run + 1, kept, w, wo);
        std::fflush(stdout);
        with.push_back(w);
        without.push_back(wo);
    }
    QFile::remove(listPath(dir));
    QDir(output).removeRecursively();
    const double w = median(with);
    const double wo = median(without);
    std::printf("two jobs, two at a time: beside %d kept jobs %.2f s, beside none %.2f s, ratio %.3f (target <= 1.05)\n",
                kept, w, wo, w / wo);
    return 0;
}

int largeMode(const QString &dir, int kept, const QString &source)
{
    const std::optional<jobs::TJobListState> one = addedList(dir, {source});
    if (!one) {
        return 1;
    }
    const QByteArray text = withKeptJobs(*one, kept - 1);
    std::printf("list of %d jobs: %.1f MB\n", kept, text.size() / 1e6);
    std::vector<double> starts;
    for (int run = 0; run < runs(); ++run) {
        if (!writeList(dir, text)) {
            return 1;
        }
        int shown = 0;
        starts.push_back(startWindow(dir, &shown));
        if (shown != kept) {
            std::fprintf(stderr, "the window showed %d jobs\n", shown);
            return 1;
        }
    }
    std::printf("start with %d kept jobs: %.2f s (median of %d; target within 5 s)\n", kept, median(starts), runs());

    // One more start, then a click on a row and closing the window, timed.
    writeList(dir, text);
    auto form = makeWindow(dir);
    form->show();
    QCoreApplication::processEvents();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("memory after the start: %.0f MB at most\n", usage.ru_maxrss / 1024.0);
    // As a user would some moments later: what the start left to write is written.
    form->SaveJobList();
    QElapsedTimer clock;
    clock.start();
    const QModelIndex row = form->Tree1Model->index(kept / 2, 0);
    form->Tree1->selectionModel()->setCurrentIndex(row,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
    const double click = clock.nsecsElapsed() / 1e9;
    // The list is written after the click: what that costs the window.
    QTimer *save = form->findChild<QTimer *>(QStringLiteral("jobListTimer"));
    clock.start();
    if (save && save->isActive()) {
        save->start(0);
        while (save->isActive()) {
            QCoreApplication::processEvents();
        }
    }
    const double write = clock.nsecsElapsed() / 1e9;
    std::printf("a click on a row: %.3f s, then the list's write: %.3f s of the window's time\n", click, write);
    clock.start();
    closeWindow(form);
    std::printf("closing the window: %.2f s\n", clock.nsecsElapsed() / 1e9);
    QFile::remove(listPath(dir));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QCoreApplication::arguments();
    const QString mode = args.value(1);
    bench::PrintedMessages messages;
    int result = 2;
    if (mode == QLatin1String("start") && args.size() >= 4) {
        result = startMode(args.at(2), args.mid(3));
    } else if (mode == QLatin1String("run") && args.size() == 6) {
        result = runMode(args.at(2), args.at(3).toInt(), args.mid(4));
    } else if (mode == QLatin1String("large") && args.size() == 5) {
        result = largeMode(args.at(2), args.at(3).toInt(), args.at(4));
    } else {
        std::fprintf(stderr, "usage: joblist-bench start PROGRAM_DIR SOURCE...\n"
                             "       joblist-bench run PROGRAM_DIR KEPT FIRST SECOND\n"
                             "       joblist-bench large PROGRAM_DIR KEPT SOURCE\n");
        return 2;
    }
    return result == 0 && messages.count == 0 ? 0 : 1;
}
