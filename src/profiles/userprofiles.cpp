/*
 * Reads, checks and rewrites the twenty profile slots that User.ini keeps as sections Save_1 to
 * Save_20, and turns slots and jobs into catalogue records. On reading, ReadSavedSlot fills a
 * TSavedSlot through SlotReader, and SavedSlotFormat lays a used slot over the shipped profile it
 * was made from. On saving, SaveJobAsProfile shifts the sections and writes the job to Save_1,
 * while SavedJobFormat and ShiftSavedSlots give the matching changes to the catalogue in memory.
 * Both halves must agree on key names, ranges and quoting. No state is kept between calls.
 */
#include "profiles/userprofiles.h"

#include "settings/tinifile.h"

#include <cmath>
#include <limits>
#include <optional>

namespace profiles {
namespace {

// The seventeen keys of a slot, in the order they are written.
const char *const SlotKeys[] = {"Index",         "Name",        "categoryid",  "Width",         "Height",
                                "Video_Bitrate", "Frame_Rate",  "Sample_Rate", "Audio_Bitrate", "Channels",
                                "Interpolation", "ResizeStyle", "Zoom",        "AudioEncoder",  "VideoEncoder",
                                "Norm",          "Formate"};
// Keys a slot may lack without being damaged; they move with the slot all the same.
const char *const OptionalSlotKeys[] = {"Device", "Language"};

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// The INI class drops surrounding blanks and one pair of quotes when reading,
// so a value that starts or ends with either is written inside one more pair.
QString iniText(const QString &value)
{
    // front() and back() must not be called on an empty string.
    if (value.isEmpty()) {
        return value;
    }
    const QChar first = value.front();
    const QChar last = value.back();
    // The format tag "PS3 " ends in a blank, so it would be written as "\"PS3 \"" and lose only
    // the added pair when read.
    const bool shielded = first.isSpace() || last.isSpace() || first == QLatin1Char('"') ||
                          first == QLatin1Char('\'') || last == QLatin1Char('"') || last == QLatin1Char('\'');
    return shielded ? QLatin1Char('"') + value + QLatin1Char('"') : value;
}

// A key's text, or nothing when the slot lacks the key.
class SlotReader
{
  public:
    // Keeps a reference to the INI object, which must outlive the reader.
    SlotReader(const settings::TCustomIniFile &ini, const QString &section) : m_ini(ini), m_section(section) {}

    // A key that is present but empty gives an empty string, not nullopt; the callers rely on this
    // to tell "missing" from "blank".
    std::optional<QString> text(const char *name) const
    {
        if (!m_ini.ValueExists(m_section, key(name))) {
            return std::nullopt;
        }
        return m_ini.ReadString(m_section, key(name), QString());
    }

    // Present: a whole number within [low, high], or -1 (what the program
    // writes for "not set"); anything else marks the slot damaged.
    template <typename T> bool integer(const char *name, T &value, int64_t low, int64_t high, QString *why) const
    {
        const std::optional<QString> t = text(name);
        if (!t) {
            return missing(name, why);
        }
        bool ok = false;
        const qlonglong v = t->trimmed().toLongLong(&ok, 10);
        // The -1 exception holds whatever the range is: for Width (0 to 16384) "-1" passes, while
        // "-2", "16385" and "12px" are refused.
        if (!ok || ((v < low || v > high) && v != -1)) {
            return invalid(name, *t, why);
        }
        // The cast loses nothing because each range passed in fits 32 bits. On failure the target
        // keeps the value it had.
        value = static_cast<T>(v);
        return true;
    }

    // Same contract as integer(), with -1 again standing for "not set". "29,97" and "29.97" both
    // give 29.97; "1,234.5" turns into "1.234.5" and is refused.
    bool real(const char *name, double &value, double low, double high, QString *why) const
    {
        const std::optional<QString> t = text(name);
        if (!t) {
            return missing(name, why);
        }
        bool ok = false;
        // A point in every locale; a comma written by an older copy is taken too.
        const double v = QString(t->trimmed()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok || !std::isfinite(v) || ((v < low || v > high) && v != -1.0)) {
            return invalid(name, *t, why);
        }
        value = v;
        return true;
    }

    // Only a missing key fails here; an empty value is accepted as it stands.
    bool string(const char *name, QString &value, QString *why) const
    {
        const std::optional<QString> t = text(name);
        if (!t) {
            return missing(name, why);
        }
        value = *t;
        return true;
    }

  private:
    // Returns false in every case, so that a caller can report and fail in one return statement.
    // `why` may be null.
    static bool missing(const char *name, QString *why)
    {
        if (why) {
            *why = QStringLiteral("%1 is missing").arg(key(name));
        }
        return false;
    }

    static bool invalid(const char *name, const QString &text, QString *why)
    {
        // Both texts go into one arg call, so a "%1" or "%2" inside the value from the file is not
        // taken for a placeholder.
        if (why) {
            *why = QStringLiteral("%1=%2 is not a valid value").arg(key(name), text);
        }
        return false;
    }

    const settings::TCustomIniFile &m_ini;
    QString m_section;
};

// The bound for numbers that have no narrower range. The bitrates are held in 64 bits but
// writeSave stores them as int32_t, hence the 32-bit limit on reading. Being int64_t itself, it
// can be negated and compared with the parsed value without conversion.
constexpr int64_t AnyInt = std::numeric_limits<int32_t>::max();

} // namespace

QString SlotSection(int slot)
{
    return QStringLiteral("Save_%1").arg(slot);
}

SlotState ReadSavedSlot(const settings::TCustomIniFile &ini, int slot, TSavedSlot &out, QString *why)
{
    // Clears what an earlier slot left, so one TSavedSlot can be reused in a loop.
    out = TSavedSlot{};
    const SlotReader in(ini, SlotSection(slot));
    // Must come before the other checks: a slot without Index is empty, not damaged, and `why`
    // stays untouched.
    if (!in.text("Index")) {
        return SlotState::Empty;
    }
    // Read first, so that a damaged slot can be named to the user.
    out.Name = in.text("Name").value_or(QString());
    // The full int32_t range is allowed here. An Index that names no shipped profile is not
    // damage; SavedSlotFormat then starts from a blank record.
    if (!in.integer("Index", out.Index, std::numeric_limits<int32_t>::min(), AnyInt, why)) {
        return SlotState::Damaged;
    }
    // An empty slot may still hold other keys. They are not checked, but out.Name may already be
    // filled.
    if (out.Index == -1) {
        return SlotState::Empty;
    }
    // Written by later copies only: a slot without it is whole.
    if (const std::optional<QString> device = in.text("Device")) {
        // The flag separates "Device=" (present and blank, so no device limits) from a missing
        // key, where the base profile's device stands.
        out.HasDevice = true;
        out.Device = device->trimmed();
    }
    // Brought to the lower-case form the profiles use, so " ENG" reads as "eng"; a missing key
    // gives an empty string.
    out.Language = in.text("Language").value_or(QString()).trimmed().toLower();
    // "Save as" writes every key: a slot without one of them was cut short or
    // edited by hand, and its missing numbers would make a profile nobody chose.
    const bool ok = in.string("Name", out.Name, why) &&
                    in.integer("categoryid", out.CategoryId, 1, UserDefinedCategory, why) &&
                    in.integer("Width", out.Width, 0, 16384, why) && in.integer("Height", out.Height, 0, 16384, why) &&
                    in.integer("Video_Bitrate", out.VideoBitrate, 0, AnyInt, why) &&
                    in.real("Frame_Rate", out.FrameRate, 0.0, 1000.0, why) &&
                    in.integer("Sample_Rate", out.SampleRate, 0, 768000, why) &&
                    in.integer("Audio_Bitrate", out.AudioBitrate, 0, AnyInt, why) &&
                    in.integer("Channels", out.Channels, 0, 64, why) &&
                    in.integer("Interpolation", out.Interpolation, -AnyInt, AnyInt, why) &&
                    in.integer("ResizeStyle", out.ResizeStyle, -AnyInt, AnyInt, why) &&
                    in.integer("Zoom", out.Zoom, -AnyInt, AnyInt, why) &&
                    in.string("AudioEncoder", out.AudioEncoder, why) &&
                    in.string("VideoEncoder", out.VideoEncoder, why) &&
                    in.integer("Norm", out.Norm, -AnyInt, AnyInt, why) &&
                    in.integer("Formate", out.Formate, -AnyInt, AnyInt, why);
    // The && chain stops at the first bad key, so `why` names that one alone and the fields after
    // it keep their defaults.
    return ok ? SlotState::Used : SlotState::Damaged;
}

// Builds the record in layers: first a copy of the base profile, then the slot's values. What a
// slot doesn't store, such as Extension, FormatTag and the choice lists, can come only from the
// base.
TFormat SavedSlotFormat(const TSavedSlot &slot, const TFormats &formats, int lastBaseFormat)
{
    TFormat f;
    // Indexes past lastBaseFormat are refused even if the catalogue has them, because those
    // entries are not shipped profiles. The size test keeps at() within the list.
    if (slot.Index >= 0 && slot.Index <= lastBaseFormat && slot.Index < formats.size()) {
        f = formats.at(slot.Index);
    }
    f.Name = slot.Name;
    f.Category = slot.CategoryId;
    // A -1 in the slot is copied too; it does not bring back the base profile's value.
    f.Width = slot.Width;
    f.Height = slot.Height;
    f.VideoBitrate = slot.VideoBitrate;
    f.FrameRate = slot.FrameRate;
    f.SampleRate = slot.SampleRate;
    f.AudioBitrate = slot.AudioBitrate;
    f.Channels = slot.Channels;
    f.Interpolation = slot.Interpolation;
    f.ResizeStyle = slot.ResizeStyle;
    f.Zoom = slot.Zoom;
    f.AudioEncoder = slot.AudioEncoder;
    f.VideoEncoder = slot.VideoEncoder;
    f.Norm = slot.Norm;
    f.Formate = slot.Formate;
    if (slot.HasDevice) {
        f.Device = slot.Device;
    }
    // Unlike Device this has no presence flag: an empty language replaces the base's.
    f.Language = slot.Language;
    return f;
}

namespace {

// Works on any type that has these fourteen member names, here jobs::TTree and TFormat. A new
// shared parameter must be added to TProfileParameters, here and in putParameters, or it gets lost
// between job and profile.
template <typename From> TProfileParameters parametersFrom(const From &s)
{
    TProfileParameters p;
    p.Width = s.Width;
    p.Height = s.Height;
    p.VideoBitrate = s.VideoBitrate;
    p.FrameRate = s.FrameRate;
    p.SampleRate = s.SampleRate;
    p.AudioBitrate = s.AudioBitrate;
    p.Channels = s.Channels;
    p.Interpolation = s.Interpolation;
    p.ResizeStyle = s.ResizeStyle;
    p.Zoom = s.Zoom;
    p.AudioEncoder = s.AudioEncoder;
    p.VideoEncoder = s.VideoEncoder;
    p.Norm = s.Norm;
    p.Formate = s.Formate;
    return p;
}

// The reverse of parametersFrom. Fields outside the fourteen, such as Name, Category or Device,
// are left as they were.
template <typename To> void putParameters(To &d, const TProfileParameters &p)
{
    d.Width = p.Width;
    d.Height = p.Height;
    d.VideoBitrate = p.VideoBitrate;
    d.FrameRate = p.FrameRate;
    d.SampleRate = p.SampleRate;
    d.AudioBitrate = p.AudioBitrate;
    d.Channels = p.Channels;
    d.Interpolation = p.Interpolation;
    d.ResizeStyle = p.ResizeStyle;
    d.Zoom = p.Zoom;
    d.AudioEncoder = p.AudioEncoder;
    d.VideoEncoder = p.VideoEncoder;
    d.Norm = p.Norm;
    d.Formate = p.Formate;
}

} // namespace

TProfileParameters ParametersOf(const jobs::TTree &job)
{
    return parametersFrom(job);
}

TProfileParameters ParametersOf(const TFormat &profile)
{
    return parametersFrom(profile);
}

void PutParameters(jobs::TTree &job, const TProfileParameters &p)
{
    putParameters(job, p);
}

void PutParameters(TFormat &profile, const TProfileParameters &p)
{
    putParameters(profile, p);
}

QString ProfileNameProblem(const QString &name, const QStringList &savedNames)
{
    // Trimmed for the checks only. The caller keeps its own text, and writeSave stores the name it
    // is given without trimming it.
    const QString n = name.trimmed();
    if (n.isEmpty()) {
        return QStringLiteral("Please enter a name for the profile.");
    }
    // size() counts UTF-16 units, so a character outside the basic plane counts as two.
    if (n.size() > MaxProfileNameLength) {
        return QStringLiteral("The name is too long: at most %1 characters.").arg(MaxProfileNameLength);
    }
    for (const QChar c : n) {
        // A line break would end the INI line and start a key of its own.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            return QStringLiteral("The name must not contain line breaks or control characters.");
        }
    }
    for (const QString &saved : savedNames) {
        // Case and outer blanks don't make a name different: "my ipad" clashes with a saved "My
        // iPad ".
        if (saved.trimmed().compare(n, Qt::CaseInsensitive) == 0) {
            return QStringLiteral("A saved profile named \"%1\" already exists. Please choose another name.")
                .arg(saved.trimmed());
        }
    }
    return QString();
}

namespace {

// The moves and the new Save_1, on the file's content in memory.
void writeSave(settings::TCustomIniFile &ini, const jobs::TTree &job, const QString &name)
{
    // Runs from the oldest slot to the newest: 19 goes to 20, then 18 to 19, down to 1 to 2. The
    // other way round, Save_1 would overwrite Save_2 before that was moved, and end up in each
    // slot.
    for (int n = SavedSlotCount - 1; n >= 1; --n) {
        const QString from = SlotSection(n);
        const QString to = SlotSection(n + 1);
        if (!ini.SectionExists(from)) {
            // An absent section is an empty slot; so is the absent one it leaves.
            ini.EraseSection(to);
            // The erase above matters: without it the older profile in `to` would stay and appear
            // twice, having already been copied one further down.
            continue;
        }
        // Values move byte for byte: 29.97 stays 29.97, a name in another
        // encoding keeps its bytes, a damaged value stays as damaged as it was.
        const auto move = [&](const char *k) {
            const std::optional<QByteArray> value = ini.ReadRawValue(from, key(k));
            // A key the source lacks must go from the target as well. Otherwise a slot without
            // Device would take over the Device of the profile that stood there before.
            if (!value) {
                ini.DeleteKey(to, key(k));
            } else if (ini.ReadRawValue(to, key(k)) != value) {
                // Written only when the bytes differ. A missing target key compares as nullopt, so
                // even an empty value gets written.
                ini.WriteRawValue(to, key(k), *value);
            }
        };
        // Only keys in the two lists travel. A new slot key has to be added to one of them, or it
        // stays behind when its profile moves.
        for (const char *k : SlotKeys) {
            move(k);
        }
        for (const char *k : OptionalSlotKeys) {
            move(k);
        }
    }
    const QString first = SlotSection(1);
    // The INI class keeps whatever else stands in a section; Save_1 is a new profile.
    ini.EraseSection(first);
    // The values below use the key names ReadSavedSlot asks for; each key in SlotKeys has to be
    // written, or the new slot reads as damaged.
    ini.WriteInteger(first, key("Index"), job.ProfileIndex);
    ini.WriteString(first, key("Name"), iniText(name));
    ini.WriteInteger(first, key("categoryid"), UserDefinedCategory);
    ini.WriteInteger(first, key("Width"), job.Width);
    ini.WriteInteger(first, key("Height"), job.Height);
    ini.WriteInteger(first, key("Video_Bitrate"), static_cast<int32_t>(job.VideoBitrate));
    ini.WriteFloat(first, key("Frame_Rate"), job.FrameRate);
    ini.WriteInteger(first, key("Sample_Rate"), static_cast<int32_t>(job.SampleRate));
    ini.WriteInteger(first, key("Audio_Bitrate"), static_cast<int32_t>(job.AudioBitrate));
    ini.WriteInteger(first, key("Channels"), job.Channels);
    ini.WriteInteger(first, key("Interpolation"), job.Interpolation);
    ini.WriteInteger(first, key("ResizeStyle"), job.ResizeStyle);
    ini.WriteInteger(first, key("Zoom"), job.Zoom);
    ini.WriteString(first, key("AudioEncoder"), iniText(job.AudioEncoder));
    ini.WriteString(first, key("VideoEncoder"), iniText(job.VideoEncoder));
    ini.WriteInteger(first, key("Norm"), job.Norm);
    ini.WriteInteger(first, key("Formate"), job.Formate);
    // Written even when empty, so that on reading HasDevice is set and "no device" wins over the
    // base profile's device.
    ini.WriteString(first, key("Device"), iniText(job.Device));
    // May be left out because a missing Language reads as empty, and the erase above has removed
    // any earlier one.
    if (!job.AudioLanguage.isEmpty()) {
        ini.WriteString(first, key("Language"), iniText(job.AudioLanguage));
    }
}

} // namespace

void SaveJobAsProfile(const QString &userIniFile, const jobs::TTree &job, const QString &name)
{
    // Some 340 key writes and one replacement of the file: a save is all or nothing.
    settings::TIniFile(userIniFile).Update([&](settings::TCustomIniFile &ini) { writeSave(ini, job, name); });
}

std::optional<QString> ProfileDroppedBySave(const QString &userIniFile)
{
    const settings::TIniFile ini(userIniFile);
    TSavedSlot oldest;
    // A damaged slot counts as a profile that would be lost. The result may then be an empty name,
    // which differs from nullopt: something is dropped, but it has no name to show.
    if (ReadSavedSlot(ini, SavedSlotCount, oldest) == SlotState::Empty) {
        return std::nullopt;
    }
    return oldest.Name.trimmed();
}

QString DroppedProfileQuestion(const QString &newName, const QString &oldestName)
{
    // Takes care of the empty name ProfileDroppedBySave can return; the text then says "the one in
    // Save_20".
    const QString oldest = oldestName.isEmpty() ? QStringLiteral("the one in Save_%1").arg(SavedSlotCount)
                                                : QStringLiteral("\"%1\"").arg(oldestName);
    // The number is filled in first and both names together in one call, so a name containing "%3"
    // is shown as typed.
    return QStringLiteral("You already have %1 saved profiles, as many as the program keeps.\r"
                          "Saving \"%2\" removes the oldest of them, %3, for good.\r\r"
                          "Click OK to save and remove it, or Cancel to keep your saved profiles as they are.")
        .arg(SavedSlotCount)
        .arg(newName, oldest);
}

QString DamagedSlotsMessage(const QStringList &damaged)
{
    if (damaged.isEmpty()) {
        return QString();
    }
    // One slot gets the singular text; from two on the count is given. The slots follow, one per
    // line.
    const QString head = damaged.size() == 1
                             ? QStringLiteral("A saved profile in User.ini is damaged and was left out:")
                             : QStringLiteral("%1 saved profiles in User.ini are damaged and were left out:").arg(damaged.size());
    return head + QLatin1Char('\r') + damaged.join(QLatin1Char('\r'));
}

// Id, Extension, Device and the choice lists stay those of jobProfile; only name, category, the
// fourteen parameters and the language are replaced.
TFormat SavedJobFormat(const TFormat &jobProfile, const jobs::TTree &job, const QString &name)
{
    TFormat f = jobProfile;
    f.Name = name;
    f.Category = UserDefinedCategory;
    PutParameters(f, ParametersOf(job));
    f.Language = job.AudioLanguage;
    return f;
}

// The result has twenty entries whatever the input length: with newIndex 40, {30, 31} becomes {40,
// 30, 31, -1, ...}. It mirrors the section moves in writeSave, and a twentieth input entry is left
// out.
QVector<int> ShiftSavedSlots(const QVector<int> &slotIndexes, int newIndex)
{
    QVector<int> shifted{newIndex};
    for (int i = 0; i < SavedSlotCount - 1; ++i) {
        shifted.append(slotIndexes.value(i, -1));
    }
    return shifted;
}

// Keeps the slot order and skips empty slots (-1) and indexes past the catalogue: {40, -1, 30}
// with 41 entries gives {40, 30}.
QVector<int> UserDefinedEntries(const QVector<int> &slotIndexes, int catalogueSize)
{
    QVector<int> entries;
    for (int i = 0; i < SavedSlotCount && i < slotIndexes.size(); ++i) {
        const int index = slotIndexes.at(i);
        if (index >= 0 && index < catalogueSize) {
            entries.append(index);
        }
    }
    return entries;
}

} // namespace profiles
