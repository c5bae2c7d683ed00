// Start-up figures for bench/startup.sh. With VELTRANO_STARTUP_TRACE naming a
// file, the program appends one line per step of its start ("mark NAME MS")
// and, when asked, the time spent in each kind of work ("span NAME MS"), all in
// milliseconds since the process started (VELTRANO_STARTUP_T0, nanoseconds of
// CLOCK_MONOTONIC, when the bench's watcher started it; else since the
// program's own code first ran). Without the variable every call returns at
// once.
#pragma once

namespace app::startuptrace {

bool enabled();

// Appends "mark NAME MS CPU": CPU is the calling thread's processor time so far
// in milliseconds, which a busy machine inflates far less than the clock.
void mark(const char *name);

// Adds the time until it goes out of scope to the span NAME; a span of the same
// name inside another counts once (the outer one).
class Span
{
  public:
    explicit Span(const char *name);
    ~Span();
    Span(const Span &) = delete;
    Span &operator=(const Span &) = delete;

  private:
    int m_index = -1;
    long long m_start = 0;
};

// Appends "span NAME MS" for every span so far.
void writeSpans();

} // namespace app::startuptrace
