// Bitmap subtitles (DVD, Blu-ray and DVB pictures) drawn straight into the
// decoded pictures, in the pictures' own format and colours, before any
// cropping or scaling, as a player lays them over the film.
#include "engine/subtitles.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

struct Colour {
    int y = 0, u = 0, v = 0, a = 0; // at the picture's bit depth; a 0..255
};

// The palette in the picture's matrix and range (an untagged picture counts as
// BT.709 from HD sizes up, as the program's picture converter counts it).
std::vector<Colour> toPicture(const std::vector<uint32_t> &palette, const AVFrame *f, int depth)
{
    double kr = 0.299, kb = 0.114;
    const bool hd = std::max(f->width, f->height) > 1024 || std::min(f->width, f->height) > 576;
    if (f->colorspace == AVCOL_SPC_BT709 || (f->colorspace == AVCOL_SPC_UNSPECIFIED && hd)) {
        kr = 0.2126;
        kb = 0.0722;
    } else if (f->colorspace == AVCOL_SPC_BT2020_NCL || f->colorspace == AVCOL_SPC_BT2020_CL) {
        kr = 0.2627;
        kb = 0.0593;
    }
    const bool full = f->color_range == AVCOL_RANGE_JPEG;
    const double scale = static_cast<double>(1 << (depth - 8));
    std::vector<Colour> out;
    out.reserve(palette.size());
    for (uint32_t argb : palette) {
        const double r = ((argb >> 16) & 0xFF) / 255.0;
        const double g = ((argb >> 8) & 0xFF) / 255.0;
        const double b = (argb & 0xFF) / 255.0;
        const double y = kr * r + (1 - kr - kb) * g + kb * b;
        const double pb = (b - y) / (2 * (1 - kb));
        const double pr = (r - y) / (2 * (1 - kr));
        Colour c;
        c.y = static_cast<int>(std::lround((full ? 255 * y : 16 + 219 * y) * scale));
        c.u = static_cast<int>(std::lround((128 + (full ? 255 : 224) * pb) * scale));
        c.v = static_cast<int>(std::lround((128 + (full ? 255 : 224) * pr) * scale));
        c.a = static_cast<int>(argb >> 24);
        out.push_back(c);
    }
    return out;
}

// One component of one pixel mixed towards `value` by alpha a (0..255).
void mix(const AVPixFmtDescriptor *desc, AVFrame *f, int c, int x, int y, int value, int a)
{
    const AVComponentDescriptor &d = desc->comp[c];
    uint8_t *p = f->data[d.plane] + static_cast<ptrdiff_t>(y) * f->linesize[d.plane] +
                 static_cast<ptrdiff_t>(x) * d.step + d.offset;
    const int mask = (1 << d.depth) - 1;
    if (d.depth + d.shift <= 8) {
        const int old = (*p >> d.shift) & mask;
        const int now = old + ((value - old) * a + (value >= old ? 127 : -127)) / 255;
        *p = static_cast<uint8_t>((*p & ~(mask << d.shift)) | (std::clamp(now, 0, mask) << d.shift));
    } else {
        unsigned word = p[0] | (p[1] << 8);
        const int old = static_cast<int>((word >> d.shift) & mask);
        const int now = old + ((value - old) * a + (value >= old ? 127 : -127)) / 255;
        word = (word & ~(static_cast<unsigned>(mask) << d.shift)) |
               (static_cast<unsigned>(std::clamp(now, 0, mask)) << d.shift);
        p[0] = static_cast<uint8_t>(word & 0xFF);
        p[1] = static_cast<uint8_t>(word >> 8);
    }
}

} // namespace

void BitmapSubtitles::setCanvas(int width, int height)
{
    m_canvasWidth = std::max(width, 0);
    m_canvasHeight = std::max(height, 0);
}

void BitmapSubtitles::add(const AVSubtitle &sub, int64_t startUs, int64_t endUs, bool forcedOnly)
{
    Event event;
    event.startUs = startUs;
    event.endUs = endUs;
    for (unsigned i = 0; i < sub.num_rects; ++i) {
        const AVSubtitleRect *r = sub.rects[i];
        if (r->type != SUBTITLE_BITMAP || r->w <= 0 || r->h <= 0 || !r->data[0] || !r->data[1] ||
            (forcedOnly && !(r->flags & AV_SUBTITLE_FLAG_FORCED))) {
            continue;
        }
        Rect rect;
        rect.x = r->x;
        rect.y = r->y;
        rect.w = r->w;
        rect.h = r->h;
        rect.pixels.resize(static_cast<size_t>(r->w) * r->h);
        for (int row = 0; row < r->h; ++row) {
            std::copy_n(r->data[0] + static_cast<ptrdiff_t>(row) * r->linesize[0], r->w,
                        rect.pixels.begin() + static_cast<ptrdiff_t>(row) * r->w);
        }
        const auto *palette = reinterpret_cast<const uint32_t *>(r->data[1]);
        rect.palette.assign(palette, palette + std::clamp(r->nb_colors, 0, 256));
        rect.palette.resize(256, 0);
        event.rects.push_back(std::move(rect));
    }
    // An event without parts clears the screen: it is kept as the end of the one before.
    const auto at = std::upper_bound(m_events.begin(), m_events.end(), startUs,
                                     [](int64_t t, const Event &e) { return t < e.startUs; });
    m_events.insert(at, std::move(event));
}

bool BitmapSubtitles::draw(AVFrame *frame, int64_t us)
{
    // The event on show: the last that started, until its end or the next one.
    size_t shown = m_events.size();
    for (size_t i = 0; i < m_events.size() && m_events[i].startUs <= us; ++i) {
        shown = i;
    }
    if (shown == m_events.size()) {
        return true;
    }
    // Frames come in order: what ended before the one on show is not needed again.
    m_events.erase(m_events.begin(), m_events.begin() + static_cast<ptrdiff_t>(shown));
    const Event &event = m_events.front();
    const int64_t end = std::min(event.endUs > event.startUs ? event.endUs : INT64_MAX,
                                 m_events.size() > 1 ? m_events[1].startUs : INT64_MAX);
    if (us >= end || event.rects.empty()) {
        return true;
    }
    const AVPixFmtDescriptor *desc = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (!desc ||
        (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_HWACCEL |
                        AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_FLOAT)) ||
        desc->nb_components < 1 || desc->comp[0].depth < 8 || desc->comp[0].depth > 16) {
        return false;
    }
    if (ff::av_frame_make_writable(frame) < 0) {
        return false;
    }
    const int canvasW = m_canvasWidth > 0 ? m_canvasWidth : frame->width;
    const int canvasH = m_canvasHeight > 0 ? m_canvasHeight : frame->height;
    const int sx = desc->log2_chroma_w;
    const int sy = desc->log2_chroma_h;
    const bool chroma = desc->nb_components >= 3;
    for (const Rect &rect : event.rects) {
        const std::vector<Colour> colours = toPicture(rect.palette, frame, desc->comp[0].depth);
        // The rectangle on the picture: placed on the subtitles' own canvas, stretched to the picture.
        const int x0 = static_cast<int>(int64_t(rect.x) * frame->width / canvasW);
        const int y0 = static_cast<int>(int64_t(rect.y) * frame->height / canvasH);
        const int x1 = static_cast<int>(int64_t(rect.x + rect.w) * frame->width / canvasW);
        const int y1 = static_cast<int>(int64_t(rect.y + rect.h) * frame->height / canvasH);
        if (x1 <= x0 || y1 <= y0) {
            continue;
        }
        auto colourAt = [&](int x, int y) -> const Colour & {
            const int u = static_cast<int>(int64_t(x - x0) * rect.w / (x1 - x0));
            const int v = static_cast<int>(int64_t(y - y0) * rect.h / (y1 - y0));
            return colours[rect.pixels[static_cast<size_t>(v) * rect.w + u]];
        };
        const int left = std::max(x0, 0), right = std::min(x1, frame->width);
        const int top = std::max(y0, 0), bottom = std::min(y1, frame->height);
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const Colour &c = colourAt(x, y);
                if (c.a > 0) {
                    mix(desc, frame, 0, x, y, c.y, c.a);
                }
            }
        }
        if (!chroma) {
            continue;
        }
        // Each chroma sample takes the subtitle pixel at its first picture pixel.
        for (int cy = (top + (1 << sy) - 1) >> sy; (cy << sy) < bottom; ++cy) {
            for (int cx = (left + (1 << sx) - 1) >> sx; (cx << sx) < right; ++cx) {
                const Colour &c = colourAt(cx << sx, cy << sy);
                if (c.a > 0) {
                    mix(desc, frame, 1, cx, cy, c.u, c.a);
                    mix(desc, frame, 2, cx, cy, c.v, c.a);
                }
            }
        }
    }
    return true;
}

} // namespace engine
