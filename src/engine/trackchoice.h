// Which sound and subtitle track a conversion takes when the user leaves the
// choice to the file: one rule for the engine, the settings dialog and the
// command line.
#pragma once

#include <string>
#include <vector>

namespace engine {

// What a file says of one of its tracks.
struct TrackMarks {
    std::string language; // lower case, "eng"; empty when not said
    bool isDefault = false;
    bool forced = false;
    bool bitmap = false; // subtitles as pictures
};

// The sound track the file marks as default, else the first; among the tracks
// in `language` when there are any. An index into `tracks`, -1 without tracks.
int defaultAudioTrack(const std::vector<TrackMarks> &tracks, const std::string &language);

// The subtitle track taken when none is chosen: one the file marks as default,
// else one marked forced, else none (-1). With forcedOnly a forced text track,
// in `language` when there is one.
int defaultSubtitleTrack(const std::vector<TrackMarks> &tracks, bool forcedOnly, const std::string &language);

// With "forced only", what remains of a chosen track: itself when it is forced
// or pictures (whose forced parts are marked inside), else a forced text track
// of its language, else none (-1).
int forcedPartOf(const std::vector<TrackMarks> &tracks, int chosen);

} // namespace engine
