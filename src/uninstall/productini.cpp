/*
 * Scans the file line by line with one flag for whether the current section is [Product], and
 * returns at the first matching key there, so a later duplicate is not read.
 */
#include "productini.h"

#include <QFile>

namespace helpers {

QString ProductValue(const QString &file, const QString &key)
{
    QFile ini(file);
    if (!ini.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    bool inProduct = false;
    while (!ini.atEnd()) {
        const QString line = QString::fromUtf8(ini.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inProduct = line.compare(QLatin1String("[Product]"), Qt::CaseInsensitive) == 0;
        } else if (inProduct && line.section(QLatin1Char('='), 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            // Everything after the first '=' is the value: a=b=c gives b=c.
            QString value = line.section(QLatin1Char('='), 1).trimmed();
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) {
                value = value.mid(1, value.size() - 2);
            }
            return value;
        }
    }
    return {};
}

} // namespace helpers
