// The splash window's fade arithmetic and its click rules, driven tick by tick
// through the handlers so no real time passes.
#include "app/tlogo_flash.h"
#include "apptest.h"
#include "widgets/artwork.h"

#include <QImage>
#include <QTimer>
#include <gtest/gtest.h>
#include <vector>

namespace {

class SplashTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        apptest::application();
        splash = std::make_unique<Tlogo_flash>();
        QObject::connect(splash.get(), &QDialog::finished, [this](int) { ++closings; });
        splash->FormShow();
    }

    // Ticks Timer1 while it runs and the splash is open; returns the opacities shown.
    std::vector<int> tickWhileFading(int limit = 100)
    {
        std::vector<int> shown;
        while (splash->Timer1->isActive() && closings == 0 && limit-- > 0) {
            splash->Timer1Timer();
            shown.push_back(splash->shownAlpha());
        }
        return shown;
    }

    std::unique_ptr<Tlogo_flash> splash;
    int closings = 0;
};

TEST_F(SplashTest, StartsFadingInFromTransparent)
{
    EXPECT_EQ(splash->SplashAlpha, 0);
    EXPECT_FALSE(splash->SplashFadingOut);
    EXPECT_TRUE(splash->Timer1->isActive());
    EXPECT_FALSE(splash->Timer2->isActive());
    EXPECT_EQ(splash->Timer1->interval(), 30);
    EXPECT_EQ(splash->Timer2->interval(), 2000);
    EXPECT_EQ(splash->width(), 450);
    EXPECT_EQ(splash->height(), 227);
}

TEST_F(SplashTest, FullShowRisesHoldsOnceAndFallsToClosing)
{
    int holds = 0;
    QObject::connect(splash.get(), &Tlogo_flash::holdStarted, [&holds] { ++holds; });
    // The rise: 0, 15 ... 255 in 18 ticks, then the overshoot to 270 is clamped
    // on the 19th tick, which starts the hold.
    const std::vector<int> rise = tickWhileFading();
    ASSERT_EQ(rise.size(), 19u);
    for (int k = 0; k < 18; ++k) {
        EXPECT_EQ(rise[k], 15 * k) << "tick " << k + 1;
    }
    EXPECT_EQ(rise[18], 255);
    EXPECT_FALSE(splash->Timer1->isActive());
    EXPECT_TRUE(splash->Timer2->isActive());
    EXPECT_EQ(holds, 1);

    // The hold's end starts the fall from full opacity: 255, 245 ... 5, and the
    // window closes on the tick that shows 5. The overshoot left from the rise
    // does not start a second hold.
    splash->Timer2Timer();
    EXPECT_TRUE(splash->SplashFadingOut);
    EXPECT_FALSE(splash->Timer2->isActive());
    const std::vector<int> fall = tickWhileFading();
    ASSERT_EQ(fall.size(), 26u);
    for (size_t k = 0; k < fall.size(); ++k) {
        EXPECT_EQ(fall[k], 255 - 10 * static_cast<int>(k));
    }
    EXPECT_EQ(holds, 1);
    EXPECT_EQ(closings, 1);
    EXPECT_EQ(splash->result(), QDialog::Accepted);
    EXPECT_FALSE(splash->Timer1->isActive());
    EXPECT_FALSE(splash->Timer2->isActive());
}

TEST_F(SplashTest, FadeStepsUseAPreciseTimer)
{
    // Some 45 steps of 30 ms: a coarse timer's rounding would add up to a visibly longer show.
    EXPECT_EQ(splash->Timer1->timerType(), Qt::PreciseTimer);
}

TEST_F(SplashTest, ClickDuringFadeInGivesFullOpacityAndASingleHold)
{
    for (int k = 0; k < 5; ++k) {
        splash->Timer1Timer();
    }
    splash->Image1MouseDown();
    EXPECT_EQ(splash->shownAlpha(), 255);
    EXPECT_EQ(splash->SplashAlpha, 255);
    EXPECT_FALSE(splash->Timer1->isActive());
    EXPECT_TRUE(splash->Timer2->isActive());

    splash->Timer2Timer();
    const std::vector<int> fall = tickWhileFading();
    // No second hold: the fall starts right away from full opacity.
    ASSERT_EQ(fall.size(), 26u);
    EXPECT_EQ(fall.front(), 255);
    EXPECT_EQ(fall[1], 245);
    EXPECT_EQ(fall.back(), 5);
    EXPECT_EQ(closings, 1);
}

struct HoldCase {
    const char *name;
    bool clickedDuringFadeIn; // the hold was reached by a click (value 255) or by the rise (value 270)
};

class SplashHoldClickTest : public SplashTest, public ::testing::WithParamInterface<HoldCase>
{
};

TEST_P(SplashHoldClickTest, ClickDuringTheHoldStartsTheFadeOutAtOnce)
{
    const HoldCase c = GetParam();
    int holds = 0;
    QObject::connect(splash.get(), &Tlogo_flash::holdStarted, [&holds] { ++holds; });
    if (c.clickedDuringFadeIn) {
        splash->Timer1Timer();
        splash->Image1MouseDown();
    } else {
        tickWhileFading();
    }
    ASSERT_TRUE(splash->Timer2->isActive());
    EXPECT_EQ(holds, 1);

    splash->Image1MouseUp();
    EXPECT_TRUE(splash->SplashFadingOut);
    EXPECT_FALSE(splash->Timer2->isActive());
    EXPECT_TRUE(splash->Timer1->isActive());
    // The first tick after the click already fades: no clamp, no second hold.
    splash->Timer1Timer();
    EXPECT_EQ(splash->shownAlpha(), 255);
    splash->Timer1Timer();
    EXPECT_EQ(splash->shownAlpha(), 245);
    EXPECT_FALSE(splash->Timer2->isActive());
    EXPECT_TRUE(splash->Timer1->isActive());
    EXPECT_EQ(holds, 1);
}

INSTANTIATE_TEST_SUITE_P(Holds, SplashHoldClickTest,
                         ::testing::Values(HoldCase{"HoldAfterClick", true}, HoldCase{"HoldAfterTheRise", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SplashTest, ClickWhileFadingOutChangesNothing)
{
    tickWhileFading();
    splash->Timer2Timer();
    splash->Timer1Timer();
    const int alpha = splash->SplashAlpha;
    splash->Image1MouseDown();
    splash->Image1MouseUp();
    EXPECT_EQ(splash->SplashAlpha, alpha);
    EXPECT_TRUE(splash->Timer1->isActive());
    EXPECT_FALSE(splash->Timer2->isActive());
}

// The window is on the screen with the first step: the start's background work
// waits for it (the media libraries), once.
TEST_F(SplashTest, TheFirstFadeStepIsAnnouncedOnce)
{
    int started = 0;
    QObject::connect(splash.get(), &Tlogo_flash::fadeStarted, [&started] { ++started; });
    splash->Timer1Timer();
    EXPECT_EQ(started, 1);
    tickWhileFading();
    EXPECT_EQ(started, 1);
}

// The splash the build drew into the program folder at 1x is the one the
// program draws (the 2x one: tests/app/hidpi_test.cpp).
TEST(SplashPicture, TheBuildsPictureAtOneTimesIsTheDrawnOne)
{
    apptest::application();
    ASSERT_DOUBLE_EQ(artwork::pictureScale(), 1.0);
    const QImage built(QStringLiteral(VELTRANO_DIST "/data/") + artwork::SplashFileName(1.0));
    ASSERT_EQ(built.size(), QSize(450, 227));
    EXPECT_EQ(built.convertToFormat(QImage::Format_ARGB32),
              artwork::drawSplash(1.0).convertToFormat(QImage::Format_ARGB32));
}

} // namespace
