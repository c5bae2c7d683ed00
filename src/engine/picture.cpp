/*
 * Converts pictures between FFmpeg frames and 24-bit BGR bitmaps through libswscale. Both
 * directions pass through prepare(), which gets a scaler for the sizes and formats at hand and
 * gives it the matrix and range that yuvMeaning() reads from the YUV frame. The frame supplies
 * these even when it is the destination, so a round trip uses one mapping both ways. Each
 * direction keeps its own scaler between calls, with no lock, so threads must not use one
 * converter at the same time.
 */
#include "engine/picture.h"

#include <algorithm>

namespace engine {

namespace {

bool isFullRangeFormat(AVPixelFormat fmt)
{
    return fmt == AV_PIX_FMT_YUVJ420P || fmt == AV_PIX_FMT_YUVJ422P || fmt == AV_PIX_FMT_YUVJ444P ||
           fmt == AV_PIX_FMT_YUVJ440P || fmt == AV_PIX_FMT_YUVJ411P;
}

// Formats whose values go through a matrix: YUV with colour. The scaler's own
// rules stand for RGB, palettes and grey.
bool hasMatrix(AVPixelFormat fmt)
{
    // Counts components, not planes: NV12 has two planes but three components and passes, while
    // grey with alpha has two and does not.
    const AVPixFmtDescriptor *desc = ff::av_pix_fmt_desc_get(fmt);
    return desc && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) && desc->nb_components >= 3;
}

} // namespace

YuvMeaning yuvMeaning(const AVFrame *frame)
{
    YuvMeaning colour;
    switch (frame->colorspace) {
    case AVCOL_SPC_BT709:
        colour.matrix = SWS_CS_ITU709;
        break;
    case AVCOL_SPC_FCC:
        colour.matrix = SWS_CS_FCC;
        break;
    case AVCOL_SPC_SMPTE240M:
        colour.matrix = SWS_CS_SMPTE240M;
        break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        colour.matrix = SWS_CS_BT2020;
        break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        colour.matrix = SWS_CS_ITU601;
        break;
    default: {
        // Untagged: judged by size, whichever way up the picture stands.
        const int longSide = std::max(frame->width, frame->height);
        const int shortSide = std::min(frame->width, frame->height);
        // 1280x720 gives BT.709. 720x576 gives BT.601, as does 576x720 turned upright, since both
        // limits are exclusive.
        colour.matrix = longSide > 1024 || shortSide > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        break;
    }
    }
    // Either sign is enough: a J format means full range even where color_range is left
    // unspecified.
    colour.fullRange =
        frame->color_range == AVCOL_RANGE_JPEG || isFullRangeFormat(static_cast<AVPixelFormat>(frame->format));
    return colour;
}

bool PictureConverter::prepare(SwsPtr &scaler, int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH,
                               AVPixelFormat dstFormat, int flags, const YuvMeaning &colour, bool toRgb)
{
    // release() hands the old context over, because the call either returns it unchanged or frees
    // it and makes another. Keeping it in the pointer as well would free it twice.
    scaler.reset(ff::sws_getCachedContext(scaler.release(), srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags,
                                            nullptr, nullptr, nullptr));
    if (!scaler) {
        return false;
    }
    // The matrix belongs to the YUV side, which is the source when making RGB and the destination
    // otherwise.
    if (hasMatrix(toRgb ? srcFormat : dstFormat)) {
        // Without this the scaler takes every picture for limited-range BT.601.
        // Set every time: a context that sws_getCachedContext made anew starts
        // from the defaults, and an unchanged setting costs nothing.
        const int *coefficients = ff::sws_getCoefficients(colour.matrix);
        if (toRgb) {
            // The RGB side is always full range. Brightness 0 and 1 << 16 (1.0 in 16.16 fixed
            // point) for contrast and saturation leave the picture unadjusted.
            ff::sws_setColorspaceDetails(scaler.get(), coefficients, colour.fullRange ? 1 : 0,
                                         ff::sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        } else {
            ff::sws_setColorspaceDetails(scaler.get(), ff::sws_getCoefficients(SWS_CS_DEFAULT), 1, coefficients,
                                         colour.fullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
        }
    }
    return true;
}

bool PictureConverter::toBitmap(const AVFrame *frame, Bitmap24 &bitmap)
{
    return toBitmap(frame, frame->width, frame->height, Quality::Exact, bitmap);
}

bool PictureConverter::toBitmap(const AVFrame *frame, int width, int height, Quality quality, Bitmap24 &bitmap)
{
    if (frame->width <= 0 || frame->height <= 0 || width <= 0 || height <= 0 || frame->format < 0) {
        return false;
    }
    const auto format = static_cast<AVPixelFormat>(frame->format);
    // The flags are part of what the cached scaler is matched on, so alternating qualities on one
    // converter rebuilds it at each change.
    const int flags = quality == Quality::Exact ? SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT : SWS_BILINEAR;
    if (!prepare(m_toBitmap, frame->width, frame->height, format, width, height, AV_PIX_FMT_BGR24, flags,
                 yuvMeaning(frame), true)) {
        return false;
    }
    if (bitmap.width() != width || bitmap.height() != height) {
        bitmap.resize(width, height);
    }
    // BGR24 is packed into a single plane, so the other three stay empty.
    uint8_t *const dst[4] = {bitmap.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {bitmap.stride(), 0, 0, 0};
    // sws_scale returns the number of rows written, so zero counts as failure too.
    return ff::sws_scale(m_toBitmap.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride) > 0;
}

bool PictureConverter::toFrame(const Bitmap24 &bitmap, AVFrame *frame)
{
    if (bitmap.isEmpty() || bitmap.width() != frame->width || bitmap.height() != frame->height ||
        frame->format < 0) {
        return false;
    }
    // Must come before frame->data is read below: a shared frame gets new buffers here, and its
    // other holders keep the old pixels.
    if (ff::av_frame_make_writable(frame) < 0) {
        return false;
    }
    if (!prepare(m_toFrame, bitmap.width(), bitmap.height(), AV_PIX_FMT_BGR24, frame->width, frame->height,
                 static_cast<AVPixelFormat>(frame->format), SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP,
                 yuvMeaning(frame), false)) {
        return false;
    }
    const uint8_t *const src[4] = {bitmap.bits(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {bitmap.stride(), 0, 0, 0};
    return ff::sws_scale(m_toFrame.get(), src, srcStride, 0, bitmap.height(), frame->data, frame->linesize) > 0;
}

} // namespace engine
