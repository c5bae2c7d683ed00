// Reading one input file: open and probe, pick its streams, seek to the start
// position, hand out packets.
#pragma once

#include "engine/ffptr.h"
#include "engine/optionparse.h"
#include "engine/trackchoice.h"

#include <atomic>
#include <string>
#include <vector>

namespace engine {

class InputFile final
{
  public:
    // Opens and probes the file. `abort` (may be null) cuts blocking reads short.
    bool open(const InputSettings &settings, const std::atomic<bool> *abort, std::string &error);
    void close() { m_ctx.reset(); }
    bool isOpen() const { return m_ctx != nullptr; }

    AVFormatContext *context() const { return m_ctx.get(); }
    const InputSettings &settings() const { return m_settings; }

    // The stream the tool would pick for this kind, -1 when there is none or
    // the options drop that kind.
    int bestStream(AVMediaType type) const;
    // The streams of a kind in file order (a cover picture is no video), as the
    // stream choices of an output count them.
    std::vector<int> streamsOf(AVMediaType type) const;
    // The sound streams an output takes (OutputSettings::audioStream): the
    // first is the main one, further ones are extra tracks.
    std::vector<int> pickAudio(int choice, const std::string &language) const;
    // The subtitle stream (OutputSettings::subtitleStream), -1 none. With
    // forcedOnly a text track must be marked forced: a chosen unmarked one
    // gives way to a forced track of its language, or to none.
    int pickSubtitle(int choice, bool forcedOnly, const std::string &language) const;
    // Start time of the file's timestamps, 0 when unknown.
    int64_t fileStartUs() const;
    // Whole length of the file, -1 when unknown.
    int64_t durationUs() const;
    // Length of what this input contributes: duration less the seek position,
    // limited by the input's own length option; -1 when unknown.
    int64_t playLengthUs() const;
    // Seeks to the start position when one is set (a failure leaves the file
    // at its start, as the tool does).
    void seekToStart();
    // Marks every stream but the given ones as not needed.
    void keepOnly(const std::vector<int> &streams);
    int read(AVPacket *packet) { return ff::av_read_frame(m_ctx.get(), packet); }

  private:
    static int interrupted(void *opaque);
    std::vector<TrackMarks> marksOf(const std::vector<int> &streams) const;
    bool inProgram(int streamIndex) const;

    InputSettings m_settings;
    InputContextPtr m_ctx;
};

} // namespace engine
