/*
 * Turns the job list into JSON text and back, keeps it on disk and works out what a new start has
 * to repair. One table of record fields drives writing, reading and comparing, so the three cannot
 * drift apart. Saving runs on a thread of its own: callers hand over a state, the thread makes the
 * text, reusing that of unchanged jobs, and writes it only when it differs from what the file
 * holds. Loading tries the one-job-per-line layout first and any other JSON layout after it; a
 * file that fails both is renamed, not overwritten. After loading, the restore plan compares the
 * list with the run's journal and the files on disk.
 */
#include "jobs/joblistfile.h"

#include "common/installation.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <charconv>
#include <cmath>
#include <sys/stat.h>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <limits>
#include <tuple>
#include <variant>

namespace jobs {

namespace {

// Written at the head of the file and demanded again by readHeader, together with the version;
// changing either makes existing files unreadable.
const QString FormatName = QStringLiteral("Veltrano job list");
constexpr int FormatVersion = 1;

// Every field of the job record, by the name the file gives it. A field added
// to TTree must be added here too, or the list would forget it across a
// restart: the size check below stops the build until it is.
using FieldPointer = std::variant<QString TTree::*, int32_t TTree::*, int64_t TTree::*, bool TTree::*, double TTree::*>;

// Pairs a name in the file with a pointer to member, so one loop can handle fields of five
// different types.
struct Field {
    const char *name;
    FieldPointer member;
};

// The names are the file format: a renamed entry is passed over when an older file is read, and
// the field silently keeps its default. The order here is only the order in which fields are
// written.
const Field Fields[] = {
    {"SourceFile", &TTree::SourceFile},
    {"FileName", &TTree::FileName},
    {"Id", &TTree::Id},
    {"DurationText", &TTree::DurationText},
    {"SizeText", &TTree::SizeText},
    {"ProfileName", &TTree::ProfileName},
    {"EstimatedSize", &TTree::EstimatedSize},
    {"State", &TTree::State},
    {"OutputName", &TTree::OutputName},
    {"Duration", &TTree::Duration},
    {"ProfileIndex", &TTree::ProfileIndex},
    {"Device", &TTree::Device},
    {"AudioTrack", &TTree::AudioTrack},
    {"AudioLanguage", &TTree::AudioLanguage},
    {"SubtitleTrack", &TTree::SubtitleTrack},
    {"SubtitleFile", &TTree::SubtitleFile},
    {"SubtitleBurn", &TTree::SubtitleBurn},
    {"SubtitleForcedOnly", &TTree::SubtitleForcedOnly},
    {"HasAudio", &TTree::HasAudio},
    {"HasVideo", &TTree::HasVideo},
    {"SourceWidth", &TTree::SourceWidth},
    {"SourceHeight", &TTree::SourceHeight},
    {"SourceAspect", &TTree::SourceAspect},
    {"SourceFrameRate", &TTree::SourceFrameRate},
    {"FormatTag", &TTree::FormatTag},
    {"Extension", &TTree::Extension},
    {"Width", &TTree::Width},
    {"Height", &TTree::Height},
    {"AspectRatio", &TTree::AspectRatio},
    {"VideoBitrate", &TTree::VideoBitrate},
    {"FrameRate", &TTree::FrameRate},
    {"SampleRate", &TTree::SampleRate},
    {"AudioBitrate", &TTree::AudioBitrate},
    {"Channels", &TTree::Channels},
    {"Interpolation", &TTree::Interpolation},
    {"ResizeStyle", &TTree::ResizeStyle},
    {"Zoom", &TTree::Zoom},
    {"AudioEncoder", &TTree::AudioEncoder},
    {"VideoEncoder", &TTree::VideoEncoder},
    {"Norm", &TTree::Norm},
    {"AudioVolume", &TTree::AudioVolume},
    {"Formate", &TTree::Formate},
    {"EffectEnabled", &TTree::EffectEnabled},
    {"EffectWholeFrame", &TTree::EffectWholeFrame},
    {"EffectScaleX", &TTree::EffectScaleX},
    {"EffectScaleY", &TTree::EffectScaleY},
    {"EffectLeft", &TTree::EffectLeft},
    {"EffectTop", &TTree::EffectTop},
    {"EffectRight", &TTree::EffectRight},
    {"EffectBottom", &TTree::EffectBottom},
    {"EffectViewLeft", &TTree::EffectViewLeft},
    {"EffectViewTop", &TTree::EffectViewTop},
    {"EffectViewRight", &TTree::EffectViewRight},
    {"EffectViewBottom", &TTree::EffectViewBottom},
    {"Brightness", &TTree::Brightness},
    {"Mosaic", &TTree::Mosaic},
    {"Contrast", &TTree::Contrast},
    {"Saturation", &TTree::Saturation},
    {"Blur", &TTree::Blur},
    {"Sharpen", &TTree::Sharpen},
    {"Emboss", &TTree::Emboss},
    {"Noise", &TTree::Noise},
    {"OldFilm", &TTree::OldFilm},
    {"Red", &TTree::Red},
    {"Green", &TTree::Green},
    {"Blue", &TTree::Blue},
    {"IsMerge", &TTree::IsMerge},
    {"ClipEnabled", &TTree::ClipEnabled},
    {"ClipStart", &TTree::ClipStart},
    {"ClipEnd", &TTree::ClipEnd},
    {"CropEnabled", &TTree::CropEnabled},
    {"CropRectLeft", &TTree::CropRectLeft},
    {"CropRectRight", &TTree::CropRectRight},
    {"CropRectTop", &TTree::CropRectTop},
    {"CropRectBottom", &TTree::CropRectBottom},
    {"CropViewLeft", &TTree::CropViewLeft},
    {"CropViewRight", &TTree::CropViewRight},
    {"CropViewTop", &TTree::CropViewTop},
    {"CropViewBottom", &TTree::CropViewBottom},
    {"CropScaleX", &TTree::CropScaleX},
    {"CropScaleY", &TTree::CropScaleY},
    {"CropLeft", &TTree::CropLeft},
    {"CropRight", &TTree::CropRight},
    {"CropTop", &TTree::CropTop},
    {"CropBottom", &TTree::CropBottom},
};

// The number of fields of an aggregate: how many values it can be brace-initialised with.
struct AnyField {
    // Declared without a body, because it is used only inside a requires expression, which is
    // checked but never run.
    template <typename T> operator T() const;
};

// Tries to brace-initialise T with one more value on each recursion until that no longer compiles.
// For a struct of two fields, one and two values are accepted and three are not, so the result is
// 2. It works for aggregates only: a constructor added to the record would break the count.
template <typename T, typename... A> constexpr size_t countFields()
{
    if constexpr (requires { T{A{}..., AnyField{}}; }) {
        return countFields<T, A..., AnyField>();
    } else {
        return sizeof...(A);
    }
}

// Only the two counts are compared, so each field has to stand in the table exactly once.
static_assert(countFields<TTree>() == std::size(Fields),
              "a field of the job record is missing from the job list file's table");

// Reads one field; false when the value is of the wrong kind or out of range.
bool fromJson(TTree &record, const FieldPointer &member, const QJsonValue &value)
{
    // The kind of member pointer held by the table entry picks the branch at compile time; the
    // last branch serves both integer widths.
    return std::visit(
        [&record, &value](auto pointer) -> bool {
            auto &target = record.*pointer;
            using T = std::decay_t<decltype(target)>;
            if constexpr (std::is_same_v<T, QString>) {
                if (!value.isString()) {
                    return false;
                }
                target = value.toString();
            } else if constexpr (std::is_same_v<T, bool>) {
                if (!value.isBool()) {
                    return false;
                }
                target = value.toBool();
            } else if constexpr (std::is_same_v<T, double>) {
                if (!value.isDouble()) {
                    return false;
                }
                target = value.toDouble();
            } else {
                if (!value.isDouble()) {
                    return false;
                }
                // Whole numbers only, within the field's range: a value that is
                // none comes back as whichever default it is asked for.
                const qint64 n = value.toInteger(0);
                // For 2.5 the two calls give 0 and 1, so it is refused; 7 gives 7 both times. The
                // limits of T then catch what fits 64 bits but not the field, such as 3000000000
                // for an int32_t.
                if (n != value.toInteger(1) || n < std::numeric_limits<T>::min() ||
                    n > std::numeric_limits<T>::max()) {
                    return false;
                }
                target = static_cast<T>(n);
            }
            return true;
        },
        member);
}

// Reads a row position such as [2, 0]; an empty list is valid and gives an empty path. On failure
// the path may hold the numbers read so far, so callers must not use it then.
bool pathFromJson(const QJsonValue &value, TRowPath &path)
{
    if (!value.isArray()) {
        return false;
    }
    path.clear();
    for (const QJsonValue &v : value.toArray()) {
        // The range is checked on the double, before toInt, which would turn a number that does
        // not fit into its default of 0 and so point at a wrong row.
        if (!v.isDouble() || v.toDouble() < 0 || v.toDouble() > std::numeric_limits<int>::max() ||
            v.toDouble() != std::floor(v.toDouble())) {
            return false;
        }
        path.append(v.toInt());
    }
    return true;
}

// The file is written by hand, not through a JSON document: a list of
// thousands of jobs is written within a blink, one job per line, so that a
// reader can take the jobs one at a time. Fields that hold the record's
// default are left out (a reader keeps the default for a field it does not
// find). Numbers and strings are written as Qt's JSON writer writes them.
void writeEscaped(QByteArray &out, char c)
{
    switch (c) {
    case '"':
        out += "\\\"";
        break;
    case '\\':
        out += "\\\\";
        break;
    case '\b':
        out += "\\b";
        break;
    case '\f':
        out += "\\f";
        break;
    case '\n':
        out += "\\n";
        break;
    case '\r':
        out += "\\r";
        break;
    case '\t':
        out += "\\t";
        break;
    default:
        if (static_cast<unsigned char>(c) < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
        } else {
            out += c;
        }
    }
}

void writeString(QByteArray &out, const QString &text)
{
    out += '"';
    // Plain ASCII text, the common case for short fields, goes out without building a UTF-8 copy
    // first.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        for (const QChar c : text) {
            writeEscaped(out, static_cast<char>(c.unicode()));
        }
    } else {
        // The bytes of a multi-byte UTF-8 character are all 0x80 or above, so escaping byte by
        // byte leaves them whole.
        for (const char c : text.toUtf8()) {
            writeEscaped(out, c);
        }
    }
    out += '"';
}

void writeNumber(QByteArray &out, int64_t value)
{
    // The longest 64-bit value, the most negative one, takes 20 characters with its sign. to_chars
    // writes no terminating zero, so the length comes from the end pointer.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end - digits);
}

void writeNumber(QByteArray &out, double value)
{
    // JSON has no infinities or NaN. The shortest text that reads back as the same value.
    if (!std::isfinite(value)) {
        // A zero keeps the line valid JSON; one bad value would otherwise make the whole list
        // unreadable.
        out += '0';
        return;
    }
    // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308.
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end - digits);
}

// Puts the comma in front of every key but the first; the caller keeps one flag per object and
// passes it to each call. The name goes out unescaped, so it must not hold quotes or backslashes.
void writeKey(QByteArray &out, bool &first, const char *name)
{
    if (!first) {
        out += ", ";
    }
    first = false;
    out += '"';
    out += name;
    out += "\": ";
}

bool sameField(const TTree &a, const TTree &b, const FieldPointer &member)
{
    // Compares doubles exactly. NaN is unequal even to itself, so a row holding one counts as
    // changed on each comparison.
    return std::visit([&](auto pointer) { return a.*pointer == b.*pointer; }, member);
}

void writeField(QByteArray &out, const TTree &record, const FieldPointer &member)
{
    std::visit(
        [&](auto pointer) {
            const auto &value = record.*pointer;
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, QString>) {
                writeString(out, value);
            } else if constexpr (std::is_same_v<T, bool>) {
                out += value ? "true" : "false";
            } else if constexpr (std::is_same_v<T, double>) {
                writeNumber(out, value);
            } else {
                // Widening is needed for the 32-bit fields: a call with an int32_t would be
                // ambiguous between the 64-bit and the double version of writeNumber.
                writeNumber(out, static_cast<int64_t>(value));
            }
        },
        member);
}

void writeRow(QByteArray &out, const TSavedRow &row)
{
    // The yardstick for leaving fields out. Changing a default in the record therefore also
    // changes what files already saved mean, since a field missing there takes the new default on
    // reading.
    static const TTree defaults;
    out += "{\"Record\": {";
    bool first = true;
    for (const Field &f : Fields) {
        if (!sameField(row.Record, defaults, f.member)) {
            writeKey(out, first, f.name);
            writeField(out, row.Record, f.member);
        }
    }
    // Unlike the record's fields, the flags and the source's size and time are written even at
    // their defaults.
    out += "}, \"Checkable\": ";
    out += row.Checkable ? "true" : "false";
    out += ", \"Checked\": ";
    out += row.Checked ? "true" : "false";
    out += ", \"Expanded\": ";
    out += row.Expanded ? "true" : "false";
    out += ", \"SourceSize\": ";
    writeNumber(out, row.SourceSize);
    out += ", \"SourceModified\": ";
    writeNumber(out, row.SourceModified);
    // An empty list is left out; rowFromJson takes a missing one as no children.
    if (!row.Children.isEmpty()) {
        out += ", \"Children\": [";
        for (qsizetype i = 0; i < row.Children.size(); ++i) {
            if (i > 0) {
                out += ", ";
            }
            // Children are nested inside their parent's object, so a job with all its rows stays
            // on one line. Nothing limits the depth here, but rowFromJson refuses a fourth level.
            writeRow(out, row.Children[i]);
        }
        out += ']';
    }
    out += '}';
}

// Has to cover everything writeRow writes. JobListText reuses a job's old text when this returns
// true, so a value written but not compared here would never reach the file after a change.
bool sameRow(const TSavedRow &a, const TSavedRow &b)
{
    if (a.Checkable != b.Checkable || a.Checked != b.Checked || a.Expanded != b.Expanded ||
        a.SourceSize != b.SourceSize || a.SourceModified != b.SourceModified ||
        a.Children.size() != b.Children.size()) {
        return false;
    }
    for (const Field &f : Fields) {
        if (!sameField(a.Record, b.Record, f.member)) {
            return false;
        }
    }
    // The sizes were found equal above, so the index is valid in both lists.
    for (qsizetype i = 0; i < a.Children.size(); ++i) {
        if (!sameRow(a.Children[i], b.Children[i])) {
            return false;
        }
    }
    return true;
}

void writePath(QByteArray &out, const TRowPath &path)
{
    out += '[';
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += QByteArray::number(path[i]);
    }
    out += ']';
}

// Everything before the jobs, ending with the opening of their list; the
// jobs follow one per line, then the line "]}".
QByteArray headerLine(const TJobListState &state)
{
    // The whole header must stay on one line with "Jobs" as its last key, because parseByLines
    // cuts at the first line break and expects the line to end with the opening of that list.
    // Strings cannot break the line, as writeEscaped turns a line break into \n.
    QByteArray out = "{";
    bool first = true;
    writeKey(out, first, "Format");
    writeString(out, FormatName);
    writeKey(out, first, "Version");
    out += QByteArray::number(FormatVersion);
    writeKey(out, first, "NextJobId");
    out += QByteArray::number(state.NextJobId);
    writeKey(out, first, "Current");
    writePath(out, state.Current);
    writeKey(out, first, "Selected");
    out += '[';
    for (qsizetype i = 0; i < state.Selected.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        writePath(out, state.Selected[i]);
    }
    out += ']';
    writeKey(out, first, "Scroll");
    out += QByteArray::number(state.Scroll);
    writeKey(out, first, "Header");
    // These are raw bytes, which JSON cannot carry as they are; Base64 keeps them as plain ASCII.
    writeString(out, QString::fromLatin1(state.Header.toBase64()));
    writeKey(out, first, "RunOutputs");
    out += '[';
    for (auto it = state.RunOutputs.cbegin(); it != state.RunOutputs.cend(); ++it) {
        if (it != state.RunOutputs.cbegin()) {
            out += ", ";
        }
        // Each pair is an object of its own, because keys of a JSON object can only be strings and
        // the job's Id is a number.
        out += "{\"Id\": ";
        out += QByteArray::number(it.key());
        out += ", \"File\": ";
        writeString(out, it.value());
        out += '}';
    }
    out += ']';
    writeKey(out, first, "RunTemporary");
    out += '[';
    for (qsizetype i = 0; i < state.RunTemporary.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        writeString(out, state.RunTemporary[i]);
    }
    out += ']';
    writeKey(out, first, "Jobs");
    out += "[\n";
    return out;
}

QByteArray assemble(const QByteArray &header, const QVector<QByteArray> &jobs)
{
    // Room for the closing "]}" with its line break, 3 bytes, and for a comma and line break after
    // each job, 2 bytes. The last job has no comma, so the sum is never too small and the text is
    // built without growing.
    qsizetype size = header.size() + 3;
    for (const QByteArray &job : jobs) {
        size += job.size() + 2;
    }
    QByteArray out;
    out.reserve(size);
    out += header;
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        out += jobs[i];
        // JSON allows no comma after the last element. Two jobs A and B come out as "A,", "B" and
        // "]}" on three lines.
        out += i + 1 < jobs.size() ? ",\n" : "\n";
    }
    out += "]}\n";
    return out;
}

QByteArray jobText(const TSavedRow &row)
{
    QByteArray out;
    out.reserve(1024);
    writeRow(out, row);
    return out;
}

// Rows nest three levels deep in the list; a deeper file is not one of ours.
constexpr int MaxDepth = 3;

// Reads a row and, by calling itself, its children. The row passed in should be fresh, since
// whatever the file leaves out keeps the value already there. On false, error says why and the row
// may be half filled.
bool rowFromJson(const QJsonValue &value, TSavedRow &row, int depth, QString &error)
{
    // Jobs come in with depth 0, so depths 0, 1 and 2 are read and 3 is refused. The same test
    // bounds the recursion for a file nested without end.
    if (!value.isObject() || depth >= MaxDepth) {
        error = QStringLiteral("a row is not an object or lies too deep");
        return false;
    }
    const QJsonObject object = value.toObject();
    const QJsonValue record = object.value(QLatin1String("Record"));
    if (!record.isObject()) {
        error = QStringLiteral("a row has no record");
        return false;
    }
    // The fields the record holds, each found by its name; a field it does not
    // hold keeps its default, a name that is no field is passed over.
    static const QHash<QString, const Field *> byName = [] {
        // Built once, on the first row read, so each field is found by hash instead of by a walk
        // through the table. The pointers stay valid because the table lives as long as the
        // program.
        QHash<QString, const Field *> names;
        for (const Field &f : Fields) {
            names.insert(QLatin1String(f.name), &f);
        }
        return names;
    }();
    const QJsonObject fields = record.toObject();
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        const Field *f = byName.value(it.key(), nullptr);
        // Only a known name can fail here. One wrong value refuses the row and with it the whole
        // list, rather than loading a job with a setting quietly changed.
        if (f && !fromJson(row.Record, f->member, it.value())) {
            error = QStringLiteral("the field %1 holds a value of the wrong kind").arg(QLatin1String(f->name));
            return false;
        }
    }
    const auto flag = [&](const char *name, bool &target) {
        const QJsonValue v = object.value(QLatin1String(name));
        // A missing flag is fine and leaves the target as it was; only one that is present with
        // another type is an error.
        if (v.isUndefined()) {
            return true;
        }
        if (!v.isBool()) {
            error = QStringLiteral("%1 is not true or false").arg(QLatin1String(name));
            return false;
        }
        target = v.toBool();
        return true;
    };
    const auto number = [&](const char *name, int64_t &target) {
        const QJsonValue v = object.value(QLatin1String(name));
        if (v.isUndefined()) {
            return true;
        }
        if (!v.isDouble()) {
            error = QStringLiteral("%1 is not a number").arg(QLatin1String(name));
            return false;
        }
        // A number that is not whole becomes -1. No existing file has that size, so such a
        // SourceSize makes the source show up as changed in PlanRestore.
        target = v.toInteger(-1);
        return true;
    };
    // The chain stops at the first failure, so error names the first value found wrong.
    if (!flag("Checkable", row.Checkable) || !flag("Checked", row.Checked) || !flag("Expanded", row.Expanded) ||
        !number("SourceSize", row.SourceSize) || !number("SourceModified", row.SourceModified)) {
        return false;
    }
    const QJsonValue children = object.value(QLatin1String("Children"));
    if (children.isUndefined()) {
        return true;
    }
    if (!children.isArray()) {
        error = QStringLiteral("Children is not a list");
        return false;
    }
    for (const QJsonValue &c : children.toArray()) {
        TSavedRow child;
        if (!rowFromJson(c, child, depth + 1, error)) {
            return false;
        }
        row.Children.append(std::move(child));
    }
    return true;
}

bool isDone(const TTree &record)
{
    return record.State == QLatin1String("Done");
}

// True only for a file lying directly in the folder, not in a folder below it. Cleaning the paths
// first resolves "..", so /a/merge/../x does not count as inside /a/merge.
bool inside(const QString &file, const QString &folder)
{
    const QString f = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    // The slash at the end keeps /a/merge2/x from passing as a file of /a/merge.
    const QString d = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) + QLatin1Char('/');
    return f.startsWith(d) && !f.mid(d.size()).contains(QLatin1Char('/'));
}

// An output name as the run makes it: base, "_(new" [ "_" N ] ")", extension.
bool isRunOutputName(const QString &file)
{
    const QString name = QFileInfo(file).fileName();
    const qsizetype open = name.lastIndexOf(QLatin1String("_(new"));
    // In "film_(new_2).mp4" the mark starts at 4 and the bracket closes at 11, so it matches.
    // "film_(new.mp4" has no closing bracket: the search gives -1 and the name is not taken.
    return open >= 0 && name.indexOf(QLatin1Char(')'), open) > open;
}

} // namespace

// Builds every job's text afresh, without a memory of earlier calls; JobListText::text gives the
// same layout but reuses what it can.
QByteArray SerializeJobList(const TJobListState &state)
{
    QVector<QByteArray> jobs;
    jobs.reserve(state.Jobs.size());
    for (const TSavedRow &row : state.Jobs) {
        jobs.append(jobText(row));
    }
    return assemble(headerLine(state), jobs);
}

// Keeps the text of each job by its Id, together with the row it was made from, so a long list
// with one changed job costs one new line. The object remembers state between calls without a
// lock, so it must stay with one thread.
QByteArray JobListText::text(const TJobListState &state)
{
    // Marks the entries used in this call; an entry still carrying an older number afterwards
    // belongs to a job that has left the list.
    ++m_generation;
    QVector<QByteArray> jobs;
    jobs.reserve(state.Jobs.size());
    for (const TSavedRow &row : state.Jobs) {
        // Looking up a new Id creates an empty entry, whose null text tells the test below that
        // there is nothing to reuse yet.
        Part &part = m_parts[row.Record.Id];
        // A job seen twice in one list (the same Id) is made from its row each time.
        if (part.generation == m_generation || part.text.isNull() || !sameRow(part.row, row)) {
            // The copy is what the next call compares against, so it has to be replaced together
            // with the text.
            part.row = row;
            part.text = jobText(row);
        }
        part.generation = m_generation;
        jobs.append(part.text);
    }
    // Jobs no longer in the list are forgotten.
    if (m_parts.size() > jobs.size()) {
        // Every Id of this list has an entry by now, so more entries than jobs means that old ones
        // remain. With three entries and two jobs, the one not stamped in this call goes.
        m_parts.removeIf([this](const QHash<int32_t, Part>::iterator &it) { return it->generation != m_generation; });
    }
    return assemble(headerLine(state), jobs);
}

namespace {

// Everything of the top object but the jobs; false with the reason.
bool readHeader(const QJsonObject &top, TJobListState &state, QString &reason)
{
    const auto fail = [&](const QString &why) {
        reason = why;
        return false;
    };
    if (top.value(QLatin1String("Format")).toString() != FormatName) {
        return fail(QStringLiteral("not a job list"));
    }
    // A missing version, or one that is no number, reads as -1 and is refused like a foreign one.
    if (top.value(QLatin1String("Version")).toInt(-1) != FormatVersion) {
        return fail(QStringLiteral("a job list of another version"));
    }
    const QJsonValue next = top.value(QLatin1String("NextJobId"));
    if (!next.isDouble() || next.toDouble() < 0 || next.toDouble() > std::numeric_limits<int32_t>::max()) {
        return fail(QStringLiteral("NextJobId is not a job number"));
    }
    state.NextJobId = next.toInt();
    // Current and Selected must be present, even if only as empty lists; RunOutputs and
    // RunTemporary below may be missing.
    if (!pathFromJson(top.value(QLatin1String("Current")), state.Current)) {
        return fail(QStringLiteral("Current is not a row"));
    }
    const QJsonValue selected = top.value(QLatin1String("Selected"));
    if (!selected.isArray()) {
        return fail(QStringLiteral("Selected is not a list"));
    }
    for (const QJsonValue &v : selected.toArray()) {
        TRowPath path;
        if (!pathFromJson(v, path)) {
            return fail(QStringLiteral("Selected holds something that is not a row"));
        }
        state.Selected.append(path);
    }
    // Scroll and Header cannot fail the load: a missing or negative scroll position becomes 0, and
    // header text that is missing gives no bytes. A list of jobs is not given up for the look of
    // its view.
    state.Scroll = std::max(0, top.value(QLatin1String("Scroll")).toInt(0));
    state.Header = QByteArray::fromBase64(top.value(QLatin1String("Header")).toString().toLatin1());
    const QJsonValue outputs = top.value(QLatin1String("RunOutputs"));
    if (!outputs.isUndefined()) {
        if (!outputs.isArray()) {
            return fail(QStringLiteral("RunOutputs is not a list"));
        }
        for (const QJsonValue &v : outputs.toArray()) {
            // Something that is no object turns into an empty one here, so the test for Id and
            // File catches that case too.
            const QJsonObject o = v.toObject();
            if (!o.value(QLatin1String("Id")).isDouble() || !o.value(QLatin1String("File")).isString()) {
                return fail(QStringLiteral("RunOutputs holds something that is not an output"));
            }
            state.RunOutputs.insert(o.value(QLatin1String("Id")).toInt(), o.value(QLatin1String("File")).toString());
        }
    }
    const QJsonValue temporary = top.value(QLatin1String("RunTemporary"));
    if (!temporary.isUndefined()) {
        if (!temporary.isArray()) {
            return fail(QStringLiteral("RunTemporary is not a list"));
        }
        for (const QJsonValue &v : temporary.toArray()) {
            if (!v.isString()) {
                return fail(QStringLiteral("RunTemporary holds something that is not a file"));
            }
            state.RunTemporary.append(v.toString());
        }
    }
    return true;
}

// The layout this program writes: the top object up to the jobs on the first
// line, then one job per line, then "]}". Read a job at a time, so a long
// list never stands in memory as a whole document. Nothing when the text is
// not laid out so (or a line is not JSON): the whole document is read then.
std::optional<TJobListState> parseByLines(const QByteArray &text, QString &reason, bool &refused)
{
    // Tells the two ways of returning nothing apart. False means the layout is not ours and the
    // caller should read the whole document; true means the layout fits but the content was
    // refused, with the reason set, so a second reading would be pointless.
    refused = false;
    static const QByteArray opening = "\"Jobs\": [";
    const qsizetype firstEnd = text.indexOf('\n');
    if (firstEnd < 0 || !text.left(firstEnd).endsWith(opening)) {
        return std::nullopt;
    }
    // The header line stops inside the open list of jobs. Adding "]}" closes the list and the
    // object, which makes it a complete document without jobs.
    const QJsonDocument top = QJsonDocument::fromJson(text.left(firstEnd) + "]}");
    if (!top.isObject()) {
        return std::nullopt;
    }
    TJobListState state;
    if (!readHeader(top.object(), state, reason)) {
        refused = true;
        return std::nullopt;
    }
    qsizetype at = firstEnd + 1;
    while (at < text.size()) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0) {
            // The last line may lack its line break. The next start then lies past the end of the
            // text, where mid gives nothing and the loop stops.
            end = text.size();
        }
        QByteArray line = text.mid(at, end - at).trimmed();
        at = end + 1;
        // Tested before parsing, since the closing line is no JSON document by itself. Only this
        // line makes the result count, so a text that ends earlier is never taken for a shorter
        // list.
        if (line == "]}") {
            // Only blanks may follow the end of the list.
            return text.mid(at).trimmed().isEmpty() ? std::optional(std::move(state)) : std::nullopt;
        }
        // The comma belongs to the list, not to the job, and would make the single line invalid
        // JSON.
        if (line.endsWith(',')) {
            line.chop(1);
        }
        const QJsonDocument job = QJsonDocument::fromJson(line);
        if (!job.isObject()) {
            return std::nullopt;
        }
        TSavedRow row;
        if (!rowFromJson(job.object(), row, 0, reason)) {
            refused = true;
            return std::nullopt;
        }
        state.Jobs.append(std::move(row));
    }
    return std::nullopt; // cut off before its end
}

} // namespace

// Gives the state, or nothing with the reason in error when the caller passed one; on success
// error is left untouched. Both ways of reading share readHeader and rowFromJson, so they apply
// the same rules to the content.
std::optional<TJobListState> ParseJobList(const QByteArray &text, QString *error)
{
    QString reason;
    const auto fail = [&](const QString &why) -> std::optional<TJobListState> {
        if (error) {
            *error = why;
        }
        return std::nullopt;
    };
    bool refused = false;
    if (std::optional<TJobListState> quick = parseByLines(text, reason, refused)) {
        return quick;
    }
    if (refused) {
        return fail(reason);
    }
    QJsonParseError parseError;
    // Reached for valid JSON laid out differently, for example after an editor has reformatted it,
    // and for broken text, where the parser supplies the reason.
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (document.isNull()) {
        return fail(parseError.errorString());
    }
    if (!document.isObject()) {
        return fail(QStringLiteral("not a job list"));
    }
    const QJsonObject top = document.object();
    TJobListState state;
    if (!readHeader(top, state, reason)) {
        return fail(reason);
    }
    const QJsonValue jobs = top.value(QLatin1String("Jobs"));
    if (!jobs.isArray()) {
        return fail(QStringLiteral("Jobs is not a list"));
    }
    for (const QJsonValue &v : jobs.toArray()) {
        TSavedRow row;
        if (!rowFromJson(v, row, 0, reason)) {
            return fail(reason);
        }
        state.Jobs.append(std::move(row));
    }
    return state;
}

JobListFile::JobListFile(QString programDir) : m_programDir(std::move(programDir)) {}

QString JobListFile::path() const
{
    return common::UserPath(m_programDir, common::UserFile::JobList);
}

// Without a file the result keeps its initial value and no reason is given, which is the normal
// first start. Otherwise the list is loaded, or its file is renamed, or, when that fails as well,
// it is reported as unreadable and stays where it is.
TJobListLoad JobListFile::load() const
{
    TJobListLoad load;
    QFile file(path());
    if (!file.exists()) {
        return load;
    }
    QString reason;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray text = file.readAll();
        file.close();
        if (std::optional<TJobListState> state = ParseJobList(text, &reason)) {
            load.result = TJobListLoad::Result::Loaded;
            load.state = std::move(*state);
            // The bytes as read go along with the state. Passed to JobListSaver::setWritten, they
            // spare a write when the first saved state yields the same text.
            load.text = text;
            return load;
        }
    } else {
        // A file that cannot be opened goes the same way as a damaged one: the renaming below is
        // tried for it too.
        reason = file.errorString();
    }
    load.reason = reason;
    // Set aside under a name that says what it is and when, never over another file.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = QFileInfo(path()).dir().filePath(QStringLiteral("JobList-damaged-") + stamp);
    // The first try carries no number, the second ends in "-2.json", and so on up to 999, for
    // several files set aside within the same second.
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = base + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + QStringLiteral(".json");
        if (QFileInfo::exists(candidate)) {
            continue;
        }
        if (QFile::rename(path(), candidate)) {
            load.result = TJobListLoad::Result::SetAside;
            load.setAsideAs = candidate;
            return load;
        }
        // A free name that could not be used points to a problem with the folder or the file,
        // which another number would not solve.
        break;
    }
    load.result = TJobListLoad::Result::Unreadable;
    return load;
}

bool JobListFile::save(const QByteArray &text, QString *error) const
{
    // QSaveFile writes to a temporary file and puts it in place of the old one only on commit. If
    // opening, writing or committing fails, the previous list is still there complete.
    QSaveFile file(path());
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        if (error) {
            *error = file.errorString();
        }
        return false;
    }
    return true;
}

// What callers and the saver's thread share. The mutex covers the handover and the outcome of the
// last write; making the text and writing the file happen outside it, so a slow disk does not hold
// up save or prepare.
struct JobListSaver::Shared {
    explicit Shared(QString dir) : file(std::move(dir)) {}
    JobListFile file;
    std::mutex mutex;
    std::condition_variable wake;  // a state was handed over, or the saver ends
    std::condition_variable idle;  // the thread has nothing left to do
    std::optional<TJobListState> pending; // guarded by mutex
    bool pendingWrite = true;            // guarded by mutex: pending is to be written, not only prepared
    bool busy = false;                   // guarded by mutex: a state is being written
    bool ending = false;                 // guarded by mutex
    bool lastOk = true;                  // guarded by mutex
    QString lastError;                   // guarded by mutex
    QByteArray written;                  // guarded by mutex: the text the file holds
    JobListText text;                    // the saver's thread only
    std::thread thread;
};

JobListSaver::JobListSaver(QString programDir) : m(std::make_unique<Shared>(std::move(programDir)))
{
    // Started only once Shared is complete, because work uses its mutex and conditions at once.
    m->thread = std::thread([this] { work(); });
}

// Waits for the thread, which still writes a pending state before it ends, so the last save before
// destruction is not lost. This can take as long as the write does.
JobListSaver::~JobListSaver()
{
    {
        // The flag is set under the lock; otherwise the thread could test it, miss the change and
        // go to sleep just after the wake-up, and join would wait forever.
        std::lock_guard lock(m->mutex);
        m->ending = true;
    }
    m->wake.notify_all();
    m->thread.join();
}

// Returns without waiting for the disk. A state not yet picked up is replaced, so of ten quick
// saves perhaps only the first and the last are written. It also takes the place of a state that
// was only to be prepared.
void JobListSaver::save(TJobListState state)
{
    {
        std::lock_guard lock(m->mutex);
        m->pending = std::move(state);
        m->pendingWrite = true;
    }
    m->wake.notify_all();
}

// Lets the thread make the jobs' texts ahead of time without touching the file, so that a later
// save of much the same list finds them ready. It is dropped when any state is already waiting.
void JobListSaver::prepare(TJobListState state)
{
    {
        std::lock_guard lock(m->mutex);
        if (m->pending) {
            return; // a state to write comes first
        }
        m->pending = std::move(state);
        m->pendingWrite = false;
    }
    m->wake.notify_all();
}

// Blocks until no state is waiting or being worked on, then reports the last write attempted,
// which may be older than this call; before any write that is success. It must not be called from
// the callback, which runs on the very thread this waits for.
bool JobListSaver::flush(QString *error)
{
    std::unique_lock lock(m->mutex);
    m->idle.wait(lock, [this] { return !m->pending && !m->busy; });
    if (error) {
        *error = m->lastError;
    }
    return m->lastOk;
}

// Tells the saver what the file already holds, so a state that gives the same text is not written
// again. To have an effect on a state it must come before the thread picks that state up.
void JobListSaver::setWritten(QByteArray text)
{
    std::lock_guard lock(m->mutex);
    m->written = std::move(text);
}

void JobListSaver::work()
{
    // Runs on the saver's own thread.
    std::unique_lock lock(m->mutex);
    for (;;) {
        // Tests the condition itself and not just the signal, so a state handed over while the
        // thread was busy is found without a new wake-up.
        m->wake.wait(lock, [this] { return m->pending || m->ending; });
        // A waiting state goes before the end: the thread leaves only when nothing is pending.
        if (!m->pending) {
            return; // ending, everything written
        }
        TJobListState state = std::move(*m->pending);
        const bool write = m->pendingWrite;
        m->pending.reset();
        // Set before the lock is released. With pending already empty, flush would otherwise take
        // the saver for idle in the middle of a write.
        m->busy = true;
        // A copy, so the comparison with the new text can run without the lock.
        const QByteArray before = m->written;
        lock.unlock();

        const QByteArray text = m->text.text(state);
        bool ok = true;
        QString error;
        // True for a mere preparation as well, so that one changes neither the file nor the result
        // flush reports.
        const bool same = !write || text == before;
        if (!same) {
            ok = m->file.save(text, &error);
        }

        lock.lock();
        if (!same) {
            // A failed write leaves the old file: the next state is written whatever it holds.
            m->written = ok ? text : QByteArray();
            m->lastOk = ok;
            m->lastError = error;
        }
        m->busy = false;
        // Here written is the saver's own callback, not the text in m->written. It is told of each
        // write tried, good or failed, but not of a state skipped as unchanged.
        const bool report = !same && written;
        // If another state came in during the write, flush has to go on waiting for that one. When
        // none did, flush may return before the callback below has run.
        if (!m->pending) {
            m->idle.notify_all();
        }
        if (report) {
            // The callback runs without the lock, so it can call save or prepare itself; the mutex
            // is not recursive and would otherwise lock up.
            lock.unlock();
            written(ok, error);
            lock.lock();
        }
    }
}

TFileFacts StatFile(const QString &path)
{
    // One system call: a start looks at every source of a long list.
    TFileFacts facts;
    struct stat st {};
    // A folder or a device counts as not there, just like a missing file or an empty path.
    // Symbolic links are followed, so the facts are those of their target.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return facts;
    }
    facts.exists = true;
    facts.size = st.st_size;
    // Milliseconds, rounded down: 12 s and 345678901 ns give 12345. The value is compared for
    // equality with the saved SourceModified, so changing the unit would make every source in
    // existing lists look changed.
    facts.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return facts;
}

// Follows a path down the tree: {2, 0} is the first child of the third job. An empty path, or an
// index outside its list, gives null. The pointer leads into the state itself and is good only
// until the lists there change.
TSavedRow *RowAt(TJobListState &state, const TRowPath &path)
{
    QVector<TSavedRow> *rows = &state.Jobs;
    TSavedRow *row = nullptr;
    for (int i : path) {
        if (i < 0 || i >= rows->size()) {
            return nullptr;
        }
        row = &(*rows)[i];
        rows = &row->Children;
    }
    return row;
}

// Brings a loaded state in line with how the last run ended and lists what the caller has to deal
// with. The state is changed in place, but no file is deleted here: the names are only collected
// in the plan. File facts come through the function passed in, so the rules do not depend on the
// real disk.
TRestorePlan PlanRestore(TJobListState &state, const QString &programDir,
                         const std::function<TFileFacts(const QString &)> &stat, const TRunJournalEntries &journal)
{
    TRestorePlan plan;
    // Holds pointers into the jobs, so no job may be added or removed while it is in use.
    QMap<int32_t, const TTree *> byId;
    for (TSavedRow &job : state.Jobs) {
        byId.insert(job.Record.Id, &job.Record);
    }

    // What the cut-short run was writing: outputs of jobs that never reached
    // "Done", and every temporary file of its merges. Only files the run can
    // have made are deleted, whatever the list or the journal says.
    QMap<int32_t, QString> outputs = journal.Outputs;
    // Where journal and list both name an output for the same Id, the one from the list replaces
    // the other.
    outputs.insert(state.RunOutputs);
    QSet<QString> removing;
    // A file named by both sources appears once in the plan, in the order found.
    const auto remove = [&](const QString &file) {
        if (!removing.contains(file)) {
            removing.insert(file);
            plan.removeFiles.append(file);
        }
    };
    for (auto it = outputs.cbegin(); it != outputs.cend(); ++it) {
        const TTree *job = byId.value(it.key(), nullptr);
        // A job no longer in the list does not protect its output. For Id 7 still "Converting", an
        // existing "film_(new).mp4" is listed; with Id 7 in the journal's Finished it is kept,
        // although the list was never updated.
        if ((job && isDone(*job)) || journal.Finished.contains(it.key()) || !isRunOutputName(it.value())) {
            continue;
        }
        if (stat(it.value()).exists) {
            remove(it.value());
        }
    }
    const QString mergeFolder = common::UserPath(programDir, common::UserFile::Merge);
    const auto temporaryName = [](const QString &file) {
        const QString name = QFileInfo(file).fileName();
        return name.startsWith(QLatin1String("Merge_Temp_(new")) || name.startsWith(QLatin1String("Merge_Silence_(new")) ||
               name.startsWith(QLatin1String("Merge_Black_(new"));
    };
    for (const QString &file : state.RunTemporary + journal.Temporary) {
        // A temporary file must lie directly in the merge folder and also carry one of the three
        // name beginnings; a foreign file in that folder is left alone.
        if (inside(file, mergeFolder) && temporaryName(file) && stat(file).exists) {
            remove(file);
        }
    }
    // The leftovers are now in the plan, so the next saved list must not name them again.
    state.RunOutputs.clear();
    state.RunTemporary.clear();

    for (int i = 0; i < state.Jobs.size(); ++i) {
        TSavedRow &job = state.Jobs[i];
        // Has to come before the general test for "Converting", which would send the finished job
        // back to "Ready" and have it converted a second time.
        if (journal.Finished.contains(job.Record.Id) && job.Record.State == QLatin1String("Converting")) {
            // Its output was finished before the list could say so.
            job.Record.State = QStringLiteral("Done");
            ++plan.interruptedJobs;
        } else if (job.Record.State == QLatin1String("Converting") ||
                   job.Record.State == QLatin1String("Waiting")) {
            job.Record.State = QStringLiteral("Ready");
            ++plan.interruptedJobs;
        }
        bool jobMissing = false;
        // Sorts a row into missing or changed, never both; changed means that size or time differs
        // from what was saved. A row without a source has nothing to compare.
        const auto check = [&](TSavedRow &row, const TRowPath &path) {
            if (row.Record.SourceFile.isEmpty()) {
                return;
            }
            const TFileFacts facts = stat(row.Record.SourceFile);
            if (!facts.exists) {
                plan.missingRows.append(path);
                jobMissing = true;
            } else if (facts.size != row.SourceSize || facts.modified != row.SourceModified) {
                plan.changedRows.append(path);
            }
        };
        if (job.Record.IsMerge) {
            // A merge job stands for its members; its own source is the item's name.
            for (int m = 0; m < job.Children.size(); ++m) {
                TSavedRow &member = job.Children[m];
                // A member whose source holds no slash is not a path to look up, and stating it
                // would wrongly report it as missing.
                if (member.Record.SourceFile.contains(QLatin1Char('/'))) {
                    check(member, {i, m});
                }
            }
            // The merge job is listed once, after its missing members, however many there are:
            // with members 0 and 2 of job 4 gone, the rows are {4, 0}, {4, 2} and {4}. A member
            // that has only changed does not mark the job.
            if (jobMissing) {
                plan.missingRows.append(TRowPath{i});
            }
        } else {
            check(job, {i});
        }
    }
    return plan;
}

} // namespace jobs
