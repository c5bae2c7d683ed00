// The frame effects of a job: the twelve values, the region they apply to,
// the old-film scratch lines and clip, and the chain that applies them. The
// conversion hook runs the chain on every frame of a job with effects; the
// effect editor runs the same chain on its preview.
#pragma once

#include "engine/bitmap24.h"

#include <cstdint>
#include <random>
#include <vector>

namespace engine {
class TAVProbe;
}

namespace jobs {
struct TTree;
}

namespace convert {

// The twelve values of a job (0 = off).
struct TEffectValues {
    int32_t Brightness = 0;
    int32_t Mosaic = 0;
    int32_t Contrast = 0;
    int32_t Saturation = 0;
    int32_t Blur = 0;
    int32_t Sharpen = 0;
    int32_t Emboss = 0;
    int32_t Noise = 0;
    int32_t OldFilm = 0;
    int32_t Red = 0;
    int32_t Green = 0;
    int32_t Blue = 0;

    static TEffectValues of(const jobs::TTree &job);
    void storeInto(jobs::TTree &job) const;
    bool operator==(const TEffectValues &) const = default;
};

// What the frame routine needs of a job: a copy, so that the conversion thread
// never reads the job record the user-interface thread owns.
struct TEffectSettings {
    int32_t Id = 0;
    TEffectValues Values;
    bool WholeFrame = false;
    int32_t Left = 0; // source pixels; right and bottom exclusive
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;

    static TEffectSettings of(const jobs::TTree &job);
};

// One old-film scratch: a black vertical line that drifts sideways and dies.
struct TOLDLine {
    double X = 0;          // column, pixels
    uint32_t Color = 0;    // black
    double Drift = 0;      // added to X after each frame
    int32_t Life = 0;      // frames left
    int32_t LineWidth = 1; // 1..3, kept but not drawn
    bool Expired = false;

    // A new line somewhere below width, with random drift and life.
    static TOLDLine random(int width, std::mt19937 &generator);
    // Draws the line on picture, then moves it on by one frame. Returns the
    // column drawn, or -1 when the line lay outside the picture.
    int draw(engine::Bitmap24 &picture);
};

// The program-wide set of scratch lines, shared by every job and the effect
// editor. Used only by the user-interface thread, or by the conversion thread's
// hook during a run while the modal progress dialog keeps the editor closed.
std::vector<TOLDLine> &ScratchLines();

// The effect editor's refill for a new old-film value: value div 5 + 1 lines
// starting below width.
void RefillScratchLines(std::vector<TOLDLine> &lines, int oldFilm, int width, std::mt19937 &generator);

// Where the old-film step takes its pictures from.
class OldFilmClip
{
  public:
    virtual ~OldFilmClip() = default;
    // The next picture of the clip (the clip advances two pictures per call,
    // rewinding at its end); false when the clip gives none.
    virtual bool nextPicture(engine::Bitmap24 &picture) = 0;
};

// The old-film clip held in a probe. A clip that yields no picture even after
// being rewound a few times (damaged, truncated, missing) gives none for that
// call rather than retrying forever.
class ProbeFilmClip final : public OldFilmClip
{
  public:
    explicit ProbeFilmClip(engine::TAVProbe *probe) : m_probe(probe) {}
    bool nextPicture(engine::Bitmap24 &picture) override;

    // Failed decodes tolerated per picture before giving up on it.
    static constexpr int kMaxAttempts = 8;

  private:
    engine::TAVProbe *m_probe;
};

// The chain of operations over a region picture. Keeps its working pictures
// and random generator between calls; one chain is used by one thread at a time.
class EffectChain
{
  public:
    EffectChain();

    // Old film (when on), then the twelve steps in their fixed order. film may
    // be null: the old-film blend is then skipped.
    void run(engine::Bitmap24 &region, const TEffectValues &values, std::vector<TOLDLine> &lines, OldFilmClip *film);

    // The old-film step alone: scratches, their break-up, the clip blend.
    void oldFilmStep(engine::Bitmap24 &region, std::vector<TOLDLine> &lines, OldFilmClip *film);

    std::mt19937 &generator() { return m_generator; }

  private:
    std::mt19937 m_generator;
    std::vector<uint8_t> m_columnsBefore; // the scratch columns before the lines
    engine::Bitmap24 m_clipPicture;
};

// The region of settings on a picture of this size: the whole picture when
// WholeFrame, else the stored edges limited to the picture (a region stored
// for a picture of another size keeps what lies inside). Empty when nothing is left.
struct TRegion {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool isEmpty() const { return Right <= Left || Bottom <= Top; }
};
TRegion EffectRegion(const TEffectSettings &settings, int width, int height);

// Cuts out the region, runs the chain over it and puts it back. With
// WholeFrame the settings' edges become the whole picture (the caller hands
// them back to the job). Returns false when the picture was left as it was.
bool ApplyEffects(engine::Bitmap24 &bitmap, TEffectSettings &settings, EffectChain &chain, std::vector<TOLDLine> &lines,
                  OldFilmClip *film);

// The rectangle (left, top, right, bottom exclusive) of source copied into a
// new picture, and a picture drawn into target at (left, top); both clipped.
void CopyRect(const engine::Bitmap24 &source, int left, int top, int right, int bottom, engine::Bitmap24 &out);
void DrawAt(const engine::Bitmap24 &picture, engine::Bitmap24 &target, int left, int top);

} // namespace convert
