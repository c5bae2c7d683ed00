// The texts of the information dialog's boxes, cut from the probe's report and
// its stream records.
#pragma once

#include "engine/interlace.h"
#include "engine/proberecords.h"

#include <QDateTime>
#include <QString>

namespace jobs {

struct TMediaInfoTexts {
    QString Edit1;  // file name
    QString Edit2;  // duration
    QString Edit3;  // overall bit rate, "512 kbps"
    QString edit4;  // folder, ending with "/"
    QString edit5;  // file size
    QString edit6;  // creation date and time
    QString edit7;  // video codec
    QString edit8;  // "320 X 240 pixels"
    QString edit9;  // "25 fps"
    QString edit10; // audio codec
    QString edit11; // audio bit rate, "128 kbps"
    QString edit12; // "44100 Hz"
    QString edit13; // channel count
    QString edit14; // "Interlaced (top field first)", "Progressive"
};

// The value of a report line starting with key, up to the end of that line and
// at most limit characters; empty when no line starts with key. Keys are only
// looked for at the start of a line, so a file name holding "Duration: " is
// never taken for the duration.
QString ReportValue(const QString &report, const QString &key, int limit);

// The codec of the first stream line ("Stream #...: Video: h264, ...") of the
// kind "Video: " or "Audio: ": the text up to the first comma.
QString StreamCodec(const QString &report, const QString &kind);

// "#.##": at most two decimals, no trailing zeros ("25", "29.97", "23.98").
QString ShortRate(double value);

// Every box. video/audio are null when the file has no such stream; values
// the probe does not know (-1) leave their box empty. created is invalid when
// the file's time cannot be read.
TMediaInfoTexts MediaInfoTexts(const QString &report, const engine::TVideoStreamInfo *video,
                               const engine::TAudioStreamInfo *audio, const QDateTime &created,
                               engine::ScanType scan = engine::ScanType::Unknown);

// How the pictures were taken: "Interlaced (top field first)", "Interlaced
// (bottom field first)", "Progressive"; empty when not known.
QString ScanTypeText(engine::ScanType scan);

} // namespace jobs
