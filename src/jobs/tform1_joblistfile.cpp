// The job list kept in the program folder: written after every change (at
// most once per JobListSaveDelayMs, and at once when a run starts, a job is
// done and the window closes), read back at the next start with the focused
// row, the selection, the unfolded rows, the scroll position and the columns.
//
// A run records before its tasks start which output each job writes; a start
// after a crash removes the outputs of the jobs that did not finish and the
// run's temporary merge files, and shows those jobs "Ready" again.
#include "app/tform1.h"
#include "convert/tform_convert.h"
#include "editors/cliprange.h"
#include "editors/editfit.h"
#include "engine/ffmpegvcl.h"
#include "engine/probe.h"
#include "jobs/jobmodel.h"
#include "jobs/jobrules.h"
#include "jobs/runjournal.h"
#include "profiles/quickselectors.h"
#include "widgets/platformservices.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

namespace {

QString setAsideNotice(const QString &setAsideAs, const QString &reason)
{
    return QStringLiteral("The saved job list could not be read (%1). It was kept as\n%2\nand the list starts empty.")
        .arg(reason, setAsideAs);
}

QString unreadableNotice(const QString &path, const QString &reason)
{
    return QStringLiteral("The saved job list %1 could not be read (%2) nor set aside. It is left as it is, and "
                          "changes to the list are not kept until it is moved away.")
        .arg(path, reason);
}

void notify(const QString &text)
{
    if (app::IMessages *messages = app::platform().messages) {
        messages->show(app::IMessages::Kind::Warning, text);
    }
}

// Walks the rows of one parent into saved rows.
QVector<jobs::TSavedRow> saveRows(const jobs::JobModel &model, const QTreeView &view, const QModelIndex &parent)
{
    QVector<jobs::TSavedRow> rows;
    const int count = model.rowCount(parent);
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QModelIndex index = model.index(i, 0, parent);
        jobs::TSavedRow row;
        row.Record = *model.record(index);
        row.Checkable = model.isCheckable(index);
        row.Checked = model.isChecked(index);
        // Only a row with rows under it can be unfolded (asking the view costs it a lookup).
        row.Expanded = model.rowCount(index) > 0 && view.isExpanded(index);
        std::tie(row.SourceSize, row.SourceModified) = model.sourceStamp(index);
        row.Children = saveRows(model, view, index);
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace

void TForm1::setupJobListFile()
{
    m_jobListTimer = new QTimer(this);
    m_jobListTimer->setObjectName(QStringLiteral("jobListTimer"));
    m_jobListTimer->setSingleShot(true);
    m_jobListTimer->setInterval(JobListSaveDelayMs);
    connect(m_jobListTimer, &QTimer::timeout, this, &TForm1::writeJobList);
    m_jobListSaver = std::make_unique<jobs::JobListSaver>(m_programDir);
    m_jobListSaver->written = [this](bool ok, const QString &error) {
        // Runs on the saver's thread: the answer goes to the interface's.
        QMetaObject::invokeMethod(this, [this, ok, error] { jobListWritten(ok, error); }, Qt::QueuedConnection);
    };

    const auto changed = [this] { JobListChanged(); };
    connect(Tree1Model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(Tree1Model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(Tree1Model, &QAbstractItemModel::rowsMoved, this, changed);
    connect(Tree1Model, &QAbstractItemModel::modelReset, this, changed);
    connect(Tree1Model, &QAbstractItemModel::layoutChanged, this, changed);
    connect(Tree1Model, &QAbstractItemModel::dataChanged, this, changed);
    connect(Tree1->selectionModel(), &QItemSelectionModel::currentChanged, this, changed);
    connect(Tree1->selectionModel(), &QItemSelectionModel::selectionChanged, this, changed);
    connect(Tree1, &QTreeView::expanded, this, changed);
    connect(Tree1, &QTreeView::collapsed, this, changed);
    connect(Tree1->verticalScrollBar(), &QScrollBar::valueChanged, this, changed);
    connect(Tree1->header(), &QHeaderView::sectionMoved, this, changed);
    connect(Tree1->header(), &QHeaderView::sectionResized, this, changed);
    // The last changes reach the file however the program ends normally.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TForm1::SaveJobList);
    Tree1Model->setMissingForeground(QColor(0x8A, 0x95, 0xA0));
}

void TForm1::JobListChanged()
{
    if (m_jobListRestoring || !m_jobListKeep || !m_created || !m_jobListTimer) {
        return;
    }
    // Not restarted by later changes: a change is on disk within the delay
    // even while changes keep coming (a long Add Folder, a run's progress).
    if (!m_jobListTimer->isActive()) {
        m_jobListTimer->start();
    }
}

jobs::TJobListState TForm1::JobListState() const
{
    jobs::TJobListState state;
    // Rows never stamped (merge members, rows made by the editors) take
    // their source's facts now, once.
    const std::function<void(const QModelIndex &)> stamp = [&](const QModelIndex &parent) {
        for (int i = 0; i < Tree1Model->rowCount(parent); ++i) {
            const QModelIndex index = Tree1Model->index(i, 0, parent);
            const jobs::TTree *record = Tree1Model->record(index);
            if (Tree1Model->sourceStamp(index).first < 0 && record->SourceFile.contains(QLatin1Char('/')) &&
                !Tree1Model->isMissing(index)) {
                const jobs::TFileFacts facts = jobs::StatFile(record->SourceFile);
                if (facts.exists) {
                    Tree1Model->setSourceStamp(index, facts.size, facts.modified);
                }
            }
            stamp(index);
        }
    };
    stamp(QModelIndex());
    state.Jobs = saveRows(*Tree1Model, *Tree1, QModelIndex());
    state.NextJobId = NextJobId;
    state.Current = Tree1Model->rowPath(Tree1->currentIndex());
    for (const QModelIndex &row : selectedRows()) {
        state.Selected.append(Tree1Model->rowPath(row));
    }
    state.Scroll = Tree1->verticalScrollBar()->value();
    state.Header = Tree1->header()->saveState();
    state.RunOutputs = RunOutputs;
    state.RunTemporary = MergeTemp;
    state.RunTemporary.removeAll(QStringLiteral(" "));
    return state;
}

jobs::TJobListState TForm1::keptState() const
{
    jobs::TJobListState state = JobListState();
    // Before the first showing the view cannot scroll yet: the file's
    // position stands until it has.
    if (m_jobListScroll) {
        state.Scroll = *m_jobListScroll;
    }
    return state;
}

bool TForm1::writeJobList()
{
    if (m_jobListTimer) {
        m_jobListTimer->stop();
    }
    if (!m_jobListKeep || !m_created || m_jobListRestoring || !Tree1Model || !m_jobListSaver) {
        return false;
    }
    // The text is made and written on the saver's thread, only when it changed.
    m_jobListSaver->save(keptState());
    return true;
}

void TForm1::SaveJobList()
{
    if (!writeJobList()) {
        return;
    }
    QString error;
    const bool ok = m_jobListSaver->flush(&error);
    jobListWritten(ok, error);
}

void TForm1::jobListWritten(bool ok, const QString &error)
{
    if (ok) {
        m_jobListWriteFailed = false;
        return;
    }
    // Said once; the next change tries again.
    if (!m_jobListWriteFailed) {
        m_jobListWriteFailed = true;
        notify(QStringLiteral("The job list cannot be saved to %1: %2")
                   .arg(jobs::JobListFile(m_programDir).path(), error));
    }
}

void TForm1::RestoreJobList()
{
    const jobs::JobListFile file(m_programDir);
    jobs::TJobListLoad load = file.load();
    // A run that never ended left what it was making written down: undone
    // here, whatever became of the list.
    const jobs::RunJournal journal(m_programDir);
    const jobs::TRunJournalEntries made = journal.read();
    const auto undoRun = [&](jobs::TJobListState &state) {
        const jobs::TRestorePlan plan = jobs::PlanRestore(state, m_programDir, jobs::StatFile, made);
        for (const QString &path : plan.removeFiles) {
            QFile::remove(path);
        }
        journal.end();
        return plan;
    };
    if (load.result != jobs::TJobListLoad::Result::Loaded) {
        jobs::TJobListState none;
        undoRun(none);
    }
    switch (load.result) {
    case jobs::TJobListLoad::Result::None:
        return;
    case jobs::TJobListLoad::Result::SetAside:
        m_jobListNotice = setAsideNotice(load.setAsideAs, load.reason);
        return;
    case jobs::TJobListLoad::Result::Unreadable:
        m_jobListKeep = false;
        m_jobListNotice = unreadableNotice(file.path(), load.reason);
        return;
    case jobs::TJobListLoad::Result::Loaded:
        break;
    }

    jobs::TJobListState &state = load.state;
    const jobs::TRestorePlan plan = undoRun(state);

    m_jobListRestoring = true;
    Updating = true;
    int32_t highestId = -1;
    const std::function<void(const QVector<jobs::TSavedRow> &, const QModelIndex &)> build =
        [&](const QVector<jobs::TSavedRow> &rows, const QModelIndex &parent) {
            for (const jobs::TSavedRow &row : rows) {
                jobs::TTree record = row.Record;
                if (record.ProfileIndex >= Formats.size()) {
                    // The catalogue lost the profile (a saved profile deleted meanwhile): the
                    // job keeps its own settings but no longer points into the catalogue.
                    record.ProfileIndex = -1;
                }
                highestId = std::max(highestId, record.Id);
                const QModelIndex index = parent.isValid()
                                              ? Tree1Model->appendChild(parent, record, row.Checkable, row.Checked)
                                              : Tree1Model->appendJob(record, row.Checked);
                Tree1Model->setSourceStamp(index, row.SourceSize, row.SourceModified);
                build(row.Children, index);
            }
        };
    build(state.Jobs, QModelIndex());
    NextJobId = std::max(state.NextJobId, highestId + 1);

    for (const jobs::TRowPath &path : plan.missingRows) {
        Tree1Model->setMissing(Tree1Model->indexAtPath(path), true);
    }
    // Only a file that changed is opened again; the rest keep what was saved.
    for (const jobs::TRowPath &path : plan.changedRows) {
        refreshSource(Tree1Model->indexAtPath(path));
    }

    // The view as it was: unfolded rows, columns, focus and selection. The
    // scroll position waits for the window to be laid out.
    const std::function<void(const QVector<jobs::TSavedRow> &, const QModelIndex &)> unfold =
        [&](const QVector<jobs::TSavedRow> &rows, const QModelIndex &parent) {
            for (int i = 0; i < rows.size(); ++i) {
                const QModelIndex index = Tree1Model->index(i, 0, parent);
                if (rows[i].Expanded) {
                    Tree1->expand(index);
                }
                unfold(rows[i].Children, index);
            }
        };
    unfold(state.Jobs, QModelIndex());
    if (!state.Header.isEmpty()) {
        Tree1->header()->restoreState(state.Header);
    }
    QItemSelectionModel *selection = Tree1->selectionModel();
    const QModelIndex current = Tree1Model->indexAtPath(state.Current);
    if (current.isValid() && Tree1Model->level(current) < 2) {
        selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    }
    QItemSelection selected;
    for (const jobs::TRowPath &path : state.Selected) {
        const QModelIndex index = Tree1Model->indexAtPath(path);
        if (index.isValid()) {
            selected.select(index, index.siblingAtColumn(jobs::JobModel::ColumnCount - 1));
        }
    }
    selection->select(selected, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_jobListScroll = state.Scroll;

    Updating = false;
    m_jobListRestoring = false;
    if (Tree1Model->jobCount() > 0) {
        MAIN_LOGO->hide();
    }
    // States reset, files removed or probed again: the file says so too, soon.
    m_jobListSaver->setWritten(std::move(load.text));
    if (plan.interruptedJobs > 0 || !plan.removeFiles.isEmpty() || !plan.changedRows.isEmpty()) {
        JobListChanged();
    } else {
        // The saver learns the rows as they stand, so that a change (or the
        // program's end) makes again only the rows that changed.
        m_jobListSaver->prepare(std::move(state));
    }
}

bool TForm1::refreshSource(const QModelIndex &index)
{
    jobs::TTree *record = Tree1Model->record(index);
    if (!record || !Probe) {
        return false;
    }
    if (!Probe->LoadFile(QFile::encodeName(record->SourceFile).toStdString())) {
        logProbeError(record->SourceFile);
        Probe->CloseFile();
        return false;
    }
    const jobs::TTree before = *record;
    jobs::RefreshProbeFacts(*record, OpenFileFacts());
    Probe->CloseFile();
    if (Tree1Model->level(index) == 0 && !record->IsMerge) {
        fitEditsToSource(index, before);
    }
    if (Tree1Model->level(index) == 0 && record->ProfileName != QLatin1String("---")) {
        record->EstimatedSize =
            record->ClipEnabled
                ? editors::ClipEstimatedSize(record->ClipStart, record->ClipEnd, record->VideoBitrate,
                                             record->AudioBitrate)
                : profiles::EstimateSize(record->Duration, record->VideoBitrate, record->AudioBitrate);
    }
    const jobs::TFileFacts facts = jobs::StatFile(record->SourceFile);
    Tree1Model->setSourceStamp(index, facts.size, facts.modified);
    Tree1Model->recordChanged(index);
    return true;
}

void TForm1::fitEditsToSource(const QModelIndex &job, const jobs::TTree &before)
{
    jobs::TTree *record = Tree1Model->record(job);
    const editors::TEditFit fit = editors::FitEditsToSource(*record, before);
    if (!fit.changed()) {
        return;
    }
    // The marker rows follow the edits; a note under the job says what changed.
    QModelIndexList gone;
    for (int i = 0; i < Tree1Model->rowCount(job); ++i) {
        const QModelIndex child = Tree1Model->index(i, 0, job);
        const QString &text = Tree1Model->record(child)->FileName;
        if ((text == QLatin1String("Clip") && fit.clipRemoved) || (text == QLatin1String("Crop") && fit.cropRemoved) ||
            (text == QLatin1String("Effect") && fit.effectRemoved)) {
            gone.append(child);
        } else if (text == QLatin1String("Clip") && fit.clipChanged) {
            const QStringList details = editors::ClipDetailTexts(record->ClipStart, record->ClipEnd);
            for (int d = 0; d < Tree1Model->rowCount(child) && d < details.size(); ++d) {
                const QModelIndex detail = Tree1Model->index(d, 0, child);
                Tree1Model->record(detail)->FileName = details.at(d);
                Tree1Model->recordChanged(detail);
            }
        }
    }
    if (!gone.isEmpty()) {
        Tree1Model->removeIndexes(gone);
    }
    for (const QString &text : fit.notes) {
        jobs::TTree note;
        note.FileName = text;
        const QModelIndex row = Tree1Model->appendChild(job, note);
        // Never silently: shown without unfolding the job, its whole text across the columns.
        Tree1->setFirstColumnSpanned(row.row(), job, true);
    }
    Tree1->expand(job);
}

void TForm1::RecheckMissingSources()
{
    if (Updating || m_adding || (Form_Convert && Form_Convert->isVisible())) {
        return;
    }
    for (int i = 0; i < Tree1Model->jobCount(); ++i) {
        const QModelIndex job = Tree1Model->index(i, 0);
        if (!Tree1Model->isMissing(job)) {
            continue;
        }
        bool stillMissing = false;
        const auto back = [&](const QModelIndex &row) {
            if (!Tree1Model->isMissing(row)) {
                return;
            }
            if (jobs::StatFile(Tree1Model->record(row)->SourceFile).exists && refreshSource(row)) {
                Tree1Model->setMissing(row, false);
            } else {
                stillMissing = true;
            }
        };
        if (Tree1Model->record(job)->IsMerge) {
            for (int m = 0; m < Tree1Model->rowCount(job); ++m) {
                back(Tree1Model->index(m, 0, job));
            }
            if (!stillMissing) {
                Tree1Model->setMissing(job, false);
            }
        } else {
            back(job);
        }
    }
}

void TForm1::RestoreJobListView()
{
    if (!m_jobListScroll) {
        return;
    }
    const int scroll = *m_jobListScroll;
    // The view lays its rows out before it knows how far it can scroll.
    Tree1->doItemsLayout();
    Tree1->verticalScrollBar()->setValue(scroll);
    m_jobListScroll.reset();
    // The focused row is previewed and shown in the selectors, as when the user picks it.
    const QModelIndexList rows = selectedRows();
    if (rows.size() == 1) {
        Tree1Change(rows.first());
    }
    scheduleAfterPaint();
}

void TForm1::showJobListNotice()
{
    if (m_jobListNotice.isEmpty()) {
        return;
    }
    const QString text = m_jobListNotice;
    m_jobListNotice.clear();
    QTimer::singleShot(0, this, [text] { notify(text); });
}

void TForm1::RecordRunOutputs()
{
    RunOutputs.clear();
    const int tasks = FFVCL ? FFVCL->TasksCount() : 0;
    for (int i = 0; i < tasks && i < TaskJobIds.size(); ++i) {
        const QModelIndex row = FindJobRow(TaskJobIds.at(i));
        const jobs::TTree *job = Tree1Model->record(row);
        engine::TOutputOptions output;
        // A merge job's first pass writes temporary files, kept in MergeTemp.
        if (!job || (job->IsMerge && !MergePass) || !FFVCL->GetOutputOptions(i, 0, output)) {
            continue;
        }
        RunOutputs.insert(job->Id, QFile::decodeName(QByteArray::fromStdString(output.FileName)));
    }
    SaveJobList();
}

void TForm1::KeepJobListAtClose()
{
    if (!m_created || !Tree1Model) {
        return;
    }
    if (!RunOutputs.isEmpty() || !MergeTemp.isEmpty()) {
        // The run was stopped by ending the program: its outputs stay as a
        // stopped run leaves them, its jobs can be converted again.
        RunOutputs.clear();
        RemoveMergeTemp();
        for (int i = 0; i < Tree1Model->jobCount(); ++i) {
            jobs::TTree *job = Tree1Model->record(Tree1Model->index(i, 0));
            if (job->State == QLatin1String("Converting") || job->State == QLatin1String("Waiting")) {
                job->State = QStringLiteral("Ready");
            }
        }
    }
    SaveJobList();
    jobs::RunJournal(m_programDir).end();
}
