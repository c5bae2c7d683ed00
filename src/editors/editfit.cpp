/*
 * Checks a job's edits against its newly probed source, changing the job in place and reporting
 * what changed through flags and notes. The clip is checked first and depends on the duration
 * alone. Crop and effects are looked at only if the picture's size or presence differs from the
 * earlier record, so that record must be a copy taken before probing; comparing the job with
 * itself would find no difference.
 */
#include "editors/editfit.h"

#include "editors/playtime.h"
#include "jobs/jobrules.h"

namespace editors {

namespace {

QString pictureText(int width, int height)
{
    return width > 0 && height > 0 ? QStringLiteral("%1 x %2").arg(width).arg(height)
                                   : QStringLiteral("no picture");
}

QString note(const QString &text)
{
    return jobs::SourceChangedPrefix + text;
}

} // namespace

QStringList ClipDetailTexts(int64_t clipStart, int64_t clipEnd)
{
    // The padding lines up the equals signs; the third value is a length, not a position.
    return {QStringLiteral("StartTime = ") + FormatPlayTime(clipStart),
            QStringLiteral("EndTime   = ") + FormatPlayTime(clipEnd),
            QStringLiteral("TotalTime = ") + FormatPlayTime(clipEnd - clipStart)};
}

TEditFit FitEditsToSource(jobs::TTree &job, const jobs::TTree &before)
{
    TEditFit fit;

    // A clip range: only the length of the source bounds it.
    const bool hasClip = job.ClipStart != 0 || job.ClipEnd != 0;
    // A duration of 0 gives nothing to measure against, so the clip stays as it is. A clip ending
    // exactly at the file's end also stays.
    if (hasClip && job.Duration > 0 && job.ClipEnd > job.Duration) {
        // Formatted before the fields change, because both notes quote the old range.
        const QString was = FormatPlayTime(job.ClipStart) + QStringLiteral(" - ") + FormatPlayTime(job.ClipEnd);
        // A clip of 50 to 70 s on a 60 s file becomes 50 to 60 s. On a 50 s file nothing would be
        // left of it, so it is removed.
        if (job.ClipStart >= job.Duration) {
            fit.clipRemoved = true;
            fit.notes.append(note(QStringLiteral("the clip %1 lies past the file's end (%2) and was removed")
                                      .arg(was, FormatPlayTime(job.Duration))));
            job.ClipEnabled = false;
            job.ClipStart = 0;
            job.ClipEnd = 0;
        } else {
            fit.clipChanged = true;
            job.ClipEnd = job.Duration;
            fit.notes.append(note(QStringLiteral("the clip %1 now ends at the file's end, %2")
                                      .arg(was, FormatPlayTime(job.ClipEnd))));
        }
    }

    // Edges in source pixels belong to the picture they were drawn on.
    const bool samePicture = job.SourceWidth == before.SourceWidth && job.SourceHeight == before.SourceHeight &&
                             job.HasVideo == before.HasVideo;
    // The result may already carry a clip change at this point.
    if (samePicture) {
        return fit;
    }
    const QString pictures = QStringLiteral("it was drawn on a %1 picture, the file's is %2")
                                 .arg(pictureText(before.SourceWidth, before.SourceHeight),
                                      pictureText(job.SourceWidth, job.SourceHeight));
    // Stored edges count even when the crop is switched off; otherwise switching it on later would
    // apply edges from the old picture.
    const bool hasCrop = job.CropEnabled || job.CropRight > 0 || job.CropBottom > 0;
    if (hasCrop) {
        fit.cropRemoved = true;
        fit.notes.append(note(QStringLiteral("the crop was removed (%1)").arg(pictures)));
        job.CropEnabled = false;
        // Selection, view, scale and source edges are cleared together, so no part of the old crop
        // remains to be combined with the new picture.
        job.CropRectLeft = job.CropRectRight = job.CropRectTop = job.CropRectBottom = 0;
        job.CropViewLeft = job.CropViewRight = job.CropViewTop = job.CropViewBottom = 0;
        job.CropScaleX = job.CropScaleY = 0;
        job.CropLeft = job.CropRight = job.CropTop = job.CropBottom = 0;
    }
    // Effects on the whole frame fit any picture; an area does not.
    const bool hasArea = !job.EffectWholeFrame && (job.EffectEnabled || job.EffectRight > 0 || job.EffectBottom > 0);
    if (hasArea) {
        fit.effectRemoved = true;
        fit.notes.append(note(QStringLiteral("the effects were removed: their area no longer fits (%1)").arg(pictures)));
        job.EffectEnabled = false;
        job.EffectScaleX = job.EffectScaleY = 0;
        job.EffectLeft = job.EffectTop = job.EffectRight = job.EffectBottom = 0;
        job.EffectViewLeft = job.EffectViewTop = job.EffectViewRight = job.EffectViewBottom = 0;
        // The strengths go along with the area they were set for. EffectWholeFrame needs no reset,
        // as it is already false in this branch.
        job.Brightness = job.Mosaic = job.Contrast = job.Saturation = job.Blur = job.Sharpen = 0;
        job.Emboss = job.Noise = job.OldFilm = job.Red = job.Green = job.Blue = 0;
    }
    return fit;
}

} // namespace editors
