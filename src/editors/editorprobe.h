// What the crop and effect editors share around their own media probe.
#pragma once

#include <QString>

#include <memory>
#include <string>

namespace engine {
class TAVProbe;
class Bitmap24;
} // namespace engine

namespace editors {

// A probe with the media libraries loaded from the program folder's LibAV;
// when they cannot be loaded the user is warned and the probe is still made,
// so the dialog exists and refuses files later.
std::unique_ptr<engine::TAVProbe> MakeEditorProbe();

// A path as the engine takes it (the file system's encoding).
std::string LocalPath(const QString &path);

// What activation finds in the file: no picture (the dialog closes), the
// first picture only (shown, then the dialog closes), or the first picture
// with the probe already on the next one, where the playing preview goes on.
enum class FirstPicture { None, Only, More };
FirstPicture ReadFirstPicture(engine::TAVProbe &probe, const QString &file, engine::Bitmap24 &picture);

// Repaints and timers, not the user's clicks: a preview tick finds Rendering set.
void ProcessPendingPaints();

} // namespace editors
