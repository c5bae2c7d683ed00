// Converting a file with a shipped profile the way the program does (probe,
// job record, profile applied, options builder, engine), and reading the
// output back with ffprobe, for the device tests.
#pragma once

#include "engine/interlace.h"
#include "jobs/ttree.h"
#include "profiles/tformat.h"

#include <QJsonObject>
#include <QString>
#include <functional>

namespace devicetest {

// The shipped catalogue as the program orders it.
profiles::TFormats shippedProfiles();

struct Conversion {
    bool ok = false;
    QString output;
    QString error;
    QString warning; // what the output went without (the terminate notice's remarks)
    jobs::TTree job; // as built, after `adjust`
};

// Converts source with profile `index` of `formats` into outputFolder;
// `adjust` may change the job's values after the profile was applied, as the
// selectors do.
Conversion convert(const QString &source, const profiles::TFormats &formats, int index, const QString &outputFolder,
                   const std::function<void(jobs::TTree &)> &adjust = {},
                   engine::DeinterlaceMode deinterlace = engine::DeinterlaceMode::Automatic);

// What ffprobe reports of a file: its first video and audio streams and its format.
struct Probed {
    QJsonObject video;
    QJsonObject audio;
    QJsonObject format;
};
Probed probe(const QString &file);

// Average PSNR (dB, over Y, U and V) of the pictures of `file` against raw
// yuv420p pictures of the given size; -1 when it cannot be measured.
double psnrAgainstRaw(const QString &file, const QString &raw, int width, int height);

} // namespace devicetest
