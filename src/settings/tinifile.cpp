#include "settings/tinifile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRecursiveMutex>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace settings {
namespace {

QString unableToWrite(const QString &fileName)
{
    return QStringLiteral("Unable to write to %1").arg(fileName);
}

// ------------------------------------------------------------------ Text

// Code page 1252 where it differs from Latin-1 (0x80 ... 0x9F); the five
// codes it leaves undefined keep their Latin-1 meaning.
constexpr char16_t Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// UTF-8 when the bytes are valid UTF-8, else code page 1252: a name the
// Windows program wrote reads as it was meant, never as U+FFFD.
QString decode(QByteArrayView bytes)
{
    const auto high = std::find_if(bytes.begin(), bytes.end(), [](char c) { return static_cast<uchar>(c) >= 0x80; });
    if (high == bytes.end()) {
        return QString::fromLatin1(bytes);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        return text;
    }
    text = QString(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar c = static_cast<uchar>(bytes[i]);
        text[i] = QChar(c >= 0x80 && c < 0xA0 ? Cp1252High[c - 0x80] : char16_t(c));
    }
    return text;
}

bool same(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

size_t foldedHash(const QString &name)
{
    return qHash(name.toCaseFolded());
}

bool isBlank(QByteArrayView line)
{
    return decode(line).trimmed().isEmpty();
}

// The section's name when the line is a section header.
std::optional<QString> sectionName(QByteArrayView line)
{
    // Only a line whose first non-blank character is "[" can be a header; most
    // lines are told apart without decoding them.
    for (const char c : line) {
        if (c == ' ' || c == '\t' || c == '\v' || c == '\f') {
            continue;
        }
        if (c != '[' && static_cast<uchar>(c) < 0x80) {
            return std::nullopt;
        }
        break;
    }
    const QString t = decode(line).trimmed();
    if (!t.startsWith(QLatin1Char('['))) {
        return std::nullopt;
    }
    const int close = t.indexOf(QLatin1Char(']'));
    if (close < 0) {
        return std::nullopt;
    }
    return t.mid(1, close - 1).trimmed();
}

// The key of a "key=value" line; comments (";" or "#" first) have none.
std::optional<QString> keyOf(QByteArrayView line)
{
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) {
        return std::nullopt;
    }
    const QString key = decode(line.first(eq)).trimmed();
    if (key.startsWith(QLatin1Char(';')) || key.startsWith(QLatin1Char('#'))) {
        return std::nullopt;
    }
    return key;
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

bool holdsLineBreak(QByteArrayView bytes)
{
    return bytes.contains('\n') || bytes.contains('\r');
}

// ------------------------------------------------------------------ The parsed file

// One line: a piece of the file as read, or of the lines written since.
struct LineRef {
    qsizetype begin = 0;
    qsizetype length = 0;
    bool added = false;
};

// The start of the next line after `at` (line ends: LF, CR LF or a lone CR),
// and the line itself without its end.
qsizetype nextLine(const QByteArray &bytes, qsizetype at, qsizetype end, LineRef &line)
{
    const char *data = bytes.constData();
    const char *p = data + at;
    const auto *lf = static_cast<const char *>(std::memchr(p, '\n', end - at));
    const char *stop = lf ? lf : data + end;
    if (const auto *cr = static_cast<const char *>(std::memchr(p, '\r', stop - p))) {
        line = {at, cr - p, false};
        qsizetype next = cr - data + 1;
        if (next < end && data[next] == '\n') {
            ++next;
        }
        return next;
    }
    line = {at, stop - p, false};
    return lf ? lf - data + 1 : end;
}

// A section: its header line (none for the lines before the first header) and
// the lines up to the next header. Until it is changed it is a range of the
// file's bytes and is written back as those bytes, line ends included.
struct Section {
    bool hasHeader = false;
    QString name; // trimmed, as the header spells it
    qsizetype begin = 0;
    qsizetype end = 0;
    bool erased = false;
    bool edited = false;      // `lines` replace the byte range
    bool blankBefore = false; // a section added at the end: an empty line goes before it
    // Made when first needed (under the cache's lock for a shared copy).
    mutable bool split = false;
    mutable QVector<LineRef> lines; // the header first when hasHeader
    mutable bool indexed = false;
    mutable std::vector<std::pair<size_t, qsizetype>> keys; // (folded key hash, line), for long sections
};

// Sections with more lines than this find their keys through an index.
constexpr qsizetype IndexedSectionLines = 48;

struct Doc {
    QByteArray bytes;   // the file as read
    QByteArray added;   // lines written since, one after the other
    qsizetype bom = 0;  // length of a UTF-8 byte order mark at the start
    QByteArray eol = "\n";
    QVector<Section> sections; // [0]: the lines before the first header
    std::vector<std::pair<size_t, int>> index; // (folded name hash, section), sorted
    bool changed = false;

    QByteArrayView line(const LineRef &l) const
    {
        return QByteArrayView(l.added ? added : bytes).sliced(l.begin, l.length);
    }

    const QVector<LineRef> &linesOf(const Section &s) const
    {
        if (!s.split) {
            s.lines.clear();
            for (qsizetype at = s.begin; at < s.end;) {
                LineRef l;
                at = nextLine(bytes, at, s.end, l);
                s.lines.append(l);
            }
            s.split = true;
        }
        return s.lines;
    }

    // The first section of that name that is still there; -1 when there is none.
    int findSection(const QString &name) const
    {
        const size_t h = foldedHash(name);
        auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(h, 0));
        for (; it != index.end() && it->first == h; ++it) {
            const Section &s = sections.at(it->second);
            if (!s.erased && same(s.name, name)) {
                return it->second;
            }
        }
        return -1;
    }

    // Line of the first "key=" in the section; -1 when there is none.
    qsizetype findKey(const Section &s, const QString &key) const
    {
        const QVector<LineRef> &ls = linesOf(s);
        const qsizetype first = s.hasHeader ? 1 : 0;
        if (ls.size() <= IndexedSectionLines) {
            for (qsizetype i = first; i < ls.size(); ++i) {
                const std::optional<QString> k = keyOf(line(ls.at(i)));
                if (k && same(*k, key)) {
                    return i;
                }
            }
            return -1;
        }
        if (!s.indexed) {
            s.keys.clear();
            for (qsizetype i = first; i < ls.size(); ++i) {
                if (const std::optional<QString> k = keyOf(line(ls.at(i)))) {
                    s.keys.emplace_back(foldedHash(*k), i);
                }
            }
            std::sort(s.keys.begin(), s.keys.end());
            s.indexed = true;
        }
        const size_t h = foldedHash(key);
        auto it = std::lower_bound(s.keys.begin(), s.keys.end(), std::make_pair(h, qsizetype(0)));
        for (; it != s.keys.end() && it->first == h; ++it) {
            const std::optional<QString> k = keyOf(line(ls.at(it->second)));
            if (k && same(*k, key)) {
                return it->second;
            }
        }
        return -1;
    }

    std::optional<QByteArray> rawValue(const QString &section, const QString &key) const
    {
        const int s = findSection(section);
        if (s < 0) {
            return std::nullopt;
        }
        const qsizetype at = findKey(sections.at(s), key);
        if (at < 0) {
            return std::nullopt;
        }
        const QByteArrayView l = line(sections.at(s).lines.at(at));
        return l.sliced(l.indexOf('=') + 1).toByteArray();
    }

    QStringList keysOf(const QString &section) const
    {
        QStringList result;
        const int s = findSection(section);
        if (s < 0) {
            return result;
        }
        const QVector<LineRef> &ls = linesOf(sections.at(s));
        for (qsizetype i = 1; i < ls.size(); ++i) {
            if (const std::optional<QString> k = keyOf(line(ls.at(i))); k && !k->isEmpty()) {
                result << *k;
            }
        }
        return result;
    }

    // ---- changes (on a private copy)

    LineRef addLine(const QByteArray &text)
    {
        const LineRef l{added.size(), text.size(), true};
        added += text;
        return l;
    }

    Section &edit(int s)
    {
        Section &section = sections[s];
        linesOf(section);
        section.edited = true;
        changed = true;
        return section;
    }

    void write(const QString &section, const QString &key, const QByteArray &value)
    {
        const int s = findSection(section);
        if (s < 0) {
            appendSection(section, key.toUtf8() + '=' + value);
            return;
        }
        const qsizetype at = findKey(sections.at(s), key);
        Section &target = edit(s);
        if (at >= 0) {
            // The key keeps the spelling the file has.
            const QByteArrayView old = line(target.lines.at(at));
            const QByteArray spelling = old.first(old.indexOf('=')).trimmed().toByteArray();
            target.lines[at] = addLine(spelling + '=' + value);
            return;
        }
        qsizetype insertAt = target.lines.size();
        while (insertAt > 1 && isBlank(line(target.lines.at(insertAt - 1)))) {
            --insertAt;
        }
        target.lines.insert(insertAt, addLine(key.toUtf8() + '=' + value));
        target.indexed = false;
    }

    void appendSection(const QString &name, const QByteArray &entry)
    {
        Section s;
        s.hasHeader = true;
        s.name = name.trimmed();
        s.edited = true;
        s.split = true;
        // An empty line before it, unless the file is empty or already ends with one.
        for (auto it = sections.crbegin(); it != sections.crend(); ++it) {
            if (it->erased || linesOf(*it).isEmpty()) {
                continue;
            }
            s.blankBefore = !isBlank(line(it->lines.constLast()));
            break;
        }
        s.lines << addLine('[' + name.toUtf8() + ']') << addLine(entry);
        sections.append(s);
        const auto entryAt = std::make_pair(foldedHash(s.name), int(sections.size()) - 1);
        index.insert(std::upper_bound(index.begin(), index.end(), entryAt), entryAt);
        changed = true;
    }

    void deleteKey(const QString &section, const QString &key)
    {
        const int s = findSection(section);
        if (s < 0) {
            return;
        }
        const qsizetype at = findKey(sections.at(s), key);
        if (at < 0) {
            return;
        }
        Section &target = edit(s);
        target.lines.removeAt(at);
        target.indexed = false;
    }

    void eraseSection(const QString &section)
    {
        const int s = findSection(section);
        if (s >= 0) {
            sections[s].erased = true;
            changed = true;
        }
    }

    QByteArray serialize() const
    {
        QByteArray out;
        out.reserve(bytes.size() + added.size() + 64);
        out += QByteArrayView(bytes).first(bom);
        const auto endLine = [&] {
            if (out.size() > bom && out.back() != '\n' && out.back() != '\r') {
                out += eol;
            }
        };
        for (const Section &s : sections) {
            if (s.erased) {
                continue;
            }
            if (!s.edited) {
                if (s.end > s.begin) {
                    endLine();
                    out += QByteArrayView(bytes).sliced(s.begin, s.end - s.begin);
                }
                continue;
            }
            endLine();
            if (s.blankBefore) {
                out += eol;
            }
            for (const LineRef &l : s.lines) {
                out += line(l);
                out += eol;
            }
        }
        endLine();
        return out;
    }
};

Doc parse(QByteArray bytes)
{
    Doc d;
    d.bytes = std::move(bytes);
    if (d.bytes.startsWith("\xEF\xBB\xBF")) {
        d.bom = 3;
    }
    if (d.bytes.contains("\r\n")) {
        d.eol = "\r\n";
    }
    Section preamble;
    preamble.begin = d.bom;
    d.sections.append(preamble);
    const qsizetype size = d.bytes.size();
    for (qsizetype at = d.bom; at < size;) {
        LineRef l;
        const qsizetype next = nextLine(d.bytes, at, size, l);
        if (std::optional<QString> name = sectionName(d.line(l))) {
            d.sections.last().end = at;
            Section s;
            s.hasHeader = true;
            s.name = std::move(*name);
            s.begin = at;
            d.sections.append(s);
        }
        at = next;
    }
    d.sections.last().end = size;
    d.index.reserve(d.sections.size());
    for (int i = 1; i < d.sections.size(); ++i) {
        d.index.emplace_back(foldedHash(d.sections.at(i).name), i);
    }
    std::sort(d.index.begin(), d.index.end());
    return d;
}

// ------------------------------------------------------------------ The shared copies

// What identifies one state of a file on disk. The change time moves with
// every write and every change of the times, whoever makes it.
struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const Stamp &o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

Stamp stampOf(const struct stat &st)
{
    Stamp s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = st.st_mtim;
    s.changed = st.st_ctim;
    return s;
}

enum class Look { Found, Missing, Failed };

Look stampOfPath(const QString &fileName, Stamp &stamp)
{
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0) {
        stamp = Stamp();
        return errno == ENOENT || errno == ENOTDIR ? Look::Missing : Look::Failed;
    }
    stamp = stampOf(st);
    return Look::Found;
}

qint64 nowNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

qint64 ns(const timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// File times advance in clock ticks (a few milliseconds here, two seconds on
// file systems that keep whole seconds only): a write within the tick of the
// one before can leave every figure of the stamp as it was. A copy is trusted
// on its stamp alone only when it was known to match the file longer than a
// tick after the file's last change; before that its bytes are compared.
constexpr qint64 SettleNs = 50'000'000;
constexpr qint64 CoarseSettleNs = 2'000'000'000;

struct Entry {
    Stamp stamp;
    QByteArray bytes;         // what the file held
    std::shared_ptr<Doc> doc; // parsed from bytes when first needed
    qint64 verifiedNs = 0;    // when bytes were last known to be the file's content
    quint64 used = 0;         // for dropping the least recently used
};

QRecursiveMutex cacheMutex;
QHash<QString, Entry> cache; // absolute path -> copy; guarded by cacheMutex
quint64 useCounter = 0;      // guarded by cacheMutex
constexpr int CachedFiles = 16;

bool settled(const Entry &e)
{
    const bool fineTimes = e.stamp.modified.tv_nsec != 0 || e.stamp.changed.tv_nsec != 0;
    return e.verifiedNs - std::max(ns(e.stamp.modified), ns(e.stamp.changed)) >
           (fineTimes ? SettleNs : CoarseSettleNs);
}

// Reads the whole file and the stamp of what was read; retried when the file
// changed while it was read.
Look readFile(const QString &fileName, QByteArray &bytes, Stamp &stamp)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            return file.exists() ? Look::Failed : Look::Missing;
        }
        struct stat before {};
        struct stat after {};
        if (::fstat(file.handle(), &before) != 0) {
            return Look::Failed;
        }
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError || ::fstat(file.handle(), &after) != 0) {
            return Look::Failed;
        }
        stamp = stampOf(after);
        if (stampOf(before) == stamp) {
            return Look::Found;
        }
    }
    return Look::Found;
}

const std::shared_ptr<Doc> &emptyDoc()
{
    static const std::shared_ptr<Doc> empty = std::make_shared<Doc>(parse(QByteArray()));
    return empty;
}

QString keyFor(const QString &fileName)
{
    return QFileInfo(fileName).absoluteFilePath();
}

void remember(const QString &key, Entry entry)
{
    entry.used = ++useCounter;
    cache.insert(key, std::move(entry));
    if (cache.size() > CachedFiles) {
        auto oldest = cache.begin();
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->used < oldest->used) {
                oldest = it;
            }
        }
        cache.erase(oldest);
    }
}

// The file's content as it is now, with the stamp it was read under
// (cacheMutex held). Nothing when the file exists but cannot be read.
std::shared_ptr<Doc> current(const QString &fileName, Stamp &stamp)
{
    const QString key = keyFor(fileName);
    const Look look = stampOfPath(fileName, stamp);
    if (look == Look::Missing) {
        cache.remove(key);
        return emptyDoc();
    }
    if (look == Look::Failed) {
        return nullptr;
    }
    auto it = cache.find(key);
    if (it != cache.end() && it->stamp == stamp) {
        if (!settled(*it)) {
            QByteArray bytes;
            Stamp read;
            const qint64 checkedAt = nowNs();
            if (readFile(fileName, bytes, read) != Look::Found) {
                return nullptr;
            }
            if (bytes != it->bytes || !(read == stamp)) {
                it = cache.end();
                stamp = read;
                cache.remove(key);
                remember(key, Entry{stamp, bytes, nullptr, checkedAt});
                it = cache.find(key);
            } else {
                it->verifiedNs = checkedAt;
            }
        }
    } else {
        QByteArray bytes;
        const qint64 readAt = nowNs();
        const Look read = readFile(fileName, bytes, stamp);
        if (read == Look::Missing) {
            cache.remove(key);
            return emptyDoc();
        }
        if (read == Look::Failed) {
            return nullptr;
        }
        remember(key, Entry{stamp, bytes, nullptr, readAt});
        it = cache.find(key);
    }
    it->used = ++useCounter;
    if (!it->doc) {
        it->doc = std::make_shared<Doc>(parse(it->bytes));
    }
    return it->doc;
}

// Readers take an unreadable file for an empty one and so give the defaults.
template <typename F> auto readDoc(const QString &fileName, F &&use)
{
    QMutexLocker lock(&cacheMutex);
    Stamp stamp;
    std::shared_ptr<Doc> doc = current(fileName, stamp);
    return use(doc ? *doc : *emptyDoc());
}

// ------------------------------------------------------------------ Writing

// The INI interface over a private copy of a file's content.
class DocIni final : public TCustomIniFile
{
public:
    DocIni(const QString &fileName, Doc &doc) : m_fileName(fileName), m_doc(doc) {}

    const QString &fileName() const override { return m_fileName; }
    bool SectionExists(const QString &section) const override { return m_doc.findSection(section) >= 0; }
    QStringList ReadSection(const QString &section) const override { return m_doc.keysOf(section); }
    std::optional<QByteArray> ReadRawValue(const QString &section, const QString &key) const override
    {
        return m_doc.rawValue(section, key);
    }
    void WriteRawValue(const QString &section, const QString &key, const QByteArray &value) override
    {
        // A line break inside a name or value would start lines of its own (a
        // value "x\n[ProFiles]\nDefault=2" would set another key); such writes
        // are refused.
        if (holdsLineBreak(section.toUtf8()) || holdsLineBreak(key.toUtf8()) || holdsLineBreak(value)) {
            throw EIniFileException(unableToWrite(m_fileName));
        }
        m_doc.write(section, key, value);
    }
    void DeleteKey(const QString &section, const QString &key) override { m_doc.deleteKey(section, key); }
    void EraseSection(const QString &section) override { m_doc.eraseSection(section); }

private:
    QString m_fileName;
    Doc &m_doc;
};

enum class Commit { Written, Conflict };

// Replaces the file with the copy's text, unless (and `force` aside) the file
// is no longer the one the copy was made from.
Commit commit(const QString &fileName, const Doc &doc, const Stamp &base, bool force)
{
    const QByteArray text = doc.serialize();
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        throw EIniFileException(unableToWrite(fileName));
    }
    Stamp now;
    const Look look = stampOfPath(fileName, now);
    if (!force && (look == Look::Failed || !(now == base))) {
        file.cancelWriting();
        return Commit::Conflict;
    }
    const qint64 writtenAt = nowNs();
    if (!file.commit()) {
        throw EIniFileException(unableToWrite(fileName));
    }
    // Another writer may come between the rename and this look: the new copy
    // is not settled yet, so its bytes are compared before it is trusted.
    const QString key = keyFor(fileName);
    cache.remove(key);
    if (stampOfPath(fileName, now) == Look::Found) {
        remember(key, Entry{now, text, nullptr, writtenAt});
    }
    return Commit::Written;
}

// Writers must not go on from a file they could not read.
void mutate(const QString &fileName, const std::function<void(TCustomIniFile &)> &edit)
{
    QMutexLocker lock(&cacheMutex);
    constexpr int Attempts = 5;
    for (int attempt = 1;; ++attempt) {
        Stamp base;
        const std::shared_ptr<Doc> doc = current(fileName, base);
        if (!doc) {
            throw EIniFileException(unableToWrite(fileName));
        }
        Doc copy = *doc;
        copy.changed = false;
        DocIni ini(fileName, copy);
        edit(ini);
        if (!copy.changed) {
            return;
        }
        // Another writer keeping the file busy gets overwritten in the end, as
        // the Windows functions would.
        if (commit(fileName, copy, base, attempt == Attempts) == Commit::Written) {
            return;
        }
    }
}

} // namespace

EIniFileException::EIniFileException(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

// ------------------------------------------------------------------ TCustomIniFile

QString TCustomIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const std::optional<QByteArray> raw = ReadRawValue(section, key);
    return raw ? unquote(decode(*raw)) : defaultValue;
}

int TCustomIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    const std::optional<QByteArray> raw = ReadRawValue(section, key);
    if (!raw) {
        return defaultValue;
    }
    return parseInteger(unquote(decode(*raw))).value_or(defaultValue);
}

bool TCustomIniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double TCustomIniFile::ReadFloat(const QString &section, const QString &key, double defaultValue) const
{
    const std::optional<QByteArray> raw = ReadRawValue(section, key);
    if (!raw) {
        return defaultValue;
    }
    QString t = unquote(decode(*raw)).trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = t.toDouble(&ok);
    return ok ? value : defaultValue;
}

bool TCustomIniFile::ValueExists(const QString &section, const QString &key) const
{
    return ReadRawValue(section, key).has_value();
}

void TCustomIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    WriteRawValue(section, key, value.toUtf8());
}

void TCustomIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TCustomIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TCustomIniFile::WriteFloat(const QString &section, const QString &key, double value)
{
    WriteString(section, key, floatToText(value));
}

// ------------------------------------------------------------------ TIniFile

TIniFile::TIniFile(QString fileName)
    : m_fileName(std::move(fileName))
{
}

bool TIniFile::SectionExists(const QString &section) const
{
    return readDoc(m_fileName, [&](const Doc &doc) { return doc.findSection(section) >= 0; });
}

QStringList TIniFile::ReadSection(const QString &section) const
{
    return readDoc(m_fileName, [&](const Doc &doc) { return doc.keysOf(section); });
}

std::optional<QByteArray> TIniFile::ReadRawValue(const QString &section, const QString &key) const
{
    return readDoc(m_fileName, [&](const Doc &doc) { return doc.rawValue(section, key); });
}

void TIniFile::WriteRawValue(const QString &section, const QString &key, const QByteArray &value)
{
    // Refused before the file is even read.
    if (holdsLineBreak(section.toUtf8()) || holdsLineBreak(key.toUtf8()) || holdsLineBreak(value)) {
        throw EIniFileException(unableToWrite(m_fileName));
    }
    mutate(m_fileName, [&](TCustomIniFile &ini) { ini.WriteRawValue(section, key, value); });
}

void TIniFile::DeleteKey(const QString &section, const QString &key)
{
    mutate(m_fileName, [&](TCustomIniFile &ini) { ini.DeleteKey(section, key); });
}

void TIniFile::EraseSection(const QString &section)
{
    mutate(m_fileName, [&](TCustomIniFile &ini) { ini.EraseSection(section); });
}

void TIniFile::Update(const std::function<void(TCustomIniFile &)> &edit)
{
    mutate(m_fileName, edit);
}

// ------------------------------------------------------------------ Helpers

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
