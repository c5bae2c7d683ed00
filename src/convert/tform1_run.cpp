// The conversion run of the main window: turning the checked jobs into engine
// tasks, showing the progress dialog while they run, and the engine's
// progress, preview and terminate events with the job states, the tray icon,
// the finish sound and the after-done step they drive.
#include "app/tform1.h"
#include "convert/devicecheck.h"
#include "convert/ffvcladapter.h"
#include "convert/finishsound.h"
#include "convert/optionsbuilder.h"
#include "convert/queueestimate.h"
#include "convert/runprogress.h"
#include "convert/tform_convert.h"
#include "engine/ffmpegvcl.h"
#include "engine/probe.h"
#include "jobs/jobmodel.h"
#include "jobs/joblistfile.h"
#include "jobs/jobrules.h"
#include "jobs/runjournal.h"
#include "profiles/devicelimits.h"
#include "settings/radiogroup.h"
#include "settings/setupini.h"
#include "settings/tform_preferences.h"
#include "widgets/platformservices.h"
#include "widgets/tyclbutton.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <exception>

namespace {

// The engine refused an input or an output: the text the user has always seen.
const QString ErrorId01 = QString(20, QLatin1Char(' ')) + QStringLiteral("Error ID=01") + QString(20, QLatin1Char(' '));
const QString RequiredFilesMissing = QStringLiteral("Can not find required files, please reinstall!");
const QString TaskFailed =
    QStringLiteral("Current file can not be conversion! Please modify its profile settings.\rTip: If your video does "
                   "not contain sound, so the video can not be conversion.");

void warn(const QString &text)
{
    if (app::IMessages *messages = app::platform().messages) {
        messages->show(app::IMessages::Kind::Warning, text);
    }
}

std::string localPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// Tooltips break lines at line feeds on this platform; the hint's pieces end
// with carriage returns as the text has them.
QString trayText(const QString &hint)
{
    QString text = hint;
    return text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

} // namespace

void TForm1::setupRun()
{
    setupMerge();
    connect(YCLButton_RUN, &QAbstractButton::clicked, this, &TForm1::YCLButton_RUNClick);
    connect(StartConversion1, &QAction::triggered, this, &TForm1::StartConversion1Click);
    connect(Pause1, &QAction::triggered, this, &TForm1::Pause1Click);
    connect(Timer_merge, &QTimer::timeout, this, &TForm1::Timer_mergeTimer);

    m_finishSound = std::make_shared<convert::FinishSound>();
    if (!FFVCL) {
        return;
    }
    m_runEvents = std::make_shared<FFVCLAdapter>(FFVCL.get());
    // The adapter runs these in the user-interface thread.
    FFVCL->OnProgress = [this](engine::TFFmpegVCL *sender, engine::PProgressInfo info) { FFVCLProgress(sender, info); };
    FFVCL->OnPreviewBitmap = [this](engine::TFFmpegVCL *sender, const engine::TPreviewInfo &info) {
        FFVCLPreviewBitmap(sender, info);
    };
    m_runEvents->forwardTerminate();
    connect(m_runEvents.get(), &FFVCLAdapter::terminated, this,
            [this](int taskIndex, bool finished, bool exception, const QString &message, const QString &warnings) {
                engine::TTerminateInfo info;
                info.TaskIndex = taskIndex;
                info.Finished = finished;
                info.Exception = exception;
                info.ExceptionMsg = message.toStdString();
                info.WarningMsg = warnings.toStdString();
                queueTerminate(info);
            });
}

convert::TBuildContext TForm1::BuildContext() const
{
    convert::TBuildContext context;
    context.CurrentJob = CurrentJob;
    context.MergePass = MergePass;
    context.OutputFolder = video_name1->text();
    context.ClipAccuracy = !Form_Preferences || Form_Preferences->Clip_1->isChecked();
    context.Deinterlace =
        settings::DeinterlaceModeOf(Form_Preferences ? Form_Preferences->Deinterlace->currentIndex() : 0);
    context.ProgramDir = m_programDir;
    // The builders append to the run's lists, which the window owns.
    context.TaskJobIds = const_cast<QStringList *>(&TaskJobIds);
    context.MergeTemp = const_cast<QStringList *>(&MergeTemp);
    return context;
}

void TForm1::StartConversion1Click()
{
    if (YCLButton_RUN->isEnabled()) {
        YCLButton_RUNClick();
    }
}

void TForm1::YCLButton_RUNClick()
{
    try {
        FFVCL->ClearTasks();
    } catch (const std::exception &) {
        return; // a run is still going
    }
    TaskJobIds.clear();
    RemoveMergeTemp();
    Merge_ID_LIST.clear();
    // Every file the run makes is written down before it is made.
    const jobs::RunJournal journal(m_programDir);
    journal.begin();

    try {
        for (int i = 0; i < Tree1Model->jobCount(); ++i) {
            const QModelIndex row = Tree1Model->index(i, 0);
            if (!Tree1Model->isChecked(row)) {
                continue;
            }
            jobs::TTree *job = Tree1Model->record(row);
            CurrentJob = job;
            if (job->ProfileName == QLatin1String("---") || job->State == QLatin1String("Done") ||
                Tree1Model->isMissing(row)) {
                continue;
            }
            if (!job->IsMerge) {
                // A source replaced since it was probed is probed again: its
                // edits are fitted to it (and the job says so) before the task is built.
                const std::pair<int64_t, int64_t> stamp = Tree1Model->sourceStamp(row);
                const jobs::TFileFacts now = jobs::StatFile(job->SourceFile);
                if (stamp.first >= 0 && now.exists && (now.size != stamp.first || now.modified != stamp.second)) {
                    refreshSource(row);
                }
            }
            RemoveOutputNoteRows(row);
            if (job->IsMerge) {
                if (!AddMergeJobTasks(row)) {
                    RemoveMergeTemp();
                    warn(ErrorId01);
                    return;
                }
            } else {
                const engine::TInputOptions input = convert::BuildInputOptions(BuildContext());
                const int task = convert::AddJobInput(*FFVCL, -1, input, true);
                if (task == -1) {
                    RemoveMergeTemp();
                    warn(ErrorId01);
                    return;
                }
                CurrentJob = job;
                const convert::TBuildContext context = BuildContext();
                const engine::TOutputOptions output = convert::BuildOutputOptions(context);
                journal.noteOutput(job->Id, QFile::decodeName(QByteArray::fromStdString(output.FileName)));
                if (!convert::SetJobOutput(*FFVCL, context, task, output)) {
                    RemoveMergeTemp();
                    warn(ErrorId01);
                    return;
                }
            }
        }
    } catch (const std::exception &) {
        // The engine turned a call down (a run started meanwhile): no run.
        RemoveMergeTemp();
        warn(ErrorId01);
        return;
    }

    YCLButton_RUN->setEnabled(false);
    // Never more at once than there are tasks: the dialog shows a row per conversion.
    const int wanted = Form_Preferences ? Form_Preferences->Simultaneous->value() : 1;
    StartRunQueue(std::max(1, std::min(wanted, FFVCL->TasksCount())));
    if (Form_Convert) {
        Form_Convert->SetSlots(RunSlots);
        TForm_Convert::SetGauge(Form_Convert->Main_Gauge, 0, QString());
        TForm_Convert::SetGauge(Form_Convert->Gauge, 0, QString());
        Form_Convert->Button_SP->setText(QStringLiteral("Start"));
    }

    snapshotEffectJobs();
    // The old-film effect reads its pictures from the main probe during the run.
    if (!Probe) {
        RemoveMergeTemp();
        warn(RequiredFilesMissing);
        return;
    }
    Probe->CloseFile();
    if (!Probe->LoadFile(localPath(programFile(QStringLiteral("data/oldfilm.dat"))))) {
        RemoveMergeTemp();
        warn(RequiredFilesMissing);
        Tree1Model->recordsChanged();
        return;
    }

    if (FFVCL->TasksCount() > 0 && Form_Convert) {
        TrayIcon1->setIcon(QIcon(Tray_icon.value(0)));
        TrayIcon1->setToolTip(QStringLiteral("Converting..."));
        const int priority = Form_Preferences ? Form_Preferences->grpPriority->itemIndex() : 3;
        FFVCL->SetThreadPriority(convert::PriorityFromIndex(priority));
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            Form_Convert->move(area.x() + (area.width() - Form_Convert->width()) / 2,
                               area.y() + (area.height() - Form_Convert->height()) / 2);
        }
        // Modal to the main window only: the tray icon's own window (on
        // desktops with the older tray protocol) must still take clicks during
        // the run, for "Open Window", "Pause" and "Exit".
        Form_Convert->setWindowModality(Qt::WindowModal);
        // What each job writes is on disk before any task starts writing it.
        RecordRunOutputs();
        ReportRunStarted();
        Form_Convert->exec();
        ReportRunClosed();
    }

    if (isInTray()) {
        EndProgram();
        return;
    }
    for (int i = 0; i < Tree1Model->jobCount(); ++i) {
        jobs::TTree *job = Tree1Model->record(Tree1Model->index(i, 0));
        if (job->State == QLatin1String("Converting") || job->State == QLatin1String("Waiting")) {
            job->State = QStringLiteral("Ready");
        }
    }
    Tree1Model->recordsChanged();
    // The run is over: what it left on disk stays, as the stop question said.
    RunOutputs.clear();
    SaveJobList();
    journal.end();
}

void TForm1::StartRunQueue(int slotCount)
{
    RunSlots = std::max(1, slotCount);
    QVector<engine::TTaskShape> shapes;
    for (int i = 0; FFVCL && i < FFVCL->TasksCount(); ++i) {
        engine::TTaskShape shape;
        FFVCL->GetTaskShape(i, shape);
        shapes.append(shape);
    }
    // Each merge job of the run is joined after the first pass by copying its
    // temporary files: as long as its members together, next to no work.
    QVector<engine::TTaskShape> joins;
    for (const QString &id : std::as_const(Merge_ID_LIST)) {
        const jobs::TTree *job = Tree1Model->record(FindJobRow(id));
        engine::TTaskShape join;
        join.Duration = job && job->Duration > 0 ? job->Duration : -1;
        join.Copy = true;
        joins.append(join);
    }
    RunQueue.start(shapes, RunSlots, joins);
}

QString TForm1::QueueText() const
{
    QString text = RunQueue.joining()
                       ? QStringLiteral("Joining merged files: ")
                       : QStringLiteral("Converting %1 at a time: ").arg(RunQueue.slotCount());
    text += QStringLiteral("%1 of %2 done").arg(RunQueue.finishedCount()).arg(RunQueue.count());
    if (RunQueue.failedCount() > 0) {
        text += QStringLiteral(", %1 failed").arg(RunQueue.failedCount());
    }
    return text;
}

QString TForm1::CurrentClipText(int taskIndex) const
{
    QString fileName;
    engine::TOutputOptions output;
    if (FFVCL && taskIndex >= 0 && taskIndex < FFVCL->TasksCount() && FFVCL->GetOutputOptions(taskIndex, 0, output)) {
        fileName = QFile::decodeName(QByteArray::fromStdString(output.FileName));
    }
    return convert::CurrentClipText(taskIndex, FFVCL ? FFVCL->TasksCount() : 0, fileName);
}

QModelIndex TForm1::FindJobRow(const QString &id) const
{
    bool ok = false;
    const int wanted = id.toInt(&ok);
    return ok ? Tree1Model->findById(wanted) : QModelIndex();
}

void TForm1::setMainWindowEnabled(bool enabled)
{
    if (centralWidget()) {
        centralWidget()->setEnabled(enabled);
    }
    menuBar()->setEnabled(enabled);
}

void TForm1::FFVCLProgress(engine::TFFmpegVCL *Sender, engine::PProgressInfo Info)
{
    if (!FFVCL || FFVCL->Tag == 0 || !Info || !Form_Convert) {
        return;
    }
    const int taskIndex = Info->TaskIndex;
    const QString clipText = CurrentClipText(taskIndex);
    if (taskIndex >= 0 && taskIndex < TaskJobIds.size()) {
        const QModelIndex row = FindJobRow(TaskJobIds.at(taskIndex));
        // Progress itself is not kept anywhere: only a change of state is a change of the list.
        if (row.isValid() && Tree1Model->record(row)->State != QLatin1String("Converting")) {
            Tree1Model->record(row)->State = QStringLiteral("Converting");
            Tree1Model->recordChanged(row);
        }
    }
    const std::optional<int> taskPercent = convert::TaskPercent(Info->CurrentDuration, Info->TotalDuration);
    if (!taskPercent) {
        return;
    }
    // The clock up to this report belongs to the tasks that ran until now.
    Form_Convert->CountQueueClock();
    RunQueue.progress(taskIndex, Info->CurrentDuration, Info->TotalDuration);
    // An output running a little past its expected length still reads 100 %.
    const int p = std::clamp(*taskPercent, 0, 100);
    // The whole queue weighs each file by its work (RunQueue), not one equal share per file.
    const int total = std::clamp(RunQueue.active() ? RunQueue.percent()
                                                   : convert::TotalPercent(p, FFVCL->TasksCount(), taskIndex),
                                 0, 100);
    QString hintText = clipText;
    if (Form_Convert->slotCount() > 1) {
        Form_Convert->ShowTaskProgress(taskIndex, clipText, p);
        hintText = QueueText();
        Form_Convert->Label1->setText(hintText);
    } else {
        TForm_Convert::SetGauge(Form_Convert->Gauge, p, QString::number(p) + QStringLiteral(" %"));
        Form_Convert->Label1->setText(clipText);
    }
    TForm_Convert::SetGauge(Form_Convert->Main_Gauge, total, QString::number(total) + QStringLiteral(" %"));
    TrayIcon1->setIcon(QIcon(Tray_icon.value(convert::TrayPicture(total))));
    TrayIcon1->setToolTip(
        trayText(convert::ProgressHint(hintText, Form_Convert->Label5->text(), Form_Convert->Label7->text(), total)));
    ReportRunProgress(total, taskIndex);
}

void TForm1::FFVCLPreviewBitmap(engine::TFFmpegVCL *Sender, const engine::TPreviewInfo &Info)
{
    if (!FFVCL || FFVCL->Tag == 0 || !Form_Convert || !Info.Bitmap) {
        return;
    }
    // With several at once the preview follows one of them.
    if (Form_Convert->slotCount() > 1 && Info.TaskIndex != Form_Convert->previewTask()) {
        return;
    }
    Form_Convert->DrawPreview(*Info.Bitmap);
}

// The notices arrive queued, one by one, but a message box shown for one of
// them lets the next arrive while it is up; they wait their turn here.
void TForm1::queueTerminate(const engine::TTerminateInfo &Info)
{
    m_notices.append(Info);
    if (m_handlingNotice) {
        return;
    }
    m_handlingNotice = true;
    while (!m_notices.isEmpty()) {
        const engine::TTerminateInfo next = m_notices.takeFirst();
        try {
            FFVCLTerminate(FFVCL.get(), next);
        } catch (const std::exception &) {
            // One notice that could not be shown must not hold up the others.
        }
    }
    m_handlingNotice = false;
}

void TForm1::FFVCLTerminate(engine::TFFmpegVCL *Sender, const engine::TTerminateInfo &Info)
{
    if (!FFVCL || FFVCL->Tag == 0 || !Form_Convert) {
        return;
    }
    if (Info.TaskIndex < 0) {
        if (MergeTemp.isEmpty() || MergePass) {
            ShowRunFinished();
            ReportRunEnded();
            RunAfterDoneAction(Form_Preferences ? Form_Preferences->ComboBox1->currentIndex() : 0);
        } else {
            // Merge jobs have written their clips; joining them is a run of its own.
            Timer_merge->start();
        }
    } else {
        MergeMemberEnded(Info.TaskIndex, Info.Finished);
        Form_Convert->CountQueueClock();
        RunQueue.ended(Info.TaskIndex, Info.Finished);
        if (Form_Convert->slotCount() > 1) {
            Form_Convert->TaskEnded(Info.TaskIndex);
            Form_Convert->Label1->setText(QueueText());
        }
    }
    if (Info.TaskIndex >= 0 && Info.Finished) {
        TForm_Convert::SetGauge(Form_Convert->Gauge, 100, QStringLiteral("100 %"));
        if (Form_Convert->slotCount() <= 1 || Form_Convert->previewTask() < 0 ||
            Form_Convert->previewTask() > Info.TaskIndex) {
            Form_Convert->ClearPreview();
        }
        if (Info.TaskIndex < TaskJobIds.size()) {
            const QModelIndex row = FindJobRow(TaskJobIds.at(Info.TaskIndex));
            if (row.isValid()) {
                jobs::TTree *job = Tree1Model->record(row);
                const bool firstPass = job->IsMerge && !MergePass;
                job->State = firstPass ? QStringLiteral("Waiting") : QStringLiteral("Done");
                Tree1Model->recordChanged(row);
                if (!firstPass) {
                    CheckJobOutput(row, Info.TaskIndex);
                    // What the output went without (a subtitle file it could not read) stays with the job.
                    for (const QString &remark : QString::fromStdString(Info.WarningMsg).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                        AddNoteRow(row, jobs::NoteRowText(remark));
                    }
                    // A finished output is the user's: it is never taken for a half-written one.
                    jobs::RunJournal(m_programDir).noteFinished(job->Id);
                    RunOutputs.remove(job->Id);
                    writeJobList();
                }
            }
        }
        if (Form_Preferences && Form_Preferences->Sound_complete->isChecked() && m_finishSound) {
            m_finishSound->play(localPath(Form_Preferences->Edit3->text()));
        }
    }
    if (Info.Exception) {
        // Why, under the job: a source cut short keeps its output, and the job
        // must not pass for converted.
        if (Info.TaskIndex >= 0 && Info.TaskIndex < TaskJobIds.size() && !Info.ExceptionMsg.empty()) {
            const QModelIndex row = FindJobRow(TaskJobIds.at(Info.TaskIndex));
            if (row.isValid()) {
                AddNoteRow(row, QStringLiteral("Failed: ") + QString::fromStdString(Info.ExceptionMsg));
            }
        }
        warn(TaskFailed);
    }
}

void TForm1::RemoveOutputNoteRows(const QModelIndex &jobRow)
{
    QModelIndexList rows;
    for (int i = 0; i < Tree1Model->rowCount(jobRow); ++i) {
        const QModelIndex child = Tree1Model->index(i, 0, jobRow);
        if (jobs::IsOutputNoteRow(*Tree1Model->record(child))) {
            rows.append(child);
        }
    }
    if (!rows.isEmpty()) {
        Tree1Model->removeIndexes(rows);
    }
}

void TForm1::CheckJobOutput(const QModelIndex &jobRow, int taskIndex)
{
    const jobs::TTree *job = Tree1Model->record(jobRow);
    engine::TOutputOptions output;
    if (!job || !profiles::DeviceLimits(job->Device) || !FFVCL->GetOutputOptions(taskIndex, 0, output)) {
        return;
    }
    // A probe of its own: the main probe holds the old-film clip for the run's hook.
    engine::TAVProbe probe;
    const convert::TDeviceVerdict verdict = convert::CheckFileForDevice(
        probe, QFile::decodeName(QByteArray::fromStdString(output.FileName)), job->Device);
    RemoveOutputNoteRows(jobRow);
    if (!verdict.passed()) {
        AddNoteRow(jobRow, convert::DeviceRowText(verdict));
    }
}

void TForm1::AddNoteRow(const QModelIndex &jobRow, const QString &text)
{
    jobs::TTree row;
    row.FileName = text;
    const QModelIndex note = Tree1Model->appendChild(jobRow, row);
    // Never silently: the row shows without unfolding the job, its whole text across the columns.
    Tree1->setFirstColumnSpanned(note.row(), jobRow, true);
    Tree1->expand(jobRow);
}

void TForm1::ShowRunFinished()
{
    if (Form_Convert) {
        TForm_Convert::SetGauge(Form_Convert->Gauge, 100, QStringLiteral("100 %"));
        TForm_Convert::SetGauge(Form_Convert->Main_Gauge, 100, QStringLiteral("100 %"));
        Form_Convert->ClearPreview();
        Form_Convert->Button_SP->setText(QStringLiteral("Finish"));
        Form_Convert->Button_cancel->setEnabled(false);
        Form_Convert->Timer1->stop();
        Form_Convert->Label7->setText(QStringLiteral("00:00:00"));
        Form_Convert->Button2->setEnabled(false);
    }
    if (FFVCL) {
        FFVCL->Tag = 0;
    }
    TrayIcon1->setIcon(QIcon(Tray_icon.value(10)));
    TrayIcon1->setToolTip(QStringLiteral("100 % Processed"));
    Pause1->setEnabled(false);
    Tree1Model->recordsChanged();
}

void TForm1::Pause1Click()
{
    if (!FFVCL || !Form_Convert) {
        return;
    }
    if (Pause1->text() == QLatin1String("Pause")) {
        Pause1->setText(QStringLiteral("Resume"));
        FFVCL->Pause();
        Form_Convert->Button_SP->setText(QStringLiteral("Resume"));
        Form_Convert->CountQueueClock();
        Form_Convert->Timer1->stop();
    } else {
        Pause1->setText(QStringLiteral("Pause"));
        FFVCL->Resume();
        Form_Convert->Button_SP->setText(QStringLiteral("Pause"));
        Form_Convert->RestartClock();
        Form_Convert->Timer1->start();
    }
}
