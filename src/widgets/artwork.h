// The program's pictures, drawn at run time so that no binary artwork has to be
// shipped: splash, picture-button frames, profile bar bands, category and
// profile icons, tray progress pictures, list images and the window icon.
// Everything shares one palette so the windows look of a piece.
//
// Pictures are drawn from vectors at the screens' scale (pictureScale(): 2 on
// a 4K screen or with QT_SCALE_FACTOR=2), so they stay sharp; sizes and
// positions here are always in the interface's pixels.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QVector>

namespace artwork {

// The palette.
QColor accent();      // deep teal: buttons, selection, profile bar
QColor accentLight(); // hover
QColor accentDark();  // pressed
QColor ink();         // text on light surfaces
QColor sidebar();     // the dark player column

// The device pixel ratio pictures are drawn at: the highest of the screens', at least 1.
qreal pictureScale();
// An empty (transparent) picture of w x h interface pixels at pictureScale().
QPixmap canvas(int w, int h);

// 450 x 227, product name and tagline. The splash is the first thing a start
// shows, and drawing its text would first load the system's font set: the
// build draws it beforehand into `dataFolder` (SplashFileName) at 1x and 2x,
// and the picture is read from there when the scale is one of those and the
// file is whole; otherwise it is drawn here.
QPixmap splashPicture(const QString &dataFolder);
// Draws the splash at the given scale (device pixels per interface pixel).
QImage drawSplash(qreal scale);
// "splash.png" at 1x, "splash@2x.png" at 2x; empty for other scales.
QString SplashFileName(qreal scale);

// Four frames side by side (normal, hovered, pressed, disabled).
enum class ButtonArt {
    AddLarge, // the add button of the empty-list panel
    AddFiles, // "Add Files" under the list
    Remove,   // "Remove" under the list
    Run,      // the conversion button
    Browse,   // choose the output folder
    Play,
    Pause,
    Stop,
    Snapshot,
    SnapshotFolder, // open the snapshot folder
    Count
};
QPixmap buttonPicture(ButtonArt art);

// 489 x 63: three 21-pixel bands, normal, hovered, pressed.
QPixmap profileBackground();

// Category pictures, 16 x 16, by menu position: 0 Recent, 1 iPad, 2 iPod,
// 3 iPhone, 4 Apple TV, 5 User Defined.
QPixmap categoryIcon(int position);
// The profile bar's category pictures: image Category - 1 (iPad .. User Defined).
QVector<QPixmap> categoryImageList();
// The profile menu's category item pictures, image = position 0..5.
QVector<QPixmap> rootImageList();

// 32 x 32 profile picture named by a profile's IconName ("ICONIPAD", "ICONMP3",
// ...); any other name gets a generic picture labelled with the name.
QPixmap profileIcon(const QString &iconName);

// 32 x 32 tray pictures 0..10: a ring that fills in ten steps.
QPixmap trayPicture(int step);
QVector<QPixmap> trayImageList();

// Job list pictures, 16 x 16. Row images: 0 file, 1 merge job. State images:
// 0 member file, 1 Effect, 2 Merge, 3 Clip, 4 Crop, 5 detail line.
QVector<QPixmap> rowImageList();
QVector<QPixmap> stateImageList();

// Tool button icons of the main window, drawn from their glyphs at whatever
// size and scale they are asked for (light, for the dark player column).
enum class ToolArt { Merge, Clip, Crop, Effect, Advanced, Open };
QIcon toolIcon(ToolArt art);
// The same glyph in other colours: normal (also active) and disabled.
QIcon toolIcon(ToolArt art, const QColor &normal, const QColor &disabled);

// 16 x 16 speaker, plain or muted.
QPixmap speakerPicture(bool muted);

// Background of the empty-list panel: illustration and hint text, add button
// space left free at the centre below the illustration.
QPixmap emptyListPicture(QSize size);
// Where the add button goes on that picture (its top, in the panel): under the hint text.
int emptyListButtonTop(QSize size);

// The application and window icon in the usual sizes.
QIcon windowIcon();

} // namespace artwork
