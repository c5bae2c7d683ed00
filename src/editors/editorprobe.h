// What the crop and effect editors share around their own media probe.
#pragma once

#include <QString>

#include <memory>
#include <string>

namespace engine {
class TAVProbe;
}

namespace editors {

// A probe with the media libraries loaded from the program folder's LibAV;
// when they cannot be loaded the user is warned and the probe is still made,
// so the dialog exists and refuses files later.
std::unique_ptr<engine::TAVProbe> MakeEditorProbe();

// A path as the engine takes it (the file system's encoding).
std::string LocalPath(const QString &path);

// Repaints and timers, not the user's clicks: a preview tick finds Rendering set.
void ProcessPendingPaints();

} // namespace editors
