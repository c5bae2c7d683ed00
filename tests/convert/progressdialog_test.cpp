// The progress dialog by itself: the clock, the busy dots, the remaining time
// and the close question, without an engine behind it.
#include "../settings/recorders.h"
#include "convert/tform_convert.h"
#include "engine/bitmap24.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Compared as a whole with the recorded message, so even the bare \r between the two sentences has
// to match.
const QString StopQuestion = QStringLiteral(
    "Are you sure to stop converting?\rUnfinished-conversion file in some formats cannot be played properly.");

// Gives each test a new dialog and new recorders. The tests call Timer1Timer themselves or click
// the buttons, so no real seconds have to pass.
class ProgressDialogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Qt needs the application object before any widget is built; this is why the dialog is
        // created here and not as a plain member, which would be constructed before SetUp.
        testrec::ensureApplication();
        // Several tests close the dialog, which may be the last open window; that must not ask the
        // shared application to quit.
        QApplication::setQuitOnLastWindowClosed(false);
        dialog = std::make_unique<TForm_Convert>();
    }
    // Declared before the dialog, so it is destroyed after it and outlives anything the dialog
    // does while closing down.
    testrec::Recorders rec;
    std::unique_ptr<TForm_Convert> dialog;
};

} // namespace

TEST_F(ProgressDialogTest, ControlsAsLaidOut)
{
    EXPECT_EQ(dialog->windowTitle(), "Converting");
    EXPECT_EQ(dialog->Image_preview->size(), QSize(278, 210));
    EXPECT_EQ(dialog->Label1->text(), "Current Clip [1/1]:");
    EXPECT_EQ(dialog->Label2->text(), "Current Progress:");
    EXPECT_EQ(dialog->Label3->text(), "Total Progress:");
    EXPECT_EQ(dialog->Label4->text(), "Elapsed time:");
    EXPECT_EQ(dialog->Label5->text(), "00:00:00");
    EXPECT_EQ(dialog->Label8->text(), "/");
    EXPECT_EQ(dialog->Label6->text(), "Remaining time:");
    EXPECT_EQ(dialog->Label7->text(), "00:00:00");
    EXPECT_EQ(dialog->PREVIEW_CHECK->text(), "Show Preview");
    EXPECT_TRUE(dialog->PREVIEW_CHECK->isChecked());
    EXPECT_EQ(dialog->Button2->text(), "Background");
    EXPECT_EQ(dialog->Button_SP->text(), "Start");
    EXPECT_EQ(dialog->Button_cancel->text(), "Cancel");
    EXPECT_EQ(dialog->Timer1->interval(), 1000);
    EXPECT_FALSE(dialog->Timer1->isActive());
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    // Looked up by object name, so setting the member pointers alone is not enough.
    for (const char *name : {"Image_preview", "Gauge", "Main_Gauge", "Button_SP", "Timer1", "PREVIEW_CHECK"}) {
        EXPECT_NE(dialog->findChild<QObject *>(name), nullptr) << name;
    }
}

TEST_F(ProgressDialogTest, ClockShowsBusyDotsUntilTheFirstPercentage)
{
    // The dots repeat every four ticks: one, two, three, none, then one again on the fifth.
    const char *const expected[] = {"Converting.", "Converting..", "Converting...", "Converting", "Converting."};
    for (int i = 0; i < 5; ++i) {
        dialog->Timer1Timer();
        EXPECT_EQ(dialog->Gauge->format(), expected[i]);
        EXPECT_EQ(dialog->Main_Gauge->format(), expected[i]);
        EXPECT_EQ(dialog->Gauge->value(), i + 1);
        EXPECT_EQ(dialog->Main_Gauge->value(), 0);
        EXPECT_EQ(dialog->Label7->text(), "??:??:??");
    }
    EXPECT_EQ(dialog->Label5->text(), "00:00:05");

    // The busy gauge starts over below its end.
    dialog->Gauge->setValue(97);
    dialog->Timer1Timer();
    // 98 is the last value before the wrap; the next tick gives 1, not 99 or 0.
    EXPECT_EQ(dialog->Gauge->value(), 98);
    dialog->Timer1Timer();
    EXPECT_EQ(dialog->Gauge->value(), 1);
}

TEST_F(ProgressDialogTest, RemainingTimeFollowsTheTotalGauge)
{
    // The two gauges differ on purpose: an estimate from this one would be 60 * 60 / 40 = 90 s,
    // not the three minutes expected below.
    TForm_Convert::SetGauge(dialog->Gauge, 40, "40 %");
    TForm_Convert::SetGauge(dialog->Main_Gauge, 25, "25 %");
    // Microseconds: 59 s plus the tick's own second make 60 s. With 25 % done, 60 * 75 / 25 = 180
    // s remain.
    dialog->ElapsedTime = 59000000;
    dialog->Timer1Timer();
    EXPECT_EQ(dialog->Label5->text(), "00:01:00");
    EXPECT_EQ(dialog->Label7->text(), "00:03:00");
    // With a percentage on the gauge the busy dots are over.
    EXPECT_EQ(dialog->Gauge->format(), "40 %");
    EXPECT_EQ(dialog->Gauge->value(), 40);

    // Recomputed at 100 %, the time left would be zero, so an unchanged label shows that the tick
    // skips the estimate here.
    TForm_Convert::SetGauge(dialog->Main_Gauge, 100, "100 %");
    dialog->Timer1Timer();
    EXPECT_EQ(dialog->Label7->text(), "00:03:00"); // the last estimate stays
}

TEST_F(ProgressDialogTest, StateButtonCycles)
{
    dialog->show();
    // Showing starts the run: the caption moves on from "Start"; nothing is
    // known yet of the time it will take.
    EXPECT_EQ(dialog->Button_SP->text(), "Pause");
    EXPECT_EQ(dialog->Label5->text(), "00:00:00");
    EXPECT_EQ(dialog->Label7->text(), "??:??:??");
    EXPECT_TRUE(dialog->Timer1->isActive());
    EXPECT_TRUE(dialog->Button2->isEnabled());
    dialog->Button_SP->click();
    EXPECT_EQ(dialog->Button_SP->text(), "Resume");
    EXPECT_FALSE(dialog->Timer1->isActive());
    dialog->Button_SP->click();
    EXPECT_EQ(dialog->Button_SP->text(), "Pause");
    EXPECT_TRUE(dialog->Timer1->isActive());
    // Set before close(), because a running dialog asks first and closes only on Ok.
    rec.messages.answer = app::IMessages::Answer::Ok;
    dialog->close();
}

TEST_F(ProgressDialogTest, CloseQuestionWhileRunning)
{
    dialog->show();
    ASSERT_EQ(dialog->Button_SP->text(), "Pause");

    rec.messages.answer = app::IMessages::Answer::Cancel;
    dialog->Button_cancel->click();
    // Stops the test here if nothing was recorded, since the next lines read element 0.
    ASSERT_EQ(rec.messages.shown.size(), 1);
    EXPECT_EQ(rec.messages.shown[0].text, StopQuestion);
    EXPECT_EQ(rec.messages.shown[0].buttons, app::IMessages::Buttons::OkCancel);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->Timer1->isActive());

    // Escape asks the same.
    rec.messages.answer = app::IMessages::Answer::Ok;
    // QDialog calls reject() for the Escape key, so no key event is needed.
    dialog->reject();
    EXPECT_EQ(rec.messages.shown.size(), 2);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->Timer1->isActive());
}

TEST_F(ProgressDialogTest, FinishClosesWithoutAQuestion)
{
    dialog->show();
    // The click goes by the button's caption, so changing the text is enough to reach the finished
    // state.
    dialog->Button_SP->setText("Finish");
    dialog->Button_SP->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(rec.messages.shown.isEmpty());
}

TEST_F(ProgressDialogTest, PreviewIsDrawnFittedIntoBlack)
{
    // A white 16:9 picture: black bars stay above and below.
    engine::Bitmap24 white(320, 180);
    std::fill(white.bits(), white.bits() + white.stride() * white.height(), 0xFF);
    // The width is the limit: 278 * 180 / 320 gives about 156 rows of picture, leaving some 27
    // black rows above and below. Rows 10 and 200 lie in the bars, row 105 in the picture.
    dialog->DrawPreview(white);
    const QImage shown = dialog->Image_preview->pixmap().toImage();
    ASSERT_EQ(shown.size(), QSize(278, 210));
    EXPECT_EQ(QColor(shown.pixel(139, 10)), QColor(Qt::black));
    EXPECT_EQ(QColor(shown.pixel(139, 105)), QColor(Qt::white));
    EXPECT_EQ(QColor(shown.pixel(139, 200)), QColor(Qt::black));
    EXPECT_EQ(QColor(shown.pixel(0, 105)), QColor(Qt::white)); // full width

    dialog->DrawPreview(engine::Bitmap24()); // an empty picture changes nothing
    EXPECT_EQ(QColor(dialog->Image_preview->pixmap().toImage().pixel(139, 105)), QColor(Qt::white));
    // Clearing leaves a black picture of readable pixels, not a null pixmap.
    dialog->ClearPreview();
    EXPECT_EQ(QColor(dialog->Image_preview->pixmap().toImage().pixel(139, 105)), QColor(Qt::black));

    dialog->PREVIEW_CHECK->click();
    EXPECT_FALSE(dialog->PREVIEW_CHECK->isChecked());
    // The dialog is never shown in this test, so isVisible() would be false either way; isHidden()
    // reports the label's own state.
    EXPECT_TRUE(dialog->Image_preview->isHidden());
    dialog->PREVIEW_CHECK->click();
    EXPECT_FALSE(dialog->Image_preview->isHidden());
}
