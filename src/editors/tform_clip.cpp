/*
 * Lets the user choose a start and an end time in a file while it plays, and stores them in the
 * job on OK. exec() queues FormActivate, which opens the file in the borrowed player; the player's
 * events come back through FFPlayerFileOpen, FFPlayerPosition and FFPlayerState, which set the
 * duration, the slider and the buttons. The range changes by dragged markers, marked playing
 * positions or typed times, and the marker, the bar and the length are then brought in line with
 * it. Marker places depend on ClipFileDuration, so the file must be open first. OK and Cancel both
 * end in done(), which closes the player.
 */
#include "editors/tform_clip.h"

#include "editors/cliprange.h"
#include "editors/playerdisplay.h"
#include "editors/playtime.h"
#include "editors/sharedplayer.h"
#include "jobs/ttree.h"
#include "widgets/artwork.h"
#include "widgets/tyclimage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Shown in the time fields until a real time is known, and again for the position after a stop.
const QString ZeroPlayTime = QStringLiteral("00:00:00.000");
// The markers, the track and the range bar are placed from this one height. With 372 the 16 pixel
// markers, the 4 pixel track at 378 and the 6 pixel bar at 377 all have their middle at 380.
constexpr int MarkerTop = 372;
// placeRangeBar and the overlap test in FormActivate use the same width as plain numbers (6, and 5
// for the bar's overlap), so a new width has to be carried over there.
constexpr int MarkerWidth = 6;

// Names and places a new widget and hands the same pointer back, so that creating and assigning it
// fit in one expression. The widget belongs to the parent it was constructed with.
template <typename W> W *place(W *widget, const char *name, int x, int y, int w, int h)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

} // namespace

TForm_clip::TForm_clip(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_clip"));
    setWindowTitle(QStringLiteral("Clip"));
    // No title-bar buttons: the dialog ends through OK or Cancel.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(560, 470);

    display = place(new PlayerDisplay(this), "display", 25, 10, 400, 300);
    display->setAccessibleName(QStringLiteral("display"));
    PLAY_BAR = place(new QFrame(this), "PLAY_BAR", 22, 324, 1, 4);
    bsSkinSlider2 = place(new QSlider(Qt::Horizontal, this), "bsSkinSlider2", 22, 316, 406, 20);
    // The range equals the slider's width in pixels, so one step is about one pixel of the track.
    bsSkinSlider2->setRange(0, 406);
    bsSkinSlider2->setSingleStep(1);
    bsSkinSlider2->setEnabled(false);
    // The track shows whole; the played bar lies over it and lets clicks through to the slider.
    bsSkinSlider2->setStyleSheet(QStringLiteral("QSlider::sub-page:horizontal { background: transparent; }"));
    PLAY_BAR->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The bar was created before the slider and would lie hidden beneath it, since later siblings
    // stack on top.
    PLAY_BAR->raise();
    Label8 = place(new QLabel(ZeroPlayTime, this), "Label8", 22, 340, 190, 18);
    Label8->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label9 = place(new QLabel(QStringLiteral("/"), this), "Label9", 214, 340, 20, 18);
    Label9->setAlignment(Qt::AlignCenter);
    Label7 = place(new QLabel(ZeroPlayTime, this), "Label7", 236, 340, 190, 18);

    const int column = 445;
    auto button = [this](const char *name, const QString &caption, int x, int y, int w) {
        auto *b = place(new QPushButton(caption, this), name, x, y, w, 26);
        return b;
    };
    YCLButton_play = button("YCLButton_play", QStringLiteral("Play"), column, 10, 100);
    YCLButton_pause = button("YCLButton_pause", QStringLiteral("Pause"), column, 42, 100);
    YCLButton_stop = button("YCLButton_stop", QStringLiteral("Stop"), column, 74, 100);
    YCLButton_play1 = button("YCLButton_play1", QStringLiteral("Play Range"), column, 120, 100);
    YCLButton1 = button("YCLButton1", QStringLiteral("Mark In"), column, 166, 100);
    YCLButton2 = button("YCLButton2", QStringLiteral("Mark Out"), column, 198, 100);
    // Nothing can be played or marked before a file is open; FFPlayerFileOpen and the position
    // reports enable the buttons as they become usable.
    for (QPushButton *b : {YCLButton_play, YCLButton_pause, YCLButton_stop, YCLButton_play1, YCLButton1, YCLButton2}) {
        b->setEnabled(false);
    }
    SOUND_ON = place(new TYCLImage(this), "SOUND_ON", column, 250, 16, 16);
    SOUND_ON->setPicture(artwork::speakerPicture(false));
    SOUND_ON->setToolTip(QStringLiteral("Mute"));
    SOUND_ON->setAccessibleName(QStringLiteral("Mute"));
    SOUND_ON->setFocusPolicy(Qt::TabFocus);
    // Shares its place with SOUND_ON, which stays visible underneath: muting shows this picture on
    // top, and hiding it uncovers the other one.
    SOUND_OFF = place(new TYCLImage(this), "SOUND_OFF", column, 250, 16, 16);
    SOUND_OFF->setPicture(artwork::speakerPicture(true));
    SOUND_OFF->setToolTip(QStringLiteral("Sound on"));
    SOUND_OFF->setAccessibleName(QStringLiteral("Sound On"));
    SOUND_OFF->setFocusPolicy(Qt::TabFocus);
    SOUND_OFF->hide();
    SOUND_VOL = place(new QSlider(Qt::Horizontal, this), "SOUND_VOL", column + 20, 249, 80, 18);
    SOUND_VOL->setRange(0, 128);
    SOUND_VOL->setValue(128);
    SOUND_VOL->setEnabled(false);

    auto *track = place(new QFrame(this), "ClipTrack", 22, MarkerTop + 6, 405, 4);
    track->setStyleSheet(QStringLiteral("background: #44576A;"));
    Image_clip = place(new QFrame(this), "Image_clip", 28, MarkerTop + 5, 395, 6);
    Image_clip->setStyleSheet(QStringLiteral("background: #1A9CB4;"));
    YCLButton_start = place(new QFrame(this), "YCLButton_start", editors::ClipTrackStart, MarkerTop, MarkerWidth, 16);
    YCLButoon_end = place(new QFrame(this), "YCLButoon_end", editors::ClipTrackEnd, MarkerTop, MarkerWidth, 16);
    // Plain frames have no drag signals of their own, so their mouse events are taken in
    // eventFilter.
    for (QFrame *marker : {YCLButton_start, YCLButoon_end}) {
        marker->setStyleSheet(QStringLiteral("background: #F0F0F0; border: 1px solid #0B1117;"));
        marker->setCursor(Qt::SizeHorCursor);
        marker->installEventFilter(this);
    }

    auto *startCaption = place(new QLabel(QStringLiteral("Start:"), this), "LabelStart", 22, 400, 40, 22);
    Edit1 = place(new QLineEdit(ZeroPlayTime, this), "Edit1", 62, 400, 96, 22);
    bsSkinButton1 = button("bsSkinButton1", QStringLiteral("OK"), 160, 398, 50);
    auto *endCaption = place(new QLabel(QStringLiteral("End:"), this), "LabelEnd", 218, 400, 32, 22);
    Edit2 = place(new QLineEdit(ZeroPlayTime, this), "Edit2", 250, 400, 96, 22);
    Edit1->installEventFilter(this);
    Edit2->installEventFilter(this);
    bsSkinButton2 = button("bsSkinButton2", QStringLiteral("OK"), 348, 398, 50);
    auto *lengthCaption = place(new QLabel(QStringLiteral("Length:"), this), "LabelLength", 22, 432, 48, 22);
    Label3 = place(new QLabel(ZeroPlayTime, this), "Label3", 72, 432, 100, 22);
    bsSkinButton3 = button("bsSkinButton3", QStringLiteral("Reset"), column, 398, 100);
    Button_OK = button("Button_OK", QStringLiteral("OK"), 336, 432, 100);
    button_cancel = button("button_cancel", QStringLiteral("Cancel"), column, 432, 100);
    Q_UNUSED(startCaption);
    Q_UNUSED(endCaption);
    Q_UNUSED(lengthCaption);

    connect(YCLButton_play, &QPushButton::clicked, this, &TForm_clip::YCLButton_playClick);
    connect(YCLButton_pause, &QPushButton::clicked, this, &TForm_clip::YCLButton_pauseClick);
    connect(YCLButton_stop, &QPushButton::clicked, this, &TForm_clip::YCLButton_stopClick);
    connect(YCLButton_play1, &QPushButton::clicked, this, &TForm_clip::YCLButton_play1Click);
    connect(YCLButton1, &QPushButton::clicked, this, &TForm_clip::YCLButton1Click);
    connect(YCLButton2, &QPushButton::clicked, this, &TForm_clip::YCLButton2Click);
    connect(bsSkinButton1, &QPushButton::clicked, this, &TForm_clip::bsSkinButton1Click);
    connect(bsSkinButton2, &QPushButton::clicked, this, &TForm_clip::bsSkinButton2Click);
    connect(bsSkinButton3, &QPushButton::clicked, this, &TForm_clip::bsSkinButton3Click);
    // The three slider signals split the work: valueChanged follows each new value and seeks
    // during a drag, actionTriggered seeks for clicks and keys, and sliderReleased finishes a
    // drag. setValue raises only the first, so position reports that move the slider cause no
    // seek.
    connect(bsSkinSlider2, &QSlider::valueChanged, this, &TForm_clip::bsSkinSlider2Change);
    connect(bsSkinSlider2, &QSlider::actionTriggered, this, &TForm_clip::bsSkinSlider2Action);
    connect(bsSkinSlider2, &QSlider::sliderReleased, this, &TForm_clip::bsSkinSlider2MouseUp);
    connect(SOUND_VOL, &QSlider::valueChanged, this, &TForm_clip::SOUND_VOLChange);
    connect(SOUND_ON, &TYCLImage::Click, this, &TForm_clip::SOUND_ONClick);
    connect(SOUND_OFF, &TYCLImage::Click, this, &TForm_clip::SOUND_OFFClick);
    connect(Button_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(button_cancel, &QPushButton::clicked, this, &TForm_clip::button_cancelClick);
}

void TForm_clip::setPlayer(std::shared_ptr<editors::SharedPlayer> player)
{
    m_shared = std::move(player);
}

// Null until setPlayer has supplied a player; FormActivate does nothing in that case.
engine::TFFPlayer *TForm_clip::player() const
{
    return m_shared ? m_shared->player() : nullptr;
}

int TForm_clip::exec()
{
    // Activation runs once the dialog is on screen, as the window's activation would.
    QTimer::singleShot(0, this, &TForm_clip::FormActivate);
    return QDialog::exec();
}

// Both accept() and reject() arrive here. The range goes into the job only on OK, and before
// FormClose, so a cancelled dialog leaves the job's times as they were.
void TForm_clip::done(int result)
{
    if (result == QDialog::Accepted && Job) {
        Job->ClipStart = RangeStart;
        Job->ClipEnd = RangeEnd;
    }
    QDialog::done(result);
    FormClose();
}

// The time that one marker step stands for. It follows ClipFileDuration, so it is meaningful only
// after the file has been opened.
int64_t TForm_clip::stepTime() const
{
    return editors::ClipStepTime(ClipFileDuration);
}

// Opens the file and then sets up the range, either from the job's stored clip or as the whole
// track. A file that cannot be opened, whether by a false result or an exception, closes the
// dialog as if cancelled.
void TForm_clip::FormActivate()
{
    if (m_activating || !player() || !isVisible()) {
        return;
    }
    // processEvents can run other queued calls, so the flag keeps a second activation from
    // starting while this one is still opening the file.
    m_activating = true;
    QCoreApplication::processEvents();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The player is shared with the main window, so whatever it had open is closed before it gets
    // this dialog's file and display.
    player()->Close(true);
    player()->ScreenWidth = 0;
    player()->ScreenHeight = 0;
    bool opened = false;
    try {
        opened = player()->Open(ClipFileName.toStdString(), display, true);
    } catch (...) {
        opened = false;
    }
    QApplication::restoreOverrideCursor();
    m_activating = false;
    if (!opened) {
        reject();
        return;
    }
    // By now FFPlayerFileOpen should have set ClipFileDuration, on which the marker places and
    // stepTime() below depend.
    if (Job && Job->ClipEnabled) {
        RangeStart = Job->ClipStart;
        RangeEnd = Job->ClipEnd;
        Edit1->setText(editors::FormatPlayTime(RangeStart));
        Edit2->setText(editors::FormatPlayTime(RangeEnd));
        placeMarker(YCLButton_start, editors::ClipMarkerPlace(RangeStart, ClipFileDuration));
        int endPlace = editors::ClipMarkerPlace(RangeEnd, ClipFileDuration);
        // Markers are 6 pixels wide, so a closer end marker would cover the start marker. With the
        // start at 100 and the end at 103 the gap is 3, and the end's place is worked out again
        // with 28 as its base argument.
        if (endPlace - YCLButton_start->x() < 6) {
            endPlace = editors::ClipMarkerPlace(RangeEnd, ClipFileDuration, 28);
        }
        placeMarker(YCLButoon_end, endPlace);
    } else {
        placeMarker(YCLButton_start, editors::ClipTrackStart);
        placeMarker(YCLButoon_end, editors::ClipTrackEnd);
        RangeStart = 0;
        // The full range is a whole number of marker steps, the same value that Reset gives,
        // rather than the reported duration itself.
        RangeEnd = editors::ClipTrackSteps * stepTime();
        Edit1->setText(editors::FormatPlayTime(RangeStart));
        Edit2->setText(editors::FormatPlayTime(RangeEnd));
    }
    placeRangeBar();
    showRangeLength();
    // Marking waits for a position report, which shows on which side of the range's ends the
    // player stands.
    YCLButton1->setEnabled(false);
    YCLButton2->setEnabled(false);
}

// Runs after the dialog has ended, whatever the result. The flags are cleared because the same
// dialog can be shown again, and a leftover PlayRangeOnly would pause the next playback at the
// range's end.
void TForm_clip::FormClose()
{
    if (player()) {
        player()->Close(true);
    }
    PlayRangeOnly = false;
    MarkerDragging = false;
}

// Moves the marker sideways only. Neither the times nor the bar follow by themselves, so callers
// update those as well.
void TForm_clip::placeMarker(QFrame *marker, int place)
{
    marker->move(place, marker->y());
}

// Fills the space between the markers, starting right after the 6 pixel start marker and reaching
// one pixel under the end marker. With the markers at 100 and 200 the bar starts at 106 and is 95
// wide, so it ends on pixel 200. The width never drops below zero when the markers meet.
void TForm_clip::placeRangeBar()
{
    Image_clip->setGeometry(YCLButton_start->x() + 6, Image_clip->y(),
                            std::max(0, YCLButoon_end->x() - YCLButton_start->x() - 5), Image_clip->height());
}

// RangeLength is only derived from the two ends, so this has to follow every change of either.
void TForm_clip::showRangeLength()
{
    RangeLength = RangeEnd - RangeStart;
    Label3->setText(editors::FormatPlayTime(RangeLength));
}

// Play Range makes sense only for part of the file. startRule picks the marker that was just
// changed: moved inward, it enables the button, and with both markers at their outer places the
// button is disabled. In between the button stays as it was, for example when the start is at its
// outer place under the start rule while the end is further in.
void TForm_clip::updatePlayRangeButton(bool startRule)
{
    const int start = YCLButton_start->x();
    const int end = YCLButoon_end->x();
    if (startRule ? start > editors::ClipTrackStart : end <= editors::ClipTrackEnd - 1) {
        YCLButton_play1->setEnabled(true);
    }
    if (start == editors::ClipTrackStart && end == editors::ClipTrackEnd) {
        YCLButton_play1->setEnabled(false);
    }
}

// ------------------------------------------------------------------ player events

void TForm_clip::FFPlayerFileOpen(engine::TFFPlayer *Sender, int64_t ADuration, int, int, int &, int &)
{
    Label7->setText(editors::FormatPlayTime(ADuration));
    ClipFileDuration = ADuration;
    // The slider takes over the volume the player already has; if that changes its value,
    // SOUND_VOLChange hands the same volume back.
    SOUND_VOL->setValue(Sender->AudioVolume());
    SOUND_VOL->setEnabled(true);
    PLAY_BAR->resize(0, PLAY_BAR->height());
    bsSkinSlider2->setValue(0);
    bsSkinSlider2->setEnabled(true);
    YCLButton_play->setEnabled(true);
    for (QPushButton *b : {YCLButton_play1, YCLButton_pause, YCLButton_stop, YCLButton2}) {
        b->setEnabled(false);
    }
}

// Carries each reported position to the time label, the slider and the mark buttons. Without a
// duration nothing is done, which also keeps the division below from dividing by zero.
void TForm_clip::FFPlayerPosition(engine::TFFPlayer *Sender, int64_t APTS)
{
    if (ClipFileDuration <= 0) {
        return;
    }
    Label8->setText(editors::FormatPlayTime(APTS));
    // While the user holds the slider, or a drag is still being finished, a report must not pull
    // the handle away. Otherwise the position is scaled to the slider: 2.5 s of a 10 s file gives
    // 406 * 2500000 / 10000000, cut to 101. Positions outside the file are clamped to the ends.
    if (!bsSkinSlider2->isSliderDown() && !(m_shared && m_shared->seeking())) {
        bsSkinSlider2->setValue(static_cast<int>(std::clamp<int64_t>(
            bsSkinSlider2->maximum() * APTS / ClipFileDuration, 0, bsSkinSlider2->maximum())));
    }
    // PlayRangeOnly stays set after this pause, so any later report at or past the end pauses
    // again until Play clears it.
    if (PlayRangeOnly && APTS >= RangeEnd) {
        Sender->Pause();
    }
    // The same conditions that the click handlers check: the end can be marked only after the
    // start, and the start only before the end.
    YCLButton2->setEnabled(APTS > RangeStart);
    YCLButton1->setEnabled(APTS < RangeEnd);
}

void TForm_clip::FFPlayerState(engine::TFFPlayer *Sender, engine::TPlayState AState)
{
    switch (AState) {
    case engine::TPlayState::psPause:
    case engine::TPlayState::psStep:
        YCLButton_play->setEnabled(true);
        YCLButton_play1->setEnabled(true);
        YCLButton_pause->setEnabled(false);
        YCLButton_stop->setEnabled(true);
        break;
    case engine::TPlayState::psStop:
        display->repaint();
        YCLButton_play->setEnabled(true);
        YCLButton_pause->setEnabled(false);
        YCLButton_stop->setEnabled(false);
        Label8->setText(ZeroPlayTime);
        bsSkinSlider2->setEnabled(false);
        bsSkinSlider2->setValue(0);
        // Comes after setValue(0), whose change handler sizes the bar to 0; the stopped bar is to
        // keep one pixel.
        PLAY_BAR->resize(1, PLAY_BAR->height());
        break;
    // At the end the player goes back to the start and waits paused. The file is not closed here,
    // so Play can resume it instead of opening it again.
    case engine::TPlayState::psEnd:
        Sender->Seek(0, 0);
        Sender->Pause();
        break;
    // Nothing to do here: the click handlers set the playing state through playButtons once the
    // start has worked.
    case engine::TPlayState::psPlay:
    case engine::TPlayState::psResume:
        break;
    }
}

// ------------------------------------------------------------------ playback buttons

bool TForm_clip::reopenIfClosed()
{
    // No video and no audio stream means that nothing is open, as after Stop. The file the player
    // last had is preferred, and ClipFileName serves when it has none.
    if (player()->VideoStreamIndex() == -1 && player()->AudioStreamIndex() == -1) {
        player()->ScreenWidth = 0;
        player()->ScreenHeight = 0;
        const std::string file = player()->FileName().empty() ? ClipFileName.toStdString() : player()->FileName();
        if (!player()->Open(file, display, false)) {
            QApplication::beep();
            // Puts the controls into the stopped state directly, without waiting for an event from
            // a player that failed to open.
            FFPlayerState(player(), engine::TPlayState::psStop);
            return false;
        }
    } else {
        player()->Resume();
    }
    return true;
}

void TForm_clip::playButtons()
{
    bsSkinSlider2->setEnabled(true);
    display->show();
    YCLButton_play->setEnabled(false);
    YCLButton_pause->setEnabled(true);
    YCLButton_stop->setEnabled(true);
}

void TForm_clip::YCLButton_playClick()
{
    PlayRangeOnly = false;
    if (reopenIfClosed()) {
        playButtons();
    }
}

// The buttons are not touched here; they change when the player reports psPause to FFPlayerState.
void TForm_clip::YCLButton_pauseClick()
{
    player()->Pause();
}

// The mark buttons are disabled here because the psStop case leaves them alone, and a closed
// player has no position to mark.
void TForm_clip::YCLButton_stopClick()
{
    player()->Close(true);
    YCLButton1->setEnabled(false);
    YCLButton2->setEnabled(false);
}

// Plays from RangeStart and lets FFPlayerPosition pause at RangeEnd. A closed file is opened here
// first, so that there is something to seek in; reopenIfClosed then finds it open and resumes it
// from the range's start.
void TForm_clip::YCLButton_play1Click()
{
    PlayRangeOnly = false;
    if (player()->VideoStreamIndex() == -1 && player()->AudioStreamIndex() == -1) {
        player()->ScreenWidth = 0;
        player()->ScreenHeight = 0;
        const std::string file = player()->FileName().empty() ? ClipFileName.toStdString() : player()->FileName();
        bool opened = false;
        try {
            opened = player()->Open(file, display, true);
        } catch (...) {
            opened = false;
        }
        if (!opened) {
            // Nothing plays, so nothing is to stop at the range's end.
            QApplication::beep();
            FFPlayerState(player(), engine::TPlayState::psStop);
            return;
        }
    }
    player()->Seek(0, RangeStart);
    if (reopenIfClosed()) {
        playButtons();
        // Set last, once playing has started; during the seek above it is off, so that a report
        // from an old place past the range's end cannot pause the player.
        PlayRangeOnly = true;
    }
}

// Makes the playing position the range's start. A position at or past RangeEnd is refused, so the
// range cannot become empty or reversed this way.
void TForm_clip::YCLButton1Click()
{
    const int64_t position = player()->Position();
    if (position >= RangeEnd) {
        return;
    }
    RangeStart = position;
    Edit1->setText(editors::FormatPlayTime(RangeStart));
    placeMarker(YCLButton_start, editors::ClipMarkerPlace(RangeStart, ClipFileDuration));
    placeRangeBar();
    showRangeLength();
    // The player now stands exactly on the start, where an end would give an empty range; a later
    // position report enables the button again.
    YCLButton2->setEnabled(false);
}

// The counterpart of YCLButton1Click for the end, which must lie after RangeStart. Mark In is then
// disabled because the player stands on the new end.
void TForm_clip::YCLButton2Click()
{
    const int64_t position = player()->Position();
    if (RangeStart >= position) {
        return;
    }
    RangeEnd = position;
    Edit2->setText(editors::FormatPlayTime(RangeEnd));
    placeMarker(YCLButoon_end, editors::ClipMarkerPlace(RangeEnd, ClipFileDuration, 28));
    placeRangeBar();
    showRangeLength();
    YCLButton1->setEnabled(false);
}

// ------------------------------------------------------------------ markers

bool TForm_clip::eventFilter(QObject *watched, QEvent *event)
{
    // Return and the keypad's Enter are both taken. Returning true keeps the key from the dialog,
    // which would otherwise press its default button.
    if ((watched == Edit1 || watched == Edit2) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) {
            return QDialog::eventFilter(watched, event);
        }
        if (watched == Edit1) {
            bsSkinButton1Click();
        } else {
            bsSkinButton2Click();
        }
        return true;
    }
    if (watched != YCLButton_start && watched != YCLButoon_end) {
        return QDialog::eventFilter(watched, event);
    }
    // The event is a mouse event only for the mouse's types: cast after the check.
    const auto globalX = [event] { return static_cast<int>(static_cast<QMouseEvent *>(event)->globalPosition().x()); };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Press and release are handled alike for both markers; only the move has to know which
        // one is dragged.
        YCLButton_startMouseDown(globalX());
        return true;
    case QEvent::MouseButtonRelease:
        YCLButton_startMouseUp();
        return true;
    case QEvent::MouseMove:
        if (watched == YCLButton_start) {
            YCLButton_startMouseMove(globalX());
        } else {
            YCLButoon_endMouseMove(globalX());
        }
        return true;
    default:
        return QDialog::eventFilter(watched, event);
    }
}

// Screen coordinates are used because the marker moves under the cursor, which would shift
// positions measured inside it.
void TForm_clip::YCLButton_startMouseDown(int globalX)
{
    MarkerDragging = true;
    DragCursorX = globalX;
}

void TForm_clip::YCLButton_startMouseUp()
{
    MarkerDragging = false;
}

// Moves the marker by the distance since the last mouse event: from 500 to 507 on the screen asks
// for 7 pixels, and DragStartMarker decides the place with regard to the other marker. The start
// time is then read back from the marker's place, so a drag sets times in marker steps.
void TForm_clip::YCLButton_startMouseMove(int globalX)
{
    if (!MarkerDragging) {
        return;
    }
    placeMarker(YCLButton_start,
                editors::DragStartMarker(YCLButton_start->x(), YCLButoon_end->x(), globalX - DragCursorX));
    DragCursorX = globalX;
    placeRangeBar();
    RangeStart = editors::ClipMarkerTime(YCLButton_start->x(), stepTime());
    Edit1->setText(editors::FormatPlayTime(RangeStart));
    showRangeLength();
    updatePlayRangeButton(true);
}

// Works like the start marker's move, with DragEndMarker and RangeEnd.
void TForm_clip::YCLButoon_endMouseMove(int globalX)
{
    if (!MarkerDragging) {
        return;
    }
    placeMarker(YCLButoon_end, editors::DragEndMarker(YCLButton_start->x(), YCLButoon_end->x(), globalX - DragCursorX));
    DragCursorX = globalX;
    placeRangeBar();
    RangeEnd = editors::ClipMarkerTime(YCLButoon_end->x(), stepTime());
    Edit2->setText(editors::FormatPlayTime(RangeEnd));
    showRangeLength();
    updatePlayRangeButton(false);
}

// ------------------------------------------------------------------ typed times and reset

void TForm_clip::bsSkinButton1Click()
{
    // Text that is no time, or a time at or past RangeEnd, is dropped and the box shows the
    // current start again. With the end at 10 s, a typed 12 s is refused and 4 s is taken. The
    // marker is placed again in both cases.
    const std::optional<int64_t> t = editors::ParsePlayTime(Edit1->text());
    if (!t || *t >= RangeEnd) {
        Edit1->setText(editors::FormatPlayTime(RangeStart));
    } else {
        RangeStart = *t;
        Edit1->setText(editors::FormatPlayTime(RangeStart));
    }
    placeMarker(YCLButton_start, editors::ClipMarkerPlace(RangeStart, ClipFileDuration));
    placeRangeBar();
    showRangeLength();
    updatePlayRangeButton(true);
}

void TForm_clip::bsSkinButton2Click()
{
    const std::optional<int64_t> t = editors::ParsePlayTime(Edit2->text());
    // An end equal to the start is refused too, since the range would be empty.
    if (!t || RangeStart >= *t) {
        Edit2->setText(editors::FormatPlayTime(RangeEnd));
    } else {
        RangeEnd = *t;
        Edit2->setText(editors::FormatPlayTime(RangeEnd));
    }
    placeMarker(YCLButoon_end, editors::ClipMarkerPlace(RangeEnd, ClipFileDuration));
    placeRangeBar();
    showRangeLength();
    updatePlayRangeButton(false);
}

// Returns to the whole track with the same values FormActivate uses for a job without a clip. The
// job itself changes only on OK.
void TForm_clip::bsSkinButton3Click()
{
    placeMarker(YCLButton_start, editors::ClipTrackStart);
    placeMarker(YCLButoon_end, editors::ClipTrackEnd);
    Image_clip->setGeometry(28, Image_clip->y(), 395, Image_clip->height());
    RangeStart = 0;
    RangeEnd = editors::ClipTrackSteps * stepTime();
    Edit1->setText(editors::FormatPlayTime(RangeStart));
    Edit2->setText(editors::FormatPlayTime(RangeEnd));
    showRangeLength();
    YCLButton_play1->setEnabled(false);
}

// ------------------------------------------------------------------ slider, volume, mute

void TForm_clip::bsSkinSlider2Change(int value)
{
    // The played bar gets 92.5 percent of the slider's value as its width: 200 gives 185 pixels
    // and the maximum of 406 gives 376.
    PLAY_BAR->resize(static_cast<int>(std::lround(value - value * 0.075)), PLAY_BAR->height());
    if (bsSkinSlider2->isSliderDown() && m_shared) {
        m_shared->dragTo(editors::SliderTime(ClipFileDuration, value, bsSkinSlider2->maximum()));
    }
    bsSkinSlider2->update();
}

void TForm_clip::bsSkinSlider2Action(int action)
{
    // Raised before the new value is taken; drags seek in the change handler.
    if (action == QAbstractSlider::SliderNoAction || bsSkinSlider2->isSliderDown() || !player() ||
        ClipFileDuration <= 0) {
        return;
    }
    // sliderPosition() already holds the new place at this moment, while value() still returns the
    // old one.
    player()->Seek(0, editors::SliderTime(ClipFileDuration, bsSkinSlider2->sliderPosition(), bsSkinSlider2->maximum()));
}

void TForm_clip::bsSkinSlider2MouseUp()
{
    // Pressing and releasing the handle without moving it starts no drag seek, so there is nothing
    // to finish.
    if (!m_shared || !m_shared->seeking()) {
        return;
    }
    // A changed label text is the sign that the player has reported its new place. If the new
    // place reads the same to the millisecond, the wait runs through all its passes.
    const QString before = Label8->text();
    player()->Seek(0, editors::SliderTime(ClipFileDuration, bsSkinSlider2->value(), bsSkinSlider2->maximum()));
    // Until the new place has been reported, at most about a second.
    for (int pass = 0; pass < 100 && Label8->text() == before; ++pass) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    // When endDrag() returns true the buttons go to their playing state here, because
    // FFPlayerState does nothing for psPlay and psResume.
    if (m_shared->endDrag()) {
        YCLButton_play->setEnabled(false);
        YCLButton_pause->setEnabled(true);
        YCLButton_stop->setEnabled(true);
        YCLButton_play1->setEnabled(false);
    }
}

void TForm_clip::SOUND_VOLChange(int value)
{
    if (player()) {
        player()->SetAudioVolume(value);
    }
}

void TForm_clip::SOUND_ONClick()
{
    SOUND_OFF->show();
    SOUND_OFF->raise();
    player()->SetMute(true);
}

void TForm_clip::SOUND_OFFClick()
{
    SOUND_OFF->hide();
    player()->SetMute(false);
}

void TForm_clip::button_cancelClick()
{
    reject();
}
