// The main window's side of the desktop's view of a run (app/desktopbus.h): the
// run's progress on the program's icon while it goes, and a notification when
// it ends while the user works elsewhere.
#include "app/tform1.h"
#include "engine/ffmpegvcl.h"
#include "jobs/jobmodel.h"
#include "widgets/platformservices.h"

#include <QApplication>
#include <QLineEdit>

bool TForm1::ProgramActive() const
{
    if (m_inTray || isMinimized()) {
        return false;
    }
    // The main window or one of its dialogs (the progress dialog during a run).
    for (const QWidget *window = QApplication::activeWindow(); window; window = window->parentWidget()) {
        if (window == this) {
            return true;
        }
    }
    return false;
}

void TForm1::ReportRunStarted()
{
    m_runJobIds.clear();
    for (const QString &id : std::as_const(TaskJobIds)) {
        if (!m_runJobIds.contains(id)) {
            m_runJobIds.append(id);
        }
    }
    if (app::IDesktop *desktop = app::platform().desktop) {
        desktop->runProgress(0.0, FFVCL ? FFVCL->TasksCount() : 0);
    }
}

void TForm1::ReportRunProgress(int totalPercent, int taskIndex)
{
    if (app::IDesktop *desktop = app::platform().desktop) {
        const int tasks = FFVCL ? FFVCL->TasksCount() : 0;
        desktop->runProgress(totalPercent / 100.0, std::max(0, tasks - std::max(0, taskIndex)));
    }
}

void TForm1::ReportRunEnded()
{
    app::IDesktop *desktop = app::platform().desktop;
    if (!desktop) {
        return;
    }
    desktop->runProgressEnded();
    if (ProgramActive()) {
        return; // the user sees the progress dialog's "Finish"
    }
    int converted = 0;
    int failed = 0;
    for (const QString &id : std::as_const(m_runJobIds)) {
        const QModelIndex row = FindJobRow(id);
        const jobs::TTree *job = row.isValid() ? Tree1Model->record(row) : nullptr;
        if (job && job->State == QLatin1String("Done")) {
            ++converted;
        } else {
            ++failed;
        }
    }
    desktop->runEnded(converted, failed, video_name1->text());
}

void TForm1::ReportRunClosed()
{
    if (app::IDesktop *desktop = app::platform().desktop) {
        desktop->runProgressEnded();
    }
}
