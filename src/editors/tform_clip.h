// The clip editor: the time range of one job, chosen while watching it with the
// program's one player. The main window routes the player's events here while
// the dialog shows.
#pragma once

#include "engine/player.h"

#include <QDialog>

#include <cstdint>
#include <memory>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class PlayerDisplay;
class TYCLImage;

namespace jobs {
struct TTree;
} // namespace jobs

namespace editors {
class SharedPlayer;
} // namespace editors

class TForm_clip : public QDialog
{
    Q_OBJECT

  public:
    explicit TForm_clip(QWidget *parent = nullptr);

    // The player the dialog borrows from the main window, with the state of a
    // slider drag both windows share; set by the main window.
    void setPlayer(std::shared_ptr<editors::SharedPlayer> player);
    // The job being edited (its ClipEnabled, ClipStart, ClipEnd are read on
    // activation and written on OK).
    jobs::TTree *Job = nullptr;

    QString ClipFileName;
    int64_t ClipFileDuration = 0;
    int64_t RangeStart = 0;
    int64_t RangeEnd = 0;
    int64_t RangeLength = 0;
    bool MarkerDragging = false;
    int DragCursorX = 0;
    bool PlayRangeOnly = false;

    PlayerDisplay *display = nullptr;
    QSlider *bsSkinSlider2 = nullptr;
    QFrame *PLAY_BAR = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *Label9 = nullptr;
    QLabel *Label7 = nullptr;
    TYCLImage *SOUND_ON = nullptr;
    TYCLImage *SOUND_OFF = nullptr;
    QSlider *SOUND_VOL = nullptr;
    QPushButton *YCLButton_play = nullptr;
    QPushButton *YCLButton_pause = nullptr;
    QPushButton *YCLButton_stop = nullptr;
    QPushButton *YCLButton_play1 = nullptr;
    QPushButton *YCLButton1 = nullptr; // mark in
    QPushButton *YCLButton2 = nullptr; // mark out
    QFrame *YCLButton_start = nullptr;
    QFrame *YCLButoon_end = nullptr;
    QFrame *Image_clip = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *bsSkinButton1 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QPushButton *bsSkinButton2 = nullptr;
    QLabel *Label3 = nullptr;
    QPushButton *bsSkinButton3 = nullptr;
    QPushButton *Button_OK = nullptr;
    QPushButton *button_cancel = nullptr;

    void FormActivate();
    void FormClose();
    void YCLButton_playClick();
    void YCLButton_pauseClick();
    void YCLButton_stopClick();
    void YCLButton_play1Click();
    void YCLButton1Click();
    void YCLButton2Click();
    void YCLButton_startMouseDown(int globalX);
    void YCLButton_startMouseUp();
    void YCLButton_startMouseMove(int globalX);
    void YCLButoon_endMouseMove(int globalX);
    void bsSkinButton1Click();
    void bsSkinButton2Click();
    void bsSkinButton3Click();
    void bsSkinSlider2Change(int value);
    // A change without the handle held (groove click, keys, wheel): a seek there.
    void bsSkinSlider2Action(int action);
    void bsSkinSlider2MouseUp();
    void SOUND_VOLChange(int value);
    void SOUND_ONClick();
    void SOUND_OFFClick();
    void button_cancelClick();

    // The clip editor's halves of the main window's player event handlers.
    void FFPlayerFileOpen(engine::TFFPlayer *Sender, int64_t ADuration, int AFrameWidth, int AFrameHeight,
                          int &AScreenWidth, int &AScreenHeight);
    void FFPlayerPosition(engine::TFFPlayer *Sender, int64_t APTS);
    void FFPlayerState(engine::TFFPlayer *Sender, engine::TPlayState AState);

    int exec() override;

  protected:
    // The markers' mouse; Enter in a time box, which applies that time (the
    // box's "OK") and presses no other button.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;

  private:
    int64_t stepTime() const;
    void placeMarker(QFrame *marker, int place);
    void placeRangeBar();
    void showRangeLength();
    void updatePlayRangeButton(bool startRule);
    // Opens the file again when nothing is open, else resumes; false when it cannot be opened.
    bool reopenIfClosed();
    void playButtons();

    engine::TFFPlayer *player() const;

    std::shared_ptr<editors::SharedPlayer> m_shared;
    bool m_activating = false;
};
