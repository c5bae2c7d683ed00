#include "jobs/joblistfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cmath>
#include <limits>
#include <tuple>
#include <variant>

namespace jobs {

namespace {

const QString FormatName = QStringLiteral("Veltrano job list");
constexpr int FormatVersion = 1;

// Every field of the job record, by the name the file gives it. A field added
// to TTree must be added here too, or the list would forget it across a
// restart: the size check below stops the build until it is.
using FieldPointer = std::variant<QString TTree::*, int32_t TTree::*, int64_t TTree::*, bool TTree::*, double TTree::*>;

struct Field {
    const char *name;
    FieldPointer member;
};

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
    template <typename T> operator T() const;
};

template <typename T, typename... A> constexpr size_t countFields()
{
    if constexpr (requires { T{A{}..., AnyField{}}; }) {
        return countFields<T, A..., AnyField>();
    } else {
        return sizeof...(A);
    }
}

static_assert(countFields<TTree>() == std::size(Fields),
              "a field of the job record is missing from the job list file's table");

QJsonValue toJson(const TTree &record, const FieldPointer &member)
{
    return std::visit(
        [&record](auto pointer) -> QJsonValue {
            const auto &value = record.*pointer;
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, double>) {
                // JSON has no infinities or NaN.
                return std::isfinite(value) ? QJsonValue(value) : QJsonValue(0.0);
            } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, int32_t>) {
                return QJsonValue(static_cast<qint64>(value));
            } else {
                return QJsonValue(value);
            }
        },
        member);
}

// Reads one field; false when the value is of the wrong kind or out of range.
bool fromJson(TTree &record, const FieldPointer &member, const QJsonValue &value)
{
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

QJsonArray pathToJson(const TRowPath &path)
{
    QJsonArray array;
    for (int row : path) {
        array.append(row);
    }
    return array;
}

bool pathFromJson(const QJsonValue &value, TRowPath &path)
{
    if (!value.isArray()) {
        return false;
    }
    path.clear();
    for (const QJsonValue &v : value.toArray()) {
        if (!v.isDouble() || v.toDouble() < 0 || v.toDouble() > std::numeric_limits<int>::max() ||
            v.toDouble() != std::floor(v.toDouble())) {
            return false;
        }
        path.append(v.toInt());
    }
    return true;
}

QJsonObject rowToJson(const TSavedRow &row)
{
    QJsonObject record;
    for (const Field &f : Fields) {
        record.insert(QLatin1String(f.name), toJson(row.Record, f.member));
    }
    QJsonObject object;
    object.insert(QStringLiteral("Record"), record);
    object.insert(QStringLiteral("Checkable"), row.Checkable);
    object.insert(QStringLiteral("Checked"), row.Checked);
    object.insert(QStringLiteral("Expanded"), row.Expanded);
    object.insert(QStringLiteral("SourceSize"), static_cast<qint64>(row.SourceSize));
    object.insert(QStringLiteral("SourceModified"), static_cast<qint64>(row.SourceModified));
    if (!row.Children.isEmpty()) {
        QJsonArray children;
        for (const TSavedRow &child : row.Children) {
            children.append(rowToJson(child));
        }
        object.insert(QStringLiteral("Children"), children);
    }
    return object;
}

// Rows nest three levels deep in the list; a deeper file is not one of ours.
constexpr int MaxDepth = 3;

bool rowFromJson(const QJsonValue &value, TSavedRow &row, int depth, QString &error)
{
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
    const QJsonObject fields = record.toObject();
    for (const Field &f : Fields) {
        const QJsonValue v = fields.value(QLatin1String(f.name));
        // A field the file does not hold keeps its default.
        if (!v.isUndefined() && !fromJson(row.Record, f.member, v)) {
            error = QStringLiteral("the field %1 holds a value of the wrong kind").arg(QLatin1String(f.name));
            return false;
        }
    }
    const auto flag = [&](const char *name, bool &target) {
        const QJsonValue v = object.value(QLatin1String(name));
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
        target = v.toInteger(-1);
        return true;
    };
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

bool inside(const QString &file, const QString &folder)
{
    const QString f = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    const QString d = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) + QLatin1Char('/');
    return f.startsWith(d) && !f.mid(d.size()).contains(QLatin1Char('/'));
}

// An output name as the run makes it: base, "_(new" [ "_" N ] ")", extension.
bool isRunOutputName(const QString &file)
{
    const QString name = QFileInfo(file).fileName();
    const qsizetype open = name.lastIndexOf(QLatin1String("_(new"));
    return open >= 0 && name.indexOf(QLatin1Char(')'), open) > open;
}

} // namespace

QByteArray SerializeJobList(const TJobListState &state)
{
    QJsonObject top;
    top.insert(QStringLiteral("Format"), FormatName);
    top.insert(QStringLiteral("Version"), FormatVersion);
    top.insert(QStringLiteral("NextJobId"), state.NextJobId);
    top.insert(QStringLiteral("Current"), pathToJson(state.Current));
    QJsonArray selected;
    for (const TRowPath &path : state.Selected) {
        selected.append(pathToJson(path));
    }
    top.insert(QStringLiteral("Selected"), selected);
    top.insert(QStringLiteral("Scroll"), state.Scroll);
    top.insert(QStringLiteral("Header"), QString::fromLatin1(state.Header.toBase64()));
    QJsonArray outputs;
    for (auto it = state.RunOutputs.cbegin(); it != state.RunOutputs.cend(); ++it) {
        outputs.append(QJsonObject{{QStringLiteral("Id"), it.key()}, {QStringLiteral("File"), it.value()}});
    }
    top.insert(QStringLiteral("RunOutputs"), outputs);
    top.insert(QStringLiteral("RunTemporary"), QJsonArray::fromStringList(state.RunTemporary));
    QJsonArray jobs;
    for (const TSavedRow &row : state.Jobs) {
        jobs.append(rowToJson(row));
    }
    top.insert(QStringLiteral("Jobs"), jobs);
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

std::optional<TJobListState> ParseJobList(const QByteArray &text, QString *error)
{
    QString reason;
    const auto fail = [&](const QString &why) -> std::optional<TJobListState> {
        if (error) {
            *error = why;
        }
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (document.isNull()) {
        return fail(parseError.errorString());
    }
    if (!document.isObject()) {
        return fail(QStringLiteral("not a job list"));
    }
    const QJsonObject top = document.object();
    if (top.value(QLatin1String("Format")).toString() != FormatName) {
        return fail(QStringLiteral("not a job list"));
    }
    if (top.value(QLatin1String("Version")).toInt(-1) != FormatVersion) {
        return fail(QStringLiteral("a job list of another version"));
    }
    TJobListState state;
    const QJsonValue next = top.value(QLatin1String("NextJobId"));
    if (!next.isDouble() || next.toDouble() < 0 || next.toDouble() > std::numeric_limits<int32_t>::max()) {
        return fail(QStringLiteral("NextJobId is not a job number"));
    }
    state.NextJobId = next.toInt();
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
    state.Scroll = std::max(0, top.value(QLatin1String("Scroll")).toInt(0));
    state.Header = QByteArray::fromBase64(top.value(QLatin1String("Header")).toString().toLatin1());
    const QJsonValue outputs = top.value(QLatin1String("RunOutputs"));
    if (!outputs.isUndefined()) {
        if (!outputs.isArray()) {
            return fail(QStringLiteral("RunOutputs is not a list"));
        }
        for (const QJsonValue &v : outputs.toArray()) {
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
    return QDir(m_programDir).filePath(JobListFileName);
}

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
            return load;
        }
    } else {
        reason = file.errorString();
    }
    load.reason = reason;
    // Set aside under a name that says what it is and when, never over another file.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = QDir(m_programDir).filePath(QStringLiteral("JobList-damaged-") + stamp);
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
        break;
    }
    load.result = TJobListLoad::Result::Unreadable;
    return load;
}

bool JobListFile::save(const QByteArray &text, QString *error) const
{
    QSaveFile file(path());
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        if (error) {
            *error = file.errorString();
        }
        return false;
    }
    return true;
}

TFileFacts StatFile(const QString &path)
{
    TFileFacts facts;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile()) {
        return facts;
    }
    facts.exists = true;
    facts.size = info.size();
    facts.modified = info.lastModified().toMSecsSinceEpoch();
    return facts;
}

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

TRestorePlan PlanRestore(TJobListState &state, const QString &programDir,
                         const std::function<TFileFacts(const QString &)> &stat)
{
    TRestorePlan plan;
    QMap<int32_t, const TTree *> byId;
    for (TSavedRow &job : state.Jobs) {
        byId.insert(job.Record.Id, &job.Record);
    }

    // What the cut-short run was writing: outputs of jobs that never reached
    // "Done", and every temporary merge file. Only files the run can have
    // made are deleted, whatever the list file says.
    for (auto it = state.RunOutputs.cbegin(); it != state.RunOutputs.cend(); ++it) {
        const TTree *job = byId.value(it.key(), nullptr);
        if ((job && isDone(*job)) || !isRunOutputName(it.value())) {
            continue;
        }
        if (stat(it.value()).exists) {
            plan.removeFiles.append(it.value());
        }
    }
    const QString mergeFolder = QDir(programDir).filePath(QStringLiteral("Merge"));
    for (const QString &file : state.RunTemporary) {
        if (inside(file, mergeFolder) && QFileInfo(file).fileName().startsWith(QLatin1String("Merge_Temp_(new")) &&
            stat(file).exists) {
            plan.removeFiles.append(file);
        }
    }
    state.RunOutputs.clear();
    state.RunTemporary.clear();

    for (int i = 0; i < state.Jobs.size(); ++i) {
        TSavedRow &job = state.Jobs[i];
        if (job.Record.State == QLatin1String("Converting") || job.Record.State == QLatin1String("Waiting")) {
            job.Record.State = QStringLiteral("Ready");
            ++plan.interruptedJobs;
        }
        bool jobMissing = false;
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
                if (member.Record.SourceFile.contains(QLatin1Char('/'))) {
                    check(member, {i, m});
                }
            }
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
