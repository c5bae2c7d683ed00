/*
 * Measures the program's start and appends the figures to the file named by an environment
 * variable. The settings are read once, on the first call to state(), and the other functions
 * share that object. A Span adds its time to a named bucket when it ends; writeSpans() prints the
 * totals, so the time of a span still open then is not included.
 */
#include "widgets/startuptrace.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace app::startuptrace {
namespace {

long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct State {
    const char *file = nullptr;
    long long origin = 0;
    struct Bucket {
        const char *name = nullptr;
        long long total = 0;
        int depth = 0;
    };
    std::array<Bucket, 16> buckets{};
    int count = 0;
};

State &state()
{
    // A function-local static, because firstCode below already needs it during static
    // initialisation, before main().
    static State s = [] {
        State made;
        made.file = std::getenv("VELTRANO_STARTUP_TRACE");
        if (made.file && !*made.file) {
            made.file = nullptr;
        }
        const char *t0 = std::getenv("VELTRANO_STARTUP_T0");
        made.origin = t0 && *t0 ? std::atoll(t0) : monotonicNs();
        return made;
    }();
    return s;
}

// Call with tracing on, as the file name is null otherwise; writeSpans() checks this first.
void append(const char *kind, const char *name, long long ns)
{
    std::FILE *out = std::fopen(state().file, "a");
    if (!out) {
        return;
    }
    std::fprintf(out, "%s %s %.3f\n", kind, name, static_cast<double>(ns) / 1e6);
    std::fclose(out);
}

// The first step of the program's own code: what came before is loading and
// linking the libraries.
const bool firstCode = [] {
    if (enabled()) {
        mark("program-code");
    }
    return true;
}();

} // namespace

bool enabled()
{
    return state().file != nullptr;
}

void mark(const char *name)
{
    if (enabled()) {
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        std::FILE *out = std::fopen(state().file, "a");
        if (out) {
            std::fprintf(out, "mark %s %.3f %.3f\n", name, static_cast<double>(monotonicNs() - state().origin) / 1e6,
                         static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6);
            std::fclose(out);
        }
    }
}

Span::Span(const char *name)
{
    State &s = state();
    if (!s.file) {
        return;
    }
    for (int i = 0; i < s.count; ++i) {
        if (std::strcmp(s.buckets[i].name, name) == 0) {
            m_index = i;
            break;
        }
    }
    // A 17th distinct name finds no bucket: m_index stays -1 and the span is ignored. The name is
    // kept as a pointer, so it must stay valid until the last use, as a string literal does.
    if (m_index < 0 && s.count < static_cast<int>(s.buckets.size())) {
        m_index = s.count++;
        s.buckets[m_index].name = name;
    }
    // The clock is read when depth goes from 0 to 1; a nested span takes it from 1 to 2 and back,
    // which adds nothing.
    if (m_index >= 0 && s.buckets[m_index].depth++ == 0) {
        m_start = monotonicNs();
    }
}

Span::~Span()
{
    if (m_index < 0) {
        return;
    }
    State::Bucket &bucket = state().buckets[m_index];
    if (--bucket.depth == 0) {
        bucket.total += monotonicNs() - m_start;
    }
}

void writeSpans()
{
    const State &s = state();
    if (!s.file) {
        return;
    }
    for (int i = 0; i < s.count; ++i) {
        append("span", s.buckets[i].name, s.buckets[i].total);
    }
}

} // namespace app::startuptrace
