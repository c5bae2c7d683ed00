// veltrano-play FILE [--seek-test]: plays FILE with the engine's preview player
// into a 280x209 picture area (no window) and prints figures for bench/player.sh:
//   shown=N dropped=N offset_median_ms=X offset_max_ms=X
// With --seek-test it opens the file paused and prints, for ten positions
// spread over the file, the time from Seek to the new picture:
//   seek_ms=X ... seek_median_ms=X
#include "engine/avlib.h"
#include "engine/player.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Bridges two threads: the player hands pictures in from its video thread, while main only polls
// the counter to learn that a new one has come.
class CountingDisplay final : public engine::IPlayerDisplay
{
  public:
    int displayWidth() const override { return 280; }
    int displayHeight() const override { return 209; }
    void showPicture(const engine::Bitmap24 &picture) override
    {
        // Runs in the player's video thread.
        if (!picture.isEmpty()) {
            // An empty picture is not counted, so a wait for the counter to rise ends only on a
            // real picture.
            ++shown;
        }
    }
    std::atomic<int64_t> shown{0};
};

std::string programFolder()
{
    char path[4096];
    // readlink adds no terminating zero, so the returned length alone marks the end of the path.
    // On failure the "." makes main look for LibAV under the current directory.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) {
        return ".";
    }
    std::string exe(path, static_cast<std::size_t>(n));
    return exe.substr(0, exe.find_last_of('/'));
}

// Takes a copy because sorting reorders it. With an even count it gives the upper of the two
// middle values: for ten latencies, index 5, the sixth smallest. Without values it gives 0.
double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: veltrano-play FILE [--seek-test]\n");
        return 2;
    }
    const std::string file = argv[1];
    const bool seekTest = argc > 2 && std::string(argv[2]) == "--seek-test";
    std::string error;
    if (!engine::loadLibraries(programFolder() + "/LibAV", error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    engine::TFFPlayer player;
    player.TriggerEventInMainThread = false; // no event loop here: events run in the player's threads
    // Set from a player thread and polled by main, hence atomic.
    std::atomic<bool> ended{false};
    player.OnState = [&](engine::TFFPlayer *, engine::TPlayState state) {
        if (state == engine::TPlayState::psEnd) {
            ended = true;
        }
    };
    CountingDisplay display;
    if (!player.Open(file, &display, seekTest)) {
        std::fprintf(stderr, "%s\n", player.LastErrMsg().c_str());
        return 1;
    }
    const int64_t duration = player.Duration();
    if (seekTest) {
        // Waits up to 5 s for the counter to pass count. The 200 µs sleep between looks limits how
        // finely a seek can be timed.
        auto waitShown = [&](int64_t count) {
            const auto limit = Clock::now() + std::chrono::seconds(5);
            while (display.shown <= count && Clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            return display.shown > count;
        };
        // Lets the picture from opening arrive first, or it would be taken for the result of the
        // first seek.
        waitShown(0);
        std::vector<double> latencies;
        for (int i = 0; i < 10; ++i) {
            // The middle of each tenth of the file: with a duration of 60,000,000 µs, from
            // 3,000,000 to 57,000,000, so neither the very start nor the very end is sought.
            const int64_t position = duration * (2 * i + 1) / 20;
            // Read before Seek, so that a picture shown before Seek returns still counts.
            const int64_t before = display.shown;
            const auto start = Clock::now();
            player.Seek(0, position);
            // A seek that times out adds no latency; the median covers the others.
            if (!waitShown(before)) {
                std::printf("seek to %lld: no picture\n", static_cast<long long>(position));
                continue;
            }
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            std::printf("seek_ms=%.1f\n", latencies.back());
        }
        std::printf("seek_median_ms=%.1f\n", median(latencies));
        player.Close(true);
        return 0;
    }
    // The file's own length plus 15 s, so a missing psEnd cannot hang the run: a 60 s file stops
    // after 75 s at the latest and prints ended=0.
    const auto limit = Clock::now() + std::chrono::microseconds(duration) + std::chrono::seconds(15);
    while (!ended && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The printed figures are the player's own; the display's counter serves the seek test only.
    const engine::TPlayStats stats = player.Stats();
    std::vector<double> offsets;
    double worst = 0;
    for (int64_t late : stats.Offsets) {
        // The sign is dropped, so early and late pictures weigh alike: -12000 and 12000 both
        // become 12.0 ms.
        offsets.push_back(std::fabs(late / 1000.0));
        worst = std::max(worst, std::fabs(late / 1000.0));
    }
    std::printf("shown=%lld dropped=%lld offset_median_ms=%.1f offset_max_ms=%.1f ended=%d\n",
                static_cast<long long>(stats.Shown), static_cast<long long>(stats.Dropped), median(offsets), worst,
                ended ? 1 : 0);
    player.Close(true);
    return 0;
}
