#include "engine/interlace.h"

#include "engine/ffptr.h"
#include "engine/filter.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace engine {
namespace {

// How much of the start is looked at: enough moving pictures for a verdict
// past a still opening, little enough to cost a conversion only a moment.
constexpr int kMaxPictures = 150;
constexpr int64_t kMaxSpanUs = 6000000;
// Pictures with a verdict after which the count stops early.
constexpr int kEnoughVerdicts = 60;
// How much stronger the differences across lines must be than within a field
// before idet calls a picture combed. Its default (1.04) finds combs in sharp
// synthetic progressive pictures: testsrc2 coded in H.264 gives 38 of 50
// pictures "top field first". From 1.2 every progressive fixture gives none,
// while woven video still shows combs in nearly every moving picture (testsrc2
// woven: 50 of 50; a slow Mandelbrot zoom woven: 48 of 50) and telecined film
// in 48 of 60 (1.3 already loses the slow zoom).
constexpr const char *kCombFilter = "idet=intl_thres=1.2";

int interrupted(void *opaque)
{
    // Runs in whichever thread is counting (conversion, player or caller).
    const auto *flag = static_cast<const std::atomic<bool> *>(opaque);
    return flag && flag->load() ? 1 : 0;
}

// libavfilter's idet, which marks each picture with its verdict.
struct CombCounter {
    VideoGraph graph;
    FramePtr out = makeFrame();

    bool push(AVFrame *f, AVRational timeBase, CombCounts &counts)
    {
        if (graph.isConfigured() && !graph.accepts(f)) {
            finish(counts);
        }
        std::string error;
        VideoChain chain;
        chain.userFilters = kCombFilter;
        if (!graph.isConfigured() && !graph.configure(chain, f, timeBase, AVRational{0, 1}, error)) {
            return false;
        }
        if (graph.push(f) < 0) {
            return false;
        }
        take(counts);
        return true;
    }

    // idet holds one picture back; the end lets it go.
    void finish(CombCounts &counts)
    {
        if (graph.isConfigured()) {
            graph.push(nullptr);
            take(counts);
            graph.reset();
        }
    }

    void take(CombCounts &counts)
    {
        while (graph.pull(out.get()) >= 0) {
            const AVDictionaryEntry *e = ff::av_dict_get(out->metadata, "lavfi.idet.single.current_frame", nullptr, 0);
            const char *v = e && e->value ? e->value : "";
            if (std::strcmp(v, "tff") == 0) {
                ++counts.topFirst;
            } else if (std::strcmp(v, "bff") == 0) {
                ++counts.bottomFirst;
            } else if (std::strcmp(v, "progressive") == 0) {
                ++counts.progressive;
            } else {
                ++counts.undetermined;
            }
            ff::av_frame_unref(out.get());
        }
    }
};

} // namespace

bool parseDeinterlaceMode(const std::string &text, DeinterlaceMode &mode)
{
    std::string v;
    for (char c : text) {
        if (c != ' ') {
            v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    if (v == "auto" || v == "automatic") {
        mode = DeinterlaceMode::Automatic;
    } else if (v == "on" || v == "always" || v == "1") {
        mode = DeinterlaceMode::Always;
    } else if (v == "off" || v == "never" || v == "0") {
        mode = DeinterlaceMode::Never;
    } else {
        return false;
    }
    return true;
}

ScanType flaggedScan(int fieldOrder)
{
    switch (fieldOrder) {
    case AV_FIELD_PROGRESSIVE:
        return ScanType::Progressive;
    case AV_FIELD_TT: // top coded and shown first
    case AV_FIELD_BT: // bottom coded first, top shown first
        return ScanType::TopFieldFirst;
    case AV_FIELD_BB:
    case AV_FIELD_TB:
        return ScanType::BottomFieldFirst;
    default:
        return ScanType::Unknown;
    }
}

ScanType judgeCombs(const CombCounts &c)
{
    // idet's single-picture verdicts. Interlaced video shows combs of one field
    // order in nearly every moving picture; a hard-telecined film (3:2 pulldown)
    // in 2 of every 5 pictures, 40 %. A progressive picture's false combs (sharp
    // synthetic edges, fine stripes) have no field order behind them and fall
    // on both orders about evenly: testsrc2 counts 36 top-first and 37
    // bottom-first of 102. So the source is interlaced when one order has at
    // least a fifth of the pictures with a verdict (half the telecine share,
    // to leave room for still scenes), four times as many as the other order,
    // and at least 8 pictures, so that a short flash decides nothing.
    // Pictures without a verdict (still or flat) count for neither side.
    const int first = std::max(c.topFirst, c.bottomFirst);
    const int second = std::min(c.topFirst, c.bottomFirst);
    const int judged = c.topFirst + c.bottomFirst + c.progressive;
    if (first >= 8 && first * 5 >= judged && first >= 4 * second) {
        return c.topFirst >= c.bottomFirst ? ScanType::TopFieldFirst : ScanType::BottomFieldFirst;
    }
    return judged > 0 ? ScanType::Progressive : ScanType::Unknown;
}

bool countCombs(const std::string &fileName, const std::string &format, int streamIndex,
                const std::atomic<bool> *abort, CombCounts &counts)
{
    counts = CombCounts{};
    const AVInputFormat *inputFormat = format.empty() ? nullptr : ff::av_find_input_format(format.c_str());
    AVFormatContext *raw = ff::avformat_alloc_context();
    if (!raw) {
        return false;
    }
    raw->interrupt_callback.callback = &interrupted;
    raw->interrupt_callback.opaque = const_cast<std::atomic<bool> *>(abort);
    if (ff::avformat_open_input(&raw, fileName.c_str(), inputFormat, nullptr) < 0) {
        return false;
    }
    InputContextPtr ctx(raw);
    if (ff::avformat_find_stream_info(ctx.get(), nullptr) < 0) {
        return false;
    }
    if (streamIndex < 0) {
        for (unsigned i = 0; i < ctx->nb_streams && streamIndex < 0; ++i) {
            const AVStream *st = ctx->streams[i];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                streamIndex = static_cast<int>(i);
            }
        }
    }
    if (streamIndex < 0 || streamIndex >= static_cast<int>(ctx->nb_streams) ||
        ctx->streams[streamIndex]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        return false;
    }
    AVStream *st = ctx->streams[streamIndex];
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        ctx->streams[i]->discard = static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    const AVCodec *codec = ff::avcodec_find_decoder(st->codecpar->codec_id);
    CodecContextPtr dec(codec ? ff::avcodec_alloc_context3(codec) : nullptr);
    if (!dec || ff::avcodec_parameters_to_context(dec.get(), st->codecpar) < 0) {
        return false;
    }
    dec->pkt_timebase = st->time_base;
    Dict options;
    options.set("threads", "auto");
    if (ff::avcodec_open2(dec.get(), codec, options.dict()) < 0) {
        return false;
    }

    CombCounter counter;
    PacketPtr packet = makePacket();
    FramePtr frame = makeFrame();
    int pictures = 0;
    int64_t firstUs = AV_NOPTS_VALUE;
    bool draining = false;
    bool done = false;
    auto judged = [&counts] { return counts.topFirst + counts.bottomFirst + counts.progressive; };
    while (!done && !(abort && abort->load())) {
        int err = ff::avcodec_receive_frame(dec.get(), frame.get());
        if (err == 0) {
            ++pictures;
            const int64_t ts = frame->best_effort_timestamp;
            if (ts != AV_NOPTS_VALUE) {
                const int64_t us = ff::av_rescale_q(ts, st->time_base, AVRational{1, 1000000});
                if (firstUs == AV_NOPTS_VALUE) {
                    firstUs = us;
                }
                done = us - firstUs >= kMaxSpanUs;
            }
            done = done || pictures >= kMaxPictures;
            if (!counter.push(frame.get(), st->time_base, counts)) {
                return false;
            }
            done = done || judged() >= kEnoughVerdicts;
            continue;
        }
        if (err == AVERROR_EOF) {
            break;
        }
        if (err != AVERROR(EAGAIN)) {
            continue; // a damaged picture: the next may do
        }
        if (draining) {
            break;
        }
        err = ff::av_read_frame(ctx.get(), packet.get());
        if (err < 0) {
            ff::avcodec_send_packet(dec.get(), nullptr);
            draining = true;
            continue;
        }
        if (packet->stream_index == streamIndex) {
            ff::avcodec_send_packet(dec.get(), packet.get());
        }
        ff::av_packet_unref(packet.get());
    }
    counter.finish(counts);
    return pictures > 0;
}

std::string DeinterlacePlan::filter() const
{
    if (!on) {
        return {};
    }
    return std::string("bwdif=mode=send_frame:parity=") + (parity == 0 ? "tff" : parity == 1 ? "bff" : "auto") +
           ":deint=" + (allPictures ? "all" : "interlaced");
}

} // namespace engine
