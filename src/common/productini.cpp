/*
 * Finds one value in INI text with a forward scan that ends at the first matching key or at the
 * next section header after the product section. The file variant reads a bounded part of the file
 * and passes it to the text variant, so both parse alike. An unreadable file, a missing section
 * and a missing key all give the same empty string.
 */
#include "common/productini.h"

#include <QFile>

namespace common {
namespace {

// Product.ini is a handful of lines; anything much bigger is not one.
constexpr qint64 MaxProductIniBytes = 64 * 1024;

QString unquoted(const QString &value)
{
    // The size test keeps a lone quote from serving as both ends of a pair: "a b" in quotes loses
    // them, a single quote character stays.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front()) {
        return value.mid(1, value.size() - 2);
    }
    return value;
}

} // namespace

QString ProductValueFromText(const QByteArray &text, const QString &key)
{
    QByteArray bytes = text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
    }
    const QString wanted = key.trimmed();
    bool inProduct = false;
    bool seenProduct = false;
    for (const QString &raw : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed(); // also drops the CR of a CR LF
        if (line.startsWith(QLatin1Char('['))) {
            if (inProduct) {
                break; // only the first [Product] section counts
            }
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // Without a closing bracket the length -1 takes the rest of the line, so "[Product"
            // still names the section.
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            inProduct = !seenProduct && name.compare(QLatin1String(ProductSection), Qt::CaseInsensitive) == 0;
            seenProduct = seenProduct || inProduct;
            continue;
        }
        if (!inProduct || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // An equals sign at position 0 has no key before it. The first one splits the line, so
        // later ones belong to the value.
        if (equals > 0 && line.left(equals).trimmed().compare(wanted, Qt::CaseInsensitive) == 0) {
            return unquoted(line.mid(equals + 1).trimmed());
        }
    }
    return {};
}

QString ProductValue(const QString &programDir, const QString &key)
{
    QFile file(programDir + QLatin1Char('/') + QLatin1String(ProductIniName));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return ProductValueFromText(file.read(MaxProductIniBytes), key);
}

} // namespace common
