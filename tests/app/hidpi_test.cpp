// The windows on a screen at twice the scale (QT_SCALE_FACTOR=2, as a 4K
// screen): every picture of the interface is drawn for that scale, so nothing
// is a small picture blown up.
#include "../settings/recorders.h"
#include "../windowtest.h"
#include "app/tform_about.h"
#include "convert/tform_convert.h"
#include "convert/tform_merge.h"
#include "editors/playerdisplay.h"
#include "editors/tform_clip.h"
#include "settings/tform_preferences.h"
#include "widgets/appstyle.h"
#include "widgets/artwork.h"
#include "widgets/tyclbutton.h"
#include "widgets/tyclimage.h"

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Builds on the main window fixture and adds the windows opened from it, so that one loop can
// check the pictures of them all. The expected numbers hold only at scale 2, which Qt takes from
// the environment when the application object is created, so a test cannot switch it on for
// itself.
class HiDpiTest : public testwindow::MainWindowTest
{
  protected:
    void SetUp() override
    {
        // The application object must exist before qApp is dereferenced, and the style is applied
        // before the forms are built. The style sheet test later reads its text back from qApp.
        testrec::ensureApplication();
        app::applyApplicationStyle(*qApp);
        start([](TForm1 &form) {
            form.Form_Merge = new TForm_Merge(&form);
            form.Form_clip = new TForm_clip(&form);
            form.Form_About = new TForm_About(&form);
        });
    }

    // Form_Preferences and Form_Convert are not created in SetUp above, so they must already exist
    // once start() returns. A null entry here would crash the loops that call findChildren on it.
    QList<QWidget *> windows() const
    {
        return {form.get(), form->Form_Preferences, form->Form_Merge, form->Form_clip, form->Form_About,
                form->Form_Convert};
    }
};

// A picture that is not one flat colour (something was drawn into it).
bool drawn(const QPixmap &picture)
{
    // Needs a non-null picture, because pixel (0, 0) is read before any size check. One differing
    // pixel is enough, and a difference in alpha alone counts too.
    const QImage image = picture.toImage();
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) {
                return true;
            }
        }
    }
    return false;
}

TEST_F(HiDpiTest, TheScreenIsAtTwiceTheScale)
{
    ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2";
    EXPECT_DOUBLE_EQ(artwork::pictureScale(), 2.0);
}

TEST_F(HiDpiTest, PictureButtonsAndPicturesAreDrawnAtTheScale)
{
    int buttons = 0;
    int images = 0;
    for (QWidget *window : windows()) {
        // findChildren searches the whole tree below the window, so buttons nested in panels are
        // checked as well.
        for (const TYCLButton *button : window->findChildren<TYCLButton *>()) {
            ++buttons;
            const QPixmap &picture = button->Picture();
            EXPECT_DOUBLE_EQ(picture.devicePixelRatio(), 2.0) << button->objectName().toStdString();
            // Four frames of the button's size, each in twice the pixels.
            EXPECT_EQ(picture.width(), 2 * 4 * button->width()) << button->objectName().toStdString();
            // A button 20 wide and 10 high needs a strip of 160 by 20 pixels: the frames lie side
            // by side, so only the width is multiplied by four.
            EXPECT_EQ(picture.height(), 2 * button->height()) << button->objectName().toStdString();
        }
        for (const TYCLImage *image : window->findChildren<TYCLImage *>()) {
            // An image without a picture is passed over before it is counted, which also keeps
            // drawn() from reading a pixel of a null image.
            if (image->Picture().isNull()) {
                continue;
            }
            ++images;
            EXPECT_DOUBLE_EQ(image->Picture().devicePixelRatio(), 2.0) << image->objectName().toStdString();
            EXPECT_TRUE(drawn(image->Picture())) << image->objectName().toStdString();
        }
        for (const QLabel *label : window->findChildren<QLabel *>()) {
            const QPixmap picture = label->pixmap();
            if (!picture.isNull()) {
                // Labels may hold a picture denser than the screen. Only a lower ratio would mean
                // enlarging it.
                EXPECT_GE(picture.devicePixelRatio(), 2.0) << label->objectName().toStdString();
            }
        }
    }
    // These minimums keep the test from passing when the loops find nothing to check.
    EXPECT_GE(buttons, 14);
    EXPECT_GE(images, 4);
    for (const QVector<QPixmap> *list : {&form->ImageList1, &form->ImageList2, &form->ImageList3, &form->ROOTPRO,
                                         &form->Tray_icon}) {
        for (const QPixmap &picture : *list) {
            EXPECT_DOUBLE_EQ(picture.devicePixelRatio(), 2.0);
        }
    }
    EXPECT_DOUBLE_EQ(form->profile_bak.devicePixelRatio(), 2.0);
}

TEST_F(HiDpiTest, IconsAreDrawnForTheSizeAndScaleAsked)
{
    int icons = 0;
    for (const QPushButton *button : form->findChildren<QPushButton *>()) {
        if (button->icon().isNull()) {
            continue;
        }
        ++icons;
        const QSize size = button->iconSize();
        // The size is in logical pixels and the ratio is passed separately, so a 16 by 16 icon
        // must come back as 32 by 32 pixels.
        const QPixmap picture = button->icon().pixmap(size, 2.0);
        EXPECT_EQ(picture.size(), size * 2) << button->objectName().toStdString();
        EXPECT_DOUBLE_EQ(picture.devicePixelRatio(), 2.0) << button->objectName().toStdString();
        EXPECT_TRUE(drawn(picture)) << button->objectName().toStdString();
        // Any other size as well, not the nearest of a few drawn beforehand.
        EXPECT_EQ(button->icon().pixmap(QSize(23, 23), 2.0).size(), QSize(46, 46));
    }
    EXPECT_GE(icons, 5);
}

TEST_F(HiDpiTest, TheStyleSheetsPicturesComeAtTwiceTheSize)
{
    // Captures the folder from the sheet itself: url(/tmp/a/down.png) yields /tmp/a. Excluding the
    // closing bracket keeps the match inside a single url().
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("url\\(([^)]*)/down\\.png\\)")).match(qApp->styleSheet());
    ASSERT_TRUE(match.hasMatch());
    const QString folder = match.captured(1);
    for (const char *name : {"down", "check-1", "radio-1", "menu-check"}) {
        const QImage normal(folder + "/" + name + ".png");
        // The @2x suffix is Qt's naming for the double density variant of a picture, so both files
        // must lie side by side.
        const QImage doubled(folder + "/" + name + "@2x.png");
        ASSERT_FALSE(normal.isNull()) << name;
        ASSERT_FALSE(doubled.isNull()) << name;
        EXPECT_EQ(doubled.size(), normal.size() * 2) << name;
    }
}

TEST_F(HiDpiTest, ThePlayerDrawsItsPictureInTheScreensPixels)
{
    // The window is shown and its events processed first, so that the layout has settled before
    // the sizes are compared.
    form->show();
    QCoreApplication::processEvents();
    const PlayerDisplay *display = form->PlayerScreen;
    EXPECT_EQ(display->displayWidth(), 2 * display->width());
    EXPECT_EQ(display->displayHeight(), 2 * display->height());
}

// The splash drawn by the build into the program folder at 2x is the one the
// program would draw on this screen (the 1x one: tests/app/splash_test.cpp);
// at run time the file stands in for the drawing only when it is whole and of
// the scale's size.
TEST(SplashPicture, TheBuildsPictureAtTwiceTheScaleIsTheDrawnOne)
{
    testrec::ensureApplication();
    // Stops here at another scale, since the sizes below are fixed: 900 by 454 is twice 450 by
    // 227.
    ASSERT_DOUBLE_EQ(artwork::pictureScale(), 2.0);
    const QImage built(QStringLiteral(VELTRANO_DIST "/data/") + artwork::SplashFileName(2.0));
    ASSERT_EQ(built.size(), QSize(900, 454));
    // QImage equality also compares the pixel format, so both sides are brought to the same one
    // first.
    EXPECT_EQ(built.convertToFormat(QImage::Format_ARGB32),
              artwork::drawSplash(2.0).convertToFormat(QImage::Format_ARGB32));
}

TEST(SplashPicture, TheFileIsUsedOnlyWhenItFitsTheScale)
{
    testrec::ensureApplication();
    ASSERT_DOUBLE_EQ(artwork::pictureScale(), 2.0);
    const QImage drawn = artwork::drawSplash(2.0);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(artwork::SplashFileName(2.0));
    // A flat colour that tells the file's picture apart from the drawn one.
    const QColor marker(0x12, 0x34, 0x56);
    struct Case {
        const char *name;
        QSize size; // empty: no file, negative: a file that is not a picture
        bool fromFile;
    };
    for (const Case &c : {Case{"none", QSize(), false}, Case{"whole", QSize(900, 454), true},
                          Case{"1x size", QSize(450, 227), false}, Case{"not a picture", QSize(-1, -1), false}}) {
        // Clears what the previous case left behind. On the first pass there is nothing to remove,
        // and the result is ignored.
        QFile::remove(file);
        if (c.size.isValid()) {
            QImage stand(c.size, QImage::Format_ARGB32);
            stand.fill(marker);
            ASSERT_TRUE(stand.save(file, "png"));
        } else if (c.size.width() < 0) {
            // The file object goes out of scope with this block, which flushes and closes it
            // before splashPicture() reads the folder.
            QFile broken(file);
            ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
            // The bytes begin with the PNG signature, so the file looks like a PNG at its start
            // and fails only when decoded.
            broken.write("\x89PNG\r\n\x1a\n not really");
        }
        const QPixmap picture = artwork::splashPicture(folder.path());
        // Ratio and size must be the same whether the file or the drawing was used, so only the
        // pixels below show which it was.
        EXPECT_DOUBLE_EQ(picture.devicePixelRatio(), 2.0) << c.name;
        EXPECT_EQ(picture.size(), QSize(900, 454)) << c.name;
        const QImage shown = picture.toImage().convertToFormat(QImage::Format_ARGB32);
        if (c.fromFile) {
            EXPECT_EQ(shown.pixelColor(10, 10), marker) << c.name;
        } else {
            EXPECT_EQ(shown, drawn.convertToFormat(QImage::Format_ARGB32)) << c.name;
        }
    }
}

} // namespace
