// Product.ini: the product's addresses and the update key, beside the programs
// in the program folder. The converter, Upgrade and Uninstall read it through
// this one reader, so a value means the same to all three.
#pragma once

#include <QByteArray>
#include <QString>

namespace common {

inline constexpr char ProductIniName[] = "Product.ini";
inline constexpr char ProductSection[] = "Product";

// One value of the [Product] section of a Product.ini text, read as Windows
// reads a private profile: section and key match without regard to letter case,
// the first [Product] section and the first such key in it count, lines starting
// with ";" or "#" are comments, the value is trimmed and one pair of double or
// single quotes around it is dropped (blanks inside stay). A UTF-8 byte order
// mark and CR LF line ends are allowed. Empty when the key is missing.
QString ProductValueFromText(const QByteArray &text, const QString &key);

// The same from programDir/Product.ini; empty when the file cannot be read.
QString ProductValue(const QString &programDir, const QString &key);

} // namespace common
