// Jobs with effects through the real main window and the effect editor: the
// picture shapes of phone clips, and what the hook's round trip does to the
// part of a picture no effect touches, read back from the output's planes.
#include "../settings/recorders.h"
#include "../testsupport.h"
#include "../windowtest.h"
#include "app/tform1.h"
#include "editors/picturearea.h"
#include "editors/tform_effect.h"
#include "jobs/jobmodel.h"
#include "widgets/appstyle.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>

namespace {

class EffectJobWindowTest : public testwindow::MainWindowTest
{
  protected:
    void SetUp() override
    {
        testrec::ensureApplication();
        app::applyApplicationStyle(*qApp);
        start([](TForm1 &form) { form.Form_effect = new TForm_effect(&form); });
    }

    QModelIndex add(const QString &file)
    {
        return addSelected(file, QStringLiteral("iPod MPEG-4 Video (320x240)"));
    }

    // Opens the effect editor on the selected job; once it shows its first
    // picture, inside runs (and must close it). False when it never showed one.
    bool withEditor(const std::function<void(TForm_effect &)> &inside)
    {
        TForm_effect *dialog = form->Form_effect;
        dialog->Image32->clearPicture();
        dialog->Activated = false;
        bool ran = false;
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!dialog->isVisible()) {
                return;
            }
            if (!ran && dialog->Image32->hasPicture() && dialog->Activated) {
                ran = true;
                inside(*dialog);
            } else if (clock.elapsed() > 30000) {
                dialog->reject();
            }
        });
        poll.start();
        form->button_effectClick();
        poll.stop();
        return ran;
    }

    QString onlyOutput() const
    {
        const QStringList files = QDir(output).entryList(QDir::Files);
        return files.size() == 1 ? QDir(output).filePath(files.first()) : QString();
    }
};

// A 360-pixel-wide picture (16k+8) once overran the hook's bitmap and took the
// whole program down at the first frame; a landscape clip turned upright by its
// rotation gives the same picture.
TEST_F(EffectJobWindowTest, PortraitClipsWithDefaultEffectsConvert)
{
    struct Case {
        const char *name;
        const char *size;
        bool rotated;
    };
    const Case cases[] = {{"portrait", "360x640", false}, {"turned", "640x360", true}, {"tall", "1080x1920", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(onlyOutput());
        const QString plain = media.filePath(QStringLiteral("%1.mp4").arg(c.name));
        ASSERT_TRUE(testsupport::ffmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=s=%1:r=25:d=1").arg(c.size),
                                         "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", plain}));
        QString file = plain;
        if (c.rotated) {
            file = media.filePath(QStringLiteral("%1-rotated.mp4").arg(c.name));
            ASSERT_TRUE(testsupport::ffmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", file}));
        }
        form->Tree1Model->clear();
        const QModelIndex row = add(file);
        ASSERT_TRUE(withEditor([](TForm_effect &editor) {
            editor.bsSkinButton14->click(); // Default
            editor.Button_OK->click();
        }));
        ASSERT_TRUE(form->Tree1Model->record(row)->EffectEnabled);
        ASSERT_TRUE(run());
        EXPECT_EQ(states(), QStringList{"Done"});
        EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();
        const QString out = onlyOutput();
        ASSERT_FALSE(out.isEmpty());
        EXPECT_NEAR(testsupport::ffprobe(out, "format=duration").toDouble(), 1.0, 0.1);
        EXPECT_EQ(testsupport::ffprobe(out, "stream=width", "v:0").toInt(), 320);
    }
}

// Flat grey Y/U/V 126/128/128 with Brightness on the top-left quarter: the rest
// of the picture keeps its values on every plane, within one step.
TEST_F(EffectJobWindowTest, FlatGreyKeepsItsValuesOutsideTheEffectRegion)
{
    const QString source = media.filePath("grey.mkv");
    ASSERT_TRUE(testsupport::ffmpeg({"-f", "lavfi", "-i",
                                     "color=black:s=320x240:r=25:d=1,format=yuv420p,geq=lum=126:cb=128:cr=128",
                                     "-c:v", "ffv1", source}));
    add(source);
    ASSERT_TRUE(withEditor([](TForm_effect &editor) {
        const QRect pr = editor.PictureRect;
        editor.Image32->setSelection(QRectF(pr.x(), pr.y(), pr.width() / 2.0, pr.height() / 2.0));
        editor.SelectionResizing();
        editor.slider("Brightness")->setValue(100);
        editor.Button_OK->click();
    }));
    ASSERT_TRUE(run());
    const QString out = onlyOutput();
    ASSERT_FALSE(out.isEmpty());
    // Every picture of the output, as raw 4:2:0 planes.
    const QString raw = media.filePath("out.yuv");
    ASSERT_TRUE(testsupport::ffmpeg({"-i", out, "-pix_fmt", "yuv420p", "-f", "rawvideo", raw}));
    QFile file(raw);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray planes = file.readAll();
    const int frameBytes = 320 * 240 * 3 / 2;
    ASSERT_GE(planes.size(), 20 * frameBytes);
    struct Plane {
        const char *name;
        int offset, width, height, scale, value;
    };
    const Plane all[] = {{"Y", 0, 320, 240, 1, 126},
                         {"U", 320 * 240, 160, 120, 2, 128},
                         {"V", 320 * 240 + 160 * 120, 160, 120, 2, 128}};
    // The region is the top-left 160x120; the encoder's blocks at its border may blur.
    const QRect touched(0, 0, 160 + 16, 120 + 16);
    for (int frame = 0; frame + 1 <= planes.size() / frameBytes; ++frame) {
        for (const Plane &p : all) {
            int worst = 0;
            int brighter = 0;
            double drift = 0;
            int outside = 0;
            for (int y = 0; y < p.height; ++y) {
                for (int x = 0; x < p.width; ++x) {
                    const int v = static_cast<unsigned char>(planes[frame * frameBytes + p.offset + y * p.width + x]);
                    if (touched.contains(x * p.scale, y * p.scale)) {
                        brighter += v > p.value + 20 ? 1 : 0;
                        continue;
                    }
                    worst = std::max(worst, std::abs(v - p.value));
                    drift += v - p.value;
                    ++outside;
                }
            }
            EXPECT_LE(worst, 1) << p.name << " of picture " << frame;
            // Rounding here and there, never the whole picture moved by a step.
            EXPECT_LT(std::abs(drift / std::max(outside, 1)), 0.25) << p.name << " drifts in picture " << frame;
            if (p.scale == 1) {
                EXPECT_GT(brighter, 160 * 120 / 2) << "the region is brighter in picture " << frame;
            }
        }
    }
}

} // namespace
