// The picture operations behind the frame effects, on the engine's 24-bit
// bitmaps (blue, green, red; top row first). The effects were designed for
// pictures stored bottom-up: "the first row" of an operation is the BOTTOM row
// of the picture, and the in-place passes (blur, five-point filter) walk the
// rows from the last stored row of a Bitmap24 to its first, so that the row
// below a pixel is already changed and the row above is not yet.
// Everything is integer and table driven; "div" truncates toward zero.
#pragma once

#include "engine/bitmap24.h"

#include <array>
#include <cstdint>
#include <random>

namespace convert {

using CurveTable = std::array<uint8_t, 256>;

// Fills table[p..q] with the ramp from value a at index p to value b at index q
// (16.16 fixed point, low 8 bits kept). Nothing when q <= p; indexes outside
// 0..255 are not written.
void FillRamp(CurveTable &table, int a, int p, int b, int q);

// Lightness curve of amount a (-255..255; beyond counts as the limit).
CurveTable LightnessTable(int a);
// Contrast curve of amount a (-255..255; beyond counts as the limit).
CurveTable ContrastTable(int a);

// t applied after first: (t o first)[i] = t[first[i]].
CurveTable Compose(const CurveTable &first, const CurveTable &then);

// Applies one table per channel to every pixel.
void ApplyCurves(engine::Bitmap24 &picture, const CurveTable &blue, const CurveTable &green, const CurveTable &red);
void Lightness(engine::Bitmap24 &picture, int blue, int green, int red);
void Contrast(engine::Bitmap24 &picture, int blue, int green, int red);

// Saturation with factor k: 256 keeps the colours' distance from grey as it
// is, smaller factors move towards grey, larger ones away from it.
void Saturation(engine::Bitmap24 &picture, int k);

// s x s blocks from the bottom-left corner, each filled with one of its pixels.
// With curve, every byte also goes through that table: the same as the curve
// before or after the mosaic (a pixel copied is a pixel curved), for the price
// of curving only the pixels copied.
void Mosaic(engine::Bitmap24 &picture, int s, const CurveTable *curve = nullptr);

// One in-place blur pass with sample distance d (d >= 1).
void BlurPass(engine::Bitmap24 &picture, int d);

// Weights of the five-point filter: the two pixels of the row d below (A),
// the pixel itself (P), the two pixels of the row d above (B).
struct FivePointWeights {
    int belowLeft = 0;
    int belowRight = 0;
    int centre = 0;
    int aboveLeft = 0;
    int aboveRight = 0;
    constexpr bool operator==(const FivePointWeights &) const = default;
};
inline constexpr FivePointWeights SharpenWeights{1, 1, -10, 1, 1};
inline constexpr FivePointWeights EmbossWeights{4, 4, 10, -4, -4};
void FivePointFilter(engine::Bitmap24 &picture, int d, const FivePointWeights &w);

// Each colour byte plus a random number in 0 - n div 2 .. n - 1 - n div 2.
// seed makes the result reproducible; each band of rows draws its own numbers.
void Noise(engine::Bitmap24 &picture, int n, uint32_t seed);

// target keeps its size and receives source resized by bilinear interpolation.
void ResizeBilinear(const engine::Bitmap24 &source, engine::Bitmap24 &target);

// Each byte of picture becomes (picture byte x other byte) div 256; both the same size.
void MultiplyBlend(engine::Bitmap24 &picture, const engine::Bitmap24 &other);

// MultiplyBlend with source resized to the picture by ResizeBilinear, in one
// pass and without the resized picture.
void MultiplyResized(engine::Bitmap24 &picture, const engine::Bitmap24 &source);

// Steps that change each pixel on its own, in this order: noise, saturation,
// one table per channel. One pass over the picture does all that are on; the
// result equals Noise, Saturation and ApplyCurves one after the other.
struct PixelSteps {
    int noise = 0; // amplitude n of Noise; 0 = off
    uint32_t seed = 0;
    bool saturate = false;
    int factor = 256; // k of Saturation
    bool curves = false;
    CurveTable blue{};
    CurveTable green{};
    CurveTable red{};
};
void ApplyPixelSteps(engine::Bitmap24 &picture, const PixelSteps &steps);

} // namespace convert
