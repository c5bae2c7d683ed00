// Saved user profiles: the twenty "Save_<n>" slots of User.ini as they are read
// at start-up and rewritten by "Save as", the names a saved profile may take,
// and the output parameters a job shares with its profile.
#pragma once

#include "jobs/ttree.h"
#include "profiles/tformat.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>
#include <optional>

namespace settings {
class TCustomIniFile;
} // namespace settings

namespace profiles {

inline constexpr int SavedSlotCount = 20; // Save_1 (newest) ... Save_20 (oldest)
inline constexpr int UserDefinedCategory = 5;
// Long enough for any sensible description of a device setting, short enough
// for the menu caption and the profile column.
inline constexpr int MaxProfileNameLength = 60;

// "Save_" followed by the slot number.
QString SlotSection(int slot);

// One slot's keys, with the defaults a missing key takes.
struct TSavedSlot {
    int32_t Index = -1; // catalogue profile it was made from; -1 marks an empty slot
    QString Name;
    int32_t CategoryId = -1;
    int32_t Width = -1;
    int32_t Height = -1;
    int64_t VideoBitrate = -1;
    double FrameRate = -1.0;
    int64_t SampleRate = -1;
    int64_t AudioBitrate = -1;
    int32_t Channels = -1;
    int32_t Interpolation = -1;
    int32_t ResizeStyle = -1;
    int32_t Zoom = -1;
    QString AudioEncoder;
    QString VideoEncoder;
    int32_t Norm = -1;
    int32_t Formate = -1;
    // The target device of the profile it was made from. Optional: files
    // written before it existed leave it out, and the base profile's stands.
    bool HasDevice = false;
    QString Device;
    // The preferred sound language (optional as well; older files have none).
    QString Language;
};

enum class SlotState { Empty, Used, Damaged };

// Reads one slot. A slot without Index, or with Index -1, is empty. A used slot
// is damaged when it lacks any key "Save as" writes, or when a number key holds
// something that is not a number or a number no profile can have (a negative
// size, a frame rate past 1000, ...); `why` then says which key and how (its
// Name is still read where it can be). Damage in one slot never affects another.
SlotState ReadSavedSlot(const settings::TCustomIniFile &ini, int slot, TSavedSlot &out, QString *why = nullptr);

// The catalogue entry for a used slot: the base profile when Index names one
// of the shipped profiles (0 ... lastBaseFormat), the slot's own values over it.
TFormat SavedSlotFormat(const TSavedSlot &slot, const TFormats &formats, int lastBaseFormat);

// The fourteen output parameters a job shares with its profile.
struct TProfileParameters {
    int32_t Width = 0;
    int32_t Height = 0;
    int64_t VideoBitrate = 0;
    double FrameRate = 0;
    int64_t SampleRate = 0;
    int64_t AudioBitrate = 0;
    int32_t Channels = 0;
    int32_t Interpolation = 0;
    int32_t ResizeStyle = 0;
    int32_t Zoom = 0;
    QString AudioEncoder;
    QString VideoEncoder;
    int32_t Norm = 0;
    int32_t Formate = 0;
};

TProfileParameters ParametersOf(const jobs::TTree &job);
TProfileParameters ParametersOf(const TFormat &profile);
void PutParameters(jobs::TTree &job, const TProfileParameters &p);
void PutParameters(TFormat &profile, const TProfileParameters &p);

// Why a typed name cannot be used (a text for the user), or empty when it can.
// `name` is taken trimmed; savedNames are the names of the saved profiles.
QString ProfileNameProblem(const QString &name, const QStringList &savedNames);

// "Save as": every slot moves one down (the old Save_20 is dropped), the job's
// values go into Save_1. Values move byte for byte, so 29.97 stays 29.97, a
// name in another encoding keeps its bytes and a damaged slot stays exactly as
// damaged as it was. The file is replaced once. Throws the INI class's
// "Unable to write to ..." when the file cannot be read or written.
void SaveJobAsProfile(const QString &userIniFile, const jobs::TTree &job, const QString &name);

// The name of the profile the next "Save as" would drop (the one in Save_20,
// used or damaged), or nothing when that slot is empty.
std::optional<QString> ProfileDroppedBySave(const QString &userIniFile);
// The question asked before that profile is dropped (OK saves, Cancel keeps).
QString DroppedProfileQuestion(const QString &newName, const QString &oldestName);

// The warning shown at start-up about slots that were left out; one line per
// slot as the catalogue lists them. Empty when there are none.
QString DamagedSlotsMessage(const QStringList &damaged);

// The catalogue record "Save as" appends: the job's profile with the new name,
// category "User Defined" and the job's fourteen parameters.
TFormat SavedJobFormat(const TFormat &jobProfile, const jobs::TTree &job, const QString &name);

// Catalogue index of each slot (index 0 = Save_1) after a save appended
// newIndex: the new one first, the others one down, the last dropped.
QVector<int> ShiftSavedSlots(const QVector<int> &slotIndexes, int newIndex);

// The catalogue indexes the "User Defined" submenu lists, newest first.
QVector<int> UserDefinedEntries(const QVector<int> &slotIndexes, int catalogueSize);

} // namespace profiles
