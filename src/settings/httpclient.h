// Synchronous HTTP transfers for the update check, over Qt Network. Each call
// runs a local event loop until its transfer ends, so the interface stays alive
// (and a "Cancel" gets through) while it waits. A server that sends nothing for
// the idle timeout ends the transfer as a network failure.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace settings {

class THttpClient final
{
  public:
    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient &) = delete;
    THttpClient &operator=(const THttpClient &) = delete;

    // Longest silence of the server, and the longest time for a transfer that
    // has to finish in one go (the length query and the description).
    int idleTimeoutMs = 15000;
    int wholeTimeoutMs = 60000;

    // The Content-Length the server announces for a successful (2xx) answer, or -1.
    qint64 QueryContentLength(const QString &url);

    // The whole body, at most the announced length; nothing when the length is
    // unknown or above maxBytes, or the transfer fails.
    std::optional<QByteArray> DownloadToMemory(const QString &url, qint64 maxBytes);

    enum class Result { Ok, Failed, Cancelled, WriteError };
    // Writes the body to path (created or truncated). onPiece gets the bytes
    // received so far after each piece and returns false to cancel. Ok only
    // when exactly `length` bytes arrived and reached the disk; a body longer
    // than announced fails at once. writeError holds the system's text for WriteError.
    Result DownloadToFile(const QString &url, const QString &path, qint64 length,
                          const std::function<bool(qint64 received)> &onPiece, QString *writeError = nullptr);

    // The same fetch in the background: the call returns at once and done runs
    // later from the event loop with the body (exactly the announced length, at
    // most maxBytes) or nothing; the idle and whole-transfer limits apply. A new
    // background fetch, CancelBackground() or the client's end drop the running
    // one without calling its done.
    void DownloadToMemoryInBackground(const QString &url, qint64 maxBytes,
                                      std::function<void(std::optional<QByteArray>)> done);
    void CancelBackground();
    bool BackgroundRunning() const { return !m_background.isNull(); }

    // Ends the running transfer at once (from a button handler that runs
    // inside its loop): a download as Cancelled, a query or fetch as failed.
    void Cancel();

  private:
    QNetworkReply *get(const QString &url);

    QNetworkAccessManager *m_network;
    QPointer<QNetworkReply> m_background;  // the background fetch, while it runs
    std::function<void()> m_cancelCurrent; // set while a transfer's loop runs
    bool m_cancelled = false;
};

} // namespace settings
