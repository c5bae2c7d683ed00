// The program's pictures, drawn at run time so that no binary artwork has to be
// shipped: splash, picture-button frames, profile bar bands, category and
// profile icons, tray progress pictures, list images and the window icon.
// Everything shares one palette so the windows look of a piece.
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

// 450 x 227, product name and tagline.
QPixmap splashPicture();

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

// Tool button icons of the main window.
enum class ToolArt { Merge, Clip, Crop, Effect, Advanced, Open };
QIcon toolIcon(ToolArt art);

// 16 x 16 speaker, plain or muted.
QPixmap speakerPicture(bool muted);

// Background of the empty-list panel: illustration and hint text, add button
// space left free at the centre below the illustration.
QPixmap emptyListPicture(QSize size);

// The application and window icon in the usual sizes.
QIcon windowIcon();

} // namespace artwork
