// Interlaced sources: how a stream's pictures were taken (its field order, or
// a comb count over its first seconds when the stream does not say), and how
// the conversion, the player and the probe deinterlace them.
#pragma once

#include <atomic>
#include <string>

namespace engine {

// The "Deinterlace" preference: Automatic deinterlaces what the stream or the
// comb count shows to be interlaced, Always every picture, Never none.
enum class DeinterlaceMode { Never, Automatic, Always };

// "auto", "on"/"always"/"1", "off"/"never"/"0"; false for anything else.
bool parseDeinterlaceMode(const std::string &text, DeinterlaceMode &mode);

enum class ScanType { Unknown, Progressive, TopFieldFirst, BottomFieldFirst };

// What a stream's field order (AVFieldOrder) says; Unknown when it says
// nothing, Progressive when it says so.
ScanType flaggedScan(int fieldOrder);
inline bool isInterlaced(ScanType scan)
{
    return scan == ScanType::TopFieldFirst || scan == ScanType::BottomFieldFirst;
}

// libavfilter's idet verdicts, one per picture (its single-frame detection).
struct CombCounts {
    int topFirst = 0;
    int bottomFirst = 0;
    int progressive = 0;
    int undetermined = 0;
    int pictures() const { return topFirst + bottomFirst + progressive + undetermined; }
};

// The verdict of the counts: interlaced (with its field order) or progressive.
ScanType judgeCombs(const CombCounts &counts);

// Decodes the first seconds of a video stream (streamIndex, or the first video
// stream when -1) and counts combed pictures. False when the file or stream
// cannot be read; `abort` (may be null) cuts the work short.
bool countCombs(const std::string &fileName, const std::string &format, int streamIndex,
                const std::atomic<bool> *abort, CombCounts &counts);

// What to do with a stream's pictures: bwdif at the frame rate, one picture
// out for each picture in.
struct DeinterlacePlan {
    bool on = false;
    // Every picture, not only those the decoder marks as interlaced (a stream
    // whose flags say nothing, found combed by the count).
    bool allPictures = false;
    int parity = -1; // -1 each picture's own flag, 0 top field first, 1 bottom field first
    std::string filter() const;
};

// The plan for a stream under `mode`. `detect` is asked only when the stream's
// flags do not settle it (it may run countCombs); it returns a judged scan.
template <typename Detect> DeinterlacePlan planDeinterlace(DeinterlaceMode mode, ScanType flagged, Detect detect)
{
    DeinterlacePlan plan;
    if (mode == DeinterlaceMode::Never) {
        return plan;
    }
    if (isInterlaced(flagged)) {
        // The stream's own flags are trusted, picture by picture: in Automatic
        // a picture the decoder marks progressive (film coded as progressive
        // frames with repeated fields, a progressive clip in an interlaced
        // stream) passes untouched.
        plan.on = true;
        plan.allPictures = mode == DeinterlaceMode::Always;
        return plan;
    }
    const ScanType found = detect();
    if (isInterlaced(found) || mode == DeinterlaceMode::Always) {
        plan.on = true;
        plan.allPictures = true;
        // Unmarked pictures say nothing of their field order: the count does,
        // else top field first, the order of HD and of most discs.
        plan.parity = found == ScanType::BottomFieldFirst ? 1 : 0;
    }
    return plan;
}

} // namespace engine
