// The profile settings dialog: every output parameter of one job, edited live,
// and saving them as a user profile.
#pragma once

#include <QDialog>

class QComboBox;

class TForm_seting : public QDialog
{
    Q_OBJECT

  public:
    explicit TForm_seting(QWidget *parent = nullptr);

    // The lists the main window fills for the selected job and reads back in
    // its change handler. They exist from creation, hidden until the dialog
    // lays them out.
    QComboBox *Video_size1 = nullptr;
    QComboBox *video_quality1 = nullptr;
    QComboBox *Video_FrameRate = nullptr;
    QComboBox *Video_Encoder = nullptr;
    QComboBox *AspectRatio = nullptr; // "Auto", "4:3", "16:9", "37:20", "47:20"
    QComboBox *Norm = nullptr;        // no items; stays hidden
    QComboBox *audio_quality1 = nullptr;
    QComboBox *Audio_SampleRate = nullptr;
    QComboBox *Channels = nullptr;
    QComboBox *Audio_Encoder = nullptr;
    QComboBox *Audio_Volume = nullptr; // "Keep original volume", then volumes 255 ... 0
};
