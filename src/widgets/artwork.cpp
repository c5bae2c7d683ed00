/*
 * Draws the program's pictures with QPainter and returns them as pixmaps, images and icons. Most
 * functions take a transparent pixmap from canvas(), whose device pixel ratio lets the painter
 * work in interface pixels, and fill it with shapes from artwork::glyph and colours of the palette
 * below. Helpers in the anonymous namespace receive the glyph as a function value, so one layout
 * serves many buttons and tiles. Nothing is cached: a picture is made anew at each call and keeps
 * the scale of that moment, while tool icons hold their glyph and draw it when Qt asks.
 */
#include "widgets/artwork.h"

#include "widgets/artworkglyphs.h"
#include "widgets/startuptrace.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <algorithm>
#include <functional>

namespace artwork {

QColor accent()
{
    return QColor(0x0E, 0x7C, 0x93);
}
QColor accentLight()
{
    return QColor(0x1A, 0x9C, 0xB4);
}
QColor accentDark()
{
    return QColor(0x09, 0x5A, 0x6B);
}
QColor ink()
{
    return QColor(0x1F, 0x2D, 0x3A);
}
QColor sidebar()
{
    return QColor(0x17, 0x22, 0x2D);
}

// The highest ratio keeps pictures sharp on the densest screen. Without an application object the
// answer is 1, which is enough for drawing a QImage; a QPixmap needs the application to exist
// first.
qreal pictureScale()
{
    return qGuiApp ? std::max<qreal>(1.0, qGuiApp->devicePixelRatio()) : 1.0;
}

// Pixel sizes are rounded up so that a fractional scale does not cut the last row or column: 30
// wide at 1.25 is 37.5 and becomes 38. The fill is needed because a new QPixmap has undefined
// contents.
QPixmap canvas(int w, int h)
{
    const qreal scale = pictureScale();
    QPixmap pix(qCeil(w * scale), qCeil(h * scale));
    pix.setDevicePixelRatio(scale);
    pix.fill(Qt::transparent);
    return pix;
}

namespace {

using Glyph = std::function<void(QPainter &, const QRectF &, const QColor &)>;

QPixmap blank(int w, int h)
{
    return canvas(w, h);
}

// An icon that draws its glyph at the size and scale asked, in the colour of the mode.
class GlyphIconEngine final : public QIconEngine
{
  public:
    GlyphIconEngine(Glyph glyph, QColor normal, QColor disabled)
        : m_glyph(std::move(glyph)), m_normal(std::move(normal)), m_disabled(std::move(disabled))
    {
    }

    // Only Disabled has its own colour; Active and Selected use the normal one, and the on/off
    // state makes no difference. The painter is the caller's, hence save and restore around the
    // changed hint.
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        m_glyph(*painter, QRectF(rect), mode == QIcon::Disabled ? m_disabled : m_normal);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // size is in the picture's own pixels: QIcon asks for the size in the
    // interface's pixels times the scale.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        QPixmap pix(size);
        pix.setDevicePixelRatio(scale);
        pix.fill(Qt::transparent);
        QPainter p(&pix);
        p.setRenderHint(QPainter::Antialiasing);
        // The rectangle is in interface units because the pixmap's ratio already scales the
        // painter: a 48 x 48 request at scale 2 draws the glyph in 24 x 24 units. The raw size
        // would make it twice too large.
        m_glyph(p, QRectF(QPointF(0, 0), QSizeF(size) / scale), mode == QIcon::Disabled ? m_disabled : m_normal);
        return pix;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine *clone() const override { return new GlyphIconEngine(m_glyph, m_normal, m_disabled); }
    QString key() const override { return QStringLiteral("VeltranoGlyph"); }

  private:
    Glyph m_glyph;
    QColor m_normal;
    QColor m_disabled;
};

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// Round glyph buttons that sit on the dark player column.
QPixmap roundGlyphButton(int size, const Glyph &glyph)
{
    // One strip holds all four states, each in its own cell: at size 34 it is 136 x 34 and the
    // pressed frame starts at x = 68. The glyph's inset is a share of the size, here 9.18 on each
    // side.
    QPixmap pix = blank(size * 4, size);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor glyphColours[4] = {QColor(0xD5, 0xDE, 0xE6), QColor(255, 255, 255), QColor(255, 255, 255),
                                    QColor(0x4D, 0x5B, 0x69)};
    for (int f = 0; f < 4; ++f) {
        const QRectF cell(f * size, 0, size, size);
        const QRectF disc = cell.adjusted(1, 1, -1, -1);
        p.setPen(Qt::NoPen);
        if (f == 0) {
            p.setBrush(QColor(255, 255, 255, 18));
            p.drawEllipse(disc);
        } else if (f == 1) {
            p.setBrush(accentLight());
            p.drawEllipse(disc);
        } else if (f == 2) {
            p.setBrush(accentDark());
            p.drawEllipse(disc);
        } else {
            p.setBrush(QColor(255, 255, 255, 8));
            p.drawEllipse(disc);
        }
        const double inset = size * 0.27;
        QRectF glyphRect = cell.adjusted(inset, inset, -inset, -inset);
        if (f == 2) {
            glyphRect.translate(0, 1);
        }
        glyph(p, glyphRect, glyphColours[f]);
    }
    return pix;
}

// Rectangular buttons with a glyph and a caption on the light surface.
QPixmap labelledButton(int w, int h, const Glyph &glyph, const QString &text, bool primary)
{
    // Glyph and caption are laid out as one centred group, with measures derived from the height.
    // Nothing clips a frame to its cell, so a caption too long for w would run into the
    // neighbouring frame.
    QPixmap pix = blank(w * 4, h);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (int f = 0; f < 4; ++f) {
        const QRectF cell(f * w, 0, w, h);
        // The half pixels put the one-pixel border on whole pixels at scale 1. The foot gives up
        // one pixel more, as room for the shadow that lies 1.2 lower than the body.
        const QRectF body = cell.adjusted(0.5, 0.5, -0.5, -1.5);
        const double radius = h * 0.22;
        QColor fill, border, textColour, glyphColour;
        if (primary) {
            const QColor fills[4] = {accent(), accentLight(), accentDark(), QColor(0xC3, 0xCC, 0xD4)};
            fill = fills[f];
            border = fill.darker(112);
            textColour = f == 3 ? QColor(0xF4, 0xF6, 0xF8) : QColor(255, 255, 255);
            glyphColour = textColour;
        } else {
            const QColor fills[4] = {QColor(255, 255, 255), QColor(0xE5, 0xF4, 0xF7), accent(),
                                     QColor(0xF1, 0xF3, 0xF5)};
            const QColor borders[4] = {QColor(0xC9, 0xD3, 0xDC), accentLight(), accentDark(), QColor(0xDD, 0xE2, 0xE7)};
            fill = fills[f];
            border = borders[f];
            textColour = f == 2 ? QColor(255, 255, 255) : (f == 3 ? QColor(0xA7, 0xB1, 0xBB) : ink());
            glyphColour = f == 2 ? QColor(255, 255, 255) : (f == 3 ? QColor(0xB8, 0xC1, 0xC9) : accent());
        }
        // A soft drop shadow under enabled buttons lifts them off the surface.
        if (f != 3 && f != 2) {
            // Drawn before the body, which then covers all but a thin strip at the foot. The
            // pressed frame has no shadow and moves its contents down by 0.8, so it looks pushed
            // in.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 22));
            p.drawRoundedRect(body.translated(0, 1.2), radius, radius);
        }
        if (primary && f != 3) {
            QLinearGradient grad(body.topLeft(), body.bottomLeft());
            grad.setColorAt(0, fill.lighter(112));
            grad.setColorAt(1, fill);
            p.setBrush(grad);
        } else {
            p.setBrush(fill);
        }
        p.setPen(QPen(border, 1));
        p.drawRoundedRect(body, radius, radius);

        // A primary button 50 high gets a font of 16 and a glyph of 23; a secondary one 34 high
        // gets qRound(12.58) = 13 and 17. Before a double colon only namespaces and types are
        // looked up, so glyph:: is the namespace in spite of the parameter of that name.
        const QFont font = glyph::uiFont(qRound(h * (primary && h > 40 ? 0.32 : 0.37)), true);
        p.setFont(font);
        const QFontMetricsF fm(font);
        const double glyphSize = h * (h > 40 ? 0.46 : 0.5);
        const double gap = h * 0.18;
        // Without a caption the gap and the text width both drop out and the glyph stands alone in
        // the centre: on a 30 x 28 button it is 14 wide and starts at x = 8.
        const double textWidth = text.isEmpty() ? 0 : fm.horizontalAdvance(text);
        const double total = glyphSize + (text.isEmpty() ? 0 : gap + textWidth);
        double x = cell.left() + (w - total) / 2;
        const double dy = f == 2 ? 0.8 : 0;
        glyph(p, QRectF(x, body.center().y() - glyphSize / 2 + dy, glyphSize, glyphSize), glyphColour);
        if (!text.isEmpty()) {
            p.setPen(textColour);
            p.drawText(QRectF(x + glyphSize + gap, body.top() + dy, textWidth + 2, body.height()),
                       Qt::AlignVCenter | Qt::AlignLeft, text);
        }
    }
    return pix;
}

// Small square buttons with an outline, for the field-side folder button.
QPixmap squareGlyphButton(int w, int h, const Glyph &glyph)
{
    return labelledButton(w, h, glyph, QString(), false);
}

void deviceTile(QPainter &p, const QRectF &r, const QColor &base, const Glyph &glyph, double glyphScale = 0.66)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient grad(r.topLeft(), r.bottomLeft());
    grad.setColorAt(0, base.lighter(118));
    grad.setColorAt(1, base);
    p.setPen(Qt::NoPen);
    p.setBrush(grad);
    p.drawRoundedRect(r, r.width() * 0.22, r.width() * 0.22);
    const double inset = r.width() * (1 - glyphScale) / 2;
    glyph(p, r.adjusted(inset, inset, -inset, -inset), QColor(255, 255, 255));
    p.restore();
}

// Category colours: one hue family around the accent so the menu stays calm.
QColor categoryColour(int position)
{
    // Anything outside 0 to 4 takes the last colour, so no position fails. categoryGlyph uses the
    // same numbering, and the two switches must change together.
    switch (position) {
    case 0:
        return QColor(0x5B, 0x6B, 0x7B); // Recent
    case 1:
        return QColor(0x0E, 0x7C, 0x93); // iPad
    case 2:
        return QColor(0x1F, 0x6F, 0xB2); // iPod
    case 3:
        return QColor(0x2B, 0x8A, 0x6E); // iPhone
    case 4:
        return QColor(0x3C, 0x4A, 0x5C); // Apple TV
    default:
        return QColor(0x8A, 0x5A, 0xA8); // User Defined
    }
}

Glyph categoryGlyph(int position)
{
    switch (position) {
    case 0:
        return glyph::clock;
    case 1:
        return glyph::tablet;
    case 2:
        return glyph::pod;
    case 3:
        return glyph::phone;
    case 4:
        return glyph::tvBox;
    default:
        return glyph::user;
    }
}

} // namespace

// The comparison is exact: a scale of 1.5 gives an empty name, and splashPicture then draws
// without looking for a file.
QString SplashFileName(qreal scale)
{
    if (scale == 1.0) {
        return QStringLiteral("splash.png");
    }
    if (scale == 2.0) {
        return QStringLiteral("splash@2x.png");
    }
    return QString();
}

// Falls back to drawSplash when the scale has no file name or the file is missing, damaged or of
// the wrong size. Those are the only tests, so a stored picture of the right size is shown
// whatever it contains; after a change to drawSplash the files must be drawn again.
QPixmap splashPicture(const QString &dataFolder)
{
    const app::startuptrace::Span span("artwork");
    const qreal scale = pictureScale();
    const QString name = SplashFileName(scale);
    if (!name.isEmpty()) {
        QImageReader reader(dataFolder + QLatin1Char('/') + name, "png");
        // The reader gets the size from the file's header, so a misfit is turned down before its
        // pixels are decoded. At scale 2 it must be 900 x 454, as drawSplash would make it.
        if (reader.size() == QSize(qCeil(450 * scale), qCeil(227 * scale))) {
            QImage image = reader.read();
            if (!image.isNull()) {
                // A decoded picture starts with a ratio of 1, at which the 2x file would appear
                // twice too large.
                image.setDevicePixelRatio(scale);
                return QPixmap::fromImage(std::move(image));
            }
        }
    }
    return QPixmap::fromImage(drawSplash(scale));
}

// The scale is a parameter instead of a call to pictureScale(), so a splash can be made for a
// scale other than that of the present screens.
QImage drawSplash(qreal scale)
{
    const int w = 450;
    const int h = 227;
    QImage pix(qCeil(w * scale), qCeil(h * scale), QImage::Format_ARGB32_Premultiplied);
    pix.setDevicePixelRatio(scale);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient bg(0, 0, w, h);
    bg.setColorAt(0, QColor(0x10, 0x1B, 0x26));
    bg.setColorAt(0.55, QColor(0x13, 0x2B, 0x38));
    bg.setColorAt(1, QColor(0x0A, 0x4D, 0x5C));
    p.fillRect(0, 0, w, h, bg);

    // Soft light behind the mark, and wide arcs suggesting motion.
    QRadialGradient glow(QPointF(96, 100), 150);
    // Both stops have the same hue and only the alpha falls to 0. The last stop goes on beyond the
    // radius, so filling the whole picture leaves the area outside the glow as it was.
    glow.setColorAt(0, withAlpha(accentLight(), 90));
    glow.setColorAt(1, withAlpha(accentLight(), 0));
    p.fillRect(0, 0, w, h, glow);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 5; ++i) {
        p.setPen(QPen(QColor(255, 255, 255, 14 + i * 3), 1.2));
        // The centre at (490, 287) lies outside the picture, so only parts of the circles show.
        // Radii run from 170 to 274.
        const double rad = 170 + i * 26;
        p.drawEllipse(QPointF(w + 40, h + 60), rad, rad);
    }

    glyph::productMark(p, QRectF(46, 58, 96, 96));

    p.setPen(QColor(255, 255, 255));
    p.setFont(glyph::uiFont(44, true));
    p.drawText(QRectF(164, 58, 270, 56), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Veltrano"));
    p.setPen(QColor(0xA9, 0xD8, 0xE2));
    p.setFont(glyph::uiFont(15));
    p.drawText(QRectF(166, 112, 270, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Video Converter"));
    p.setPen(withAlpha(QColor(255, 255, 255), 150));
    p.setFont(glyph::uiFont(11));
    p.drawText(QRectF(166, 136, 270, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("For iPad, iPod, iPhone and Apple TV"));

    // Thin accent line and version at the foot.
    p.setPen(Qt::NoPen);
    QLinearGradient line(0, 0, w, 0);
    line.setColorAt(0, withAlpha(accentLight(), 0));
    line.setColorAt(0.5, accentLight());
    line.setColorAt(1, withAlpha(accentLight(), 0));
    p.fillRect(QRectF(0, h - 3, w, 3), line);
    p.setPen(withAlpha(QColor(255, 255, 255), 120));
    p.setFont(glyph::uiFont(10));
    p.drawText(QRectF(0, h - 30, w - 18, 20), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Version 2.0"));
    p.drawText(QRectF(18, h - 30, 250, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Starting..."));
    return pix;
}

// The sizes are those of one frame, so Run returns a strip of 544 x 50 interface pixels. Count
// stands for no picture and gives a null pixmap. With no default label, compilers that check enum
// switches can report a value left out.
QPixmap buttonPicture(ButtonArt art)
{
    const app::startuptrace::Span span("artwork");
    switch (art) {
    case ButtonArt::AddLarge:
        return labelledButton(176, 44, glyph::plus, QStringLiteral("Add Files"), true);
    case ButtonArt::AddFiles:
        return labelledButton(112, 34, glyph::plus, QStringLiteral("Add Files"), false);
    case ButtonArt::Remove:
        return labelledButton(104, 34, glyph::minus, QStringLiteral("Remove"), false);
    case ButtonArt::Run:
        return labelledButton(136, 50, glyph::play, QStringLiteral("Convert"), true);
    case ButtonArt::Browse:
        return squareGlyphButton(30, 28, glyph::folder);
    case ButtonArt::Play:
        return roundGlyphButton(34, glyph::play);
    case ButtonArt::Pause:
        return roundGlyphButton(34, glyph::pause);
    case ButtonArt::Stop:
        return roundGlyphButton(34, glyph::stop);
    case ButtonArt::Snapshot:
        return roundGlyphButton(34, glyph::camera);
    case ButtonArt::SnapshotFolder:
        return roundGlyphButton(34, glyph::folder);
    case ButtonArt::Count:
        break;
    }
    return QPixmap();
}

// The states are stacked downwards here, unlike the button frames: band b starts at y = 21 * b, so
// the pressed one lies at 42.
QPixmap profileBackground()
{
    const app::startuptrace::Span span("artwork");
    const int w = 489;
    const int band = 21;
    QPixmap pix = canvas(w, band * 3);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tops[3] = {accentLight(), QColor(0x27, 0xB1, 0xC9), accentDark()};
    const QColor bottoms[3] = {accent(), accentLight(), QColor(0x07, 0x4B, 0x59)};
    for (int b = 0; b < 3; ++b) {
        const QRectF r(0, b * band, w, band);
        QLinearGradient grad(r.topLeft(), r.bottomLeft());
        grad.setColorAt(0, tops[b]);
        grad.setColorAt(1, bottoms[b]);
        QPainterPath shape;
        shape.addRoundedRect(r.adjusted(0, 0, -1, 0), 4, 4);
        p.fillPath(shape, grad);
        // Divider and drop-down arrow at the right end tell the bar opens a menu.
        p.setPen(QPen(QColor(255, 255, 255, 60), 1));
        p.drawLine(QPointF(w - 28.5, r.top() + 4), QPointF(w - 28.5, r.bottom() - 4));
        QPainterPath arrow;
        const double cx = w - 15;
        const double cy = r.center().y() + (b == 2 ? 1 : 0);
        arrow.moveTo(cx - 4.5, cy - 2);
        arrow.lineTo(cx + 4.5, cy - 2);
        arrow.lineTo(cx, cy + 3);
        arrow.closeSubpath();
        p.fillPath(arrow, QColor(248, 248, 248));
        // Icon socket behind the category picture.
        p.setPen(Qt::NoPen);
        // The socket is 20 x 18, so a 16 x 16 category picture has 2 pixels to spare at the sides
        // and 1 above and below.
        p.setBrush(QColor(255, 255, 255, 38));
        p.drawRoundedRect(QRectF(3, r.top() + 1.5, 20, 18), 4, 4);
    }
    return pix;
}

// At this small size the glyph takes 0.78 of the tile, about 12.5 of 16 pixels, instead of the
// default 0.66.
QPixmap categoryIcon(int position)
{
    const app::startuptrace::Span span("artwork");
    QPixmap pix = blank(16, 16);
    QPainter p(&pix);
    deviceTile(p, QRectF(0, 0, 16, 16), categoryColour(position), categoryGlyph(position), 0.78);
    return pix;
}

// The loop starts at 1, so the index is one less than the position: User Defined is image 4 here
// but image 5 in rootImageList.
QVector<QPixmap> categoryImageList()
{
    const app::startuptrace::Span span("artwork");
    QVector<QPixmap> list;
    for (int position = 1; position <= 5; ++position) {
        list.append(categoryIcon(position));
    }
    return list;
}

QVector<QPixmap> rootImageList()
{
    const app::startuptrace::Span span("artwork");
    QVector<QPixmap> list;
    for (int position = 0; position <= 5; ++position) {
        list.append(categoryIcon(position));
    }
    return list;
}

// Works in two stages: the four device names return a tile early, and the rest get a page with a
// symbol and a label. Trimming and upper-casing first make " iconmp3 " match ICONMP3.
QPixmap profileIcon(const QString &iconName)
{
    const app::startuptrace::Span span("artwork");
    const QString key = iconName.trimmed().toUpper();
    QPixmap pix = blank(32, 32);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF tile(1, 1, 30, 30);
    if (key == QLatin1String("ICONIPAD")) {
        deviceTile(p, tile, categoryColour(1), glyph::tablet);
        return pix;
    }
    if (key == QLatin1String("ICONIPOD")) {
        deviceTile(p, tile, categoryColour(2), glyph::pod);
        return pix;
    }
    if (key == QLatin1String("ICONIPHONE")) {
        deviceTile(p, tile, categoryColour(3), glyph::phone);
        return pix;
    }
    if (key == QLatin1String("ICONAPPLETV")) {
        deviceTile(p, tile, categoryColour(4), glyph::tvBox);
        return pix;
    }

    // Format pictures: a page with the container's name on a coloured label.
    const bool audio = key == QLatin1String("ICONM4A") || key == QLatin1String("ICONMP3");
    const bool video =
        key == QLatin1String("ICONMP4") || key == QLatin1String("ICONMOV") || key == QLatin1String("ICONM4V");
    // ICONMP3 gives MP3 and CUSTOM gives CUST. An empty name or a bare ICON leaves nothing, which
    // is shown as a question mark.
    QString label = key.startsWith(QLatin1String("ICON")) ? key.mid(4) : key;
    label = label.left(4);
    QColor labelColour = QColor(0x6B, 0x7A, 0x89);
    if (video) {
        labelColour = key == QLatin1String("ICONMOV")
                          ? QColor(0x1F, 0x6F, 0xB2)
                          : (key == QLatin1String("ICONM4V") ? QColor(0x2B, 0x8A, 0x6E) : accent());
    } else if (audio) {
        labelColour = key == QLatin1String("ICONMP3") ? QColor(0xC2, 0x6A, 0x1F) : QColor(0x8A, 0x5A, 0xA8);
    }
    glyph::document(p, QRectF(2, 0, 28, 31), QColor(0xE9, 0xEE, 0xF2));
    p.setPen(QPen(QColor(0xB5, 0xC0, 0xCA), 1));
    p.setBrush(Qt::NoBrush);
    // Small symbol in the page's upper half.
    const QRectF symbol(9, 4, 12, 12);
    if (audio) {
        glyph::note(p, symbol, labelColour);
    } else if (video) {
        glyph::play(p, symbol, labelColour);
    } else {
        glyph::dot(p, symbol, labelColour);
    }
    // The grey pen set above is still active, since each glyph restores the painter, and would
    // otherwise outline the label.
    p.setPen(Qt::NoPen);
    p.setBrush(labelColour);
    const QRectF band(3, 17, 26, 11);
    p.drawRoundedRect(band, 2.5, 2.5);
    p.setPen(QColor(255, 255, 255));
    QFont font = glyph::uiFont(label.size() > 3 ? 7 : 8, true);
    p.setFont(font);
    p.drawText(band, Qt::AlignCenter, label.isEmpty() ? QStringLiteral("?") : label);
    return pix;
}

// Layers a dark disc, a faint full track, the progress arc and a play mark. Clamping the step
// keeps the arc within one full turn.
QPixmap trayPicture(int step)
{
    const app::startuptrace::Span span("artwork");
    step = std::clamp(step, 0, 10);
    QPixmap pix = blank(32, 32);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(3, 3, 26, 26);
    p.setPen(Qt::NoPen);
    p.setBrush(sidebar());
    // The 4-wide track reaches 2 beyond the ring's line, and the disc grows by the same 2, so
    // their outer edges meet.
    p.drawEllipse(ring.adjusted(-2, -2, 2, 2));
    p.setPen(QPen(QColor(255, 255, 255, 55), 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    if (step > 0) {
        QPen pen(accentLight(), 4);
        pen.setCapStyle(step == 10 ? Qt::FlatCap : Qt::RoundCap);
        p.setPen(pen);
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
        // starts at the top, and the negative span makes it run clockwise: step 3 covers 108
        // degrees, passed as -1728.
        p.drawArc(ring, 90 * 16, -step * 36 * 16);
    }
    glyph::play(p, QRectF(10, 10, 12, 12), QColor(255, 255, 255));
    return pix;
}

QVector<QPixmap> trayImageList()
{
    const app::startuptrace::Span span("artwork");
    QVector<QPixmap> list;
    for (int step = 0; step <= 10; ++step) {
        list.append(trayPicture(step));
    }
    return list;
}

QVector<QPixmap> rowImageList()
{
    const app::startuptrace::Span span("artwork");
    QVector<QPixmap> list;
    // Each painter lives in its own block and has ended before its pixmap goes into the list.
    QPixmap file = blank(16, 16);
    {
        QPainter p(&file);
        glyph::film(p, QRectF(0, 0, 16, 16), accent());
    }
    QPixmap mergeJob = blank(16, 16);
    {
        QPainter p(&mergeJob);
        deviceTile(p, QRectF(0, 0, 16, 16), QColor(0x8A, 0x5A, 0xA8), glyph::merge, 0.8);
    }
    list << file << mergeJob;
    return list;
}

QVector<QPixmap> stateImageList()
{
    const app::startuptrace::Span span("artwork");
    // Both arrays are read with the same index, which is also the image number. A new state needs
    // an entry in each and a larger loop bound; inserting it in the middle would renumber those
    // after it.
    const Glyph glyphs[6] = {glyph::film, glyph::sparkle, glyph::merge, glyph::scissors, glyph::crop, glyph::dot};
    const QColor colours[6] = {QColor(0x5B, 0x6B, 0x7B), QColor(0xC2, 0x6A, 0x1F), QColor(0x8A, 0x5A, 0xA8), accent(),
                               QColor(0x1F, 0x6F, 0xB2), QColor(0x8A, 0x9A, 0xAB)};
    QVector<QPixmap> list;
    for (int i = 0; i < 6; ++i) {
        QPixmap pix = blank(16, 16);
        QPainter p(&pix);
        glyphs[i](p, QRectF(0, 0, 16, 16), colours[i]);
        list.append(pix);
    }
    return list;
}

QIcon toolIcon(ToolArt art)
{
    return toolIcon(art, QColor(0xD5, 0xE6, 0xEC), QColor(0x8A, 0x96, 0xA3, 150));
}

QIcon toolIcon(ToolArt art, const QColor &normal, const QColor &disabled)
{
    // Each ToolArt value needs a case that sets g: calling an empty std::function throws, and that
    // would show only when the icon is first drawn.
    Glyph g;
    switch (art) {
    case ToolArt::Merge:
        g = glyph::merge;
        break;
    case ToolArt::Clip:
        g = glyph::scissors;
        break;
    case ToolArt::Crop:
        g = glyph::crop;
        break;
    case ToolArt::Effect:
        g = glyph::sparkle;
        break;
    case ToolArt::Advanced:
        g = glyph::sliders;
        break;
    case ToolArt::Open:
        g = glyph::folder;
        break;
    }
    // QIcon takes ownership of the engine, so it is not deleted here.
    return QIcon(new GlyphIconEngine(std::move(g), normal, disabled));
}

QPixmap speakerPicture(bool muted)
{
    const app::startuptrace::Span span("artwork");
    QPixmap pix = blank(16, 16);
    QPainter p(&pix);
    glyph::speaker(p, QRectF(0, 0, 16, 16), muted ? QColor(0xE0, 0x8A, 0x7A) : QColor(0xD5, 0xDE, 0xE6), muted);
    return pix;
}

// Vertical places follow the panel's height, while cards and text lines keep their size.
// emptyListButtonTop repeats the margin of 12, the share of 0.33 and the offset of 50, so a change
// to one of them belongs in both.
QPixmap emptyListPicture(QSize size)
{
    const app::startuptrace::Span span("artwork");
    QPixmap pix = canvas(size.width(), size.height());
    pix.fill(QColor(255, 255, 255));
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF area = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(14, 12, -14, -12);
    QPen dash(QColor(0xC3, 0xD0, 0xDA), 1.4, Qt::DashLine);
    // Dash lengths count in pen widths: with the 1.4 pen, 5 and 4 give dashes of 7 pixels and gaps
    // of 5.6.
    dash.setDashPattern({5, 4});
    p.setPen(dash);
    p.setBrush(QColor(0xF7, 0xFA, 0xFB));
    p.drawRoundedRect(area, 12, 12);

    // A stack of three frames: files waiting to be converted.
    const QPointF centre(area.center().x(), area.top() + area.height() * 0.33);
    const QColor frames[3] = {QColor(0xD8, 0xE6, 0xEA), QColor(0xB9, 0xD7, 0xDF), accent()};
    // The middle card last, so it lies on top of the other two.
    for (const int i : {0, 2, 1}) {
        const double dx = (i - 1) * 30;
        const double tilt = (i - 1) * 9;
        // A card is drawn round the origin, so moving first and rotating second turns it about its
        // own centre; the outer two go 30 sideways and tilt by 9 degrees. Without save and restore
        // these moves would add up from card to card.
        p.save();
        p.translate(centre.x() + dx, centre.y() + (i == 1 ? -4 : 4));
        p.rotate(tilt);
        const QRectF card(-34, -26, 68, 52);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 20));
        p.drawRoundedRect(card.translated(0, 2), 7, 7);
        p.setBrush(i == 1 ? accent() : frames[i]);
        p.drawRoundedRect(card, 7, 7);
        if (i == 1) {
            glyph::play(p, QRectF(-13, -13, 26, 26), QColor(255, 255, 255));
        } else {
            glyph::film(p, QRectF(-12, -12, 24, 24), QColor(255, 255, 255, 200));
        }
        p.restore();
    }

    p.setPen(ink());
    p.setFont(glyph::uiFont(17, true));
    const double textTop = area.top() + area.height() * 0.33 + 50;
    p.drawText(QRectF(area.left(), textTop, area.width(), 26), Qt::AlignCenter,
               QStringLiteral("Add video or audio files to convert"));
    p.setPen(QColor(0x6B, 0x7A, 0x89));
    p.setFont(glyph::uiFont(12));
    p.drawText(QRectF(area.left(), textTop + 26, area.width(), 20), Qt::AlignCenter,
               QStringLiteral("Pick a device profile below, then press Convert."));
    return pix;
}

// Only the height counts. A panel 324 high has an area of 300, so the cards' centre lies at 12 +
// 99 = 111, the hint starts at 161 and the button at 224. The cast drops any fraction.
int emptyListButtonTop(QSize size)
{
    // The hint's two lines start 50 below the top third of the dashed area,
    // which has 12-pixel margins; the button follows 13 below the second line.
    const double areaHeight = size.height() - 24.0;
    return static_cast<int>(12 + areaHeight * 0.33 + 50 + 63);
}

QIcon windowIcon()
{
    const app::startuptrace::Span span("artwork");
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pix = blank(size, size);
        QPainter p(&pix);
        glyph::productMark(p, QRectF(0, 0, size, size));
        // Ends the painter before the icon takes the pixmap, so the icon does not get a picture
        // that is still being painted.
        p.end();
        icon.addPixmap(pix);
    }
    return icon;
}

} // namespace artwork
