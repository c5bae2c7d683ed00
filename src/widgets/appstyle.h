// The application-wide look: one style, palette, font and style sheet for every
// window, so dialogs written by different hands look of a piece.
#pragma once

#include <QString>

class QApplication;

namespace app {

QString styleSheet();
// Fusion style, the palette, the interface font, the style sheet and the window icon.
void applyApplicationStyle(QApplication &application);

} // namespace app
