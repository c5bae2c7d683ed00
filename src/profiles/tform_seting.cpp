/*
 * Edits the main window's selected job live: the format lists report to the main window's change
 * handler, the track lists to tracksChanged, which writes the job itself. OK therefore has nothing
 * left to store, and the work lies in undoing: FormActivate copies the job's parameters, state and
 * track choices when the dialog shows, and reject puts them back. While code refills lists, a flag
 * is up (Updating in the main window, m_filling here) and tracksChanged ignores the signals.
 * Closing either way emits finished, which makes showTrackRows rewrite the job's track rows in the
 * tree.
 */
#include "profiles/tform_seting.h"

#include "app/tform1.h"
#include "convert/optionsbuilder.h"
#include "jobs/jobmodel.h"
#include "jobs/jobrules.h"
#include "profiles/quickselectors.h"
#include "profiles/tform_savepro.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

QComboBox *list(QWidget *parent, const char *name, const QStringList &items = {})
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->addItems(items);
    // Chosen, never typed: the profile decides what the device takes.
    box->setEditable(false);
    box->setMinimumWidth(120);
    // The width follows the minimum contents length and not the longest item, so a long track
    // title cannot push the columns of the fixed-size dialog apart.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return box;
}

QLabel *label(QWidget *parent, const QString &text, QWidget *buddy)
{
    auto *l = new QLabel(text, parent);
    l->setBuddy(buddy);
    return l;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default unless told otherwise, and the focused one would
    // then take Enter. With this off, Enter goes to the button marked as default, which is OK.
    b->setAutoDefault(false);
    b->setMinimumWidth(86);
    return b;
}

// Both groups share one column grid, so their labels and lists line up.
void alignColumns(QGridLayout *grid)
{
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    // Columns 0 and 2 hold the captions and get the same minimum width in each group; columns 1
    // and 3 hold the lists and share the remaining width equally.
    grid->setColumnMinimumWidth(0, 80);
    grid->setColumnMinimumWidth(2, 80);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
}

} // namespace

// m_main stays null when the parent is not a TForm1. The handlers then find no job and do nothing,
// so each of them tests m_main before using it.
TForm_seting::TForm_seting(QWidget *parent) : QDialog(parent), m_main(qobject_cast<TForm1 *>(parent))
{
    setObjectName(QStringLiteral("Form_seting"));
    setWindowTitle(QStringLiteral("Profile settings"));
    // No title-bar buttons: the dialog is left through its own buttons (or Escape, which cancels).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(600, 500);

    auto *video = new QGroupBox(QStringLiteral("Video"), this);
    video->setObjectName(QStringLiteral("GroupBox_video"));
    Video_size1 = list(video, "Video_size1");
    video_quality1 = list(video, "video_quality1");
    Video_Encoder = list(video, "Video_Encoder");
    Video_FrameRate = list(video, "Video_FrameRate");
    AspectRatio = list(video, "AspectRatio", {"Auto", "4:3", "16:9", "37:20", "47:20"});
    Norm = list(video, "Norm");
    auto *v = new QGridLayout(video);
    alignColumns(v);
    v->addWidget(label(video, QStringLiteral("Resolution:"), Video_size1), 0, 0);
    v->addWidget(Video_size1, 0, 1);
    v->addWidget(label(video, QStringLiteral("Bit Rate:"), video_quality1), 0, 2);
    v->addWidget(video_quality1, 0, 3);
    v->addWidget(label(video, QStringLiteral("Encoder:"), Video_Encoder), 1, 0);
    v->addWidget(Video_Encoder, 1, 1);
    v->addWidget(label(video, QStringLiteral("Frame Rate:"), Video_FrameRate), 1, 2);
    v->addWidget(Video_FrameRate, 1, 3);
    v->addWidget(label(video, QStringLiteral("Aspect Ratio:"), AspectRatio), 2, 0);
    v->addWidget(AspectRatio, 2, 1);
    Label_Norm = label(video, QStringLiteral("Norm:"), Norm);
    Label_Norm->setObjectName(QStringLiteral("Label_Norm"));
    v->addWidget(Label_Norm, 2, 2);
    v->addWidget(Norm, 2, 3);
    Label_Norm->hide();
    Norm->hide();

    auto *audio = new QGroupBox(QStringLiteral("Audio"), this);
    audio->setObjectName(QStringLiteral("GroupBox_audio"));
    Channels = list(audio, "Channels");
    audio_quality1 = list(audio, "audio_quality1");
    Audio_Encoder = list(audio, "Audio_Encoder");
    Audio_SampleRate = list(audio, "Audio_SampleRate");
    // Index 0 must remain "Keep original volume": resetJob selects it by position when it sets the
    // job's AudioVolume to -1.
    Audio_Volume =
        list(audio, "Audio_Volume", {"Keep original volume", "255", "225", "200", "180", "150", "100", "50", "0"});
    auto *a = new QGridLayout(audio);
    alignColumns(a);
    a->addWidget(label(audio, QStringLiteral("Channels:"), Channels), 0, 0);
    a->addWidget(Channels, 0, 1);
    a->addWidget(label(audio, QStringLiteral("Bit Rate:"), audio_quality1), 0, 2);
    a->addWidget(audio_quality1, 0, 3);
    a->addWidget(label(audio, QStringLiteral("Encoder:"), Audio_Encoder), 1, 0);
    a->addWidget(Audio_Encoder, 1, 1);
    a->addWidget(label(audio, QStringLiteral("Sample Rate:"), Audio_SampleRate), 1, 2);
    a->addWidget(Audio_SampleRate, 1, 3);
    a->addWidget(label(audio, QStringLiteral("Volume:"), Audio_Volume), 2, 0);
    a->addWidget(Audio_Volume, 2, 1);

    auto *tracks = new QGroupBox(QStringLiteral("Tracks"), this);
    tracks->setObjectName(QStringLiteral("GroupBox_tracks"));
    Audio_Track = list(tracks, "Audio_Track");
    Subtitle_Track = list(tracks, "Subtitle_Track");
    // The order carries meaning: fillTracks and tracksChanged treat index 1 as burned in and index
    // 0 as soft.
    Subtitle_Mode = list(tracks, "Subtitle_Mode",
                         {QStringLiteral("Soft (can be switched off)"), QStringLiteral("Burned into the picture")});
    Subtitle_Forced = new QCheckBox(QStringLiteral("Forced only"), tracks);
    Subtitle_Forced->setObjectName(QStringLiteral("Subtitle_Forced"));
    Subtitle_Forced->setToolTip(QStringLiteral("Only the subtitles for foreign speech"));
    auto *t = new QGridLayout(tracks);
    alignColumns(t);
    t->addWidget(label(tracks, QStringLiteral("Audio Track:"), Audio_Track), 0, 0);
    t->addWidget(Audio_Track, 0, 1, 1, 3);
    t->addWidget(label(tracks, QStringLiteral("Subtitles:"), Subtitle_Track), 1, 0);
    t->addWidget(Subtitle_Track, 1, 1, 1, 3);
    t->addWidget(label(tracks, QStringLiteral("Show as:"), Subtitle_Mode), 2, 0);
    t->addWidget(Subtitle_Mode, 2, 1, 1, 2);
    t->addWidget(Subtitle_Forced, 2, 3);

    bsSkinButton3 = button(this, "bsSkinButton3", QStringLiteral("Save as"));
    bsSkinButton1 = button(this, "bsSkinButton1", QStringLiteral("Default"));
    Button_OK = button(this, "Button_OK", QStringLiteral("OK"));
    bsSkinButton2 = button(this, "bsSkinButton2", QStringLiteral("Cancel"));
    Button_OK->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(bsSkinButton3);
    buttons->addWidget(bsSkinButton1);
    buttons->addStretch();
    buttons->addWidget(Button_OK);
    buttons->addWidget(bsSkinButton2);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(12);
    layout->addWidget(video);
    layout->addWidget(audio);
    layout->addWidget(tracks);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(bsSkinButton3, &QPushButton::clicked, this, &TForm_seting::bsSkinButton3Click);
    connect(bsSkinButton1, &QPushButton::clicked, this, &TForm_seting::bsSkinButton1Click);
    // Goes to the accept() inherited from QDialog, which just closes, since the job already holds
    // the choices.
    connect(Button_OK, &QPushButton::clicked, this, &TForm_seting::accept);
    connect(bsSkinButton2, &QPushButton::clicked, this, &TForm_seting::bsSkinButton2Click);

    // Connected after the lists were created with their fixed items, so building the dialog
    // triggers no handler. The handler reads all the track controls anew, so it need not know
    // which one changed.
    for (QComboBox *box : {Audio_Track, Subtitle_Track, Subtitle_Mode}) {
        connect(box, &QComboBox::currentIndexChanged, this, &TForm_seting::tracksChanged);
    }
    connect(Subtitle_Forced, &QCheckBox::toggled, this, &TForm_seting::tracksChanged);
    // finished is emitted for OK and Cancel alike. After Cancel the rows show the restored
    // choices, because reject() puts them back before it calls the base class.
    connect(this, &QDialog::finished, this, &TForm_seting::showTrackRows);

    // Every list is a selector of the main window: a choice changes the job at once.
    if (m_main) {
        for (QComboBox *box : {Video_size1, video_quality1, Video_FrameRate, Video_Encoder, AspectRatio, Norm,
                               audio_quality1, Audio_SampleRate, Channels, Audio_Encoder, Audio_Volume}) {
            // The box is captured so that the shared handler knows which list was changed. With
            // m_main as context object, the connection ends when the main window is destroyed.
            connect(box, &QComboBox::currentIndexChanged, m_main,
                    [main = m_main, box] { main->Video_sizeChange(box); });
        }
    }
}

void TForm_seting::showEvent(QShowEvent *event)
{
    // The copy is taken once per opening: becoming active again after the
    // "Save Profile As" box must not move what "Cancel" goes back to.
    FormActivate();
    QDialog::showEvent(event);
}

// Cancel needs three separate copies: the parameters, the state text and the track choices.
// Without a job they are emptied or left unused, "Save as" is disabled and the track lists are
// filled from no source.
void TForm_seting::FormActivate()
{
    const jobs::TTree *job = m_main ? m_main->SelectorJob() : nullptr;
    if (!job) {
        m_copy = profiles::TProfileParameters{};
        m_copyState.clear();
        bsSkinButton3->setEnabled(false);
        m_tracks = jobs::TSourceTracks{};
        fillTracks();
        return;
    }
    m_copy = profiles::ParametersOf(*job);
    m_copyState = job->State;
    m_copyTracks = choiceOf(*job);
    fillTracks();
    // A saved profile is saved already; only a shipped profile's variant is new.
    bsSkinButton3->setEnabled(job->ProfileIndex >= 0 && job->ProfileIndex <= m_main->LastBaseFormat);
}

// Works in a fixed order: the job gets its values first, then the lists are refilled from the job,
// and the model is told last, when everything is in place. Track choices are not written here;
// reject() restores them itself.
void TForm_seting::resetJob(const profiles::TProfileParameters &p)
{
    jobs::TTree *job = m_main ? m_main->SelectorJob() : nullptr;
    if (!job) {
        return;
    }
    profiles::PutParameters(*job, p);
    job->AspectRatio = QStringLiteral("Auto");
    job->AudioVolume = -1;
    profiles::ApplyDialogTexts(*job, nullptr);
    {
        // The index changes below fire the same signals as a user's choice. Updating marks them as
        // made by code, and the rollback gives the flag its former value when the block ends, also
        // after an exception. A job can only have come from m_main, so the pointer is set here.
        const QScopedValueRollback<bool> quiet(m_main->Updating, true);
        AspectRatio->setCurrentIndex(AspectRatio->findText(QStringLiteral("Auto")));
        Audio_Volume->setCurrentIndex(0);
        m_main->FillSelectors(*job, job->ProfileIndex);
    }
    m_main->Tree1Model->recordChanged(m_main->Tree1Model->indexOf(job));
}

void TForm_seting::bsSkinButton1Click()
{
    const jobs::TTree *job = m_main ? m_main->SelectorJob() : nullptr;
    // Formats.at() needs an index in range, so a job without a valid profile keeps its values.
    if (!job || job->ProfileIndex < 0 || job->ProfileIndex >= m_main->Formats.size()) {
        return;
    }
    resetJob(profiles::ParametersOf(m_main->Formats.at(job->ProfileIndex)));
}

void TForm_seting::bsSkinButton2Click()
{
    // Takes the same path as Escape, so the restoring is written only once.
    reject();
}

// Undoes the live edits before closing. The steps depend on each other: fillTracks reads the
// choices that putChoice has just written, and the base call at the end emits finished, whose
// handler reads the restored job.
void TForm_seting::reject()
{
    resetJob(m_copy);
    if (jobs::TTree *job = m_main ? m_main->SelectorJob() : nullptr) {
        putChoice(*job, m_copyTracks);
        fillTracks();
        // Put back after the other values, so that nothing done on the way decides the state. A
        // job that was "Done" and became "Ready" through a track choice is "Done" again.
        job->State = m_copyState;
        // resetJob has already reported the job once, but before the track choices and the state
        // were back.
        m_main->Tree1Model->recordChanged(m_main->Tree1Model->indexOf(job));
    }
    QDialog::reject();
}

void TForm_seting::bsSkinButton3Click()
{
    const jobs::TTree *job = m_main ? m_main->SelectorJob() : nullptr;
    TForm_SavePro *ask = m_main ? m_main->Form_SavePro : nullptr;
    if (!job || !ask) {
        return;
    }
    ask->Edit1->setText(job->ProfileName);
    ask->Edit1->selectAll();
    // Fetched on each click, because an earlier save may have added a name since the last time.
    ask->SavedNames = m_main->SavedProfileNames();
    if (ask->exec() != QDialog::Accepted) {
        return;
    }
    // SaveProfileAs may still refuse, for instance when the user keeps the oldest profile or the
    // file cannot be written, and shows its own messages for these. The settings dialog stays open
    // in either case.
    m_main->SaveProfileAs(*job, ask->name());
}

// ------------------------------------------------------------------ Tracks

TForm_seting::TrackChoice TForm_seting::choiceOf(const jobs::TTree &job)
{
    // Filled by position, so the order must match the members of TrackChoice. Swapping the two
    // flags at the end would still compile.
    return TrackChoice{job.AudioTrack,   job.AudioLanguage, job.SubtitleTrack,
                       job.SubtitleFile, job.SubtitleBurn,  job.SubtitleForcedOnly};
}

// The counterpart of choiceOf: a field added to one must be added to the other, or Cancel will not
// restore it.
void TForm_seting::putChoice(jobs::TTree &job, const TrackChoice &c)
{
    job.AudioTrack = c.AudioTrack;
    job.AudioLanguage = c.AudioLanguage;
    job.SubtitleTrack = c.SubtitleTrack;
    job.SubtitleFile = c.SubtitleFile;
    job.SubtitleBurn = c.SubtitleBurn;
    job.SubtitleForcedOnly = c.SubtitleForcedOnly;
}

// Rebuilds the track lists from the job and never writes to it. The source's tracks are read again
// on each call, and m_tracks then serves tracksChanged and showTrackRows.
void TForm_seting::fillTracks()
{
    // clear(), addItem() and setCurrentIndex() all emit change signals. Without the flag,
    // tracksChanged would write the half-filled lists into the job.
    const QScopedValueRollback<bool> quiet(m_filling, true);
    const jobs::TTree *job = m_main ? m_main->SelectorJob() : nullptr;
    // A merge job's name is no file: its members keep their files' default tracks.
    const bool readable = job && !job->IsMerge;
    m_tracks = readable ? jobs::ReadSourceTracks(job->SourceFile) : jobs::TSourceTracks{};
    const QString language = job ? job->AudioLanguage : QString();

    Audio_Track->clear();
    // Track numbers count from 1 and the list from 0, hence the "- 1". The item data is what goes
    // into AudioTrack: 0 for automatic, 1 and up for a track, -1 for all. A source with two tracks
    // gives 0, 1, 2 and, where the format takes them all, -1.
    const int automatic = jobs::AutomaticAudioTrack(m_tracks, language);
    Audio_Track->addItem(automatic > 0 ? QStringLiteral("Automatic: %1")
                                             .arg(jobs::AudioTrackText(automatic, m_tracks.Audio.at(automatic - 1)))
                                       : QStringLiteral("Automatic"),
                         0);
    for (int i = 0; i < m_tracks.Audio.size(); ++i) {
        Audio_Track->addItem(jobs::AudioTrackText(i + 1, m_tracks.Audio.at(i)), i + 1);
    }
    if (job && m_tracks.Audio.size() > 1 && convert::TakesAllAudioTracks(job->Extension)) {
        Audio_Track->addItem(QStringLiteral("All tracks"), -1);
    }
    // findData gives -1 when the job's value is not on offer, such as track 3 of a source that has
    // two. The list then shows Automatic, while the job keeps its value until a track control is
    // changed.
    Audio_Track->setCurrentIndex(std::max(0, Audio_Track->findData(job ? job->AudioTrack : 0)));

    Subtitle_Track->clear();
    const bool forced = job && job->SubtitleForcedOnly;
    const int chosen = jobs::AutomaticSubtitleTrack(m_tracks, forced, QString());
    Subtitle_Track->addItem(chosen > 0 ? QStringLiteral("Automatic: %1")
                                             .arg(jobs::SubtitleTrackText(chosen, m_tracks.Subtitles.at(chosen - 1)))
                                       : QStringLiteral("Automatic: none"),
                            QStringLiteral("auto"));
    // The item data is a small text code: "auto", "none", "track:" with a number from 1, or
    // "file:" with a path. tracksChanged takes it apart again, so both places must use the same
    // prefixes.
    Subtitle_Track->addItem(QStringLiteral("None"), QStringLiteral("none"));
    for (int i = 0; i < m_tracks.Subtitles.size(); ++i) {
        Subtitle_Track->addItem(jobs::SubtitleTrackText(i + 1, m_tracks.Subtitles.at(i)),
                                QStringLiteral("track:%1").arg(i + 1));
    }
    for (const jobs::TSubtitleFile &file : std::as_const(m_tracks.Files)) {
        Subtitle_Track->addItem(jobs::SubtitleFileText(file), QStringLiteral("file:") + file.Path);
    }
    // A subtitle file goes before a track number, since a job with a file has SubtitleTrack 0,
    // which alone would read as automatic.
    QString current = QStringLiteral("auto");
    if (job && !job->SubtitleFile.isEmpty()) {
        current = QStringLiteral("file:") + job->SubtitleFile;
    } else if (job && job->SubtitleTrack < 0) {
        current = QStringLiteral("none");
    } else if (job && job->SubtitleTrack > 0) {
        current = QStringLiteral("track:%1").arg(job->SubtitleTrack);
    }
    Subtitle_Track->setCurrentIndex(std::max(0, Subtitle_Track->findData(current)));
    Subtitle_Mode->setCurrentIndex(job && job->SubtitleBurn ? 1 : 0);
    Subtitle_Forced->setChecked(forced);

    // One sound track leaves nothing to choose, so two are needed here. For subtitles a single
    // track or file is enough, because "None" is a real alternative to it.
    Audio_Track->setEnabled(readable && m_tracks.Audio.size() > 1);
    const bool subtitles = readable && (!m_tracks.Subtitles.isEmpty() || !m_tracks.Files.isEmpty());
    Subtitle_Track->setEnabled(subtitles);
    Subtitle_Mode->setEnabled(subtitles);
    Subtitle_Forced->setEnabled(subtitles);
}

// Writes the state of all the track controls into the job, whichever one sent the signal.
void TForm_seting::tracksChanged()
{
    jobs::TTree *job = m_main ? m_main->SelectorJob() : nullptr;
    if (m_filling || !job || (m_main && m_main->Updating)) {
        return;
    }
    // "All tracks" gives -1, which matches neither branch below, so the job's language stays as it
    // was.
    const int audio = Audio_Track->currentData().toInt();
    job->AudioTrack = audio;
    // A chosen track's language is what "Save as" keeps as the profile's
    // preferred one; Automatic goes back to the profile's own.
    if (audio > 0 && audio <= m_tracks.Audio.size()) {
        job->AudioLanguage = m_tracks.Audio.at(audio - 1).Language.toLower();
    } else if (audio == 0) {
        job->AudioLanguage = job->ProfileIndex >= 0 && job->ProfileIndex < m_main->Formats.size()
                                 ? m_main->Formats.at(job->ProfileIndex).Language
                                 : QString();
    }
    const QString subtitle = Subtitle_Track->currentData().toString();
    // Cleared first, because fillTracks prefers a file to a track: a path left behind would hide
    // the newly chosen track or "None".
    job->SubtitleFile.clear();
    if (subtitle == QLatin1String("none")) {
        job->SubtitleTrack = -1;
    } else if (subtitle.startsWith(QLatin1String("track:"))) {
        // Skips the six characters of "track:", so "track:2" gives 2.
        job->SubtitleTrack = subtitle.mid(6).toInt();
    } else if (subtitle.startsWith(QLatin1String("file:"))) {
        job->SubtitleTrack = 0;
        // Skips the five characters of "file:" and keeps all the rest, so a colon within the path
        // does no harm.
        job->SubtitleFile = subtitle.mid(5);
    } else {
        job->SubtitleTrack = 0;
    }
    job->SubtitleBurn = Subtitle_Mode->currentIndex() == 1;
    // Compared before the next line overwrites the old value.
    const bool forcedChanged = job->SubtitleForcedOnly != Subtitle_Forced->isChecked();
    job->SubtitleForcedOnly = Subtitle_Forced->isChecked();
    job->State = QStringLiteral("Ready");
    m_main->Tree1Model->recordChanged(m_main->Tree1Model->indexOf(job));
    // Done last, since fillTracks reads the choices back from the job. Its own changes to the
    // controls do not lead back here, because m_filling is set meanwhile.
    if (forcedChanged) {
        fillTracks(); // "Automatic" names another track with forced only
    }
}

// Replaces the job's track rows in the tree, using the tracks that the last fillTracks read. Merge
// jobs are left alone, as no tracks are read for them.
void TForm_seting::showTrackRows()
{
    jobs::TTree *job = m_main ? m_main->SelectorJob() : nullptr;
    if (!job || job->IsMerge) {
        return;
    }
    const QModelIndex row = m_main->Tree1Model->indexOf(job);
    if (!row.isValid()) {
        return;
    }
    // The indexes are collected first and removed together; removing inside the loop would shift
    // the rows still to be visited. Children that are not track rows stay.
    QModelIndexList old;
    for (int i = 0; i < m_main->Tree1Model->rowCount(row); ++i) {
        const QModelIndex child = m_main->Tree1Model->index(i, 0, row);
        if (jobs::IsTrackRow(*m_main->Tree1Model->record(child))) {
            old.append(child);
        }
    }
    if (!old.isEmpty()) {
        m_main->Tree1Model->removeIndexes(old);
    }
    // Both texts are made before the first row is added, audio ahead of subtitles. An empty text
    // gives no row.
    for (const QString &text : {jobs::AudioRowText(*job, m_tracks), jobs::SubtitleRowText(*job, m_tracks)}) {
        if (text.isEmpty()) {
            continue;
        }
        jobs::TTree detail;
        detail.FileName = text;
        const QModelIndex added = m_main->Tree1Model->appendChild(row, detail);
        // The text sits in the first column and may run across the whole width. The span is set by
        // row number, so the row has to exist first.
        m_main->Tree1->setFirstColumnSpanned(added.row(), row, true);
    }
}
