#include "common/instancelock.h"

#include <QDir>
#include <QStandardPaths>

namespace common {

QString InstanceFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) {
        // Without a runtime folder the name still has to be per user, and
        // nobody else may put files into it.
        folder = QDir::tempPath() + QStringLiteral("/veltrano-") + QString::fromLocal8Bit(qgetenv("USER"));
        QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return folder;
}

QString InstanceLockPath(const QString &name)
{
    return InstanceFolder() + QLatin1Char('/') + name + QStringLiteral(".lock");
}

QString InstanceSocketPath(const QString &name)
{
    return InstanceFolder() + QLatin1Char('/') + name;
}

} // namespace common
