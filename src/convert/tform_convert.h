// The progress dialog of a conversion run: gauges, times, preview and the
// pause, stop and background controls. Its state is the caption of Button_SP:
// "Start" (set up) -> "Pause" (running) <-> "Resume" (paused) -> "Finish".
#pragma once

#include <QDialog>
#include <QImage>
// Complete types: the main window's tray and after-done code press Button_SP
// and stop Timer1 through this header.
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QVector>
#include <cstdint>

class QCheckBox;
class QFrame;
class QScrollArea;
class QCloseEvent;
class QLabel;
class QProgressBar;
class QShowEvent;
class TForm1;

namespace engine {
class Bitmap24;
} // namespace engine

class TForm_Convert : public QDialog
{
    Q_OBJECT

  public:
    // The run belongs to the main window; a dialog made with another parent
    // shows and counts but drives no engine.
    explicit TForm_Convert(QWidget *parent = nullptr);

    QLabel *Image_preview = nullptr; // 278 x 210
    QLabel *Label1 = nullptr;        // current clip
    QLabel *Label2 = nullptr;
    QProgressBar *Gauge = nullptr; // the current task, 0..100; its format is the gauge's text
    QLabel *Label3 = nullptr;
    QProgressBar *Main_Gauge = nullptr; // the whole run, 0..100
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr; // elapsed time
    QLabel *Label8 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr; // remaining time
    QCheckBox *PREVIEW_CHECK = nullptr;
    QPushButton *Button2 = nullptr; // "Background"
    QPushButton *Button_SP = nullptr;
    QPushButton *Button_cancel = nullptr;
    QTimer *Timer1 = nullptr; // 1000 ms, the run's clock

    // Several conversions at once: one row per conversion running (its clip
    // text and its own gauge) under the preview, and the whole queue in
    // Main_Gauge; "Current Progress:" is then left out. With one at a time
    // the dialog is laid out as it always was and the rows stay hidden.
    QScrollArea *Jobs_panel = nullptr;
    QVector<QLabel *> Job_labels;
    QVector<QProgressBar *> Job_gauges;
    // Lays the dialog out for `count` conversions at once (1 = the usual dialog).
    void SetSlots(int count);
    int slotCount() const { return static_cast<int>(m_slotTask.size()); }
    // A task's progress in the row it runs in (a row is given to it at its
    // first report and freed when it ends).
    void ShowTaskProgress(int taskIndex, const QString &clipText, int percent);
    void TaskEnded(int taskIndex);
    // The task shown in the first row: the preview shows its pictures. -1 when none.
    int previewTask() const;

    // Timer1 is started (again): the queue's estimate counts the run's clock
    // from now.
    void RestartClock() { m_tickClock.start(); }
    // Hands the queue's estimate the time since the clock was last counted,
    // before a progress or end event and at every tick. Only while Timer1 runs:
    // a pause stands still.
    void CountQueueClock();

    int64_t ElapsedTime = 0;    // µs, counted only while Timer1 runs
    int64_t RemainingTime = -1; // µs, negative while unknown
    int DotCounter = 1;         // 1..4, the busy dots

    void FormCreate();
    void FormActivate();
    void Button_SPClick();
    void Button_cancelClick();
    void Button2Click();
    void PREVIEW_CHECKClick();
    // False keeps the dialog open.
    bool FormCloseQuery();
    void FormClose();
    void Timer1Timer();

    // The preview area painted black.
    void ClearPreview();
    // A picture drawn into the preview area, scaled to fit and centred; the
    // strips it leaves free keep what was there.
    void DrawPreview(const engine::Bitmap24 &bitmap);
    // The gauge at `value` with `text` shown on it.
    static void SetGauge(QProgressBar *gauge, int value, const QString &text);

    // Escape means the same as closing: the stop question applies.
    void reject() override;

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    void buildControls();
    void showCanvas();
    int slotOf(int taskIndex) const;

    TForm1 *m_form = nullptr;
    QImage m_canvas; // what Image_preview shows
    bool m_activated = false;
    QVector<int> m_slotTask{-1}; // the task each row shows; -1 free
    QElapsedTimer m_tickClock;   // since the queue's clock was last counted
};
