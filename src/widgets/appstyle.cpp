/*
 * Builds the look shared by the application's windows and installs it in one call.
 * applyApplicationStyle() sets the base style, palette and font, then asks styleSheet() for the
 * sheet, whose @IMG@ marks are replaced by the folder that styleImageFolder() fills with PNG
 * files. Those pictures are drawn by small painter functions that share g_scale through canvas(),
 * so the scale has to be set before any of them runs. Pixmaps need a running QApplication, so the
 * sheet cannot be built before one exists.
 */
#include "widgets/appstyle.h"

#include "widgets/artwork.h"
#include "widgets/startuptrace.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QtMath>

namespace app {
namespace {

// The scale the control pictures are being drawn at (see styleImageFolder).
qreal g_scale = 1.0;

// Width and height are in drawing units, not pixels. At scale 2 a 10 by 6 canvas holds 20 by 12
// pixels, yet the painters keep using coordinates from 0 to 10 and 0 to 6.
QPixmap canvas(int w, int h)
{
    QPixmap pix(qCeil(w * g_scale), qCeil(h * g_scale));
    // Has to be set before a painter opens on the pixmap, since the painter takes its coordinate
    // scale from it.
    pix.setDevicePixelRatio(g_scale);
    // A new pixmap has undefined contents; without this the area around the shape could show
    // garbage.
    pix.fill(Qt::transparent);
    return pix;
}

// Draws a filled triangle across the full width. The two directions mirror each other: the base
// lies on one edge, at y 6 or 0, and the tip stops half a unit short of the other, at 0.5 or 5.5.
QPixmap arrow(bool up, const QColor &colour)
{
    QPixmap pix = canvas(10, 6);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    if (up) {
        path.moveTo(0, 6);
        path.lineTo(5, 0.5);
        path.lineTo(10, 6);
    } else {
        path.moveTo(0, 0);
        path.lineTo(5, 5.5);
        path.lineTo(10, 0);
    }
    path.closeSubpath();
    p.fillPath(path, colour);
    return pix;
}

// state: 0 unchecked, 1 checked, 2 partly checked.
QPixmap checkBox(int state, bool enabled)
{
    QPixmap pix = canvas(16, 16);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    // The half units keep the outline sharp: a pen one unit wide centred on 1.5 covers exactly 1
    // to 2, and on the far side, at 14.5, it covers 14 to 15. One unit stays free all round.
    const QRectF box(1.5, 1.5, 13, 13);
    const QColor fill = state == 0 ? QColor(255, 255, 255) : (enabled ? artwork::accent() : QColor(0xB8, 0xC1, 0xC9));
    // An empty box gets a fixed grey outline. A filled one gets its own fill made darker, 115
    // meaning brightness divided by 1.15, or about 87 percent, so the outline follows the accent
    // colour.
    const QColor border =
        state == 0 ? (enabled ? QColor(0x8E, 0x9E, 0xAC) : QColor(0xCF, 0xD6, 0xDC)) : fill.darker(115);
    p.setPen(QPen(border, 1));
    // The white chosen above for an empty box applies only while it is enabled; a disabled empty
    // box turns light grey here.
    p.setBrush(enabled || state != 0 ? fill : QColor(0xF1, 0xF3, 0xF5));
    p.drawRoundedRect(box, 3, 3);
    // White also suits the disabled marks, because a checked box is filled with grey when
    // disabled. State 0 draws no mark at all.
    QPen mark(Qt::white, 2);
    mark.setCapStyle(Qt::RoundCap);
    mark.setJoinStyle(Qt::RoundJoin);
    p.setPen(mark);
    if (state == 1) {
        QPainterPath tick;
        tick.moveTo(4.5, 8.3);
        tick.lineTo(7, 10.8);
        tick.lineTo(11.6, 5.5);
        p.drawPath(tick);
    } else if (state == 2) {
        // The dash is centred on 8. Its round caps add one unit at each end, so it reaches from 4
        // to 12 and is 2 thick.
        p.drawLine(QPointF(5, 8), QPointF(11, 8));
    }
    return pix;
}

// Unlike the check box, the inside stays light when checked; the accent, or grey when disabled,
// goes to the ring and the dot.
QPixmap radio(bool checked, bool enabled)
{
    QPixmap pix = canvas(16, 16);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor on = enabled ? artwork::accent() : QColor(0xB8, 0xC1, 0xC9);
    p.setPen(QPen(checked ? on : (enabled ? QColor(0x8E, 0x9E, 0xAC) : QColor(0xCF, 0xD6, 0xDC)), 1));
    p.setBrush(enabled ? QColor(255, 255, 255) : QColor(0xF1, 0xF3, 0xF5));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    if (checked) {
        // Without a pen the dot keeps its exact size, 7.2 units across; an outline would make it
        // larger. Its centre at 8 matches the ring's, 1.5 plus half of 13.
        p.setPen(Qt::NoPen);
        p.setBrush(on);
        p.drawEllipse(QPointF(8, 8), 3.6, 3.6);
    }
    return pix;
}

// Exclusive entries, which behave like radio buttons, get a dot and the others a tick. The caller
// picks the colour: accent for a normal row, white for the selected row, whose background is dark.
QPixmap menuMark(bool exclusive, const QColor &colour)
{
    QPixmap pix = canvas(16, 16);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    if (exclusive) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QPointF(8, 8), 3.5, 3.5);
    } else {
        QPen pen(colour, 2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        QPainterPath tick;
        tick.moveTo(3.5, 8.5);
        tick.lineTo(6.5, 11.5);
        tick.lineTo(12.5, 4.5);
        p.drawPath(tick);
    }
    return pix;
}

// Style sheets take pictures only as files; the control pictures are drawn once
// per run into a private folder that goes away with the program. On a scaled
// screen each also gets a "name@2x.png" (or @3x ...) drawn at that scale, which
// Qt picks up by itself for the sheet's url(name.png).
QString styleImageFolder()
{
    const startuptrace::Span span("artwork");
    // Static, because the sheet holds only paths: the files must stay in place for as long as Qt
    // may load them, so the folder lives until the program exits.
    static QTemporaryDir folder;
    static bool written = false;
    // Later calls skip the drawing and just return the path. If the folder could not be created,
    // nothing is drawn.
    if (!written && folder.isValid()) {
        written = true;
        // Rounded up, because the file suffix takes whole numbers: a screen scale of 1.5 gives 2,
        // so pictures are shrunk a little and not enlarged.
        const int highest = qCeil(artwork::pictureScale());
        for (const int scale : {1, highest}) {
            // Must come before the images array, whose initializer does the drawing at this scale.
            g_scale = scale;
            const QString suffix = scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale);
            const QColor arrowColour(0x4A, 0x5B, 0x6B);
            const QColor arrowOff(0xB8, 0xC1, 0xC9);
            // Each name has to match a url(@IMG@/name.png) in styleSheet(); renaming one side
            // alone loses the picture.
            const struct {
                const char *name;
                QPixmap pix;
            } images[] = {
                {"down", arrow(false, arrowColour)},
                {"down-off", arrow(false, arrowOff)},
                {"up", arrow(true, arrowColour)},
                {"up-off", arrow(true, arrowOff)},
                {"check-0", checkBox(0, true)},
                {"check-1", checkBox(1, true)},
                {"check-2", checkBox(2, true)},
                {"check-0-off", checkBox(0, false)},
                {"check-1-off", checkBox(1, false)},
                {"radio-0", radio(false, true)},
                {"radio-1", radio(true, true)},
                {"radio-0-off", radio(false, false)},
                {"radio-1-off", radio(true, false)},
                {"menu-radio", menuMark(true, artwork::accent())},
                {"menu-radio-sel", menuMark(true, Qt::white)},
                {"menu-check", menuMark(false, artwork::accent())},
                {"menu-check-sel", menuMark(false, Qt::white)},
            };
            for (const auto &image : images) {
                image.pix.save(folder.filePath(QString::fromLatin1(image.name) + suffix + QStringLiteral(".png")),
                               "PNG");
            }
            // On an unscaled screen both list entries are 1, and a second pass would write the
            // same files again.
            if (highest == 1) {
                break;
            }
        }
        // The loop leaves the last scale behind; resetting it keeps any later use of canvas() at
        // normal size.
        g_scale = 1.0;
    }
    return folder.path();
}

} // namespace

// Rule order matters where selectors weigh the same: the padding-right rules for combo and spin
// boxes stand after the shared padding rule and would lose to it if moved above. They reserve 20
// and 18 pixels, the widths of the buttons there. Menu items reserve 26 on the left, enough for an
// indicator of 16 placed at 5. The slider handle is 14 high, 10 plus two borders of 2, so on a
// groove of 4 it needs a margin of -5 above and below, and a radius of 7 makes it round.
QString styleSheet()
{
    // Object names starting with "sidebar" mark the dark player column; widgets
    // there invert the light theme of the rest of the windows.
    QString sheet = QStringLiteral(R"(
QWidget { color: #1F2D3A; }
QMainWindow, QDialog { background: #EEF2F5; }
QMenuBar { background: #FFFFFF; border-bottom: 1px solid #D6DEE5; padding: 1px 4px; }
QMenuBar::item { padding: 4px 10px; background: transparent; border-radius: 4px; }
QMenuBar::item:selected { background: #E2F1F4; color: #0E7C93; }
QMenuBar::item:pressed { background: #0E7C93; color: #FFFFFF; }
QMenu { background: #FFFFFF; border: 1px solid #CBD5DE; padding: 4px 0; }
QMenu::item { padding: 5px 26px 5px 26px; }
QMenu::item:selected { background: #0E7C93; color: #FFFFFF; }
QMenu::item:disabled { color: #A3AEB9; }
QMenu::separator { height: 1px; background: #E1E7EC; margin: 4px 8px; }
QMenu::indicator { width: 16px; height: 16px; left: 5px; }
QMenu::indicator:exclusive:checked { image: url(@IMG@/menu-radio.png); }
QMenu::indicator:exclusive:checked:selected { image: url(@IMG@/menu-radio-sel.png); }
QMenu::indicator:non-exclusive:checked { image: url(@IMG@/menu-check.png); }
QMenu::indicator:non-exclusive:checked:selected { image: url(@IMG@/menu-check-sel.png); }

QPushButton {
    background: #FFFFFF; border: 1px solid #C4CFD8; border-radius: 5px;
    padding: 4px 14px; min-height: 18px;
}
QPushButton:hover { background: #E5F4F7; border-color: #1A9CB4; }
QPushButton:pressed { background: #0E7C93; border-color: #095A6B; color: #FFFFFF; }
QPushButton:disabled { background: #F1F3F5; border-color: #DDE2E7; color: #A7B1BB; }
QPushButton:default { border-color: #0E7C93; }

QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox, QPlainTextEdit, QTextEdit {
    background: #FFFFFF; border: 1px solid #C4CFD8; border-radius: 4px; padding: 2px 6px;
    selection-background-color: #0E7C93; selection-color: #FFFFFF;
}
QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus { border-color: #0E7C93; }
QLineEdit:read-only { background: #F6F8FA; color: #3B4B5A; }
QLineEdit:disabled, QComboBox:disabled, QSpinBox:disabled { background: #F1F3F5; color: #A7B1BB; }
QComboBox QAbstractItemView { border: 1px solid #C4CFD8; selection-background-color: #0E7C93; }

QComboBox { padding-right: 20px; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 20px; border: none; }
QComboBox::down-arrow { image: url(@IMG@/down.png); width: 10px; height: 6px; }
QComboBox::down-arrow:disabled { image: url(@IMG@/down-off.png); }
QSpinBox, QDoubleSpinBox { padding-right: 18px; }
QSpinBox::up-button, QDoubleSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right; width: 18px; border: none; }
QSpinBox::down-button, QDoubleSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right; width: 18px; border: none; }
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow { image: url(@IMG@/up.png); width: 8px; height: 5px; }
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow { image: url(@IMG@/down.png); width: 8px; height: 5px; }
QSpinBox::up-arrow:disabled, QDoubleSpinBox::up-arrow:disabled { image: url(@IMG@/up-off.png); }
QSpinBox::down-arrow:disabled, QDoubleSpinBox::down-arrow:disabled { image: url(@IMG@/down-off.png); }

QCheckBox, QRadioButton { spacing: 6px; background: transparent; }
QCheckBox::indicator, QRadioButton::indicator, QTreeView::indicator, QGroupBox::indicator { width: 16px; height: 16px; }
QCheckBox::indicator:unchecked, QTreeView::indicator:unchecked, QGroupBox::indicator:unchecked { image: url(@IMG@/check-0.png); }
QCheckBox::indicator:checked, QTreeView::indicator:checked, QGroupBox::indicator:checked { image: url(@IMG@/check-1.png); }
QCheckBox::indicator:indeterminate, QTreeView::indicator:indeterminate { image: url(@IMG@/check-2.png); }
QCheckBox::indicator:unchecked:disabled, QTreeView::indicator:unchecked:disabled { image: url(@IMG@/check-0-off.png); }
QCheckBox::indicator:checked:disabled, QTreeView::indicator:checked:disabled { image: url(@IMG@/check-1-off.png); }
QRadioButton::indicator:unchecked { image: url(@IMG@/radio-0.png); }
QRadioButton::indicator:checked { image: url(@IMG@/radio-1.png); }
QRadioButton::indicator:unchecked:disabled { image: url(@IMG@/radio-0-off.png); }
QRadioButton::indicator:checked:disabled { image: url(@IMG@/radio-1-off.png); }
QGroupBox { border: 1px solid #D3DCE3; border-radius: 6px; margin-top: 10px; padding-top: 6px; background: #F7F9FB; }
QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; color: #0E7C93; font-weight: bold; }
QTabWidget::pane { border: 1px solid #D3DCE3; border-radius: 4px; background: #FFFFFF; top: -1px; }
QTabBar::tab { background: #E4EAEF; border: 1px solid #D3DCE3; padding: 5px 14px; margin-right: 2px;
               border-top-left-radius: 4px; border-top-right-radius: 4px; }
QTabBar::tab:selected { background: #FFFFFF; color: #0E7C93; border-bottom-color: #FFFFFF; }
QProgressBar { border: 1px solid #C4CFD8; border-radius: 4px; background: #FFFFFF; text-align: center; height: 16px; }
QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1A9CB4, stop:1 #0E7C93); border-radius: 3px; }

QTreeView, QListView, QListWidget, QTableView {
    background: #FFFFFF; alternate-background-color: #F6F9FA; border: 1px solid #D3DCE3;
    selection-background-color: #D4ECF1; selection-color: #0B3440; outline: 0;
}
QTreeView::item { height: 22px; }
QTreeView::item:selected, QListView::item:selected { background: #D4ECF1; color: #0B3440; }
QTreeView::item:disabled, QTreeView::item:selected:disabled { color: #8A95A0; }
QHeaderView::section {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #FAFBFC, stop:1 #EDF1F4);
    border: none; border-right: 1px solid #DCE3E9; border-bottom: 1px solid #CBD5DE;
    padding: 3px 4px; color: #3B4B5A;
}
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: #C4CFD8; border-radius: 4px; min-height: 24px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle:horizontal { background: #C4CFD8; border-radius: 4px; min-width: 24px; margin: 2px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }

QSlider::groove:horizontal { height: 4px; background: #C9D3DC; border-radius: 2px; }
QSlider::sub-page:horizontal { background: #0E7C93; border-radius: 2px; }
QSlider::handle:horizontal { background: #FFFFFF; border: 2px solid #0E7C93; width: 10px; height: 10px;
                             margin: -5px 0; border-radius: 7px; }
QSlider::handle:horizontal:disabled { border-color: #A7B1BB; }

/* The dark player column of the main window, named by its place (a child of
   the work area): the file dialogs' side panel is also a widget named
   "sidebar", and the add-files dialog is a child of the main window, so a
   looser rule would paint that panel dark under its dark text. */
QWidget#workArea > QWidget#sidebar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #17222D, stop:1 #1D2B38); }
QWidget#workArea > QWidget#sidebar QLabel { color: #C9D4DE; background: transparent; }
QWidget#workArea > QWidget#sidebar QLabel[role="time"] { color: #E9EEF2; font-family: "DejaVu Sans Mono", monospace; font-size: 11px; }
QWidget#workArea > QWidget#sidebar QLabel[role="caption"] { color: #7F93A6; font-size: 10px; font-weight: bold; letter-spacing: 1px; }
QWidget#workArea > QWidget#sidebar QPushButton {
    background: rgba(255,255,255,0.06); border: 1px solid rgba(255,255,255,0.10); color: #DCE6EC;
    border-radius: 6px; padding: 6px 10px; text-align: left;
}
QWidget#workArea > QWidget#sidebar QPushButton:hover { background: #1A9CB4; border-color: #1A9CB4; color: #FFFFFF; }
QWidget#workArea > QWidget#sidebar QPushButton:pressed { background: #095A6B; border-color: #095A6B; }
QWidget#workArea > QWidget#sidebar QPushButton:disabled { background: rgba(255,255,255,0.03); border-color: rgba(255,255,255,0.05); color: #5E6F7F; }
QWidget#workArea > QWidget#sidebar QSlider::groove:horizontal { background: #33475A; margin: 0 20px; }
QWidget#workArea > QWidget#sidebar QSlider::sub-page:horizontal { background: transparent; }
QWidget#workArea > QWidget#sidebar QSlider::handle:horizontal { background: #E9EEF2; border: 2px solid #1A9CB4; }
QWidget#workArea > QWidget#sidebar QSlider::handle:horizontal:disabled { background: #5E6F7F; border-color: #44576A; }
QWidget#workArea > QWidget#sidebar QSlider#SOUND_VOL::groove:horizontal { margin: 0; }
QWidget#workArea > QWidget#sidebar QSlider#SOUND_VOL::sub-page:horizontal { background: #1A9CB4; }
QWidget#workArea > QWidget#sidebar QSlider#SOUND_VOL::sub-page:horizontal:disabled { background: #44576A; }
QFrame#PLAY_BAR { background: #1A9CB4; border-radius: 2px; }
QFrame#Panel1 { background: #000000; border: 1px solid #0B1117; }
QFrame#Panel1:focus { border: 1px solid #1A9CB4; }

QFrame#MAIN_LOGO { background: #FFFFFF; border: none; }
QLabel[role="fieldLabel"] { color: #4A5B6B; font-size: 11px; font-weight: bold; }
QWidget#workArea { background: #EEF2F5; }
)");
    // The mark stands in for the folder because its path is known only at run time. Replacing it
    // changes every occurrence, so the text @IMG@ must not be used in the sheet for anything else.
    // The first call also draws the pictures.
    return sheet.replace(QStringLiteral("@IMG@"), styleImageFolder());
}

// Meant to run once the application object exists and before windows are shown, so that they
// appear in their final look at once.
void applyApplicationStyle(QApplication &application)
{
    // The application takes ownership of the style object. Fusion does not imitate the platform's
    // native controls, so parts the sheet leaves alone look the same on each desktop.
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = application.palette();
    // Setting a role without a group changes the active, inactive and disabled colours together,
    // so the grey of disabled controls has to come from the sheet's :disabled rules. Window and
    // AlternateBase repeat colours written in the sheet, #EEF2F5 and #F6F9FA; change both places
    // together.
    palette.setColor(QPalette::Window, QColor(0xEE, 0xF2, 0xF5));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xF6, 0xF9, 0xFA));
    palette.setColor(QPalette::Highlight, artwork::accent());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Text, artwork::ink());
    palette.setColor(QPalette::WindowText, artwork::ink());
    palette.setColor(QPalette::ButtonText, artwork::ink());
    // Links inside rich text take their colour from the palette; the sheet has no rule for them.
    palette.setColor(QPalette::Link, artwork::accent());
    application.setPalette(palette);
    QFont font = application.font();
    // Qt tries the families in this order, so the look depends on which are installed; the later
    // names are fallbacks.
    font.setFamilies({QStringLiteral("Inter"), QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
    // A size in points follows the screen's resolution, unlike the pixel sizes the sheet sets for
    // a few labels, which override this font there.
    font.setPointSizeF(9);
    application.setFont(font);
    application.setStyleSheet(styleSheet());
    application.setWindowIcon(artwork::windowIcon());
}

} // namespace app
