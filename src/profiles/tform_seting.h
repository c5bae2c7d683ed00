// The profile settings dialog: every output parameter of one job, edited live,
// and saving them as a user profile.
#pragma once

#include "jobs/sourcetracks.h"
#include "profiles/userprofiles.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TForm1;

class TForm_seting : public QDialog
{
    Q_OBJECT

  public:
    // parent: the main window; every list of the dialog feeds its selector
    // change handler, and the dialog edits the job its selectors show.
    explicit TForm_seting(QWidget *parent = nullptr);

    // The lists the main window fills for the shown job and reads back in its
    // change handler.
    QComboBox *Video_size1 = nullptr;
    QComboBox *video_quality1 = nullptr;
    QComboBox *Video_FrameRate = nullptr;
    QComboBox *Video_Encoder = nullptr;
    QComboBox *AspectRatio = nullptr; // "Auto", "4:3", "16:9", "37:20", "47:20"
    QComboBox *Norm = nullptr;        // no items; stays hidden with its label
    QLabel *Label_Norm = nullptr;
    QComboBox *audio_quality1 = nullptr;
    QComboBox *Audio_SampleRate = nullptr;
    QComboBox *Channels = nullptr;
    QComboBox *Audio_Encoder = nullptr;
    QComboBox *Audio_Volume = nullptr; // "Keep original volume", then volumes 255 ... 0
    // The source's tracks (the job's AudioTrack, SubtitleTrack/SubtitleFile,
    // SubtitleBurn, SubtitleForcedOnly), listed when the dialog shows.
    QComboBox *Audio_Track = nullptr;    // "Automatic: ...", each sound track, "All tracks" (MP4, MOV)
    QComboBox *Subtitle_Track = nullptr; // "Automatic: ...", "None", each track, each file beside the source
    QComboBox *Subtitle_Mode = nullptr;  // "Soft (can be switched off)", "Burned into the picture"
    QCheckBox *Subtitle_Forced = nullptr; // "Forced only"

    QPushButton *bsSkinButton3 = nullptr; // "Save as"
    QPushButton *bsSkinButton1 = nullptr; // "Default"
    QPushButton *Button_OK = nullptr;
    QPushButton *bsSkinButton2 = nullptr; // "Cancel"

    // Takes the activation copy of the shown job and decides "Save as".
    void FormActivate();
    void bsSkinButton1Click(); // "Default": the job's profile values, dialog stays open
    void bsSkinButton2Click(); // "Cancel": the values and state of the opening, then close
    void bsSkinButton3Click(); // "Save as"

    const profiles::TProfileParameters &activationCopy() const { return m_copy; }

    // Escape and the window's close run "Cancel" as well.
    void reject() override;

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    // The job's fourteen parameters from `p`, aspect "Auto", original volume,
    // a fresh estimate, and every list refilled.
    void resetJob(const profiles::TProfileParameters &p);
    // The track lists for the shown job's source, its choices selected.
    void fillTracks();
    // A choice in a track list goes into the job at once, as every list's does.
    void tracksChanged();
    // The job's "Audio: ..." and "Subtitles: ..." rows after the dialog closes.
    void showTrackRows();

    struct TrackChoice {
        int32_t AudioTrack = 0;
        QString AudioLanguage;
        int32_t SubtitleTrack = 0;
        QString SubtitleFile;
        bool SubtitleBurn = false;
        bool SubtitleForcedOnly = false;
    };
    static TrackChoice choiceOf(const jobs::TTree &job);
    static void putChoice(jobs::TTree &job, const TrackChoice &choice);

    TForm1 *m_main = nullptr;
    profiles::TProfileParameters m_copy;
    // The job's state at the opening: "Cancel" puts it back, so a job that was
    // "Done" is not converted again because the dialog was looked at.
    QString m_copyState;
    TrackChoice m_copyTracks;
    jobs::TSourceTracks m_tracks; // of the shown job's source
    bool m_filling = false;       // the track lists are being filled from code
};
