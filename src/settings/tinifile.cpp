#include "settings/tinifile.h"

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
#include <map>
#include <memory>
#include <sys/mman.h>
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

// Where the text of a copy goes: a file being written, or a comparison with
// the bytes a file holds.
class TextSink
{
public:
    virtual ~TextSink() = default;
    void put(QByteArrayView piece)
    {
        if (!piece.isEmpty()) {
            write(piece);
            m_size += piece.size();
            m_last = piece.back();
        }
    }
    qsizetype size() const { return m_size; }
    bool endsLine() const { return m_last == '\n' || m_last == '\r'; }

protected:
    virtual void write(QByteArrayView piece) = 0;

private:
    qsizetype m_size = 0;
    char m_last = '\n';
};

// What is known of a section beyond where it starts: made when the section is
// first looked into, changed or added.
struct Section {
    QString name; // as its header gives it
    bool erased = false;
    bool edited = false;      // `lines` replace the section's bytes
    bool blankBefore = false; // a section added at the end: an empty line goes before it
    bool split = false;       // `lines` hold its lines
    QVector<LineRef> lines;   // the header first (none for the lines before the first header)
    bool indexed = false;
    std::vector<std::pair<size_t, qsizetype>> keys; // (folded key hash, line), for long sections
};

// Sections with more lines than this find their keys through an index.
constexpr qsizetype IndexedSectionLines = 48;

// A file's content: its bytes and where each section starts. Section 0 is the
// lines before the first header; a section runs from its header line to the
// next header. Until a section is changed it is written back as its bytes,
// line ends included; untouched files of any size cost a few numbers per section.
struct Doc {
    QByteArray bytes;     // the file as read
    QByteArray added;     // lines written since, one after the other
    qsizetype bom = 0;    // length of a UTF-8 byte order mark at the start
    QByteArray eol = "\n";
    std::vector<qsizetype> starts;             // of the sections read, and the end of the file last
    std::vector<size_t> hashes;                // folded name hash of every section, added ones included
    std::vector<std::pair<size_t, int>> index; // (hash, section), sorted
    // Guarded, like the rest of a shared copy, by the cache's lock.
    mutable std::map<int, Section> details;
    bool changed = false;
    bool reparse = false; // a written line reads as a header: the text must be parsed anew

    int sectionCount() const { return int(hashes.size()); }
    int readCount() const { return int(starts.size()) - 1; }

    QByteArrayView line(const LineRef &l) const
    {
        return QByteArrayView(l.added ? added : bytes).sliced(l.begin, l.length);
    }

    Section &detail(int s) const
    {
        Section &d = details[s];
        if (!d.split && s < readCount()) {
            for (qsizetype at = starts[s], end = starts[s + 1]; at < end;) {
                LineRef l;
                at = nextLine(bytes, at, end, l);
                d.lines.append(l);
            }
            if (s > 0) {
                d.name = sectionName(line(d.lines.first())).value_or(QString());
            }
            d.split = true;
        }
        return d;
    }

    QString nameOf(int s) const
    {
        const auto it = details.find(s);
        if (it != details.end() && it->second.split) {
            return it->second.name;
        }
        LineRef header;
        nextLine(bytes, starts[s], starts[s + 1], header);
        return sectionName(line(header)).value_or(QString());
    }

    bool erased(int s) const
    {
        const auto it = details.find(s);
        return it != details.end() && it->second.erased;
    }

    // The first section of that name that is still there; -1 when there is none.
    int findSection(const QString &name) const
    {
        const size_t h = foldedHash(name);
        auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(h, 0));
        for (; it != index.end() && it->first == h; ++it) {
            if (!erased(it->second) && same(nameOf(it->second), name)) {
                return it->second;
            }
        }
        return -1;
    }

    // Line of the first "key=" in the section; -1 when there is none.
    qsizetype findKey(int s, const QString &key) const
    {
        Section &d = detail(s);
        if (d.lines.size() <= IndexedSectionLines) {
            for (qsizetype i = 1; i < d.lines.size(); ++i) {
                const std::optional<QString> k = keyOf(line(d.lines.at(i)));
                if (k && same(*k, key)) {
                    return i;
                }
            }
            return -1;
        }
        if (!d.indexed) {
            d.keys.clear();
            for (qsizetype i = 1; i < d.lines.size(); ++i) {
                if (const std::optional<QString> k = keyOf(line(d.lines.at(i)))) {
                    d.keys.emplace_back(foldedHash(*k), i);
                }
            }
            std::sort(d.keys.begin(), d.keys.end());
            d.indexed = true;
        }
        const size_t h = foldedHash(key);
        auto it = std::lower_bound(d.keys.begin(), d.keys.end(), std::make_pair(h, qsizetype(0)));
        for (; it != d.keys.end() && it->first == h; ++it) {
            const std::optional<QString> k = keyOf(line(d.lines.at(it->second)));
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
        const qsizetype at = findKey(s, key);
        if (at < 0) {
            return std::nullopt;
        }
        const QByteArrayView l = line(details.at(s).lines.at(at));
        return l.sliced(l.indexOf('=') + 1).toByteArray();
    }

    QStringList keysOf(const QString &section) const
    {
        QStringList result;
        const int s = findSection(section);
        if (s < 0) {
            return result;
        }
        const Section &d = detail(s);
        for (qsizetype i = 1; i < d.lines.size(); ++i) {
            if (const std::optional<QString> k = keyOf(line(d.lines.at(i))); k && !k->isEmpty()) {
                result << *k;
            }
        }
        return result;
    }

    // ---- changes (on a private copy)

    LineRef addLine(const QByteArray &text, bool header = false)
    {
        // Windows reads a line that starts with "[" as a header, wherever it
        // stands: a key line that does starts a section of its own.
        reparse = reparse || (!header && sectionName(text).has_value());
        const LineRef l{added.size(), text.size(), true};
        added += text;
        return l;
    }

    Section &edit(int s)
    {
        Section &d = detail(s);
        d.edited = true;
        changed = true;
        return d;
    }

    void write(const QString &section, const QString &key, const QByteArray &value)
    {
        const int s = findSection(section);
        if (s < 0) {
            appendSection(section, key.toUtf8() + '=' + value);
            return;
        }
        const qsizetype at = findKey(s, key);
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
        // An empty line before it, unless the file is empty or already ends with one.
        bool blankBefore = false;
        for (int s = sectionCount() - 1; s >= 0; --s) {
            if (erased(s)) {
                continue;
            }
            const Section &d = detail(s);
            if (d.lines.isEmpty()) {
                continue;
            }
            blankBefore = !isBlank(line(d.lines.constLast()));
            break;
        }
        const LineRef header = addLine('[' + name.toUtf8() + ']', true);
        const int s = sectionCount();
        Section &d = details[s];
        d.name = sectionName(line(header)).value_or(name);
        d.edited = true;
        d.split = true;
        d.blankBefore = blankBefore;
        d.lines << header << addLine(entry);
        hashes.push_back(foldedHash(d.name));
        const auto entryAt = std::make_pair(hashes.back(), s);
        index.insert(std::upper_bound(index.begin(), index.end(), entryAt), entryAt);
        changed = true;
    }

    void deleteKey(const QString &section, const QString &key)
    {
        const int s = findSection(section);
        if (s < 0) {
            return;
        }
        const qsizetype at = findKey(s, key);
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
            details[s].erased = true;
            changed = true;
        }
    }

    // Hands the text of the file to `sink` piece by piece. With `next`, also
    // makes the copy that text parses into, without parsing it (for a text
    // that needs parsing anew, see `reparse`), apart from its bytes.
    void emitText(TextSink &sink, Doc *next = nullptr) const;
};

Doc parse(QByteArray bytes);

void Doc::emitText(TextSink &sink, Doc *next) const
{
    sink.put(QByteArrayView(bytes).first(bom));
    const auto endLine = [&] {
        if (sink.size() > bom && !sink.endsLine()) {
            sink.put(eol);
        }
    };
    std::vector<int> renumbered; // old section -> new, -1 when erased
    if (next) {
        next->bom = bom;
        next->eol = eol;
        next->starts.reserve(starts.size() + details.size());
        next->hashes.reserve(hashes.size());
        renumbered.assign(hashes.size(), -1);
    }
    for (int s = 0; s < sectionCount();) {
        const auto it = details.find(s);
        const Section *d = it != details.end() ? &it->second : nullptr;
        if (d && d->erased) {
            ++s;
            continue;
        }
        if (!d || !d->edited) {
            // A run of sections read and left as they were goes out in one piece.
            const auto changedAt = details.lower_bound(s + 1);
            const int end = std::min(changedAt == details.end() ? readCount() : changedAt->first, readCount());
            if (starts[end] > starts[s]) {
                endLine();
            }
            if (next) {
                const qsizetype shift = sink.size() - starts[s];
                for (int k = s; k < end; ++k) {
                    renumbered[k] = int(next->hashes.size());
                    next->starts.push_back(starts[k] + shift);
                    next->hashes.push_back(hashes[k]);
                }
            }
            sink.put(QByteArrayView(bytes).sliced(starts[s], starts[end] - starts[s]));
            s = end;
            continue;
        }
        endLine();
        if (d->blankBefore) {
            sink.put(eol);
        }
        if (next) {
            renumbered[s] = int(next->hashes.size());
            next->starts.push_back(sink.size());
            next->hashes.push_back(hashes[s]);
        }
        for (const LineRef &l : d->lines) {
            sink.put(line(l));
            sink.put(eol);
        }
        ++s;
    }
    endLine();
    if (next) {
        next->starts.push_back(sink.size());
        // Numbers keep their order, so the index stays sorted.
        next->index.reserve(index.size());
        for (const auto &[hash, s] : index) {
            if (renumbered[s] > 0) {
                next->index.emplace_back(hash, renumbered[s]);
            }
        }
    }
}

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
    d.starts.push_back(d.bom);
    d.hashes.push_back(0);
    const qsizetype size = d.bytes.size();
    const char *data = d.bytes.constData();
    // Most lines are told apart by their first character and skipped whole.
    const bool carriageReturns = std::memchr(data, '\r', size) != nullptr;
    for (qsizetype at = d.bom; at < size;) {
        qsizetype first = at;
        while (first < size && (data[first] == ' ' || data[first] == '\t' || data[first] == '\v' || data[first] == '\f')) {
            ++first;
        }
        const bool header = first < size && (data[first] == '[' || static_cast<uchar>(data[first]) >= 0x80);
        if (!header && !carriageReturns) {
            const auto *lf = static_cast<const char *>(std::memchr(data + first, '\n', size - first));
            at = lf ? lf - data + 1 : size;
            continue;
        }
        LineRef l;
        const qsizetype next = nextLine(d.bytes, at, size, l);
        if (header) {
            if (const std::optional<QString> name = sectionName(d.line(l))) {
                d.starts.push_back(at);
                d.hashes.push_back(foldedHash(*name));
            }
        }
        at = next;
    }
    d.starts.push_back(size);
    d.index.reserve(d.hashes.size());
    for (int s = 1; s < int(d.hashes.size()); ++s) {
        d.index.emplace_back(d.hashes[s], s);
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
    // Written by this process: the copy whose text the file was given, until
    // the next access reads the file back and compares (bytes and doc empty).
    std::shared_ptr<const Doc> written;
};

// Compares a copy's text with the bytes a file holds.
class CompareSink final : public TextSink
{
public:
    explicit CompareSink(const QByteArray &bytes) : m_bytes(bytes) {}
    bool same() const { return m_same && size() == m_bytes.size(); }

protected:
    void write(QByteArrayView piece) override
    {
        m_same = m_same && size() + piece.size() <= m_bytes.size() &&
                 std::memcmp(m_bytes.constData() + size(), piece.data(), piece.size()) == 0;
    }

private:
    const QByteArray &m_bytes;
    bool m_same = true;
};

// The content of bytes just read: the copy written when its text is what they
// hold (no parse needed), else the bytes parsed.
std::shared_ptr<Doc> afterWrite(const Doc &written, const QByteArray &bytes)
{
    CompareSink compare(bytes);
    Doc next;
    written.emitText(compare, &next);
    if (!compare.same() || written.reparse) {
        return std::make_shared<Doc>(parse(bytes));
    }
    next.bytes = bytes;
    return std::make_shared<Doc>(std::move(next));
}

QRecursiveMutex cacheMutex;
QHash<QString, Entry> cache; // absolute path -> copy; guarded by cacheMutex
quint64 useCounter = 0;      // guarded by cacheMutex
constexpr int CachedFiles = 16;

bool settled(const Entry &e)
{
    if (e.written) {
        return false;
    }
    const bool fineTimes = e.stamp.modified.tv_nsec != 0 || e.stamp.changed.tv_nsec != 0;
    return e.verifiedNs - std::max(ns(e.stamp.modified), ns(e.stamp.changed)) >
           (fineTimes ? SettleNs : CoarseSettleNs);
}

// A buffer of many megabytes is filled through few large pages where the
// system offers them, instead of thousands of small ones each costing a fault.
void adviseLargePages(QByteArray &buffer)
{
    constexpr qsizetype Large = qsizetype(2) << 20;
    if (buffer.size() < 4 * Large) {
        return;
    }
    const auto begin = reinterpret_cast<quintptr>(buffer.data());
    const quintptr first = (begin + Large - 1) & ~quintptr(Large - 1);
    const quintptr last = (begin + quintptr(buffer.size())) & ~quintptr(Large - 1);
    if (last > first) {
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
    }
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
        bytes = QByteArray(qsizetype(before.st_size), Qt::Uninitialized);
        adviseLargePages(bytes);
        qsizetype got = 0;
        while (got < bytes.size()) {
            const qint64 n = file.read(bytes.data() + got, bytes.size() - got);
            if (n <= 0) {
                break;
            }
            got += qsizetype(n);
        }
        bytes.truncate(got);
        bytes += file.readAll(); // grown meanwhile: the stamps below differ, and it is read again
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
            if (it->written && read == stamp) {
                // The file as this process wrote it, unless another writer came
                // within the same clock tick.
                const std::shared_ptr<Doc> doc = afterWrite(*it->written, bytes);
                cache.remove(key);
                remember(key, Entry{stamp, bytes, doc, checkedAt, 0, nullptr});
                it = cache.find(key);
            } else if (bytes != it->bytes || !(read == stamp)) {
                it = cache.end();
                stamp = read;
                cache.remove(key);
                remember(key, Entry{stamp, bytes, nullptr, checkedAt, 0, nullptr});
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
        remember(key, Entry{stamp, bytes, nullptr, readAt, 0, nullptr});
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

// Writes a copy's text into a file being saved.
class FileSink final : public TextSink
{
public:
    explicit FileSink(QSaveFile &file) : m_file(file) {}
    bool ok() const { return m_ok; }

protected:
    void write(QByteArrayView piece) override
    {
        m_ok = m_ok && m_file.write(piece.data(), piece.size()) == piece.size();
    }

private:
    QSaveFile &m_file;
    bool m_ok = true;
};

// Replaces the file with the copy's text, unless (and `force` aside) the file
// is no longer the one the copy was made from. The text goes out piece by
// piece from the copy: a large file is not copied once more in memory.
Commit commit(const QString &fileName, const std::shared_ptr<const Doc> &doc, const Stamp &base, bool force)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        throw EIniFileException(unableToWrite(fileName));
    }
    FileSink sink(file);
    doc->emitText(sink);
    if (!sink.ok()) {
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
    // Another writer may come between the rename and this look: the next
    // access reads the file back and compares it with the copy.
    const QString key = keyFor(fileName);
    cache.remove(key);
    if (stampOfPath(fileName, now) == Look::Found) {
        remember(key, Entry{now, QByteArray(), nullptr, writtenAt, 0, doc});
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
        auto copy = std::make_shared<Doc>(*doc);
        copy->changed = false;
        DocIni ini(fileName, *copy);
        edit(ini);
        if (!copy->changed) {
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
