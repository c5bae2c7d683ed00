// The main window's side of the clip editor: opening it for the selected job
// and showing an accepted range as the "Clip" rows under the job.
#include "app/tform1.h"
#include "editors/cliprange.h"
#include "editors/editfit.h"
#include "editors/tform_clip.h"
#include "engine/player.h"
#include "jobs/jobmodel.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTreeView>

void TForm1::setupClip()
{
    connect(button_clip, &QAbstractButton::clicked, this, &TForm1::button_clipClick);
    connect(Clip1, &QAction::triggered, this, &TForm1::Clip1Click);
    connect(AddClip1, &QAction::triggered, this, &TForm1::AddClip1Click);
}

void TForm1::Clip1Click()
{
    // The menu action has its own enabled state, so the button's is checked here to keep both
    // under one rule.
    if (button_clip->isEnabled()) {
        button_clipClick();
    }
}

void TForm1::AddClip1Click()
{
    if (button_clip->isEnabled()) {
        button_clipClick();
    }
}

void TForm1::button_clipClick()
{
    const QModelIndexList rows = selectedRows();
    if (rows.isEmpty()) {
        return;
    }
    // A persistent index, because exec() runs its own event loop in which rows can move or vanish;
    // it follows the job's row and turns invalid if that row is removed.
    const QPersistentModelIndex job = Tree1Model->jobOf(rows.first());
    CurrentJob = Tree1Model->record(job);
    if (!CurrentJob || CurrentJob->IsMerge) {
        return; // merge jobs cannot be clipped
    }
    if (!Form_clip) {
        return;
    }
    FFPlayer->Deinterlace = PreviewDeinterlace();
    Form_clip->setPlayer(m_sharedPlayer);
    Form_clip->ClipFileName = CurrentJob->SourceFile;
    Form_clip->Job = CurrentJob;
    // Closes whatever the main window plays before the dialog starts using the same player.
    YCLButton_stopClick();
    const int answer = Form_clip->exec();
    // The dialog object outlives this call, so it must not keep a pointer to a record that may be
    // deleted later.
    Form_clip->Job = nullptr;
    // The list may have changed under a modal dialog only through this job's row.
    jobs::TTree *record = job.isValid() ? Tree1Model->record(job) : nullptr;
    if (answer != QDialog::Accepted || !record) {
        return;
    }
    // Start and end both 0 mean that no range was set: even after OK, the job's clip flag,
    // estimated size and rows stay as they were.
    if (record->ClipStart == 0 && record->ClipEnd == 0) {
        return;
    }
    record->ClipEnabled = true;
    record->EstimatedSize =
        editors::ClipEstimatedSize(record->ClipStart, record->ClipEnd, record->VideoBitrate, record->AudioBitrate);
    const QModelIndex jobIndex = job;
    // Runs from the last row to the first, because a removal shifts the rows after it: going
    // forwards, removing row 1 would move row 2 into its place and the loop would step past it.
    for (int i = Tree1Model->rowCount(jobIndex) - 1; i >= 0; --i) {
        const QModelIndex child = Tree1Model->index(i, 0, jobIndex);
        const jobs::TTree *row = Tree1Model->record(child);
        if (row && row->FileName == QLatin1String("Clip")) {
            Tree1Model->removeRows(i, 1, jobIndex);
        }
    }
    jobs::TTree marker;
    // This text is also what the loop above searches for the next time, so the two must stay the
    // same.
    marker.FileName = QStringLiteral("Clip");
    const QModelIndex clip = Tree1Model->appendChild(jobIndex, marker, true, true);
    // The details hang under the marker and not under the job, so removing the marker takes them
    // along.
    for (const QString &text : editors::ClipDetailTexts(record->ClipStart, record->ClipEnd)) {
        jobs::TTree detail;
        detail.FileName = text;
        Tree1Model->appendChild(clip, detail);
    }
    Tree1Model->recordChanged(jobIndex);
    Tree1->selectionModel()->clearSelection();
    Tree1->selectionModel()->setCurrentIndex(clip, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Tree1->expand(clip);
}
