#include "convert/effects.h"

#include "convert/pixelops.h"
#include "engine/probe.h"
#include "jobs/ttree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace convert {

using engine::Bitmap24;

TEffectValues TEffectValues::of(const jobs::TTree &job)
{
    TEffectValues v;
    v.Brightness = job.Brightness;
    v.Mosaic = job.Mosaic;
    v.Contrast = job.Contrast;
    v.Saturation = job.Saturation;
    v.Blur = job.Blur;
    v.Sharpen = job.Sharpen;
    v.Emboss = job.Emboss;
    v.Noise = job.Noise;
    v.OldFilm = job.OldFilm;
    v.Red = job.Red;
    v.Green = job.Green;
    v.Blue = job.Blue;
    return v;
}

void TEffectValues::storeInto(jobs::TTree &job) const
{
    job.Brightness = Brightness;
    job.Mosaic = Mosaic;
    job.Contrast = Contrast;
    job.Saturation = Saturation;
    job.Blur = Blur;
    job.Sharpen = Sharpen;
    job.Emboss = Emboss;
    job.Noise = Noise;
    job.OldFilm = OldFilm;
    job.Red = Red;
    job.Green = Green;
    job.Blue = Blue;
}

TEffectSettings TEffectSettings::of(const jobs::TTree &job)
{
    TEffectSettings s;
    s.Id = job.Id;
    s.Values = TEffectValues::of(job);
    s.WholeFrame = job.EffectWholeFrame;
    s.Left = job.EffectLeft;
    s.Top = job.EffectTop;
    s.Right = job.EffectRight;
    s.Bottom = job.EffectBottom;
    return s;
}

TOLDLine TOLDLine::random(int width, std::mt19937 &generator)
{
    TOLDLine line;
    line.X = width > 0 ? std::uniform_int_distribution<int>(0, width - 1)(generator) : 0;
    line.Drift = (std::uniform_int_distribution<int>(0, 9)(generator) - 5) / 5.0;
    line.Life = std::uniform_int_distribution<int>(10, 99)(generator);
    line.LineWidth = std::uniform_int_distribution<int>(1, 3)(generator);
    return line;
}

int TOLDLine::draw(Bitmap24 &picture)
{
    const long column = std::lround(X);
    const int drawn = column >= 0 && column < picture.width() ? static_cast<int>(column) : -1;
    // A line drifted off the picture is not drawn but still ages.
    if (column >= 0 && column < picture.width()) {
        const uint8_t b = Color >> 16 & 0xFF;
        const uint8_t g = Color >> 8 & 0xFF;
        const uint8_t r = Color & 0xFF;
        for (int y = 0; y < picture.height(); ++y) {
            uint8_t *p = picture.scanLine(y) + column * 3;
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    }
    X += Drift;
    Life -= 1;
    if (Life <= 0) {
        Expired = true;
    }
    return drawn;
}

std::vector<TOLDLine> &ScratchLines()
{
    static std::vector<TOLDLine> lines;
    return lines;
}

void RefillScratchLines(std::vector<TOLDLine> &lines, int oldFilm, int width, std::mt19937 &generator)
{
    lines.clear();
    const int count = std::max(0, oldFilm) / 5 + 1;
    for (int i = 0; i < count; ++i) {
        lines.push_back(TOLDLine::random(width, generator));
    }
}

bool ProbeFilmClip::nextPicture(Bitmap24 &picture)
{
    // Runs in the thread that owns the probe: the user-interface thread for
    // the editor, the conversion thread for the hook during a run.
    if (!m_probe) {
        return false;
    }
    m_probe->Decode(); // the clip advances two pictures per frame
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        if (m_probe->Decode()) {
            return m_probe->CopyToBitmap(picture) && !picture.isEmpty();
        }
        if (m_probe->Eof()) {
            m_probe->Seek(0);
        }
        m_probe->Decode();
    }
    return false;
}

EffectChain::EffectChain() : m_generator(std::random_device{}()) {}

void EffectChain::oldFilmStep(Bitmap24 &region, std::vector<TOLDLine> &lines, OldFilmClip *film)
{
    const int width = region.width();
    const int height = region.height();
    // The columns the lines are drawn on, and their bytes before the drawing:
    // the break-up puts some of those bytes back.
    std::vector<int> columns;
    for (const TOLDLine &line : lines) {
        const long column = std::lround(line.X);
        if (column >= 0 && column < width) {
            columns.push_back(static_cast<int>(column));
        }
    }
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    m_columnsBefore.resize(columns.size() * 3 * static_cast<size_t>(height));
    uint8_t *saved = m_columnsBefore.data();
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = region.scanLine(y);
        for (int x : columns) {
            std::memcpy(saved, row + x * 3, 3);
            saved += 3;
        }
    }

    // Lines present at the start are drawn once; replacements wait for the next frame.
    const size_t present = lines.size();
    size_t kept = 0;
    std::vector<TOLDLine> added;
    for (size_t i = 0; i < present; ++i) {
        TOLDLine line = lines[i];
        line.draw(region);
        if (line.Expired) {
            added.push_back(TOLDLine::random(width, m_generator));
        } else {
            lines[kept++] = line;
        }
    }
    lines.resize(kept);
    lines.insert(lines.end(), added.begin(), added.end());

    // Break the lines up: width x height times a random colour byte goes back
    // to its value before the lines. Only the bytes of the drawn columns differ
    // from it, and each byte is picked at least once with the probability
    // q = 1 - (1 - 1 / (3 w h))^(w h), so those bytes alone are drawn, each with
    // probability q: the same outcome for a few thousand random numbers instead
    // of a million.
    const int64_t pixels = static_cast<int64_t>(width) * height;
    if (pixels > 0 && !columns.empty()) {
        const double q = -std::expm1(static_cast<double>(pixels) * std::log1p(-1.0 / (3.0 * pixels)));
        const auto threshold = static_cast<uint32_t>(std::min(4294967295.0, q * 4294967296.0));
        std::uniform_int_distribution<uint32_t> draw;
        const uint8_t *before = m_columnsBefore.data();
        for (int y = 0; y < height; ++y) {
            uint8_t *row = region.scanLine(y);
            for (int x : columns) {
                for (int c = 0; c < 3; ++c, ++before) {
                    if (draw(m_generator) < threshold) {
                        row[x * 3 + c] = *before;
                    }
                }
            }
        }
    }

    if (!film || !film->nextPicture(m_clipPicture)) {
        return; // no clip picture: the frame keeps its scratches without the blend
    }
    MultiplyResized(region, m_clipPicture);
}

void EffectChain::run(Bitmap24 &region, const TEffectValues &v, std::vector<TOLDLine> &lines, OldFilmClip *film)
{
    if (region.isEmpty()) {
        return;
    }
    if (v.OldFilm != 0) {
        oldFilmStep(region, lines, film);
    }
    // Brightness and contrast are one curve. A mosaic between them copies
    // pixels, which commutes with a curve: the mosaic curves the pixels it copies.
    const bool front = v.Brightness != 0 || v.Contrast != 0;
    CurveTable curve = LightnessTable(0);
    if (v.Brightness != 0) {
        curve = LightnessTable(v.Brightness);
    }
    if (v.Contrast != 0) {
        curve = Compose(curve, ContrastTable(v.Contrast));
    }
    if (v.Mosaic != 0) {
        Mosaic(region, v.Mosaic, front ? &curve : nullptr);
    } else if (front) {
        ApplyCurves(region, curve, curve, curve);
    }
    if (v.Saturation != 0 && v.OldFilm == 0) {
        convert::Saturation(region, 256 + v.Saturation);
    }
    for (int d = 1; d <= v.Blur; ++d) {
        BlurPass(region, d);
    }
    if (v.Sharpen != 0) {
        FivePointFilter(region, v.Sharpen, SharpenWeights);
    }
    if (v.Emboss != 0) {
        FivePointFilter(region, v.Emboss, EmbossWeights);
    }
    // Noise, the old film's grey and the channel curves change each pixel on
    // its own: one pass.
    PixelSteps tail;
    if (v.Noise != 0) {
        tail.noise = v.Noise;
        tail.seed = m_generator();
    }
    if (v.OldFilm != 0) {
        tail.saturate = true;
        tail.factor = std::max(0, 128 - 4 * v.OldFilm);
    }
    if (v.Red != 0 || v.Green != 0 || v.Blue != 0) {
        tail.curves = true;
        tail.blue = LightnessTable(v.Blue);
        tail.green = LightnessTable(v.Green);
        tail.red = LightnessTable(v.Red);
    }
    ApplyPixelSteps(region, tail);
}

TRegion EffectRegion(const TEffectSettings &s, int width, int height)
{
    if (s.WholeFrame) {
        return {0, 0, width, height};
    }
    TRegion r{std::max(0, s.Left), std::max(0, s.Top), std::min(width, s.Right), std::min(height, s.Bottom)};
    if (r.isEmpty()) {
        return {};
    }
    return r;
}

void CopyRect(const Bitmap24 &source, int left, int top, int right, int bottom, Bitmap24 &out)
{
    left = std::max(0, left);
    top = std::max(0, top);
    right = std::min(source.width(), right);
    bottom = std::min(source.height(), bottom);
    out.resize(std::max(0, right - left), std::max(0, bottom - top));
    for (int y = 0; y < out.height(); ++y) {
        std::memcpy(out.scanLine(y), source.scanLine(top + y) + static_cast<size_t>(left) * 3,
                    static_cast<size_t>(out.width()) * 3);
    }
}

void DrawAt(const Bitmap24 &picture, Bitmap24 &target, int left, int top)
{
    const int x0 = std::max(0, left);
    const int y0 = std::max(0, top);
    const int x1 = std::min(target.width(), left + picture.width());
    const int y1 = std::min(target.height(), top + picture.height());
    if (x1 <= x0 || y1 <= y0) {
        return;
    }
    for (int y = y0; y < y1; ++y) {
        std::memcpy(target.scanLine(y) + static_cast<size_t>(x0) * 3,
                    picture.scanLine(y - top) + static_cast<size_t>(x0 - left) * 3, static_cast<size_t>(x1 - x0) * 3);
    }
}

bool ApplyEffects(Bitmap24 &bitmap, TEffectSettings &settings, EffectChain &chain, std::vector<TOLDLine> &lines,
                  OldFilmClip *film)
{
    if (settings.WholeFrame) {
        settings.Left = 0;
        settings.Top = 0;
        settings.Right = bitmap.width();
        settings.Bottom = bitmap.height();
    }
    const TRegion r = EffectRegion(settings, bitmap.width(), bitmap.height());
    if (r.isEmpty()) {
        return false;
    }
    if (r.Left == 0 && r.Top == 0 && r.Right == bitmap.width() && r.Bottom == bitmap.height()) {
        // The whole picture: no need to cut it out and put it back.
        chain.run(bitmap, settings.Values, lines, film);
        return true;
    }
    Bitmap24 region;
    CopyRect(bitmap, r.Left, r.Top, r.Right, r.Bottom, region);
    chain.run(region, settings.Values, lines, film);
    DrawAt(region, bitmap, r.Left, r.Top);
    return true;
}

} // namespace convert
