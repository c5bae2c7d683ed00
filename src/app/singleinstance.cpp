#include "app/singleinstance.h"
#include "common/instancelock.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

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
        connect(client, &QLocalSocket::readyRead, this, [this, client] {
            while (client->canReadLine()) {
                if (client->readLine() == ActivateRequest) {
                    emit activationRequested();
                }
            }
        });
    }
}

bool SingleInstance::notifyRunning(int timeoutMs) const
{
    // The first copy takes the lock a moment before it listens: retry briefly.
    QElapsedTimer clock;
    clock.start();
    do {
        QLocalSocket socket;
        socket.connectToServer(socketPath(m_name));
        if (socket.waitForConnected(200)) {
            socket.write(ActivateRequest);
            const bool written = socket.waitForBytesWritten(500);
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
