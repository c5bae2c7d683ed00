// The media probe: opens one file at a time, describes it and decodes its pictures.
#pragma once

#include "engine/component.h"
#include "engine/interlace.h"
#include "engine/proberecords.h"

#include <cstdint>
#include <memory>
#include <string>

namespace engine {

class Bitmap24;

// A file size as the probe's report shows it: bytes up to 1024, then KB, MB and
// GB with two decimals (always a decimal point, whatever the process locale).
std::string formatProbeFileSize(int64_t bytes);

// A µs count as "hh:mm:ss.mmm" (hours grow past two digits when needed).
std::string formatProbeTime(int64_t us);

// One probe is used by one thread at a time; separate probes share nothing, so
// several may work at once in one process.
class TAVProbe final : public TAVLibComponent
{
public:
    TAVProbe();
    ~TAVProbe() override;
    TAVProbe(const TAVProbe &) = delete;
    TAVProbe &operator=(const TAVProbe &) = delete;

    // Closes the previous file, then opens and probes fileName (UTF-8). An empty
    // formatName lets the library detect the format.
    bool LoadFile(const std::string &fileName, const std::string &formatName = {});
    void CloseFile();

    // Lines joined by CR LF; empty when no file is loaded.
    std::string FileInfoText() const;

    bool GetFileStreamInfo(TFileStreamInfo &info);
    bool GetVideoStreamInfo(TVideoStreamInfo &info);
    bool GetAudioStreamInfo(TAudioStreamInfo &info);
    int VideoStreamCount() const;
    int AudioStreamCount() const;

    int SubtitleStreamCount() const;
    // The n-th stream of its kind (from 0, in file order); false when there is none.
    bool GetAudioStreamInfo(int n, TAudioStreamInfo &info);
    bool GetSubtitleStreamInfo(int n, TSubtitleStreamInfo &info);
    // How the first video stream's pictures were taken: its field order, else
    // (when it says nothing or "progressive") a comb count over its first
    // seconds. Counted once per loaded file.
    ScanType VideoScanType();
    // Decode's pictures deinterlaced as a conversion with this setting would
    // (the editors show what the output will look like). Kept from file to file.
    void SetDeinterlace(DeinterlaceMode mode);

    // Next picture of the first video stream; false at its end (then Eof()).
    bool Decode();
    // Moves the read position to us (0 = the start) and clears Eof().
    bool Seek(int64_t us);
    // The last decoded picture as 24-bit BGR at its own size.
    bool CopyToBitmap(Bitmap24 &bitmap);
    bool Eof() const;

private:
    struct State;

    bool openDecoder();
    bool readUntilPicture();
    bool reopen();

    std::unique_ptr<State> m_state;
};

} // namespace engine
