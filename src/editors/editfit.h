// What becomes of a job's edits when its source file is replaced by another
// of the same name (found changed at a start or when a run starts, and probed
// again): a clip range past the new end is shortened or removed; a crop or an
// effect area drawn on a picture of another size is removed, since it would
// cut or paint another part of the picture, or nothing at all. Each change is
// said in a note row under the job, never silently.
#pragma once

#include "jobs/ttree.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace editors {

struct TEditFit {
    bool clipRemoved = false;   // the "Clip" rows go
    bool clipChanged = false;   // the "Clip" rows show the new range
    bool cropRemoved = false;   // the "Crop" rows go
    bool effectRemoved = false; // the "Effect" rows go
    QStringList notes;          // one note row each, "Source changed: ..."
    bool changed() const { return clipRemoved || clipChanged || cropRemoved || effectRemoved; }
};

// Fits the edits of `job` (its probe values already refreshed) to its source;
// `before` is the record as it was before the source was probed again.
TEditFit FitEditsToSource(jobs::TTree &job, const jobs::TTree &before);

// The texts of the detail rows under a "Clip" row.
QStringList ClipDetailTexts(int64_t clipStart, int64_t clipEnd);

} // namespace editors
