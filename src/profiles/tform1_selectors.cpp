// The quick output selectors under the job list and the output folder: giving
// the selected jobs a profile, showing a job in the selectors (and in the
// settings dialog's lists), and reading changed choices back into the job.
#include "app/tform1.h"
#include "jobs/jobmodel.h"
#include "profiles/profilemenustate.h"
#include "profiles/quickselectors.h"
#include "profiles/tform_seting.h"
#include "settings/setupini.h"
#include "settings/tinifile.h"
#include "widgets/platformservices.h"
#include "widgets/tyclbutton.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>

namespace {

void showBox(QComboBox *box, const profiles::TSelectorBox &contents)
{
    if (!box) {
        return;
    }
    box->clear();
    box->addItems(contents.Items);
    box->setCurrentIndex(contents.Index);
}

void emptyBox(QComboBox *box)
{
    if (box) {
        box->clear();
        box->setCurrentIndex(-1);
    }
}

// The same position in another list (no position when it has none).
void mirror(QComboBox *from, QComboBox *to)
{
    if (from && to) {
        to->setCurrentIndex(from->currentIndex() < to->count() ? from->currentIndex() : -1);
    }
}

} // namespace

void TForm1::setupSelectors()
{
    for (QComboBox *box : {Video_size, video_quality, audio_quality}) {
        // Choices only: the profile decides what the device takes.
        box->setEditable(false);
        connect(box, &QComboBox::currentIndexChanged, this, [this, box] { Video_sizeChange(box); });
    }
    connect(YCLButton5, &QAbstractButton::clicked, this, &TForm1::YCLButton5Click);
    connect(bsSkinButton1, &QPushButton::clicked, this, &TForm1::bsSkinButton1Click);
    connect(video_name1, &QLineEdit::textChanged, this, &TForm1::video_nameChange);
    connect(video_name, &QLineEdit::textChanged, this, &TForm1::video_nameChange);
}

void TForm1::ApplyProfile(int P)
{
    // Left set on purpose: the callers clear it when their whole change is done.
    Updating = true;
    if (P < 0 || P >= Formats.size()) {
        return;
    }
    const QModelIndexList rows = selectedRows();
    if (rows.isEmpty()) {
        return;
    }
    for (const QModelIndex &job : Tree1Model->walkSelectedJobs(rows)) {
        jobs::TTree *record = Tree1Model->record(job);
        if (profiles::ApplyProfileToJob(*record, Formats[P], P)) {
            FillSelectors(*record, P);
            Tree1Model->recordChanged(job);
        }
    }
    // "Advanced" edits the first selected job's profile, so it needs one.
    const jobs::TTree *first = Tree1Model->record(Tree1Model->jobOf(rows.first()));
    const bool hasProfile = first->ProfileIndex >= 0 && first->ProfileIndex < Formats.size();
    Button_set->setEnabled(hasProfile);
    ProfileSettings1->setEnabled(hasProfile);
}

void TForm1::FillSelectors(jobs::TTree &J, int P)
{
    if (P < 0 || P >= Formats.size()) {
        return;
    }
    // Refilling the lists must not read them back into the job.
    const QScopedValueRollback<bool> quiet(Updating, true);
    m_profileMenuState->setSelectorJob(Tree1Model->jobOf(Tree1Model->indexOf(&J)));
    const profiles::TSelectorContents c = profiles::SelectorContents(J, Formats[P]);
    TForm_seting *dialog = Form_seting;
    if (c.HasPicture) {
        showBox(Video_size, c.Size);
        showBox(video_quality, c.VideoBitrate);
        if (dialog) {
            showBox(dialog->Video_size1, c.Size);
            showBox(dialog->video_quality1, c.VideoBitrate);
            showBox(dialog->Video_FrameRate, c.FrameRate);
            showBox(dialog->Video_Encoder, c.VideoEncoder);
        }
    } else {
        emptyBox(Video_size);
        emptyBox(video_quality);
        if (dialog) {
            for (QComboBox *box :
                 {dialog->Video_size1, dialog->video_quality1, dialog->Video_FrameRate, dialog->Video_Encoder}) {
                emptyBox(box);
            }
        }
    }
    showBox(audio_quality, c.AudioBitrate);
    if (dialog) {
        showBox(dialog->audio_quality1, c.AudioBitrate);
        showBox(dialog->Audio_SampleRate, c.SampleRate);
        showBox(dialog->Channels, c.Channels);
        showBox(dialog->Audio_Encoder, c.AudioEncoder);
    }
}

void TForm1::ClearSelectors()
{
    const QScopedValueRollback<bool> quiet(Updating, true);
    m_profileMenuState->setSelectorJob(QPersistentModelIndex());
    for (QComboBox *box : {Video_size, video_quality, audio_quality}) {
        emptyBox(box);
        box->update();
    }
    if (TForm_seting *dialog = Form_seting) {
        for (QComboBox *box :
             {dialog->Video_size1, dialog->video_quality1, dialog->Video_FrameRate, dialog->Video_Encoder,
              dialog->audio_quality1, dialog->Audio_SampleRate, dialog->Channels, dialog->Audio_Encoder}) {
            emptyBox(box);
        }
    }
}

jobs::TTree *TForm1::SelectorJob()
{
    const QPersistentModelIndex &job = m_profileMenuState->selectorJob();
    return job.isValid() ? Tree1Model->record(job) : nullptr;
}

void TForm1::Video_sizeChange(QObject *Sender)
{
    if (Updating || !Sender || selectedRows().isEmpty()) {
        return;
    }
    // With several rows selected the boxes still show the job last shown alone;
    // that job, and no other, is the one the user is changing.
    const QPersistentModelIndex job = m_profileMenuState->selectorJob();
    if (!job.isValid() || !Tree1Model->record(job)) {
        return;
    }
    TForm_seting *dialog = Form_seting;
    const QString name = Sender->objectName();

    // A choice in a dialog mirror is made in the main list, whose own change
    // then applies it and mirrors it back.
    auto applyMain = [&](QComboBox *main, QComboBox *dialogMirror, profiles::SelectorSource source) {
        profiles::ApplySelectorText(*Tree1Model->record(job), source, main->currentText());
        profiles::ApplyDialogTexts(*Tree1Model->record(job), nullptr);
        mirror(main, dialogMirror);
        Tree1Model->recordChanged(job);
    };
    if (name == QLatin1String("Video_size")) {
        applyMain(Video_size, dialog ? dialog->Video_size1 : nullptr, profiles::SelectorSource::Video_size);
        return;
    }
    if (name == QLatin1String("video_quality")) {
        applyMain(video_quality, dialog ? dialog->video_quality1 : nullptr, profiles::SelectorSource::video_quality);
        return;
    }
    if (name == QLatin1String("audio_quality")) {
        applyMain(audio_quality, dialog ? dialog->audio_quality1 : nullptr, profiles::SelectorSource::audio_quality);
        return;
    }
    if (!dialog) {
        return;
    }
    if (name == QLatin1String("Video_size1")) {
        mirror(dialog->Video_size1, Video_size);
        return;
    }
    if (name == QLatin1String("video_quality1")) {
        mirror(dialog->video_quality1, video_quality);
        return;
    }
    if (name == QLatin1String("audio_quality1")) {
        mirror(dialog->audio_quality1, audio_quality);
        return;
    }
    using Box = profiles::SettingsBox;
    const std::pair<QComboBox *, Box> boxes[] = {
        {dialog->Video_Encoder, Box::Video_Encoder}, {dialog->Video_FrameRate, Box::Video_FrameRate},
        {dialog->AspectRatio, Box::AspectRatio},     {dialog->Norm, Box::Norm},
        {dialog->Audio_Encoder, Box::Audio_Encoder}, {dialog->Audio_SampleRate, Box::Audio_SampleRate},
        {dialog->Channels, Box::Channels},           {dialog->Audio_Volume, Box::Audio_Volume}};
    for (const auto &[box, which] : boxes) {
        if (box == Sender) {
            profiles::ApplySettingsBox(*Tree1Model->record(job), which, box->currentText());
            Tree1Model->recordChanged(job);
            return;
        }
    }
}

void TForm1::YCLButton5Click()
{
    if (!ChooseFolder) {
        return;
    }
    const QString folder = ChooseFolder(QStringLiteral("Please Select Output Folder..."), video_name1->text());
    if (folder.isEmpty()) {
        return;
    }
    video_name1->setText(folder);
    try {
        settings::SetupIni(programDir()).setOutputDir(folder);
    } catch (const settings::EIniFileException &e) {
        if (app::IMessages *messages = app::platform().messages) {
            messages->show(app::IMessages::Kind::Error, e.message());
        }
    }
}

void TForm1::bsSkinButton1Click()
{
    // Passed on even when the folder is gone: the file browser says so itself.
    if (app::IShell *shell = app::platform().shell) {
        shell->open(video_name1->text());
    }
}

void TForm1::video_nameChange()
{
    // The output folder is read when a run builds its output names.
}
