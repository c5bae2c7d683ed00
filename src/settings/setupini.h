// Setup.ini: where it lives, its sections and keys, their defaults, and typed
// reads and writes. Every reader and writer of the file goes through these
// names so that the file stays one consistent table.
#pragma once

#include "engine/interlace.h"

#include <QLatin1String>
#include <QRect>
#include <QString>

#include <optional>

namespace settings {

namespace setupkeys {

inline constexpr QLatin1String Setup{"Setup"};
inline constexpr QLatin1String OutputDir{"OutputDir"};
inline constexpr QLatin1String Snapshot{"Snapshot"};
inline constexpr QLatin1String SoundFile{"SoundFile"};
inline constexpr QLatin1String Snapshot_count{"Snapshot_count"};
inline constexpr QLatin1String Snapshot_format{"Snapshot_format"};
inline constexpr QLatin1String ThreadMode{"ThreadMode"};
inline constexpr QLatin1String Sound{"Sound"};
inline constexpr QLatin1String ClipMode{"ClipMode"};
inline constexpr QLatin1String Update{"Update"};
inline constexpr QLatin1String Autoupdate{"Autoupdate"};
inline constexpr QLatin1String Date{"Date"};
inline constexpr QLatin1String Date_count{"Date_count"};

inline constexpr QLatin1String ProFiles{"ProFiles"};
inline constexpr QLatin1String Default{"Default"};
// "Recent_1" ... "Recent_10"; see SetupIni::recentKey.

inline constexpr QLatin1String LastClick{"LastClick"};
inline constexpr QLatin1String Root{"Root"};
inline constexpr QLatin1String Subitem{"Subitem"};

// [Setup] the folder files or a folder were last added from; empty: none yet.
inline constexpr QLatin1String AddFolder{"AddFolder"};

// [Setup] Preferences' "Show splash at start".
inline constexpr QLatin1String ShowSplash{"ShowSplash"};

// [Window] the main window's place, kept from one run to the next: the left,
// top, width and height of its client area (pixels of the desktop, without the
// frame), and whether it was maximised (the four numbers are then the place it
// returns to when it is restored).
inline constexpr QLatin1String Window{"Window"};
inline constexpr QLatin1String Left{"Left"};
inline constexpr QLatin1String Top{"Top"};
inline constexpr QLatin1String Width{"Width"};
inline constexpr QLatin1String Height{"Height"};
inline constexpr QLatin1String Maximized{"Maximized"};

// [Setup] Preferences' "Simultaneous conversions": how many files a run
// converts at the same time, 1 ... the number of cores.
inline constexpr QLatin1String Simultaneous{"Simultaneous"};

// [Setup] Preferences' "Deinterlace": 0 Automatic, 1 Always, 2 Never.
inline constexpr QLatin1String Deinterlace{"Deinterlace"};

} // namespace setupkeys

// Defaults of the keys that do not depend on the program folder.
namespace setupdefaults {

inline constexpr int Snapshot_count = 0;
inline constexpr int Snapshot_format = 0; // JPEG
inline constexpr int ThreadMode = 3;      // normal
inline constexpr bool Sound = true;
inline constexpr bool ClipMode = true; // "Accuracy"
inline constexpr bool Update = true;
inline constexpr int Autoupdate = 1; // every week
inline constexpr QLatin1String Date{"2010-02-02"};
inline constexpr int Date_count = 0;
inline constexpr int Default = 0;
inline constexpr int Recent = -1; // empty slot
inline constexpr int RecentSlots = 10;
inline constexpr int Subitem = -1;
inline constexpr bool ShowSplash = true;

// "Simultaneous conversions" for a machine with this many cores: one at a
// time below four cores (the encoders use every core already), two from four.
int SimultaneousFor(int cores);

inline constexpr int SnapshotFormatCount = 6;
inline constexpr int ThreadModeCount = 6;
inline constexpr int AutoupdateCount = 3;
inline constexpr int Deinterlace = 0; // Automatic
inline constexpr int DeinterlaceCount = 3;

} // namespace setupdefaults

// The engine's setting for Preferences' "Deinterlace" choice (0 Automatic, 1 Always, 2 Never).
inline engine::DeinterlaceMode DeinterlaceModeOf(int choice)
{
    return choice == 1 ? engine::DeinterlaceMode::Always
                       : choice == 2 ? engine::DeinterlaceMode::Never : engine::DeinterlaceMode::Automatic;
}

// The main window's place as [Window] keeps it.
struct TWindowPlacement {
    QRect Normal; // the client area when neither maximised nor minimised
    bool Maximized = false;
    bool operator==(const TWindowPlacement &) const = default;
};

// Typed access to one program folder's Setup.ini. Holds only the path: every
// call opens the file, reads or writes its key and closes it again, so two
// objects on the same folder never disagree. Writes raise EIniFileException.
//
// Reads of the enumerated keys (Snapshot_format, ThreadMode, Autoupdate) give
// the default for a value outside their range, and a negative snapshot count
// reads as 0, so a hand-edited file cannot put a control into a state the
// program never produces itself.
class SetupIni final
{
  public:
    explicit SetupIni(QString programDir);

    // programDir + "/Setup.ini"; a trailing separator on programDir is allowed.
    static QString pathFor(const QString &programDir);
    // "Recent_1" ... "Recent_10".
    static QString recentKey(int slot);

    const QString &programDir() const { return m_programDir; }
    QString path() const;

    QString defaultOutputDir() const;
    QString defaultSnapshot() const;
    QString defaultSoundFile() const;

    QString outputDir() const;
    void setOutputDir(const QString &folder);
    QString snapshot() const;
    void setSnapshot(const QString &folder);
    QString soundFile() const;
    void setSoundFile(const QString &file);
    int snapshotCount() const;
    void setSnapshotCount(int count);
    int snapshotFormat() const;
    void setSnapshotFormat(int format);
    int threadMode() const;
    void setThreadMode(int mode);
    bool sound() const;
    void setSound(bool on);
    bool clipMode() const;
    void setClipMode(bool accuracy);
    bool update() const;
    void setUpdate(bool on);
    int autoupdate() const;
    void setAutoupdate(int interval);
    QString date() const;
    void setDate(const QString &yyyyMmDd);
    int dateCount() const;
    void setDateCount(int count);

    int defaultProfile() const;
    void setDefaultProfile(int index);
    // slot 1 ... 10; -1 is an empty slot.
    int recent(int slot) const;
    void setRecent(int slot, int index);

    QString lastClickRoot() const;
    void setLastClickRoot(const QString &name);
    int lastClickSubitem() const;
    void setLastClickSubitem(int position);

    // How many conversions a run makes at once; a value out of 1 ... cores
    // (a file from a bigger machine) is held to that range, a missing or
    // unreadable one gives SimultaneousFor(cores).
    int simultaneous(int cores) const;
    void setSimultaneous(int count);

    // The folder last added from (Add Files, Add Folder); empty when none.
    QString addFolder() const;
    void setAddFolder(const QString &folder);

    bool showSplash() const;
    void setShowSplash(bool on);

    // What becomes of interlaced pictures: 0 Automatic, 1 Always, 2 Never
    // (the order of Preferences' list).
    int deinterlace() const;
    void setDeinterlace(int choice);

    // None when the file holds no complete placement (a missing key or a
    // width or height that is not a positive number).
    std::optional<TWindowPlacement> windowPlacement() const;
    // Writes only the keys whose values differ from the file's: the window
    // usually comes back where it was, and then nothing is written.
    void setWindowPlacement(const TWindowPlacement &placement);

  private:
    int readInt(QLatin1String section, QLatin1String key, int defaultValue) const;
    int readChoice(QLatin1String key, int defaultValue, int count) const;
    bool readBool(QLatin1String key, bool defaultValue) const;
    bool readBool(QLatin1String section, QLatin1String key, bool defaultValue) const;
    QString readText(QLatin1String section, QLatin1String key, const QString &defaultValue) const;
    void writeInt(QLatin1String section, QLatin1String key, int value) const;
    void writeBool(QLatin1String key, bool value) const;
    void writeBool(QLatin1String section, QLatin1String key, bool value) const;
    void writeText(QLatin1String section, QLatin1String key, const QString &value) const;

    QString m_programDir;
};

} // namespace settings
