// A reader of INI text written the way the Windows private-profile functions
// read it, independent of the program's own INI class, to check that what the
// program writes is an ordinary INI file.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace testrec {

struct IniText {
    QStringList sections;                         // exact spelling, file order
    QMap<QString, QMap<QString, QString>> values; // section -> key -> value, exact spelling
    QStringList badLines;                         // lines that are neither section, key nor comment
};

IniText readIniText(const QString &path);

} // namespace testrec
