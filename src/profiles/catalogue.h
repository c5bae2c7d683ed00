// Reading the profile catalogue: format.dat, then the saved profiles of User.ini,
// and the current profile from Setup.ini.
#pragma once

#include "profiles/tformat.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace profiles {

// The catalogue state the main window keeps for the whole run.
struct TCatalogue {
    TFormats Formats;
    int LastBaseFormat = -1;   // index of the last profile read from format.dat
    int CurrentProfile = 0;    // profile given to new files, shown on the profile bar
    int CurrentCategory = 0;   // Category of the current profile
    QString CurrentProfileName; // its Name without any "&"
    // Catalogue index of the profile in Save_1 ... Save_20 of User.ini; -1 for
    // an empty or damaged slot.
    QVector<int> SavedSlotIndexes;
    // The User.ini slots left out as damaged, one line each ("Save_3 \"Mine\":
    // Frame_Rate is missing"), for the warning shown once at start-up.
    QStringList DamagedSlots;
};

// Reads format.dat (whole file, CR LF or LF) into formats, in file order, without
// sorting. False when the file is missing, unreadable or malformed (a number that
// is not a number, a missing line, no "</Product>"): the caller treats all three
// alike. `error` says what was wrong, for the log.
bool ReadFormatDat(const QString &fileName, TFormats &formats, QString *error = nullptr);

// Stable exchange sort by Category, then the renumbering of the categories.
void SortAndRenumber(TFormats &formats);

// Appends the used "Save_1" ... "Save_20" slots of User.ini (a missing file adds
// nothing, a damaged slot is skipped and listed in `damaged`); slotIndexes gets
// each slot's catalogue index.
void AppendUserProfiles(const QString &userIniFile, TFormats &formats, int lastBaseFormat,
                        QVector<int> *slotIndexes = nullptr, QStringList *damaged = nullptr);

// format.dat, sort, renumber, LastBaseFormat, then User.ini; the files are looked
// up in programDir (User.ini where common::UserPath puts it). False when
// format.dat cannot be read.
bool LoadCatalogue(const QString &programDir, TCatalogue &catalogue, QString *error = nullptr);

// CurrentProfile from Setup.ini [ProFiles] Default (an index that names no
// profile falls back to 0), then CurrentCategory and CurrentProfileName.
void ReadCurrentProfile(const QString &setupIniFile, TCatalogue &catalogue);

} // namespace profiles
