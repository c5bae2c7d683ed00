// The crop and effect editors opened from the real main window on a private
// program folder: their rules on the job and its rows, and whole conversions
// with a crop or an effect checked with the ffmpeg tool.
#include "../settings/recorders.h"
#include "../testsupport.h"
#include "../windowtest.h"
#include "app/tform1.h"
#include "convert/effects.h"
#include "convert/optionsbuilder.h"
#include "convert/tform_convert.h"
#include "editors/picturearea.h"
#include "editors/tform_crop.h"
#include "editors/tform_effect.h"
#include "jobs/jobmodel.h"
#include "settings/tform_preferences.h"
#include "widgets/appstyle.h"
#include "widgets/tyclbutton.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The exact text expected when the old film clip is missing from the program folder.
const QString RequiredFilesMissing = QStringLiteral("Can not find required files, please reinstall!");

using testsupport::waitFor;

// The first picture of a file as gray bytes, width x height.
QByteArray grayFrame(const QString &file, const QString &scratch, const QString &filter = QString())
{
    const QString raw = scratch + "/frame.gray";
    // Successive calls share this scratch name, so the previous picture is dropped first and can
    // never be read as the result of this call.
    QFile::remove(raw);
    QStringList args{"-i", file, "-frames:v", "1"};
    if (!filter.isEmpty()) {
        // The filter runs before the conversion to gray, so a scale or crop given here decides how
        // many bytes come back.
        args << "-vf" << filter;
    }
    // Raw gray video has no header and one byte per pixel, so pixel (x, y) is byte y * width + x
    // and the size of the array tells whether the picture has the expected dimensions.
    args << "-pix_fmt"
         << "gray"
         << "-f"
         << "rawvideo" << raw;
    // A failed run gives an empty array, which the size checks in the tests turn into a failure.
    if (!testsupport::ffmpeg(args)) {
        return {};
    }
    QFile f(raw);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The mean gray of the columns x0 to x1 - 1 in the rows y0 to y1 - 1. Width is the length of a
// whole row, not of the rectangle, and the array must hold at least y1 rows. An empty rectangle
// gives -1, which no real mean can be.
double meanOf(const QByteArray &gray, int width, int x0, int y0, int x1, int y1)
{
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            // Plain char may be signed, and mid gray 128 would then count as -128.
            sum += static_cast<unsigned char>(gray[y * width + x]);
            ++n;
        }
    }
    return n ? sum / n : -1;
}

// Presses a key on a widget as the keyboard would (the event goes on to the
// parents while nobody takes it).
void press(QWidget *widget, int key)
{
    // sendEvent delivers at once and does not take the event over, so it can live on the stack,
    // and whatever the key did is visible as soon as this function returns.
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &up);
}

// The text field inside a number box, where the user types.
QLineEdit *typingField(QSpinBox *box)
{
    // The spin box keeps its own accessor for the field protected, so it is looked up as a child.
    return box->findChild<QLineEdit *>();
}

QString shotDir()
{
    // Empty while the variable is not set; the tests then write no pictures.
    return qEnvironmentVariable("VELTRANO_SHOT_DIR");
}

// The tests share one pattern: add a clip, open an editor through the main window's own click
// handler, work in it from inside whileShown, then check the job record and the rows under it.
// Some go on to convert the job and measure gray values in the output.
class EditorsWindowTest : public testwindow::MainWindowTest
{
  protected:
    // The application object has to exist before the style is put on it through qApp. Both editors
    // are made in the callback that start gets, because the tests reach them through the form's
    // Form_crop and Form_effect.
    void SetUp() override
    {
        testrec::ensureApplication();
        app::applyApplicationStyle(*qApp);
        start([](TForm1 &form) {
            form.Form_effect = new TForm_effect(&form);
            form.Form_crop = new TForm_crop(&form);
        });
    }

    // Adds one file; the new row is the selected one.
    QModelIndex add(const QString &file)
    {
        // The profile's frame has the size of pattern(), so pixels of the source and of the
        // converted file can be compared at the same coordinates.
        return addSelected(file, QStringLiteral("iPod MPEG-4 Video (320x240)"));
    }

    // Makes a test clip from any ffmpeg input. The length stands after the input arguments, so it
    // limits what is written, and the low quantizer keeps the encoding's own error small against
    // the differences the tests measure.
    QString clip(const QString &name, const QStringList &inputArgs, double seconds = 2)
    {
        const QString path = media.filePath(name);
        QStringList args = inputArgs;
        args << "-t" << QString::number(seconds) << "-c:v"
             << "mpeg4"
             << "-q:v"
             << "2" << path;
        // A function that returns a value cannot use ASSERT, so a failure is only recorded here
        // and the path is returned all the same.
        EXPECT_TRUE(testsupport::ffmpeg(args)) << name.toStdString();
        return path;
    }

    // Two seconds at 25 pictures a second, in a size that makes the edges of the whole picture 0,
    // 0, 320, 240.
    QString pattern() { return clip("pattern.avi", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25"}); }

    // Runs open (which shows dialog modally); once the dialog has shown its
    // first picture, inside runs (and must close it). Returns whether inside ran.
    template <typename Dialog>
    bool whileShown(Dialog *dialog, PictureArea *picture, const std::function<void()> &inside,
                    const std::function<void()> &open)
    {
        // Traces of an earlier showing are wiped first. Otherwise the poll could take the old
        // picture for the new one and start inside before the dialog is ready.
        picture->clearPicture();
        dialog->Activated = false;
        bool ran = false;
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        poll.setInterval(20);
        // open blocks until the dialog is closed, so the test's own steps have to come from a
        // timer that fires in the dialog's event loop. The captured locals stay alive because open
        // returns before they go.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!dialog->isVisible()) {
                return;
            }
            // Both conditions count: the picture shows that a frame was decoded and drawn,
            // Activated that the dialog has finished opening.
            if (!ran && picture->hasPicture() && dialog->Activated) {
                // Set before the call, so a tick that arrives while inside handles events cannot
                // start it a second time.
                ran = true;
                // An ASSERT that fails in here leaves only the lambda, so the dialog stays open
                // until the time limit below closes it.
                inside();
            } else if (clock.elapsed() > 20000) {
                // After 20 seconds the dialog is closed by force, whether no picture came or
                // inside forgot to close it; a broken editor fails the test instead of hanging it.
                dialog->reject();
            }
        });
        poll.start();
        open();
        poll.stop();
        // False also when the dialog closed itself or never appeared. Tests that need to know
        // which one check closedAtActivation().
        return ran;
    }

    // The texts of the direct children in row order. Detail rows keep their text in the same
    // FileName field that a record uses for its file.
    QStringList childTexts(const QModelIndex &row) const
    {
        QStringList texts;
        for (int i = 0; i < form->Tree1Model->rowCount(row); ++i) {
            texts << form->Tree1Model->record(form->Tree1Model->index(i, 0, row))->FileName;
        }
        return texts;
    }

    QModelIndex child(const QModelIndex &job, const QString &text) const
    {
        for (int i = 0; i < form->Tree1Model->rowCount(job); ++i) {
            const QModelIndex c = form->Tree1Model->index(i, 0, job);
            if (form->Tree1Model->record(c)->FileName == text) {
                return c;
            }
        }
        // An invalid index means there is no such row, which is what the tests use to prove that
        // Cancel added nothing.
        return {};
    }

    QString onlyOutput() const
    {
        const QStringList files = QDir(output).entryList(QDir::Files);
        // Empty when there is no file or more than one, so a leftover or a second output fails the
        // test as surely as a missing one.
        return files.size() == 1 ? QDir(output).filePath(files.first()) : QString();
    }
};

} // namespace

// With no stored crop the editor starts on the whole picture, and OK accepts that as a real crop:
// the job is marked as cropped though nothing is cut off.
TEST_F(EditorsWindowTest, FirstCropOkStoresTheWholePictureAndAddsTheRows)
{
    const QModelIndex row = add(pattern());
    TForm_crop *crop = form->Form_crop;
    ASSERT_TRUE(whileShown(
        crop, crop->Image32, [&] { crop->Button_OK->click(); }, [&] { form->Button_CropClick(); }));
    const jobs::TTree *job = form->Tree1Model->record(row);
    EXPECT_TRUE(job->CropEnabled);
    EXPECT_EQ(job->CropLeft, 0);
    EXPECT_EQ(job->CropTop, 0);
    EXPECT_EQ(job->CropRight, 320);
    EXPECT_EQ(job->CropBottom, 240);
    const QModelIndex marker = child(row, "Crop");
    ASSERT_TRUE(marker.isValid());
    EXPECT_TRUE(form->Tree1Model->isChecked(marker));
    EXPECT_TRUE(form->Tree1->isExpanded(marker));
    // OK moves the selection to the new Crop row, which is why the job's row has to be selected
    // again before the editor is reopened.
    EXPECT_EQ(form->Tree1->selectionModel()->selectedRows(), QModelIndexList{marker});
    EXPECT_EQ(childTexts(marker),
              (QStringList{"Left = 0", "Right   = 320", "Top = 0", "Bottom = 240", "Cropped area size = 320 X 240"}));

    // Reopening shows the stored selection; OK again replaces the rows, not adds to them.
    form->Tree1->selectionModel()->setCurrentIndex(row,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(whileShown(
        crop, crop->Image32, [&] { crop->Button_OK->click(); }, [&] { form->Button_CropClick(); }));
    // The second OK must find the existing row; a duplicate would give 2.
    EXPECT_EQ(childTexts(row).count("Crop"), 1);
}

TEST_F(EditorsWindowTest, CropTypingRulesAndCancel)
{
    const QModelIndex row = add(pattern());
    TForm_crop *crop = form->Form_crop;
    // A copy, not the pointer, since the record itself is what the editor might change.
    jobs::TTree before = *form->Tree1Model->record(row);
    // Read inside the dialog but checked after it has closed; -1 can only remain if the lambda
    // never got that far.
    int typedLeft = -1;
    int shownWidth = -1;
    ASSERT_TRUE(whileShown(
        crop, crop->Image32,
        [&] {
            // The click stops the preview timer, so the box values below come from the typed
            // numbers alone and not from a tick in between.
            crop->PREVIEW_CHECK->click(); // frozen: every change renders at once
            EXPECT_FALSE(crop->Timer1->isActive());
            // The right edge goes first. Against the untouched right edge of 320, a left edge of
            // 195 would be far enough away to be kept, and the rule would not be tried.
            crop->edit2->setValue(200);
            crop->edit1->setValue(195); // within 10 of the right edge
            typedLeft = crop->edit1->value();
            shownWidth = crop->edit_x->value();
            crop->button_cancel->click();
        },
        [&] { form->Button_CropClick(); }));
    // 180: 20 left of the right edge, exactly (typed edges do not go through the selection).
    EXPECT_EQ(typedLeft, 180);
    // The width follows the corrected edge: 200 - 180 = 20, not the 5 that was typed.
    EXPECT_EQ(shownWidth, 20);
    const jobs::TTree *job = form->Tree1Model->record(row);
    // Cancel must leave the flag, the source edges and the view edges alone, even though the
    // dialog had changed all its boxes.
    EXPECT_FALSE(job->CropEnabled);
    EXPECT_EQ(job->CropRight, before.CropRight);
    EXPECT_EQ(job->CropViewRight, before.CropViewRight);
    EXPECT_FALSE(child(row, "Crop").isValid());
}

TEST_F(EditorsWindowTest, FileWithoutVideoClosesTheEditors)
{
    const QString tone = media.filePath("tone.wav");
    ASSERT_TRUE(testsupport::makeClip(tone, 1, QString()));
    const QModelIndex row = add(tone);
    TForm_crop *crop = form->Form_crop;
    bool ran = whileShown(
        crop, crop->Image32, [&] { crop->Button_OK->click(); }, [&] { form->Button_CropClick(); });
    // False alone would also come from the time limit in whileShown; the next check shows that the
    // editor closed itself.
    EXPECT_FALSE(ran);
    EXPECT_TRUE(crop->closedAtActivation());
    EXPECT_FALSE(form->Tree1Model->record(row)->CropEnabled);

    TForm_effect *effect = form->Form_effect;
    ran = whileShown(
        effect, effect->Image32, [&] { effect->Button_OK->click(); }, [&] { form->button_effectClick(); });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(effect->closedAtActivation());
    EXPECT_FALSE(form->Tree1Model->record(row)->EffectEnabled);
    EXPECT_FALSE(child(row, "Effect").isValid());
}

TEST_F(EditorsWindowTest, MissingOldFilmClipWarnsAndShowsNoDialog)
{
    add(pattern());
    // The test owns this program folder, so removing a data file from it harms no other test.
    ASSERT_TRUE(QFile::remove(program.file("data/oldfilm.dat")));
    bool shown = false;
    QTimer poll;
    poll.setInterval(20);
    // whileShown cannot tell a dialog that never appeared from one that closed at once, so this
    // poll watches for visibility itself. Its reject() keeps a dialog that does appear from
    // blocking the test.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (form->Form_effect->isVisible()) {
            shown = true;
            form->Form_effect->reject();
        }
    });
    poll.start();
    form->button_effectClick();
    poll.stop();
    EXPECT_FALSE(shown);
    ASSERT_EQ(rec.messages.shown.size(), 1);
    EXPECT_EQ(rec.messages.shown.first().text, RequiredFilesMissing);
}

TEST_F(EditorsWindowTest, EffectValuesBoxesAndRowsInTabOrder)
{
    const QModelIndex row = add(pattern());
    TForm_effect *effect = form->Form_effect;
    ASSERT_TRUE(whileShown(
        effect, effect->Image32,
        [&] {
            EXPECT_EQ(effect->bsSkinPageControl1->count(), 12);
            EXPECT_EQ(effect->bsSkinPageControl1->currentIndex(), 0);
            EXPECT_EQ(effect->bsSkinPageControl1->tabText(8), "Old Film");
            // Blue is set first but its row has to come last: the rows follow the order of the
            // tabs, not the order of the changes.
            effect->slider("Blue")->setValue(5);
            effect->slider("Brightness")->setValue(40);
            EXPECT_EQ(effect->box("Brightness")->value(), 40);
            // The same box reached by its object name, to pin that Edit1 belongs to Brightness.
            EXPECT_EQ(effect->findChild<QSpinBox *>("Edit1")->value(), 40);
            // Typing beyond the slider's range: the slider stops at 30 and the box follows.
            effect->box("Mosaic")->setValue(100);
            // The slider moves from 0 to its limit, and that change writes 30 back into the box.
            EXPECT_EQ(effect->slider("Mosaic")->value(), 30);
            EXPECT_EQ(effect->box("Mosaic")->value(), 30);
            // Typing beyond it again changes nothing: the box keeps the typed number.
            effect->box("Mosaic")->setValue(50);
            // The slider is already at 30, so it reports no change and nothing writes to the box.
            EXPECT_EQ(effect->slider("Mosaic")->value(), 30);
            EXPECT_EQ(effect->box("Mosaic")->value(), 50);
            effect->findChild<QPushButton *>("bsSkinButton2")->click(); // Mosaic's "Restore"
            EXPECT_EQ(effect->slider("Mosaic")->value(), 0);
            // A nonzero value again, because effects at zero get no row.
            effect->slider("Mosaic")->setValue(3);
            effect->Button_OK->click();
        },
        [&] { form->button_effectClick(); }));
    const jobs::TTree *job = form->Tree1Model->record(row);
    EXPECT_TRUE(job->EffectEnabled);
    // The selection was never touched, so the region is still the whole picture.
    EXPECT_TRUE(job->EffectWholeFrame);
    EXPECT_EQ(job->Brightness, 40);
    EXPECT_EQ(job->Mosaic, 3);
    EXPECT_EQ(job->Blue, 5);
    const QModelIndex marker = child(row, "Effect");
    ASSERT_TRUE(marker.isValid());
    EXPECT_EQ(childTexts(marker), (QStringList{"Brightness = 40", "Mosaic = 3", "Blue = 5"}));

    // Cancel leaves everything; "Default" then OK gives an Effect row without children.
    form->Tree1->selectionModel()->setCurrentIndex(row,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(whileShown(
        effect, effect->Image32,
        [&] {
            // The stored values are loaded on opening, so the "Default" click below really has
            // something to reset before it is cancelled.
            EXPECT_EQ(effect->slider("Brightness")->value(), 40);
            effect->bsSkinButton14->click();
            effect->button_cancel->click();
        },
        [&] { form->button_effectClick(); }));
    // The job pointer refers to the live record, so these lines see what the editor did or did not
    // write.
    EXPECT_EQ(job->Brightness, 40);
    EXPECT_EQ(job->Blue, 5);
    ASSERT_TRUE(whileShown(
        effect, effect->Image32,
        [&] {
            effect->bsSkinButton14->click();
            effect->Button_OK->click();
        },
        [&] { form->button_effectClick(); }));
    // OK enables the effect even with every value at zero; only the detail rows depend on the
    // values.
    EXPECT_TRUE(job->EffectEnabled);
    EXPECT_EQ(job->Brightness, 0);
    EXPECT_TRUE(childTexts(child(row, "Effect")).isEmpty());
    EXPECT_EQ(childTexts(row).count("Effect"), 1);
}

TEST_F(EditorsWindowTest, RegionTouchingLeftAndTopOnlyIsNotTheWholeFrame)
{
    const QModelIndex row = add(pattern());
    TForm_effect *effect = form->Form_effect;
    ASSERT_TRUE(whileShown(
        effect, effect->Image32,
        [&] {
            effect->PREVIEW_CHECK->click();
            // Selections are in the dialog's pixels, so they are built from where the picture is
            // drawn and not from the source size.
            const QRect pr = effect->PictureRect;
            effect->Image32->setSelection(QRectF(pr.x(), pr.y(), pr.width() - 20, pr.height()));
            // Called by the test after it places the selection, so that the edges and WholeFrame
            // are up to date before they are checked.
            effect->SelectionResizing();
            // Two edges on the border must not be mistaken for the whole frame: the right edge is
            // 20 dialog pixels short.
            EXPECT_FALSE(effect->WholeFrame);
            effect->Button_OK->click();
        },
        [&] { form->button_effectClick(); }));
    const jobs::TTree *job = form->Tree1Model->record(row);
    EXPECT_FALSE(job->EffectWholeFrame);
    EXPECT_EQ(job->EffectLeft, 0);
    EXPECT_EQ(job->EffectTop, 0);
    EXPECT_LT(job->EffectRight, 320);
    EXPECT_EQ(job->EffectBottom, 240);

    ASSERT_TRUE(whileShown(
        effect, effect->Image32,
        [&] {
            effect->bsSkinButton6->click(); // region = whole picture
            EXPECT_TRUE(effect->WholeFrame);
            effect->Button_OK->click();
        },
        [&] { form->button_effectClick(); }));
    // The second OK has to set the flag again; it must not stick at the value of the first.
    EXPECT_TRUE(job->EffectWholeFrame);
}

TEST_F(EditorsWindowTest, CropOfTheLeftHalfConverts)
{
    const QString source = pattern();
    add(source);
    TForm_crop *crop = form->Form_crop;
    ASSERT_TRUE(whileShown(
        crop, crop->Image32,
        [&] {
            crop->PREVIEW_CHECK->click();
            // Only the right edge is typed, which leaves 0, 0, 160, 240.
            crop->edit2->setValue(160);
            if (!shotDir().isEmpty()) {
                crop->grab().save(QDir(shotDir()).filePath("crop-left-half.png"));
            }
            crop->Button_OK->click();
        },
        [&] { form->Button_CropClick(); }));
    const jobs::TTree *job = form->Tree1Model->record(form->Tree1Model->index(0, 0));
    // These are ASSERTs because the reference picture below is built from the same numbers; with a
    // wrong crop the comparison would mean nothing.
    ASSERT_TRUE(job->CropEnabled);
    // A typed edge stays as typed.
    const int width = job->CropRight - job->CropLeft;
    ASSERT_EQ(width, 160);
    ASSERT_EQ(job->CropLeft, 0);
    ASSERT_TRUE(run());
    const QString out = onlyOutput();
    ASSERT_FALSE(out.isEmpty());

    // The same crop with the ffmpeg tool, fitted into the frame as the program fits it; the
    // device profile writes BT.709 numbers, and the untagged SD source counts as BT.601.
    const convert::TFitting fit = convert::FitPicture(width, 240, 320, 240);
    // arg() fills the lowest marker still left, so the calls go by number and not by position: the
    // crop width comes last although %5 stands first in the text.
    const QString reference = QStringLiteral("crop=%5:240:0:0,scale=%1:%2,pad=320:240:%3:%4,"
                                             "scale=in_color_matrix=bt601:out_color_matrix=bt709")
                                  .arg(fit.FrameWidth)
                                  .arg(fit.FrameHeight)
                                  .arg(fit.PadLeft)
                                  .arg(fit.PadTop)
                                  .arg(width);
    if (!shotDir().isEmpty()) {
        // For looking at only; the checks below make their own pictures.
        testsupport::ffmpeg({"-i", out, "-frames:v", "1", QDir(shotDir()).filePath("crop-output.png")});
        testsupport::ffmpeg(
            {"-i", source, "-frames:v", "1", "-vf", reference, QDir(shotDir()).filePath("crop-reference.png")});
    }
    const QByteArray expected = grayFrame(source, media.path(), reference);
    const QByteArray got = grayFrame(out, media.path(), "scale=320:240");
    // Both sizes are checked before the loop, which indexes the two arrays together and divides by
    // the size.
    ASSERT_EQ(expected.size(), 320 * 240);
    ASSERT_EQ(got.size(), 320 * 240);
    // The mean absolute difference per pixel, in gray levels from 0 to 255.
    double diff = 0;
    for (int i = 0; i < expected.size(); ++i) {
        diff += std::abs(static_cast<unsigned char>(expected[i]) - static_cast<unsigned char>(got[i]));
    }
    // Two lossy encodings apart, but far closer than the uncropped picture.
    EXPECT_LT(diff / expected.size(), 10.0);
    // Uncropped, the right half of the pattern would show.
    const QByteArray whole = grayFrame(source, media.path(), "scale=320:240");
    double wholeDiff = 0;
    for (int i = 0; i < whole.size(); ++i) {
        wholeDiff += std::abs(static_cast<unsigned char>(whole[i]) - static_cast<unsigned char>(got[i]));
    }
    // The measure is relative, so it holds for any encoder quality: if the crop is 8 levels off on
    // average, the whole picture has to be more than 24 off.
    EXPECT_GT(wholeDiff / whole.size(), 3 * diff / expected.size());
}

TEST_F(EditorsWindowTest, BrightnessOnTheTopLeftQuarterConverts)
{
    // A flat gray source, so any difference between two parts of the output comes from the effect
    // and not from the picture.
    const QString source = clip("grey.avi", {"-f", "lavfi", "-i", "color=c=0x808080:size=320x240:rate=25"});
    add(source);
    TForm_effect *effect = form->Form_effect;
    ASSERT_TRUE(whileShown(
        effect, effect->Image32,
        [&] {
            effect->PREVIEW_CHECK->click();
            const QRect pr = effect->PictureRect;
            effect->Image32->setSelection(QRectF(pr.x(), pr.y(), pr.width() / 2.0, pr.height() / 2.0));
            effect->SelectionResizing();
            effect->slider("Brightness")->setValue(100);
            effect->Button_OK->click();
        },
        [&] { form->button_effectClick(); }));
    const jobs::TTree *job = form->Tree1Model->record(form->Tree1Model->index(0, 0));
    ASSERT_TRUE(job->EffectEnabled);
    EXPECT_EQ(job->EffectLeft, 0);
    EXPECT_EQ(job->EffectTop, 0);
    // One pixel of tolerance, because the selection is halved in dialog pixels and then scaled to
    // the source.
    EXPECT_NEAR(job->EffectRight, 160, 1);
    EXPECT_NEAR(job->EffectBottom, 120, 1);
    ASSERT_TRUE(run());
    const QString out = onlyOutput();
    ASSERT_FALSE(out.isEmpty());
    const QByteArray gray = grayFrame(out, media.path(), "scale=320:240");
    ASSERT_EQ(gray.size(), 320 * 240);
    const QByteArray plain = grayFrame(source, media.path());
    // The untouched source gives the level to compare with, so the test does not depend on how
    // ffmpeg maps the colour to gray.
    const double before = meanOf(plain, 320, 0, 0, 320, 240);
    // Inside, away from the region's border (the encoder blurs it a little).
    const double inside = meanOf(gray, 320, 8, 8, 152, 112);
    // The quarter diagonally opposite, 8 pixels clear of the border: the region ends at 160 and
    // 120, so this starts at 168 and 128.
    const double outside = meanOf(gray, 320, 168, 128, 312, 232);
    // The quarter to the right has the same rows as the region. It would catch an effect applied
    // to full rows, which the opposite quarter cannot show.
    const double beside = meanOf(gray, 320, 168, 8, 312, 112);
    EXPECT_GT(inside, before + 30) << "brighter in the region";
    EXPECT_NEAR(outside, before, 4) << "unchanged elsewhere";
    EXPECT_NEAR(beside, before, 4) << "unchanged elsewhere";
}

TEST_F(EditorsWindowTest, Screenshots)
{
    if (shotDir().isEmpty()) {
        // Skipping also leaves the test, so nothing below runs without a folder to write to.
        GTEST_SKIP() << "set VELTRANO_SHOT_DIR to write the pictures";
    }
    add(pattern());
    TForm_crop *crop = form->Form_crop;
    ASSERT_TRUE(whileShown(
        crop, crop->Image32,
        [&] {
            crop->PREVIEW_CHECK->click();
            const QRect pr = crop->PictureRect;
            crop->Image32->setSelection(QRectF(pr.x() + 40, pr.y() + 30, pr.width() / 2.0, pr.height() / 2.0));
            crop->SelectionResizing();
            crop->grab().save(QDir(shotDir()).filePath("crop-editor.png"));
            // Cancelled, so the effect editor is pictured on a job without a crop.
            crop->button_cancel->click();
        },
        [&] { form->Button_CropClick(); }));
    TForm_effect *effect = form->Form_effect;
    ASSERT_TRUE(whileShown(
        effect, effect->Image32,
        [&] {
            effect->PREVIEW_CHECK->click();
            const QRect pr = effect->PictureRect;
            effect->Image32->setSelection(QRectF(pr.x() + 30, pr.y() + 20, pr.width() / 2.0, pr.height() / 2.0));
            effect->SelectionResizing();
            effect->slider("Emboss")->setValue(2);
            effect->slider("Old Film")->setValue(12);
            // Index 8 is the "Old Film" tab. Setting a slider does not turn the page, so it is
            // done by hand for the picture.
            effect->bsSkinPageControl1->setCurrentIndex(8);
            effect->grab().save(QDir(shotDir()).filePath("effect-editor.png"));
            effect->button_cancel->click();
        },
        [&] { form->button_effectClick(); }));

    // An HD picture: typed crop edges as typed, old-film scratches across the whole frame.
    const QModelIndex hd = add(clip("hd.avi", {"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25"}, 1));
    ASSERT_TRUE(whileShown(
        crop, crop->Image32,
        [&] {
            // The check box keeps its state from the showing before. A plain click would start the
            // preview again instead of freezing it.
            if (crop->PREVIEW_CHECK->isChecked()) {
                crop->PREVIEW_CHECK->click(); // frozen: every change renders at once
            }
            // Each edge stays far more than 10 from the opposite one at every step, so the typing
            // rule leaves all four numbers alone.
            crop->edit1->setValue(161);
            crop->edit3->setValue(97);
            crop->edit2->setValue(1003);
            crop->edit4->setValue(611);
            crop->grab().save(QDir(shotDir()).filePath("crop-editor-hd-typed.png"));
            crop->button_cancel->click();
        },
        [&] { form->Button_CropClick(); }));
    // Names the HD job explicitly, so the picture does not depend on which row the crop editor
    // left selected.
    form->Tree1->selectionModel()->setCurrentIndex(hd, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(whileShown(
        effect, effect->Image32,
        [&] {
            if (effect->PREVIEW_CHECK->isChecked()) {
                effect->PREVIEW_CHECK->click();
            }
            effect->bsSkinButton6->click(); // the whole picture
            // Emboss is set to zero so that the picture shows the scratches alone.
            effect->slider("Emboss")->setValue(0);
            effect->slider("Old Film")->setValue(30);
            effect->bsSkinPageControl1->setCurrentIndex(8);
            effect->grab().save(QDir(shotDir()).filePath("effect-editor-hd-oldfilm.png"));
            effect->button_cancel->click();
        },
        [&] { form->button_effectClick(); }));
}

// A preview that stops at the end would show its last picture again and again; one that loops
// keeps changing and comes back to pictures it has shown.
TEST_F(EditorsWindowTest, PlayingPreviewLoopsAtTheEndOfTheFile)
{
    // Ten numbered pictures; each tick shows one and skips one.
    const QString shortClip = clip("short.avi", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25"}, 0.4);
    add(shortClip);
    TForm_crop *crop = form->Form_crop;
    QStringList shown;
    ASSERT_TRUE(whileShown(
        crop, crop->Image32,
        [&] {
            crop->PREVIEW_CHECK->click(); // the test drives the ticks itself
            for (int tick = 0; tick < 24; ++tick) {
                // Each call stands for one timer tick and leaves its picture in CropFrame.
                crop->Timer1Timer();
                const QByteArray bytes(reinterpret_cast<const char *>(crop->CropFrame.bits()),
                                       crop->CropFrame.stride() * crop->CropFrame.height());
                // A hash is enough, since pictures are only compared for being the same. The bytes
                // cover whole rows including any padding.
                shown << QString::number(qHash(bytes));
            }
            crop->button_cancel->click();
        },
        [&] { form->Button_CropClick(); }));
    ASSERT_EQ(shown.size(), 24);
    // Neighbours must differ also across the jump from the end to the start, where a stall would
    // show up as the same picture twice.
    for (int i = 1; i < shown.size(); ++i) {
        EXPECT_NE(shown[i], shown[i - 1]) << "the picture stood still at tick " << i;
    }
    // Back at the start: pictures come round again.
    EXPECT_LT(QSet<QString>(shown.begin(), shown.end()).size(), shown.size());
}

TEST_F(EditorsWindowTest, WholeFrameRegionIsWidenedForTheFramesConverted)
{
    // The flat gray again, so the corner measured at the end can only be bright because of the
    // effect.
    const QString source = clip("grey.avi", {"-f", "lavfi", "-i", "color=c=0x808080:size=320x240:rate=25"}, 1);
    const QModelIndex row = add(source);
    TForm_effect *effect = form->Form_effect;
    ASSERT_TRUE(whileShown(
        effect, effect->Image32,
        [&] {
            effect->slider("Brightness")->setValue(100);
            effect->Button_OK->click();
        },
        [&] { form->button_effectClick(); }));
    // Not const: the test writes a wrong region into the record itself.
    jobs::TTree *job = form->Tree1Model->record(row);
    ASSERT_TRUE(job->EffectWholeFrame);
    // A region left from another file: the whole frame counts, and the job learns its size.
    job->EffectRight = 17;
    // The region is now 17 x 9 while the whole-frame flag is still set, so the two contradict each
    // other and the flag has to win.
    job->EffectBottom = 9;
    ASSERT_TRUE(run());
    // Lets anything the conversion left in the event queue reach the job before it is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(job->EffectLeft, 0);
    EXPECT_EQ(job->EffectTop, 0);
    EXPECT_EQ(job->EffectRight, 320);
    EXPECT_EQ(job->EffectBottom, 240);
    const QByteArray gray = grayFrame(onlyOutput(), media.path(), "scale=320:240");
    ASSERT_EQ(gray.size(), 320 * 240);
    // This is the bottom right corner, far outside 17 x 9. The source is 0x80, which is 128, so a
    // mean above 160 shows that the effect reached it.
    EXPECT_GT(meanOf(gray, 320, 250, 180, 320, 240), 160) << "the whole frame is brighter";
}

TEST_F(EditorsWindowTest, UncheckedEffectRowLeavesTheFramesAlone)
{
    const QString source = clip("grey.avi", {"-f", "lavfi", "-i", "color=c=0x808080:size=320x240:rate=25"}, 1);
    const QModelIndex row = add(source);
    TForm_effect *effect = form->Form_effect;
    ASSERT_TRUE(whileShown(
        effect, effect->Image32,
        [&] {
            // A strong value, so an effect applied by mistake would be far outside the tolerance
            // at the end.
            effect->slider("Brightness")->setValue(100);
            effect->Button_OK->click();
        },
        [&] { form->button_effectClick(); }));
    const QModelIndex marker = child(row, "Effect");
    ASSERT_TRUE(marker.isValid());
    // The user clears the row's check box.
    ASSERT_TRUE(form->Tree1Model->setData(marker, Qt::Unchecked, Qt::CheckStateRole));
    QCoreApplication::processEvents();
    // Clearing the check box switches the job's own flag off; the row stays in the tree.
    ASSERT_FALSE(form->Tree1Model->record(row)->EffectEnabled);
    ASSERT_TRUE(run());
    const QByteArray gray = grayFrame(onlyOutput(), media.path(), "scale=320:240");
    const QByteArray plain = grayFrame(source, media.path());
    ASSERT_EQ(gray.size(), 320 * 240);
    // The whole frame is averaged. A tolerance of 4 leaves room for the encoding but not for a
    // brightness of 100.
    EXPECT_NEAR(meanOf(gray, 320, 0, 0, 320, 240), meanOf(plain, 320, 0, 0, 320, 240), 4);
}

TEST_F(EditorsWindowTest, PlayingPreviewNeverOverwritesTheBoxTheUserIsIn)
{
    add(pattern());
    TForm_crop *crop = form->Form_crop;
    ASSERT_TRUE(whileShown(
        crop, crop->Image32,
        [&] {
            // The preview has to be playing here, since its ticks are what could write over the
            // user's number.
            ASSERT_TRUE(crop->Timer1->isActive());
            crop->activateWindow();
            crop->edit1->setFocus();
            // The box counts as the user's only while it has the keyboard focus, so the test waits
            // for it.
            ASSERT_TRUE(waitFor([&] { return crop->edit1->hasFocus(); })) << "no keyboard focus";
            typingField(crop->edit1)->setText("12"); // typed, not yet taken
            // Several ticks, since a single one might not refresh the boxes.
            for (int tick = 0; tick < 5; ++tick) {
                crop->Timer1Timer();
            }
            EXPECT_EQ(typingField(crop->edit1)->text(), "12");
            EXPECT_EQ(crop->edit2->value(), 320); // the boxes the user is not in follow the preview
            // Enter takes it, exactly, and the preview goes on without moving it.
            press(crop->edit1, Qt::Key_Return);
            // Return must end at the number box. Passed on to the dialog, it could press the
            // default button and close the editor.
            EXPECT_TRUE(crop->isVisible());
            EXPECT_EQ(crop->edit1->value(), 12);
            EXPECT_EQ(crop->Edges.left, 12);
            for (int tick = 0; tick < 3; ++tick) {
                crop->Timer1Timer();
            }
            EXPECT_EQ(crop->edit1->value(), 12);
            // The width box follows the taken edge: 320 - 12 = 308.
            EXPECT_EQ(crop->edit_x->value(), 320 - 12);
            crop->button_cancel->click();
        },
        [&] { form->Button_CropClick(); }));
}

TEST_F(EditorsWindowTest, TypedCropEdgesAreKeptAsTyped)
{
    // 1280 x 720 in a 280 x 158 picture: about 4.6 source pixels per dialog pixel.
    const QModelIndex row = add(clip("hd.avi", {"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25"}, 1));
    TForm_crop *crop = form->Form_crop;
    // Odd numbers on purpose: at 1280 / 280 = 4.57 a trip through whole dialog pixels would change
    // them. 161 / 4.57 is 35.2, and 35 gives back 160.
    const editors::TEdges typed{161, 97, 1003, 611};
    ASSERT_TRUE(whileShown(
        crop, crop->Image32,
        [&] {
            // Playing: the ticks render from the typed edges.
            crop->edit1->setValue(typed.left);
            crop->edit2->setValue(typed.right);
            // If a tick worked the edges out from the selection again, the typed numbers would be
            // lost here.
            for (int tick = 0; tick < 3; ++tick) {
                crop->Timer1Timer();
            }
            // Frozen: every change renders at once.
            crop->PREVIEW_CHECK->click();
            crop->edit3->setValue(typed.top);
            crop->edit4->setValue(typed.bottom);
            EXPECT_EQ(crop->Edges, typed);
            EXPECT_EQ(crop->edit1->value(), typed.left);
            EXPECT_EQ(crop->edit2->value(), typed.right);
            EXPECT_EQ(crop->edit3->value(), typed.top);
            EXPECT_EQ(crop->edit4->value(), typed.bottom);
            // 1003 - 161 = 842 and 611 - 97 = 514, the same numbers the size row shows after OK.
            EXPECT_EQ(crop->edit_x->value(), typed.right - typed.left);
            EXPECT_EQ(crop->edit_y->value(), typed.bottom - typed.top);
            crop->Button_OK->click();
        },
        [&] { form->Button_CropClick(); }));
    const jobs::TTree *job = form->Tree1Model->record(row);
    ASSERT_TRUE(job->CropEnabled);
    EXPECT_EQ((editors::TEdges{job->CropLeft, job->CropTop, job->CropRight, job->CropBottom}), typed);
    // The rectangle kept for the editor has to agree with the crop that is converted, or reopening
    // would show other edges.
    EXPECT_EQ((editors::TEdges{job->CropRectLeft, job->CropRectTop, job->CropRectRight, job->CropRectBottom}), typed);
    EXPECT_EQ(childTexts(child(row, "Crop")).last(), "Cropped area size = 842 X 514");

    // Reopened and accepted unchanged, the edges stay; moving the selection
    // makes them follow it again.
    form->Tree1->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(whileShown(
        crop, crop->Image32,
        [&] {
            // The boxes must be filled from the stored edges, not from the selection drawn for
            // them, which is coarser.
            EXPECT_EQ(crop->edit1->value(), typed.left);
            EXPECT_EQ(crop->edit4->value(), typed.bottom);
            crop->Button_OK->click();
        },
        [&] { form->Button_CropClick(); }));
    EXPECT_EQ((editors::TEdges{job->CropLeft, job->CropTop, job->CropRight, job->CropBottom}), typed);
    form->Tree1->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(whileShown(
        crop, crop->Image32,
        [&] {
            ASSERT_FALSE(crop->PREVIEW_CHECK->isChecked()); // as the first showing left it
            const QRect pr = crop->PictureRect;
            // Half the picture's width is 640 of the 1280 source columns, so the typed 1003 must
            // be gone from the right box.
            crop->Image32->setSelection(QRectF(pr.x(), pr.y(), pr.width() / 2.0, pr.height()));
            crop->SelectionResizing();
            EXPECT_EQ(crop->edit1->value(), 0);
            EXPECT_EQ(crop->edit2->value(), 640);
            crop->button_cancel->click();
        },
        [&] { form->Button_CropClick(); }));
}

// The crop editor is tried with the main Return key and the effect editor with the keypad's Enter,
// two different key codes in Qt that both have to be handled.
TEST_F(EditorsWindowTest, EnterInANumberBoxTakesTheValueAndKeepsTheDialogOpen)
{
    const QModelIndex row = add(pattern());
    TForm_crop *crop = form->Form_crop;
    ASSERT_TRUE(whileShown(
        crop, crop->Image32,
        [&] {
            typingField(crop->edit2)->setText("200");
            press(crop->edit2, Qt::Key_Return);
            EXPECT_TRUE(crop->isVisible()) << "Enter closed the crop editor";
            EXPECT_EQ(crop->edit2->value(), 200);
            EXPECT_EQ(crop->Edges.right, 200);
            // OK is pressed only now, so the stored 200 proves that the typed number was taken and
            // not just displayed.
            crop->Button_OK->click();
        },
        [&] { form->Button_CropClick(); }));
    EXPECT_EQ(form->Tree1Model->record(row)->CropRight, 200);

    // The crop's OK selected its own row, so the job's row is chosen again for the effect editor.
    form->Tree1->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    TForm_effect *effect = form->Form_effect;
    ASSERT_TRUE(whileShown(
        effect, effect->Image32,
        [&] {
            typingField(effect->box("Brightness"))->setText("40");
            press(effect->box("Brightness"), Qt::Key_Enter);
            EXPECT_TRUE(effect->isVisible()) << "Enter closed the effect editor";
            // The taken number has to reach the slider too, not just stay in the box.
            EXPECT_EQ(effect->slider("Brightness")->value(), 40);
            effect->Button_OK->click();
        },
        [&] { form->button_effectClick(); }));
    EXPECT_EQ(form->Tree1Model->record(row)->Brightness, 40);
}

// A file with a single picture makes both editors close while they open. A timer started on that
// path would go on ticking behind a dialog nobody sees.
TEST_F(EditorsWindowTest, AfterASinglePictureNothingRunsBehindTheClosedEditors)
{
    const QString still = media.filePath("still.avi");
    ASSERT_TRUE(testsupport::ffmpeg(
        {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v", "1", "-c:v", "mpeg4", still}));
    const QModelIndex row = add(still);
    TForm_crop *crop = form->Form_crop;
    TForm_effect *effect = form->Form_effect;
    // The lambda should never run. If it does, it records the failure and closes the dialog so the
    // test can go on.
    EXPECT_FALSE(whileShown(
        crop, crop->Image32, [&] { ADD_FAILURE() << "the crop editor stayed open"; crop->reject(); },
        [&] { form->Button_CropClick(); }));
    EXPECT_TRUE(crop->closedAtActivation());
    EXPECT_FALSE(whileShown(
        effect, effect->Image32, [&] { ADD_FAILURE() << "the effect editor stayed open"; effect->reject(); },
        [&] { form->button_effectClick(); }));
    EXPECT_TRUE(effect->closedAtActivation());
    // Whatever the event loop gets to do now, no preview timer runs.
    QElapsedTimer clock;
    clock.start();
    // A late start could still wait in the event queue, so events are handled for 300 ms before
    // the timers are checked.
    while (clock.elapsed() < 300) {
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(crop->Timer1->isActive());
    EXPECT_FALSE(effect->Timer1->isActive());
    EXPECT_FALSE(form->Tree1Model->record(row)->CropEnabled);
    EXPECT_FALSE(form->Tree1Model->record(row)->EffectEnabled);
}

TEST_F(EditorsWindowTest, OldFilmScratchesStartAnywhereAcrossTheRegion)
{
    // On 1280 x 720 the region is 1280 source pixels wide, the picture in the dialog 280.
    add(clip("hd.avi", {"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25"}, 1));
    TForm_effect *effect = form->Form_effect;
    std::vector<double> starts;
    ASSERT_TRUE(whileShown(
        effect, effect->Image32,
        [&] {
            effect->PREVIEW_CHECK->click();
            // No value follows itself, because a slider set to the value it already has reports no
            // change and the lines would not be refilled.
            for (int value : {30, 25, 30, 20, 30, 26}) {
                effect->slider("Old Film")->setValue(value);
                // One line for every 5 steps plus one, in whole numbers: 30 gives 7 and 26 gives
                // 6. The six values add up to 38 lines.
                ASSERT_EQ(convert::ScratchLines().size(), static_cast<size_t>(value / 5 + 1));
                for (const convert::TOLDLine &line : convert::ScratchLines()) {
                    starts.push_back(line.X);
                }
                // The preview drew them once and moved them on: the next refill starts afresh.
            }
            effect->button_cancel->click();
        },
        [&] { form->button_effectClick(); }));
    // Checked first, since the largest element of an empty list cannot be read.
    ASSERT_FALSE(starts.empty());
    // About 40 lines spread over 1280 columns: some beyond the right half.
    EXPECT_GT(*std::max_element(starts.begin(), starts.end()), 640.0);
    // The positions are read after the preview has moved the lines, so each may lie up to 2 * 99 =
    // 198 columns outside the region: from -198 to just below 1478.
    for (double x : starts) {
        EXPECT_GE(x, -2.0 * 99); // a line drifts at most 2 columns per frame it lives
        EXPECT_LT(x, 1280.0 + 2.0 * 99);
    }
}
