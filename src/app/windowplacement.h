// Where the main window goes when the program starts: the place it was left
// in, fitted to the screens there are now.
#pragma once

#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

namespace app {

// kept: the client area as the window was left (Setup.ini [Window]). screens:
// the available areas of the screens now (without panels and docks).
// Returns the client area to use, or nothing when the kept place is no longer
// on any screen (a screen unplugged, a smaller resolution): the window is then
// centred as on a first start. A kept place is used when the top of the window
// (its first 32 rows, where the title bar is above them) shows at least 64
// pixels wide on one screen; its place stays as it was, its size is kept
// between minimum and that screen's available size.
std::optional<QRect> FitWindowPlacement(const QRect &kept, const QSize &minimum, const QList<QRect> &screens);

} // namespace app
