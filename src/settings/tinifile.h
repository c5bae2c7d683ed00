// INI files with the semantics of the Windows private-profile functions:
// sections and keys match without regard to letter case, values are taken as
// written (surrounding blanks and one pair of quotes dropped), every other line
// of the file survives a write untouched. A write reaches the disk atomically
// (a new file is written, then renamed over the old one).
//
// A file is parsed once and kept in memory, shared by every TIniFile of the
// process, and parsed again only when it changed on disk (another program, or
// this one through another path, may write it at any time): before each access
// the file's device, inode, size and modification and change times (to the
// nanosecond) are compared with those of the copy. A copy taken while the file
// was very recently changed (within the file system's time granularity) is
// also compared byte for byte before use, so a second write within the same
// clock tick is seen too.
//
// Text: a line that is valid UTF-8 is read as UTF-8; any other line is read as
// the Windows code page 1252 (files written by the Windows program). Lines
// nobody writes keep their bytes exactly, whatever their encoding; new values
// are written as UTF-8.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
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

// What every INI file offers; the typed readers and writers are built on the
// string ones.
class TCustomIniFile
{
public:
    virtual ~TCustomIniFile() = default;

    virtual const QString &fileName() const = 0;

    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    // A value that is not a whole number (decimal, or hexadecimal after "0x" or
    // "$") gives the default.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    // True for any non-zero integer; the default when the value is missing or not a number.
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;
    // A point is the decimal separator whatever the locale; a comma is accepted too.
    double ReadFloat(const QString &section, const QString &key, double defaultValue) const;

    virtual bool SectionExists(const QString &section) const = 0;
    bool ValueExists(const QString &section, const QString &key) const;
    virtual QStringList ReadSection(const QString &section) const = 0;
    // The bytes after the key's "=" exactly as the file holds them (blanks,
    // quotes and encoding included); nothing when the key is missing.
    virtual std::optional<QByteArray> ReadRawValue(const QString &section, const QString &key) const = 0;

    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);
    void WriteFloat(const QString &section, const QString &key, double value);
    // Writes bytes that ReadRawValue gave, unchanged (a value moves with its
    // encoding). Bytes holding a line break are refused.
    virtual void WriteRawValue(const QString &section, const QString &key, const QByteArray &value) = 0;
    virtual void DeleteKey(const QString &section, const QString &key) = 0;
    virtual void EraseSection(const QString &section) = 0;
};

class TIniFile final : public TCustomIniFile
{
public:
    explicit TIniFile(QString fileName);

    const QString &fileName() const override { return m_fileName; }

    bool SectionExists(const QString &section) const override;
    QStringList ReadSection(const QString &section) const override;
    std::optional<QByteArray> ReadRawValue(const QString &section, const QString &key) const override;

    // Each write replaces the file once.
    void WriteRawValue(const QString &section, const QString &key, const QByteArray &value) override;
    void DeleteKey(const QString &section, const QString &key) override;
    void EraseSection(const QString &section) override;

    // Many reads and writes as one: `edit` works on the file's content in
    // memory and the result replaces the file once, atomically. When another
    // writer replaced the file while `edit` ran, `edit` runs again on the new
    // content, so no write of the other is lost. Nothing is written when
    // `edit` changed nothing or raised.
    void Update(const std::function<void(TCustomIniFile &)> &edit);

private:
    QString m_fileName;
};

// Removes the temporary files a write left beside fileName when the program was
// killed in the middle of it ("Setup.ini.AbC123"). Returns how many went.
int RemoveStaleTemporaries(const QString &fileName);

// Text of a real number with a point as decimal separator, shortest exact form.
QString floatToText(double value);

} // namespace settings
