/*
 * Encodes one bitmap as a still image and writes it to disk. The extension picks a table row,
 * which names the FFmpeg encoder and the pixel format; the bitmap is converted into a frame of
 * that format, encoded as a one-frame stream and gathered in memory. The target is opened only
 * after the encoder has produced data, so a failure before that leaves an existing file untouched.
 */
#include "engine/snapshot.h"

#include "engine/ffptr.h"
#include "engine/picture.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace engine {

namespace {

// One row per spelling of an extension, in lower case, because the search compares with a lowered
// copy.
struct ImageFormat {
    const char *extension;
    const char *encoder;
    AVPixelFormat pixels;
};

const ImageFormat kFormats[] = {
    {"jpg", "mjpeg", AV_PIX_FMT_YUVJ444P}, {"jpeg", "mjpeg", AV_PIX_FMT_YUVJ444P}, {"bmp", "bmp", AV_PIX_FMT_BGR24},
    {"tga", "targa", AV_PIX_FMT_BGR24},    {"tif", "tiff", AV_PIX_FMT_RGB24},      {"tiff", "tiff", AV_PIX_FMT_RGB24},
    {"gif", "gif", AV_PIX_FMT_BGR8},       {"png", "png", AV_PIX_FMT_RGB24},
};

} // namespace

bool WritePicture(const Bitmap24 &picture, const std::string &fileName, std::string &error)
{
    if (picture.isEmpty()) {
        error = "no picture";
        return false;
    }
    // The text after the last dot: Shot.JPG gives jpg. A name without a dot gives an empty
    // extension, which matches no row and ends in the error below.
    const std::size_t dot = fileName.find_last_of('.');
    std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto format = std::find_if(std::begin(kFormats), std::end(kFormats),
                                     [&](const ImageFormat &f) { return extension == f.extension; });
    if (format == std::end(kFormats)) {
        error = "no image encoder for \"" + extension + "\"";
        return false;
    }
    const AVCodec *codec = ff::avcodec_find_encoder_by_name(format->encoder);
    if (!codec) {
        error = std::string("encoder not available: ") + format->encoder;
        return false;
    }
    CodecContextPtr encoder(ff::avcodec_alloc_context3(codec));
    if (!encoder) {
        error = "out of memory";
        return false;
    }
    encoder->width = picture.width();
    encoder->height = picture.height();
    encoder->pix_fmt = format->pixels;
    encoder->time_base = AVRational{1, 25};
    if (codec->id == AV_CODEC_ID_MJPEG) {
        // Quality 100: the finest quantiser the encoder has.
        encoder->flags |= AV_CODEC_FLAG_QSCALE;
        encoder->global_quality = FF_QP2LAMBDA * 1;
        encoder->qmin = 1;
        encoder->qmax = 1;
    } else if (codec->id == AV_CODEC_ID_PNG) {
        encoder->compression_level = 9;
        // The encoder's own options live in priv_data and must be set before avcodec_open2 for the
        // encoder to start with them.
        ff::av_opt_set(encoder->priv_data, "pred", "paeth", 0);
    } else if (codec->id == AV_CODEC_ID_TIFF) {
        ff::av_opt_set(encoder->priv_data, "compression_algo", "lzw", 0);
    }
    if (ff::avcodec_open2(encoder.get(), codec, nullptr) < 0) {
        error = std::string("the encoder refused the picture: ") + format->encoder;
        return false;
    }
    FramePtr frame = makeFrame();
    frame->width = picture.width();
    frame->height = picture.height();
    frame->format = format->pixels;
    // Width, height and format must be set first: the buffer is sized from them.
    if (ff::av_frame_get_buffer(frame.get(), 0) < 0) {
        error = "out of memory";
        return false;
    }
    if (format->pixels == AV_PIX_FMT_YUVJ444P) {
        // JPEG's YUV is BT.601 over the full range, whatever the picture's size.
        frame->colorspace = AVCOL_SPC_BT470BG;
        frame->color_range = AVCOL_RANGE_JPEG;
    }
    PictureConverter converter;
    if (!converter.toFrame(picture, frame.get())) {
        error = "cannot convert the picture";
        return false;
    }
    PacketPtr packet = makePacket();
    std::string data;
    int ret = ff::avcodec_send_frame(encoder.get(), frame.get());
    if (ret >= 0) {
        // The null frame marks the end of input, so the encoder hands out what it still holds.
        ret = ff::avcodec_send_frame(encoder.get(), nullptr);
    }
    while (ff::avcodec_receive_packet(encoder.get(), packet.get()) >= 0) {
        data.append(reinterpret_cast<const char *>(packet->data), static_cast<std::size_t>(packet->size));
        ff::av_packet_unref(packet.get());
    }
    if (data.empty()) {
        error = std::string("the encoder wrote nothing: ") + format->encoder;
        return false;
    }
    std::FILE *file = std::fopen(fileName.c_str(), "wb");
    if (!file) {
        error = fileName + ": cannot be written";
        return false;
    }
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    // Buffered bytes may leave the program only at fclose, so a full disk can show here rather
    // than in fwrite.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        // A half-written image is removed; an earlier file of that name was already emptied by
        // opening with wb.
        std::remove(fileName.c_str());
        error = fileName + ": cannot be written";
        return false;
    }
    return true;
}

} // namespace engine
