// Speed of the frame effects (bench/effects.sh).
//
//   effects-bench ops [WIDTH HEIGHT PICTURES]
//       times every pixel operation on a random picture; prints one line
//       "op=<name> ms=<milliseconds per picture>" per operation.
//   effects-bench convert LIBAV SOURCE OUTPUT OLDFILM none|hook|all|colour [name=value]...
//       converts SOURCE through the engine, with "all" applying the twelve
//       effects to the whole of every frame in the per-frame hook (old film
//       from OLDFILM) and "colour" only those that change colours (brightness,
//       contrast, saturation, red, green, blue); prints "seconds=<wall time>".
#include "convert/effects.h"
#include "convert/pixelops.h"
#include "engine/ffmpegvcl.h"
#include "engine/probe.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

engine::Bitmap24 randomPicture(int w, int h)
{
    std::mt19937 g(5);
    engine::Bitmap24 p(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w * 3; ++x) {
            p.scanLine(y)[x] = static_cast<uint8_t>(g());
        }
    }
    return p;
}

int ops(int w, int h, int pictures)
{
    const engine::Bitmap24 source = randomPicture(w, h);
    engine::Bitmap24 small(1280, 720);
    engine::Bitmap24 other = randomPicture(w, h);
    convert::EffectChain chain;
    std::vector<convert::TOLDLine> lines;
    struct Op {
        const char *name;
        std::function<void(engine::Bitmap24 &)> run;
    };
    const Op list[] = {
        {"lightness", [](engine::Bitmap24 &p) { convert::Lightness(p, 60, 60, 60); }},
        {"contrast", [](engine::Bitmap24 &p) { convert::Contrast(p, 60, 60, 60); }},
        {"channel", [](engine::Bitmap24 &p) { convert::Lightness(p, 0, 0, 50); }},
        {"saturation", [](engine::Bitmap24 &p) { convert::Saturation(p, 384); }},
        {"blur", [](engine::Bitmap24 &p) { convert::BlurPass(p, 1); }},
        {"fivepoint", [](engine::Bitmap24 &p) { convert::FivePointFilter(p, 1, convert::SharpenWeights); }},
        {"noise", [](engine::Bitmap24 &p) { convert::Noise(p, 40, 3); }},
        {"mosaic", [](engine::Bitmap24 &p) { convert::Mosaic(p, 8); }},
        {"bilinear", [&small](engine::Bitmap24 &p) { convert::ResizeBilinear(p, small); }},
        {"multiply", [&other](engine::Bitmap24 &p) { convert::MultiplyBlend(p, other); }},
        {"oldfilm-lines",
         [&chain, &lines, w](engine::Bitmap24 &p) {
             std::mt19937 g(2);
             convert::RefillScratchLines(lines, 30, w, g);
             chain.oldFilmStep(p, lines, nullptr);
         }},
        {"chain-all-twelve",
         [&chain, &lines](engine::Bitmap24 &p) {
             const convert::TEffectValues v{40, 4, 30, 60, 2, 1, 1, 20, 10, 10, 10, 10};
             chain.run(p, v, lines, nullptr);
         }},
    };
    for (const Op &op : list) {
        engine::Bitmap24 p = source;
        op.run(p); // warm up
        const auto start = Clock::now();
        for (int i = 0; i < pictures; ++i) {
            op.run(p);
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / pictures;
        std::printf("op=%s ms=%.3f\n", op.name, ms);
    }
    return 0;
}

int convertFile(int argc, char **argv)
{
    const std::string libav = argv[2], source = argv[3], output = argv[4], oldfilm = argv[5], mode = argv[6];
    std::string extOptions;
    for (int i = 7; i < argc; ++i) {
        extOptions += std::string(argv[i]) + "\n";
    }
    engine::TFFmpegVCL vcl;
    if (!vcl.AVLibLoaded() && !vcl.LoadAVLib(libav)) {
        std::fprintf(stderr, "%s\n", vcl.LastErrMsg().c_str());
        return 1;
    }
    const bool colourOnly = mode == "colour";
    const bool effects = mode == "all" || colourOnly;
    const bool emptyHook = mode == "hook"; // the hook's own cost: pictures handed out and back, unchanged
    engine::TAVProbe film;
    if (effects && !film.LoadFile(oldfilm)) {
        std::fprintf(stderr, "cannot open %s\n", oldfilm.c_str());
        return 1;
    }
    engine::TInputOptions in;
    engine::InitInputOptions(in);
    const int task = vcl.AddTask(source, in);
    engine::TOutputOptions out;
    engine::InitOutputOptions(out);
    out.ExtOptions = extOptions;
    out.Hook = effects || emptyHook;
    if (task < 0 || !vcl.SetOutputFile(task, output, out)) {
        std::fprintf(stderr, "%s\n", vcl.LastErrMsg().c_str());
        return 1;
    }
    convert::TEffectSettings settings;
    settings.WholeFrame = true;
    settings.Values = {40, 4, 30, 60, 2, 1, 1, 20, 10, 10, 10, 10};
    if (colourOnly) {
        settings.Values = {40, 0, 30, 60, 0, 0, 0, 0, 0, 10, 10, 10};
    }
    convert::EffectChain chain;
    convert::ProbeFilmClip clip(&film);
    std::vector<convert::TOLDLine> lines;
    std::mt19937 g(1);
    convert::RefillScratchLines(lines, settings.Values.OldFilm, 1280, g);
    if (emptyHook) {
        vcl.OnCustomHook = [](engine::TFFmpegVCL *, engine::PHookInfo) {
            // Runs in the conversion thread; leaves the picture as it is.
        };
    }
    if (effects) {
        vcl.OnCustomHook = [&](engine::TFFmpegVCL *, engine::PHookInfo info) {
            // Runs in the conversion thread, one call at a time.
            convert::TEffectSettings s = settings;
            convert::ApplyEffects(*info->Bitmap, s, chain, lines, &clip);
        };
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool wake = false; // guarded by mutex
    bool done = false; // guarded by mutex
    bool ok = false;   // guarded by mutex
    vcl.SetEventWaker([&] {
        // Runs in a conversion thread.
        std::lock_guard lock(mutex);
        wake = true;
        cv.notify_all();
    });
    vcl.OnTerminate = [&](engine::TFFmpegVCL *, const engine::TTerminateInfo &info) {
        // Runs in a short-lived engine thread.
        std::lock_guard lock(mutex);
        if (info.TaskIndex == task) {
            ok = info.Finished && !info.Exception;
        }
        if (info.TaskIndex < 0) {
            done = true;
        }
        cv.notify_all();
    };
    const auto start = Clock::now();
    vcl.StartTask(1);
    while (true) {
        {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return wake || done; });
            wake = false;
            if (done) {
                break;
            }
        }
        vcl.DeliverPendingEvents();
    }
    vcl.Stop(true);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::lock_guard lock(mutex);
    std::printf("seconds=%.3f ok=%d\n", seconds, ok ? 1 : 0);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "ops") == 0) {
        const int w = argc > 2 ? std::atoi(argv[2]) : 1920;
        const int h = argc > 3 ? std::atoi(argv[3]) : 1080;
        const int n = argc > 4 ? std::atoi(argv[4]) : 20;
        return ops(w, h, n);
    }
    if (argc >= 7 && std::strcmp(argv[1], "convert") == 0) {
        return convertFile(argc, argv);
    }
    std::fprintf(
        stderr,
        "usage: effects-bench ops [W H N] | convert LIBAV SOURCE OUTPUT OLDFILM none|hook|all|colour [name=value]...\n");
    return 2;
}
