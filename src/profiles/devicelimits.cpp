#include "profiles/devicelimits.h"

#include <algorithm>
#include <cmath>

namespace profiles {
namespace {

// The three generations, from the makers' published technical data:
// iPod classic, iPod nano (3rd generation) and iPhone 3GS: "H.264 video, up to
// 2.5 Mbps, 640 by 480 pixels, 30 frames per second, Baseline Profile up to
// Level 3.0 ... MPEG-4 video, up to 2.5 Mbps, 640 by 480 pixels, 30 frames per
// second, Simple Profile with AAC-LC audio up to 160 Kbps, 48kHz, stereo";
// iPhone 4, iPad and Apple TV (2nd generation): "H.264 video up to 720p, 30
// frames per second, Main Profile level 3.1"; iPad (3rd generation): "up to
// 1080p, 30 frames per second, High Profile level 4.1" and Apple TV (3rd
// generation) "High or Main Profile up to level 4.0": the generation keeps 4.0.
const TDeviceLimits kFirst{QStringLiteral("iPod classic and nano with video, iPod touch 1st to 3rd generation, "
                                          "iPhone up to 3GS"),
                           H264Profile::Baseline,
                           30,
                           640,
                           480,
                           30,
                           2500000,
                           160000,
                           48000,
                           2};
const TDeviceLimits kSecond{QStringLiteral("iPhone 4, iPod touch 4th generation, iPad 1st and 2nd generation, "
                                           "Apple TV 2nd generation"),
                            H264Profile::Main,
                            31,
                            1280,
                            720,
                            30,
                            0,
                            160000,
                            48000,
                            2};
const TDeviceLimits kThird{QStringLiteral("iPad 3rd generation and later, Apple TV 3rd generation"),
                           H264Profile::High,
                           40,
                           1920,
                           1080,
                           30,
                           0,
                           160000,
                           48000,
                           2};

struct NamedDevice {
    const char *name;
    const TDeviceLimits *limits;
};
// The oldest model a profile promises to play on names its generation.
const NamedDevice kDevices[] = {
    {"iPod", &kFirst},         {"iPod classic", &kFirst}, {"iPod nano", &kFirst},   {"iPod touch", &kFirst},
    {"iPhone", &kFirst},       {"iPhone 3GS", &kFirst},   {"iPhone 4", &kSecond},   {"iPod touch 4", &kSecond},
    {"iPad", &kSecond},        {"iPad 2", &kSecond},      {"Apple TV", &kSecond},   {"iPad 3", &kThird},
    {"Apple TV 3", &kThird},
};

// ITU-T H.264 Table A-1: MaxMBPS, MaxFS, MaxBR (kbit/s), MaxCPB (kbit) for
// Baseline and Main; High multiplies the last two by 1.25.
const TH264Level kLevels[] = {
    {10, 1485, 99, 64000, 175000},           {9, 1485, 99, 128000, 350000},
    {11, 3000, 396, 192000, 500000},         {12, 6000, 396, 384000, 1000000},
    {13, 11880, 396, 768000, 2000000},       {20, 11880, 396, 2000000, 2000000},
    {21, 19800, 792, 4000000, 4000000},      {22, 20250, 1620, 4000000, 4000000},
    {30, 40500, 1620, 10000000, 10000000},   {31, 108000, 3600, 14000000, 14000000},
    {32, 216000, 5120, 20000000, 20000000},  {40, 245760, 8192, 20000000, 25000000},
    {41, 245760, 8192, 50000000, 62500000},  {42, 522240, 8704, 50000000, 62500000},
    {50, 589824, 22080, 135000000, 135000000}, {51, 983040, 36864, 240000000, 240000000},
    {52, 2073600, 36864, 240000000, 240000000},
};

int64_t macroblocks(int width, int height)
{
    return static_cast<int64_t>((width + 15) / 16) * ((height + 15) / 16);
}

int64_t profileFactor(int64_t value, H264Profile profile)
{
    return profile == H264Profile::High ? value * 5 / 4 : value;
}

} // namespace

const TDeviceLimits *DeviceLimits(const QString &device)
{
    const QString wanted = device.simplified();
    for (const NamedDevice &d : kDevices) {
        if (wanted.compare(QLatin1String(d.name), Qt::CaseInsensitive) == 0) {
            return d.limits;
        }
    }
    return nullptr;
}

QStringList KnownDevices()
{
    QStringList names;
    for (const NamedDevice &d : kDevices) {
        names.append(QLatin1String(d.name));
    }
    return names;
}

const TH264Level *H264LevelLimits(int level)
{
    for (const TH264Level &l : kLevels) {
        if (l.Level == level) {
            return &l;
        }
    }
    return nullptr;
}

int64_t H264MaxBitrate(int level, H264Profile profile)
{
    const TH264Level *l = H264LevelLimits(level);
    return l ? profileFactor(l->MaxBitrate, profile) : 0;
}

int64_t H264MaxBuffer(int level, H264Profile profile)
{
    const TH264Level *l = H264LevelLimits(level);
    return l ? profileFactor(l->MaxCpb, profile) : 0;
}

int64_t VideoPeakRate(const TDeviceLimits &device, bool h264)
{
    if (!h264) {
        return Mpeg4MaxBitrate;
    }
    return device.MaxH264Bitrate > 0 ? device.MaxH264Bitrate : H264MaxBitrate(device.Level, device.Profile);
}

int64_t VideoBuffer(const TDeviceLimits &device, bool h264)
{
    const int64_t peak = VideoPeakRate(device, h264);
    // MPEG-4 Simple Profile devices state no buffer of their own: one second.
    return h264 ? std::min(H264MaxBuffer(device.Level, device.Profile), peak) : peak;
}

bool PictureFits(int width, int height, int maxWidth, int maxHeight)
{
    if (width <= 0 || height <= 0) {
        return false;
    }
    const int longest = std::max(maxWidth, maxHeight);
    return std::max(width, height) <= longest && macroblocks(width, height) <= macroblocks(maxWidth, maxHeight);
}

void FitPictureWithin(int &width, int &height, int maxWidth, int maxHeight)
{
    if (width <= 0 || height <= 0 || PictureFits(width, height, maxWidth, maxHeight)) {
        return;
    }
    const double longest = std::max(maxWidth, maxHeight);
    const double byside = longest / std::max(width, height);
    const double byarea = std::sqrt(static_cast<double>(maxWidth) * maxHeight / (static_cast<double>(width) * height));
    const double scale = std::min(byside, byarea);
    const double w0 = width;
    const double h0 = height;
    int w = std::max(2, static_cast<int>(std::floor(w0 * scale / 2)) * 2);
    int h = std::max(2, static_cast<int>(std::floor(h0 * scale / 2)) * 2);
    // Rounding up to whole macroblocks can still overshoot by one row or column.
    while (!PictureFits(w, h, maxWidth, maxHeight) && w > 2 && h > 2) {
        if (w * h0 >= h * w0) {
            w -= 2;
        } else {
            h -= 2;
        }
    }
    width = w;
    height = h;
}

QString LevelText(int level)
{
    if (level == 9) {
        return QStringLiteral("1b");
    }
    return QStringLiteral("%1.%2").arg(level / 10).arg(level % 10);
}

QString ProfileText(H264Profile profile)
{
    switch (profile) {
    case H264Profile::Baseline:
        return QStringLiteral("Baseline");
    case H264Profile::Main:
        return QStringLiteral("Main");
    case H264Profile::High:
        return QStringLiteral("High");
    }
    return {};
}

} // namespace profiles
