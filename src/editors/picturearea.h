// A black picture area that shows one picture centred and scaled to fit with
// its display shape (nearest-neighbour), optionally with a rubber-band
// selection the user moves and resizes with the mouse. The crop and effect
// editors each have two of them.
#pragma once

#include "engine/bitmap24.h"

#include <QImage>
#include <QRectF>
#include <QWidget>

class PictureArea final : public QWidget
{
    Q_OBJECT

  public:
    explicit PictureArea(QWidget *parent = nullptr);

    // Shows picture (copied) with the given display aspect, width / height as
    // displayed; 0 or less means the picture's own width / height.
    void setPicture(const engine::Bitmap24 &picture, double displayAspect = 0);
    void clearPicture();
    bool hasPicture() const { return !m_image.isNull(); }
    // Where the picture is drawn, in this widget's pixels (empty without picture).
    QRect pictureRect() const { return m_pictureRect; }
    // The picture rectangle a picture of this size and display aspect gets in an area of this size.
    static QRect fitRect(QSize area, int width, int height, double displayAspect);

    void setSelectionEnabled(bool enabled);
    bool selectionEnabled() const { return m_selectionEnabled; }
    QRectF selection() const { return m_selection; }
    // Sets the selection from the program (no selectionResizing).
    void setSelection(const QRectF &rect);

    QSize sizeHint() const override { return {280, 209}; }

  signals:
    // The user is moving or resizing the selection (raised for every step of a drag).
    void selectionResizing();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    // Which part of the selection a point grabs: edges as bits, or the inside.
    enum Grip { None = 0, Left = 1, Right = 2, Top = 4, Bottom = 8, Inside = 16 };
    int gripAt(const QPointF &point) const;
    void updateCursor(int grip);

    QImage m_image;
    double m_aspect = 0;
    QRect m_pictureRect;
    bool m_selectionEnabled = false;
    QRectF m_selection;
    int m_grip = None;
    QPointF m_pressPoint;
    QRectF m_pressSelection;
};
