// What a playback device plays: the limits of the three device generations a
// profile can name as its target, and the few rules that hold a picture size,
// frame rate or bit rate within them. The options builder makes the encoders
// keep to these limits; the device check holds a finished file against them.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace profiles {

// H.264 profiles a device may decode, in rising order of what they ask of it.
enum class H264Profile { Baseline, Main, High };

// One device generation, as the makers' published technical data gives it.
struct TDeviceLimits {
    QString Generation; // "iPod classic ... iPhone 3GS", for messages and documentation
    // H.264: the highest profile and level (level_idc: 30 means 3.0).
    H264Profile Profile = H264Profile::Baseline;
    int Level = 30;
    // Pictures (both codecs): at most this size (see PictureFits) and rate.
    int MaxWidth = 640;
    int MaxHeight = 480;
    double MaxFrameRate = 30;
    // Highest average video bit rate in bit/s for H.264; 0: only the level's own limit.
    int64_t MaxH264Bitrate = 0;
    // Sound with the picture: AAC-LC within these.
    int64_t MaxAudioBitrate = 160000;
    int MaxSampleRate = 48000;
    int MaxChannels = 2;
};

// MPEG-4 Part 2 on every generation: Simple profile, 640x480, 30 fps, 2.5 Mbit/s.
inline constexpr int Mpeg4MaxWidth = 640;
inline constexpr int Mpeg4MaxHeight = 480;
inline constexpr int64_t Mpeg4MaxBitrate = 2500000;
// Sound alone (an audio-only profile or file): AAC-LC or MP3.
inline constexpr int64_t AudioOnlyMaxBitrate = 320000;

// The device a profile names (format.dat <Device>, User.ini "Device"): its
// limits, or nullptr for an empty or unknown name. Letter case and surrounding
// blanks do not matter.
const TDeviceLimits *DeviceLimits(const QString &device);
// The names DeviceLimits knows, in the spelling the catalogue uses.
QStringList KnownDevices();

// The H.264 level limits of ITU-T H.264 Table A-1 that a device check needs.
struct TH264Level {
    int Level = 0;           // level_idc
    int64_t MaxMbPerSecond = 0;
    int MaxFrameMbs = 0;
    int64_t MaxBitrate = 0;  // bit/s for Baseline and Main (High: x 1.25)
    int64_t MaxCpb = 0;      // bit for Baseline and Main (High: x 1.25)
};
// The row of a level_idc (9 and 11 with the constraint flag stand for 1b); nullptr when unknown.
const TH264Level *H264LevelLimits(int level);
// The level's highest video bit rate (bit/s) and buffer (bit) for a profile.
int64_t H264MaxBitrate(int level, H264Profile profile);
int64_t H264MaxBuffer(int level, H264Profile profile);

// The highest video bit rate (bit/s) a device takes in H.264 or MPEG-4, and the
// buffer (bits) its decoder reads the pictures through: what the encoder's
// rate control is held to, and what the device check allows. The buffer is
// the level's, never more than one second at the peak rate.
int64_t VideoPeakRate(const TDeviceLimits &device, bool h264);
int64_t VideoBuffer(const TDeviceLimits &device, bool h264);

// Whether a width x height picture is one the device decodes: no more
// macroblocks than its nominal picture and no side longer than that
// picture's longer side (the iPad's own 1024x768 is within "720p").
bool PictureFits(int width, int height, int maxWidth, int maxHeight);
// The largest picture with the shape width : height (even sides) that fits;
// the size itself when it fits already.
void FitPictureWithin(int &width, int &height, int maxWidth, int maxHeight);

// "3.0", "3.1", "1b".
QString LevelText(int level);
// "Baseline", "Main", "High".
QString ProfileText(H264Profile profile);

} // namespace profiles
