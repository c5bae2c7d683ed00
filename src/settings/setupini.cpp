/*
 * Maps each setting to a key of Setup.ini behind a typed getter and setter. Apart from the Recent
 * slots and the reading of the window placement, these go through the small read and write helpers
 * at the end, and a fresh TIniFile is opened on path() for each access, so no value is cached.
 * Range checks sit on the reading side: setters store the number they are given, and a getter that
 * needs a range replaces or limits what does not fit. The four numbers of the window placement
 * count only as a complete set.
 */
#include "settings/setupini.h"

#include "common/installation.h"
#include "settings/tinifile.h"

#include <algorithm>
#include <utility>

namespace settings {

namespace keys = setupkeys;
namespace defaults = setupdefaults;

namespace {

// Keeps a folder that already ends in a slash from giving a double one: "C:/App/" and "C:/App"
// both lead to "C:/App/Complete.wav".
QString joined(const QString &folder, const QString &name)
{
    if (folder.endsWith(QLatin1Char('/'))) {
        return folder + name;
    }
    return folder + QLatin1Char('/') + name;
}

} // namespace

// Gives 1 for 3 cores and 2 for 4 as well as for 16.
int setupdefaults::SimultaneousFor(int cores)
{
    return cores < 4 ? 1 : 2;
}

SetupIni::SetupIni(QString programDir) : m_programDir(std::move(programDir)) {}

QString SetupIni::pathFor(const QString &programDir)
{
    return common::UserPath(programDir, common::UserFile::SetupIni);
}

// The slot goes into the name unchecked, so the caller keeps it within 1 ... RecentSlots; slot 3
// gives "Recent_3".
QString SetupIni::recentKey(int slot)
{
    return QStringLiteral("Recent_%1").arg(slot);
}

QString SetupIni::path() const
{
    return pathFor(m_programDir);
}

QString SetupIni::defaultOutputDir() const
{
    return common::UserPath(m_programDir, common::UserFile::Output);
}

QString SetupIni::defaultSnapshot() const
{
    return common::UserPath(m_programDir, common::UserFile::Snapshot);
}

QString SetupIni::defaultSoundFile() const
{
    return joined(m_programDir, QStringLiteral("Complete.wav"));
}

QString SetupIni::outputDir() const
{
    return readText(keys::Setup, keys::OutputDir, defaultOutputDir());
}

void SetupIni::setOutputDir(const QString &folder)
{
    writeText(keys::Setup, keys::OutputDir, folder);
}

QString SetupIni::snapshot() const
{
    return readText(keys::Setup, keys::Snapshot, defaultSnapshot());
}

void SetupIni::setSnapshot(const QString &folder)
{
    writeText(keys::Setup, keys::Snapshot, folder);
}

QString SetupIni::soundFile() const
{
    return readText(keys::Setup, keys::SoundFile, defaultSoundFile());
}

void SetupIni::setSoundFile(const QString &file)
{
    writeText(keys::Setup, keys::SoundFile, file);
}

int SetupIni::snapshotCount() const
{
    const int count = readInt(keys::Setup, keys::Snapshot_count, defaults::Snapshot_count);
    // A count cannot be negative: -5 in the file reads as 0. There is no upper limit.
    return count < 0 ? 0 : count;
}

void SetupIni::setSnapshotCount(int count)
{
    writeInt(keys::Setup, keys::Snapshot_count, count);
}

int SetupIni::snapshotFormat() const
{
    return readChoice(keys::Snapshot_format, defaults::Snapshot_format, defaults::SnapshotFormatCount);
}

void SetupIni::setSnapshotFormat(int format)
{
    writeInt(keys::Setup, keys::Snapshot_format, format);
}

int SetupIni::threadMode() const
{
    return readChoice(keys::ThreadMode, defaults::ThreadMode, defaults::ThreadModeCount);
}

void SetupIni::setThreadMode(int mode)
{
    writeInt(keys::Setup, keys::ThreadMode, mode);
}

bool SetupIni::sound() const
{
    return readBool(keys::Sound, defaults::Sound);
}

void SetupIni::setSound(bool on)
{
    writeBool(keys::Sound, on);
}

bool SetupIni::clipMode() const
{
    return readBool(keys::ClipMode, defaults::ClipMode);
}

void SetupIni::setClipMode(bool accuracy)
{
    writeBool(keys::ClipMode, accuracy);
}

bool SetupIni::update() const
{
    return readBool(keys::Update, defaults::Update);
}

void SetupIni::setUpdate(bool on)
{
    writeBool(keys::Update, on);
}

int SetupIni::autoupdate() const
{
    return readChoice(keys::Autoupdate, defaults::Autoupdate, defaults::AutoupdateCount);
}

void SetupIni::setAutoupdate(int interval)
{
    writeInt(keys::Setup, keys::Autoupdate, interval);
}

QString SetupIni::date() const
{
    return readText(keys::Setup, keys::Date, defaults::Date);
}

void SetupIni::setDate(const QString &yyyyMmDd)
{
    writeText(keys::Setup, keys::Date, yyyyMmDd);
}

int SetupIni::dateCount() const
{
    return readInt(keys::Setup, keys::Date_count, defaults::Date_count);
}

void SetupIni::setDateCount(int count)
{
    writeInt(keys::Setup, keys::Date_count, count);
}

int SetupIni::defaultProfile() const
{
    return readInt(keys::ProFiles, keys::Default, defaults::Default);
}

void SetupIni::setDefaultProfile(int index)
{
    writeInt(keys::ProFiles, keys::Default, index);
}

int SetupIni::recent(int slot) const
{
    // The default of -1 makes a slot that was never written look the same as one emptied with
    // setRecent(slot, -1).
    return TIniFile(path()).ReadInteger(keys::ProFiles, recentKey(slot), defaults::Recent);
}

void SetupIni::setRecent(int slot, int index)
{
    TIniFile(path()).WriteInteger(keys::ProFiles, recentKey(slot), index);
}

QString SetupIni::lastClickRoot() const
{
    return readText(keys::LastClick, keys::Root, QString());
}

void SetupIni::setLastClickRoot(const QString &name)
{
    writeText(keys::LastClick, keys::Root, name);
}

int SetupIni::lastClickSubitem() const
{
    return readInt(keys::LastClick, keys::Subitem, defaults::Subitem);
}

void SetupIni::setLastClickSubitem(int position)
{
    writeInt(keys::LastClick, keys::Subitem, position);
}

QString SetupIni::addFolder() const
{
    return readText(keys::Setup, keys::AddFolder, QString());
}

void SetupIni::setAddFolder(const QString &folder)
{
    writeText(keys::Setup, keys::AddFolder, folder);
}

int SetupIni::deinterlace() const
{
    return readChoice(keys::Deinterlace, defaults::Deinterlace, defaults::DeinterlaceCount);
}

void SetupIni::setDeinterlace(int choice)
{
    writeInt(keys::Setup, keys::Deinterlace, choice);
}

bool SetupIni::showSplash() const
{
    return readBool(keys::ShowSplash, defaults::ShowSplash);
}

void SetupIni::setShowSplash(bool on)
{
    writeBool(keys::ShowSplash, on);
}

std::optional<TWindowPlacement> SetupIni::windowPlacement() const
{
    const TIniFile ini(path());
    bool ok[4] = {};
    int values[4] = {};
    const QLatin1String names[4] = {keys::Left, keys::Top, keys::Width, keys::Height};
    for (int i = 0; i < 4; ++i) {
        // Read as text with an empty default, because toInt fails on an empty string: a missing
        // key is told apart from a stored 0, which is a valid left or top.
        values[i] = ini.ReadString(keys::Window, names[i], QString()).toInt(&ok[i]);
        if (!ok[i]) {
            return std::nullopt;
        }
    }
    // Only the size must be positive; left and top may be negative, as on a screen to the left of
    // the main one.
    if (values[2] <= 0 || values[3] <= 0) {
        return std::nullopt;
    }
    TWindowPlacement placement;
    placement.Normal = QRect(values[0], values[1], values[2], values[3]);
    // A missing Maximized does not spoil the placement; it counts as false.
    placement.Maximized = ini.ReadBool(keys::Window, keys::Maximized, false);
    return placement;
}

void SetupIni::setWindowPlacement(const TWindowPlacement &placement)
{
    // Read before the first write, so the comparisons refer to the file as it was found. Without a
    // complete placement there, each "same" is false and all four numbers are written.
    const std::optional<TWindowPlacement> stored = windowPlacement();
    const QRect &r = placement.Normal;
    const QRect old = stored ? stored->Normal : QRect(0, 0, -1, -1);
    const struct {
        QLatin1String key;
        int value;
        bool same;
    } numbers[] = {
        {keys::Left, r.x(), stored && old.x() == r.x()},
        {keys::Top, r.y(), stored && old.y() == r.y()},
        {keys::Width, r.width(), stored && old.width() == r.width()},
        {keys::Height, r.height(), stored && old.height() == r.height()},
    };
    // A window moved from left 100 to 140 with the rest unchanged writes Left alone.
    for (const auto &number : numbers) {
        if (!number.same) {
            writeInt(keys::Window, number.key, number.value);
        }
    }
    // windowPlacement() reports a missing Maximized as false, so comparing values alone would
    // never create the key for a window that is not maximised; ValueExists covers that case.
    if (!stored || stored->Maximized != placement.Maximized ||
        !TIniFile(path()).ValueExists(keys::Window, keys::Maximized)) {
        writeBool(keys::Window, keys::Maximized, placement.Maximized);
    }
}

int SetupIni::simultaneous(int cores) const
{
    // Keeps the upper limit at 1 or more, so the result cannot drop to 0 when the caller passes 0
    // cores.
    cores = std::max(1, cores);
    // 0 is no valid count and serves as the sign for a missing key. It and negative numbers take
    // the machine's default, while large ones are cut: with 4 cores, 8 gives 4 and 0 gives 2.
    const int value = readInt(keys::Setup, keys::Simultaneous, 0);
    if (value < 1) {
        return defaults::SimultaneousFor(cores);
    }
    return std::min(value, cores);
}

void SetupIni::setSimultaneous(int count)
{
    writeInt(keys::Setup, keys::Simultaneous, count);
}

int SetupIni::readInt(QLatin1String section, QLatin1String key, int defaultValue) const
{
    return TIniFile(path()).ReadInteger(section, key, defaultValue);
}

int SetupIni::readChoice(QLatin1String key, int defaultValue, int count) const
{
    const int value = readInt(keys::Setup, key, defaultValue);
    // With 6 choices, 0 to 5 pass and 6 or -1 give the default. defaultValue itself is returned
    // unchecked, so it has to lie inside the range.
    return value >= 0 && value < count ? value : defaultValue;
}

bool SetupIni::readBool(QLatin1String key, bool defaultValue) const
{
    return readBool(keys::Setup, key, defaultValue);
}

bool SetupIni::readBool(QLatin1String section, QLatin1String key, bool defaultValue) const
{
    return TIniFile(path()).ReadBool(section, key, defaultValue);
}

QString SetupIni::readText(QLatin1String section, QLatin1String key, const QString &defaultValue) const
{
    return TIniFile(path()).ReadString(section, key, defaultValue);
}

// The write helpers are const because the object holds no copy of the file: only the disk changes.
// An EIniFileException from the write passes on to the caller of the setter.
void SetupIni::writeInt(QLatin1String section, QLatin1String key, int value) const
{
    TIniFile(path()).WriteInteger(section, key, value);
}

void SetupIni::writeBool(QLatin1String key, bool value) const
{
    writeBool(keys::Setup, key, value);
}

void SetupIni::writeBool(QLatin1String section, QLatin1String key, bool value) const
{
    TIniFile(path()).WriteBool(section, key, value);
}

void SetupIni::writeText(QLatin1String section, QLatin1String key, const QString &value) const
{
    TIniFile(path()).WriteString(section, key, value);
}

} // namespace settings
