#include "engine/filter.h"

#include "engine/colour.h"
#include "engine/numtext.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace engine {
namespace {

std::string ratio(AVRational r)
{
    return std::to_string(r.num) + "/" + std::to_string(r.den);
}

void appendFilter(std::string &chain, const std::string &filter)
{
    if (filter.empty()) {
        return;
    }
    if (!chain.empty()) {
        chain += ',';
    }
    chain += filter;
}

// Links source -> chain -> sink and configures the graph.
bool linkGraph(AVFilterGraph *graph, AVFilterContext *src, AVFilterContext *sink, const std::string &chain,
               std::string &error)
{
    AVFilterInOut *outputs = ff::avfilter_inout_alloc();
    AVFilterInOut *inputs = ff::avfilter_inout_alloc();
    if (!outputs || !inputs) {
        ff::avfilter_inout_free(&outputs);
        ff::avfilter_inout_free(&inputs);
        error = "Out of memory";
        return false;
    }
    outputs->name = ff::av_strdup("in");
    outputs->filter_ctx = src;
    outputs->pad_idx = 0;
    outputs->next = nullptr;
    inputs->name = ff::av_strdup("out");
    inputs->filter_ctx = sink;
    inputs->pad_idx = 0;
    inputs->next = nullptr;
    const std::string text = chain.empty() ? "null" : chain;
    int err = ff::avfilter_graph_parse_ptr(graph, text.c_str(), &inputs, &outputs, nullptr);
    ff::avfilter_inout_free(&inputs);
    ff::avfilter_inout_free(&outputs);
    if (err >= 0) {
        err = ff::avfilter_graph_config(graph, nullptr);
    }
    if (err < 0) {
        error = "Error configuring the filter graph '" + text + "': " + ff::errorText(err);
        return false;
    }
    return true;
}

} // namespace

void normalLayout(const AVChannelLayout &in, AVChannelLayout &out)
{
    ff::av_channel_layout_uninit(&out);
    if (in.order == AV_CHANNEL_ORDER_UNSPEC || in.nb_channels <= 0) {
        ff::av_channel_layout_default(&out, in.nb_channels > 0 ? in.nb_channels : 2);
    } else {
        ff::av_channel_layout_copy(&out, &in);
    }
}

std::string layoutName(const AVChannelLayout &layout)
{
    char buf[128] = {};
    if (ff::av_channel_layout_describe(&layout, buf, sizeof buf) < 0) {
        return std::to_string(layout.nb_channels) + "c";
    }
    return buf;
}

bool VideoGraph::configure(const VideoChain &chain, const AVFrame *frame, AVRational timeBase, AVRational frameRate,
                           std::string &error)
{
    m_graph.reset(ff::avfilter_graph_alloc());
    if (!m_graph) {
        error = "Out of memory";
        return false;
    }
    AVFilterGraph *g = m_graph.get();
    ff::av_opt_set(g, "scale_sws_opts", ("flags=" + chain.scaleFlags).c_str(), 0);

    AVRational sar = frame->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0) {
        sar = AVRational{0, 1};
    }
    std::string args = "video_size=" + std::to_string(frame->width) + "x" + std::to_string(frame->height) +
                       ":pix_fmt=" + std::to_string(frame->format) + ":time_base=" + ratio(timeBase) +
                       ":pixel_aspect=" + ratio(sar);
    if (frameRate.num > 0 && frameRate.den > 0) {
        args += ":frame_rate=" + ratio(frameRate);
    }
    int err =
        ff::avfilter_graph_create_filter(&m_src, ff::avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, g);
    if (err >= 0) {
        err = ff::avfilter_graph_create_filter(&m_sink, ff::avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                               g);
    }
    if (err < 0) {
        error = "Cannot create the video filters: " + ff::errorText(err);
        m_graph.reset();
        return false;
    }

    std::string text;
    if (chain.cropTop || chain.cropBottom || chain.cropLeft || chain.cropRight) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "crop=iw-%d:ih-%d:%d:%d", chain.cropLeft + chain.cropRight,
                      chain.cropTop + chain.cropBottom, chain.cropLeft, chain.cropTop);
        appendFilter(text, buf);
    }
    appendFilter(text, chain.userFilters);
    if (chain.scaleWidth > 0 && chain.scaleHeight > 0) {
        appendFilter(text, "scale=" + std::to_string(chain.scaleWidth) + ":" + std::to_string(chain.scaleHeight));
    }
    appendFilter(text, chain.overlayFilters);
    if (chain.padTop || chain.padBottom || chain.padLeft || chain.padRight) {
        char buf[200];
        std::snprintf(buf, sizeof buf, "pad=iw+%d:ih+%d:%d:%d:color=%s", chain.padLeft + chain.padRight,
                      chain.padTop + chain.padBottom, chain.padLeft, chain.padTop, chain.padColor.c_str());
        appendFilter(text, buf);
    }
    if (chain.forceWidth > 0 && chain.forceHeight > 0) {
        appendFilter(text, "scale=" + std::to_string(chain.forceWidth) + ":" + std::to_string(chain.forceHeight));
        if (chain.forceSar.num > 0) {
            appendFilter(text, "setsar=" + ratio(chain.forceSar));
        }
    }
    if (chain.frameRate.num > 0 && chain.frameRate.den > 0) {
        appendFilter(text, "fps=fps=" + ratio(chain.frameRate));
    }
    if (chain.sdrBt709) {
        // Last, on the picture at its output size: tone mapping a 4K source
        // after scaling costs a ninth of doing it before.
        appendFilter(text, sdrBt709Filters(colourOf(frame)));
    }
    if (!chain.pixelFormats.empty()) {
        appendFilter(text, "format=pix_fmts=" + chain.pixelFormats);
    }
    if (!linkGraph(g, m_src, m_sink, text, error)) {
        m_graph.reset();
        return false;
    }
    m_inWidth = frame->width;
    m_inHeight = frame->height;
    m_inFormat = frame->format;
    m_colourMatters = chain.sdrBt709;
    m_inColour = colourOf(frame);
    m_inTimeBase = timeBase;
    m_inFrameRate = frameRate;
    m_endPts = AV_NOPTS_VALUE;
    m_outWidth = ff::av_buffersink_get_w(m_sink);
    m_outHeight = ff::av_buffersink_get_h(m_sink);
    m_outFormat = static_cast<AVPixelFormat>(ff::av_buffersink_get_format(m_sink));
    m_outSar = ff::av_buffersink_get_sample_aspect_ratio(m_sink);
    m_outTimeBase = ff::av_buffersink_get_time_base(m_sink);
    m_outFrameRate = ff::av_buffersink_get_frame_rate(m_sink);
    return true;
}

bool VideoGraph::accepts(const AVFrame *frame) const
{
    return m_graph && frame->width == m_inWidth && frame->height == m_inHeight && frame->format == m_inFormat &&
           (!m_colourMatters || (frame->color_trc == m_inColour.transfer &&
                                 frame->color_primaries == m_inColour.primaries &&
                                 frame->colorspace == m_inColour.matrix && frame->color_range == m_inColour.range));
}

int VideoGraph::push(AVFrame *frame)
{
    if (!frame) {
        if (m_endPts != AV_NOPTS_VALUE) {
            return ff::av_buffersrc_close(m_src, m_endPts, AV_BUFFERSRC_FLAG_PUSH);
        }
        return ff::av_buffersrc_add_frame_flags(m_src, nullptr, AV_BUFFERSRC_FLAG_PUSH);
    }
    if (frame->pts != AV_NOPTS_VALUE) {
        int64_t duration = frame->pkt_duration;
        if (duration <= 0 && m_inFrameRate.num > 0) {
            duration = ff::av_rescale_q(1, av_inv_q(m_inFrameRate), m_inTimeBase);
        }
        m_endPts = frame->pts + std::max<int64_t>(duration, 1);
    }
    return ff::av_buffersrc_add_frame_flags(m_src, frame, AV_BUFFERSRC_FLAG_PUSH);
}

int VideoGraph::pull(AVFrame *frame)
{
    return ff::av_buffersink_get_frame(m_sink, frame);
}

struct SdrPictures::Impl {
    VideoGraph graph;
    FramePtr in = makeFrame();
    FramePtr out = makeFrame();
};

// Nothing of the libraries is touched before the first HDR picture: a probe
// is made before the libraries are loaded.
SdrPictures::SdrPictures() = default;

SdrPictures::~SdrPictures() = default;

const AVFrame *SdrPictures::convert(const AVFrame *frame)
{
    const PictureColour colour = colourOf(frame);
    const bool wide = colour.primaries == AVCOL_PRI_BT2020 || colour.primaries == AVCOL_PRI_SMPTE432;
    if (!isHdr(colour) && !wide) {
        return frame;
    }
    if (!m) {
        m = std::make_unique<Impl>();
    }
    if (!m->graph.accepts(frame)) {
        VideoChain chain;
        chain.sdrBt709 = true;
        std::string error;
        if (!m->graph.configure(chain, frame, AVRational{1, 1000000}, AVRational{0, 1}, error)) {
            return nullptr;
        }
    }
    // The graph takes the picture's buffers over; the caller keeps its own reference.
    ff::av_frame_unref(m->in.get());
    if (ff::av_frame_ref(m->in.get(), frame) < 0) {
        return nullptr;
    }
    m->in->pts = 0;
    ff::av_frame_unref(m->out.get());
    if (m->graph.push(m->in.get()) < 0 || m->graph.pull(m->out.get()) < 0) {
        m->graph.reset(); // built afresh for the next picture
        return nullptr;
    }
    return m->out.get();
}

namespace {

// Folding sound down to fewer channels (5.1 or 7.1 to stereo, stereo to mono,
// 7.1 to 5.1 ...) is mixed here rather than left to the resampler, whose own
// matrix depends on the sample format the encoder takes: scaled down until no
// sum can pass full scale for integer formats, not at all for float ones. The
// same film came out 7.7 dB louder and clipping in AAC, and normal in MP3.
//
// The gains are the usual fold-down (ITU-R BS.775): front channels at full
// level, the centre at -3 dB into both sides, each surround at -3 dB into its
// own side, LFE left out (a film mix keeps nothing there the main channels
// need, and its rumble would only overload small speakers and headphones).
// These gains keep the source's loudness, and dialogue, which lives in the
// centre, comes out exactly as loud as it was. Scaled down until no sum could
// pass full scale (1 + 0.707 + 0.707 = 2.41 for 5.1), dialogue would end up
// 10.7 dB quieter than the source for the sake of the rare moment when every
// channel is loud at once. Those moments are held instead by a look-ahead
// limiter just under full scale, which leaves sound that does not reach it
// untouched and keeps the timing (its delay is taken back out).

constexpr double kMinus3dB = 0.70710678118654752440;
// The limiter's ceiling: 1 dB under full scale leaves room for the lossy
// encoders' own overshoot, so that the decoded sound does not clip either.
constexpr double kLimitCeiling = 0.89125093813374556; // -1 dBFS

using Gains = std::vector<std::vector<double>>; // [output channel][input channel]

int channelIndex(const AVChannelLayout &layout, AVChannel channel)
{
    return ff::av_channel_layout_index_from_channel(&layout, channel);
}

// The channel that stands for one an output lacks, and how much of it goes
// there: front channels of other kinds at full level, height channels to the
// channel below them 3 dB down.
struct Substitute {
    AVChannel channel;
    AVChannel to;
    double gain;
};
constexpr Substitute kSubstitutes[] = {
    {AV_CHAN_LOW_FREQUENCY_2, AV_CHAN_LOW_FREQUENCY, 1.0},
    {AV_CHAN_FRONT_LEFT_OF_CENTER, AV_CHAN_FRONT_LEFT, 1.0},
    {AV_CHAN_FRONT_RIGHT_OF_CENTER, AV_CHAN_FRONT_RIGHT, 1.0},
    {AV_CHAN_WIDE_LEFT, AV_CHAN_FRONT_LEFT, 1.0},
    {AV_CHAN_WIDE_RIGHT, AV_CHAN_FRONT_RIGHT, 1.0},
    {AV_CHAN_STEREO_LEFT, AV_CHAN_FRONT_LEFT, 1.0},
    {AV_CHAN_STEREO_RIGHT, AV_CHAN_FRONT_RIGHT, 1.0},
    {AV_CHAN_BOTTOM_FRONT_LEFT, AV_CHAN_FRONT_LEFT, 1.0},
    {AV_CHAN_BOTTOM_FRONT_RIGHT, AV_CHAN_FRONT_RIGHT, 1.0},
    {AV_CHAN_BOTTOM_FRONT_CENTER, AV_CHAN_FRONT_CENTER, 1.0},
    {AV_CHAN_SURROUND_DIRECT_LEFT, AV_CHAN_SIDE_LEFT, 1.0},
    {AV_CHAN_SURROUND_DIRECT_RIGHT, AV_CHAN_SIDE_RIGHT, 1.0},
    {AV_CHAN_TOP_FRONT_LEFT, AV_CHAN_FRONT_LEFT, kMinus3dB},
    {AV_CHAN_TOP_FRONT_RIGHT, AV_CHAN_FRONT_RIGHT, kMinus3dB},
    {AV_CHAN_TOP_FRONT_CENTER, AV_CHAN_FRONT_CENTER, kMinus3dB},
    {AV_CHAN_TOP_SIDE_LEFT, AV_CHAN_SIDE_LEFT, kMinus3dB},
    {AV_CHAN_TOP_SIDE_RIGHT, AV_CHAN_SIDE_RIGHT, kMinus3dB},
    {AV_CHAN_TOP_BACK_LEFT, AV_CHAN_BACK_LEFT, kMinus3dB},
    {AV_CHAN_TOP_BACK_RIGHT, AV_CHAN_BACK_RIGHT, kMinus3dB},
    {AV_CHAN_TOP_BACK_CENTER, AV_CHAN_BACK_CENTER, kMinus3dB},
};

// Adds input channel `from`, times `gain`, to wherever `channel` belongs in
// `out`, which holds the front left and right channels.
void route(Gains &gains, const AVChannelLayout &out, AVChannel channel, int from, double gain)
{
    const int to = channelIndex(out, channel);
    if (to >= 0) {
        gains[to][from] += gain;
        return;
    }
    auto has = [&out](AVChannel c) { return channelIndex(out, c) >= 0; };
    auto to2 = [&](AVChannel left, AVChannel right, double g) {
        route(gains, out, left, from, g);
        route(gains, out, right, from, g);
    };
    switch (channel) {
    case AV_CHAN_FRONT_LEFT:
    case AV_CHAN_FRONT_RIGHT:
    case AV_CHAN_LOW_FREQUENCY:
        return; // the front pair is always there; LFE is left out
    case AV_CHAN_FRONT_CENTER:
        to2(AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT, gain * kMinus3dB);
        return;
    case AV_CHAN_SIDE_LEFT:
    case AV_CHAN_BACK_LEFT:
    case AV_CHAN_SIDE_RIGHT:
    case AV_CHAN_BACK_RIGHT: {
        // Side and back surrounds stand in for each other at full level;
        // without either, a surround goes into the front of its side.
        const bool left = channel == AV_CHAN_SIDE_LEFT || channel == AV_CHAN_BACK_LEFT;
        const bool side = channel == AV_CHAN_SIDE_LEFT || channel == AV_CHAN_SIDE_RIGHT;
        const AVChannel other = left ? (side ? AV_CHAN_BACK_LEFT : AV_CHAN_SIDE_LEFT)
                                     : (side ? AV_CHAN_BACK_RIGHT : AV_CHAN_SIDE_RIGHT);
        if (has(other)) {
            route(gains, out, other, from, gain);
        } else {
            route(gains, out, left ? AV_CHAN_FRONT_LEFT : AV_CHAN_FRONT_RIGHT, from, gain * kMinus3dB);
        }
        return;
    }
    case AV_CHAN_BACK_CENTER:
        to2(AV_CHAN_BACK_LEFT, AV_CHAN_BACK_RIGHT, gain * kMinus3dB);
        return;
    default:
        break;
    }
    for (const Substitute &s : kSubstitutes) {
        if (s.channel == channel) {
            route(gains, out, s.to, from, gain * s.gain);
            return;
        }
    }
    // Overhead, or a channel of no known place: like the centre, 3 dB down.
    route(gains, out, AV_CHAN_FRONT_CENTER, from, gain * kMinus3dB);
}

Gains foldDownGains(const AVChannelLayout &in, const AVChannelLayout &out)
{
    const int inCount = in.nb_channels;
    Gains gains(out.nb_channels, std::vector<double>(inCount, 0.0));
    const bool pair = channelIndex(out, AV_CHAN_FRONT_LEFT) >= 0 && channelIndex(out, AV_CHAN_FRONT_RIGHT) >= 0;
    if (pair) {
        for (int i = 0; i < inCount; ++i) {
            route(gains, out, ff::av_channel_layout_channel_from_index(&in, i), i, 1.0);
        }
        return gains;
    }
    // Mono: the middle of the stereo fold-down, (Lo + Ro) / 2, which is the
    // source itself for sound in the middle and never passes full scale for a
    // stereo source. Other channels of such a layout take their own.
    AVChannelLayout stereo{};
    ff::av_channel_layout_default(&stereo, 2);
    const Gains pairGains = foldDownGains(in, stereo);
    ff::av_channel_layout_uninit(&stereo);
    for (int o = 0; o < out.nb_channels; ++o) {
        const AVChannel channel = ff::av_channel_layout_channel_from_index(&out, o);
        for (int i = 0; i < inCount; ++i) {
            if (channel == AV_CHAN_FRONT_CENTER) {
                gains[o][i] = 0.5 * (pairGains[0][i] + pairGains[1][i]);
            } else if (ff::av_channel_layout_channel_from_index(&in, i) == channel) {
                gains[o][i] = 1.0;
            }
        }
    }
    return gains;
}

} // namespace

std::string foldDownFilters(const AVChannelLayout &in, const AVChannelLayout &out)
{
    if (in.nb_channels <= 0 || out.nb_channels <= 0) {
        return {};
    }
    bool losesChannels = false;
    for (int i = 0; i < in.nb_channels; ++i) {
        losesChannels = losesChannels || channelIndex(out, ff::av_channel_layout_channel_from_index(&in, i)) < 0;
    }
    const bool pair = channelIndex(out, AV_CHAN_FRONT_LEFT) >= 0 && channelIndex(out, AV_CHAN_FRONT_RIGHT) >= 0;
    if (!losesChannels || (!pair && channelIndex(out, AV_CHAN_FRONT_CENTER) < 0)) {
        return {}; // nothing folds down (or to no layout of known places): the resampler's mapping
    }
    const Gains gains = foldDownGains(in, out);
    std::string pan = "pan=" + layoutName(out);
    double loudestSum = 0;
    for (int o = 0; o < out.nb_channels; ++o) {
        std::string terms;
        double sum = 0;
        for (int i = 0; i < in.nb_channels; ++i) {
            if (gains[o][i] > 0) {
                terms += terms.empty() ? "" : "+";
                terms += realText(gains[o][i]) + "*c" + std::to_string(i);
                sum += gains[o][i];
            }
        }
        pan += "|c" + std::to_string(o) + "=" + (terms.empty() ? std::string("0*c0") : terms);
        loudestSum = std::max(loudestSum, sum);
    }
    if (loudestSum <= 1.0 + 1e-9) {
        return pan; // no sum can pass full scale
    }
    // Mixed and limited in double precision, so that nothing clips on the way.
    // 5 ms of look-ahead catches the onset of a peak; 100 ms to let go keeps
    // the limiter from pumping on a loud scene.
    return "aformat=sample_fmts=dbl," + pan + ",alimiter=limit=" + realText(kLimitCeiling) +
           ":attack=5:release=100:level=0:latency=1";
}

AudioGraph::~AudioGraph()
{
    ff::av_channel_layout_uninit(&m_inLayout);
    ff::av_channel_layout_uninit(&m_outLayout);
}

bool AudioGraph::build(const std::string &chainText, const AVFrame *frame, std::string &error)
{
    m_graph.reset(ff::avfilter_graph_alloc());
    if (!m_graph) {
        error = "Out of memory";
        return false;
    }
    AVFilterGraph *g = m_graph.get();
    const char *fmtName = ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format));
    const std::string args = "time_base=1/" + std::to_string(frame->sample_rate) +
                             ":sample_rate=" + std::to_string(frame->sample_rate) +
                             ":sample_fmt=" + (fmtName ? fmtName : "s16") + ":channel_layout=" + layoutName(m_inLayout);
    int err =
        ff::avfilter_graph_create_filter(&m_src, ff::avfilter_get_by_name("abuffer"), "in", args.c_str(), nullptr, g);
    if (err >= 0) {
        err = ff::avfilter_graph_create_filter(&m_sink, ff::avfilter_get_by_name("abuffersink"), "out", nullptr,
                                               nullptr, g);
    }
    if (err < 0) {
        error = "Cannot create the audio filters: " + ff::errorText(err);
        m_graph.reset();
        return false;
    }
    if (!linkGraph(g, m_src, m_sink, chainText, error)) {
        m_graph.reset();
        return false;
    }
    return true;
}

bool AudioGraph::configure(const AudioChain &chain, const AVFrame *frame, std::string &error)
{
    normalLayout(frame->ch_layout, m_inLayout);
    std::string head;
    appendFilter(head, chain.userFilters);
    if (chain.volume >= 0) {
        appendFilter(head, "volume=" + realText(chain.volume));
    }
    if (chain.async > 0) {
        appendFilter(head, "aresample=async=" + std::to_string(chain.async));
    }
    auto formatFilter = [&chain](bool withLayouts) {
        std::string format;
        auto addParam = [&format](const char *key, const std::string &value) {
            if (!value.empty()) {
                format += format.empty() ? "" : ":";
                format += std::string(key) + "=" + value;
            }
        };
        addParam("sample_fmts", chain.sampleFormats);
        addParam("sample_rates", chain.sampleRates);
        if (withLayouts) {
            addParam("channel_layouts", chain.channelLayouts);
        }
        return format.empty() ? std::string() : "aformat=" + format;
    };
    auto joined = [](std::string a, const std::string &b) {
        appendFilter(a, b);
        return a;
    };
    // First as the format negotiation has it: that tells which of the
    // encoder's layouts the sound gets.
    if (!build(joined(head, formatFilter(true)), frame, error)) {
        return false;
    }
    if (!chain.channelLayouts.empty()) {
        AVChannelLayout target{};
        ff::av_buffersink_get_ch_layout(m_sink, &target);
        // The layout the filters before the mix hand on (the user's own may change it).
        AVChannelLayout mixed{};
        bool known = true;
        if (chain.userFilters.empty()) {
            ff::av_channel_layout_copy(&mixed, &m_inLayout);
        } else if (build(joined(head, formatFilter(false)), frame, error)) {
            ff::av_buffersink_get_ch_layout(m_sink, &mixed);
        } else {
            known = false;
        }
        const std::string fold = known ? foldDownFilters(mixed, target) : std::string();
        ff::av_channel_layout_uninit(&mixed);
        ff::av_channel_layout_uninit(&target);
        error.clear();
        if ((!fold.empty() || !chain.userFilters.empty()) &&
            !build(joined(joined(head, fold), formatFilter(true)), frame, error)) {
            return false;
        }
    }
    m_inFormat = frame->format;
    m_inRate = frame->sample_rate;
    m_endPts = AV_NOPTS_VALUE;
    m_outFormat = static_cast<AVSampleFormat>(ff::av_buffersink_get_format(m_sink));
    m_outRate = ff::av_buffersink_get_sample_rate(m_sink);
    ff::av_channel_layout_uninit(&m_outLayout);
    ff::av_buffersink_get_ch_layout(m_sink, &m_outLayout);
    m_outTimeBase = ff::av_buffersink_get_time_base(m_sink);
    return true;
}

bool AudioGraph::accepts(const AVFrame *frame) const
{
    if (!m_graph || frame->format != m_inFormat || frame->sample_rate != m_inRate) {
        return false;
    }
    AVChannelLayout layout{};
    normalLayout(frame->ch_layout, layout);
    const bool same = ff::av_channel_layout_compare(&layout, &m_inLayout) == 0;
    ff::av_channel_layout_uninit(&layout);
    return same;
}

int AudioGraph::push(AVFrame *frame)
{
    if (frame && frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        // The source only counted its channels; it gets the layout the graph was built with.
        ff::av_channel_layout_uninit(&frame->ch_layout);
        ff::av_channel_layout_copy(&frame->ch_layout, &m_inLayout);
    }
    if (!frame) {
        if (m_endPts != AV_NOPTS_VALUE) {
            return ff::av_buffersrc_close(m_src, m_endPts, AV_BUFFERSRC_FLAG_PUSH);
        }
    } else if (frame->pts != AV_NOPTS_VALUE) {
        m_endPts = frame->pts + frame->nb_samples;
    }
    return ff::av_buffersrc_add_frame_flags(m_src, frame, AV_BUFFERSRC_FLAG_PUSH);
}

int AudioGraph::pull(AVFrame *frame)
{
    return ff::av_buffersink_get_frame(m_sink, frame);
}

} // namespace engine

namespace engine {

void Deinterlacer::setPlan(const DeinterlacePlan &plan, AVRational timeBase)
{
    m_plan = plan;
    m_timeBase = timeBase.num > 0 && timeBase.den > 0 ? timeBase : AVRational{1, 1000000};
    reset();
}

void Deinterlacer::reset()
{
    m_graph.reset();
    m_closed = false;
    m_pending.clear();
    m_nextPts = 0;
}

void Deinterlacer::toDecoderTime(AVFrame *frame) const
{
    frame->pts = ff::av_rescale_q(frame->pts, m_graph.timeBase(), m_timeBase);
}

void Deinterlacer::drainInto(std::deque<FramePtr> &pending)
{
    m_graph.push(nullptr);
    while (true) {
        FramePtr f = makeFrame();
        if (!f || m_graph.pull(f.get()) < 0) {
            break;
        }
        toDecoderTime(f.get());
        pending.push_back(std::move(f));
    }
    m_graph.reset();
}

int Deinterlacer::receive(AVFrame *out, const std::function<int(AVFrame *)> &decode)
{
    if (!m_plan.on && m_pending.empty()) {
        return decode(out);
    }
    while (true) {
        if (!m_pending.empty()) {
            ff::av_frame_move_ref(out, m_pending.front().get());
            m_pending.pop_front();
            return 0;
        }
        if (m_graph.isConfigured()) {
            const int got = m_graph.pull(out);
            if (got == 0) {
                toDecoderTime(out);
                return 0;
            }
            if (got != AVERROR(EAGAIN)) {
                m_graph.reset(); // drained
            }
        }
        if (m_closed) {
            return AVERROR_EOF;
        }
        if (!m_decoded && !(m_decoded = makeFrame())) {
            return AVERROR(ENOMEM);
        }
        const int err = decode(m_decoded.get());
        if (err == AVERROR_EOF) {
            m_closed = true;
            if (m_graph.isConfigured()) {
                drainInto(m_pending);
            }
            continue;
        }
        if (err < 0) {
            return err;
        }
        AVFrame *f = m_decoded.get();
        if (f->pts == AV_NOPTS_VALUE) {
            f->pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : m_nextPts;
        }
        m_nextPts = f->pts + std::max<int64_t>(f->pkt_duration, 1);
        if (m_graph.isConfigured() && !m_graph.accepts(f)) {
            // A new picture size: the old filter lets its last picture go first.
            drainInto(m_pending);
        }
        std::string error;
        VideoChain chain;
        chain.userFilters = m_plan.filter();
        if (!m_graph.isConfigured() && !m_graph.configure(chain, f, m_timeBase, AVRational{0, 1}, error)) {
            // Without the filter the pictures still come, combed rather than lost.
            ff::av_frame_move_ref(out, f);
            return 0;
        }
        if (m_graph.push(f) < 0) {
            // The filter took the picture with it; the next ones come unfiltered.
            m_graph.reset();
            m_plan.on = false;
        }
        ff::av_frame_unref(f);
    }
}

} // namespace engine
