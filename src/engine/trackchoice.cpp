/*
 * Chooses a track by its index from the marks a file gives its tracks. Each function scans in file
 * order, so the lowest matching index wins, and -1 means no track.
 */
#include "engine/trackchoice.h"

namespace engine {

int defaultAudioTrack(const std::vector<TrackMarks> &tracks, const std::string &language)
{
    std::vector<int> pool;
    for (int i = 0; i < static_cast<int>(tracks.size()); ++i) {
        if (!language.empty() && tracks[i].language == language) {
            pool.push_back(i);
        }
    }
    // No track in the wanted language, or none asked for: the whole list competes, so a wrong
    // language never leaves a file without sound.
    if (pool.empty()) {
        for (int i = 0; i < static_cast<int>(tracks.size()); ++i) {
            pool.push_back(i);
        }
    }
    for (int i : pool) {
        if (tracks[i].isDefault) {
            return i;
        }
    }
    return pool.empty() ? -1 : pool.front();
}

int defaultSubtitleTrack(const std::vector<TrackMarks> &tracks, bool forcedOnly, const std::string &language)
{
    const int count = static_cast<int>(tracks.size());
    if (forcedOnly) {
        int any = -1;
        for (int i = 0; i < count; ++i) {
            if (tracks[i].forced && !tracks[i].bitmap) {
                if (!language.empty() && tracks[i].language == language) {
                    return i;
                }
                // Keeps the first forced text track as fallback while the search for the language
                // goes on.
                any = any < 0 ? i : any;
            }
        }
        return any;
    }
    // Two passes, so a default track at index 3 still beats a forced one at index 0. The language
    // plays no part here.
    for (int i = 0; i < count; ++i) {
        if (tracks[i].isDefault) {
            return i;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (tracks[i].forced) {
            return i;
        }
    }
    return -1;
}

int forcedPartOf(const std::vector<TrackMarks> &tracks, int chosen)
{
    if (chosen < 0 || chosen >= static_cast<int>(tracks.size())) {
        return -1;
    }
    if (tracks[chosen].forced || tracks[chosen].bitmap) {
        return chosen;
    }
    for (int i = 0; i < static_cast<int>(tracks.size()); ++i) {
        if (tracks[i].forced && !tracks[i].bitmap && tracks[i].language == tracks[chosen].language) {
            return i;
        }
    }
    return -1;
}

} // namespace engine
