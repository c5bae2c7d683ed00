#include "engine/colour.h"

#include <string>

namespace engine {
namespace {

// Players take an untagged picture below HD for BT.601, from HD on for BT.709.
int effectiveMatrix(const PictureColour &c)
{
    if (c.matrix != AVCOL_SPC_UNSPECIFIED && c.matrix != AVCOL_SPC_RESERVED) {
        return c.matrix;
    }
    return c.height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

bool fullRange(const PictureColour &c)
{
    if (c.range == AVCOL_RANGE_JPEG) {
        return true;
    }
    // The old "J" formats are full range whatever the tag says.
    const int f = c.pixelFormat;
    return f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P || f == AV_PIX_FMT_YUVJ444P ||
           f == AV_PIX_FMT_YUVJ440P || f == AV_PIX_FMT_YUVJ411P;
}

bool isRgb(int pixelFormat)
{
    const AVPixFmtDescriptor *desc = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixelFormat));
    return desc && (desc->flags & AV_PIX_FMT_FLAG_RGB);
}

// The name swscale's scale filter gives a matrix; empty for one it cannot convert from.
const char *swscaleMatrix(int matrix)
{
    switch (matrix) {
    case AVCOL_SPC_BT709:
        return "bt709";
    case AVCOL_SPC_FCC:
        return "fcc";
    case AVCOL_SPC_SMPTE240M:
        return "smpte240m";
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return "bt2020";
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return "bt601";
    default:
        return "";
    }
}

// zscale's names (zimg's), with the assumptions for what the source left untagged.
std::string zscaleTransfer(int transfer)
{
    switch (transfer) {
    case AVCOL_TRC_SMPTE2084:
        return "smpte2084";
    case AVCOL_TRC_ARIB_STD_B67:
        return "arib-std-b67";
    case AVCOL_TRC_BT2020_10:
        return "2020_10";
    case AVCOL_TRC_BT2020_12:
        return "2020_12";
    case AVCOL_TRC_SMPTE170M:
        return "601";
    case AVCOL_TRC_LINEAR:
        return "linear";
    default:
        return "709";
    }
}

std::string zscalePrimaries(int primaries)
{
    switch (primaries) {
    case AVCOL_PRI_BT709:
        return "709";
    case AVCOL_PRI_SMPTE170M:
        return "170m";
    case AVCOL_PRI_SMPTE240M:
        return "240m";
    case AVCOL_PRI_BT470BG:
        return "bt470bg";
    case AVCOL_PRI_SMPTE432:
        return "smpte432";
    default:
        return "2020"; // only wide-colour or HDR pictures come here
    }
}

std::string zscaleMatrix(int matrix)
{
    switch (matrix) {
    case AVCOL_SPC_BT709:
        return "709";
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_BT470BG:
        return "470bg";
    case AVCOL_SPC_BT2020_CL:
        return "2020_cl";
    default:
        return "2020_ncl";
    }
}

} // namespace

PictureColour colourOf(const AVFrame *frame)
{
    PictureColour c;
    c.primaries = frame->color_primaries;
    c.transfer = frame->color_trc;
    c.matrix = frame->colorspace;
    c.range = frame->color_range;
    c.pixelFormat = frame->format;
    c.height = frame->height;
    return c;
}

PictureColour colourOf(const AVCodecParameters *par)
{
    PictureColour c;
    c.primaries = par->color_primaries;
    c.transfer = par->color_trc;
    c.matrix = par->color_space;
    c.range = par->color_range;
    c.pixelFormat = par->format;
    c.height = par->height;
    return c;
}

bool isHdrTransfer(int transfer)
{
    return transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67;
}

bool isHdr(const PictureColour &colour)
{
    return isHdrTransfer(colour.transfer);
}

// Accurate rounding and full chroma: without them swscale's matrix step moves
// every value of a flat picture by one (grey Y 126 comes out 125).
constexpr const char *ExactScaling = "bicubic+accurate_rnd+full_chroma_int";

std::string sdrBt709Filters(const PictureColour &c)
{
    const bool wide = c.primaries == AVCOL_PRI_BT2020 || c.primaries == AVCOL_PRI_SMPTE432;
    if (isHdr(c) || wide) {
        // Into linear light, then (for HDR) the tone curve on RGB, then back
        // into BT.709 as a display expects it; as the ffmpeg tool's usual chain.
        const std::string in = "zscale=tin=" + zscaleTransfer(c.transfer) + ":pin=" + zscalePrimaries(c.primaries) +
                               ":min=" + zscaleMatrix(c.matrix) + ":rin=" + (fullRange(c) ? "pc" : "tv");
        std::string chain = in + ":t=linear:npl=100,format=gbrpf32le,zscale=p=bt709";
        if (isHdr(c)) {
            chain += ",tonemap=tonemap=hable:desat=0";
        }
        chain += ",zscale=t=bt709:m=bt709:r=tv,format=yuv420p";
        return chain;
    }
    if (isRgb(c.pixelFormat)) {
        return "scale=out_color_matrix=bt709:out_range=tv:flags=" + std::string(ExactScaling);
    }
    const int matrix = effectiveMatrix(c);
    const bool full = fullRange(c);
    if (matrix == AVCOL_SPC_BT709 && !full) {
        return {};
    }
    const std::string from = swscaleMatrix(matrix);
    std::string filter = "scale=";
    if (!from.empty()) {
        filter += "in_color_matrix=" + from + ":";
    }
    filter += "out_color_matrix=bt709:in_range=";
    filter += full ? "pc" : "tv";
    filter += ":out_range=tv:flags=";
    filter += ExactScaling;
    return filter;
}

} // namespace engine
