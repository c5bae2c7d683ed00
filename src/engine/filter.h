// The filter graphs between decoder and encoder: crop, scale and pad for the
// picture (plus the frame-rate and format the encoder needs), volume,
// resampling and format for the sound.
#pragma once

#include "engine/colour.h"
#include "engine/ffptr.h"
#include "engine/interlace.h"

#include <deque>
#include <functional>
#include <string>

namespace engine {

struct VideoChain {
    int cropTop = 0, cropBottom = 0, cropLeft = 0, cropRight = 0;
    std::string userFilters; // after the crop, before the scaling
    int scaleWidth = 0;      // 0: keep the size
    int scaleHeight = 0;
    std::string overlayFilters; // after the scaling, before the pads: text burned at the output size
    int padTop = 0, padBottom = 0, padLeft = 0, padRight = 0;
    std::string padColor = "0x000000";
    AVRational frameRate{0, 1}; // constant output rate, 0 = as it comes
    std::string pixelFormats;   // '|'-separated formats the encoder takes, empty = any
    std::string scaleFlags = "bicubic";
    // Pictures come out as SDR BT.709 (engine/colour.h), whatever the source's colours.
    bool sdrBt709 = false;
    // Later pieces of a joined output are brought to the first piece's picture.
    int forceWidth = 0;
    int forceHeight = 0;
    AVRational forceSar{0, 1};
};

class VideoGraph final
{
  public:
    // Builds the graph for frames like `frame` (size, format, aspect).
    bool configure(const VideoChain &chain, const AVFrame *frame, AVRational timeBase, AVRational frameRate,
                   std::string &error);
    bool isConfigured() const { return m_graph != nullptr; }
    bool accepts(const AVFrame *frame) const;
    void reset() { m_graph.reset(); }

    // nullptr marks the end, at the end of the last picture (not at its
    // start, which would lose it in a frame-rate filter).
    int push(AVFrame *frame);
    int pull(AVFrame *frame); // AVERROR(EAGAIN) / AVERROR_EOF when nothing is ready

    int width() const { return m_outWidth; }
    int height() const { return m_outHeight; }
    AVPixelFormat format() const { return m_outFormat; }
    AVRational sampleAspect() const { return m_outSar; }
    AVRational timeBase() const { return m_outTimeBase; }
    AVRational frameRate() const { return m_outFrameRate; }

  private:
    GraphPtr m_graph;
    AVFilterContext *m_src = nullptr;
    AVFilterContext *m_sink = nullptr;
    int m_inWidth = 0, m_inHeight = 0;
    int m_inFormat = -1;
    bool m_colourMatters = false; // the graph was built for the pictures' colours
    PictureColour m_inColour;
    int m_outWidth = 0, m_outHeight = 0;
    AVPixelFormat m_outFormat = AV_PIX_FMT_NONE;
    AVRational m_outSar{0, 1};
    AVRational m_outTimeBase{1, 1};
    AVRational m_outFrameRate{0, 1};
    AVRational m_inTimeBase{1, 1};
    AVRational m_inFrameRate{0, 1};
    int64_t m_endPts = AV_NOPTS_VALUE; // end of the last picture pushed, input time base
};

struct AudioChain {
    double volume = -1; // factor, < 0 none
    int async = 0;      // the tool's async value, 0 none
    std::string userFilters;
    std::string sampleFormats; // '|'-separated, empty = any
    std::string sampleRates;
    std::string channelLayouts;
};

class AudioGraph final
{
  public:
    bool configure(const AudioChain &chain, const AVFrame *frame, std::string &error);
    bool isConfigured() const { return m_graph != nullptr; }
    bool accepts(const AVFrame *frame) const;
    void reset() { m_graph.reset(); }

    // Frames go in with timestamps in 1/sample rate of the input.
    int push(AVFrame *frame);
    int pull(AVFrame *frame);

    AVSampleFormat format() const { return m_outFormat; }
    int sampleRate() const { return m_outRate; }
    const AVChannelLayout &layout() const { return m_outLayout; }
    AVRational timeBase() const { return m_outTimeBase; }
    ~AudioGraph();

  private:
    GraphPtr m_graph;
    AVFilterContext *m_src = nullptr;
    AVFilterContext *m_sink = nullptr;
    int m_inFormat = -1;
    int m_inRate = 0;
    AVChannelLayout m_inLayout{};
    AVSampleFormat m_outFormat = AV_SAMPLE_FMT_NONE;
    int m_outRate = 0;
    AVChannelLayout m_outLayout{};
    AVRational m_outTimeBase{1, 1};
    int64_t m_endPts = AV_NOPTS_VALUE; // end of the last sound pushed, 1/sample rate

    bool build(const std::string &chainText, const AVFrame *frame, std::string &error);
};

// Deinterlacing between a decoder and whoever takes its pictures (the
// conversion, the player, the probe): bwdif at the frame rate, one picture out
// for each picture in, handed out one picture late (bwdif looks at the next).
class Deinterlacer final
{
  public:
    // timeBase: of the pictures' timestamps. Drops whatever the filter holds.
    void setPlan(const DeinterlacePlan &plan, AVRational timeBase);
    const DeinterlacePlan &plan() const { return m_plan; }
    // Forgets the pictures held (after a seek or a flush of the decoder).
    void reset();
    // The next picture: the decoder's own, through `decode` (which answers as
    // avcodec_receive_frame does), deinterlaced when the plan says so. 0 with
    // a picture, AVERROR(EAGAIN) when the decoder needs input, AVERROR_EOF
    // once the decoder and the filter are drained.
    int receive(AVFrame *out, const std::function<int(AVFrame *)> &decode);

  private:
    void drainInto(std::deque<FramePtr> &pending);
    // bwdif counts in half the input's time base (room for the field rate); back to the decoder's.
    void toDecoderTime(AVFrame *frame) const;

    DeinterlacePlan m_plan;
    AVRational m_timeBase{1, 1};
    VideoGraph m_graph;
    bool m_closed = false;              // the decoder's end went into the filter
    std::deque<FramePtr> m_pending;     // pictures of a graph replaced by a new size
    FramePtr m_decoded;                 // made at the first picture: a probe exists before the libraries load
    int64_t m_nextPts = 0;              // for pictures without a time
};

// The layout a frame or stream really has (an unordered count becomes the
// usual layout for that many channels).
void normalLayout(const AVChannelLayout &in, AVChannelLayout &out);
std::string layoutName(const AVChannelLayout &layout);
// The filters that mix `in` down to `out` when `out` lacks some of its
// channels (the usual -3 dB fold-down, held under full scale); empty when no
// channel is lost.
std::string foldDownFilters(const AVChannelLayout &in, const AVChannelLayout &out);

} // namespace engine
