// A picture control like a plain image that also reports the mouse entering and
// leaving it, and the buttons pressed and released over it. Given a focus
// policy it is a control of the keyboard too: Space or Enter acts as a click
// (MouseDown, MouseUp and Click with the left button), and a focus frame shows.
#pragma once

#include <QPixmap>
#include <QWidget>

class TYCLImage : public QWidget
{
    Q_OBJECT

public:
    explicit TYCLImage(QWidget *parent = nullptr);

    const QPixmap &Picture() const { return m_picture; }
    // Shows the picture at the top left; the control keeps its size.
    void setPicture(const QPixmap &picture);

    QSize sizeHint() const override;

signals:
    void MouseEnter();
    void MouseLeave();
    void MouseDown(Qt::MouseButton button, QPoint pos);
    void MouseUp(Qt::MouseButton button, QPoint pos);
    void Click();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPixmap m_picture;
};
