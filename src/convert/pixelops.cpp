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

// The row loops below are compiled twice, for AVX2 and for the baseline
// processor, and the right copy is picked when the program starts.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define PIXEL_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define PIXEL_LOOP
#endif

// Noise for one row: eight generators side by side, each giving four bytes a
// step, so that a step yields 32 random bytes at once. Amplitudes up to 256.
struct RowNoise {
    uint32_t state[8];
    explicit RowNoise(uint32_t seed)
    {
        uint32_t s = seed;
        for (uint32_t &v : state) {
            // splitmix32: distinct, never zero starting states
            s += 0x9E3779B9u;
            uint32_t z = s;
            z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
            z = (z ^ (z >> 13)) * 0xC2B2AE35u;
            z ^= z >> 16;
            v = z ? z : 0x6A09E667u;
        }
    }
};

PIXEL_LOOP void noiseBytes(uint8_t *__restrict p, int bytes, int m, int half, RowNoise &noise)
{
    alignas(32) uint8_t random[32];
    uint32_t *state = noise.state;
    for (int i = 0; i < bytes; i += 32) {
        uint32_t r[8];
        for (int l = 0; l < 8; ++l) {
            uint32_t v = state[l];
            v ^= v << 13;
            v ^= v >> 17;
            v ^= v << 5;
            state[l] = v;
            r[l] = v;
        }
        std::memcpy(random, r, sizeof random);
        const int n = std::min(32, bytes - i);
        uint8_t *q = p + i;
        if (n == 32) {
            for (int j = 0; j < 32; ++j) {
                const int v = q[j] + static_cast<int>((random[j] * static_cast<unsigned>(m)) >> 8) - half;
                q[j] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        } else {
            for (int j = 0; j < n; ++j) {
                const int v = q[j] + static_cast<int>((random[j] * static_cast<unsigned>(m)) >> 8) - half;
                q[j] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
    }
}

// Saturation of one row for factors 0..511, where T(v) = (k (v + 1)) div 256
// is a shift and the grey (b + g + r) div 3 a multiplication (exact up to 765).
PIXEL_LOOP void saturateRow(uint8_t *__restrict p, int width, int k)
{
    for (int x = 0; x < width; ++x) {
        const int b = p[x * 3];
        const int g = p[x * 3 + 1];
        const int r = p[x * 3 + 2];
        const int avg = ((b + g + r) * 43691) >> 17;
        const int base = avg + 1 - ((k * (avg + 1)) >> 8);
        const int nb = base + ((k * (b + 1)) >> 8);
        const int ng = base + ((k * (g + 1)) >> 8);
        const int nr = base + ((k * (r + 1)) >> 8);
        p[x * 3] = static_cast<uint8_t>(nb < 0 ? 0 : (nb > 255 ? 255 : nb));
        p[x * 3 + 1] = static_cast<uint8_t>(ng < 0 ? 0 : (ng > 255 ? 255 : ng));
        p[x * 3 + 2] = static_cast<uint8_t>(nr < 0 ? 0 : (nr > 255 ? 255 : nr));
    }
}

// Saturation with any other factor, through its tables.
void saturateRowTables(uint8_t *p, int width, const int *T, const int *base)
{
    for (int x = 0; x < width; ++x, p += 3) {
        const int b = base[p[0] + p[1] + p[2]];
        p[0] = clampByte(b + T[p[0]]);
        p[1] = clampByte(b + T[p[1]]);
        p[2] = clampByte(b + T[p[2]]);
    }
}

// Bytes times the bilinear rows h0 (lower) and h1 (upper), both already
// interpolated across: (h0 (256 - fy) + h1 fy) div 65536 is the resized byte.
PIXEL_LOOP void multiplyRows(uint8_t *__restrict p, const uint16_t *__restrict h0, const uint16_t *__restrict h1,
                             int bytes, int fy)
{
    const uint32_t wy0 = 256 - fy;
    const uint32_t wy1 = fy;
    for (int i = 0; i < bytes; ++i) {
        const uint32_t v = (h0[i] * wy0 + h1[i] * wy1) >> 16;
        p[i] = static_cast<uint8_t>((p[i] * v) >> 8);
    }
}

PIXEL_LOOP void resizedRow(uint8_t *__restrict out, const uint16_t *__restrict h0, const uint16_t *__restrict h1,
                           int bytes, int fy)
{
    const uint32_t wy0 = 256 - fy;
    const uint32_t wy1 = fy;
    for (int i = 0; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>((h0[i] * wy0 + h1[i] * wy1) >> 16);
    }
}

PIXEL_LOOP void multiplyRow(uint8_t *__restrict p, const uint8_t *__restrict q, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        p[i] = static_cast<uint8_t>((p[i] * q[i]) >> 8);
    }
}

// The inner bytes of one row of the in-place passes (all samples inside the
// picture, none on the row being changed): out[i] from the rows below and
// above, d pixels (off bytes) to either side, and the byte itself.
PIXEL_LOOP void blurInner(uint8_t *__restrict out, const uint8_t *__restrict below, const uint8_t *__restrict above,
                          int first, int end, int off)
{
    for (int i = first; i < end; ++i) {
        out[i] = static_cast<uint8_t>((below[i - off] + below[i + off] + above[i - off] + above[i + off]) >> 2);
    }
}

PIXEL_LOOP void sharpenInner(uint8_t *__restrict out, const uint8_t *__restrict below, const uint8_t *__restrict row,
                             const uint8_t *__restrict above, int first, int end, int off)
{
    // (A + A + B + B - 10 P) / -6, truncated toward zero; the sum fits 16 bits.
    for (int i = first; i < end; ++i) {
        const auto s =
            static_cast<int16_t>(below[i - off] + below[i + off] + above[i - off] + above[i + off] - 10 * row[i]);
        const int16_t v = static_cast<int16_t>(s / -6);
        out[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

PIXEL_LOOP void embossInner(uint8_t *__restrict out, const uint8_t *__restrict below, const uint8_t *__restrict row,
                            const uint8_t *__restrict above, int first, int end, int off)
{
    // (4 A + 4 A + 10 P - 4 B - 4 B) / 10, truncated toward zero; fits 16 bits.
    for (int i = first; i < end; ++i) {
        const auto s = static_cast<int16_t>(4 * (below[i - off] + below[i + off]) + 10 * row[i] -
                                            4 * (above[i - off] + above[i + off]));
        const int16_t v = static_cast<int16_t>(s / 10);
        out[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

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

CurveTable Compose(const CurveTable &first, const CurveTable &then)
{
    CurveTable t{};
    for (int i = 0; i < 256; ++i) {
        t[i] = then[first[i]];
    }
    return t;
}

void ApplyCurves(Bitmap24 &picture, const CurveTable &blue, const CurveTable &green, const CurveTable &red)
{
    PixelSteps steps;
    steps.curves = true;
    steps.blue = blue;
    steps.green = green;
    steps.red = red;
    ApplyPixelSteps(picture, steps);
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
    PixelSteps steps;
    steps.saturate = true;
    steps.factor = k;
    ApplyPixelSteps(picture, steps);
}

void ApplyPixelSteps(Bitmap24 &picture, const PixelSteps &steps)
{
    const bool noise = steps.noise > 0;
    bool curves = steps.curves;
    if (curves) {
        curves = false;
        for (int i = 0; i < 256 && !curves; ++i) {
            curves = steps.blue[i] != i || steps.green[i] != i || steps.red[i] != i;
        }
    }
    if (!noise && !steps.saturate && !curves) {
        return;
    }
    const int width = picture.width();
    const int bytes = width * 3;
    const int k = steps.factor;
    const bool shiftable = k >= 0 && k <= 511;
    int T[256];
    std::vector<int> base;
    if (steps.saturate && !shiftable) {
        // T(v) = (k (v + 1)) div 256, then each channel is (avg + 1) - T(avg) + T(c).
        for (int v = 0; v < 256; ++v) {
            T[v] = (k * (v + 1)) / 256;
        }
        base.resize(766);
        for (int sum = 0; sum < 766; ++sum) {
            const int avg = sum / 3;
            base[sum] = avg + 1 - T[avg];
        }
    }
    // A curve for one channel only, or the same for all three: one loop over bytes.
    const bool sameCurves = steps.blue == steps.green && steps.green == steps.red;
    int onlyChannel = -1;
    if (curves && !sameCurves) {
        CurveTable identity;
        for (int i = 0; i < 256; ++i) {
            identity[i] = static_cast<uint8_t>(i);
        }
        const bool b = steps.blue == identity, g = steps.green == identity, r = steps.red == identity;
        onlyChannel = b && g ? 2 : (b && r ? 1 : (g && r ? 0 : -1));
    }
    const CurveTable *tables[3] = {&steps.blue, &steps.green, &steps.red};
    // One curve for all bytes of a large picture: two bytes per look-up, in a
    // table of every byte pair (128 KiB, made in a fraction of the time saved).
    std::vector<uint16_t> pairs;
    if (curves && sameCurves && static_cast<int64_t>(bytes) * picture.height() >= 256 * 1024) {
        pairs.resize(65536);
        const uint8_t *t = steps.blue.data();
        for (int hi = 0; hi < 256; ++hi) {
            for (int lo = 0; lo < 256; ++lo) {
                uint8_t both[2] = {t[lo], t[hi]};
                uint8_t key[2] = {static_cast<uint8_t>(lo), static_cast<uint8_t>(hi)};
                uint16_t k, v;
                std::memcpy(&k, key, 2);
                std::memcpy(&v, both, 2);
                pairs[k] = v;
            }
        }
    }
    forRowBands(picture, [&](int first, int end, int band) {
        RowNoise random(steps.seed * 2654435761u + static_cast<uint32_t>(band) * 40503u + 1u);
        XorShift32 wide(steps.seed ^ (static_cast<uint32_t>(band) + 1u) * 0x9E3779B9u);
        const int half = steps.noise / 2;
        for (int y = first; y < end; ++y) {
            uint8_t *p = picture.scanLine(y);
            if (noise && steps.noise <= 256) {
                noiseBytes(p, bytes, steps.noise, half, random);
            } else if (noise) {
                for (int i = 0; i < bytes; ++i) {
                    p[i] = clampByte(p[i] + wide.below(steps.noise) - half);
                }
            }
            if (steps.saturate && shiftable) {
                saturateRow(p, width, k);
            } else if (steps.saturate) {
                saturateRowTables(p, width, T, base.data());
            }
            if (!curves) {
                continue;
            }
            if (sameCurves) {
                const uint8_t *t = steps.blue.data();
                int i = 0;
                if (!pairs.empty()) {
                    const uint16_t *pt = pairs.data();
                    for (; i + 2 <= bytes; i += 2) {
                        uint16_t v;
                        std::memcpy(&v, p + i, 2);
                        v = pt[v];
                        std::memcpy(p + i, &v, 2);
                    }
                }
                for (; i < bytes; ++i) {
                    p[i] = t[p[i]];
                }
            } else if (onlyChannel >= 0) {
                const uint8_t *t = tables[onlyChannel]->data();
                for (int x = onlyChannel; x < bytes; x += 3) {
                    p[x] = t[p[x]];
                }
            } else {
                const uint8_t *tb = steps.blue.data(), *tg = steps.green.data(), *tr = steps.red.data();
                for (int x = 0; x < bytes; x += 3) {
                    p[x] = tb[p[x]];
                    p[x + 1] = tg[p[x + 1]];
                    p[x + 2] = tr[p[x + 2]];
                }
            }
        }
    });
}

void Mosaic(Bitmap24 &picture, int s, const CurveTable *curve)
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
                const uint8_t b = curve ? (*curve)[c[0]] : c[0];
                const uint8_t g = curve ? (*curve)[c[1]] : c[1];
                const uint8_t r = curve ? (*curve)[c[2]] : c[2];
                const int x1 = std::min(width, x0 + s);
                for (int x = x0; x < x1; ++x) {
                    line[x * 3] = b;
                    line[x * 3 + 1] = g;
                    line[x * 3 + 2] = r;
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
// inner(out, below, row, above, firstByte, endByte, offset) computes the bytes
// whose samples all lie inside the row; combine the rest.
template <typename Combine, typename Inner> void inPlacePass(Bitmap24 &picture, int d, Combine combine, Inner inner)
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
            inner(line.data(), below, row, above, innerFirst * 3, innerEnd * 3, d * 3);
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
    inPlacePass(
        picture, d, [](int bl, int br, int, int al, int ar) { return static_cast<uint8_t>((bl + br + al + ar) / 4); },
        [](uint8_t *out, const uint8_t *below, const uint8_t *, const uint8_t *above, int first, int end, int off) {
            blurInner(out, below, above, first, end, off);
        });
}

namespace {

// A weighted five-point sum divided and clamped, for the edge pixels.
template <int BL, int BR, int P, int AL, int AR> uint8_t fivePoint(int bl, int br, int p, int al, int ar)
{
    constexpr int sum = BL + BR + P + AL + AR == 0 ? 1 : BL + BR + P + AL + AR;
    return clampByte((BL * bl + BR * br + P * p + AL * al + AR * ar) / sum);
}

} // namespace

void FivePointFilter(Bitmap24 &picture, int d, const FivePointWeights &w)
{
    if (w == SharpenWeights) {
        inPlacePass(picture, d, fivePoint<1, 1, -10, 1, 1>, sharpenInner);
        return;
    }
    if (w == EmbossWeights) {
        inPlacePass(picture, d, fivePoint<4, 4, 10, -4, -4>, embossInner);
        return;
    }
    int sum = w.belowLeft + w.belowRight + w.centre + w.aboveLeft + w.aboveRight;
    if (sum == 0) {
        sum = 1;
    }
    auto combine = [w, sum](int bl, int br, int p, int al, int ar) {
        return clampByte((w.belowLeft * bl + w.belowRight * br + w.centre * p + w.aboveLeft * al + w.aboveRight * ar) /
                         sum);
    };
    inPlacePass(picture, d, combine,
                [&combine](uint8_t *out, const uint8_t *below, const uint8_t *row, const uint8_t *above, int first,
                           int end, int off) {
                    for (int i = first; i < end; ++i) {
                        out[i] = combine(below[i - off], below[i + off], row[i], above[i - off], above[i + off]);
                    }
                });
}

void Noise(Bitmap24 &picture, int n, uint32_t seed)
{
    PixelSteps steps;
    steps.noise = n;
    steps.seed = seed;
    ApplyPixelSteps(picture, steps);
}

namespace {

// Bilinear sampling of source for a target of width tw and height th, in two
// steps: a source row interpolated across once into 16 bits
// (r[ix] (256 - fx) + r[ix + 1] fx), then two such rows mixed per target row.
// Positions are counted from the bottom row, as the blend has always sampled.
class BilinearRows
{
  public:
    BilinearRows(const Bitmap24 &source, int tw, int th) : m_source(source), m_th(th), m_xs(tw), m_fxs(tw)
    {
        const int sw = source.width();
        for (int x = 0; x < tw; ++x) {
            const int64_t pos = static_cast<int64_t>(x) * (sw - 1) * 65536 / tw;
            m_xs[x] = static_cast<int>(pos >> 16);
            m_fxs[x] = static_cast<int>((pos >> 8) & 0xFF);
        }
    }

    // Rows for target row yb (from the bottom): the lower and upper
    // interpolated rows and the vertical fraction.
    struct Rows {
        const uint16_t *lower;
        const uint16_t *upper;
        int fy;
    };
    Rows at(int yb)
    {
        const int sh = m_source.height();
        const int64_t pos = static_cast<int64_t>(yb) * (sh - 1) * 65536 / m_th;
        const int iy = static_cast<int>(pos >> 16);
        const int fy = static_cast<int>((pos >> 8) & 0xFF);
        const int iy1 = std::min(sh - 1, iy + 1);
        const uint16_t *lower = row(iy, iy1);
        const uint16_t *upper = row(iy1, iy);
        return {lower, upper, fy};
    }

  private:
    // Source row iy (from the bottom) across, kept in one of two slots, never
    // in the one holding row keep; target rows walk upwards, so a row is
    // mostly interpolated once.
    const uint16_t *row(int iy, int keep)
    {
        for (int s = 0; s < 2; ++s) {
            if (m_rowOf[s] == iy) {
                return m_rows[s].data();
            }
        }
        const int use = m_rowOf[0] == keep ? 1 : 0;
        const int sw = m_source.width();
        const int tw = static_cast<int>(m_xs.size());
        std::vector<uint16_t> &out = m_rows[use];
        out.resize(static_cast<size_t>(tw) * 3);
        const uint8_t *r = m_source.scanLine(m_source.height() - 1 - iy);
        for (int x = 0; x < tw; ++x) {
            const int ix = m_xs[x] * 3;
            const int ix1 = std::min(sw - 1, m_xs[x] + 1) * 3;
            const int fx = m_fxs[x];
            for (int c = 0; c < 3; ++c) {
                out[x * 3 + c] = static_cast<uint16_t>(r[ix + c] * (256 - fx) + r[ix1 + c] * fx);
            }
        }
        m_rowOf[use] = iy;
        return out.data();
    }

    const Bitmap24 &m_source;
    int m_th;
    std::vector<int> m_xs;
    std::vector<int> m_fxs;
    std::vector<uint16_t> m_rows[2];
    int m_rowOf[2] = {-1, -1};
};

} // namespace

namespace {

// Runs work(row of target, rows of the resized source) for every row of
// target, in bands of rows.
template <typename Work> void forResizedRows(const Bitmap24 &source, Bitmap24 &target, Work work)
{
    if (source.isEmpty() || target.isEmpty()) {
        return;
    }
    const int th = target.height();
    forRowBands(target, [&](int first, int end, int) {
        BilinearRows rows(source, target.width(), th);
        for (int y = end - 1; y >= first; --y) {
            work(target.scanLine(y), rows.at(th - 1 - y));
        }
    });
}

} // namespace

void ResizeBilinear(const Bitmap24 &source, Bitmap24 &target)
{
    const int bytes = target.width() * 3;
    forResizedRows(source, target, [bytes](uint8_t *row, const BilinearRows::Rows &r) {
        resizedRow(row, r.lower, r.upper, bytes, r.fy);
    });
}

void MultiplyResized(Bitmap24 &picture, const Bitmap24 &source)
{
    const int bytes = picture.width() * 3;
    forResizedRows(source, picture, [bytes](uint8_t *row, const BilinearRows::Rows &r) {
        multiplyRows(row, r.lower, r.upper, bytes, r.fy);
    });
}

void MultiplyBlend(Bitmap24 &picture, const Bitmap24 &other)
{
    if (picture.width() != other.width() || picture.height() != other.height()) {
        return;
    }
    const int bytes = picture.width() * 3;
    forRowBands(picture, [&](int first, int end, int) {
        for (int y = first; y < end; ++y) {
            multiplyRow(picture.scanLine(y), other.scanLine(y), bytes);
        }
    });
}

} // namespace convert
