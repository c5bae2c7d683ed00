/*
 * Chooses the screen that shows the widest part of the window's top strip, then limits the
 * window's size to that screen.
 */
#include "app/windowplacement.h"

#include <algorithm>

namespace app {

std::optional<QRect> FitWindowPlacement(const QRect &kept, const QSize &minimum, const QList<QRect> &screens)
{
    if (kept.width() <= 0 || kept.height() <= 0) {
        return std::nullopt;
    }
    const QRect top(kept.x(), kept.y(), kept.width(), std::min(32, kept.height()));
    const QRect *home = nullptr;
    int best = 0;
    for (const QRect &screen : screens) {
        const QRect shared = top & screen;
        if (shared.height() == top.height() && shared.width() >= std::min(64, kept.width()) &&
            shared.width() > best) {
            best = shared.width();
            home = &screen;
        }
    }
    if (!home) {
        return std::nullopt;
    }
    // On a screen smaller than the minimum, max() keeps the upper bound from falling below the
    // lower one, which std::clamp does not allow; the minimum then wins.
    const QSize size(std::clamp(kept.width(), minimum.width(), std::max(minimum.width(), home->width())),
                     std::clamp(kept.height(), minimum.height(), std::max(minimum.height(), home->height())));
    return QRect(kept.topLeft(), size);
}

} // namespace app
