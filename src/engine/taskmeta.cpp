// What an output keeps of its sources besides pictures and sound: their
// chapters (moved and cut with a clip, one after the other in a join) and the
// cover picture of a sound file. Tags are copied with the header (task.cpp).
#include "engine/taskimpl.h"

#include <algorithm>
#include <cstring>

namespace engine {

using namespace conversion;

namespace {

// A joined piece's chapters on its own timeline (0 = where the piece starts).
std::vector<Chapter> pieceChapters(const InputFile &file, int64_t lengthUs, const std::string &fallbackTitle)
{
    const InputSettings &in = file.settings();
    const int64_t start = file.fileStartUs() + (in.startUs != kTimeNotSet ? in.startUs : 0);
    std::vector<Chapter> chapters = placeChapters(chaptersOf(file.context()), -start, lengthUs);
    if (chapters.empty() && !fallbackTitle.empty()) {
        chapters.push_back(Chapter{0, lengthUs > 0 ? lengthUs : 0, fallbackTitle});
    }
    return chapters;
}

std::string titleOf(const InputFile &file)
{
    const AVDictionaryEntry *e = ff::av_dict_get(file.context()->metadata, "title", nullptr, 0);
    return e && e->value ? e->value : "";
}

} // namespace

void ConversionTask::Impl::planChapters()
{
    const OutputSettings &out = job.output;
    std::vector<Chapter> chapters;
    if (!joining) {
        const InputFile &file = *inputs.front();
        const InputSettings &in = file.settings();
        const int64_t shift = -(baseUs + file.fileStartUs() + (in.startUs != kTimeNotSet ? in.startUs : 0));
        chapters = placeChapters(chaptersOf(file.context()), shift, totalUs);
        if (chapters.empty() && !out.chapterTitle.empty() && totalUs > 0) {
            chapters.push_back(Chapter{0, totalUs, out.chapterTitle});
        }
    } else {
        // Where the pieces will meet is known once they are read (finishChapters);
        // their lengths give the first idea, and the container its chapter track.
        int64_t at = 0;
        for (const auto &file : inputs) {
            const int64_t length = file->playLengthUs();
            for (Chapter c : pieceChapters(*file, length, titleOf(*file))) {
                c.startUs += at;
                c.endUs += at;
                chapters.push_back(std::move(c));
            }
            at += std::max<int64_t>(length, 0);
        }
    }
    if (!chapters.empty()) {
        muxer.setChapters(chapters);
    }
}

void ConversionTask::Impl::finishChapters()
{
    int64_t written = 0;
    for (const auto &os : outs) {
        written = std::max(written, os->endUs);
    }
    if (muxer.context()->nb_chapters == 0 || written <= 0) {
        return;
    }
    std::vector<Chapter> chapters;
    if (!joining) {
        // The last chapter ends with what was written.
        chapters = placeChapters(chaptersOf(muxer.context()), 0, written);
    } else {
        for (size_t k = 0; k < inputs.size() && k < segmentStartUs.size(); ++k) {
            const int64_t start = segmentStartUs[k];
            const int64_t end = k + 1 < segmentStartUs.size() ? segmentStartUs[k + 1] : written;
            if (!inputs[k]->isOpen()) {
                continue;
            }
            for (Chapter c : pieceChapters(*inputs[k], end - start, titleOf(*inputs[k]))) {
                c.startUs += start;
                c.endUs = std::min(c.endUs + start, end);
                chapters.push_back(std::move(c));
            }
        }
    }
    if (!chapters.empty()) {
        muxer.setChapters(chapters);
    }
}

const AVStream *ConversionTask::Impl::coverPicture()
{
    // The cover of a sound file goes into an MP4-family output without
    // pictures of its own (an M4A, say), where players show it.
    const char *name = job.output.format->name;
    const bool mp4 = std::strcmp(name, "mp4") == 0 || std::strcmp(name, "ipod") == 0 || std::strcmp(name, "mov") == 0;
    if (joining || video || !mp4) {
        return nullptr;
    }
    const AVFormatContext *ic = inputs.front()->context();
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream *st = ic->streams[i];
        const AVCodecID id = st->codecpar->codec_id;
        if (!(st->disposition & AV_DISPOSITION_ATTACHED_PIC) || st->attached_pic.size <= 0 ||
            (id != AV_CODEC_ID_MJPEG && id != AV_CODEC_ID_PNG)) {
            continue;
        }
        AVStream *os = muxer.addStream();
        if (!os || ff::avcodec_parameters_copy(os->codecpar, st->codecpar) < 0) {
            return nullptr;
        }
        os->codecpar->codec_tag = 0;
        os->time_base = AVRational{1, 90000};
        os->disposition = AV_DISPOSITION_ATTACHED_PIC;
        coverIndex = os->index;
        return st;
    }
    return nullptr;
}

bool ConversionTask::Impl::writeCover(const AVStream *cover)
{
    PacketPtr p = makePacket();
    if (ff::av_packet_ref(p.get(), &cover->attached_pic) < 0) {
        return fail("Out of memory");
    }
    p->pts = p->dts = 0;
    p->duration = 0;
    std::string err;
    if (!muxer.write(p.get(), coverIndex, AVRational{1, 90000}, err)) {
        return fail(err);
    }
    return true;
}

} // namespace engine
