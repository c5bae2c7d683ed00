// A small HTTP/1.1 server on a free local port for the update tests. Each
// path answers as its route says, and a route can misbehave on purpose: send
// slowly, announce a length that is not the body's, send garbage, never answer.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

namespace testhttp {

struct Route {
    int status = 200;
    QByteArray body;
    // Content-Length to announce: -1 the body's size, -2 none at all.
    qint64 contentLength = -1;
    QByteArray location;      // for redirects
    bool neverAnswer = false; // keeps the connection open and silent
    int bytesPerTick = 0;     // 0: all at once; else sent in pieces, one per tick
    int tickMs = 1000;
    int firstByteDelayMs = 0; // the body starts after this long (headers go at once)
    QByteArray rawResponse;   // sent as it is instead of a proper answer
};

class HttpFixture final : public QObject
{
    Q_OBJECT

  public:
    HttpFixture();
    bool listening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    QString base() const; // "http://127.0.0.1:<port>"
    QString url(const QString &path) const { return base() + path; }

    QHash<QByteArray, Route> routes; // by path, query included
    QStringList requests;            // request paths, in arrival order

  private:
    void onConnection();
    void answer(QTcpSocket *socket, const QByteArray &path);

    QTcpServer m_server;
};

} // namespace testhttp
