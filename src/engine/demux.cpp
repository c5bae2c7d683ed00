/*
 * Opens a media file through libavformat and decides which of its streams are used. Opening
 * settles the demuxer options and checks the wanted program; the stream choices then filter by
 * that program and by the settings kept from the open call. Track choices count positions among
 * the streams of one kind and are mapped back to file stream indexes at the end. Lengths and the
 * seek position are in microseconds.
 */
#include "engine/demux.h"

#include <algorithm>
#include <cctype>

namespace engine {

// The library polls this during blocking calls, and a result of 1 makes the call give up. The flag
// is read through a bare pointer, so it must outlive the open file; a null one means no abort.
int InputFile::interrupted(void *opaque)
{
    // Runs in whichever thread is inside the library call (conversion thread or caller).
    const auto *flag = static_cast<const std::atomic<bool> *>(opaque);
    return flag && flag->load() ? 1 : 0;
}

bool InputFile::open(const InputSettings &settings, const std::atomic<bool> *abort, std::string &error)
{
    m_settings = settings;
    m_ctx.reset();
    const AVInputFormat *format = nullptr;
    if (!settings.format.empty()) {
        format = ff::av_find_input_format(settings.format.c_str());
        if (!format) {
            error = "Unknown input format: " + settings.format;
            return false;
        }
    }
    // The context is allocated by hand so that the abort callback is in place before
    // avformat_open_input does its first read.
    AVFormatContext *ctx = ff::avformat_alloc_context();
    if (!ctx) {
        error = "Out of memory";
        return false;
    }
    ctx->interrupt_callback.callback = &InputFile::interrupted;
    ctx->interrupt_callback.opaque = const_cast<std::atomic<bool> *>(abort);
    Dict options;
    for (const auto &[name, value] : settings.demuxerOptions) {
        options.set(name, value);
    }
    // The tool scans every program of a transport stream; keep that so the
    // program choice below sees them all.
    if (!ff::av_dict_get(options.get(), "scan_all_pmts", nullptr, 0)) {
        ff::av_dict_set(options.dict(), "scan_all_pmts", "1", AV_DICT_DONT_OVERWRITE);
    }
    int err = ff::avformat_open_input(&ctx, settings.fileName.c_str(), format, options.dict());
    // On failure avformat_open_input has freed the context itself, which is why m_ctx takes
    // ownership only after this check.
    if (err < 0) {
        error = settings.fileName + ": " + ff::errorText(err);
        return false;
    }
    m_ctx.reset(ctx);
    // The library takes the options it knows out of the dictionary and leaves the rest. A demuxer
    // other than the transport stream one leaves scan_all_pmts behind, so it is removed here;
    // otherwise it would be reported below as an unknown option.
    ff::av_dict_set(options.dict(), "scan_all_pmts", nullptr, 0);
    if (const AVDictionaryEntry *left = ff::av_dict_get(options.get(), "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
        error = std::string("Option ") + left->key + " not found.";
        m_ctx.reset();
        return false;
    }
    err = ff::avformat_find_stream_info(ctx, nullptr);
    if (err < 0) {
        error = settings.fileName + ": could not find codec parameters";
        m_ctx.reset();
        return false;
    }
    // Checked here so that a wrong id gives a clear error; inProgram() would otherwise turn down
    // every stream and the file would seem to have none.
    if (settings.programId >= 0) {
        bool found = false;
        for (unsigned i = 0; i < ctx->nb_programs; ++i) {
            found = found || ctx->programs[i]->id == settings.programId;
        }
        if (!found) {
            error = "Specified program id not found";
            m_ctx.reset();
            return false;
        }
    }
    return true;
}

// A negative program id means no restriction. The search goes on after a matching program that
// does not list the stream, since another may have the same id.
bool InputFile::inProgram(int streamIndex) const
{
    if (m_settings.programId < 0) {
        return true;
    }
    const AVFormatContext *ctx = m_ctx.get();
    for (unsigned i = 0; i < ctx->nb_programs; ++i) {
        const AVProgram *p = ctx->programs[i];
        if (p->id != m_settings.programId) {
            continue;
        }
        for (unsigned k = 0; k < p->nb_stream_indexes; ++k) {
            if (static_cast<int>(p->stream_index[k]) == streamIndex) {
                return true;
            }
        }
    }
    return false;
}

// Each candidate gets a score, picture area for video and channel count for sound, and the highest
// wins. Subtitles differ only by the default mark.
int InputFile::bestStream(AVMediaType type) const
{
    if (!m_ctx || (type == AVMEDIA_TYPE_VIDEO && m_settings.noVideo) ||
        (type == AVMEDIA_TYPE_AUDIO && m_settings.noAudio) ||
        (type == AVMEDIA_TYPE_SUBTITLE && m_settings.noSubtitle)) {
        return -1;
    }
    int best = -1;
    // Starts below zero so that a stream scoring 0, such as an unmarked subtitle, can still be
    // chosen.
    int64_t bestScore = -1;
    for (unsigned i = 0; i < m_ctx->nb_streams; ++i) {
        const AVStream *st = m_ctx->streams[i];
        const AVCodecParameters *par = st->codecpar;
        if (par->codec_type != type || par->codec_id == AV_CODEC_ID_NONE || !inProgram(static_cast<int>(i))) {
            continue;
        }
        int64_t score = 0;
        if (type == AVMEDIA_TYPE_VIDEO) {
            // A cover picture is not a video: converting it would give a
            // one-frame film.
            if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) {
                continue;
            }
            score = static_cast<int64_t>(par->width) * par->height;
        } else if (type == AVMEDIA_TYPE_AUDIO) {
            score = par->ch_layout.nb_channels;
        }
        // The default mark is a large bonus, not an absolute rule: a marked 720x576 video scores
        // 414720 + 5000000 = 5414720 and beats an unmarked 1920x1080 one (2073600), but loses to
        // an unmarked 3840x2160 one (8294400).
        if (st->disposition & AV_DISPOSITION_DEFAULT) {
            score += 5000000;
        }
        // Strictly greater, so the earlier stream wins a tie.
        if (score > bestScore) {
            bestScore = score;
            best = static_cast<int>(i);
        }
    }
    return best;
}

namespace {

// Lower case, so that the tag's spelling does not matter when languages are compared; empty when
// the stream has no tag.
std::string languageOf(const AVStream *st)
{
    const AVDictionaryEntry *e = ff::av_dict_get(st->metadata, "language", nullptr, 0);
    std::string text = e && e->value ? e->value : "";
    for (char &c : text) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char can hold for non-ASCII bytes.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool isBitmapSubtitle(const AVStream *st)
{
    const AVCodecDescriptor *d = ff::avcodec_descriptor_get(st->codecpar->codec_id);
    return d && (d->props & AV_CODEC_PROP_BITMAP_SUB);
}

} // namespace

// Unlike bestStream(), this keeps streams whose codec is unknown and ignores the settings that
// drop a kind. Leaving a stream out here would shift the track numbers of those after it.
std::vector<int> InputFile::streamsOf(AVMediaType type) const
{
    std::vector<int> found;
    for (unsigned i = 0; m_ctx && i < m_ctx->nb_streams; ++i) {
        const AVStream *st = m_ctx->streams[i];
        if (st->codecpar->codec_type != type || !inProgram(static_cast<int>(i)) ||
            (type == AVMEDIA_TYPE_VIDEO && (st->disposition & AV_DISPOSITION_ATTACHED_PIC))) {
            continue;
        }
        found.push_back(static_cast<int>(i));
    }
    return found;
}

// The marks come in the order of the given streams, so a position chosen from them is also a
// position in that list.
std::vector<TrackMarks> InputFile::marksOf(const std::vector<int> &streams) const
{
    std::vector<TrackMarks> marks;
    for (int s : streams) {
        const AVStream *st = m_ctx->streams[s];
        TrackMarks m;
        m.language = languageOf(st);
        m.isDefault = (st->disposition & AV_DISPOSITION_DEFAULT) != 0;
        m.forced = (st->disposition & AV_DISPOSITION_FORCED) != 0;
        m.bitmap = isBitmapSubtitle(st);
        marks.push_back(std::move(m));
    }
    return marks;
}

std::vector<int> InputFile::pickAudio(int choice, const std::string &language) const
{
    if (m_settings.noAudio || choice == kStreamNone) {
        return {};
    }
    const std::vector<int> all = streamsOf(AVMEDIA_TYPE_AUDIO);
    if (choice == kStreamAuto) {
        const int best = bestStream(AVMEDIA_TYPE_AUDIO);
        return best >= 0 ? std::vector<int>{best} : std::vector<int>{};
    }
    if (choice == kStreamAll) {
        return all;
    }
    // A choice from 0 up is a position among the sound streams: with sound in file streams 1 and
    // 3, choice 1 gives stream 3. The remaining negative value lets the language and the marks
    // decide. A position out of range gives an empty list, not an error.
    const int pick = choice >= 0 ? choice : defaultAudioTrack(marksOf(all), language);
    return pick >= 0 && pick < static_cast<int>(all.size()) ? std::vector<int>{all[pick]} : std::vector<int>{};
}

int InputFile::pickSubtitle(int choice, bool forcedOnly, const std::string &language) const
{
    if (m_settings.noSubtitle || choice == kStreamNone) {
        return -1;
    }
    if (choice == kStreamAuto) {
        return bestStream(AVMEDIA_TYPE_SUBTITLE);
    }
    const std::vector<int> all = streamsOf(AVMEDIA_TYPE_SUBTITLE);
    const std::vector<TrackMarks> marks = marksOf(all);
    int pick = choice >= 0 ? choice : defaultSubtitleTrack(marks, forcedOnly, language);
    // With forcedOnly an explicit choice is only a starting point: forcedPartOf() replaces it with
    // the track to use, and a negative result ends as -1.
    if (choice >= 0 && forcedOnly) {
        pick = forcedPartOf(marks, choice);
    }
    return pick >= 0 && pick < static_cast<int>(all.size()) ? all[pick] : -1;
}

int64_t InputFile::fileStartUs() const
{
    return m_ctx && m_ctx->start_time != AV_NOPTS_VALUE ? m_ctx->start_time : 0;
}

int64_t InputFile::durationUs() const
{
    return m_ctx && m_ctx->duration != AV_NOPTS_VALUE && m_ctx->duration > 0 ? m_ctx->duration : -1;
}

// For a 60 s file with a start of 50 s, 10 s remain; a length option of 20 s does not shorten
// that, one of 5 s does. A start past the end gives 0. When the duration is unknown, the length
// option alone is the answer.
int64_t InputFile::playLengthUs() const
{
    int64_t length = durationUs();
    if (length >= 0 && m_settings.startUs != kTimeNotSet) {
        length = std::max<int64_t>(0, length - m_settings.startUs);
    }
    if (m_settings.durationUs != kTimeNotSet && (length < 0 || m_settings.durationUs < length)) {
        length = m_settings.durationUs;
    }
    return length;
}

void InputFile::seekToStart()
{
    if (!m_ctx || m_settings.startUs == kTimeNotSet) {
        return;
    }
    // The start position counts from the beginning of the file, but its timestamps may not begin
    // at 0: a start of 10 s in a file beginning at 1.4 s means seeking to 11.4 s.
    int64_t ts = m_settings.startUs + (m_ctx->start_time != AV_NOPTS_VALUE ? m_ctx->start_time : 0);
    // The target is also the upper limit, so the seek lands at or before it and not on a later key
    // frame, which would lose the start of the wanted part.
    ff::avformat_seek_file(m_ctx.get(), -1, INT64_MIN, ts, ts, 0);
}

// Needs an open file. Kept streams are set back to the default, so a later call with another list
// can bring back streams dropped before; an empty list drops them all.
void InputFile::keepOnly(const std::vector<int> &streams)
{
    for (unsigned i = 0; i < m_ctx->nb_streams; ++i) {
        bool keep = false;
        for (int s : streams) {
            keep = keep || s == static_cast<int>(i);
        }
        m_ctx->streams[i]->discard = keep ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
}

} // namespace engine
