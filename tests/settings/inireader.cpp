/*
 * Reads an INI file in one pass, filing each key under the last section header seen; a file that
 * cannot be opened gives the same empty result as an empty one.
 */
#include "inireader.h"

#include <QFile>

namespace testrec {

IniText readIniText(const QString &path)
{
    IniText ini;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return ini;
    }
    QString section;
    const QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2);
            ini.sections.append(section);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line "=5" has no key and is bad, while "a=b=c" splits at the first sign into "a" and
        // "b=c".
        if (eq <= 0 || section.isEmpty()) {
            ini.badLines.append(line);
            continue;
        }
        ini.values[section][line.left(eq).trimmed()] = line.mid(eq + 1).trimmed();
    }
    return ini;
}

} // namespace testrec
