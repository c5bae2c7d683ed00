// One running copy per user: a lock file held for the whole run and a local
// socket of the same name through which a second copy asks the first to bring
// its window forward.
#pragma once

#include "common/instancelock.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLocalServer;
class QLockFile;

namespace app {

class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(QString name = QLatin1String(common::InstanceName), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and starts listening. False when another copy holds it.
    bool acquire();
    // From a second copy: asks the running copy to come forward. False when it
    // could not be reached (it may be starting or ending); the caller ends all the same.
    bool notifyRunning(int timeoutMs = 2000) const;
    // From a second copy: hands the running copy a request made by
    // HandOverRequest (paths to add, then "activate"). False when it could
    // not be reached or did not take the whole request.
    bool handOver(const QByteArray &request, int timeoutMs = 2000) const;

    // Where the lock and the socket live (common/instancelock.h: the place
    // Upgrade and Uninstall look for the lock too).
    static QString lockFilePath(const QString &name);
    static QString socketPath(const QString &name);

signals:
    void activationRequested();
    // Paths a second copy handed over; raised just before its activationRequested.
    void pathsHanded(const QStringList &files, const QStringList &folders);

private:
    void onNewConnection();

    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace app
