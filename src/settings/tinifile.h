// INI files with the semantics of the Windows private-profile functions:
// sections and keys match without regard to letter case, values are taken as
// written (surrounding blanks and one pair of quotes dropped), every other line
// of the file survives a write untouched. Every call opens the file, does its
// work and closes it; nothing is cached. A write reaches the disk atomically
// (a new file is written, then renamed over the old one).
#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace settings {

// Raised when a write cannot reach the disk, when the existing file cannot be
// read before a write (the file is then left as it is), and when a section, key
// or value holds a line break: "Unable to write to <path>".
class EIniFileException final : public std::runtime_error
{
public:
    explicit EIniFileException(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

class TIniFile final
{
public:
    explicit TIniFile(QString fileName);

    const QString &fileName() const { return m_fileName; }

    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    // A value that is not a whole number (decimal, or hexadecimal after "0x" or
    // "$") gives the default.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    // True for any non-zero integer; the default when the value is missing or not a number.
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;
    // A point is the decimal separator whatever the locale; a comma is accepted too.
    double ReadFloat(const QString &section, const QString &key, double defaultValue) const;

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    QStringList ReadSection(const QString &section) const;

    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);
    void WriteFloat(const QString &section, const QString &key, double value);
    void DeleteKey(const QString &section, const QString &key);
    void EraseSection(const QString &section);

private:
    QString m_fileName;
};

// Removes the temporary files a write left beside fileName when the program was
// killed in the middle of it ("Setup.ini.AbC123"). Returns how many went.
int RemoveStaleTemporaries(const QString &fileName);

// Text of a real number with a point as decimal separator, shortest exact form.
QString floatToText(double value);

} // namespace settings
