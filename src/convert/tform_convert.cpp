/*
 * Shows the progress of a conversion run and lets the user pause, resume, stop or hide it.
 * YCLButton_RUNClick in the main window prepares the rows with SetSlots, puts "Start" on the
 * button and calls exec(); the first showing then presses that button itself and so starts the
 * engine. From there the engine's events, handled in TForm1, fill the gauges and the preview,
 * while Timer1 keeps the clock once a second. The caption of Button_SP is the run's state, and the
 * engine's Tag tells TForm1's handlers whether to listen. Closing passes through closeEvent, which
 * may ask first, then tidies up and ends exec().
 */
#include "convert/tform_convert.h"

#include "app/tform1.h"
#include "convert/queueestimate.h"
#include "convert/runprogress.h"
#include "engine/bitmap24.h"
#include "engine/ffmpegvcl.h"
#include "widgets/artwork.h"
#include "widgets/platformservices.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QtMath>
#include <algorithm>
#include <exception>

namespace {

const QString StopQuestion = QStringLiteral(
    "Are you sure to stop converting?\rUnfinished-conversion file in some formats cannot be played properly.");
const QString ZeroTime = QStringLiteral("00:00:00");

// The picture's size in layout units. The frame around it is 2 larger each way, 280 by 212, to
// leave room for its 1-pixel border.
constexpr int PreviewWidth = 278;
constexpr int PreviewHeight = 210;

// The usual dialog, and the rows of several conversions at once.
constexpr int DialogWidth = 620;
constexpr int DialogHeight = 318;
constexpr int RowPitch = 30;
constexpr int RowsTop = 262;
constexpr int MostRowsShown = 6; // more scroll

// Only what sets this dialog apart; the rest comes from the application's sheet.
const char *const DialogSheet = R"(
QFrame#previewFrame { background: #000000; border: 1px solid #0B1117; border-radius: 3px; }
QLabel#previewOff { color: #5E6F7F; background: transparent; font-size: 11px; }
QLabel#Label1 { color: #0B3440; font-weight: bold; }
QScrollArea#Jobs_panel, QWidget#Jobs_rows { background: transparent; border: none; }
QLabel[role="job"] { color: #0B3440; }
QLabel[role="caption"] { color: #4A5B6B; font-size: 11px; font-weight: bold; }
QLabel[role="time"] { color: #0E7C93; font-family: "DejaVu Sans Mono", monospace; font-size: 13px; font-weight: bold; }
QLabel#Label8 { color: #A3AEB9; font-size: 13px; }
QFrame#timesPanel { background: #FFFFFF; border: 1px solid #D3DCE3; border-radius: 6px; }
QFrame#timesPanel QLabel { background: transparent; }
QProgressBar { min-height: 20px; max-height: 20px; font-weight: bold; color: #1F2D3A; }
QPushButton#Button_SP { background: #0E7C93; border-color: #095A6B; color: #FFFFFF; font-weight: bold; }
QPushButton#Button_SP:hover { background: #1A9CB4; }
QPushButton#Button_SP:pressed { background: #095A6B; }
QPushButton#Button_SP:disabled { background: #F1F3F5; border-color: #DDE2E7; color: #A7B1BB; }
)";

// Hands the widget back so that creating, naming and placing fit in one expression. The names
// matter: the # selectors in DialogSheet match them, and SetSlots finds "timesPanel" by name.
template <typename W> W *place(W *widget, const char *name, int x, int y, int w, int h)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

// The "role" property is what the QLabel[role="caption"] rule in DialogSheet matches. It is set
// before the label is first shown, since a style sheet does not follow later property changes on
// its own.
QLabel *caption(QWidget *parent, const char *name, const QString &text, int x, int y, int w, int h)
{
    QLabel *label = place(new QLabel(text, parent), name, x, y, w, h);
    label->setProperty("role", QStringLiteral("caption"));
    return label;
}

QLabel *timeLabel(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    QLabel *label = place(new QLabel(ZeroTime, parent), name, x, y, w, h);
    label->setProperty("role", QStringLiteral("time"));
    return label;
}

} // namespace

// m_form is null when the parent is not a TForm1, which is why the methods test it before use. The
// controls must exist before FormCreate, which draws into the preview and ticks the box.
TForm_Convert::TForm_Convert(QWidget *parent) : QDialog(parent), m_form(qobject_cast<TForm1 *>(parent))
{
    setObjectName(QStringLiteral("Form_Convert"));
    setWindowTitle(QStringLiteral("Converting"));
    // No title-bar buttons: the dialog is left through its own buttons only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Blocks the whole application by default; YCLButton_RUNClick narrows this to the main window
    // before exec().
    setModal(true);
    buildControls();
    FormCreate();
}

// Lays everything out at fixed coordinates for one conversion at a time. SetSlots later moves the
// lower controls for several, so a position changed here must be changed there too.
void TForm_Convert::buildControls()
{
    setFixedSize(DialogWidth, DialogHeight);
    setStyleSheet(QString::fromLatin1(DialogSheet));

    Label1 = place(new QLabel(QStringLiteral("Current Clip [1/1]:"), this), "Label1", 16, 12, 588, 20);
    Label1->setTextFormat(Qt::PlainText);

    auto *previewFrame = place(new QFrame(this), "previewFrame", 16, 40, PreviewWidth + 2, PreviewHeight + 2);
    auto *previewOff = place(new QLabel(QStringLiteral("Preview is off"), previewFrame), "previewOff", 1, 1,
                             PreviewWidth, PreviewHeight);
    previewOff->setAlignment(Qt::AlignCenter);
    // Created after previewOff with the same parent and place, so it lies on top. Hiding it is all
    // it takes to reveal "Preview is off".
    Image_preview = place(new QLabel(previewFrame), "Image_preview", 1, 1, PreviewWidth, PreviewHeight);
    // In the screen's pixels (twice as many on a screen at 2x), so the preview is as sharp as the screen.
    const qreal scale = artwork::pictureScale();
    // Rounded up so that a fractional scale loses no pixel: at 1.25 the canvas is 348 by 263, from
    // 347.5 by 262.5.
    m_canvas = QImage(qCeil(PreviewWidth * scale), qCeil(PreviewHeight * scale), QImage::Format_RGB32);

    const int x = 316;
    const int w = 288;
    Label2 = caption(this, "Label2", QStringLiteral("Current Progress:"), x, 40, w, 18);
    Gauge = place(new QProgressBar(this), "Gauge", x, 62, w, 20);
    Label3 = caption(this, "Label3", QStringLiteral("Total Progress:"), x, 96, w, 18);
    Main_Gauge = place(new QProgressBar(this), "Main_Gauge", x, 118, w, 20);
    for (QProgressBar *gauge : {Gauge, Main_Gauge}) {
        gauge->setRange(0, 100);
        gauge->setValue(0);
        gauge->setTextVisible(true);
        gauge->setAlignment(Qt::AlignCenter);
        // An empty format means "no percentage yet" to Timer1Timer, which then animates the gauge.
        gauge->setFormat(QString());
    }

    auto *times = place(new QFrame(this), "timesPanel", x, 158, w, 94);
    Label4 = caption(times, "Label4", QStringLiteral("Elapsed time:"), 14, 12, 120, 18);
    Label5 = timeLabel(times, "Label5", 14, 34, 110, 24);
    Label8 = place(new QLabel(QStringLiteral("/"), times), "Label8", 136, 34, 16, 24);
    Label8->setAlignment(Qt::AlignCenter);
    Label6 = caption(times, "Label6", QStringLiteral("Remaining time:"), 164, 12, 120, 18);
    Label7 = timeLabel(times, "Label7", 164, 34, 110, 24);
    auto *note = place(new QLabel(QStringLiteral("Pauses are not counted."), times), "timesNote", 14, 64, 260, 18);
    note->setStyleSheet(QStringLiteral("color: #7F8C98; font-size: 10px;"));

    PREVIEW_CHECK = place(new QCheckBox(QStringLiteral("Show Preview"), this), "PREVIEW_CHECK", 16, 260, 160, 22);

    Button2 = place(new QPushButton(QStringLiteral("Background"), this), "Button2", 316, 274, 104, 30);
    Button_SP = place(new QPushButton(QStringLiteral("Start"), this), "Button_SP", 428, 274, 84, 30);
    Button_cancel = place(new QPushButton(QStringLiteral("Cancel"), this), "Button_cancel", 520, 274, 84, 30);
    // There is nothing to keep converting yet; Button_SPClick enables it when the run starts.
    Button2->setEnabled(false);
    for (QPushButton *button : {Button2, Button_SP, Button_cancel}) {
        // Enter must not press a button by surprise while a run goes on.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    Button2->setToolTip(QStringLiteral("Keep converting with the window in the notification area"));

    Jobs_panel = place(new QScrollArea(this), "Jobs_panel", 16, RowsTop, DialogWidth - 32, RowPitch);
    Jobs_panel->setFrameShape(QFrame::NoFrame);
    Jobs_panel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // SetSlots gives the rows their full height itself, and the panel scrolls over them when it is
    // shorter.
    Jobs_panel->setWidgetResizable(false);
    Jobs_panel->hide();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);

    connect(Button_SP, &QPushButton::clicked, this, &TForm_Convert::Button_SPClick);
    connect(Button_cancel, &QPushButton::clicked, this, &TForm_Convert::Button_cancelClick);
    connect(Button2, &QPushButton::clicked, this, &TForm_Convert::Button2Click);
    // clicked, unlike toggled, is not emitted by setChecked, so code that ticks the box has to
    // tell the engine itself, as FormCreate does.
    connect(PREVIEW_CHECK, &QCheckBox::clicked, this, &TForm_Convert::PREVIEW_CHECKClick);
    connect(Timer1, &QTimer::timeout, this, &TForm_Convert::Timer1Timer);
}

// Rebuilds the dialog for the number of conversions run at once; called before each run is shown.
// One slot gives the plain layout with Gauge. With 3, three rows of 30 plus a gap of 8 make extra
// 98 and the dialog 416 high; with 8, six rows show, extra is 188 and the height 506.
void TForm_Convert::SetSlots(int count)
{
    count = std::max(1, count);
    // Maps each row to the task it shows, -1 for a free row. It has one entry even in the plain
    // layout, where there are no row widgets.
    m_slotTask = QVector<int>(count, -1);
    const bool several = count > 1;
    Label2->setVisible(!several);
    Gauge->setVisible(!several);
    Jobs_panel->setVisible(several);
    // Without "Current Progress:" the whole queue and the times move up.
    const int x = 316;
    Label3->move(x, several ? 40 : 96);
    Main_Gauge->move(x, several ? 62 : 118);
    if (QWidget *times = findChild<QWidget *>(QStringLiteral("timesPanel"))) {
        times->move(x, several ? 104 : 158);
    }

    // takeWidget gives the old rows back to the caller, so they are deleted here, on a first call
    // harmlessly as null. Their labels and gauges go with them, so both lists must be emptied
    // before anything reads them.
    delete Jobs_panel->takeWidget();
    Job_labels.clear();
    Job_gauges.clear();
    int extra = 0;
    if (several) {
        auto *rows = new QWidget;
        rows->setObjectName(QStringLiteral("Jobs_rows"));
        // Leaves 16 for the vertical scroll bar, as sideways scrolling is off. Without it the
        // width is 588: the label takes 360, then a gap of 8, then the gauge's 220.
        const int width = Jobs_panel->width() - (count > MostRowsShown ? 16 : 0);
        rows->resize(width, count * RowPitch);
        for (int i = 0; i < count; ++i) {
            auto *label = place(new QLabel(rows), "Job_label", 0, i * RowPitch + 4, width - 228, 20);
            label->setObjectName(QStringLiteral("Job_label%1").arg(i + 1));
            label->setProperty("role", QStringLiteral("job"));
            label->setTextFormat(Qt::PlainText);
            auto *gauge = place(new QProgressBar(rows), "Job_gauge", width - 220, i * RowPitch + 4, 220, 20);
            gauge->setObjectName(QStringLiteral("Job_gauge%1").arg(i + 1));
            gauge->setAlignment(Qt::AlignCenter);
            SetGauge(gauge, 0, QString());
            Job_labels.append(label);
            Job_gauges.append(gauge);
        }
        // The panel becomes the owner of rows, which was created without a parent.
        Jobs_panel->setWidget(rows);
        const int shown = std::min(count, MostRowsShown);
        Jobs_panel->resize(Jobs_panel->width(), shown * RowPitch);
        extra = shown * RowPitch + 8;
    }
    // Everything below the preview moves down by the rows.
    PREVIEW_CHECK->move(16, 260 + extra);
    Button2->move(316, 274 + extra);
    Button_SP->move(428, 274 + extra);
    Button_cancel->move(520, 274 + extra);
    setFixedSize(DialogWidth, DialogHeight + extra);
}

// Gives -1 for a task without a row. As -1 also marks a free row, the index passed in should be a
// real task's.
int TForm_Convert::slotOf(int taskIndex) const
{
    return static_cast<int>(m_slotTask.indexOf(taskIndex));
}

// A task gets the first free row at its first report and keeps it until TaskEnded. With two rows
// holding tasks 0 and 1, the end of 0 frees the first row, and the first report of task 2 turns
// the map into {2, 1}.
void TForm_Convert::ShowTaskProgress(int taskIndex, const QString &clipText, int percent)
{
    int slot = slotOf(taskIndex);
    if (slot < 0) {
        slot = static_cast<int>(m_slotTask.indexOf(-1));
        if (slot < 0) {
            return; // more reports than rows: the engine never runs more than the rows
        }
        m_slotTask[slot] = taskIndex;
    }
    // In the plain layout there is a slot but no row to write to.
    if (slot >= Job_labels.size()) {
        return;
    }
    Job_labels[slot]->setText(clipText);
    Job_labels[slot]->setToolTip(clipText);
    // A negative percentage changes the text and leaves the gauge as it is.
    if (percent >= 0) {
        SetGauge(Job_gauges[slot], percent, QString::number(percent) + QStringLiteral(" %"));
    }
}

// Frees the row for the next task and blanks it. FFVCLTerminate calls this before it asks
// previewTask, so the ended task no longer counts there.
void TForm_Convert::TaskEnded(int taskIndex)
{
    const int slot = slotOf(taskIndex);
    if (slot < 0) {
        return;
    }
    m_slotTask[slot] = -1;
    if (slot < Job_labels.size()) {
        Job_labels[slot]->clear();
        Job_labels[slot]->setToolTip(QString());
        SetGauge(Job_gauges[slot], 0, QString());
    }
}

// Takes the lowest running index, which stands for the earliest start as long as tasks start in
// order: for {2, 1} it is 1. FFVCLPreviewBitmap drops the pictures of the other tasks. The answer
// is -1 when every row is free.
int TForm_Convert::previewTask() const
{
    // The conversion running longest: the preview does not jump at every start.
    int first = -1;
    for (int task : m_slotTask) {
        if (task >= 0 && (first < 0 || task < first)) {
            first = task;
        }
    }
    return first;
}

void TForm_Convert::FormCreate()
{
    ClearPreview();
    PREVIEW_CHECK->setChecked(true);
    if (m_form && m_form->FFVCL) {
        m_form->FFVCL->SetPreviewBitmap(true);
    }
}

// Runs once per showing, from showEvent. The clock and labels are reset before the start button is
// pressed, because that press sets the engine and Timer1 going.
void TForm_Convert::FormActivate()
{
    DotCounter = 1;
    if (m_form) {
        // FormClose enables the main window again.
        m_form->setMainWindowEnabled(false);
        Label1->setText(slotCount() > 1 ? m_form->QueueText() : m_form->CurrentClipText(0));
    } else {
        Label1->setText(convert::CurrentClipText(0, 1, QString()));
    }
    ElapsedTime = 0;
    RemainingTime = convert::kRemainingUnknown;
    Label5->setText(ZeroTime);
    // Unknown until the run has measured something, not "no time left".
    Label7->setText(convert::RemainingTimeText(RemainingTime));
    ClearPreview();
    // Relies on the caption "Start" that YCLButton_RUNClick has just set; any other caption would
    // take another branch.
    Button_SPClick();
    Button_cancel->setEnabled(true);
    if (PREVIEW_CHECK->isChecked() && m_form && m_form->FFVCL) {
        m_form->FFVCL->SetPreviewBitmap(true);
    }
}

// The caption decides what a press does: "Start" leads to "Pause", which then alternates with
// "Resume", until ShowRunFinished sets "Finish". Pause1Click changes the same captions from the
// menu, and FormCloseQuery reads them, so a change of wording must be made in all of these places.
void TForm_Convert::Button_SPClick()
{
    const QString state = Button_SP->text();
    engine::TFFmpegVCL *ffvcl = m_form ? m_form->FFVCL.get() : nullptr;
    QAction *pause = m_form ? m_form->Pause1 : nullptr;
    try {
        if (state == QLatin1String("Start")) {
            Button_SP->setText(QStringLiteral("Pause"));
            if (ffvcl) {
                // Set before the start: TForm1's handlers drop every event while Tag is 0, so
                // early reports would be lost.
                ffvcl->Tag = 1;
                ffvcl->StartTask(m_form->RunSlots);
            }
            Button2->setEnabled(true);
            RestartClock();
            Timer1->start();
            if (pause) {
                pause->setEnabled(true);
                pause->setText(QStringLiteral("Pause"));
            }
        } else if (state == QLatin1String("Pause")) {
            if (ffvcl) {
                ffvcl->Pause();
            }
            Button_SP->setText(QStringLiteral("Resume"));
            // Must come before the timer stops, as CountQueueClock does nothing without a running
            // Timer1 and the time since the last tick would be missing from the estimate.
            CountQueueClock();
            Timer1->stop();
            if (pause) {
                pause->setText(QStringLiteral("Resume"));
            }
        } else if (state == QLatin1String("Resume")) {
            if (ffvcl) {
                ffvcl->Resume();
            }
            Button_SP->setText(QStringLiteral("Pause"));
            RestartClock();
            Timer1->start();
            if (pause) {
                pause->setText(QStringLiteral("Pause"));
            }
        } else if (state == QLatin1String("Finish")) {
            Timer1->stop();
            close();
        }
    } catch (const std::exception &) {
        // If StartTask throws, the caption already reads "Pause" while the timer stands still.
        // Unless the engine says it is paused, FormCloseQuery takes that as a stop already
        // answered and closes without a question.
        Timer1->stop();
    }
}

void TForm_Convert::Button_cancelClick()
{
    // Goes through closeEvent, so a running conversion is asked about before it is stopped.
    close();
}

void TForm_Convert::Button2Click()
{
    if (m_form) {
        m_form->sendToTray();
    }
}

void TForm_Convert::PREVIEW_CHECKClick()
{
    engine::TFFmpegVCL *ffvcl = m_form ? m_form->FFVCL.get() : nullptr;
    if (PREVIEW_CHECK->isChecked()) {
        if (ffvcl) {
            ffvcl->SetPreviewBitmap(true);
        }
        Image_preview->show();
    } else {
        Image_preview->hide();
        if (ffvcl) {
            ffvcl->SetPreviewBitmap(false);
        }
    }
}

// Decides whether the dialog may close, and stops the engine if a run is under way. An exception
// on the way lets it close, so the user is not held in a modal window.
bool TForm_Convert::FormCloseQuery()
{
    // Keeps the user from going to the tray while the question is open.
    Button2->setEnabled(false);
    try {
        // With the window in the tray no question is put; once exec() returns, YCLButton_RUNClick
        // ends the program.
        if (m_form && m_form->isInTray()) {
            Timer1->stop();
            return true;
        }
        const QString state = Button_SP->text();
        if (state == QLatin1String("Finish")) {
            Timer1->stop();
            return true;
        }
        if (state != QLatin1String("Pause") && state != QLatin1String("Resume")) {
            return true;
        }
        // Neither paused nor counting: the stop was asked for and answered
        // elsewhere (the tray's "Exit"), so the question is not put twice.
        engine::TFFmpegVCL *ffvcl = m_form ? m_form->FFVCL.get() : nullptr;
        // While running, the timer is active; while paused, the engine says so. Both cases lead to
        // the question.
        const bool stopAnswered = ffvcl && !Timer1->isActive() && !ffvcl->Paused();
        app::IMessages *messages = app::platform().messages;
        // Without a message service nobody can be asked, and the close counts as a yes.
        const bool stop = stopAnswered || !messages ||
                          messages->show(app::IMessages::Kind::Warning, StopQuestion,
                                         app::IMessages::Buttons::OkCancel) != app::IMessages::Answer::Cancel;
        // Events still arrive while the question is up, so the run may have finished meanwhile.
        // The caption is therefore read again below instead of relying on state.
        if (!stop) {
            // The run goes on, and with it the way to the tray.
            Button2->setEnabled(Button_SP->text() != QLatin1String("Finish"));
            return false;
        }
        // FFVCLTerminate starts Timer_merge when MergeTemp has entries and MergePass is false, so
        // the flag has to be set before Stop. FormClose resets it.
        if (m_form) {
            // A stopped run is over: no merge pass may follow its last notice.
            m_form->MergePass = true;
            if (m_form->FFVCL) {
                m_form->FFVCL->Stop(true);
            }
        }
        Timer1->stop();
        return true;
    } catch (const std::exception &) {
        Timer1->stop();
        return true;
    }
}

// Puts the main window back in order after a run, whether finished or stopped. Tag goes to 0
// first, so a notice that arrives late is ignored and cannot start a merge pass once MergePass is
// false again.
void TForm_Convert::FormClose()
{
    if (m_form) {
        if (m_form->FFVCL) {
            m_form->FFVCL->Tag = 0;
        }
        m_form->setMainWindowEnabled(true);
        m_form->RemoveMergeTemp();
        m_form->Merge_ID_LIST.clear();
        m_form->MergePass = false;
    }
    PREVIEW_CHECK->setEnabled(true);
    // Lets the next showing start a new run.
    m_activated = false;
}

// Passes the time since the previous call to the run's estimate. Ticks, progress reports, task
// ends and pauses all call it, and as the clock restarts each time, no stretch is counted twice.
void TForm_Convert::CountQueueClock()
{
    // A busy window can deliver a tick late: the estimate takes the time that
    // really passed (pauses stop the timer and are not counted).
    if (!m_form || !m_form->RunQueue.active() || !Timer1->isActive() || !m_tickClock.isValid()) {
        return;
    }
    // Nanoseconds to microseconds: a report 250 ms after the last call adds 250000.
    const int64_t delta = m_tickClock.nsecsElapsed() / 1000;
    m_tickClock.start();
    m_form->RunQueue.tick(delta);
}

void TForm_Convert::Timer1Timer()
{
    // The elapsed time shown grows by one second in microseconds per tick, not by measured time.
    // As pausing stops the timer, pauses stay out of it.
    ElapsedTime += 1000000;
    Label5->setText(convert::TimeText(ElapsedTime));

    // The run's own estimate weighs each file by its work; a dialog without a
    // run behind it reads the total gauge.
    convert::QueueEstimate *queue = m_form && m_form->RunQueue.active() ? &m_form->RunQueue : nullptr;
    if (queue) {
        // First brings the estimate up to this moment, so that remaining() does not lag by a tick.
        CountQueueClock();
        RemainingTime = queue->remaining();
    } else {
        RemainingTime = convert::RemainingTime(Main_Gauge->value(), Main_Gauge->maximum(), ElapsedTime, RemainingTime);
    }
    Label7->setText(convert::RemainingTimeText(RemainingTime));

    // Until the first percentage arrives the gauges show that work goes on.
    static const char *const dots[] = {".", "..", "...", ""};
    // DotCounter runs from 1 to 4: 1 gives one dot, 3 gives three, 4 gives none, and then it
    // starts again.
    const QString busy = QStringLiteral("Converting") + QLatin1String(dots[(DotCounter - 1) % 4]);
    // The capital C recognises the "Converting" text set below. A percentage such as "12 %" has
    // none, so the first real report ends the animation.
    const auto waiting = [](const QProgressBar *gauge) {
        return gauge->format().isEmpty() || gauge->format().contains(QLatin1Char('C'));
    };
    bool advance = false;
    if (slotCount() > 1) {
        for (int i = 0; i < Job_gauges.size(); ++i) {
            // Free rows stay blank.
            if (m_slotTask[i] >= 0 && waiting(Job_gauges[i])) {
                Job_gauges[i]->setFormat(busy);
                advance = true;
            }
        }
        if (waiting(Main_Gauge)) {
            Main_Gauge->setFormat(busy);
            advance = true;
        }
    } else if (waiting(Gauge)) {
        Gauge->setFormat(busy);
        // Just the text changes here. The value of Main_Gauge must stay real, since the remaining
        // time above is worked out from it when there is no active queue.
        Main_Gauge->setFormat(busy);
        // The bar creeps from 1 to 98 and wraps to 1, as a sign of life; the first report
        // overwrites it through SetGauge.
        int value = Gauge->value() + 1;
        if (value >= 99) {
            value = 1;
        }
        Gauge->setValue(value);
        advance = true;
    }
    if (advance) {
        DotCounter = DotCounter >= 4 ? 1 : DotCounter + 1;
    }
}

void TForm_Convert::ClearPreview()
{
    m_canvas.fill(Qt::black);
    showCanvas();
}

void TForm_Convert::DrawPreview(const engine::Bitmap24 &bitmap)
{
    try {
        if (bitmap.isEmpty()) {
            return;
        }
        // Both sizes are in pixels, the canvas already scaled for the screen. An empty target
        // means there is nothing to draw.
        const QRect target = convert::FitPreview(bitmap.width(), bitmap.height(), m_canvas.width(), m_canvas.height());
        if (target.isEmpty()) {
            return;
        }
        // The engine's rows are blue-green-red with padding after each row; the picture
        // is only read while the engine waits for this handler.
        const QImage picture(bitmap.bits(), bitmap.width(), bitmap.height(), bitmap.stride(), QImage::Format_BGR888);
        // Painting copies the pixels into m_canvas, so nothing refers to the engine's memory after
        // the return.
        QPainter painter(&m_canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture);
        // The painter must let go of the canvas before showCanvas turns it into a pixmap.
        painter.end();
        showCanvas();
    } catch (const std::exception &) {
        // A picture that cannot be drawn is skipped; the next one will do.
    }
}

// Used by TForm1 as well. The text is shown as it stands, since "12 %" contains no placeholder of
// QProgressBar, and an empty text puts the gauge back to waiting.
void TForm_Convert::SetGauge(QProgressBar *gauge, int value, const QString &text)
{
    gauge->setRange(0, 100);
    gauge->setValue(std::clamp(value, 0, 100));
    gauge->setFormat(text);
}

void TForm_Convert::showCanvas()
{
    QPixmap shown = QPixmap::fromImage(m_canvas);
    // Makes the larger canvas fill the same place: 556 pixels over 278 gives a ratio of 2, so the
    // picture is shown at 278 by 210 in full sharpness.
    shown.setDevicePixelRatio(static_cast<qreal>(m_canvas.width()) / PreviewWidth);
    Image_preview->setPixmap(shown);
}

// Escape arrives here, and QDialog's own version would hide the dialog without a close event.
// Going through close() keeps the question and the tidying up.
void TForm_Convert::reject()
{
    close();
}

void TForm_Convert::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for instance after minimising. Together with
    // m_activated this keeps a dialog that is shown again in mid-run from starting the run a
    // second time.
    if (!event->spontaneous() && !m_activated) {
        m_activated = true;
        FormActivate();
    }
}

void TForm_Convert::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        // Refusing the event keeps the dialog open and exec() waiting.
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    // Ends the modal loop of the run.
    QDialog::done(QDialog::Rejected);
}
