// The picture operations of the frame effects on small pictures worked out by
// hand, and the in-place passes against a literal bottom-up walk.
#include "convert/pixelops.h"
#include "randompicture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using convert::CurveTable;
using engine::Bitmap24;
using testpictures::randomPicture;

namespace {

// Channels are ints rather than bytes, so an expected value can be computed without wrapping and
// prints as a number. The field order b, g, r is the byte order of a pixel in a row.
struct Bgr {
    int b, g, r;
    bool operator==(const Bgr &) const = default;
};

// gtest picks this up for its failure messages, so a mismatch shows the three channel values, blue
// first, instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Bgr &p)
{
    return os << "(" << p.b << "," << p.g << "," << p.r << ")";
}

// Row 0 is the top row and a pixel takes three bytes, so x = 2 starts at byte 6. There is no
// bounds check: x and y must lie inside the picture.
Bgr at(const Bitmap24 &p, int x, int y)
{
    const uint8_t *q = p.scanLine(y) + x * 3;
    return {q[0], q[1], q[2]};
}

// The casts keep just the low eight bits, so callers must pass channels within 0..255.
void set(Bitmap24 &p, int x, int y, Bgr c)
{
    uint8_t *q = p.scanLine(y) + x * 3;
    q[0] = static_cast<uint8_t>(c.b);
    q[1] = static_cast<uint8_t>(c.g);
    q[2] = static_cast<uint8_t>(c.r);
}

// Gives the flat pictures on which a filter's or blend's result can be told from a single pixel.
Bitmap24 filled(int w, int h, Bgr c)
{
    Bitmap24 p(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            set(p, x, y, c);
        }
    }
    return p;
}

// The passes exactly as described for bottom-up pictures: rows from the
// bottom, pixels from the left, every read from the picture being changed.
using Grid = std::vector<std::vector<int>>; // [row from bottom][x*3+c]
// Turns the rows over, so that grid row 0 is the bottom row, and widens bytes to ints for the
// weighted sums. Just the width * 3 bytes of a row that hold pixels are copied, so comparing two
// grids compares pixels and nothing else.
Grid toGrid(const Bitmap24 &p)
{
    Grid g(p.height(), std::vector<int>(p.width() * 3));
    for (int yb = 0; yb < p.height(); ++yb) {
        for (int i = 0; i < p.width() * 3; ++i) {
            g[yb][i] = p.scanLine(p.height() - 1 - yb)[i];
        }
    }
    return g;
}

// The reference for BlurPass and FivePointFilter. The grid comes by value, so the caller's copy
// stays as it was while this one is read and written in the same walk. Weights run below-left,
// below-right, centre, above-left, above-right.
Grid literalPass(Grid g, int w, int d, const int wts[5], bool blur)
{
    const int h = static_cast<int>(g.size());
    int sum = wts[0] + wts[1] + wts[2] + wts[3] + wts[4];
    // Keeps the division below defined when the weights cancel out. The two filter sets used here
    // add up to -6 and 10 and are not affected.
    if (sum == 0) {
        sum = 1;
    }
    for (int yb = 0; yb < h; ++yb) {
        // Beyond an edge the nearest row stands in. With d = 10 on the bottom row, below is the
        // row itself, which is how already changed pixels of the same row get read.
        const int below = std::max(0, yb - d);
        const int above = std::min(h - 1, yb + d);
        for (int x = 0; x < w; ++x) {
            const int xl = std::max(0, x - d);
            const int xr = std::min(w - 1, x + d);
            for (int c = 0; c < 3; ++c) {
                // These reads must stay inside the pixel loop: rows further down and pixels
                // further left hold new values by now, and fetching a row ahead of time would give
                // other results.
                const int al = g[below][xl * 3 + c], ar = g[below][xr * 3 + c];
                const int bl = g[above][xl * 3 + c], br = g[above][xr * 3 + c];
                const int p = g[yb][x * 3 + c];
                int v;
                if (blur) {
                    // The blur leaves out the centre pixel and ignores the weights. Integer
                    // division drops the remainder, as in 105 / 4 = 26.
                    v = (al + ar + bl + br) / 4;
                } else {
                    // The sum may be negative. Sharpening a 130 between four corners of 100 gives
                    // (400 - 1300) / -6 = 150. Division comes before clamping, since the undivided
                    // total lies far outside a byte.
                    v = (wts[0] * al + wts[1] * ar + wts[2] * p + wts[3] * bl + wts[4] * br) / sum;
                    v = std::clamp(v, 0, 255);
                }
                g[yb][x * 3 + c] = v;
            }
        }
    }
    return g;
}

} // namespace

TEST(PixelOps, RampTablesAsWorkedOut)
{
    struct Case {
        const char *what;
        CurveTable table;
        std::vector<std::pair<int, int>> entries; // index, value
    };
    // The ramp entries follow a straight line rounded to the nearest integer. Lightness 50 runs
    // from 50 to 255, so entry 30 is 50 + 30 * 205 / 255 = 74.1, taken as 74. Lightness -100 gives
    // 100 * 155 / 255 = 60.8, taken as 61. Contrast 50 climbs from 0 at 50 to 255 at 205, so entry
    // 100 is 50 * 255 / 155 = 82.
    const Case cases[] = {
        {"lightness 0 is the identity", convert::LightnessTable(0), {{0, 0}, {1, 1}, {128, 128}, {255, 255}}},
        {"lightness 50 lifts black", convert::LightnessTable(50), {{0, 50}, {30, 74}, {255, 255}}},
        {"lightness -100 pulls white down", convert::LightnessTable(-100), {{0, 0}, {100, 61}, {255, 155}}},
        {"lightness above 255 counts as 255", convert::LightnessTable(400), {{0, 255}, {255, 255}}},
        {"contrast 128 is a hard threshold", convert::ContrastTable(128), {{0, 0}, {127, 0}, {128, 255}, {255, 255}}},
        {"contrast 50", convert::ContrastTable(50), {{49, 0}, {50, 0}, {100, 82}, {205, 255}, {206, 255}}},
        {"contrast -100 squeezes to grey", convert::ContrastTable(-100), {{0, 100}, {128, 128}, {255, 155}}},
        {"contrast -200 turns over", convert::ContrastTable(-200), {{0, 200}, {255, 56}}},
    };
    for (const Case &c : cases) {
        for (const auto &[index, value] : c.entries) {
            EXPECT_EQ(c.table[index], value) << c.what << " at " << index;
        }
    }
    // The table is filled with 7 because that is neither end value of the ramp, so writing either
    // 0 or 255 at index 10 would show.
    CurveTable untouched{};
    untouched.fill(7);
    convert::FillRamp(untouched, 0, 10, 255, 10);
    EXPECT_EQ(untouched[10], 7) << "a ramp with q <= p fills nothing";
}

TEST(PixelOps, RedAloneChangesOnlyRed)
{
    // Brightness 0 with Red 50: only the red curve moves (0 -> 50, 255 stays).
    Bitmap24 p(3, 1);
    set(p, 0, 0, {0, 0, 0});
    set(p, 1, 0, {255, 255, 255});
    set(p, 2, 0, {10, 20, 30});
    // The last argument drives red. The third pixel's red 30 becomes 50 + 30 * 205 / 255 = 74,
    // while its blue 10 and green 20 must come through unchanged.
    convert::Lightness(p, 0, 0, 50);
    EXPECT_EQ(at(p, 0, 0), (Bgr{0, 0, 50}));
    EXPECT_EQ(at(p, 1, 0), (Bgr{255, 255, 255}));
    EXPECT_EQ(at(p, 2, 0), (Bgr{10, 20, 74}));
}

TEST(PixelOps, ContrastThreshold)
{
    // 127 and 128 sit on either side of the threshold in neighbouring channels of one pixel, so
    // both an off-by-one and a mix-up of channels would fail.
    Bitmap24 p(2, 1);
    set(p, 0, 0, {127, 128, 0});
    set(p, 1, 0, {255, 1, 200});
    convert::Contrast(p, 128, 128, 128);
    EXPECT_EQ(at(p, 0, 0), (Bgr{0, 255, 0}));
    EXPECT_EQ(at(p, 1, 0), (Bgr{255, 0, 255}));
}

TEST(PixelOps, SaturationFactors)
{
    struct Case {
        int k;
        Bgr in, out;
    };
    // With T(v) = k * (v + 1) / 256 in integers, a channel becomes avg + 1 - T(avg) + T(v). For k
    // = 511 on 30, 60, 90 the average is 60 and T(60) = 121, so the shared part is -60. T gives
    // 61, 121 and 181 for the channels, hence 1, 61, 121. At k = 256, T(v) is v + 1 and the result
    // is v + 1 too.
    const Case cases[] = {
        {1, {30, 60, 90}, {61, 61, 61}},     // Saturation -255: almost grey
        {1, {255, 0, 0}, {87, 86, 86}},      // T(255) = 1 still shows
        {511, {30, 60, 90}, {1, 61, 121}},   // Saturation 255: away from grey
        {511, {0, 128, 255}, {0, 130, 255}}, // clamped at both ends
        {8, {30, 60, 90}, {60, 61, 62}},     // old film 30
        {256, {30, 60, 90}, {31, 61, 91}},   // the formula's +1 at the neutral factor
    };
    for (const Case &c : cases) {
        Bitmap24 p(1, 1);
        set(p, 0, 0, c.in);
        convert::Saturation(p, c.k);
        EXPECT_EQ(at(p, 0, 0), c.out) << "k " << c.k << " on " << c.in;
    }
}

TEST(PixelOps, MosaicSamplesFromTheBottomLeft)
{
    struct Case {
        int s, w, h;
        std::vector<int> sampleX; // per column
        std::vector<int> sampleY; // per storage row (top first)
    };
    // The sample lies s / 2 + s % 2 past the block's start, limited to the last column or row.
    // Size 3 has offset 2: columns 0 to 2 read column 2, and column 3 would read column 5 but is
    // held at 3. Rows count blocks from the bottom, so in four rows the short block is the top
    // one.
    const Case cases[] = {
        // Size 1 shifts: one column right, one row up; last column and top row repeat.
        {1, 3, 3, {1, 2, 2}, {0, 0, 1}},
        // Blocks of 2 from the bottom row: rows (from the top) 1-2 take row 1, row 0 itself.
        {2, 3, 3, {1, 1, 2}, {0, 1, 1}},
        {3, 4, 4, {2, 2, 2, 3}, {0, 1, 1, 1}},
        {5, 2, 1, {1, 1}, {0}},
    };
    for (const Case &c : cases) {
        const Bitmap24 source = randomPicture(c.w, c.h, 7);
        // The untouched source is kept apart because the expected pixels are original ones, not
        // pixels the mosaic has already replaced.
        Bitmap24 p = source;
        convert::Mosaic(p, c.s);
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                EXPECT_EQ(at(p, x, y), at(source, c.sampleX[x], c.sampleY[y]))
                    << "size " << c.s << " at " << x << "," << y;
            }
        }
    }
}

TEST(PixelOps, MosaicInBandsEqualsOneBand)
{
    // Large enough for row bands; size 1 reads across band borders.
    for (int s : {1, 3, 16}) {
        const Bitmap24 source = randomPicture(640, 480, 11);
        Bitmap24 p = source;
        convert::Mosaic(p, s);
        // Checking a scattering of pixels keeps this quick. The steps 37 and 29 share no factor
        // with 3 or 16, so the place inside a block shifts from one checked pixel to the next.
        for (int y = 0; y < 480; y += 37) {
            for (int x = 0; x < 640; x += 29) {
                // Half the block rounded up: 1 for size 1, 2 for size 3, 8 for size 16. With size
                // 16, column 100 is in the block starting at 96 and reads column 104.
                const int off = s / 2 + s % 2;
                const int sx = std::min(x / s * s + off, 639);
                // Blocks start at the bottom, so the row is turned over before dividing and turned
                // back for the lookup. For size 16, y = 0 is row 479 from the bottom, its block
                // starts at 464, and the sample 472 is storage row 7.
                const int yb = 479 - y;
                const int syb = std::min(yb / s * s + off, 479);
                ASSERT_EQ(at(p, x, y), at(source, sx, 479 - syb)) << "size " << s << " at " << x << "," << y;
            }
        }
    }
}

TEST(PixelOps, BlurWalksFromTheBottomRowUp)
{
    // A 4x4 picture whose rows are flat: from the bottom 0, 40, 80, 120.
    // Bottom row: "below" is the row itself, so each pixel reads its left
    // neighbour already changed: (0+0+40+40)/4 = 20, (20+0+40+40)/4 = 25,
    // (25+0+40+40)/4 = 26, (26+0+40+40)/4 = 26.
    // Second row: the changed bottom row below, 80 above:
    // (20+25+80+80)/4 = 51, (20+26+80+80)/4 = 51, (25+26+80+80)/4 = 52, (26+26+80+80)/4 = 53.
    // Third row: (51+51+120+120)/4 = 85, 85, (51+53+240)/4 = 86, (52+53+240)/4 = 86.
    // Top row: "above" is the row itself: (85+85+120+120)/4 = 102, (85+86+102+120)/4 = 98, ...
    Bitmap24 p(4, 4);
    const int rows[4] = {120, 80, 40, 0}; // top first
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            set(p, x, y, {rows[y], rows[y], rows[y]});
        }
    }
    convert::BlurPass(p, 1);
    // The rest of the top row follows the same way: (85+86+98+120)/4 = 97, then (86+86+97+120)/4 =
    // 97, where 120 is the pixel's own old value because the right neighbour is clamped to it.
    const int expected[4][4] = {{102, 98, 97, 97}, {85, 85, 86, 86}, {51, 51, 52, 53}, {20, 25, 26, 26}};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const int v = expected[y][x];
            EXPECT_EQ(at(p, x, y), (Bgr{v, v, v})) << x << "," << y;
        }
    }
}

TEST(PixelOps, InPlacePassesMatchTheLiteralWalk)
{
    const int blurW[5] = {1, 1, 1, 1, 1};
    // The weights are written out again instead of taken from the library, so a changed constant
    // there fails this test as well as a changed walk.
    const int sharpen[5] = {1, 1, -10, 1, 1};
    const int emboss[5] = {4, 4, 10, -4, -4};
    struct Size {
        int w, h;
    };
    // The one-column and one-row sizes make left and right, or above and below, fall on the same
    // line. Distance 10 reaches past the edges of all sizes but 33x17, so clamping acts on both
    // sides there.
    for (const Size size : {Size{4, 4}, Size{7, 5}, Size{1, 6}, Size{6, 1}, Size{33, 17}}) {
        for (int d : {1, 2, 3, 10}) {
            const Bitmap24 source = randomPicture(size.w, size.h, 100 + d);
            // Each pass gets a fresh copy, since it overwrites the picture it reads.
            Bitmap24 blur = source;
            convert::BlurPass(blur, d);
            EXPECT_EQ(toGrid(blur), literalPass(toGrid(source), size.w, d, blurW, true))
                << "blur " << size.w << "x" << size.h << " d " << d;
            Bitmap24 sharp = source;
            convert::FivePointFilter(sharp, d, convert::SharpenWeights);
            EXPECT_EQ(toGrid(sharp), literalPass(toGrid(source), size.w, d, sharpen, false))
                << "sharpen " << size.w << "x" << size.h << " d " << d;
            Bitmap24 relief = source;
            convert::FivePointFilter(relief, d, convert::EmbossWeights);
            EXPECT_EQ(toGrid(relief), literalPass(toGrid(source), size.w, d, emboss, false))
                << "emboss " << size.w << "x" << size.h << " d " << d;
        }
    }
}

// Dividing by the weight sum must give a flat colour back. For 100, sharpening yields (400 - 1000)
// / -6 = 100 and emboss (800 + 1000 - 800) / 10 = 100. The centre has all its neighbours, while
// the bottom-left corner relies on clamped ones.
TEST(PixelOps, FivePointKeepsFlatPictures)
{
    for (const auto &w : {convert::SharpenWeights, convert::EmbossWeights}) {
        Bitmap24 p = filled(5, 5, {10, 100, 250});
        convert::FivePointFilter(p, 2, w);
        EXPECT_EQ(at(p, 2, 2), (Bgr{10, 100, 250}));
        EXPECT_EQ(at(p, 0, 4), (Bgr{10, 100, 250}));
    }
}

TEST(PixelOps, NoiseStaysInItsRange)
{
    struct Case {
        int n, low, high;
    };
    // An amplitude n allows n different offsets, from -(n / 2) up to n - 1 - n / 2. So 2 gives
    // -1..0, lopsided because n is even, and 5 gives -2..2.
    for (const Case c : {Case{1, 0, 0}, Case{2, -1, 0}, Case{5, -2, 2}, Case{255, -127, 127}}) {
        Bitmap24 p = filled(64, 64, {128, 128, 128});
        convert::Noise(p, c.n, 42);
        // Both start at the opposite end, so the first byte read replaces them. The checks below
        // ask for equality, so the extremes must really occur among the 12288 bytes; the fixed
        // seed keeps that repeatable.
        int seenLow = 255, seenHigh = 0;
        for (int y = 0; y < 64; ++y) {
            for (int i = 0; i < 64 * 3; ++i) {
                seenLow = std::min<int>(seenLow, p.scanLine(y)[i]);
                seenHigh = std::max<int>(seenHigh, p.scanLine(y)[i]);
            }
        }
        EXPECT_EQ(seenLow, 128 + c.low) << "amplitude " << c.n;
        EXPECT_EQ(seenHigh, 128 + c.high) << "amplitude " << c.n;
    }
    Bitmap24 bright = filled(8, 8, {250, 3, 128});
    convert::Noise(bright, 255, 1); // clamped, never wrapped round
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The limits tell clamping from wrapping. Blue 250 plus 6 to 127 would wrap to 0..121,
            // under the limit of 123. Green 3 minus 4 to 127 would wrap to 132..255, over the
            // limit of 130.
            const Bgr c = at(bright, x, y);
            EXPECT_GE(c.b, 250 - 127) << x << "," << y;
            EXPECT_LE(c.g, 3 + 127) << x << "," << y;
        }
    }
}

TEST(PixelOps, BilinearResizeAndMultiply)
{
    Bitmap24 source(2, 1);
    set(source, 0, 0, {0, 0, 0});
    set(source, 1, 0, {255, 255, 255});
    Bitmap24 target(4, 1);
    convert::ResizeBilinear(source, target);
    // Sample x * (2 - 1) / 4: fractions 0, 1/4, 1/2, 3/4 of the way to white.
    const int expected[4] = {0, 63, 127, 191};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(at(target, x, 0).g, expected[x]) << x;
    }
    // Rows are sampled from the bottom: a two-row source, black bottom, white top.
    Bitmap24 tall(1, 2);
    set(tall, 0, 0, {255, 255, 255});
    set(tall, 0, 1, {0, 0, 0});
    Bitmap24 two(1, 2);
    convert::ResizeBilinear(tall, two);
    EXPECT_EQ(at(two, 0, 1).g, 0);   // bottom row samples the bottom
    EXPECT_EQ(at(two, 0, 0).g, 127); // halfway up

    Bitmap24 a = filled(2, 2, {200, 255, 0});
    const Bitmap24 b = filled(2, 2, {128, 255, 255});
    // The expected product is divided by 256, not 255: 200 * 128 / 256 = 100, and 255 * 255 / 256
    // = 254, so white times white comes out one darker.
    convert::MultiplyBlend(a, b);
    EXPECT_EQ(at(a, 1, 1), (Bgr{100, 254, 0}));
}

TEST(PixelOps, TinyAndEmptyPicturesAreSafe)
{
    // Distance 10 and block size 30 exceed all of these sizes, and the last two pairs have no
    // pixels at all. No values are compared: a case passes when the calls return.
    for (const auto &[w, h] : {std::pair{1, 1}, std::pair{1, 3}, std::pair{3, 1}, std::pair{0, 0}, std::pair{5, 0}}) {
        Bitmap24 p = randomPicture(w, h, 3);
        convert::Lightness(p, 10, 20, 30);
        convert::Contrast(p, 50, 50, 50);
        convert::Saturation(p, 300);
        convert::Mosaic(p, 30);
        convert::BlurPass(p, 10);
        convert::FivePointFilter(p, 10, convert::SharpenWeights);
        convert::Noise(p, 255, 9);
        // The target has pixels even when the source has none, so the resize is also asked to fill
        // from an empty picture.
        Bitmap24 t(3, 2);
        convert::ResizeBilinear(p, t);
        Bitmap24 u(w, h);
        convert::MultiplyBlend(p, u);
        SUCCEED();
    }
}

namespace {

// Bilinear resizing exactly as described: positions from the bottom row,
// 8-bit fractions, rows and columns beyond the last repeat it.
Bitmap24 literalResize(const Bitmap24 &s, int tw, int th)
{
    Bitmap24 t(tw, th);
    const int sw = s.width(), sh = s.height();
    for (int yb = 0; yb < th; ++yb) {
        // A 16.16 fixed-point position. It needs 64 bits: row 719 of 720 from a source 240 high
        // gives 719 * 239 * 65536, about 11 billion, before the division.
        const int64_t py = static_cast<int64_t>(yb) * (sh - 1) * 65536 / th;
        // The whole part picks the row and the top eight fraction bits the blend. A quarter step
        // is 16384, so iy is 0 and fy is 64.
        const int iy = static_cast<int>(py >> 16), fy = static_cast<int>((py >> 8) & 0xFF);
        // The position stays below sh - 1 when there are two rows or more, so this limit acts for
        // a source of a single row, where both rows are row 0.
        const int iy1 = std::min(sh - 1, iy + 1);
        for (int x = 0; x < tw; ++x) {
            const int64_t px = static_cast<int64_t>(x) * (sw - 1) * 65536 / tw;
            const int ix = static_cast<int>(px >> 16), fx = static_cast<int>((px >> 8) & 0xFF);
            const int ix1 = std::min(sw - 1, ix + 1);
            for (int c = 0; c < 3; ++c) {
                auto v = [&](int xx, int yy) { return s.scanLine(sh - 1 - yy)[xx * 3 + c]; };
                // Each pair of weights adds up to 256 and nothing is shifted until the end, so
                // precision is lost once. The largest value, 255 * 256 * 256, fits an int and
                // comes back as 255.
                const int bottom = v(ix, iy) * (256 - fx) + v(ix1, iy) * fx;
                const int top = v(ix, iy1) * (256 - fx) + v(ix1, iy1) * fx;
                t.scanLine(th - 1 - yb)[x * 3 + c] = static_cast<uint8_t>((bottom * (256 - fy) + top * fy) >> 16);
            }
        }
    }
    return t;
}

} // namespace

TEST(PixelOps, ResizeAndMultiplyInOnePassEqualTheLiteralSteps)
{
    struct Case {
        int sw, sh, tw, th;
    };
    // Up, down, odd, single pixels, and pictures large enough to be cut into row bands.
    for (const Case c : {Case{320, 240, 1280, 720}, Case{1280, 720, 320, 240}, Case{7, 5, 33, 17}, Case{1, 1, 9, 4},
                         Case{5, 1, 3, 6}, Case{2, 2, 1, 1}, Case{33, 17, 7, 5}, Case{200, 100, 640, 481}}) {
        const Bitmap24 source = randomPicture(c.sw, c.sh, 21);
        const Bitmap24 expected = literalResize(source, c.tw, c.th);
        Bitmap24 resized(c.tw, c.th);
        convert::ResizeBilinear(source, resized);
        EXPECT_EQ(toGrid(resized), toGrid(expected)) << c.sw << "x" << c.sh << " to " << c.tw << "x" << c.th;

        const Bitmap24 picture = randomPicture(c.tw, c.th, 22);
        Bitmap24 twoSteps = picture;
        // The second step takes the literal resize, not the library's, so a fault in
        // ResizeBilinear cannot hide the same fault in MultiplyResized.
        convert::MultiplyBlend(twoSteps, expected);
        Bitmap24 onePass = picture;
        convert::MultiplyResized(onePass, source);
        EXPECT_EQ(toGrid(onePass), toGrid(twoSteps)) << c.sw << "x" << c.sh << " to " << c.tw << "x" << c.th;
    }
}

TEST(PixelOps, SaturationFollowsItsFormulaForAnyFactor)
{
    // Every byte value in every channel, on a picture cut into row bands.
    const Bitmap24 source = randomPicture(641, 301, 4);
    // The factors cover a negative one, zero, both neighbours of the neutral 256, and values
    // beyond the 511 that saturation 255 stands for.
    for (int k : {-40, 0, 1, 8, 88, 128, 255, 256, 257, 383, 511, 512, 900}) {
        Bitmap24 p = source;
        convert::Saturation(p, k);
        // Division truncates towards zero, which matters for negative factors: k = -40 and v = 9
        // give -400 / 256 = -1, where a right shift would give -2.
        auto T = [k](int v) { return (k * (v + 1)) / 256; };
        for (int y = 0; y < p.height(); ++y) {
            for (int x = 0; x < p.width(); ++x) {
                const Bgr in = at(source, x, y);
                const int avg = (in.b + in.g + in.r) / 3;
                // The part shared by the three channels. With k = 0, T vanishes and the pixel
                // turns into grey avg + 1; for white that is 256, which is why the sums are
                // clamped.
                const int base = avg + 1 - T(avg);
                const Bgr want{std::clamp(base + T(in.b), 0, 255), std::clamp(base + T(in.g), 0, 255),
                               std::clamp(base + T(in.r), 0, 255)};
                ASSERT_EQ(at(p, x, y), want) << "k " << k << " at " << x << "," << y << " from " << in;
            }
        }
    }
}

TEST(PixelOps, PixelStepsInOnePassEqualTheStepsOneByOne)
{
    const Bitmap24 source = randomPicture(643, 300, 8);
    struct Case {
        int noise, factor;
        bool saturate, curves;
    };
    // The cases take in zero noise, amplitudes of 256 and more, and runs with saturation or curves
    // switched off.
    for (const Case c : {Case{20, 88, true, true}, Case{300, 400, true, true}, Case{0, 88, true, true},
                         Case{7, 256, false, true}, Case{256, 0, true, false}}) {
        convert::PixelSteps steps;
        steps.noise = c.noise;
        steps.seed = 77;
        steps.saturate = c.saturate;
        steps.factor = c.factor;
        steps.curves = c.curves;
        // Three different tables, so that swapping two channels would change the picture.
        steps.blue = convert::LightnessTable(10);
        steps.green = convert::ContrastTable(40);
        steps.red = convert::LightnessTable(-30);
        Bitmap24 onePass = source;
        convert::ApplyPixelSteps(onePass, steps);

        Bitmap24 byStep = source;
        // The order is noise, saturation, curves, and it matters because values are limited to a
        // byte between steps. The seed must equal steps.seed, or the two pictures would get
        // different noise.
        convert::Noise(byStep, c.noise, 77);
        if (c.saturate) {
            convert::Saturation(byStep, c.factor);
        }
        if (c.curves) {
            convert::ApplyCurves(byStep, steps.blue, steps.green, steps.red);
        }
        EXPECT_EQ(toGrid(onePass), toGrid(byStep)) << "noise " << c.noise << " factor " << c.factor;
    }
}

TEST(PixelOps, MosaicThroughACurveEqualsTheCurveThenTheMosaic)
{
    // Lightness comes first. Entry 0 shows the order: lightness lifts it to 40 and contrast maps
    // that to 10 * 255 / 195 = 13, while the other order would give 40.
    const convert::CurveTable curve = convert::Compose(convert::LightnessTable(40), convert::ContrastTable(30));
    EXPECT_EQ(curve[0], convert::ContrastTable(30)[convert::LightnessTable(40)[0]]);
    // An odd row length: the curve works on byte pairs and then the last byte.
    for (int s : {1, 4, 17}) {
        const Bitmap24 source = randomPicture(641, 301, 9);
        Bitmap24 fused = source;
        convert::Mosaic(fused, s, &curve);
        Bitmap24 apart = source;
        // Running the curve first gives the same picture because the mosaic copies whole pixels
        // without mixing them. One table serves all three channels, as the fused call takes a
        // single curve.
        convert::ApplyCurves(apart, curve, curve, curve);
        convert::Mosaic(apart, s);
        EXPECT_EQ(toGrid(fused), toGrid(apart)) << "size " << s;
    }
}
