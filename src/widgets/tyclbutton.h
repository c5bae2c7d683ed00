// A picture button: one picture holds four frames of equal width side by side
// (normal, hovered, pressed, disabled); the button is one frame large. With Ani
// on, moving the mouse in and out cross-fades between the normal and hovered
// frames instead of switching at once. Tab reaches it (a focus frame shows)
// and Space presses it.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

class QPainter;
class QTimer;

class TYCLButton : public QAbstractButton
{
    Q_OBJECT

public:
    enum Frame { NormalFrame = 0, HoveredFrame = 1, PressedFrame = 2, DisabledFrame = 3 };

    explicit TYCLButton(QWidget *parent = nullptr);
    // A button as laid out in a window: the picture does not switch Ani on.
    TYCLButton(const QPixmap &picture, bool ani, QWidget *parent = nullptr);

    const QPixmap &Picture() const { return m_picture; }
    // Assigning a picture at run time resizes the button to one frame and turns Ani on.
    void setPicture(const QPixmap &picture);
    bool Ani() const { return m_ani; }
    void setAni(bool ani) { m_ani = ani; }

    // What the button shows now: the frame drawn on top and the blend level of
    // the hovered frame over the normal one (0 = normal, 255 = hovered).
    Frame currentFrame() const;
    int blendLevel() const { return m_level; }
    bool animating() const;
    // One step of the hover animation (the 10 ms timer calls it).
    void animationTick();

    QSize sizeHint() const override;

signals:
    void MouseEnter();
    void MouseLeave();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void assignPicture(const QPixmap &picture);
    QRect frameRect(Frame frame) const;
    void paintFocus(QPainter &painter) const;

    QPixmap m_picture;
    bool m_ani = false;
    int m_level = 0;     // blend of the hovered frame, 0..255
    int m_direction = 0; // +1 fading to hovered, -1 fading to normal
    bool m_pressed = false;
    QTimer *m_timer = nullptr;
};
