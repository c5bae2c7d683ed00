/*
 * Fetches data over HTTP and HTTPS, either while the caller waits or in the background with a
 * callback. The waiting methods share one pattern: get() starts the request, ReplyGuard owns the
 * reply, and TransferLoop runs a local event loop until the work ends, a timeout strikes or
 * Cancel() calls m_cancelCurrent. DownloadToMemory first asks QueryContentLength for the size,
 * DownloadToFile is told it by its caller, and the background fetch takes it from its own answer.
 * m_background marks the one background fetch that may still report a result.
 */
#include "settings/httpclient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace settings {
namespace {

// The largest piece DownloadToFile reads at once, and so the step in which it reports progress and
// can be stopped.
constexpr qint64 PieceBytes = 1024;
constexpr int MaxRedirects = 5;

// Without a status, as when no connection was made, the attribute converts to 0 and the answer is
// no success.
bool isSuccess(const QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300;
}

bool isRedirect(const QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 300 && status < 400;
}

// Gives -1 when the header is missing, negative or not a number. 0 is a real length: an empty
// file.
qint64 announcedLength(const QNetworkReply *reply)
{
    if (!reply->hasRawHeader("Content-Length")) {
        return -1;
    }
    bool ok = false;
    const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

// Deletes the reply at scope end; an unfinished transfer is aborted first.
struct ReplyGuard {
    QNetworkReply *reply;
    ~ReplyGuard()
    {
        if (reply) {
            // Must come before abort(), which emits finished() at once. The connected lambdas
            // refer to locals of the calling method, and those declared after the guard are
            // already gone by now.
            reply->disconnect();
            if (reply->isRunning()) {
                reply->abort();
            }
            reply->deleteLater();
        }
    }
};

// A local loop with the two timeouts: `idle` restarts on every sign of life.
class TransferLoop
{
  public:
    // A wholeMs of 0 means no limit on the total time. The connections use m_loop as their
    // context, so they end with this object although the reply lives on.
    TransferLoop(QNetworkReply *reply, int idleMs, int wholeMs)
    {
        m_idle.setSingleShot(true);
        m_idle.setInterval(idleMs);
        m_whole.setSingleShot(true);
        if (wholeMs > 0) {
            m_whole.setInterval(wholeMs);
        }
        QObject::connect(&m_idle, &QTimer::timeout, &m_loop, [this] { timeOut(); });
        QObject::connect(&m_whole, &QTimer::timeout, &m_loop, [this] { timeOut(); });
        QObject::connect(reply, &QNetworkReply::downloadProgress, &m_loop, [this] { alive(); });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &m_loop, [this] { alive(); });
        QObject::connect(reply, &QNetworkReply::finished, &m_loop, [this] { m_loop.quit(); });
        m_wholeEnabled = wholeMs > 0;
    }

    // Runs until finish() or a timeout; false on a timeout.
    bool exec()
    {
        m_idle.start();
        if (m_wholeEnabled) {
            m_whole.start();
        }
        // Handles other events of the thread too, which is how Cancel() can be called while a
        // method waits here.
        m_loop.exec();
        m_idle.stop();
        m_whole.stop();
        // True means only "no timeout". A cancel ends the loop the same way as finish(), so
        // callers check for it themselves.
        return !m_timedOut;
    }
    void finish() { m_loop.quit(); }
    // Starting a running QTimer sets it back to its full interval.
    void alive() { m_idle.start(); }

  private:
    void timeOut()
    {
        m_timedOut = true;
        m_loop.quit();
    }

    QEventLoop m_loop;
    QTimer m_idle;
    QTimer m_whole;
    bool m_wholeEnabled = false;
    bool m_timedOut = false;
};

} // namespace

THttpClient::THttpClient() : m_network(new QNetworkAccessManager) {}

THttpClient::~THttpClient()
{
    // Goes first, while the reply and its manager still exist. Deleting m_network then also drops
    // queued callbacks, since their timers use it as context.
    CancelBackground();
    delete m_network;
}

// The caller takes over the reply: the waiting methods through ReplyGuard, the background fetch
// through its finish lambda or CancelBackground().
QNetworkReply *THttpClient::get(const QString &url)
{
    QNetworkRequest request{QUrl(url)};
    // Redirects are followed from http to https but not from https back to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    request.setHeader(QNetworkRequest::UserAgentHeader, QCoreApplication::applicationName());
    // Compressed answers would make the announced length differ from the bytes we count.
    request.setRawHeader("Accept-Encoding", "identity");
    return m_network->get(request);
}

// Sends an ordinary GET and drops it once the headers are in. Every failure, be it a bad address,
// a timeout, a cancel, an error status or no length, gives -1.
qint64 THttpClient::QueryContentLength(const QString &url)
{
    // Forgets an earlier Cancel(); only one made during this call counts.
    m_cancelled = false;
    const QUrl address(url);
    if (!address.isValid() ||
        (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https"))) {
        return -1;
    }
    // Declared before the loop so that it is destroyed after it.
    ReplyGuard guard{get(url)};
    QNetworkReply *reply = guard.reply;
    TransferLoop loop(reply, idleTimeoutMs, wholeTimeoutMs);
    qint64 length = -1;
    bool answered = false;
    // The headers are enough; the body is not waited for.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        // These are the headers of an intermediate answer; the length wanted is that of the final
        // one.
        if (isRedirect(reply)) {
            return;
        }
        answered = true;
        length = isSuccess(reply) ? announcedLength(reply) : -1;
        loop.finish();
    });
    m_cancelCurrent = [&] { loop.finish(); };
    const bool inTime = loop.exec();
    // The function refers to the local loop and must not outlive it.
    m_cancelCurrent = nullptr;
    if (!inTime || m_cancelled) {
        return -1;
    }
    if (!answered) {
        // Finished before the headers were seen here. A server that closes the
        // connection early still sent its status and length first; only the
        // headers matter to this question, not what happened to the body.
        if (!isSuccess(reply)) {
            return -1;
        }
        length = announcedLength(reply);
    }
    return length;
}

std::optional<QByteArray> THttpClient::DownloadToMemory(const QString &url, qint64 maxBytes)
{
    // A separate request, so the address is fetched twice. It also clears m_cancelled, which is
    // why the flag is tested after it.
    const qint64 length = QueryContentLength(url);
    if (length < 0 || length > maxBytes || m_cancelled) {
        return std::nullopt;
    }
    ReplyGuard guard{get(url)};
    QNetworkReply *reply = guard.reply;
    TransferLoop loop(reply, idleTimeoutMs, wholeTimeoutMs);
    QByteArray body;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        // With 1000 bytes announced and 900 held, an arriving 300 gives 100 to the body, and the
        // other 200 are discarded.
        body += reply->read(length - body.size());
        reply->readAll(); // anything past the announced length is dropped
        if (body.size() >= length) {
            loop.finish();
        }
    });
    m_cancelCurrent = [&] { loop.finish(); };
    const bool inTime = loop.exec();
    m_cancelCurrent = nullptr;
    if (!inTime || m_cancelled) {
        return std::nullopt;
    }
    if (body.size() < length) {
        if (reply->error() != QNetworkReply::NoError || !isSuccess(reply)) {
            return std::nullopt;
        }
        body += reply->read(length - body.size());
    }
    // An error page can be as long as the announced file, so a full body alone proves nothing.
    if (!isSuccess(reply)) {
        return std::nullopt;
    }
    return body;
}

// `length` must be the exact size, as more or fewer bytes give Failed. A failed or cancelled
// download leaves what was written at `path`.
THttpClient::Result THttpClient::DownloadToFile(const QString &url, const QString &path, qint64 length,
                                                const std::function<bool(qint64)> &onPiece, QString *writeError)
{
    m_cancelled = false;
    QFile file(path);
    // Opened before the request, so a path that can't be written costs no transfer. An existing
    // file is emptied here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (writeError) {
            *writeError = file.errorString();
        }
        return Result::WriteError;
    }
    ReplyGuard guard{get(url)};
    QNetworkReply *reply = guard.reply;
    // A slow server is waited for as long as it keeps sending; the user can cancel.
    TransferLoop loop(reply, idleTimeoutMs, 0);
    qint64 received = 0;
    Result result = Result::Ok;
    const auto stop = [&](Result r) {
        result = r;
        loop.finish();
    };
    const auto drain = [&] {
        // Once a result is set, later data must not be written or change it.
        if (result != Result::Ok) {
            return;
        }
        if (!isSuccess(reply)) {
            stop(Result::Failed);
            return;
        }
        while (reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(PieceBytes);
            // With a length of 1500 and 1501 bytes waiting, the first 1024 are written; the next
            // 477 would make 1501, so they are refused unwritten.
            if (received + piece.size() > length) {
                stop(Result::Failed); // more than announced: not the file we were promised
                return;
            }
            if (file.write(piece) != piece.size()) {
                if (writeError) {
                    *writeError = file.errorString();
                }
                stop(Result::WriteError);
                return;
            }
            received += piece.size();
            // onPiece gets the total so far, not the size of the piece; returning false cancels.
            if (onPiece && !onPiece(received)) {
                stop(Result::Cancelled);
                return;
            }
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
    m_cancelCurrent = [&] { stop(Result::Cancelled); };
    const bool inTime = loop.exec();
    m_cancelCurrent = nullptr;
    if (result == Result::Ok) {
        // Picks up bytes still buffered in the reply when the loop ended.
        drain();
    }
    // Only an Ok is turned into Failed, so a cancel or write error found earlier keeps its own
    // result.
    if (result == Result::Ok && (!inTime || reply->error() != QNetworkReply::NoError)) {
        result = Result::Failed;
    }
    // QFile buffers its writes, so a full disk may show up only here.
    if (!file.flush() && result == Result::Ok) {
        if (writeError) {
            *writeError = file.errorString();
        }
        result = Result::WriteError;
    }
    file.close();
    // Catches a body that ended too early; checked after close(), when the size on disk is final.
    if (result == Result::Ok && QFileInfo(path).size() != length) {
        result = Result::Failed;
    }
    return result;
}

void THttpClient::DownloadToMemoryInBackground(const QString &url, qint64 maxBytes,
                                               std::function<void(std::optional<QByteArray>)> done)
{
    // Only one background fetch runs at a time. The one replaced here never calls its `done`.
    CancelBackground();
    const QUrl address(url);
    if (!address.isValid() ||
        (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https"))) {
        // Even this early failure is reported from the event loop, so `done` never runs before
        // this method has returned.
        QTimer::singleShot(0, m_network, [done] { done(std::nullopt); });
        return;
    }
    QNetworkReply *reply = get(url);
    m_background = reply;
    // Everything below belongs to the reply and goes with it.
    auto *idle = new QTimer(reply);
    idle->setSingleShot(true);
    idle->setInterval(idleTimeoutMs);
    auto *whole = new QTimer(reply);
    whole->setSingleShot(true);
    whole->setInterval(wholeTimeoutMs);
    // Shared between the lambdas, which outlive this method. A length of -1 means that no usable
    // headers have come yet.
    struct State {
        qint64 length = -1;
        QByteArray body;
    };
    auto state = std::make_shared<State>();
    // Ends the fetch once; done runs from the event loop, never from inside the reply's signals.
    const auto finish = [this, reply, done](std::optional<QByteArray> result) {
        // Makes finish work once: after the first result, a cancel or a newer fetch, m_background
        // no longer points to this reply.
        if (m_background != reply) {
            return;
        }
        m_background = nullptr;
        reply->disconnect();
        if (reply->isRunning()) {
            reply->abort();
        }
        reply->deleteLater();
        QTimer::singleShot(0, m_network, [done, result] { done(result); });
    };
    const auto drain = [reply, state, finish] {
        // Data arriving before the headers are accepted stays buffered in the reply; the
        // metaDataChanged handler drains it later.
        if (state->length < 0) {
            return;
        }
        state->body += reply->read(state->length - state->body.size());
        reply->readAll(); // anything past the announced length is dropped
        if (state->body.size() >= state->length) {
            finish(state->body);
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, state, maxBytes, idle, finish, drain] {
        idle->start();
        if (isRedirect(reply)) {
            return;
        }
        state->length = isSuccess(reply) ? announcedLength(reply) : -1;
        // An oversized file is refused on its headers, before its body is collected.
        if (state->length < 0 || state->length > maxBytes) {
            finish(std::nullopt);
            return;
        }
        // Needed for an empty file as well: with length 0 this call finishes at once, with no
        // readyRead to wait for.
        drain();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [idle] { idle->start(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, finish, drain] {
        // The last bytes may still be waiting. If they complete the body, drain reports it; a
        // shorter body falls through to nullopt.
        if (state->length >= 0 && reply->error() == QNetworkReply::NoError && isSuccess(reply)) {
            drain();
        }
        finish(std::nullopt); // a no-op when the body was complete
    });
    QObject::connect(idle, &QTimer::timeout, reply, [finish] { finish(std::nullopt); });
    // Unlike idle, this timer is never restarted, so it limits the whole fetch however steadily
    // data arrives.
    QObject::connect(whole, &QTimer::timeout, reply, [finish] { finish(std::nullopt); });
    idle->start();
    whole->start();
}

void THttpClient::CancelBackground()
{
    if (QNetworkReply *reply = m_background.data()) {
        // Cleared and disconnected before abort(), so that the finished() it emits can't reach the
        // callback: a cancelled fetch reports nothing.
        m_background = nullptr;
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    }
}

// Stops the waiting methods only; a background fetch goes on. With nothing running, the flag just
// stays set until the next request clears it.
void THttpClient::Cancel()
{
    m_cancelled = true;
    if (m_cancelCurrent) {
        m_cancelCurrent();
    }
}

} // namespace settings
