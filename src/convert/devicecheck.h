// Holding a finished file against the device its profile names: the probe
// reads what the file holds and every limit the device has is compared with
// it. Used after every conversion (the job list shows a failure as a row
// under the job) and by "veltrano --check".
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace engine {
class TAVProbe;
}

namespace convert {

// What a device cares about in a file (the probe's values; -1 or empty: unknown).
struct TMediaFacts {
    QString FormatName; // the demuxer's names, "mov,mp4,m4a,3gp,3g2,mj2"
    bool HasVideo = false;
    QString VideoCodec; // "h264", "mpeg4", ...
    int VideoProfile = -1;
    QString VideoProfileName;
    int Level = -1;
    int Width = -1; // as stored
    int Height = -1;
    double FrameRate = -1;
    int64_t VideoBitrate = -1;    // the average over the whole stream
    int64_t VideoDurationUs = -1; // the pictures' length
    int BitsPerComponent = -1;
    int ChromaShiftX = -1;
    int ChromaShiftY = -1;
    int ColorPrimaries = -1;
    int ColorTransfer = -1;
    int ReorderDelay = -1;
    bool HasAudio = false;
    QString AudioCodec;
    int AudioProfile = -1;
    QString AudioProfileName;
    int64_t AudioBitrate = -1;
    int SampleRate = -1;
    int Channels = -1;
};

// The facts of the file the probe has open.
TMediaFacts MediaFactsOf(engine::TAVProbe &probe);

// The outcome of holding one file against one device.
struct TDeviceVerdict {
    QString Device;      // the device named, "iPad"
    QStringList Problems; // each "what it is above what the device takes"; empty: it plays
    bool passed() const { return Problems.isEmpty(); }
};

// Compares the facts with the limits of `device` (profiles/devicelimits.h).
// A device name nothing is known of gives the single problem saying so.
TDeviceVerdict CheckAgainstDevice(const TMediaFacts &facts, const QString &device);

// Opens `file` with `probe` (its libraries loaded) and checks it; a file the
// probe cannot open fails with the probe's reason. The probe is closed again.
TDeviceVerdict CheckFileForDevice(engine::TAVProbe &probe, const QString &file, const QString &device);

// The job list's row for a failed check: "Device: level 4.0 above 3.1 for iPad".
QString DeviceRowText(const TDeviceVerdict &verdict);

} // namespace convert
