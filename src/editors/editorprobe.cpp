/*
 * Prepares a media probe for the editors and fetches a file's first picture through it, turning
 * paths into the engine's encoding on the way.
 */
#include "editors/editorprobe.h"

#include "engine/bitmap24.h"
#include "engine/probe.h"
#include "widgets/platformservices.h"

#include <QCoreApplication>
#include <QFile>

namespace editors {

std::unique_ptr<engine::TAVProbe> MakeEditorProbe()
{
    auto probe = std::make_unique<engine::TAVProbe>();
    // Loading is tried only if the libraries are not in place yet. Without a message service the
    // failure passes without a warning.
    if (!probe->AVLibLoaded() &&
        !probe->LoadAVLib(LocalPath(QCoreApplication::applicationDirPath() + QStringLiteral("/LibAV")))) {
        if (app::IMessages *messages = app::platform().messages) {
            messages->show(app::IMessages::Kind::Warning,
                           QStringLiteral("Can not find required files, please reinstall!"));
        }
    }
    return probe;
}

std::string LocalPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

FirstPicture ReadFirstPicture(engine::TAVProbe &probe, const QString &file, engine::Bitmap24 &picture)
{
    // The order matters: each step relies on the one before, and the first failure skips the rest.
    if (!probe.LoadFile(LocalPath(file)) || probe.VideoStreamCount() <= 0 || !probe.Decode() ||
        !probe.CopyToBitmap(picture) || picture.isEmpty()) {
        return FirstPicture::None;
    }
    // This second Decode moves the probe on, so the first picture has to be copied before it.
    return probe.Decode() ? FirstPicture::More : FirstPicture::Only;
}

void ProcessPendingPaints()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace editors
