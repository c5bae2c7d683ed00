#include "app/singleinstance.h"
#include "app/startpaths.h"
#include "common/instancelock.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <memory>

namespace app {
namespace {

const QByteArray ActivateRequest = QByteArrayLiteral("activate\n");

} // namespace

SingleInstance::SingleInstance(QString name, QObject *parent) : QObject(parent), m_name(std::move(name)) {}

SingleInstance::~SingleInstance()
{
    if (m_server) {
        m_server->close();
    }
    if (m_lock) {
        m_lock->unlock();
    }
}

QString SingleInstance::lockFilePath(const QString &name)
{
    return common::InstanceLockPath(name);
}

QString SingleInstance::socketPath(const QString &name)
{
    return common::InstanceSocketPath(name);
}

bool SingleInstance::acquire()
{
    m_lock = std::make_unique<QLockFile>(lockFilePath(m_name));
    // The lock is held for the whole run, however long; only a lock whose owner
    // died is taken over.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    const QString socket = socketPath(m_name);
    // A socket left by a copy that crashed would block listening; we own the lock now.
    QLocalServer::removeServer(socket);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    if (!m_server->listen(socket)) {
        // Still the only copy; a second copy just cannot call this one forward.
        qWarning("Cannot listen on %s: %s", qPrintable(socket), qPrintable(m_server->errorString()));
    }
    return true;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *client = m_server->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        // The paths a second copy hands over come before its "activate": they
        // are added first, then the window comes forward.
        auto files = std::make_shared<QStringList>();
        auto folders = std::make_shared<QStringList>();
        connect(client, &QLocalSocket::readyRead, this, [this, client, files, folders] {
            while (client->canReadLine()) {
                QByteArray line = client->readLine(MaxHandOverLine + 1);
                if (!line.endsWith('\n')) {
                    // Longer than any path line: not one of ours.
                    client->abort();
                    return;
                }
                if (line == ActivateRequest) {
                    if (!files->isEmpty() || !folders->isEmpty()) {
                        emit pathsHanded(*files, *folders);
                        files->clear();
                        folders->clear();
                    }
                    emit activationRequested();
                    continue;
                }
                line.chop(1);
                QString path;
                bool isFolder = false;
                if (ParseHandOverLine(line, path, isFolder)) {
                    (isFolder ? *folders : *files).append(path);
                }
            }
            if (client->bytesAvailable() > MaxHandOverLine) {
                client->abort();
            }
        });
    }
}

bool SingleInstance::notifyRunning(int timeoutMs) const
{
    return handOver(ActivateRequest, timeoutMs);
}

bool SingleInstance::handOver(const QByteArray &request, int timeoutMs) const
{
    // The first copy takes the lock a moment before it listens: retry briefly.
    QElapsedTimer clock;
    clock.start();
    do {
        QLocalSocket socket;
        socket.connectToServer(socketPath(m_name));
        if (socket.waitForConnected(200)) {
            socket.write(request);
            bool written = true;
            while (written && socket.bytesToWrite() > 0) {
                written = socket.waitForBytesWritten(1000);
            }
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState) {
                socket.waitForDisconnected(200);
            }
            return written;
        }
        QThread::msleep(50);
    } while (clock.elapsed() < timeoutMs);
    return false;
}

} // namespace app
