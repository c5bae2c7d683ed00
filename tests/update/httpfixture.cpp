/*
 * Accepts local connections, collects each request until its headers are complete, then answers
 * from the route table that the test fills in. Everything runs on signals and timers, so the
 * thread that owns the fixture must keep its event loop running while a client waits. An answer
 * goes out at once, in timed pieces, or not at all, and a finished answer closes the connection.
 */
#include "httpfixture.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace testhttp {

HttpFixture::HttpFixture()
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpFixture::onConnection);
    m_server.listen(QHostAddress::LocalHost, 0);
}

QString HttpFixture::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void HttpFixture::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        // A request can arrive in several reads, so the bytes are gathered here until the blank
        // line; the handler's copy of the pointer keeps the buffer alive between calls.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            // "GET /ok HTTP/1.1" gives "/ok"; a first line without a space gives an empty path.
            const QByteArray path = buffer->left(buffer->indexOf("\r\n")).split(' ').value(1);
            buffer->clear();
            answer(socket, path);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void HttpFixture::answer(QTcpSocket *socket, const QByteArray &path)
{
    // Recorded before the route is looked up, so unanswered and unknown paths are listed too.
    requests.append(QString::fromUtf8(path));
    Route route;
    if (routes.contains(path)) {
        route = routes.value(path);
    } else {
        route.status = 404;
        route.body = "not here";
    }
    if (route.neverAnswer) {
        return;
    }
    if (!route.rawResponse.isEmpty()) {
        socket->write(route.rawResponse);
        // Closing waits until the bytes already written have been sent.
        socket->disconnectFromHost();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " Fixture\r\nConnection: close\r\n";
    if (route.contentLength != -2) {
        head += "Content-Length: " +
                QByteArray::number(route.contentLength == -1 ? route.body.size() : route.contentLength) + "\r\n";
    }
    if (!route.location.isEmpty()) {
        head += "Location: " + route.location + "\r\n";
    }
    socket->write(head + "\r\n");
    if (route.bytesPerTick <= 0 && route.firstByteDelayMs <= 0) {
        socket->write(route.body);
        socket->disconnectFromHost();
        return;
    }
    // Trickle the body; the socket may be gone (client aborted) at any tick.
    QPointer<QTcpSocket> guarded(socket);
    auto sent = std::make_shared<qsizetype>(0);
    // As a child of the socket, the timer is deleted with it.
    auto *timer = new QTimer(socket);
    timer->setInterval(route.tickMs);
    const int piece = route.bytesPerTick > 0 ? route.bytesPerTick : int(route.body.size());
    connect(timer, &QTimer::timeout, socket, [guarded, timer, sent, piece, body = route.body] {
        if (!guarded || guarded->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        // mid() stops at the end of the body: 5 bytes in pieces of 2 go out as 2, 2 and 1.
        guarded->write(body.mid(*sent, piece));
        *sent += piece;
        if (*sent >= body.size()) {
            timer->stop();
            guarded->disconnectFromHost();
        }
    });
    // The first piece leaves one tick after the delay, at firstByteDelayMs + tickMs. With the
    // timer as context, the delayed start is dropped if the timer is deleted first.
    QTimer::singleShot(route.firstByteDelayMs, timer, [timer] { timer->start(); });
}

} // namespace testhttp
