// The main window's side of merging: opening the Merge dialog with the job
// list's files and merge jobs, making the list anew after OK, the first pass's
// tasks of a merge job, the merge pass that joins each merge job's temporary
// files, and the removal of those files.
#include "app/tform1.h"
#include "common/installation.h"
#include "convert/mergeitems.h"
#include "convert/optionsbuilder.h"
#include "convert/tform_convert.h"
#include "convert/tform_merge.h"
#include "engine/ffmpegvcl.h"
#include "engine/probe.h"
#include "jobs/jobmodel.h"
#include "jobs/jobrules.h"
#include "jobs/runjournal.h"
#include "profiles/quickselectors.h"
#include "settings/tform_preferences.h"
#include "widgets/platformservices.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QTreeView>
#include <exception>

namespace {

const QString MergeError =
    QString(10, QLatin1Char(' ')) + QStringLiteral("Merge Error!") + QString(10, QLatin1Char(' '));

// The engine's options hold file names as byte strings, so the path goes through the file system's
// own encoding; QFile::decodeName is the way back.
std::string localPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// Without a message service nothing is shown, so callers carry on the same way whether or not the
// user saw the text.
void warn(const QString &text)
{
    if (app::IMessages *messages = app::platform().messages) {
        messages->show(app::IMessages::Kind::Warning, text);
    }
}

} // namespace

// ------------------------------------------------------------------ Opening the dialog

void TForm1::setupMerge()
{
    connect(button_merge, &QPushButton::clicked, this, &TForm1::button_mergeClick);
    connect(Merge1, &QAction::triggered, this, &TForm1::Merge1Click);
}

// The menu action has its own enabled state, so the button's state is checked here and both ways
// in obey the same condition.
void TForm1::Merge1Click()
{
    if (button_merge->isEnabled()) {
        button_mergeClick();
    }
}

void TForm1::button_mergeClick()
{
    if (!Form_Merge) {
        return;
    }
    Tree1->selectionModel()->clearSelection();
    convert::MergeItems &lists = Form_Merge->Lists;
    // The item number is carried over the clearing of the lists, so numbering goes on from the
    // dialog's previous use instead of starting again.
    const int nextItemNumber = lists.NextItemNumber;
    lists.clear();
    lists.NextItemNumber = nextItemNumber;
    ListBox1.clear();
    MergeClipLists.clear();
    MergeClipIdLists.clear();
    MergeJobCopies.clear();

    for (int i = 0; i < Tree1Model->jobCount(); ++i) {
        const QModelIndex row = Tree1Model->index(i, 0);
        const jobs::TTree *job = Tree1Model->record(row);
        if (!job->IsMerge) {
            lists.addSource(job->SourceFile, QString::number(job->Id));
            continue;
        }
        // ListBox1 and MergeJobCopies grow in step: RebuildMergedJobs finds an item's Id in the
        // first and uses that position in the second. With merge jobs 4 and 9, Id 9 is at position
        // 1 and its copy is MergeJobCopies.at(1).
        ListBox1.append(QString::number(job->Id));
        if (job->SourceFile.isEmpty()) {
            return;
        }
        MergeJobCopies.append(*job);
        QStringList paths;
        QStringList ids;
        for (int c = 0; c < Tree1Model->rowCount(row); ++c) {
            const jobs::TTree *member = Tree1Model->record(Tree1Model->index(c, 0, row));
            // appendEffectRows puts the "Effect" row behind the members, so the member list ends
            // at it.
            if (member->FileName == QLatin1String("Effect")) {
                break;
            }
            if (jobs::IsInfoRow(*member)) {
                continue;
            }
            paths.append(member->SourceFile);
            ids.append(QString::number(member->Id));
        }
        // The dialog shows every merge job, also one whose members are all gone,
        // so that its name and Id stay in step with the copies.
        lists.addItem(job->SourceFile, QString::number(job->Id), paths, ids);
        if (!paths.isEmpty()) {
            MergeClipLists.append(paths);
            MergeClipIdLists.append(ids);
        }
    }

    // The dialog gets the address of the form's own counter, so Ids given out there and Ids given
    // out here come from one sequence and cannot collide.
    Form_Merge->NextJobId = &NextJobId;
    if (Form_Merge->exec() != QDialog::Accepted) {
        return;
    }
    // On OK the dialog's lists replace the ones gathered above. They run parallel to Lists.Items
    // by position, which step 3 of the rebuild depends on.
    MergeClipLists = lists.ClipLists;
    MergeClipIdLists = lists.ClipIdLists;
    RebuildMergedJobs();
}

// ------------------------------------------------------------------ Rebuilding the list

void TForm1::appendMergeMember(const QModelIndex &mergeRow, const QString &path)
{
    jobs::TProbeFacts facts;
    const bool opened = loadIntoProbe(path);
    QCoreApplication::processEvents();
    if (opened) {
        facts = OpenFileFacts();
    } else {
        // The row stays, so the user sees which file went missing; the run
        // refuses it with a message.
        logProbeError(path);
    }
    jobs::TTree member = jobs::MakeJobRecord(path, facts, NextJobId);
    ++NextJobId;
    // A member's output is built from the merge job's record, not from this one, so the columns
    // for profile, size, state and output name stay blank here.
    member.ProfileName.clear();
    member.EstimatedSize.clear();
    member.State.clear();
    member.OutputName.clear();
    member.AudioVolume = -1;
    Tree1Model->appendChild(mergeRow, member);
    if (Probe) {
        Probe->CloseFile();
    }
}

// Shows a job's effects as a subtree: a marker row named "Effect" with one child per value that is
// not zero, such as "Blur = 3". Other loops over the children recognise the marker by that name,
// so the text must stay the same in all of them.
void TForm1::appendEffectRows(const QModelIndex &job)
{
    const jobs::TTree &r = *Tree1Model->record(job);
    jobs::TTree marker;
    marker.FileName = QStringLiteral("Effect");
    const QModelIndex effect = Tree1Model->appendChild(job, marker, true, true);
    const std::pair<const char *, int32_t> values[] = {{"Brightness = ", r.Brightness},
                                                       {"Contrast = ", r.Contrast},
                                                       {"Saturation = ", r.Saturation},
                                                       {"Mosaic = ", r.Mosaic},
                                                       {"Blur = ", r.Blur},
                                                       {"Sharpen = ", r.Sharpen},
                                                       {"Emboss = ", r.Emboss},
                                                       {"Noise = ", r.Noise},
                                                       {"Old Film = ", r.OldFilm},
                                                       {"Red = ", r.Red},
                                                       {"Green = ", r.Green},
                                                       {"Blue = ", r.Blue}};
    for (const auto &[caption, value] : values) {
        if (value != 0) {
            jobs::TTree detail;
            detail.FileName = QString::fromLatin1(caption) + QString::number(value);
            Tree1Model->appendChild(effect, detail);
        }
    }
}

// Brings the job list in line with the accepted dialog in three steps: remove the rows it took
// over, make job rows for files released from merged items, and append the merge jobs anew at the
// end. It needs the lists and copies that button_mergeClick prepared. Updating is raised around
// the row changes and lowered before the final selection is handled.
void TForm1::RebuildMergedJobs()
{
    convert::MergeItems &lists = Form_Merge->Lists;
    closePreviewPlayer(true);
    Updating = true;

    // 1. Rows the dialog took over go; rows of files left alone stay, and so
    // does every row the dialog never showed (made while it was open).
    const QSet<QString> shown(lists.Shown.cbegin(), lists.Shown.cend());
    QHash<QString, qsizetype> sourceAt;
    for (qsizetype i = 0; i < lists.Sources.size(); ++i) {
        sourceAt.insert(lists.Sources.at(i).Id, i);
    }
    QVector<bool> stays(lists.Sources.size(), false);
    QModelIndexList taken;
    for (int i = 0; i < Tree1Model->jobCount(); ++i) {
        const QModelIndex row = Tree1Model->index(i, 0);
        const QString id = QString::number(Tree1Model->record(row)->Id);
        const auto at = sourceAt.constFind(id);
        // Each source entry can keep one row. A second row with the same Id falls through to the
        // test below and goes if the dialog had shown it.
        if (at != sourceAt.cend() && !stays[*at]) {
            stays[*at] = true;
        } else if (shown.contains(id)) {
            taken.append(row);
        }
    }
    // The rows are gathered first and removed together, because removing them inside the loop
    // would shift the indexes still to be visited.
    if (!taken.isEmpty()) {
        Tree1Model->removeIndexes(taken);
    }
    // CurrentJob is a plain pointer to a record, so it must be dropped when its row has just been
    // removed.
    if (CurrentJob && !Tree1Model->indexOf(CurrentJob).isValid()) {
        CurrentJob = nullptr;
    }
    QStringList sourceIds;
    QStringList sourcePaths;
    for (qsizetype i = 0; i < lists.Sources.size(); ++i) {
        // A source without a surviving row can only have come out of a merged item; its path and
        // old Id are kept side by side for step 2.
        if (!stays[i]) {
            sourceIds.append(lists.Sources.at(i).Id);
            sourcePaths.append(lists.Sources.at(i).Text);
        }
    }

    // 2. Files taken out of merged items become job rows again, under their old numbers.
    for (int i = 0; i < sourcePaths.size(); ++i) {
        const QString &path = sourcePaths.at(i);
        QModelIndex row;
        const bool opened = loadIntoProbe(path);
        QCoreApplication::processEvents();
        if (opened) {
            // The row takes back its old Id, so the counter is restored afterwards and no number
            // is used up by AddJobRow.
            const int saved = NextJobId;
            row = AddJobRow(path);
            NextJobId = saved;
            Tree1Model->record(row)->Id = sourceIds.at(i).toInt();
        } else {
            logProbeError(path);
            row = Tree1Model->appendJob(jobs::MakeJobRecord(path, {}, sourceIds.at(i).toInt()), true);
        }
        Updating = true;
        // ApplyProfile is given no row, so the new one is made the sole selection before the call.
        selectOnly(row);
        if (Probe) {
            Probe->CloseFile();
        }
        ApplyProfile(CurrentProfile);
        Updating = false;
    }

    // 3. One merge job per merged item.
    Updating = true;
    for (int k = 0; k < lists.Items.size(); ++k) {
        const convert::TMergeEntry &item = lists.Items.at(k);
        // An Id found here belongs to a merge job that existed before the dialog opened, and its
        // settings are carried over from the copy. A new item gives -1 and starts with blank
        // settings.
        const int copyAt = ListBox1.indexOf(item.Id);
        jobs::TTree record;
        if (copyAt >= 0 && copyAt < MergeJobCopies.size()) {
            record = MergeJobCopies.at(copyAt);
            record.SourceFile = item.Text;
            // A renamed item writes under its new name: the list and the disk agree.
            record.OutputName = item.Text;
            record.FileName = convert::MergeFileNamePart(item.Text);
            record.State = QStringLiteral("Ready");
        } else {
            record.Id = item.Id.toInt();
            record.SourceFile = item.Text;
            record.OutputName = item.Text;
            record.FileName = convert::MergeFileNamePart(item.Text);
            record.IsMerge = true;
            record.ProfileName = QStringLiteral("---");
            record.EstimatedSize = QStringLiteral("---");
            record.State = QStringLiteral("---");
            // An index of -1 means no profile yet, which also keeps the size estimate below from
            // running on a record without bitrates.
            record.ProfileIndex = -1;
            record.AudioVolume = -1;
        }
        const QModelIndex row = Tree1Model->appendJob(record, true);
        MAIN_LOGO->hide();
        if (copyAt < 0) {
            selectOnly(row);
        }
        // ClipLists is matched to Items by position; value() gives an empty list when there is
        // none, so the item then becomes a merge job without members.
        for (const QString &path : lists.ClipLists.value(k)) {
            appendMergeMember(row, path);
        }
        // The effect rows are appended further down, so at this point the children are the members
        // just added and none of the effect rows gets into the sums.
        QVector<jobs::TTree> members;
        for (int c = 0; c < Tree1Model->rowCount(row); ++c) {
            members.append(*Tree1Model->record(Tree1Model->index(c, 0, row)));
        }
        jobs::TTree *job = Tree1Model->record(row);
        convert::SumMergeMembers(*job, members);
        // The members may have changed in the dialog, so a carried-over estimate would no longer
        // fit the new total duration.
        if (job->ProfileIndex != -1) {
            job->EstimatedSize = profiles::EstimateSize(job->Duration, job->VideoBitrate, job->AudioBitrate);
        }
        // Only a new item takes the current profile; applying it to a carried-over job would
        // overwrite the settings just restored from its copy.
        if (copyAt < 0) {
            ApplyProfile(CurrentProfile);
            Updating = true;
        }
        if (job->EffectEnabled) {
            appendEffectRows(row);
        }
        Tree1Model->recordChanged(row);
    }
    Updating = false;
    Tree1Model->recordsChanged();
    const QModelIndexList now = selectedRows();
    if (now.size() == 1) {
        Tree1Change(now.first());
    }
}

// ------------------------------------------------------------------ The first pass

bool TForm1::AddMergeJobTasks(const QModelIndex &row)
{
    jobs::TTree *job = Tree1Model->record(row);
    // These four sizes mark where this merge job's entries begin, so leaveOut can cut each list
    // back to its state before the call without touching the jobs added earlier.
    const int firstTask = FFVCL->TasksCount();
    const qsizetype taskIds = TaskJobIds.size();
    const qsizetype temps = MergeTemp.size();
    const qsizetype fillers = m_mergeFillers.size();
    Merge_ID_LIST.append(QString::number(job->Id));

    // Leaves the merge job out of this run: its tasks and temporary files go.
    auto leaveOut = [&] {
        // Tasks go from the end backwards, which leaves the indexes of the earlier tasks unchanged
        // and TaskJobIds in step with them.
        while (FFVCL->TasksCount() > firstTask) {
            FFVCL->RemoveTask(FFVCL->TasksCount() - 1);
        }
        TaskJobIds.resize(taskIds);
        for (qsizetype i = temps; i < MergeTemp.size(); ++i) {
            QFile::remove(MergeTemp.at(i));
        }
        MergeTemp.resize(temps);
        for (qsizetype i = fillers; i < m_mergeFillers.size(); ++i) {
            QFile::remove(m_mergeFillers.at(i));
        }
        m_mergeFillers.resize(fillers);
        Merge_ID_LIST.removeLast();
        CurrentJob = job;
    };

    // The run's journal, begun by the run button: each file is noted before it is made.
    const jobs::RunJournal journal(m_programDir);
    int members = 0;
    for (int c = 0; c < Tree1Model->rowCount(row); ++c) {
        jobs::TTree *clip = Tree1Model->record(Tree1Model->index(c, 0, row));
        if (!clip || clip->FileName == QLatin1String("Effect") || jobs::IsInfoRow(*clip)) {
            continue;
        }
        // BuildContext takes no argument, so CurrentJob decides whose settings it reads: the
        // member's for the input, then the merge job's for the output.
        CurrentJob = clip;
        const engine::TInputOptions input = convert::BuildInputOptions(BuildContext());
        const int task = convert::AddJobInput(*FFVCL, -1, input, true);
        CurrentJob = job;
        // The merge job's record takes the picture size of the member at hand before its output is
        // built, so each output is worked out from its own source. After the loop the record holds
        // the last member's values.
        job->SourceWidth = clip->SourceWidth;
        job->SourceHeight = clip->SourceHeight;
        job->SourceAspect = clip->SourceAspect;
        if (task < 0) {
            // A merged output without one of its members would be incomplete.
            leaveOut();
            warn(QStringLiteral("Can not open \"%1\".\r\"%2\" is not merged in this run.")
                     .arg(clip->SourceFile, job->SourceFile));
            return true;
        }
        ++members;
        const convert::TBuildContext context = BuildContext();
        engine::TOutputOptions output = convert::BuildOutputOptions(context);
        convert::FixMergeMemberOutput(output);
        convert::AddMemberChapter(output, clip->SourceFile);
        // A member without sound and of unknown length gets no filler, since there is no length to
        // write. If writing the file fails, the task goes on with the member's own streams.
        if (!clip->HasAudio && clip->Duration > 0) {
            // Silence of the member's length, so the sound runs on through it.
            const QString silence = convert::FreeOutputName(common::UserPath(m_programDir, common::UserFile::Merge),
                                                            QStringLiteral("Merge_Silence"), QStringLiteral(".wav"));
            journal.noteTemporary(silence);
            if (convert::WriteSilenceWav(silence, clip->Duration)) {
                m_mergeFillers.append(silence);
                engine::TInputOptions quiet;
                engine::InitInputOptions(quiet);
                quiet.FileName = localPath(silence);
                convert::AddJobInput(*FFVCL, task, quiet, false);
            }
        }
        // Pictures are added only when the merged output has video and this member has none. In a
        // merge of sound files alone, no task gets black pictures.
        if (!clip->HasVideo && job->HasVideo && !output.VideoDisable && clip->Duration > 0) {
            // Black pictures of the member's length, so the pictures run on
            // through it and the joined video has no hole.
            const QString black = convert::FreeOutputName(common::UserPath(m_programDir, common::UserFile::Merge),
                                                          QStringLiteral("Merge_Black"), QStringLiteral(".ppm"));
            journal.noteTemporary(black);
            if (convert::WriteBlackPicture(black)) {
                m_mergeFillers.append(black);
                engine::TInputOptions pictures;
                engine::InitInputOptions(pictures);
                pictures.FileName = localPath(black);
                // The single picture is stretched to the member's length by input options, at the
                // output's own frame rate.
                pictures.ExtOptions =
                    convert::BlackPicturesInputOptions(clip->Duration, QString::fromStdString(output.FrameRate))
                        .toStdString();
                convert::AddJobInput(*FFVCL, task, pictures, false);
            }
        }
        journal.noteTemporary(QFile::decodeName(QByteArray::fromStdString(output.FileName)));
        if (!convert::SetJobOutput(*FFVCL, context, task, output)) {
            return false;
        }
    }
    if (members == 0) {
        leaveOut();
        return true;
    }
    // A single blank closes this merge job's group of files. Two merge jobs with two files and one
    // give a, b, " ", c, " ", and the n-th blank belongs to the n-th entry of Merge_ID_LIST, so
    // both lists must grow and shrink together.
    MergeTemp.append(QStringLiteral(" "));
    return true;
}

void TForm1::RemoveMergeTemp()
{
    for (const QString &file : std::as_const(MergeTemp)) {
        // The blanks that close the groups are no file names and are passed over.
        if (file != QLatin1String(" ")) {
            QFile::remove(file);
        }
    }
    for (const QString &file : std::as_const(m_mergeFillers)) {
        QFile::remove(file);
    }
    MergeTemp.clear();
    m_mergeFillers.clear();
    m_failedMergeJobs.clear();
}

// Notes the merge jobs that lost a member during the first pass, so that the merge pass skips
// them. During the merge pass the task numbers mean joins, hence the early return. A job with two
// failed members is listed twice, which does no harm because the list is only searched and
// cleared.
void TForm1::MergeMemberEnded(int taskIndex, bool finished)
{
    if (MergePass || finished || taskIndex < 0 || taskIndex >= TaskJobIds.size()) {
        return;
    }
    const QModelIndex row = FindJobRow(TaskJobIds.at(taskIndex));
    if (row.isValid() && Tree1Model->record(row)->IsMerge) {
        m_failedMergeJobs.append(TaskJobIds.at(taskIndex));
    }
}

// ------------------------------------------------------------------ The merge pass

void TForm1::Timer_mergeTimer()
{
    try {
        FFVCL->ClearTasks();
    } catch (const std::exception &) {
        return; // the engine still counts tasks as working: next tick
    }
    Timer_merge->stop();
    // The silence and black pictures have been converted into the temporary files.
    for (const QString &file : std::as_const(m_mergeFillers)) {
        QFile::remove(file);
    }
    m_mergeFillers.clear();

    // The scratch record is a member of the form because CurrentJob points to it while the
    // contexts are built. The pointer is reset after the loop.
    m_mergeScratch = jobs::TTree{};
    jobs::TTree &S = m_mergeScratch;
    QStringList group;
    QStringList joined; // the merge jobs given a task, in task order
    QVector<int> joinOfTask; // each task's merge job, by its place in the run's merge jobs
    QStringList refused; // merge jobs whose output could not be made, with the reason
    int g = 0;
    for (const QString &entry : std::as_const(MergeTemp)) {
        if (entry != QLatin1String(" ")) {
            group.append(entry);
            continue;
        }
        const QString id = Merge_ID_LIST.value(g);
        // The count moves on before any of the skips below, so a merge job left out still uses up
        // its number and the following groups keep their own Ids.
        ++g;
        const QModelIndex row = FindJobRow(id);
        jobs::TTree *M = row.isValid() ? Tree1Model->record(row) : nullptr;
        // A member that failed in the first pass would leave a gap: no join.
        bool complete = M && !m_failedMergeJobs.contains(id);
        for (const QString &file : std::as_const(group)) {
            // A missing file has size 0 in QFileInfo, so this catches both absent and empty files.
            // A group with no files passes here but gets no task, because t stays -1.
            complete = complete && QFileInfo(file).size() > 0;
        }
        // The group is copied and emptied before the skip, otherwise the files of an incomplete
        // merge job would run into the next one.
        const QStringList files = group;
        group.clear();
        if (!complete) {
            continue;
        }
        int t = -1;
        bool first = true;
        for (const QString &file : files) {
            S = jobs::TTree{};
            S.Id = NextJobId++;
            S.SourceFile = file;
            S.OutputName = file;
            CurrentJob = &S;
            const engine::TInputOptions input = convert::BuildInputOptions(BuildContext());
            // The first file creates the task and the others are added to it as further inputs. If
            // one of them fails, the whole task is removed, since a join of the remaining files
            // would be incomplete.
            if (first) {
                t = convert::AddJobInput(*FFVCL, t, input, true);
                first = false;
                if (t < 0) {
                    break;
                }
            } else if (!FFVCL->AddInputFile(t, input.FileName, input)) {
                FFVCL->RemoveTask(t);
                t = -1;
                break;
            }
        }
        if (t < 0) {
            continue;
        }
        MergePass = true;
        // S still describes the last temporary file. It now takes the merge job's name, format and
        // picture and sound settings, but keeps its own scratch Id, which is why the journal is
        // given M->Id.
        S.SourceFile = M->SourceFile;
        S.OutputName = M->OutputName;
        S.Extension = M->Extension;
        S.Width = M->Width;
        S.Height = M->Height;
        S.VideoBitrate = M->VideoBitrate;
        S.FrameRate = M->FrameRate;
        S.SampleRate = M->SampleRate;
        S.AudioBitrate = M->AudioBitrate;
        S.Channels = M->Channels;
        S.Interpolation = M->Interpolation;
        S.ResizeStyle = M->ResizeStyle;
        S.Zoom = M->Zoom;
        S.Norm = M->Norm;
        S.AudioVolume = M->AudioVolume;
        S.FormatTag = M->FormatTag;
        S.Formate = M->Formate;
        S.ProfileName = M->ProfileName;
        S.State = QStringLiteral("Ready");
        S.AspectRatio = QStringLiteral("1");
        // For the join the record counts as an ordinary job with nothing to clip, crop or filter:
        // the streams are copied as they are, and a copied stream offers no decoded pictures to
        // change.
        S.IsMerge = false;
        S.EffectEnabled = false;
        S.ClipEnabled = false;
        S.CropEnabled = false;
        S.VideoEncoder = QStringLiteral("copy");
        S.AudioEncoder = QStringLiteral("copy");
        CurrentJob = &S;
        const convert::TBuildContext context = BuildContext();
        const engine::TOutputOptions output = convert::BuildOutputOptions(context);
        jobs::RunJournal(m_programDir).noteOutput(M->Id, QFile::decodeName(QByteArray::fromStdString(output.FileName)));
        if (!convert::SetJobOutput(*FFVCL, context, t, output)) {
            // Only this merge job goes without its output (SetJobOutput took
            // its task away again); the others of the run are joined as usual.
            refused.append(QStringLiteral("\"%1\": %2")
                               .arg(M->SourceFile, QString::fromStdString(FFVCL->LastErrMsg())));
            continue;
        }
        // Both lists grow only once a task has its output, so entry i of each stands for engine
        // task i. If the second of three merge jobs lost a member, joinOfTask is 0, 2 and the
        // run's gauge treats join 1 as over.
        joined.append(id);
        joinOfTask.append(g - 1);
    }
    CurrentJob = nullptr;
    Merge_ID_LIST.clear();

    if (!refused.isEmpty()) {
        warn(MergeError + QLatin1Char('\r') + refused.join(QLatin1Char('\r')));
    }
    // With a refusal and no join left, the run ends here: the dialog closes and the action chosen
    // for the end of a run is not carried out. If at least one join was set up, the run goes on
    // after the warning.
    if (!refused.isEmpty() && joined.isEmpty()) {
        FFVCL->ClearTasks();
        ShowRunFinished();
        if (Form_Convert) {
            Form_Convert->close();
        }
        return;
    }
    // From here on task numbers count joins instead of members, so the Ids looked up by task
    // number are replaced before the engine starts.
    TaskJobIds = joined;
    // Set again because the loop may have skipped all merge jobs before reaching its own
    // assignment.
    MergePass = true;
    if (FFVCL->TasksCount() == 0) {
        // Every merge job of the run lost a member: nothing is left to join.
        ShowRunFinished();
        RunAfterDoneAction(Form_Preferences ? Form_Preferences->ComboBox1->currentIndex() : 0);
        return;
    }
    // Copied streams are not decoded, so there are no pictures to preview during the joins.
    FFVCL->SetPreviewBitmap(false);
    if (Form_Convert) {
        Form_Convert->PREVIEW_CHECK->setEnabled(false);
    }
    RecordRunOutputs();
    // One join at a time, whatever the first pass ran; the run's gauge and
    // time left go on through them.
    RunQueue.startJoins(joinOfTask);
    if (Form_Convert && Form_Convert->slotCount() > 1) {
        Form_Convert->Label1->setText(QueueText());
    }
    // The engine starts last, when the Ids and the estimate already follow the new task numbers;
    // an earlier start could report progress against the first pass's entries.
    FFVCL->StartTask(1);
}
