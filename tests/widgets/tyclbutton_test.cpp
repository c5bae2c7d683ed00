// The picture button: which of its four frames it shows for each mouse state,
// with and without the hover animation.
#include "app/apptest.h"
#include "widgets/tyclbutton.h"

#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QColor Normal(200, 0, 0);
const QColor Hovered(0, 200, 0);
const QColor Pressed(0, 0, 200);
const QColor Disabled(90, 90, 90);

// Four solid 10 x 8 frames.
QPixmap fourFrames()
{
    QPixmap pix(40, 8);
    QPainter p(&pix);
    // The position in this array is the frame's position in the picture, so it must follow the
    // button's order: normal, hovered, pressed, disabled.
    const QColor colours[4] = {Normal, Hovered, Pressed, Disabled};
    for (int f = 0; f < 4; ++f) {
        p.fillRect(f * 10, 0, 10, 8, colours[f]);
    }
    return pix;
}

// Renders the button off screen and reads a pixel in the middle of a 10 x 8 frame, away from the
// edges.
QColor shown(TYCLButton &button)
{
    return button.grab().toImage().pixelColor(5, 4);
}

// Sent straight to the widget, the event is handled before the call returns, and no real pointer
// is needed.
void enter(QWidget &w)
{
    QEnterEvent event(QPointF(5, 4), QPointF(5, 4), QPointF(5, 4));
    QApplication::sendEvent(&w, &event);
}

void leave(QWidget &w)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&w, &event);
}

void mouse(QWidget &w, QEvent::Type type)
{
    // The held buttons describe the state after the event: left is down after a press, and nothing
    // is after a release.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, QPointF(5, 4), QPointF(5, 4), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

class TYCLButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt needs the application object before a pixmap or widget is made, so this comes first.
        apptest::application();
        // Starts without the hover animation; tests that want it turn it on themselves.
        owned = std::make_unique<TYCLButton>(fourFrames(), false);
        QObject::connect(owned.get(), &TYCLButton::MouseEnter, [this] { ++enters; });
        QObject::connect(owned.get(), &TYCLButton::MouseLeave, [this] { ++leaves; });
        QObject::connect(owned.get(), &QAbstractButton::clicked, [this] { ++clicks; });
    }
    std::unique_ptr<TYCLButton> owned;
    TYCLButton &button() { return *owned; }
    int enters = 0;
    int leaves = 0;
    int clicks = 0;
};

TEST_F(TYCLButtonTest, IsOneFrameLargeAndShowsTheNormalFrame)
{
    EXPECT_EQ(button().size(), QSize(10, 8));
    EXPECT_FALSE(button().Ani());
    EXPECT_EQ(button().currentFrame(), TYCLButton::NormalFrame);
    EXPECT_EQ(shown(button()), Normal);
}

TEST_F(TYCLButtonTest, DisabledShowsTheFourthFrameAndIgnoresTheMouse)
{
    button().setEnabled(false);
    EXPECT_EQ(shown(button()), Disabled);
    // The events are still sent to the disabled button, so the zero counters show that it ignores
    // them.
    enter(button());
    mouse(button(), QEvent::MouseButtonPress);
    mouse(button(), QEvent::MouseButtonRelease);
    EXPECT_EQ(button().currentFrame(), TYCLButton::DisabledFrame);
    EXPECT_EQ(shown(button()), Disabled);
    EXPECT_EQ(enters, 0);
    EXPECT_EQ(clicks, 0);
}

TEST_F(TYCLButtonTest, WithoutAniHoverSwitchesAtOnce)
{
    enter(button());
    // No tick is needed here: the hovered frame is complete as soon as the event returns.
    EXPECT_FALSE(button().animating());
    EXPECT_EQ(shown(button()), Hovered);
    EXPECT_EQ(enters, 1);
    leave(button());
    EXPECT_EQ(shown(button()), Normal);
    EXPECT_EQ(leaves, 1);
}

TEST_F(TYCLButtonTest, WithAniHoverCrossFadesTenLevelsPerTick)
{
    button().setAni(true);
    enter(button());
    EXPECT_EQ(enters, 1);
    EXPECT_TRUE(button().animating());
    // Entering only starts the fade; the picture stays normal until the first tick.
    EXPECT_EQ(button().blendLevel(), 0);
    EXPECT_EQ(shown(button()), Normal);

    for (int tick = 1; tick <= 25; ++tick) {
        // Ticks are called by hand, so the levels do not depend on real time.
        button().animationTick();
        ASSERT_EQ(button().blendLevel(), 10 * tick);
        if (tick == 13) {
            // Half-way the picture is a mix of both frames.
            const QColor mix = shown(button());
            // Level 130 of 255 is about 0.51 of the hovered frame: red is 200 x 0.49 = 98 and
            // green 200 x 0.51 = 102. The tolerance allows for rounding in the blend.
            EXPECT_NEAR(mix.red(), 98, 12);
            EXPECT_NEAR(mix.green(), 102, 12);
        }
    }
    EXPECT_TRUE(button().animating());
    // The level is held at 255, and reaching it ends the fade.
    button().animationTick(); // 260 passes 255
    EXPECT_EQ(button().blendLevel(), 255);
    EXPECT_FALSE(button().animating());
    EXPECT_EQ(shown(button()), Hovered);

    leave(button());
    EXPECT_TRUE(button().animating());
    // The way back lowers the level by 10 per tick: 255 - 130 = 125, again near the middle.
    for (int tick = 1; tick <= 13; ++tick) {
        button().animationTick();
    }
    const QColor half = shown(button());
    EXPECT_NEAR(half.red(), 100, 12);
    EXPECT_NEAR(half.green(), 100, 12);
    // After 25 ticks the level is 5; the 26th would pass 0 and is held there.
    for (int tick = 14; tick <= 26; ++tick) {
        button().animationTick();
    }
    EXPECT_EQ(button().blendLevel(), 0);
    EXPECT_FALSE(button().animating());
    EXPECT_EQ(shown(button()), Normal);
}

TEST_F(TYCLButtonTest, PressShowsThePressedFrameReleaseTheHoveredOneAndClicks)
{
    button().setAni(true);
    enter(button());
    // The fade stands at level 10 when the press arrives. The press must end it at 255, or the
    // release would show a mostly normal picture instead of the hovered frame.
    button().animationTick();
    mouse(button(), QEvent::MouseButtonPress);
    EXPECT_FALSE(button().animating());
    EXPECT_EQ(button().blendLevel(), 255);
    EXPECT_EQ(shown(button()), Pressed);
    mouse(button(), QEvent::MouseButtonRelease);
    EXPECT_FALSE(button().animating());
    EXPECT_EQ(shown(button()), Hovered);
    EXPECT_EQ(clicks, 1);
}

TEST_F(TYCLButtonTest, RunTimePictureResizesAndTurnsAniOn)
{
    // The frame width is a quarter of the picture: 80 / 4 = 20.
    QPixmap wider = fourFrames().scaled(80, 12);
    button().setPicture(wider);
    // The button was built with the animation off, so setPicture itself turns it on.
    EXPECT_TRUE(button().Ani());
    EXPECT_EQ(button().size(), QSize(20, 12));
}

} // namespace
