// The sound played each time a file's conversion finishes: a wave file, played
// once without making the caller wait. A sound still playing when the next one
// is asked for is cut short, so sounds never pile up. Without a sound device,
// or with a file that is not a readable wave file, nothing is heard and nothing
// is reported.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace convert {

class FinishSound final
{
  public:
    FinishSound();
    ~FinishSound();
    FinishSound(const FinishSound &) = delete;
    FinishSound &operator=(const FinishSound &) = delete;

    // Returns at once; the file is opened and played in the sound thread.
    void play(const std::string &waveFile);

    // Sounds that reached a device, and requests the sound thread has dealt
    // with (played or skipped); for checks that the thread keeps up.
    int playedCount() const { return m_played.load(); }
    int handledCount() const { return m_handled.load(); }

  private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_pending;     // guarded by m_mutex
    bool m_hasPending = false; // guarded by m_mutex
    bool m_quit = false;       // guarded by m_mutex
    std::atomic<int> m_played{0};
    std::atomic<int> m_handled{0};
    std::thread m_thread; // started on the first request
};

} // namespace convert
