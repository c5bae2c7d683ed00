/*
 * Writes encoded packets to a container file through libavformat, and prepares the chapter list
 * that goes with them. Chapters run from chaptersOf through placeChapters, both plain functions in
 * microseconds, to setChapters, which hands them to the output context. A Muxer needs create
 * first, since the other steps work on m_ctx; then come the streams, the header, the packets and
 * finish. m_lastDts has one entry for each stream and keeps the timestamps in order across calls
 * to write. The destructor only releases what is left and writes no trailer.
 */
#include "engine/mux.h"

#include <algorithm>

namespace engine {

// A null input gives an empty list. An open end is INT64_MAX / 4 and not the maximum, so that
// placeChapters can add its shift without overflow.
std::vector<Chapter> chaptersOf(const AVFormatContext *input)
{
    std::vector<Chapter> chapters;
    for (unsigned i = 0; input && i < input->nb_chapters; ++i) {
        const AVChapter *c = input->chapters[i];
        Chapter chapter;
        chapter.startUs = ff::av_rescale_q(c->start, c->time_base, AVRational{1, 1000000});
        // A chapter without an end lasts until the next one (or the end of the file).
        chapter.endUs = c->end == AV_NOPTS_VALUE || c->end <= c->start
                            ? INT64_MAX / 4
                            : ff::av_rescale_q(c->end, c->time_base, AVRational{1, 1000000});
        if (const AVDictionaryEntry *e = ff::av_dict_get(c->metadata, "title", nullptr, 0)) {
            chapter.title = e->value;
        }
        chapters.push_back(std::move(chapter));
    }
    return chapters;
}

// A negative lengthUs means no cut at the end. Example: chapters 0-10 s and 10-20 s with a shift
// of -5 s and a length of 12 s come out as 0-5 s and 5-12 s.
std::vector<Chapter> placeChapters(std::vector<Chapter> chapters, int64_t shiftUs, int64_t lengthUs)
{
    // Lists made by hand come unsorted or overlapping: sorted by start, moved
    // and cut to the output.
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const Chapter &a, const Chapter &b) { return a.startUs < b.startUs; });
    std::vector<Chapter> placed;
    for (Chapter c : chapters) {
        c.startUs = std::max<int64_t>(c.startUs + shiftUs, 0);
        c.endUs += shiftUs;
        if (lengthUs >= 0) {
            c.endUs = std::min(c.endUs, lengthUs);
        }
        // Drops chapters that lie wholly before the start or after the end of the output: the
        // clamping above leaves them with no length.
        if (c.endUs > c.startUs) {
            placed.push_back(std::move(c));
        }
    }
    // MP4 keeps chapters as one run of text samples from the start, so a gap
    // or an overlap would move every later chapter: each chapter lasts until
    // the next begins, and a list that begins late gets an untitled first one.
    std::vector<Chapter> run;
    // Starts are still in order here, as shifting and clamping keep the sort. Chapters 0-5 s and
    // 8-12 s become 0-8 s and 8-12 s. Of several with the same start only the last survives, since
    // the others end where they begin.
    for (size_t i = 0; i < placed.size(); ++i) {
        Chapter c = placed[i];
        if (i + 1 < placed.size()) {
            c.endUs = placed[i + 1].startUs;
        }
        if (c.endUs > c.startUs) {
            run.push_back(std::move(c));
        }
    }
    if (!run.empty() && run.front().startUs > 0) {
        run.insert(run.begin(), Chapter{0, run.front().startUs, std::string()});
    }
    return run;
}

int Muxer::interrupted(void *opaque)
{
    // Runs in the conversion thread, inside a library write.
    const auto *flag = static_cast<const std::atomic<bool> *>(opaque);
    return flag && flag->load() ? 1 : 0;
}

// After finish the pb is already null, because avio_closep clears it, so the file is not closed
// twice.
Muxer::~Muxer()
{
    if (m_ctx) {
        if (m_ctx->pb && !(m_ctx->oformat->flags & AVFMT_NOFILE)) {
            ff::avio_closep(&m_ctx->pb);
        }
        ff::avformat_free_context(m_ctx);
    }
}

// The abort pointer is kept in the context and read during later writes, so the flag must outlive
// them. Null means the output cannot be interrupted.
bool Muxer::create(const OutputSettings &settings, const std::atomic<bool> *abort, std::string &error)
{
    const int err = ff::avformat_alloc_output_context2(&m_ctx, settings.format, nullptr, settings.fileName.c_str());
    if (err < 0 || !m_ctx) {
        error = settings.fileName + ": " + ff::errorText(err);
        return false;
    }
    m_ctx->interrupt_callback.callback = &Muxer::interrupted;
    m_ctx->interrupt_callback.opaque = const_cast<std::atomic<bool> *>(abort);
    return true;
}

// The new entry keeps m_lastDts at the same indexes as m_ctx->streams, which write relies on.
// Returns null when the library cannot make the stream.
AVStream *Muxer::addStream()
{
    AVStream *st = ff::avformat_new_stream(m_ctx, nullptr);
    if (st) {
        m_lastDts.push_back(AV_NOPTS_VALUE);
    }
    return st;
}

// When true, the encoder has to be opened with the global header flag, so that its headers land in
// the extradata and not in the packets.
bool Muxer::needsGlobalHeader() const
{
    return m_ctx->oformat->flags & AVFMT_GLOBALHEADER;
}

// Replaces any list set before. The chapters come from the library's allocator because
// avformat_free_context frees them with the context.
void Muxer::setChapters(const std::vector<Chapter> &chapters)
{
    for (unsigned i = 0; i < m_ctx->nb_chapters; ++i) {
        ff::av_dict_free(&m_ctx->chapters[i]->metadata);
        ff::av_freep(&m_ctx->chapters[i]);
    }
    ff::av_freep(&m_ctx->chapters);
    m_ctx->nb_chapters = 0;
    int count = 0;
    for (size_t i = 0; i < chapters.size(); ++i) {
        auto *c = static_cast<AVChapter *>(ff::av_mallocz(sizeof(AVChapter)));
        if (!c) {
            break;
        }
        c->id = static_cast<int64_t>(i) + 1;
        c->time_base = AVRational{1, 1000};
        // Whole milliseconds, rounded toward zero: 1234567 us becomes 1234. Chapters that touch
        // still touch, since equal times round alike.
        c->start = chapters[i].startUs / 1000;
        c->end = chapters[i].endUs / 1000;
        if (!chapters[i].title.empty()) {
            ff::av_dict_set(&c->metadata, "title", chapters[i].title.c_str(), 0);
        }
        ff::av_dynarray_add(&m_ctx->chapters, &count, c);
        if (!m_ctx->chapters) {
            // Out of memory: the library dropped the list; the output goes without chapters.
            ff::av_dict_free(&c->metadata);
            ff::av_free(c);
            m_ctx->nb_chapters = 0;
            break;
        }
        m_ctx->nb_chapters = static_cast<unsigned>(count);
    }
}

bool Muxer::writeHeader(const OutputSettings &settings, std::string &error)
{
    for (const auto &[key, value] : settings.metadata) {
        ff::av_dict_set(&m_ctx->metadata, key.c_str(), value.c_str(), 0);
    }
    // Formats with AVFMT_NOFILE do their own output and have no pb to open; finish and the
    // destructor make the same test before closing.
    if (!(m_ctx->oformat->flags & AVFMT_NOFILE)) {
        const int err =
            ff::avio_open2(&m_ctx->pb, settings.fileName.c_str(), AVIO_FLAG_WRITE, &m_ctx->interrupt_callback, nullptr);
        if (err < 0) {
            error = settings.fileName + ": " + ff::errorText(err);
            return false;
        }
    }
    Dict options;
    for (const auto &[key, value] : settings.formatOptions) {
        options.set(key, value);
    }
    const int err = ff::avformat_write_header(m_ctx, options.dict());
    if (err < 0) {
        error = "Could not write header for output file " + settings.fileName +
                " (incorrect codec parameters ?): " + ff::errorText(err);
        return false;
    }
    // finish writes a trailer only when this is set, as the library allows one only after a
    // successful header.
    m_headerWritten = true;
    return true;
}

// The library takes over the packet's reference when it writes, so the caller must not count on
// its data afterwards.
bool Muxer::write(AVPacket *packet, int streamIndex, AVRational timeBase, std::string &error)
{
    AVStream *st = m_ctx->streams[streamIndex];
    packet->stream_index = streamIndex;
    // Read from the stream for each packet, because writing the header may have changed the time
    // base that was asked for.
    ff::av_packet_rescale_ts(packet, timeBase, st->time_base);
    packet->time_base = st->time_base;
    if (packet->dts == AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE &&
        !(m_ctx->oformat->flags & AVFMT_NOTIMESTAMPS)) {
        packet->dts = packet->pts;
    }
    // Containers refuse time going backwards; nudge such packets forward as
    // the tool does instead of failing the whole file.
    int64_t &last = m_lastDts[streamIndex];
    // Both times are in the stream's time base. With the last dts at 100, a packet with dts 98 and
    // pts 99 gets 101 for both; a pts of 105 would stay. Where equal times are allowed, the least
    // is 100.
    if (packet->dts != AV_NOPTS_VALUE && last != AV_NOPTS_VALUE && !(m_ctx->oformat->flags & AVFMT_NOTIMESTAMPS)) {
        const int64_t least = last + ((m_ctx->oformat->flags & AVFMT_TS_NONSTRICT) ? 0 : 1);
        if (packet->dts < least) {
            if (packet->pts != AV_NOPTS_VALUE && packet->pts >= packet->dts) {
                packet->pts = std::max(packet->pts, least);
            }
            packet->dts = least;
        }
    }
    // Stored after the nudge, so the next packet is measured against what was really written.
    if (packet->dts != AV_NOPTS_VALUE) {
        last = packet->dts;
    }
    const int err = ff::av_interleaved_write_frame(m_ctx, packet);
    if (err < 0) {
        error = "Error writing to the output file: " + ff::errorText(err);
        return false;
    }
    // Output is buffered, so a failed disk write can show up in pb while the call itself reports
    // success.
    if (m_ctx->pb && m_ctx->pb->error < 0) {
        error = "Error writing to the output file: " + ff::errorText(m_ctx->pb->error);
        return false;
    }
    return true;
}

// Only the first call does the work and reports a failure; later ones return true. The file is
// closed even when the trailer fails, and the first error is the one kept.
bool Muxer::finish(std::string &error)
{
    if (m_closed || !m_ctx) {
        return true;
    }
    m_closed = true;
    bool ok = true;
    if (m_headerWritten) {
        const int err = ff::av_write_trailer(m_ctx);
        if (err < 0) {
            error = "Error writing trailer of the output file: " + ff::errorText(err);
            ok = false;
        }
    }
    if (m_ctx->pb && !(m_ctx->oformat->flags & AVFMT_NOFILE)) {
        if (ok && m_ctx->pb->error < 0) {
            error = "Error writing to the output file: " + ff::errorText(m_ctx->pb->error);
            ok = false;
        }
        // Taken before closing, which clears pb; from then on bytesWritten answers with this
        // number.
        m_finalBytes = bytesWritten();
        const int err = ff::avio_closep(&m_ctx->pb);
        if (ok && err < 0) {
            error = "Error closing the output file: " + ff::errorText(err);
            ok = false;
        }
    }
    return ok;
}

int64_t Muxer::bytesWritten() const
{
    if (!m_ctx || !m_ctx->pb) {
        return m_finalBytes;
    }
    const AVIOContext *pb = m_ctx->pb;
    // Bytes already handed on plus those still in the buffer: a pos of 32768 with 100 waiting
    // gives 32868.
    return pb->pos + (pb->buf_ptr - pb->buffer);
}

} // namespace engine
