#include "profiles/tform_seting.h"

#include "app/tform1.h"
#include "jobs/jobmodel.h"
#include "profiles/quickselectors.h"
#include "profiles/tform_savepro.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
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
    b->setAutoDefault(false);
    b->setMinimumWidth(86);
    return b;
}

// Both groups share one column grid, so their labels and lists line up.
void alignColumns(QGridLayout *grid)
{
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->setColumnMinimumWidth(0, 80);
    grid->setColumnMinimumWidth(2, 80);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
}

} // namespace

TForm_seting::TForm_seting(QWidget *parent) : QDialog(parent), m_main(qobject_cast<TForm1 *>(parent))
{
    setObjectName(QStringLiteral("Form_seting"));
    setWindowTitle(QStringLiteral("Profile settings"));
    // No title-bar buttons: the dialog is left through its own buttons (or Escape, which cancels).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(600, 380);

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
    layout->addStretch();
    layout->addLayout(buttons);

    connect(bsSkinButton3, &QPushButton::clicked, this, &TForm_seting::bsSkinButton3Click);
    connect(bsSkinButton1, &QPushButton::clicked, this, &TForm_seting::bsSkinButton1Click);
    connect(Button_OK, &QPushButton::clicked, this, &TForm_seting::accept);
    connect(bsSkinButton2, &QPushButton::clicked, this, &TForm_seting::bsSkinButton2Click);

    // Every list is a selector of the main window: a choice changes the job at once.
    if (m_main) {
        for (QComboBox *box : {Video_size1, video_quality1, Video_FrameRate, Video_Encoder, AspectRatio, Norm,
                               audio_quality1, Audio_SampleRate, Channels, Audio_Encoder, Audio_Volume}) {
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

void TForm_seting::FormActivate()
{
    const jobs::TTree *job = m_main ? m_main->SelectorJob() : nullptr;
    if (!job) {
        m_copy = profiles::TProfileParameters{};
        m_copyState.clear();
        bsSkinButton3->setEnabled(false);
        return;
    }
    m_copy = profiles::ParametersOf(*job);
    m_copyState = job->State;
    // A saved profile is saved already; only a shipped profile's variant is new.
    bsSkinButton3->setEnabled(job->ProfileIndex >= 0 && job->ProfileIndex <= m_main->LastBaseFormat);
}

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
    if (!job || job->ProfileIndex < 0 || job->ProfileIndex >= m_main->Formats.size()) {
        return;
    }
    resetJob(profiles::ParametersOf(m_main->Formats.at(job->ProfileIndex)));
}

void TForm_seting::bsSkinButton2Click()
{
    reject();
}

void TForm_seting::reject()
{
    resetJob(m_copy);
    if (jobs::TTree *job = m_main ? m_main->SelectorJob() : nullptr) {
        job->State = m_copyState;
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
    ask->SavedNames = m_main->SavedProfileNames();
    if (ask->exec() != QDialog::Accepted) {
        return;
    }
    m_main->SaveProfileAs(*job, ask->name());
}
