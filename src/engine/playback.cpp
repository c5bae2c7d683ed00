#include "engine/playback.h"

#include "engine/orientation.h"
#include "engine/player.h"
#include "engine/playerpicture.h"

#include "engine/sdlaudio.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace engine {

namespace {

using namespace std::chrono_literals;

constexpr AVRational kMicroseconds{1, 1000000};
// A picture more than this behind the clock is dropped instead of shown.
constexpr int64_t kLateLimit = 100000;
// Queue sizes: the demux thread reads ahead until both queues hold this many
// packets, or either reaches its hard limit (the other stream's decoder may be
// waiting for the clock, so one queue must be able to run ahead of the other).
constexpr std::size_t kQueueSoft = 48;
constexpr std::size_t kVideoQueueHard = 256;
constexpr std::size_t kAudioQueueHard = 1024;

} // namespace

// ---------------------------------------------------------------- clock

int64_t PlayClock::now() const
{
    std::lock_guard lock(m_mutex);
    if (m_paused) {
        return m_pts;
    }
    return m_pts + std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_at).count();
}

void PlayClock::set(int64_t pts)
{
    std::lock_guard lock(m_mutex);
    m_pts = pts;
    m_at = Clock::now();
}

void PlayClock::setPaused(bool paused)
{
    std::lock_guard lock(m_mutex);
    if (paused == m_paused) {
        return;
    }
    if (paused) {
        m_pts += std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_at).count();
    }
    m_at = Clock::now();
    m_paused = paused;
}

bool PlayClock::paused() const
{
    std::lock_guard lock(m_mutex);
    return m_paused;
}

// ---------------------------------------------------------------- open and close

Playback::~Playback()
{
    abort();
    join();
}

int Playback::interrupted(void *opaque)
{
    // Runs in whichever thread is inside the library (demux or Open).
    return static_cast<const std::atomic<bool> *>(opaque)->load() ? 1 : 0;
}

bool Playback::open(const std::string &fileName, bool disableAudio, bool disableVideo, DeinterlaceMode deinterlace,
                    std::string &error)
{
    AVFormatContext *ctx = ff::avformat_alloc_context();
    if (!ctx) {
        error = "out of memory";
        return false;
    }
    ctx->interrupt_callback.callback = &Playback::interrupted;
    ctx->interrupt_callback.opaque = &m_abort;
    int ret = ff::avformat_open_input(&ctx, fileName.c_str(), nullptr, nullptr);
    if (ret < 0) {
        error = fileName + ": " + ff::errorText(ret);
        return false;
    }
    m_input.reset(ctx);
    ret = ff::avformat_find_stream_info(ctx, nullptr);
    if (ret < 0) {
        error = fileName + ": could not find codec parameters";
        return false;
    }
    auto openDecoder = [&](int index, CodecContextPtr &decoder) {
        const AVStream *stream = ctx->streams[index];
        const AVCodec *codec = ff::avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) {
            return false;
        }
        decoder.reset(ff::avcodec_alloc_context3(codec));
        if (!decoder || ff::avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
            decoder.reset();
            return false;
        }
        decoder->pkt_timebase = stream->time_base;
        decoder->thread_count = 2;
        if (ff::avcodec_open2(decoder.get(), codec, nullptr) < 0) {
            decoder.reset();
            return false;
        }
        return true;
    };
    if (!disableVideo) {
        const int index = ff::av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        // A cover picture is not a video to play: audio files keep a black display.
        if (index >= 0 && !(ctx->streams[index]->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
            openDecoder(index, m_videoDecoder)) {
            m_videoIndex = index;
            // Stream flags settle it at once; a comb count runs beside the
            // playback (start), so that opening never waits for it.
            const AVStream *stream = ctx->streams[index];
            bool count = false;
            const DeinterlacePlan plan =
                planDeinterlace(deinterlace, flaggedScan(stream->codecpar->field_order), [&count] {
                    count = true;
                    return ScanType::Unknown;
                });
            m_deinterlacer.setPlan(plan, stream->time_base);
            if (count) {
                m_scanMode = deinterlace;
                m_scanFile = fileName;
            }
        }
    }
    if (!disableAudio) {
        const int index = ff::av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index >= 0 && openDecoder(index, m_audioDecoder)) {
            m_audioIndex = index;
        }
    }
    if (m_videoIndex < 0 && m_audioIndex < 0) {
        error = fileName + ": no stream to play";
        return false;
    }
    m_startTime = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
    if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0) {
        m_duration = ctx->duration;
    } else {
        const int index = m_videoIndex >= 0 ? m_videoIndex : m_audioIndex;
        const AVStream *stream = ctx->streams[index];
        m_duration = stream->duration > 0 ? ff::av_rescale_q(stream->duration, stream->time_base, kMicroseconds) : 0;
    }
    if (m_videoIndex >= 0) {
        const AVStream *stream = ctx->streams[m_videoIndex];
        const AVRational sar = stream->sample_aspect_ratio.num > 0 ? stream->sample_aspect_ratio
                                                                   : stream->codecpar->sample_aspect_ratio;
        const double sampleAspect = sar.num > 0 && sar.den > 0 ? static_cast<double>(sar.num) / sar.den : 1.0;
        // The same upright picture the probe and the conversion see (display matrix or rotate tag).
        m_rotation = streamRotation(stream);
        const bool turned = swapsSides(m_rotation);
        const AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0
                                    ? stream->avg_frame_rate
                                    : stream->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) {
            m_pictureTime = std::clamp<int64_t>(1000000LL * rate.den / rate.num, 1000, 1000000);
            m_frameInterval = std::clamp<int64_t>(1000000LL * rate.den / rate.num, 1000, 10000000);
        }
        m_frameWidth = turned ? stream->codecpar->height : stream->codecpar->width;
        m_frameHeight = turned ? stream->codecpar->width : stream->codecpar->height;
        if (stream->codecpar->height > 0) {
            m_aspect = stream->codecpar->width * sampleAspect / stream->codecpar->height;
            if (turned && m_aspect > 0) {
                m_aspect = 1.0 / m_aspect;
            }
        }
    }
    return true;
}

void Playback::start(IPlayerDisplay *display, int areaWidth, int areaHeight, bool paused, PlaybackEvents events)
{
    m_display = display;
    m_areaWidth = areaWidth;
    m_areaHeight = areaHeight;
    m_events = std::move(events);
    m_clock.set(0);
    if (m_audioIndex >= 0 && !openAudioDevice()) {
        m_audioDevice = 0;
    }
    setPaused(paused);
    // The first picture is shown at once, even while paused: as a landing at 0.
    push(m_videoQueue, Entry{nullptr, m_serial, true, 0});
    push(m_audioQueue, Entry{nullptr, m_serial, true, 0});
    auto self = shared_from_this();
    m_threads.emplace_back([self] { self->demuxLoop(); });
    if (m_videoIndex >= 0) {
        m_threads.emplace_back([self] { self->videoLoop(); });
    }
    if (m_audioIndex >= 0) {
        m_threads.emplace_back([self] { self->audioLoop(); });
    }
    m_threads.emplace_back([self] { self->reportLoop(); });
    if (!m_scanFile.empty()) {
        m_threads.emplace_back([self] { self->scanLoop(); });
    }
}

void Playback::scanLoop()
{
    // Runs in a thread of its own for the first seconds of playback.
    CombCounts counts;
    const ScanType found = countCombs(m_scanFile, std::string(), m_videoIndex, &m_abort, counts) ? judgeCombs(counts)
                                                                                                 : ScanType::Unknown;
    const DeinterlacePlan plan = planDeinterlace(m_scanMode, ScanType::Unknown, [found] { return found; });
    std::lock_guard lock(m_scanMutex);
    m_scanPlan = plan;
    m_scanReady = true;
}

void Playback::abort()
{
    m_abort = true;
    m_seekChanged.notify_all();
    m_videoQueue.changed.notify_all();
    m_audioQueue.changed.notify_all();
    m_audioSpace.notify_all();
    m_reportChanged.notify_all();
    // Closing the device waits for a callback in flight (a few milliseconds at most).
    if (m_audioDevice != 0) {
        sdl::Audio()->CloseAudioDevice(m_audioDevice);
        m_audioDevice = 0;
    }
    if (m_sdlAudio) {
        sdl::Audio()->QuitSubSystem(SDL_INIT_AUDIO);
        m_sdlAudio = false;
    }
}

void Playback::join()
{
    for (std::thread &thread : m_threads) {
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id()) {
                thread.detach(); // the last holder is a playback thread itself
            } else {
                thread.join();
            }
        }
    }
    m_threads.clear();
}

void Playback::setPaused(bool paused)
{
    m_clock.setPaused(paused);
    if (m_audioDevice != 0) {
        sdl::Audio()->PauseAudioDevice(m_audioDevice, paused ? 1 : 0);
    }
    if (paused) {
        requestReport(); // the place it stopped at, even between two regular reports
    }
}

void Playback::seek(int64_t position)
{
    seekTo(position, false);
}

void Playback::seekTo(int64_t position, bool before)
{
    {
        std::lock_guard lock(m_seekMutex);
        m_seekPending = true;
        m_seekTarget = position;
        m_seekBefore = before;
        m_steps = 0;
        m_ended = false;
        m_endReported = false;
        // Under the lock, so that the demux thread reads the target and its serial together.
        ++m_serial; // makes the decoders drop what they hold
    }
    m_seekChanged.notify_all();
    m_videoQueue.changed.notify_all();
    m_audioQueue.changed.notify_all();
    m_audioSpace.notify_all();
}

void Playback::stepForward()
{
    // The video thread holds the next picture, waiting for the paused clock.
    ++m_steps;
}

void Playback::stepBackward(int64_t position)
{
    seekTo(position, true);
}

int64_t Playback::position() const
{
    int64_t at = 0;
    if (m_clockSerial != m_serial) {
        // A seek the demux thread has not taken up yet: playback goes on from there.
        std::lock_guard lock(m_seekMutex);
        at = m_seekTarget;
    } else {
        int64_t shownPts = 0;
        int64_t shownUntil = 0;
        int shownSerial = -1;
        {
            std::lock_guard lock(m_frameMutex);
            shownPts = m_shownPts;
            shownUntil = m_shownUntil;
            shownSerial = m_shownSerial;
        }
        at = m_clock.now();
        // The picture on show stands for the place while pictures keep coming
        // (also when they fall behind the clock); once the video has run out of
        // them (its end, or its last packet read long before the sound's) the
        // clock goes on alone.
        bool picturesComing = false;
        if (!m_videoDone) {
            std::lock_guard lock(m_videoQueue.mutex);
            picturesComing = !m_videoQueue.entries.empty();
        }
        if (shownSerial == m_serial && (at < shownUntil + kLateLimit || picturesComing)) {
            at = shownPts;
        }
    }
    return std::clamp<int64_t>(at, 0, m_duration > 0 ? m_duration : INT64_MAX);
}

Bitmap24 Playback::currentFrame() const
{
    std::lock_guard lock(m_frameMutex);
    return m_frame;
}

TPlayStats Playback::stats() const
{
    std::lock_guard lock(m_statsMutex);
    return m_stats;
}

// ---------------------------------------------------------------- queues

void Playback::push(PacketQueue &queue, Entry entry)
{
    {
        std::lock_guard lock(queue.mutex);
        queue.entries.push_back(std::move(entry));
    }
    queue.changed.notify_all();
}

bool Playback::take(PacketQueue &queue, Entry &entry)
{
    std::unique_lock lock(queue.mutex);
    while (!m_abort) {
        if (!queue.entries.empty()) {
            entry = std::move(queue.entries.front());
            queue.entries.pop_front();
            lock.unlock();
            m_seekChanged.notify_all(); // room for the demux thread
            return true;
        }
        // Bounded so that an abort is seen even if a notification is missed.
        queue.changed.wait_for(lock, 20ms);
    }
    return false;
}

int64_t Playback::frameTime(const AVFrame *frame, const AVStream *stream) const
{
    int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) {
        ts = frame->pts;
    }
    if (ts == AV_NOPTS_VALUE) {
        return m_lastPts;
    }
    return ff::av_rescale_q(ts, stream->time_base, kMicroseconds) - m_startTime;
}

// ---------------------------------------------------------------- demux thread

void Playback::demuxLoop()
{
    // Runs in the player's demux thread.
    PacketPtr packet = makePacket();
    bool eof = false;
    while (!m_abort) {
        std::unique_lock seekLock(m_seekMutex);
        if (m_seekPending) {
            const int64_t target = m_seekTarget;
            const bool before = m_seekBefore;
            m_seekPending = false;
            const int serial = m_serial;
            seekLock.unlock();
            // A step back needs a key frame before the picture shown, also when
            // that picture is one: a whole picture's time before it, as one
            // microsecond may round back onto it in the stream's time base.
            const int64_t ts = target + m_startTime - (before ? m_pictureTime : 0);
            if (ff::avformat_seek_file(m_input.get(), -1, INT64_MIN, ts, ts, 0) < 0) {
                ff::av_seek_frame(m_input.get(), -1, ts, AVSEEK_FLAG_BACKWARD);
            }
            for (PacketQueue *queue : {&m_videoQueue, &m_audioQueue}) {
                std::lock_guard lock(queue->mutex);
                queue->entries.clear();
                queue->entries.push_back(Entry{nullptr, serial, true, target, before});
                queue->changed.notify_all();
            }
            {
                std::lock_guard lock(m_audioMutex);
                m_audioChunks.clear();
                m_audioQueued = 0;
            }
            m_videoDone = false;
            m_audioDone = false;
            m_lastPts = target;
            m_clock.set(target);
            m_clockSerial = serial;
            requestReport(); // the new place, whether or not a picture lands there
            eof = false;
            continue;
        }
        if (eof) {
            seekLock.unlock();
            checkEnd();
            seekLock.lock();
            // Nothing to read until a seek: look again for a seek or the end now and then.
            m_seekChanged.wait_for(seekLock, 20ms);
            continue;
        }
        std::size_t videoCount = 0;
        std::size_t audioCount = 0;
        {
            std::lock_guard lock(m_videoQueue.mutex);
            videoCount = m_videoQueue.entries.size();
        }
        {
            std::lock_guard lock(m_audioQueue.mutex);
            audioCount = m_audioQueue.entries.size();
        }
        const bool videoFull = m_videoIndex < 0 || videoCount >= kQueueSoft;
        const bool audioFull = m_audioIndex < 0 || audioCount >= kQueueSoft;
        if ((videoFull && audioFull) || videoCount >= kVideoQueueHard || audioCount >= kAudioQueueHard) {
            // The decoders take packets as the clock moves; woken by take() or a seek.
            m_seekChanged.wait_for(seekLock, 10ms);
            continue;
        }
        seekLock.unlock();
        const int ret = ff::av_read_frame(m_input.get(), packet.get());
        if (ret == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(5ms);
            continue;
        }
        if (ret < 0) {
            // The end, or a file that broke while playing: both end as the end does.
            const int serial = m_serial;
            push(m_videoQueue, Entry{nullptr, serial, false, 0});
            push(m_audioQueue, Entry{nullptr, serial, false, 0});
            eof = true;
            continue;
        }
        if (packet->stream_index == m_videoIndex) {
            push(m_videoQueue, Entry{PacketPtr(ff::av_packet_clone(packet.get())), m_serial, false, 0});
        } else if (packet->stream_index == m_audioIndex) {
            push(m_audioQueue, Entry{PacketPtr(ff::av_packet_clone(packet.get())), m_serial, false, 0});
        }
        ff::av_packet_unref(packet.get());
    }
}

void Playback::checkEnd()
{
    // Runs in the player's demux thread, after the file was read to its end.
    if (m_endReported || m_clock.paused()) {
        return;
    }
    if (m_videoIndex >= 0 && !m_videoDone) {
        return;
    }
    if (m_audioIndex >= 0) {
        if (!m_audioDone) {
            return;
        }
        std::lock_guard lock(m_audioMutex);
        if (m_audioQueued > 0) {
            return;
        }
    }
    {
        std::lock_guard lock(m_seekMutex);
        if (m_seekPending) {
            return;
        }
        m_endReported = true;
        m_ended = true;
    }
    if (m_events.ended) {
        m_events.ended();
    }
}

// ---------------------------------------------------------------- report thread

void Playback::requestReport()
{
    {
        std::lock_guard lock(m_reportMutex);
        m_reportWanted = true;
    }
    m_reportChanged.notify_all();
}

void Playback::reportLoop()
{
    // Runs in the player's report thread: every position report comes from
    // here, read from the clock that drives playback (position()), whichever
    // stream drives it and whether or not a picture is still coming.
    int64_t last = INT64_MIN;
    int lastSerial = -1;
    auto lastAt = std::chrono::steady_clock::now() - kPositionInterval;
    int seenSerial = -1; // the seek whose clock this thread saw last, and since when
    auto seenAt = lastAt;
    std::unique_lock lock(m_reportMutex);
    while (!m_abort) {
        // A report asked for while a seek is on its way waits for the seek's clock
        // (and its picture, below).
        m_reportChanged.wait_for(lock, 10ms, [this] {
            return m_abort || (m_reportWanted && m_clockSerial == m_serial &&
                               (m_videoIndex < 0 || m_landedSerial == m_serial));
        });
        const int serial = m_serial;
        if (m_abort || m_clockSerial != serial) {
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (serial != seenSerial) {
            seenSerial = serial;
            seenAt = now;
        }
        // The picture at a new place comes with its report, so that the label
        // never runs ahead of the picture on show.
        if (m_videoIndex >= 0 && m_landedSerial != serial && now - seenAt < kLandingWait) {
            continue;
        }
        const bool wanted = std::exchange(m_reportWanted, false);
        lock.unlock();
        const int64_t pts = position();
        const bool moved = pts != last || serial != lastSerial;
        // Playing: at most every interval. Paused: each change (a seek landing,
        // a picture that was on its way when the pause came) at once.
        const bool due = wanted || (moved && (m_clock.paused() || now - lastAt >= kPositionInterval));
        if (due && m_events.position) {
            last = pts;
            lastSerial = serial;
            lastAt = now;
            m_events.position(pts, serial);
        }
        lock.lock();
    }
}

// ---------------------------------------------------------------- video thread

bool Playback::waitUntil(int64_t pts, int serial, bool *stepped)
{
    if (stepped) {
        *stepped = false;
    }
    while (!m_abort && m_serial == serial) {
        if (m_clock.paused()) {
            int steps = m_steps;
            if (stepped && steps > 0 && m_steps.compare_exchange_strong(steps, steps - 1)) {
                // A step: this picture is shown now and the paused clock moves to it.
                m_clock.set(pts);
                *stepped = true;
                return true;
            }
            std::this_thread::sleep_for(10ms);
            continue;
        }
        const int64_t early = pts - m_clock.now();
        if (early <= 0) {
            return true;
        }
        // Short steps so that a pause, seek or close is seen within 10 ms.
        std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(early, 10000)));
    }
    return false;
}

bool Playback::present(const AVFrame *frame, int64_t pts, int serial)
{
    if (m_areaWidth <= 0 || m_areaHeight <= 0) {
        return false;
    }
    const AVStream *stream = m_input->streams[m_videoIndex];
    const AVRational sar = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio
                                                              : stream->sample_aspect_ratio;
    const double sampleAspect = sar.num > 0 && sar.den > 0 ? static_cast<double>(sar.num) / sar.den : 1.0;
    const PictureSize size = fitPicture(frame->width, frame->height, sampleAspect, m_rotation, m_areaWidth,
                                        m_areaHeight);
    if (size.width <= 0 || size.height <= 0) {
        return false;
    }
    const bool turned = m_rotation == 90 || m_rotation == 270;
    // An HDR picture is tone-mapped as a device conversion maps it; others pass as they are.
    const AVFrame *shown = m_sdr.convert(frame);
    if (!shown) {
        shown = frame;
    }
    Bitmap24 scaled;
    if (!m_pictures.toBitmap(shown, turned ? size.height : size.width, turned ? size.width : size.height,
                             PictureConverter::Quality::Display, scaled)) {
        return false;
    }
    Bitmap24 picture(m_areaWidth, m_areaHeight);
    placePicture(scaled, m_rotation, picture);
    if (m_events.hook) {
        m_events.hook(picture, pts);
    }
    if (m_display && !m_abort) {
        m_display->showPicture(picture);
    }
    {
        std::lock_guard lock(m_frameMutex);
        m_frame = std::move(picture);
        m_shownPts = pts;
        m_shownUntil = pts + m_frameInterval;
        m_shownSerial = serial;
    }
    return true;
}

void Playback::videoLoop()
{
    // Runs in the player's video thread: decodes, waits for the clock, shows.
    const AVStream *stream = m_input->streams[m_videoIndex];
    FramePtr frame = makeFrame();
    FramePtr held = makeFrame(); // the last picture before a seek target
    bool holding = false;
    int serial = -1;
    bool landing = false;
    bool landBefore = false; // a step back: the last picture before target
    int64_t target = 0;
    // pastLast: the seek asked for a place after the last picture, which stays on show.
    auto land = [&](const AVFrame *picture, int64_t pts, bool pastLast) {
        landing = false;
        holding = false;
        // Paused, playback goes on from the picture shown; but where the sound
        // outlasts the picture, from the place asked for.
        if (m_clock.paused() && !(pastLast && m_audioIndex >= 0)) {
            m_clock.set(pts);
        }
        present(picture, pts, serial);
        m_landedSerial = serial;
        requestReport();
        std::lock_guard lock(m_statsMutex);
        ++m_stats.Shown;
    };
    Entry entry;
    while (take(m_videoQueue, entry)) {
        if (m_scanReady.load()) {
            // The comb count's verdict: pictures from here on follow it.
            std::lock_guard lock(m_scanMutex);
            m_scanReady = false;
            m_deinterlacer.setPlan(m_scanPlan, stream->time_base);
        }
        if (entry.flush) {
            ff::avcodec_flush_buffers(m_videoDecoder.get());
            m_deinterlacer.reset();
            serial = entry.serial;
            target = entry.target;
            landing = true;
            landBefore = entry.before;
            holding = false;
            continue;
        }
        if (entry.serial != serial || entry.serial != m_serial) {
            continue; // read before a seek
        }
        const bool drain = !entry.packet;
        if (ff::avcodec_send_packet(m_videoDecoder.get(), entry.packet.get()) < 0 && !drain) {
            continue; // a damaged packet: the next key frame recovers
        }
        auto decoded = [this](AVFrame *f) { return ff::avcodec_receive_frame(m_videoDecoder.get(), f); };
        while (m_deinterlacer.receive(frame.get(), decoded) >= 0) {
            const int64_t pts = frameTime(frame.get(), stream);
            m_lastPts = std::max<int64_t>(m_lastPts, pts);
            if (landing) {
                // A millisecond of slack: positions are whole µs, frame times are not.
                if (pts + 1000 < target) {
                    ff::av_frame_unref(held.get());
                    ff::av_frame_move_ref(held.get(), frame.get());
                    holding = true;
                    continue;
                }
                if (!landBefore || !holding) {
                    land(frame.get(), pts, false);
                    ff::av_frame_unref(frame.get());
                    continue;
                }
                // A step back lands on the picture before target; this one is
                // then the next picture, shown as any other below.
                land(held.get(), frameTime(held.get(), stream), false);
            }
            bool stepped = false;
            if (!waitUntil(pts, serial, &stepped)) {
                ff::av_frame_unref(frame.get());
                break;
            }
            const int64_t late = m_clock.now() - pts;
            if (late <= kLateLimit) {
                present(frame.get(), pts, serial);
                if (stepped) {
                    requestReport();
                }
            }
            {
                std::lock_guard lock(m_statsMutex);
                if (late <= kLateLimit) {
                    ++m_stats.Shown;
                    if (!stepped && m_stats.Offsets.size() < 100000) {
                        m_stats.Offsets.push_back(late);
                    }
                } else {
                    ++m_stats.Dropped;
                }
            }
            ff::av_frame_unref(frame.get());
        }
        if (drain && serial == m_serial) {
            if (landing && holding) {
                land(held.get(), frameTime(held.get(), stream), true); // asked past the last picture
            }
            landing = false;
            m_landedSerial = serial; // no picture to land on: the clock reports alone
            ff::avcodec_flush_buffers(m_videoDecoder.get());
            m_deinterlacer.reset();
            m_videoDone = true;
        }
    }
}

} // namespace engine
