#include "convert/pixelops.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace convert {

namespace {

using engine::Bitmap24;

uint8_t clampByte(int v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Below this many pixels a second thread costs more than it saves.
constexpr int64_t kParallelPixels = 160 * 1024;

// Runs work(firstRow, endRow) over bands of rows, one band per core, for the
// operations whose rows do not depend on each other. Rows are storage rows.
void forRowBands(const Bitmap24 &picture, const std::function<void(int, int, int)> &work)
{
    const int height = picture.height();
    const int64_t pixels = static_cast<int64_t>(picture.width()) * height;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int bands = pixels < kParallelPixels ? 1 : std::min(cores, std::max(1, height / 16));
    if (bands <= 1) {
        work(0, height, 0);
        return;
    }
    std::vector<std::thread> helpers;
    helpers.reserve(bands - 1);
    const int step = (height + bands - 1) / bands;
    for (int b = 1; b < bands; ++b) {
        const int first = std::min(height, b * step);
        const int end = std::min(height, first + step);
        // Runs in a helper thread of this call; the bands share no bytes.
        helpers.emplace_back([&work, first, end, b] { work(first, end, b); });
    }
    work(0, std::min(height, step), 0);
    for (std::thread &t : helpers) {
        t.join();
    }
}

int clampAmount(int a)
{
    return std::clamp(a, -255, 255);
}

// A small, fast generator; the effects need no particular one.
struct XorShift32 {
    uint32_t state;
    explicit XorShift32(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // A whole number 0 .. n - 1 (n >= 1).
    int below(int n) { return static_cast<int>((static_cast<uint64_t>(next()) * static_cast<uint32_t>(n)) >> 32); }
};

} // namespace

void FillRamp(CurveTable &table, int a, int p, int b, int q)
{
    if (q <= p) {
        return;
    }
    const int64_t step = (static_cast<int64_t>(b - a + 1) * 65536) / (q - p);
    for (int i = p; i <= q; ++i) {
        if (i < 0 || i > 255) {
            continue;
        }
        const int64_t v = (static_cast<int64_t>(a) * 65536 + (i - p) * step) / 65536;
        table[i] = static_cast<uint8_t>(v & 0xFF);
    }
}

CurveTable LightnessTable(int a)
{
    a = clampAmount(a);
    CurveTable t{};
    if (a >= 0) {
        FillRamp(t, a, 0, 255, 255);
    } else {
        FillRamp(t, 0, 0, 255 + a, 255);
    }
    return t;
}

CurveTable ContrastTable(int a)
{
    a = clampAmount(a);
    CurveTable t{};
    if (a >= 0) {
        for (int i = 0; i < a; ++i) {
            t[i] = 0;
        }
        FillRamp(t, 0, a, 255, 255 - a);
        for (int i = 256 - a; i <= 255; ++i) {
            t[i] = 255;
        }
    } else {
        FillRamp(t, -a, 0, 255 + a, 255);
    }
    return t;
}

void ApplyCurves(Bitmap24 &picture, const CurveTable &blue, const CurveTable &green, const CurveTable &red)
{
    const int width = picture.width();
    const CurveTable *tables[3] = {&blue, &green, &red};
    bool identity[3];
    for (int c = 0; c < 3; ++c) {
        identity[c] = true;
        for (int i = 0; i < 256; ++i) {
            if ((*tables[c])[i] != i) {
                identity[c] = false;
                break;
            }
        }
    }
    if (identity[0] && identity[1] && identity[2]) {
        return;
    }
    // The channel curves change one channel: the other two are left alone.
    const int only =
        identity[0] && identity[1] ? 2 : (identity[0] && identity[2] ? 1 : (identity[1] && identity[2] ? 0 : -1));
    forRowBands(picture, [&](int first, int end, int) {
        for (int y = first; y < end; ++y) {
            uint8_t *p = picture.scanLine(y);
            if (&blue == &green && &green == &red) {
                const uint8_t *t = blue.data();
                for (int i = 0; i < width * 3; ++i) {
                    p[i] = t[p[i]];
                }
                continue;
            }
            if (only >= 0) {
                const uint8_t *t = tables[only]->data();
                for (int x = 0; x < width; ++x) {
                    p[x * 3 + only] = t[p[x * 3 + only]];
                }
                continue;
            }
            for (int x = 0; x < width; ++x, p += 3) {
                p[0] = blue[p[0]];
                p[1] = green[p[1]];
                p[2] = red[p[2]];
            }
        }
    });
}

void Lightness(Bitmap24 &picture, int blue, int green, int red)
{
    if (blue == green && green == red) {
        const CurveTable t = LightnessTable(blue);
        ApplyCurves(picture, t, t, t);
        return;
    }
    ApplyCurves(picture, LightnessTable(blue), LightnessTable(green), LightnessTable(red));
}

void Contrast(Bitmap24 &picture, int blue, int green, int red)
{
    if (blue == green && green == red) {
        const CurveTable t = ContrastTable(blue);
        ApplyCurves(picture, t, t, t);
        return;
    }
    ApplyCurves(picture, ContrastTable(blue), ContrastTable(green), ContrastTable(red));
}

void Saturation(Bitmap24 &picture, int k)
{
    // T(v) = (k (v + 1)) div 256, then each channel is (avg + 1) - T(avg) + T(c).
    int T[256];
    for (int v = 0; v < 256; ++v) {
        T[v] = (k * (v + 1)) / 256;
    }
    // Per sum of the three bytes: (avg + 1) - T(avg), so that a pixel costs
    // one look-up for its grey and one per channel.
    std::vector<int> base(766);
    for (int sum = 0; sum < 766; ++sum) {
        const int avg = sum / 3;
        base[sum] = avg + 1 - T[avg];
    }
    const int width = picture.width();
    forRowBands(picture, [&](int first, int end, int) {
        for (int y = first; y < end; ++y) {
            uint8_t *p = picture.scanLine(y);
            for (int x = 0; x < width; ++x, p += 3) {
                const int b = base[p[0] + p[1] + p[2]];
                p[0] = clampByte(b + T[p[0]]);
                p[1] = clampByte(b + T[p[1]]);
                p[2] = clampByte(b + T[p[2]]);
            }
        }
    });
}

void Mosaic(Bitmap24 &picture, int s)
{
    const int width = picture.width();
    const int height = picture.height();
    if (s <= 0 || picture.isEmpty()) {
        return;
    }
    const int offset = s / 2 + s % 2;
    const int blockRows = (height + s - 1) / s;
    // Block row k covers the picture rows k*s .. k*s+s-1 counted from the bottom
    // and takes its colours from picture row k*s+offset (from the bottom). That
    // row lies in the block row itself or, for s = 1, in the next one up, which
    // the bottom-up order has not yet changed: so the result equals reading the
    // untouched picture. Bands therefore save the one sample line they share
    // with their neighbour before any band starts writing.
    auto sampleRow = [&](int k) { return height - 1 - std::min(k * s + offset, height - 1); };
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int64_t pixels = static_cast<int64_t>(width) * height;
    const int bands = pixels < kParallelPixels ? 1 : std::min(cores, blockRows);
    const int step = (blockRows + bands - 1) / bands;
    std::vector<std::vector<uint8_t>> topSamples(bands);
    for (int b = 0; b < bands; ++b) {
        const int last = std::min(blockRows, (b + 1) * step) - 1;
        if (last >= 0) {
            const uint8_t *src = picture.scanLine(sampleRow(last));
            topSamples[b].assign(src, src + static_cast<size_t>(width) * 3);
        }
    }
    auto work = [&](int b) {
        const int firstBlock = b * step;
        const int endBlock = std::min(blockRows, firstBlock + step);
        std::vector<uint8_t> line(static_cast<size_t>(width) * 3);
        for (int k = firstBlock; k < endBlock; ++k) {
            const uint8_t *src = k == endBlock - 1 ? topSamples[b].data() : picture.scanLine(sampleRow(k));
            for (int x0 = 0; x0 < width; x0 += s) {
                const int sx = std::min(x0 + offset, width - 1);
                const uint8_t *c = src + static_cast<size_t>(sx) * 3;
                const int x1 = std::min(width, x0 + s);
                for (int x = x0; x < x1; ++x) {
                    line[x * 3] = c[0];
                    line[x * 3 + 1] = c[1];
                    line[x * 3 + 2] = c[2];
                }
            }
            const int rowFromBottom = k * s;
            const int rowsInBlock = std::min(s, height - rowFromBottom);
            for (int r = 0; r < rowsInBlock; ++r) {
                std::memcpy(picture.scanLine(height - 1 - (rowFromBottom + r)), line.data(), line.size());
            }
        }
    };
    if (bands <= 1) {
        work(0);
        return;
    }
    std::vector<std::thread> helpers;
    for (int b = 1; b < bands; ++b) {
        // Runs in a helper thread of this call; each band writes its own rows.
        helpers.emplace_back(work, b);
    }
    work(0);
    for (std::thread &t : helpers) {
        t.join();
    }
}

namespace {

// The in-place passes. Storage row y is visited from the last (the bottom of
// the picture) to the first; "below" is y + d, "above" is y - d, both limited
// to the picture. When neither sample row is the row being changed, the row is
// computed into a line and copied back; on the edge rows where a sample row is
// the row itself, pixels are changed one by one from left to right, so the
// pixels to the left are read already changed, as the pass has always done.
template <typename Combine> void inPlacePass(Bitmap24 &picture, int d, Combine combine)
{
    const int width = picture.width();
    const int height = picture.height();
    if (picture.isEmpty() || d <= 0) {
        return;
    }
    std::vector<uint8_t> line(static_cast<size_t>(width) * 3);
    for (int y = height - 1; y >= 0; --y) {
        const int yb = std::min(height - 1, y + d);
        const int ya = std::max(0, y - d);
        uint8_t *row = picture.scanLine(y);
        const uint8_t *below = picture.scanLine(yb);
        const uint8_t *above = picture.scanLine(ya);
        if (yb != y && ya != y) {
            auto clamped = [&](int x) {
                const int xl = std::max(0, x - d) * 3;
                const int xr = std::min(width - 1, x + d) * 3;
                for (int c = 0; c < 3; ++c) {
                    line[x * 3 + c] =
                        combine(below[xl + c], below[xr + c], row[x * 3 + c], above[xl + c], above[xr + c]);
                }
            };
            // Columns whose neighbours lie inside the row need no limits: a plain byte loop.
            const int innerFirst = std::min(d, width);
            const int innerEnd = std::max(innerFirst, width - d);
            for (int x = 0; x < innerFirst; ++x) {
                clamped(x);
            }
            const int off = d * 3;
            uint8_t *out = line.data();
            for (int i = innerFirst * 3; i < innerEnd * 3; ++i) {
                out[i] = combine(below[i - off], below[i + off], row[i], above[i - off], above[i + off]);
            }
            for (int x = innerEnd; x < width; ++x) {
                clamped(x);
            }
            std::memcpy(row, line.data(), line.size());
        } else {
            for (int x = 0; x < width; ++x) {
                const int xl = std::max(0, x - d) * 3;
                const int xr = std::min(width - 1, x + d) * 3;
                for (int c = 0; c < 3; ++c) {
                    row[x * 3 + c] =
                        combine(below[xl + c], below[xr + c], row[x * 3 + c], above[xl + c], above[xr + c]);
                }
            }
        }
    }
}

} // namespace

void BlurPass(Bitmap24 &picture, int d)
{
    inPlacePass(picture, d,
                [](int bl, int br, int, int al, int ar) { return static_cast<uint8_t>((bl + br + al + ar) / 4); });
}

namespace {

// The filter with its weights known when compiled: the division becomes a multiplication.
template <int BL, int BR, int P, int AL, int AR> void fivePointFixed(Bitmap24 &picture, int d)
{
    constexpr int sum = BL + BR + P + AL + AR == 0 ? 1 : BL + BR + P + AL + AR;
    // Every weighted sum the five bytes can make, divided and clamped once:
    // a pixel then costs its sum and one look-up instead of a division.
    constexpr int lowest =
        255 * ((BL < 0 ? BL : 0) + (BR < 0 ? BR : 0) + (P < 0 ? P : 0) + (AL < 0 ? AL : 0) + (AR < 0 ? AR : 0));
    constexpr int highest =
        255 * ((BL > 0 ? BL : 0) + (BR > 0 ? BR : 0) + (P > 0 ? P : 0) + (AL > 0 ? AL : 0) + (AR > 0 ? AR : 0));
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(highest - lowest + 1);
        for (int v = lowest; v <= highest; ++v) {
            t[v - lowest] = clampByte(v / sum);
        }
        return t;
    }();
    const uint8_t *lut = table.data() - lowest;
    inPlacePass(picture, d, [lut](int bl, int br, int p, int al, int ar) {
        return lut[BL * bl + BR * br + P * p + AL * al + AR * ar];
    });
}

} // namespace

void FivePointFilter(Bitmap24 &picture, int d, const FivePointWeights &w)
{
    if (w == SharpenWeights) {
        fivePointFixed<1, 1, -10, 1, 1>(picture, d);
        return;
    }
    if (w == EmbossWeights) {
        fivePointFixed<4, 4, 10, -4, -4>(picture, d);
        return;
    }
    int sum = w.belowLeft + w.belowRight + w.centre + w.aboveLeft + w.aboveRight;
    if (sum == 0) {
        sum = 1;
    }
    inPlacePass(picture, d, [w, sum](int bl, int br, int p, int al, int ar) {
        return clampByte((w.belowLeft * bl + w.belowRight * br + w.centre * p + w.aboveLeft * al + w.aboveRight * ar) /
                         sum);
    });
}

void Noise(Bitmap24 &picture, int n, uint32_t seed)
{
    if (n <= 0) {
        return;
    }
    const int width = picture.width();
    const int half = n / 2;
    forRowBands(picture, [&](int first, int end, int band) {
        XorShift32 random(seed * 2654435761u + static_cast<uint32_t>(band) * 40503u + 1u);
        const int bytes = width * 3;
        const int m = std::min(n, 256);
        for (int y = first; y < end; ++y) {
            uint8_t *p = picture.scanLine(y);
            int i = 0;
            // Amplitudes up to 256 need 8 random bits: one number serves four bytes.
            for (; i + 4 <= bytes && n <= 256; i += 4) {
                uint32_t r = random.next();
                for (int j = 0; j < 4; ++j, r >>= 8) {
                    p[i + j] =
                        clampByte(p[i + j] + static_cast<int>(((r & 0xFF) * static_cast<uint32_t>(m)) >> 8) - half);
                }
            }
            for (; i < bytes; ++i) {
                p[i] = clampByte(p[i] + random.below(n) - half);
            }
        }
    });
}

void ResizeBilinear(const Bitmap24 &source, Bitmap24 &target)
{
    const int sw = source.width();
    const int sh = source.height();
    const int tw = target.width();
    const int th = target.height();
    if (source.isEmpty() || target.isEmpty()) {
        return;
    }
    // Positions are counted from the bottom row, as the blend has always sampled.
    std::vector<int> xs(tw);
    std::vector<int> fxs(tw);
    for (int x = 0; x < tw; ++x) {
        const int64_t pos = static_cast<int64_t>(x) * (sw - 1) * 65536 / tw;
        xs[x] = static_cast<int>(pos >> 16);
        fxs[x] = static_cast<int>((pos >> 8) & 0xFF);
    }
    for (int yb = 0; yb < th; ++yb) {
        const int64_t pos = static_cast<int64_t>(yb) * (sh - 1) * 65536 / th;
        const int iy = static_cast<int>(pos >> 16);
        const int fy = static_cast<int>((pos >> 8) & 0xFF);
        const uint8_t *r0 = source.scanLine(sh - 1 - iy);
        const uint8_t *r1 = source.scanLine(sh - 1 - std::min(sh - 1, iy + 1));
        uint8_t *out = target.scanLine(th - 1 - yb);
        for (int x = 0; x < tw; ++x) {
            const int ix = xs[x] * 3;
            const int ix1 = std::min(sw - 1, xs[x] + 1) * 3;
            const int fx = fxs[x];
            for (int c = 0; c < 3; ++c) {
                const int bottom = r0[ix + c] * (256 - fx) + r0[ix1 + c] * fx;
                const int top = r1[ix + c] * (256 - fx) + r1[ix1 + c] * fx;
                out[x * 3 + c] = static_cast<uint8_t>((bottom * (256 - fy) + top * fy) >> 16);
            }
        }
    }
}

void MultiplyBlend(Bitmap24 &picture, const Bitmap24 &other)
{
    if (picture.width() != other.width() || picture.height() != other.height()) {
        return;
    }
    const int bytes = picture.width() * 3;
    forRowBands(picture, [&](int first, int end, int) {
        for (int y = first; y < end; ++y) {
            uint8_t *p = picture.scanLine(y);
            const uint8_t *q = other.scanLine(y);
            for (int i = 0; i < bytes; ++i) {
                p[i] = static_cast<uint8_t>((p[i] * q[i]) >> 8);
            }
        }
    });
}

} // namespace convert
