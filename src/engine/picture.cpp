#include "engine/picture.h"

namespace engine {

bool PictureConverter::toBitmap(const AVFrame *frame, Bitmap24 &bitmap)
{
    if (frame->width <= 0 || frame->height <= 0) {
        return false;
    }
    m_toBitmap.reset(ff::sws_getCachedContext(m_toBitmap.release(), frame->width, frame->height,
                                              static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                              AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!m_toBitmap) {
        return false;
    }
    if (bitmap.width() != frame->width || bitmap.height() != frame->height) {
        bitmap.resize(frame->width, frame->height);
    }
    uint8_t *dst[4] = {bitmap.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {bitmap.stride(), 0, 0, 0};
    return ff::sws_scale(m_toBitmap.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride) > 0;
}

bool PictureConverter::toFrame(const Bitmap24 &bitmap, AVFrame *frame)
{
    if (bitmap.width() != frame->width || bitmap.height() != frame->height) {
        return false;
    }
    if (ff::av_frame_make_writable(frame) < 0) {
        return false;
    }
    m_toFrame.reset(ff::sws_getCachedContext(m_toFrame.release(), bitmap.width(), bitmap.height(), AV_PIX_FMT_BGR24,
                                             frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                             SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!m_toFrame) {
        return false;
    }
    const uint8_t *src[4] = {bitmap.bits(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {bitmap.stride(), 0, 0, 0};
    return ff::sws_scale(m_toFrame.get(), src, srcStride, 0, bitmap.height(), frame->data, frame->linesize) > 0;
}

} // namespace engine
