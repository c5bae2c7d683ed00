#include "settings/tinifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <initializer_list>
#include <optional>

namespace settings {
namespace {

struct Lines {
    QStringList lines;
    QString eol = QStringLiteral("\n");
};

QString unableToWrite(const QString &fileName)
{
    return QStringLiteral("Unable to write to %1").arg(fileName);
}

// Only a file that does not exist reads as empty. Any other failure (no read
// permission, an I/O error, no file handle left) is reported: a writer that
// took it for an empty file would replace every setting with its one key.
std::optional<Lines> tryReadLines(const QString &fileName)
{
    Lines result;
    QFile file(fileName);
    if (!file.exists()) {
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray raw = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    QString text = QString::fromUtf8(raw);
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    if (text.contains(QLatin1String("\r\n"))) {
        result.eol = QStringLiteral("\r\n");
    }
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    result.lines = text.split(QLatin1Char('\n'));
    if (!result.lines.isEmpty() && result.lines.last().isEmpty()) {
        result.lines.removeLast();
    }
    return result;
}

// Readers take an unreadable file for an empty one and so give the defaults.
Lines readLines(const QString &fileName)
{
    return tryReadLines(fileName).value_or(Lines());
}

// Writers must not go on from a file they could not read.
Lines readLinesForWrite(const QString &fileName)
{
    std::optional<Lines> content = tryReadLines(fileName);
    if (!content) {
        throw EIniFileException(unableToWrite(fileName));
    }
    return std::move(*content);
}

// A line break inside a name or value would start lines of its own (a value
// "x\n[ProFiles]\nDefault=2" would set another key); such writes are refused.
void refuseLineBreaks(const QString &fileName, std::initializer_list<const QString *> parts)
{
    for (const QString *part : parts) {
        for (const QChar c : *part) {
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                throw EIniFileException(unableToWrite(fileName));
            }
        }
    }
}

void writeLines(const QString &fileName, const Lines &content)
{
    QSaveFile file(fileName);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        QString text;
        for (const QString &line : content.lines) {
            text += line;
            text += content.eol;
        }
        ok = file.write(text.toUtf8()) >= 0 && file.commit();
    }
    if (!ok) {
        throw EIniFileException(unableToWrite(fileName));
    }
}

// The section's name when the line is a section header.
std::optional<QString> sectionName(const QString &line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('['))) {
        return std::nullopt;
    }
    const int close = t.indexOf(QLatin1Char(']'));
    if (close < 0) {
        return std::nullopt;
    }
    return t.mid(1, close - 1).trimmed();
}

bool isComment(const QString &line)
{
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'));
}

// Key and raw value of a "key=value" line.
std::optional<std::pair<QString, QString>> keyValue(const QString &line)
{
    if (isComment(line)) {
        return std::nullopt;
    }
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) {
        return std::nullopt;
    }
    return std::make_pair(line.left(eq).trimmed(), line.mid(eq + 1));
}

bool same(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Lines [begin, end) of the first section of that name; begin is the header line.
// Returns false when the section does not exist.
bool findSection(const QStringList &lines, const QString &section, int &begin, int &end)
{
    for (int i = 0; i < lines.size(); ++i) {
        const auto name = sectionName(lines[i]);
        if (name && same(*name, section)) {
            begin = i;
            end = i + 1;
            while (end < lines.size() && !sectionName(lines[end])) {
                ++end;
            }
            return true;
        }
    }
    return false;
}

int findKey(const QStringList &lines, int begin, int end, const QString &key)
{
    for (int i = begin + 1; i < end; ++i) {
        const auto kv = keyValue(lines[i]);
        if (kv && same(kv->first, key)) {
            return i;
        }
    }
    return -1;
}

QString unquote(QString value)
{
    value = value.trimmed();
    if (value.size() >= 2 && ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) ||
                              (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\''))))) {
        value = value.mid(1, value.size() - 2);
    }
    return value;
}

std::optional<QString> readRaw(const QString &fileName, const QString &section, const QString &key)
{
    const Lines content = readLines(fileName);
    int begin = 0;
    int end = 0;
    if (!findSection(content.lines, section, begin, end)) {
        return std::nullopt;
    }
    const int at = findKey(content.lines, begin, end, key);
    if (at < 0) {
        return std::nullopt;
    }
    return unquote(keyValue(content.lines[at])->second);
}

std::optional<int> parseInteger(const QString &text)
{
    QString t = text.trimmed();
    bool ok = false;
    int value = 0;
    bool negative = false;
    if (t.startsWith(QLatin1Char('-'))) {
        negative = true;
        t.remove(0, 1);
    } else if (t.startsWith(QLatin1Char('+'))) {
        t.remove(0, 1);
    }
    if (t.startsWith(QLatin1Char('$'))) {
        value = static_cast<int>(t.mid(1).toUInt(&ok, 16));
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        value = static_cast<int>(t.mid(2).toUInt(&ok, 16));
    } else if (!t.isEmpty() && t.at(0).isDigit()) {
        const qlonglong wide = t.toLongLong(&ok, 10);
        ok = ok && wide >= -2147483648LL && wide <= 2147483647LL;
        value = static_cast<int>(wide);
    }
    if (!ok) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

} // namespace

EIniFileException::EIniFileException(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

TIniFile::TIniFile(QString fileName)
    : m_fileName(std::move(fileName))
{
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    return readRaw(m_fileName, section, key).value_or(defaultValue);
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    const auto raw = readRaw(m_fileName, section, key);
    if (!raw) {
        return defaultValue;
    }
    return parseInteger(*raw).value_or(defaultValue);
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString &section, const QString &key, double defaultValue) const
{
    const auto raw = readRaw(m_fileName, section, key);
    if (!raw) {
        return defaultValue;
    }
    QString t = raw->trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = t.toDouble(&ok);
    return ok ? value : defaultValue;
}

bool TIniFile::SectionExists(const QString &section) const
{
    int begin = 0;
    int end = 0;
    return findSection(readLines(m_fileName).lines, section, begin, end);
}

bool TIniFile::ValueExists(const QString &section, const QString &key) const
{
    return readRaw(m_fileName, section, key).has_value();
}

QStringList TIniFile::ReadSection(const QString &section) const
{
    QStringList keys;
    const Lines content = readLines(m_fileName);
    int begin = 0;
    int end = 0;
    if (findSection(content.lines, section, begin, end)) {
        for (int i = begin + 1; i < end; ++i) {
            if (const auto kv = keyValue(content.lines[i]); kv && !kv->first.isEmpty()) {
                keys << kv->first;
            }
        }
    }
    return keys;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    refuseLineBreaks(m_fileName, {&section, &key, &value});
    Lines content = readLinesForWrite(m_fileName);
    QStringList &lines = content.lines;
    const QString entry = key + QLatin1Char('=') + value;
    int begin = 0;
    int end = 0;
    if (!findSection(lines, section, begin, end)) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) {
            lines << QString();
        }
        lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
        writeLines(m_fileName, content);
        return;
    }
    const int at = findKey(lines, begin, end, key);
    if (at >= 0) {
        // Keep the key's spelling as the file has it.
        lines[at] = keyValue(lines[at])->first + QLatin1Char('=') + value;
    } else {
        int insertAt = end;
        while (insertAt > begin + 1 && lines[insertAt - 1].trimmed().isEmpty()) {
            --insertAt;
        }
        lines.insert(insertAt, entry);
    }
    writeLines(m_fileName, content);
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::WriteFloat(const QString &section, const QString &key, double value)
{
    WriteString(section, key, floatToText(value));
}

void TIniFile::DeleteKey(const QString &section, const QString &key)
{
    Lines content = readLinesForWrite(m_fileName);
    int begin = 0;
    int end = 0;
    if (!findSection(content.lines, section, begin, end)) {
        return;
    }
    const int at = findKey(content.lines, begin, end, key);
    if (at >= 0) {
        content.lines.removeAt(at);
        writeLines(m_fileName, content);
    }
}

void TIniFile::EraseSection(const QString &section)
{
    Lines content = readLinesForWrite(m_fileName);
    int begin = 0;
    int end = 0;
    if (!findSection(content.lines, section, begin, end)) {
        return;
    }
    content.lines.erase(content.lines.begin() + begin, content.lines.begin() + end);
    writeLines(m_fileName, content);
}

int RemoveStaleTemporaries(const QString &fileName)
{
    const QFileInfo target(fileName);
    const QDir folder = target.absoluteDir();
    // The atomic writer's temporary files are the file's name, a point and six
    // random letters or digits. A suffix of lower-case letters only reads like
    // a word a user chose ("Setup.ini.backup") and stays: a stray temporary
    // file left in place costs nothing, a user's copy lost would.
    const QRegularExpression pattern(
        QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(target.fileName())));
    int removed = 0;
    const QFileInfoList entries = folder.entryInfoList({target.fileName() + QStringLiteral(".??????")},
                                                       QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString suffix = entry.fileName().right(6);
        const bool wordLike =
            suffix == suffix.toLower() && !suffix.contains(QRegularExpression(QStringLiteral("[0-9]")));
        if (!entry.isSymLink() && !wordLike && pattern.match(entry.fileName()).hasMatch() &&
            QFile::remove(entry.filePath())) {
            ++removed;
        }
    }
    return removed;
}

QString floatToText(double value)
{
    return QString::number(value, 'g', 15);
}

} // namespace settings
