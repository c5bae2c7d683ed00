// The player's audio: the audio thread (decode, resample for the device or
// follow the clock silently), the SDL device and its callback.
#include "engine/playback.h"
#include "engine/sdlaudio.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

using namespace std::chrono_literals;

// Turns the packets of m_audioQueue into sound: the audio thread decodes them, resamples them to
// the device's 16-bit interleaved format and appends them to m_audioChunks, from which SDL's
// callback copies samples and re-anchors the playback clock. m_audioMutex guards that queue and
// its sample count, and m_audioSpace tells the audio thread that the callback made room. With no
// device, the audio thread waits on the clock for its frames and discards them. openAudioDevice
// has to come before audioLoop, which relies on the rate and channel count stored there.
struct SwrDeleter {
    void operator()(SwrContext *s) const { ff::swr_free(&s); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

} // namespace

// Needs m_audioDecoder, whose rate and channel count shape the request. On false m_audioDevice
// stays 0, which audioLoop takes as the sign to play silently.
bool Playback::openAudioDevice()
{
    const sdl::AudioFunctions *audio = sdl::Audio();
    if (!audio) {
        return false; // no SDL on this machine: play on the system clock
    }
    audio->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL counts subsystem users, so the finish sound and the player can both hold it.
    if (audio->InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false;
    }
    // Set before the later checks can fail: even a false return may leave the subsystem held and
    // due for release.
    m_sdlAudio = true;
    const char *driver = audio->GetCurrentAudioDriver();
    if (!driver || std::strcmp(driver, "dummy") == 0) {
        return false; // nothing would be heard: play on the system clock
    }
    SDL_AudioSpec wanted{};
    wanted.freq = m_audioDecoder->sample_rate > 0 ? m_audioDecoder->sample_rate : 48000;
    // At most stereo is requested, so a 5.1 source asks for 2 channels and the resampler mixes it
    // down.
    wanted.channels = static_cast<Uint8>(std::clamp(m_audioDecoder->ch_layout.nb_channels, 1, 2));
    wanted.format = AUDIO_S16SYS;
    wanted.samples = 1024;
    wanted.callback = &Playback::audioCallback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // Only rate and channel count may differ from the request. The sample format may not, so the
    // callback can treat its buffer as int16_t.
    m_audioDevice = audio->OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                                           SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (m_audioDevice == 0) {
        return false;
    }
    m_deviceRate = obtained.freq;
    m_deviceChannels = obtained.channels;
    // One device buffer as time: 1024 samples at 48000 Hz give 21333 µs.
    m_deviceLatency = static_cast<int64_t>(obtained.samples) * 1000000 / std::max(1, obtained.freq);
    return true;
}

// ---------------------------------------------------------------- audio thread and output

void Playback::audioLoop()
{
    // Runs in the player's audio thread: decodes and resamples for the device,
    // or, with no device, follows the clock silently.
    const AVStream *stream = m_input->streams[m_audioIndex];
    FramePtr frame = makeFrame();
    SwrPtr resampler;
    AVChannelLayout outLayout{};
    ff::av_channel_layout_default(&outLayout, m_deviceChannels);
    int serial = -1;
    int64_t target = 0;
    int64_t nextPts = 0;
    Entry entry;
    while (take(m_audioQueue, entry)) {
        if (entry.flush) {
            ff::avcodec_flush_buffers(m_audioDecoder.get());
            serial = entry.serial;
            target = entry.target;
            nextPts = target;
            resampler.reset();
            continue;
        }
        // Drops packets queued before the latest seek. serial starts at -1, so nothing is decoded
        // until a flush entry has set it.
        if (entry.serial != serial || entry.serial != m_serial) {
            continue;
        }
        const bool drain = !entry.packet;
        // A null packet puts the decoder into draining. A failed send is ignored then, so that the
        // end is still reached below.
        if (ff::avcodec_send_packet(m_audioDecoder.get(), entry.packet.get()) < 0 && !drain) {
            continue;
        }
        while (ff::avcodec_receive_frame(m_audioDecoder.get(), frame.get()) >= 0) {
            int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frameTime(frame.get(), stream) : nextPts;
            const int inRate = frame->sample_rate > 0 ? frame->sample_rate : 48000;
            const int64_t length = static_cast<int64_t>(frame->nb_samples) * 1000000 / inRate;
            nextPts = pts + length;
            m_lastPts = std::max<int64_t>(m_lastPts, nextPts);
            // Only frames that end by the target go; one that straddles it is kept and trimmed
            // after resampling.
            if (nextPts <= target) {
                ff::av_frame_unref(frame.get());
                continue; // before the seek target
            }
            if (m_audioDevice == 0) {
                // Silent playback: the samples are due when the clock reaches them.
                const bool due = waitUntil(pts, serial);
                ff::av_frame_unref(frame.get());
                if (!due) {
                    break;
                }
                continue;
            }
            if (!resampler) {
                SwrContext *swr = nullptr;
                if (ff::swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, m_deviceRate, &frame->ch_layout,
                                            static_cast<AVSampleFormat>(frame->format), inRate, 0, nullptr) < 0 ||
                    ff::swr_init(swr) < 0) {
                    ff::swr_free(&swr);
                    ff::av_frame_unref(frame.get());
                    continue;
                }
                resampler.reset(swr);
            }
            // The resampler's own bound on what this call can give (its delay included).
            const int capacity = ff::swr_get_out_samples(resampler.get(), frame->nb_samples);
            if (capacity <= 0) {
                ff::av_frame_unref(frame.get());
                continue;
            }
            AudioChunk chunk;
            chunk.pts = pts;
            // capacity counts samples per channel, while the vector holds interleaved values,
            // hence the factor.
            chunk.samples.resize(static_cast<std::size_t>(capacity) * m_deviceChannels);
            uint8_t *out[1] = {reinterpret_cast<uint8_t *>(chunk.samples.data())};
            const int got = ff::swr_convert(resampler.get(), out, capacity,
                                            const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
            ff::av_frame_unref(frame.get());
            if (got <= 0) {
                continue;
            }
            chunk.samples.resize(static_cast<std::size_t>(got) * m_deviceChannels);
            if (pts < target) {
                // With pts 990000, target 1000000 and 48000 Hz stereo, 10000 µs make 480 samples
                // per channel, so 960 values go. Multiplying by the channels last keeps the cut on
                // a whole sample group, so left and right cannot swap.
                const std::size_t skip = static_cast<std::size_t>((target - pts) * m_deviceRate / 1000000) *
                                         m_deviceChannels;
                chunk.samples.erase(chunk.samples.begin(),
                                    chunk.samples.begin() + static_cast<std::ptrdiff_t>(
                                                                std::min(skip, chunk.samples.size())));
                chunk.pts = target;
            }
            std::unique_lock lock(m_audioMutex);
            // Half a second ahead of the device at most; the callback makes room.
            const std::size_t limit = static_cast<std::size_t>(m_deviceRate) * m_deviceChannels / 2;
            // The size is tested before the chunk is added, so the queue can pass the limit by one
            // chunk. The timeout lets an abort or a seek be noticed even when no callback signals.
            while (!m_abort && serial == m_serial && m_audioQueued > limit) {
                m_audioSpace.wait_for(lock, 20ms);
            }
            if (m_abort || serial != m_serial) {
                break;
            }
            m_audioQueued += chunk.samples.size();
            m_audioChunks.push_back(std::move(chunk));
        }
        // A drained decoder takes no more packets until it is flushed. m_audioDone means decoding
        // has finished; samples may still be waiting in m_audioChunks.
        if (drain && serial == m_serial) {
            ff::avcodec_flush_buffers(m_audioDecoder.get());
            resampler.reset();
            m_audioDone = true;
        }
    }
    ff::av_channel_layout_uninit(&outLayout);
}

void Playback::audioCallback(void *self, uint8_t *stream, int length)
{
    // Runs in SDL's audio thread.
    static_cast<Playback *>(self)->fillAudio(stream, length);
}

void Playback::fillAudio(uint8_t *stream, int length)
{
    // Runs in SDL's audio thread.
    auto *out = reinterpret_cast<int16_t *>(stream);
    std::size_t wanted = static_cast<std::size_t>(length) / sizeof(int16_t);
    std::size_t written = 0;
    {
        std::lock_guard lock(m_audioMutex);
        bool anchored = false;
        while (written < wanted && !m_audioChunks.empty()) {
            AudioChunk &chunk = m_audioChunks.front();
            if (!anchored) {
                // With chunk.pts 2000000 and 9600 stereo values read at 48000 Hz, 4800 samples per
                // channel have played, so at is 2100000. Only the first chunk anchors the clock,
                // as it starts the buffer; with nothing queued the clock runs on by itself.
                const int64_t at = chunk.pts + static_cast<int64_t>(chunk.read / m_deviceChannels) * 1000000 /
                                                   m_deviceRate;
                // What is handed over now is heard one device buffer later.
                m_clock.set(at - m_deviceLatency);
                anchored = true;
            }
            const std::size_t n = std::min(wanted - written, chunk.samples.size() - chunk.read);
            std::memcpy(out + written, chunk.samples.data() + chunk.read, n * sizeof(int16_t));
            chunk.read += n;
            written += n;
            m_audioQueued -= n;
            // A partly read chunk stays in front, and its read offset lets the next callback carry
            // on there.
            if (chunk.read >= chunk.samples.size()) {
                m_audioChunks.pop_front();
            }
        }
    }
    m_audioSpace.notify_all();
    // Scaling here rather than at queueing lets a volume change skip the half second already
    // waiting.
    applyVolume(out, written, volume, mute);
    // SDL plays the whole buffer, so whatever the queue could not fill must be silence.
    std::memset(out + written, 0, (wanted - written) * sizeof(int16_t));
}

} // namespace engine
