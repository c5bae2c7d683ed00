// One playback of one file: the demux, video and audio threads of the preview
// player, their bounded queues, the clock, the SDL audio output and the report
// thread that sends every position report from the clock.
//
// A Playback lives from Open to Close; its threads hold it through a
// shared_ptr, so Close without waiting can leave them to finish on their own.
#pragma once

#include "engine/bitmap24.h"
#include "engine/colour.h"
#include "engine/ffptr.h"
#include "engine/filter.h"
#include "engine/picture.h"
#include "engine/player.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine {

class IPlayerDisplay;

// Where the playback reports to (the player): called from playback threads.
struct PlaybackEvents {
    // The position (µs) and the seek it belongs to (see Playback::serial).
    std::function<void(int64_t pts, int serial)> position;
    std::function<void()> ended;
    std::function<void(Bitmap24 &, int64_t pts)> hook; // empty when hooking is off
};

// The playback clock in µs of the file (0 = its start). Audio output re-anchors
// it; between anchors it runs on the system clock.
class PlayClock
{
  public:
    int64_t now() const;
    void set(int64_t pts);
    void setPaused(bool paused);
    bool paused() const;

  private:
    using Clock = std::chrono::steady_clock;
    mutable std::mutex m_mutex;
    int64_t m_pts = 0;                  // guarded by m_mutex
    Clock::time_point m_at = Clock::now(); // guarded by m_mutex
    bool m_paused = true;               // guarded by m_mutex
};

class Playback final : public std::enable_shared_from_this<Playback>
{
  public:
    Playback() = default;
    ~Playback();
    Playback(const Playback &) = delete;
    Playback &operator=(const Playback &) = delete;

    // Opens the file and its decoders (no threads yet). False with error set.
    bool open(const std::string &fileName, bool disableAudio, bool disableVideo, DeinterlaceMode deinterlace,
              std::string &error);
    // Fixes the picture area and starts the threads.
    void start(IPlayerDisplay *display, int areaWidth, int areaHeight, bool paused, PlaybackEvents events);
    // Asks the threads to end (never waits) and closes the audio device.
    void abort();
    // Waits for the threads (after abort).
    void join();

    void setPaused(bool paused);
    bool paused() const { return m_clock.paused(); }
    void seek(int64_t position);
    // While paused: shows the next picture (forward), or the last picture
    // before position (backward, a seek that lands short of it).
    void stepForward();
    void stepBackward(int64_t position);

    int64_t duration() const { return m_duration; }
    int frameWidth() const { return m_frameWidth; }
    int frameHeight() const { return m_frameHeight; }
    double aspectRatio() const { return m_aspect; }
    int videoStream() const { return m_ended ? -1 : m_videoIndex; }
    int audioStream() const { return m_ended ? -1 : m_audioIndex; }
    // Where playback stands (µs): the time of the picture on show while
    // pictures keep coming, otherwise (no video, or none left) the clock itself
    // (what is heard, or the time a seek asked for), within 0 and the duration.
    int64_t position() const;
    // Moves on with every seek; a report made for an earlier one is stale.
    int serial() const { return m_serial; }
    Bitmap24 currentFrame() const;
    TPlayStats stats() const;

    std::atomic<int> volume{128}; // 0..128, read by the audio callback
    std::atomic<bool> mute{false};

    // A bounded packet queue between the demux thread and one decoder. A null
    // packet marks the end of the file; a flush entry (serial change) a seek.
    struct Entry {
        PacketPtr packet;
        int serial = 0;
        bool flush = false;
        int64_t target = 0;  // with flush: where the seek goes (µs)
        bool before = false; // with flush: land on the last picture before target, not the first at it
    };
    struct PacketQueue {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::deque<Entry> entries; // guarded by mutex
    };

  private:
    // Position reports at most this often while playing (wall time), besides
    // every seek landing and the stop of a pause.
    static constexpr std::chrono::milliseconds kPositionInterval{40};
    // After a seek the report waits this long at most for the picture there
    // (a file whose picture ended long before its sound may bring none soon).
    static constexpr std::chrono::milliseconds kLandingWait{500};

    struct AudioChunk {
        int64_t pts = 0; // µs of the first sample
        std::vector<int16_t> samples;
        std::size_t read = 0; // samples already played
    };

    void seekTo(int64_t position, bool before);
    void demuxLoop();
    void videoLoop();
    void audioLoop();
    void reportLoop();
    // Counts the combs of the first seconds and hands the verdict to the video thread.
    void scanLoop();
    // Asks the report thread for a report now (a landing, a pause).
    void requestReport();
    static void audioCallback(void *self, uint8_t *stream, int length);
    void fillAudio(uint8_t *stream, int length);
    bool openAudioDevice();
    bool take(PacketQueue &queue, Entry &entry);
    void push(PacketQueue &queue, Entry entry);
    bool present(const AVFrame *frame, int64_t pts, int serial);
    int64_t frameTime(const AVFrame *frame, const AVStream *stream) const;
    // Waits until the clock reaches pts; true when it is due. With stepped
    // (the video thread), a step while paused also lets it through and sets it.
    bool waitUntil(int64_t pts, int serial, bool *stepped = nullptr);
    void checkEnd();
    static int interrupted(void *opaque);

    InputContextPtr m_input;
    CodecContextPtr m_videoDecoder;
    Deinterlacer m_deinterlacer; // video thread only, after open
    std::string m_scanFile;      // set by open when the comb count decides; read by the scan thread
    DeinterlaceMode m_scanMode = DeinterlaceMode::Never;
    std::mutex m_scanMutex;
    DeinterlacePlan m_scanPlan;         // guarded by m_scanMutex
    std::atomic<bool> m_scanReady{false}; // the scan thread left a plan in m_scanPlan
    CodecContextPtr m_audioDecoder;
    int m_videoIndex = -1;
    int m_audioIndex = -1;
    int64_t m_startTime = 0; // µs, the file's start time
    int64_t m_duration = 0;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    double m_aspect = 0;
    int m_rotation = 0; // clockwise degrees to show the picture upright
    int64_t m_pictureTime = 100000; // µs one picture lasts (a tenth of a second when the file does not say)
    int64_t m_frameInterval = 40000; // µs a picture stands, from the stream's frame rate

    IPlayerDisplay *m_display = nullptr;
    PlaybackEvents m_events;
    int m_areaWidth = 0;
    int m_areaHeight = 0;

    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_endReported{false};
    std::atomic<bool> m_videoDone{false};
    std::atomic<bool> m_audioDone{false};
    std::atomic<int64_t> m_lastPts{0}; // the latest time any stream reached

    mutable std::mutex m_seekMutex;
    std::condition_variable m_seekChanged;
    bool m_seekPending = false; // guarded by m_seekMutex
    int64_t m_seekTarget = 0;   // guarded by m_seekMutex
    bool m_seekBefore = false;  // guarded by m_seekMutex: a step back
    std::atomic<int> m_steps{0}; // pictures asked for by steps forward, not yet shown
    std::atomic<int> m_serial{0};
    std::atomic<int> m_clockSerial{0}; // the seek the demux thread has set the clock for
    std::atomic<int> m_landedSerial{-1}; // the seek the video thread has shown a picture for (or given up on)

    PacketQueue m_videoQueue;
    PacketQueue m_audioQueue;
    PlayClock m_clock;

    mutable std::mutex m_frameMutex;
    Bitmap24 m_frame;          // guarded by m_frameMutex: the picture now shown
    int64_t m_shownPts = 0;    // guarded by m_frameMutex: its time
    int64_t m_shownUntil = 0;  // guarded by m_frameMutex: when the next one is due
    int m_shownSerial = -1;    // guarded by m_frameMutex: the seek it was shown for
    SdrPictures m_sdr; // video thread only: HDR pictures shown as they are converted
    PictureConverter m_pictures; // video thread only

    uint32_t m_audioDevice = 0; // SDL device, 0 = silent on the system clock
    bool m_sdlAudio = false;    // this playback holds SDL's audio subsystem
    int m_deviceRate = 48000;
    int m_deviceChannels = 2;
    int64_t m_deviceLatency = 0; // µs of sound between the callback and the ear
    std::mutex m_audioMutex;
    std::condition_variable m_audioSpace;
    std::deque<AudioChunk> m_audioChunks; // guarded by m_audioMutex
    std::size_t m_audioQueued = 0;        // guarded by m_audioMutex: samples waiting

    std::mutex m_reportMutex;
    std::condition_variable m_reportChanged;
    bool m_reportWanted = false; // guarded by m_reportMutex

    mutable std::mutex m_statsMutex;
    TPlayStats m_stats; // guarded by m_statsMutex

    std::vector<std::thread> m_threads;
};

} // namespace engine
