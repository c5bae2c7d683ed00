// Product.ini as the helper programs beside the converter read it (the
// uninstaller and the upgrader share this; neither links the converter's code).
#pragma once

#include <QString>

namespace helpers {

// One value of the [Product] section, read the way the converter reads it:
// section and key without regard to case, the value trimmed and taken out of
// one pair of quotes. Empty when the file or the key is missing.
QString ProductValue(const QString &file, const QString &key);

} // namespace helpers
