// One output profile and the profile catalogue.
#pragma once

#include <QString>
#include <QVector>

#include <cstdint>

namespace profiles {

// One output profile, copied by value wherever a profile is duplicated.
struct TFormat {
    int32_t Id = 0;
    QString Extension;  // with its leading dot, ".mp4"
    QString FormatTag;  // codec variant code, trailing blanks kept ("PS3 ")
    QString IconName;   // "ICONIPAD", ...
    int32_t Category = 0; // 1 iPad, 2 iPod, 3 iPhone, 4 Apple TV, 5 User Defined
    QString Name;
    QString Description;
    QString SizeList;
    QString FrameRateList;
    QString VideoBitrateList;
    QString AudioBitrateList;
    QString SampleRateList;
    QString ChannelList;
    QString AudioEncoderList;
    QString VideoEncoderList;
    int32_t Width = 0; // 0: audio-only profile
    int32_t Height = 0;
    int64_t VideoBitrate = 0; // bit/s
    double FrameRate = 0;     // frames per second
    int64_t SampleRate = 0;   // Hz
    int64_t AudioBitrate = 0; // bit/s
    int32_t Channels = 0;
    int32_t Interpolation = 0;
    int32_t ResizeStyle = 0;
    int32_t Zoom = 0;
    QString AudioEncoder;
    QString VideoEncoder;
    int32_t Norm = 0;
    int32_t Formate = 0;
    // The oldest device the profile promises to play on ("iPod", "iPad", ...;
    // profiles/devicelimits.h); empty: no device limits.
    QString Device;
    // The language whose sound track a job takes when it leaves the choice
    // to the profile ("eng", "fra"); empty: the file's default track.
    QString Language;
};

using TFormats = QVector<TFormat>;

} // namespace profiles
