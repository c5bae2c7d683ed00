// The job record carried by every row of the job list. Every row of every level
// carries one, zero-filled when the row is made; child rows use only FileName
// (and member rows SourceFile with the probe values).
#pragma once

#include <QString>

#include <cstdint>

namespace jobs {

struct TTree {
    QString SourceFile;
    QString FileName;
    int32_t Id = 0;
    QString DurationText;
    QString SizeText;
    QString ProfileName;
    QString EstimatedSize;
    QString State;
    QString OutputName;
    int64_t Duration = 0; // µs; -1 unknown
    int32_t ProfileIndex = 0; // index in Formats; -1 none
    bool HasAudio = false;
    bool HasVideo = false;
    int32_t SourceWidth = 0;
    int32_t SourceHeight = 0;
    double SourceAspect = 0; // display aspect of the upright source picture; 0 unknown: width / height
    double SourceFrameRate = 0; // frames per second of the source's first video stream; 0 unknown
    QString FormatTag;
    QString Extension;
    int32_t Width = 0;
    int32_t Height = 0;
    QString AspectRatio;
    int64_t VideoBitrate = 0;
    double FrameRate = 0;
    int64_t SampleRate = 0;
    int64_t AudioBitrate = 0;
    int32_t Channels = 0;
    int32_t Interpolation = 0;
    int32_t ResizeStyle = 0;
    int32_t Zoom = 0;
    QString AudioEncoder;
    QString VideoEncoder;
    int32_t Norm = 0;
    int32_t AudioVolume = 0; // -1 keeps the source's volume
    int32_t Formate = 0;
    QString Device; // the profile's target device (profiles/devicelimits.h); empty: none
    // The sound: 0 automatic (the file's default track, in AudioLanguage when it
    // has one, else the first), N the N-th sound track of the source, -1 every track.
    int32_t AudioTrack = 0;
    QString AudioLanguage; // the profile's preferred language ("eng", "fra"); empty: none
    // The subtitles: 0 automatic (a track the file marks default or forced,
    // else none), -1 none, N the N-th subtitle track; SubtitleFile, when set,
    // instead of a track: a subtitle file beside the source.
    int32_t SubtitleTrack = 0;
    QString SubtitleFile;
    bool SubtitleBurn = false;       // burned into the picture; else soft where the container keeps it
    bool SubtitleForcedOnly = false; // only forced lines and tracks
    bool EffectEnabled = false;
    bool EffectWholeFrame = false;
    double EffectScaleX = 0;
    double EffectScaleY = 0;
    int32_t EffectLeft = 0;
    int32_t EffectTop = 0;
    int32_t EffectRight = 0;
    int32_t EffectBottom = 0;
    int32_t EffectViewLeft = 0;
    int32_t EffectViewTop = 0;
    int32_t EffectViewRight = 0;
    int32_t EffectViewBottom = 0;
    int32_t Brightness = 0;
    int32_t Mosaic = 0;
    int32_t Contrast = 0;
    int32_t Saturation = 0;
    int32_t Blur = 0;
    int32_t Sharpen = 0;
    int32_t Emboss = 0;
    int32_t Noise = 0;
    int32_t OldFilm = 0;
    int32_t Red = 0;
    int32_t Green = 0;
    int32_t Blue = 0;
    bool IsMerge = false;
    bool ClipEnabled = false;
    int64_t ClipStart = 0; // µs
    int64_t ClipEnd = 0;   // µs
    bool CropEnabled = false;
    int32_t CropRectLeft = 0;
    int32_t CropRectRight = 0;
    int32_t CropRectTop = 0;
    int32_t CropRectBottom = 0;
    int32_t CropViewLeft = 0;
    int32_t CropViewRight = 0;
    int32_t CropViewTop = 0;
    int32_t CropViewBottom = 0;
    double CropScaleX = 0;
    double CropScaleY = 0;
    int32_t CropLeft = 0;
    int32_t CropRight = 0;
    int32_t CropTop = 0;
    int32_t CropBottom = 0;
};

} // namespace jobs
