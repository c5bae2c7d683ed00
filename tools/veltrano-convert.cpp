// Developer harness: runs one conversion task through the engine with raw
// engine options, for the benchmarks (bench/*.sh) and engine checks. Users
// convert with the program's own command line (veltrano --convert), which goes
// through the profiles and the options builder; both wait for the engine with
// engine::TaskRunner.
//
//   veltrano-convert [-i INPUT]... OUTPUT [name=value]... [--hook] [--quiet]
//
// Every name=value becomes an ExtOptions line of the output, in.NAME=value one
// of every input. Several inputs are joined. --hook turns the frame hook on
// with a handler that does nothing (to measure what the hook costs). Exits 0
// only when the task finished without an exception.
#include "engine/ffmpegvcl.h"
#include "engine/taskrunner.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string programFolder()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return ".";
    }
    path[n] = '\0';
    std::string p(path);
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

int usage()
{
    std::fprintf(stderr, "usage: veltrano-convert [-i INPUT]... OUTPUT [name=value]... [--hook] [--quiet]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> inputs;
    std::string output;
    std::string outOptions;
    std::string inOptions;
    bool hook = false;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-i" && i + 1 < argc) {
            inputs.emplace_back(argv[++i]);
        } else if (arg == "--hook") {
            hook = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (output.empty()) {
            output = arg;
        } else if (arg.find('=') != std::string::npos) {
            if (arg.rfind("in.", 0) == 0) {
                inOptions += arg.substr(3) + "\n";
            } else {
                outOptions += arg + "\n";
            }
        } else {
            return usage();
        }
    }
    if (inputs.empty() || output.empty()) {
        return usage();
    }

    engine::TFFmpegVCL vcl;
    if (!vcl.AVLibLoaded() && !vcl.LoadAVLib(programFolder() + "/LibAV")) {
        std::fprintf(stderr, "%s\n", vcl.LastErrMsg().c_str());
        return 1;
    }

    engine::TInputOptions in;
    engine::InitInputOptions(in);
    in.ExtOptions = inOptions;
    const int task = vcl.AddTask(inputs[0], in);
    if (task < 0) {
        std::fprintf(stderr, "%s\n", vcl.LastErrMsg().c_str());
        return 1;
    }
    for (size_t i = 1; i < inputs.size(); ++i) {
        if (!vcl.AddInputFile(task, inputs[i], in)) {
            std::fprintf(stderr, "%s\n", vcl.LastErrMsg().c_str());
            return 1;
        }
    }
    engine::TOutputOptions out;
    engine::InitOutputOptions(out);
    out.ExtOptions = outOptions;
    out.Join = inputs.size() > 1;
    out.Hook = hook;
    if (!vcl.SetOutputFile(task, output, out)) {
        std::fprintf(stderr, "%s\n", vcl.LastErrMsg().c_str());
        return 1;
    }

    engine::TaskRunner runner(vcl);
    bool success = false;
    runner.onProgress = [&](const engine::TProgressInfo &info) {
        if (!quiet) {
            std::printf("progress task=%d frames=%lld current=%lld total=%lld size=%lld\n", info.TaskIndex,
                        static_cast<long long>(info.FrameNumber), static_cast<long long>(info.CurrentDuration),
                        static_cast<long long>(info.TotalDuration), static_cast<long long>(info.CurrentSize));
            std::fflush(stdout);
        }
    };
    if (hook) {
        vcl.OnCustomHook = [](engine::TFFmpegVCL *, engine::PHookInfo) {
            // Runs in the conversion thread; leaves the picture as it is.
        };
    }
    vcl.OnLog = [](engine::TFFmpegVCL *, const std::string &line) {
        // Runs in the conversion thread.
        std::fprintf(stderr, "%s\n", line.c_str());
    };
    runner.onTerminate = [&](const engine::TTerminateInfo &info) {
        std::printf("terminate task=%d finished=%d exception=%d%s%s\n", info.TaskIndex, info.Finished ? 1 : 0,
                    info.Exception ? 1 : 0, info.ExceptionMsg.empty() ? "" : " message=", info.ExceptionMsg.c_str());
        std::fflush(stdout);
        if (info.TaskIndex == task) {
            success = info.Finished && !info.Exception;
            if (info.Exception) {
                std::fprintf(stderr, "%s\n", info.ExceptionMsg.c_str());
            }
        }
    };
    runner.run();
    return success ? 0 : 1;
}
