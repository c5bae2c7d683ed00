// The HTTP transfers against a real local server, including servers that
// misbehave: every case ends, with the answer the update check expects.
#include "httpfixture.h"
#include "settings/httpclient.h"
#include "settings/recorders.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using settings::THttpClient;
using testhttp::HttpFixture;
using testhttp::Route;

namespace {

// Googletest builds a new object per test, so routes, downloaded files and client state never
// carry over from one test to the next. Members are destroyed in reverse order, so the server
// outlives the client that talks to it.
class HttpClientTest : public ::testing::Test
{
  protected:
    // The network objects below need the application object first.
    static void SetUpTestSuite() { testrec::ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(server.listening());
        ASSERT_TRUE(dir.isValid());
        // The idle limit lies well below the whole-transfer limit, so a silent server runs into
        // the idle one first. The elapsed-time bounds in the tests below are worked out from these
        // two values.
        client.idleTimeoutMs = 1500;
        client.wholeTimeoutMs = 5000;
    }
    Route body(const QByteArray &bytes)
    {
        Route r;
        r.body = bytes;
        return r;
    }

    HttpFixture server;
    THttpClient client;
    QTemporaryDir dir;
};

TEST_F(HttpClientTest, ContentLengthOfEachKindOfAnswer)
{
    server.routes["/ok"] = body("12345");
    Route missing = body("abc");
    missing.contentLength = -2;
    server.routes["/nolength"] = missing;
    Route error500 = body("oops");
    error500.status = 500;
    server.routes["/500"] = error500;
    Route moved;
    moved.status = 302;
    // The redirect leads to /ok on this same server, so the expected 5 is the length of "12345"
    // and not the 0 announced by the empty 302 answer.
    moved.location = server.url(QStringLiteral("/ok")).toUtf8();
    server.routes["/moved"] = moved;
    Route garbage;
    // The length is given because the data starts with a zero byte: read as a C string it would be
    // empty, and the fixture would send a normal 200 answer instead.
    garbage.rawResponse = QByteArray("\x00\xff\x13garbage\r\n\r\n", 14);
    server.routes["/garbage"] = garbage;

    // An error answer counts as no length even when it announces one: /missing has no route, so
    // the fixture sends a 404 with Content-Length 8, and -1 is still expected.
    const struct {
        const char *path;
        qint64 expected;
    } cases[] = {{"/ok", 5}, {"/nolength", -1}, {"/missing", -1}, {"/500", -1}, {"/moved", 5}, {"/garbage", -1}};
    for (const auto &c : cases) {
        EXPECT_EQ(client.QueryContentLength(server.url(QString::fromLatin1(c.path))), c.expected) << c.path;
    }
    EXPECT_EQ(client.QueryContentLength(QStringLiteral("http://127.0.0.1:1/closed")), -1);
    EXPECT_EQ(client.QueryContentLength(QStringLiteral("file:///etc/hostname")), -1);
}

TEST_F(HttpClientTest, ServerThatNeverAnswersEndsWithTheTimeoutAndKeepsTheLoopAlive)
{
    Route silent;
    silent.neverAnswer = true;
    server.routes["/silent"] = silent;
    int ticks = 0;
    QTimer ui;
    QObject::connect(&ui, &QTimer::timeout, [&] { ++ticks; });
    ui.start(100);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(client.QueryContentLength(server.url(QStringLiteral("/silent"))), -1);
    EXPECT_FALSE(client.DownloadToMemory(server.url(QStringLiteral("/silent")), 1000).has_value());
    // Two waits ended by the 1.5 s idle limit take about 3 s. If each ran to the 5 s whole limit,
    // the sum would be 10 s and fail here.
    EXPECT_LT(clock.elapsed(), 6000);
    // About 3 s of waiting leaves room for some 30 ticks of 100 ms; a blocked loop would give
    // none. Asking for 10 allows for a busy machine.
    EXPECT_GE(ticks, 10) << "the event loop must keep running while waiting";
}

TEST_F(HttpClientTest, MemoryDownloadKeepsToTheAnnouncedLength)
{
    server.routes["/text"] = body("2.1\nnotes\n");
    Route longer = body("0123456789EXTRA");
    // The server sends 15 bytes but announces 10; the five bytes of "EXTRA" must not reach the
    // caller.
    longer.contentLength = 10;
    server.routes["/longer"] = longer;
    Route big = body(QByteArray(2000, 'x'));
    server.routes["/big"] = big;
    EXPECT_EQ(client.DownloadToMemory(server.url(QStringLiteral("/text")), 1000).value_or("none"), "2.1\nnotes\n");
    EXPECT_EQ(client.DownloadToMemory(server.url(QStringLiteral("/longer")), 1000).value_or("none"), "0123456789");
    // 2000 bytes against a limit of 1000: the answer is refused as a whole, not cut to the limit.
    EXPECT_FALSE(client.DownloadToMemory(server.url(QStringLiteral("/big")), 1000).has_value());
    EXPECT_FALSE(client.DownloadToMemory(server.url(QStringLiteral("/missing")), 1000).has_value());
}

TEST_F(HttpClientTest, FileDownloadSucceedsOnlyWithExactlyTheAnnouncedBytes)
{
    const QByteArray payload(5000, 'p');
    server.routes["/exact"] = body(payload);
    Route shorter = body(payload.left(3000));
    shorter.contentLength = 5000;
    server.routes["/shorter"] = shorter;
    Route longer = body(payload + "more");
    longer.contentLength = 5000;
    server.routes["/longer"] = longer;
    Route slow = body("abcdef");
    slow.bytesPerTick = 2;
    slow.tickMs = 50;
    server.routes["/slow"] = slow;

    // The length here is what the caller expects, apart from what the server announces. The pair
    // /exact and 4000 fails because 5000 bytes are announced and sent. For /missing the 8 equals
    // the size of the fixture's 404 body, so the length alone cannot be what makes it fail.
    const struct {
        const char *path;
        qint64 length;
        THttpClient::Result expected;
    } cases[] = {{"/exact", 5000, THttpClient::Result::Ok},      {"/shorter", 5000, THttpClient::Result::Failed},
                 {"/longer", 5004, THttpClient::Result::Failed}, // more than the query said
                 {"/exact", 4000, THttpClient::Result::Failed},  {"/slow", 6, THttpClient::Result::Ok},
                 {"/missing", 8, THttpClient::Result::Failed}};
    for (const auto &c : cases) {
        const QString path = dir.filePath(QStringLiteral("out"));
        qint64 last = 0;
        const auto result =
            client.DownloadToFile(server.url(QString::fromLatin1(c.path)), path, c.length, [&](qint64 received) {
                // Progress must grow strictly from 0, so a repeated or empty report fails the
                // test. /slow sends three pieces of 2 bytes, which gives the callback more than
                // one chance to run.
                EXPECT_GT(received, last);
                last = received;
                return true;
            });
        EXPECT_EQ(result, c.expected) << c.path;
        if (c.expected == THttpClient::Result::Ok) {
            EXPECT_EQ(last, c.length) << c.path;
        }
    }
}

TEST_F(HttpClientTest, CancelFromTheProgressStopsTheDownload)
{
    // One byte per 20 ms makes the full body last about 2 s, so the callback's refusal at 5 bytes
    // comes long before the end.
    Route slow = body(QByteArray(100, 's'));
    slow.bytesPerTick = 1;
    slow.tickMs = 20;
    server.routes["/slow"] = slow;
    const auto result = client.DownloadToFile(server.url(QStringLiteral("/slow")), dir.filePath(QStringLiteral("c")),
                                              100, [](qint64 received) { return received < 5; });
    EXPECT_EQ(result, THttpClient::Result::Cancelled);
}

TEST_F(HttpClientTest, CancelWhileNothingArrivesEndsAtOnce)
{
    Route late = body("late");
    late.firstByteDelayMs = 60000;
    server.routes["/late"] = late;
    // No body byte arrives for a minute and no progress callback is passed, so this timer is the
    // only source of the cancel. It can fire only because the download keeps the event loop
    // running.
    QTimer::singleShot(300, [this] { client.Cancel(); });
    QElapsedTimer clock;
    clock.start();
    const auto result =
        client.DownloadToFile(server.url(QStringLiteral("/late")), dir.filePath(QStringLiteral("l")), 4, nullptr);
    EXPECT_EQ(result, THttpClient::Result::Cancelled);
    // The bound stays below the 1.5 s idle limit, so a download that merely timed out would be too
    // late.
    EXPECT_LT(clock.elapsed(), 1400);
}

TEST_F(HttpClientTest, FullDiskIsAWriteError)
{
    server.routes["/file"] = body(QByteArray(4096, 'f'));
    // A disk that fills up after 1 KiB, inside this test's own folder: writes past
    // the file size limit fail (the signal that would end the process is ignored).
    const QString full = dir.filePath(QStringLiteral("full"));
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    limited.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString error;
    const auto result = client.DownloadToFile(server.url(QStringLiteral("/file")), full, 4096, nullptr, &error);
    // The limit and the signal handler belong to the whole process, so both are put back before
    // the checks, whose failure would otherwise leave later tests restricted.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(result, THttpClient::Result::WriteError);
    EXPECT_FALSE(error.isEmpty());
    // Here the target's folder does not exist, so the file cannot even be opened; that counts as a
    // write error too.
    EXPECT_EQ(client.DownloadToFile(server.url(QStringLiteral("/file")), dir.filePath(QStringLiteral("no/such/dir/f")),
                                    4096, nullptr, &error),
              THttpClient::Result::WriteError);
}

} // namespace
