// The main window's side of the crop and effect editors: opening them for the
// focused job and, on OK, the marker row with its detail rows under the job.
#include "app/tform1.h"
#include "editors/tform_crop.h"
#include "editors/tform_effect.h"
#include "engine/probe.h"
#include "jobs/jobmodel.h"
#include "widgets/platformservices.h"

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>

namespace {

// Shown when the data file needed by the effect editor cannot be loaded.
const QString RequiredFilesMissing = QStringLiteral("Can not find required files, please reinstall!");

// Marker and detail rows carry only a text, kept in FileName; the other fields keep their
// defaults.
jobs::TTree detailRecord(const QString &text)
{
    jobs::TTree record;
    record.FileName = text;
    return record;
}

} // namespace

// Each editor is reached from a button and two menu actions. Call this once, after the widgets and
// actions exist: a second call would connect every signal twice, and one click would run its
// handler twice.
void TForm1::setupEditors()
{
    connect(Button_Crop, &QAbstractButton::clicked, this, &TForm1::Button_CropClick);
    connect(Crop1, &QAction::triggered, this, &TForm1::Crop1Click);
    connect(AddCrop1, &QAction::triggered, this, &TForm1::AddCrop1Click);
    connect(button_effect, &QAbstractButton::clicked, this, &TForm1::button_effectClick);
    connect(Effects1, &QAction::triggered, this, &TForm1::Effects1Click);
    connect(Effect1, &QAction::triggered, this, &TForm1::Effect1Click);
}

// Replaces the marker row `marker` under the job row with a fresh, checked one
// holding the given detail rows, selects it alone and expands it.
static QModelIndex replaceMarkerRow(TForm1 &form, const QModelIndex &jobRow, const QString &marker,
                                    const QStringList &details)
{
    jobs::JobModel &model = *form.Tree1Model;
    // The old markers are collected first and removed in one call, since removing them inside the
    // loop would shift the rows still to be visited. Matching is by the marker's text, so "Crop"
    // and "Effect" rows do not replace each other.
    QModelIndexList old;
    for (int i = 0; i < model.rowCount(jobRow); ++i) {
        const QModelIndex child = model.index(i, 0, jobRow);
        if (const jobs::TTree *r = model.record(child); r && r->FileName == marker) {
            old.append(child);
        }
    }
    if (!old.isEmpty()) {
        model.removeIndexes(old);
    }
    // The new marker goes to the end of the job's children, so a marker edited again moves behind
    // the others.
    const QModelIndex row = model.appendChild(jobRow, detailRecord(marker), true, true);
    for (const QString &text : details) {
        model.appendChild(row, detailRecord(text));
    }
    form.Tree1->selectionModel()->clearSelection();
    form.Tree1->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    form.Tree1->expand(row);
    return row;
}

void TForm1::Button_CropClick()
{
    const QModelIndexList rows = selectedRows();
    if (rows.isEmpty() || !Form_crop) {
        return;
    }
    const QModelIndex jobRow = Tree1Model->jobOf(rows.first());
    jobs::TTree *job = Tree1Model->record(jobRow);
    if (!job) {
        return;
    }
    // Set before the merge test, so a merge job becomes the current job too, although the editor
    // does not open for it.
    CurrentJob = job;
    if (job->IsMerge) {
        return;
    }
    YCLButton_stopClick();
    Form_crop->CurrentJob = job;
    // A file already chosen for the preview takes precedence; otherwise the one belonging to the
    // job's row is used.
    Form_crop->PreviewFileName = PreviewFileName.isEmpty() ? PreviewFileOf(jobRow) : PreviewFileName;
    Form_crop->Deinterlace = PreviewDeinterlace();
    if (Form_crop->exec() != QDialog::Accepted) {
        return;
    }
    // The modal dialog kept the list as it was; the job's row is looked up again all the same.
    const QModelIndex row = Tree1Model->indexOf(job);
    // Even after OK, a value of 0 or less in edit_x or edit_y leaves the crop flag and the rows
    // untouched.
    if (!row.isValid() || Form_crop->edit_x->value() <= 0 || Form_crop->edit_y->value() <= 0) {
        return;
    }
    job->CropEnabled = true;
    // The texts come from the job's own fields, not from the dialog's controls. The fields are
    // edges, so the size is their difference: left 10, right 650, top 20 and bottom 500 give "640
    // X 480".
    replaceMarkerRow(*this, row, QStringLiteral("Crop"),
                     {QStringLiteral("Left = %1").arg(job->CropLeft),
                      QStringLiteral("Right   = %1").arg(job->CropRight), QStringLiteral("Top = %1").arg(job->CropTop),
                      QStringLiteral("Bottom = %1").arg(job->CropBottom),
                      QStringLiteral("Cropped area size = %1 X %2")
                          .arg(job->CropRight - job->CropLeft)
                          .arg(job->CropBottom - job->CropTop)});
}

void TForm1::Crop1Click()
{
    // No look at the button's state here, unlike the effect actions; Button_CropClick itself
    // returns when there is no selection, dialog or job.
    Button_CropClick();
}

void TForm1::AddCrop1Click()
{
    Button_CropClick();
}

void TForm1::button_effectClick()
{
    // The data file is loaded before the selection is looked at, so a missing file is reported
    // even with no job selected. Once loaded it stays open in Probe, which is why the returns
    // before the dialog close it again.
    if (!Probe || !Probe->LoadFile(QFile::encodeName(programFile(QStringLiteral("data/oldfilm.dat"))).toStdString())) {
        // Without a message service the click ends silently.
        if (app::IMessages *messages = app::platform().messages) {
            messages->show(app::IMessages::Kind::Warning, RequiredFilesMissing);
        }
        return;
    }
    const QModelIndexList rows = selectedRows();
    if (rows.isEmpty() || !Form_effect) {
        Probe->CloseFile();
        return;
    }
    const QModelIndex jobRow = Tree1Model->jobOf(rows.first());
    jobs::TTree *job = Tree1Model->record(jobRow);
    if (!job) {
        Probe->CloseFile();
        return;
    }
    // There is no merge test here, so unlike the crop editor this one also opens for merge jobs.
    CurrentJob = job;
    Form_effect->CurrentJob = job;
    Form_effect->PreviewFileName = PreviewFileName.isEmpty() ? PreviewFileOf(jobRow) : PreviewFileName;
    Form_effect->Deinterlace = PreviewDeinterlace();
    // Only lent to the dialog; this window keeps ownership of the probe.
    Form_effect->Probe = Probe.get();
    if (Form_effect->exec() != QDialog::Accepted) {
        return;
    }
    // Looked up again after the dialog's event loop; job is written to only once its row has been
    // found.
    const QModelIndex row = Tree1Model->indexOf(job);
    if (!row.isValid()) {
        return;
    }
    job->EffectEnabled = true;
    // The order of this table is the order of the detail rows.
    const std::pair<const char *, int32_t> values[] = {
        {"Brightness = ", job->Brightness},
        {"Contrast = ", job->Contrast},
        {"Saturation = ", job->Saturation},
        {"Mosaic = ", job->Mosaic},
        {"Blur = ", job->Blur},
        {"Sharpen = ", job->Sharpen},
        {"Emboss = ", job->Emboss},
        {"Noise = ", job->Noise},
        {"Old Film = ", job->OldFilm},
        {"Red = ", job->Red},
        {"Green = ", job->Green},
        {"Blue = ", job->Blue},
    };
    QStringList details;
    for (const auto &[label, value] : values) {
        // An effect at 0 gets no row: Brightness 10, Blur 0 and Red -5 give just "Brightness = 10"
        // and "Red = -5". With all values at 0 the marker is still added, without details, and
        // EffectEnabled stays true.
        if (value != 0) {
            details.append(QLatin1String(label) + QString::number(value));
        }
    }
    replaceMarkerRow(*this, row, QStringLiteral("Effect"), details);
}

void TForm1::Effects1Click()
{
    // Triggering the action does nothing while the button is disabled, so the button's state
    // governs both ways in.
    if (button_effect->isEnabled()) {
        button_effectClick();
    }
}

void TForm1::Effect1Click()
{
    if (button_effect->isEnabled()) {
        button_effectClick();
    }
}
