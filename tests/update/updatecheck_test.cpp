// The update check and download through the real dialogs against a local
// server that misbehaves on purpose, and the upgrader run on a private copy of
// the program folder.
#include "app/tform1.h"
#include "app/tform_about.h"
#include "common/updatejournal.h"
#include "engine/ffmpegvcl.h"
#include "httpfixture.h"
#include "settings/recorders.h"
#include "settings/setupini.h"
#include "settings/tform_preferences.h"
#include "settings/tform_update.h"
#include "signing.h"
#include "testsupport.h"
#include "widgets/appstyle.h"
#include "widgets/platformservices.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLockFile>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Readable texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

using app::IMessages;
using testhttp::HttpFixture;
using testhttp::Route;

namespace {

const QString NoUpdates = QStringLiteral("No updates available now!");
const QString NetworkText = QStringLiteral("Can not updating, please check your network connection!");
const QString DownloadText = QStringLiteral("Downloading error! Please try again later.");
const QString FinishedText = QStringLiteral("Downloading finished, the software will restart to complete update.");
const QString ServerText = QStringLiteral("Server is unavailable, please try again later!");
const QString NotConfigured = QStringLiteral("Updates are not configured for this copy of Veltrano.");
const QByteArray DescriptionRoute = "/update/veltrano/up.txt";

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Everything under a folder, relative and sorted.
QStringList listing(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        out.append(QDir(folder).relativeFilePath(it.next()));
    }
    out.sort();
    return out;
}

// One file of a release: its place in the program folder, its bytes, and the
// path the server offers it at.
struct Served {
    QString path;
    QByteArray bytes;
    QByteArray route;
};

// The three dialogs the check works with, under one owner like the main window's.
class UpdateCheckTest : public ::testing::Test
{
  protected:
    // The network objects below need the application object first.
    static void SetUpTestSuite() { testrec::ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(server.listening());
        ASSERT_TRUE(scratch.isValid());
        // The converter's lock for this test lives in the test's own folder.
        runtimeDir = scratch.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtimeDir);
        QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtimeDir.toLocal8Bit());
    }

    QByteArray productIni(const QByteArray &key) const
    {
        return "[Product]\nUpdateHost=" + server.base().toUtf8() + "\nUpdateKey=" + key + "\n";
    }

    void makeDialogs(const QString &dir, const QByteArray &key = QByteArray())
    {
        programDir = dir;
        ASSERT_TRUE(writeFile(dir + QStringLiteral("/Product.ini"),
                              productIni(key.isNull() ? publisher.publicText().toLatin1() : key)));
        owner = std::make_unique<QWidget>();
        prefs = new TForm_Preferences(dir, owner.get());
        update = new TForm_Update(owner.get(), dir);
        about = new TForm_About(owner.get());
        update->programName = QStringLiteral("veltrano");
        update->http.idleTimeoutMs = 1500;
        update->http.wholeTimeoutMs = 5000;
        update->endApplication = [this] { ++ended; };
    }

    void serveDescription(const QByteArray &text) { server.routes[DescriptionRoute].body = text; }

    // A release of these files, served as listed; the description is not served yet.
    testsign::Description releaseOf(const QVector<Served> &files)
    {
        testsign::Description d;
        for (const Served &f : files) {
            const QString folder = QFileInfo(f.path).path();
            d.downloads.append({server.url(QString::fromUtf8(casePrefix + f.route)).toUtf8(),
                                "xxxxxxxx" + (folder == QLatin1String(".") ? QByteArray() : "\\" + folder.toUtf8())});
            d.files.append(testsign::fileEntry(f.path, f.bytes));
            server.routes[casePrefix + f.route].body = f.bytes;
        }
        return d;
    }

    QStringList texts() const
    {
        QStringList out;
        for (const auto &e : rec.messages.shown) {
            out.append(e.text);
        }
        return out;
    }

    // Requests other than for the description: files the check went on to fetch.
    QStringList fileRequests() const
    {
        QStringList out;
        for (const QString &r : server.requests) {
            if (r != QString::fromLatin1(DescriptionRoute)) {
                out.append(r);
            }
        }
        return out;
    }

    bool noUpdateLeftovers() const
    {
        return !QFileInfo::exists(programDir + QStringLiteral("/Update")) &&
               !QFileInfo::exists(programDir + QStringLiteral("/Update.dat")) && rec.shell.started.isEmpty() &&
               ended == 0;
    }

    // What the real program run by a test needs: no display, the test's lock
    // and home, no session bus, and its message boxes written to messages.
    QProcessEnvironment programEnvironment(const QString &messages) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        env.insert(QStringLiteral("VELTRANO_TEST_MESSAGES"), messages);
        env.insert(QStringLiteral("HOME"), scratch.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + scratch.filePath(QStringLiteral("nobus")));
        return env;
    }

    // A stand-in for the converter in a program folder copy: it only says that it was started.
    static void replaceProgram(const testsupport::ProgramFolder &folder)
    {
        QFile::remove(folder.file(QStringLiteral("veltrano")));
        writeFile(folder.file(QStringLiteral("veltrano")),
                  "#!/bin/sh\necho started > \"$(dirname \"$0\")/restarted\"\n");
        QFile::setPermissions(folder.file(QStringLiteral("veltrano")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    HttpFixture server;
    QByteArray casePrefix; // put before every file's path on the server, one per case of a table
    QTemporaryDir scratch;
    QString runtimeDir;
    QString programDir;
    testrec::Recorders rec;
    testsign::KeyPair publisher = testsign::makeKeyPair();
    std::unique_ptr<QWidget> owner;
    TForm_Preferences *prefs = nullptr;
    TForm_Update *update = nullptr;
    TForm_About *about = nullptr;
    int ended = 0;
};

TEST_F(UpdateCheckTest, VersionsAndMessagesOfTheManualAndTheAutomaticCheck)
{
    const auto signedText = [this](const QByteArray &content) {
        return common::release::SignDescription(content, publisher.secretKey);
    };
    const auto block = [](const char *version) {
        common::release::TRelease r;
        r.product = QStringLiteral("Veltrano");
        r.version = QString::fromLatin1(version);
        r.released = QDate::currentDate().addDays(-1);
        r.expires = QDateTime::currentDateTimeUtc().addDays(1);
        return common::release::ReleaseBlock(r);
    };
    testsign::Description same;
    same.version = QStringLiteral("2.0");
    testsign::Description newer;
    newer.version = QStringLiteral("2.10");
    const struct {
        const char *name;
        QByteArray description; // empty: not served
        bool manual;
        QStringList expected;
        const char *own = "2.0";
    } cases[] = {
        {"same version", same.signedBy(publisher), true, {NoUpdates}},
        {"same version, automatic", same.signedBy(publisher), false, {}},
        {"2.10 is older than 2.9", newer.signedBy(publisher), true, {NoUpdates}, "2.9"},
        {"first line not a number", signedText("two point one\n<download>\n<end>\n" + block("1.0")), true, {NoUpdates}},
        {"no server answer", QByteArray(), true, {NetworkText}},
        {"no server answer, automatic", QByteArray(), false, {}},
        {"notes but no list", signedText("2.1\nnotes but no list\n" + block("2.1")), true, {}},
        {"list without end",
         signedText("2.1\nnotes\n<download>\nhttp://h/a.dat\nxxxxxxxx\n" + block("2.1")),
         true,
         {ServerText}},
        {"list without end, automatic",
         signedText("2.1\nnotes\n<download>\nhttp://h/a.dat\nxxxxxxxx\n" + block("2.1")),
         false,
         {ServerText}},
        // What no publisher signed is refused before any of it is believed,
        // also when it claims that there is nothing new.
        {"unsigned, same version", "2.0\nsame\n<download>\nhttp://h/a\nxxxxxxxx\n<end>\n", true, {ServerText}},
        {"unsigned newer", "9.0\nnotes\n<download>\nhttp://h/a\nxxxxxxxx\n<end>\n", false, {ServerText}},
        {"comma", "2,1\n", true, {ServerText}},
        {"binary", "\x7f\x45\x4c\x46\x02\x01\x01\x00garbage", true, {ServerText}},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        makeDialogs(dir.path());
        server.routes.clear();
        server.requests.clear();
        if (!c.description.isEmpty()) {
            serveDescription(c.description);
        }
        about->ver->setText(QString::fromLatin1(c.own));
        rec.messages.shown.clear();
        if (c.manual) {
            prefs->show();
        }
        prefs->Button_nowClick();
        EXPECT_EQ(texts(), c.expected) << c.name;
        EXPECT_TRUE(prefs->Button_now->isEnabled());
        EXPECT_FALSE(QApplication::overrideCursor());
        EXPECT_TRUE(noUpdateLeftovers()) << c.name;
        EXPECT_TRUE(fileRequests().isEmpty()) << c.name;
        prefs->hide();
    }
}

// No usable key, no update: the manual check says so plainly and neither check
// asks the server anything.
TEST_F(UpdateCheckTest, WithoutAKeyUpdatesAreNotConfiguredAndNothingIsFetched)
{
    for (const QByteArray &key : {QByteArray(""), QByteArray("not a key"), QByteArray("''"), QByteArray("QUJD")}) {
        QTemporaryDir dir;
        makeDialogs(dir.path(), key);
        testsign::Description offer = releaseOf({{QStringLiteral("Help.html"), "help", "/files/Help.html"}});
        serveDescription(offer.signedBy(publisher));
        server.requests.clear();
        rec.messages.shown.clear();
        prefs->show();
        prefs->Button_nowClick();
        prefs->hide();
        EXPECT_EQ(texts(), QStringList{NotConfigured}) << key.toStdString();
        prefs->StartAutomaticCheck(nullptr);
        EXPECT_FALSE(update->http.BackgroundRunning());
        QThread::msleep(100);
        QCoreApplication::processEvents();
        EXPECT_TRUE(server.requests.isEmpty()) << key.toStdString();
        EXPECT_EQ(texts(), QStringList{NotConfigured});
        EXPECT_TRUE(noUpdateLeftovers());
        EXPECT_TRUE(prefs->Button_now->isEnabled());
    }
}

// The package manager owns a package installation's files: "Update Now" says
// that updates come with it, and neither check asks the server anything, even
// with the publisher's key and a newer release on the server.
TEST_F(UpdateCheckTest, APackageInstallationLeavesUpdatesToThePackageManager)
{
    QTemporaryDir dir;
    makeDialogs(dir.path());
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("Product.ini")),
                          productIni(publisher.publicText().toLatin1()) + "Installation=package\n"));
    testsign::Description offer = releaseOf({{QStringLiteral("Help.html"), "help", "/files/Help.html"}});
    serveDescription(offer.signedBy(publisher));
    server.requests.clear();
    prefs->show();
    prefs->Button_nowClick();
    prefs->hide();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Updates come with your system's package manager.")});
    prefs->StartAutomaticCheck(nullptr);
    EXPECT_FALSE(update->http.BackgroundRunning());
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_EQ(texts().size(), 1);
    EXPECT_TRUE(noUpdateLeftovers());
    EXPECT_TRUE(prefs->Button_now->isEnabled());
}

TEST_F(UpdateCheckTest, TenMegabyteDescriptionIsRefusedAsUnreachable)
{
    makeDialogs(scratch.path());
    serveDescription("9.0\n" + QByteArray(10 * 1024 * 1024, 'n'));
    prefs->show();
    prefs->Button_nowClick();
    EXPECT_EQ(texts(), QStringList{NetworkText});
}

TEST_F(UpdateCheckTest, LinkOpensOnlyAWebPageAfterOkAndDownloadsNothing)
{
    makeDialogs(scratch.path());
    testsign::Description d = releaseOf({});
    d.notes = "A new version is out.\n";
    d.link = "https://www.example.com/new";
    serveDescription(d.signedBy(publisher));
    prefs->Button_nowClick();
    ASSERT_EQ(rec.messages.shown.size(), 1);
    EXPECT_EQ(rec.messages.shown[0].text, QStringLiteral("A new version is out.\n\n"));
    EXPECT_EQ(rec.messages.shown[0].buttons, IMessages::Buttons::OkCancel);
    EXPECT_EQ(rec.shell.opened, QStringList{QStringLiteral("https://www.example.com/new")});
    EXPECT_TRUE(noUpdateLeftovers());

    // Cancel on the notes: nothing is opened.
    rec.shell.opened.clear();
    rec.messages.answer = IMessages::Answer::Cancel;
    prefs->Button_nowClick();
    EXPECT_TRUE(rec.shell.opened.isEmpty());

    // Anything but a web address never reaches the desktop, signed or not.
    rec.messages.answer = IMessages::Answer::Ok;
    for (const QByteArray &link :
         {QByteArray("file:///etc/passwd"), QByteArray("javascript:alert(1)"), QByteArray("/etc/passwd"),
          QByteArray("veltrano-x://run"), QByteArray("smb://h/s")}) {
        d.link = link;
        serveDescription(d.signedBy(publisher));
        rec.messages.shown.clear();
        prefs->Button_nowClick();
        EXPECT_EQ(texts(), QStringList{ServerText}) << link.toStdString();
        EXPECT_TRUE(rec.shell.opened.isEmpty()) << link.toStdString();
    }
    EXPECT_TRUE(noUpdateLeftovers());
}

// The real message facility shows the notes as text: markup stays visible and
// a link in them is no link.
TEST_F(UpdateCheckTest, NotesWithMarkupAreShownAsPlainText)
{
    makeDialogs(scratch.path());
    testsign::Description d = releaseOf({{QStringLiteral("Help.html"), "help", "/files/Help.html"}});
    d.notes = "<h1>Big</h1> <a href=\"file:///etc/passwd\">release notes</a>\n";
    serveDescription(d.signedBy(publisher));
    app::platform().messages = app::realMessages();
    Qt::TextFormat format = Qt::RichText;
    QString shownText;
    bool found = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            return;
        }
        found = true;
        format = box->textFormat();
        for (const QLabel *label : box->findChildren<QLabel *>()) {
            if (label->text().contains(QStringLiteral("release notes"))) {
                shownText = label->text();
                format = label->textFormat() == Qt::PlainText ? format : label->textFormat();
            }
        }
        box->button(QMessageBox::Cancel)->click();
    });
    poll.start(50);
    prefs->Button_nowClick();
    poll.stop();
    app::platform().messages = &rec.messages;
    ASSERT_TRUE(found);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shownText, QString::fromUtf8(d.notes));
    EXPECT_TRUE(rec.shell.opened.isEmpty());
    EXPECT_TRUE(noUpdateLeftovers());
}

TEST_F(UpdateCheckTest, ServerThatNeverAnswersLeavesTheInterfaceAlive)
{
    makeDialogs(scratch.path());
    Route silent;
    silent.neverAnswer = true;
    server.routes[DescriptionRoute] = silent;
    int ticks = 0;
    QTimer ui;
    QObject::connect(&ui, &QTimer::timeout, [&] { ++ticks; });
    ui.start(100);
    prefs->show();
    prefs->Button_nowClick();
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(texts(), QStringList{NetworkText});
    EXPECT_TRUE(prefs->Button_now->isEnabled());
}

// One byte a second: the description has to arrive within the whole-transfer
// limit (5 s here); meanwhile the interface keeps running.
TEST_F(UpdateCheckTest, SlowServerEndsWithTheNetworkMessageInTime)
{
    makeDialogs(scratch.path());
    Route slow;
    slow.body = "2.1\nslow notes, one byte a second\n<download>\n<end>\n";
    slow.bytesPerTick = 1;
    slow.tickMs = 1000;
    server.routes[DescriptionRoute] = slow;
    int ticks = 0;
    QTimer ui;
    QObject::connect(&ui, &QTimer::timeout, [&] { ++ticks; });
    ui.start(100);
    QElapsedTimer clock;
    clock.start();
    prefs->show();
    prefs->Button_nowClick();
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_GE(ticks, 30);
    EXPECT_EQ(texts(), QStringList{NetworkText});
    EXPECT_TRUE(noUpdateLeftovers());
}

// The server (or whoever sits between it and the program) tries every trick:
// each is refused before anything is written outside the staging folder, and
// nothing of the attempt is left anywhere.
TEST_F(UpdateCheckTest, EveryTrickOfTheServerIsRefusedAndLeavesNothing)
{
    const QByteArray help = "<html>Veltrano help</html>\n"; // 27 bytes, signed by the publisher as Help.html
    const QByteArray program = QByteArray(27, 'P');         // the release's program, the same size
    const QByteArray film = QByteArray(3000, 'F');
    enum Requests { DescriptionOnly, LengthQueryOnly, Downloaded };
    const auto offerThen = [](const QString &text) { return QStringList{QStringLiteral("Veltrano 2.1\n"), text}; };
    const struct {
        const char *name;
        std::function<QByteArray()> prepare; // returns the description to serve
        QStringList expected;
        Requests requests;
    } cases[] = {
        {"a signed file served under another target name",
         [&] {
             auto d = releaseOf({{QStringLiteral("veltrano"), program, "/files/veltrano"}});
             server.routes[casePrefix + "/files/veltrano"].body = help; // Help.html's bytes where the program should be
             return d.signedBy(publisher);
         },
         offerThen(DownloadText), Downloaded},
        {"a signed file of another size under another target name",
         [&] {
             auto d = releaseOf({{QStringLiteral("veltrano"), QByteArray(4000, 'P'), "/files/veltrano"}});
             server.routes[casePrefix + "/files/veltrano"].body = help;
             return d.signedBy(publisher);
         },
         offerThen(DownloadText), LengthQueryOnly},
        {"an older signed release",
         [&] {
             auto d = releaseOf({{QStringLiteral("Help.html"), help, "/files/Help.html"}});
             d.version = QStringLiteral("1.9");
             return d.signedBy(publisher);
         },
         QStringList{NoUpdates}, DescriptionOnly},
        {"an expired release",
         [&] {
             auto d = releaseOf({{QStringLiteral("Help.html"), help, "/files/Help.html"}});
             d.released = QDate::currentDate().addDays(-100);
             d.expires = QDateTime::currentDateTimeUtc().addDays(-10);
             return d.signedBy(publisher);
         },
         QStringList{ServerText}, DescriptionOnly},
        {"more bytes than announced, said so",
         [&] {
             auto d = releaseOf({{QStringLiteral("data/oldfilm.dat"), film, "/files/oldfilm.dat"}});
             server.routes[casePrefix + "/files/oldfilm.dat"].body = film + QByteArray(5000, 'X');
             return d.signedBy(publisher);
         },
         offerThen(DownloadText), LengthQueryOnly},
        {"ten gigabytes announced",
         [&] {
             auto d = releaseOf({{QStringLiteral("data/oldfilm.dat"), film, "/files/oldfilm.dat"}});
             Route huge;
             huge.body = QByteArray(64 * 1024, 'X');
             huge.contentLength = qint64(10) * 1024 * 1024 * 1024;
             server.routes[casePrefix + "/files/oldfilm.dat"] = huge;
             return d.signedBy(publisher);
         },
         offerThen(DownloadText), LengthQueryOnly},
        {"another file, its length cut to the announced one",
         [&] {
             auto d = releaseOf({{QStringLiteral("data/oldfilm.dat"), film, "/files/oldfilm.dat"}});
             // Only the announced bytes are read (the rest is no part of the
             // answer), and they are not the release's file.
             Route longer;
             longer.body = QByteArray(8000, 'X');
             longer.contentLength = film.size();
             server.routes[casePrefix + "/files/oldfilm.dat"] = longer;
             return d.signedBy(publisher);
         },
         offerThen(DownloadText), Downloaded},
        {"unsigned",
         [&] {
             return releaseOf({{QStringLiteral("Help.html"), help, "/files/Help.html"}}).text();
         },
         QStringList{ServerText}, DescriptionOnly},
        {"signed by someone else",
         [&] {
             return releaseOf({{QStringLiteral("Help.html"), help, "/files/Help.html"}})
                 .signedBy(testsign::makeKeyPair());
         },
         QStringList{ServerText}, DescriptionOnly},
        {"changed after signing",
         [&] {
             QByteArray text = releaseOf({{QStringLiteral("Help.html"), help, "/files/Help.html"}}).signedBy(publisher);
             return text.replace("/files/Help.html", "/files/Help.htm!");
         },
         QStringList{ServerText}, DescriptionOnly},
        {"a release that would replace the user's settings and the update key",
         [&] {
             return releaseOf({{QStringLiteral("Help.html"), help, "/files/Help.html"},
                               {QStringLiteral("Setup.ini"), "[Setup]\n", "/files/Setup.ini"},
                               {QStringLiteral("Product.ini"), "[Product]\nUpdateKey=x\n", "/files/Product.ini"}})
                 .signedBy(publisher);
         },
         QStringList{ServerText}, DescriptionOnly},
        {"parent folders",
         [&] {
             auto d = releaseOf({{QStringLiteral("data/x.dat"), help, "/files/x.dat"}});
             d.downloads[0].second = "xxxxxxxx..\\..\\x";
             return d.signedBy(publisher);
         },
         offerThen(DownloadText), DescriptionOnly},
        {"a file the release does not list",
         [&] {
             auto d = releaseOf({{QStringLiteral("Help.html"), help, "/files/Help.html"}});
             d.downloads.append(
                 {server.url(QString::fromLatin1(casePrefix + "/files/extra.dat")).toUtf8(), "xxxxxxxx"});
             server.routes[casePrefix + "/files/extra.dat"].body = "extra";
             return d.signedBy(publisher);
         },
         offerThen(DownloadText), DescriptionOnly},
        {"a listed file never served",
         [&] {
             auto d = releaseOf({{QStringLiteral("Help.html"), help, "/files/Help.html"}});
             server.routes.remove(casePrefix + "/files/Help.html");
             return d.signedBy(publisher);
         },
         offerThen(NetworkText), LengthQueryOnly},
        {"no length announced",
         [&] {
             auto d = releaseOf({{QStringLiteral("Help.html"), help, "/files/Help.html"}});
             server.routes[casePrefix + "/files/Help.html"].contentLength = -2;
             return d.signedBy(publisher);
         },
         offerThen(NetworkText), LengthQueryOnly},
        {"cut short",
         [&] {
             auto d = releaseOf({{QStringLiteral("data/oldfilm.dat"), film, "/files/oldfilm.dat"}});
             Route shortBody;
             shortBody.body = film.left(1000);
             shortBody.contentLength = film.size();
             server.routes[casePrefix + "/files/oldfilm.dat"] = shortBody;
             return d.signedBy(publisher);
         },
         offerThen(DownloadText), Downloaded},
    };

    int number = 0;
    for (const auto &c : cases) {
        casePrefix = "/case" + QByteArray::number(++number);
        QTemporaryDir outer;
        const QString dir = outer.filePath(QStringLiteral("prog/inner"));
        QDir().mkpath(dir);
        makeDialogs(dir);
        server.routes.clear();
        server.requests.clear();
        // A staging folder left as a link to elsewhere: the link goes, never what it points to.
        const QString elsewhere = outer.filePath(QStringLiteral("elsewhere/keep.txt"));
        ASSERT_TRUE(writeFile(elsewhere, "keep"));
        ASSERT_TRUE(QFile::link(outer.filePath(QStringLiteral("elsewhere")), dir + QStringLiteral("/Update")));
        serveDescription(c.prepare());
        rec.messages.shown.clear();
        rec.shell.started.clear();
        ended = 0;
        prefs->show();
        prefs->Button_nowClick();
        prefs->hide();

        EXPECT_EQ(texts(), c.expected) << c.name;
        // Refused before the download started, the check never touched the
        // staging folder (the old link stays); once it started, the attempt
        // removes the staging folder, and the link with it.
        const bool offered = c.expected.value(0) == QStringLiteral("Veltrano 2.1\n");
        EXPECT_EQ(QFileInfo(dir + QStringLiteral("/Update")).isSymLink(), !offered) << c.name;
        EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/Update.dat"))) << c.name;
        EXPECT_TRUE(rec.shell.started.isEmpty() && ended == 0) << c.name;
        EXPECT_FALSE(update->isVisible());
        // The files this case's server was asked for.
        QStringList files;
        for (const QString &r : server.requests) {
            if (r.startsWith(QString::fromLatin1(casePrefix + "/"))) {
                files.append(r);
            }
        }
        switch (c.requests) {
        case DescriptionOnly:
            EXPECT_TRUE(files.isEmpty()) << c.name << ": " << files.join(QLatin1Char(' ')).toStdString();
            break;
        case LengthQueryOnly: // asked for the length, refused before the download
            EXPECT_EQ(files.size(), 1) << c.name << ": " << files.join(QLatin1Char(' ')).toStdString();
            break;
        case Downloaded:
            // The download itself may go out on a connection the fixture is
            // already closing after the length query, so only the query is
            // sure to be seen; what the user was told is checked above.
            EXPECT_GE(files.size(), 1) << c.name << ": " << files.join(QLatin1Char(' ')).toStdString();
            break;
        }
        // Only the Product.ini the test wrote: nothing beside or above the program folder.
        EXPECT_EQ(readAll(elsewhere), "keep") << c.name;
        EXPECT_EQ(listing(outer.filePath(QStringLiteral("elsewhere"))), QStringList{QStringLiteral("keep.txt")})
            << c.name;
        QStringList left{QStringLiteral("inner"), QStringLiteral("inner/Product.ini")};
        if (!offered) {
            left.append(QStringLiteral("inner/Update"));
        }
        EXPECT_EQ(listing(outer.filePath(QStringLiteral("prog"))), left) << c.name;
    }
}

TEST_F(UpdateCheckTest, CancelBeforeTheFirstByteClosesWithoutQuestion)
{
    makeDialogs(scratch.path());
    auto d = releaseOf({{QStringLiteral("data/x.dat"), QByteArray(100, 'l'), "/late/x.dat"}});
    server.routes["/late/x.dat"].firstByteDelayMs = 30000;
    serveDescription(d.signedBy(publisher));
    QTimer::singleShot(1200, update->bsSkinButton2, &QPushButton::click);
    QElapsedTimer clock;
    clock.start();
    prefs->Button_nowClick();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Veltrano 2.1\n")});
    EXPECT_TRUE(update->UpdateCancelled);
    EXPECT_FALSE(update->isVisible());
    EXPECT_TRUE(noUpdateLeftovers());
}

TEST_F(UpdateCheckTest, CancelDuringTheDownloadAsksFirst)
{
    makeDialogs(scratch.path());
    auto d = releaseOf({{QStringLiteral("data/x.dat"), QByteArray(200, 's'), "/slow/x.dat"}});
    server.routes["/slow/x.dat"].bytesPerTick = 1;
    server.routes["/slow/x.dat"].tickMs = 20;
    serveDescription(d.signedBy(publisher));
    int asked = 0;
    // With VELTRANO_SHOT_DIR set, a picture of the dialog half way (for looking at).
    const QString shots = qEnvironmentVariable("VELTRANO_SHOT_DIR");
    if (!shots.isEmpty()) {
        app::applyApplicationStyle(*qApp);
    }
    rec.messages.onShow = [&] {
        if (rec.messages.shown.last().text == QStringLiteral("In updating process, are you sure to exit?")) {
            if (!shots.isEmpty() && asked == 0) {
                update->grab().save(QDir(shots).filePath(QStringLiteral("update_dialog.png")));
            }
            // The first time the user thinks better of it; the second time they mean it.
            rec.messages.answer = ++asked == 1 ? IMessages::Answer::Cancel : IMessages::Answer::Ok;
        } else {
            rec.messages.answer = IMessages::Answer::Ok;
        }
    };
    QTimer::singleShot(1500, update->bsSkinButton2, &QPushButton::click);
    QTimer::singleShot(2000, update->bsSkinButton2, &QPushButton::click);
    prefs->Button_nowClick();
    EXPECT_EQ(asked, 2);
    EXPECT_GT(update->gaugeValue(), 0);
    EXPECT_LT(update->gaugeValue(), 200);
    EXPECT_TRUE(noUpdateLeftovers());
}

// The whole road: a signed release of a new Help.html, a new data/oldfilm.dat
// and a file the program did not have is downloaded into the staging folder,
// the program ends, the upgrader waits for the converter's lock, checks
// everything again, replaces and adds the files, lists the added one for
// Uninstall and starts the program again. The key is written in single quotes:
// the converter and the upgrader read it alike.
TEST_F(UpdateCheckTest, HappyPathDownloadsStagesAndTheUpgraderReplaces)
{
    testsupport::ProgramFolder folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QFileInfo(folder.file(QStringLiteral("Upgrade"))).isExecutable());
    const QString marker = folder.file(QStringLiteral("restarted"));
    replaceProgram(folder);
    QFile::setPermissions(folder.file(QStringLiteral("Help.html")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // An installed copy's list, as the install step writes it.
    const QString p = folder.path();
    const QByteArray list =
        "Veltrano Uninstall\n" + (p + "/veltrano\n" + p + "/Help.html\n" + p + "/data/oldfilm.dat\n" + p +
                                  "/Uninstall.txt\n" + p + "/Uninstall\n<DIR>" + p + "/data\n<DIR>" + p + "\n")
                                     .toUtf8();
    ASSERT_TRUE(writeFile(folder.file(QStringLiteral("Uninstall.txt")), list));
    const QByteArray oldHelp = readAll(folder.file(QStringLiteral("Help.html")));
    const QByteArray newHelp = "<html><body>Veltrano 2.1 help</body></html>\n";
    const QByteArray newFilm = QByteArray(3000, 'F') + "new old film";
    const QByteArray extra = "a file the update adds";
    ASSERT_NE(oldHelp, newHelp);

    makeDialogs(folder.path(), "'" + publisher.publicText().toLatin1() + "'");
    const auto d = releaseOf({{QStringLiteral("Help.html"), newHelp, "/files/Help.html"},
                              {QStringLiteral("data/oldfilm.dat"), newFilm, "/files/oldfilm.dat"},
                              {QStringLiteral("data/new/extra.dat"), extra, "/files/extra.dat"}});
    serveDescription(d.signedBy(publisher));
    prefs->Button_nowClick();

    EXPECT_EQ(texts(), (QStringList{QStringLiteral("Veltrano 2.1\n"), FinishedText}));
    EXPECT_EQ(rec.shell.started, QStringList{folder.file(QStringLiteral("Upgrade"))});
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(update->Gauge1->text(), QStringLiteral("100 %"));
    const QString staged = folder.file(QStringLiteral("Update/files"));
    EXPECT_EQ(readAll(folder.file(QStringLiteral("Update.dat"))),
              "veltrano\r\n" + (staged + "/Help.html\t" + folder.file(QStringLiteral("Help.html"))).toUtf8() + "\r\n" +
                  (staged + "/data/oldfilm.dat\t" + folder.file(QStringLiteral("data/oldfilm.dat"))).toUtf8() + "\r\n" +
                  (staged + "/data/new/extra.dat\t" + folder.file(QStringLiteral("data/new/extra.dat"))).toUtf8() +
                  "\r\n");
    EXPECT_EQ(readAll(folder.file(QStringLiteral("Update/up.txt"))), d.signedBy(publisher));
    EXPECT_EQ(listing(folder.file(QStringLiteral("Update"))),
              (QStringList{"files", "files/Help.html", "files/data", "files/data/new", "files/data/new/extra.dat",
                           "files/data/oldfilm.dat", "up.txt"}));
    EXPECT_EQ(settings::SetupIni(folder.path()).dateCount(), 0);
    EXPECT_EQ(settings::SetupIni(folder.path()).date(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    // Nothing installed has changed yet.
    EXPECT_EQ(readAll(folder.file(QStringLiteral("Help.html"))), oldHelp);

    // The upgrader waits while the converter still holds its lock.
    auto converter = std::make_unique<QLockFile>(runtimeDir + QStringLiteral("/Zemko_Veltrano.lock"));
    ASSERT_TRUE(converter->tryLock(0));
    QProcess upgrader;
    upgrader.start(folder.file(QStringLiteral("Upgrade")), {});
    ASSERT_TRUE(upgrader.waitForStarted());
    EXPECT_FALSE(upgrader.waitForFinished(1500));
    EXPECT_EQ(readAll(folder.file(QStringLiteral("Help.html"))), oldHelp);
    converter.reset(); // the converter has ended
    ASSERT_TRUE(upgrader.waitForFinished(15000));
    EXPECT_EQ(upgrader.exitCode(), 0) << upgrader.readAllStandardError().toStdString();

    EXPECT_EQ(readAll(folder.file(QStringLiteral("Help.html"))), newHelp);
    EXPECT_EQ(readAll(folder.file(QStringLiteral("data/oldfilm.dat"))), newFilm);
    EXPECT_EQ(readAll(folder.file(QStringLiteral("data/new/extra.dat"))), extra);
    EXPECT_EQ(QFileInfo(folder.file(QStringLiteral("Help.html"))).permissions() & 0x7077,
              (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther) & 0x7077);
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Update"))));
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Update.dat"))));
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Update.result"))));
    // What the update added is uninstalled too: the file before the folder
    // entries, its new folder before the folders that hold it.
    EXPECT_EQ(readAll(folder.file(QStringLiteral("Uninstall.txt"))),
              "Veltrano Uninstall\n" + (p + "/veltrano\n" + p + "/Help.html\n" + p + "/data/oldfilm.dat\n" + p +
                                        "/Uninstall.txt\n" + p + "/Uninstall\n" + p + "/data/new/extra.dat\n<DIR>" + p +
                                        "/data/new\n<DIR>" + p + "/data\n<DIR>" + p + "\n")
                                           .toUtf8());
    EXPECT_TRUE(testsupport::waitFor([&] { return QFileInfo::exists(marker); }, 5000))
        << "the program was not started again";
}

// The publisher's tool, as the README tells a publisher to use it: a key pair,
// a release signed from a folder laid out like the program folder, served as
// is; the program takes the update and the upgrader puts it into place.
TEST_F(UpdateCheckTest, ReleaseSignedWithThePublishersToolIsTaken)
{
    const QString tool = QStringLiteral(VELTRANO_SIGN_TOOL);
    const auto run = [&](const QStringList &args, QByteArray *out = nullptr) {
        QProcess p;
        p.setWorkingDirectory(scratch.path()); // the release folder is given as a publisher types it, relative
        p.start(tool, args);
        EXPECT_TRUE(p.waitForFinished(30000));
        if (out) {
            *out = p.readAllStandardOutput();
        }
        const int code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        const QByteArray err = p.readAllStandardError();
        EXPECT_TRUE(code != 0 || err.isEmpty()) << err.toStdString(); // a success says nothing on the side
        EXPECT_TRUE(code == 0 || !err.isEmpty()) << "a refusal says why";
        return code;
    };
    const QString secret = scratch.filePath(QStringLiteral("publisher.key"));
    QByteArray publicKey;
    ASSERT_EQ(run({QStringLiteral("keygen"), secret}, &publicKey), 0);
    publicKey = publicKey.trimmed();
    EXPECT_EQ(QFileInfo(secret).permissions() & 0x0077, 0) << "the secret key is the publisher's alone";
    EXPECT_NE(run({QStringLiteral("keygen"), secret}), 0) << "an existing key is never overwritten";
    QByteArray again;
    ASSERT_EQ(run({QStringLiteral("public-key"), secret}, &again), 0);
    EXPECT_EQ(again.trimmed(), publicKey);

    const QString files = scratch.filePath(QStringLiteral("release"));
    const QByteArray newHelp = "<html>Veltrano 2.1 help</html>\n";
    const QByteArray newFilm = QByteArray(5000, 'F');
    ASSERT_TRUE(writeFile(files + QStringLiteral("/Help.html"), newHelp));
    ASSERT_TRUE(writeFile(files + QStringLiteral("/data/oldfilm.dat"), newFilm));
    ASSERT_TRUE(writeFile(scratch.filePath(QStringLiteral("notes.txt")), "Veltrano 2.1\nFaster.\n"));
    QByteArray description;
    ASSERT_EQ(run({QStringLiteral("release"), QStringLiteral("--key"), secret, QStringLiteral("--version"),
                   QStringLiteral("2.1"), QStringLiteral("--url"), server.url(QStringLiteral("/rel/2.1/")),
                   QStringLiteral("--notes"), scratch.filePath(QStringLiteral("notes.txt")), QStringLiteral("release")},
                  &description),
              0);
    const QString upTxt = scratch.filePath(QStringLiteral("up.txt"));
    ASSERT_TRUE(writeFile(upTxt, description));
    QByteArray listed;
    EXPECT_EQ(
        run({QStringLiteral("verify"), QStringLiteral("--public-key"), QString::fromLatin1(publicKey), upTxt}, &listed),
        0);
    EXPECT_TRUE(listed.contains("data/oldfilm.dat")) << listed.toStdString();
    // A release without a key file, or with an unusable version, is not made.
    EXPECT_NE(run({QStringLiteral("release"), QStringLiteral("--key"), scratch.filePath(QStringLiteral("none")),
                   QStringLiteral("--version"), QStringLiteral("2.1"), QStringLiteral("--url"),
                   QStringLiteral("https://h/"), QStringLiteral("--notes"), upTxt, files}),
              0);

    testsupport::ProgramFolder folder;
    ASSERT_TRUE(folder.isValid());
    replaceProgram(folder);
    makeDialogs(folder.path(), publicKey);
    serveDescription(description);
    server.routes["/rel/2.1/Help.html"].body = newHelp;
    server.routes["/rel/2.1/data/oldfilm.dat"].body = newFilm;
    prefs->Button_nowClick();
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("Veltrano 2.1\nFaster.\n"), FinishedText}));
    QProcess upgrader;
    upgrader.start(folder.file(QStringLiteral("Upgrade")), {});
    ASSERT_TRUE(upgrader.waitForFinished(15000));
    EXPECT_EQ(upgrader.exitCode(), 0) << upgrader.readAllStandardError().toStdString();
    EXPECT_EQ(readAll(folder.file(QStringLiteral("Help.html"))), newHelp);
    EXPECT_EQ(readAll(folder.file(QStringLiteral("data/oldfilm.dat"))), newFilm);
    testsupport::waitFor([&] { return QFileInfo::exists(folder.file(QStringLiteral("restarted"))); }, 5000);
}

// The publisher's tool signs program files only and notes the program shows as
// written; `verify` reads a description with the program's own code and says
// what every user would see, or why they would see nothing.
TEST_F(UpdateCheckTest, PublishersToolSignsOnlyWhatTheProgramTakesAsMeant)
{
    struct Ran {
        int code = -1;
        QByteArray out;
        QString err;
    };
    const auto run = [&](const QStringList &args) {
        QProcess p;
        p.setWorkingDirectory(scratch.path());
        p.start(QStringLiteral(VELTRANO_SIGN_TOOL), args);
        EXPECT_TRUE(p.waitForFinished(30000));
        Ran ran;
        ran.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        ran.out = p.readAllStandardOutput();
        ran.err = QString::fromUtf8(p.readAllStandardError());
        return ran;
    };
    const QString secret = scratch.filePath(QStringLiteral("publisher.key"));
    const QString publicKey = QString::fromLatin1(run({QStringLiteral("keygen"), secret}).out.trimmed());
    ASSERT_FALSE(publicKey.isEmpty());
    const QString notes = scratch.filePath(QStringLiteral("notes.txt"));
    const auto release = [&](const QByteArray &notesText, const QString &folder = QStringLiteral("release")) {
        EXPECT_TRUE(writeFile(notes, notesText));
        return run({QStringLiteral("release"), QStringLiteral("--key"), secret, QStringLiteral("--version"),
                    QStringLiteral("2.1"), QStringLiteral("--url"), QStringLiteral("https://h.example/2.1/"),
                    QStringLiteral("--notes"), notes, folder});
    };

    // A release folder laid out like a program folder after a run: the user's
    // files are refused, each named; hidden files are skipped, each named.
    const QString files = scratch.filePath(QStringLiteral("release"));
    ASSERT_TRUE(writeFile(files + QStringLiteral("/Help.html"), "<html>2.1</html>\n"));
    ASSERT_TRUE(writeFile(files + QStringLiteral("/data/oldfilm.dat"), QByteArray(500, 'F')));
    ASSERT_TRUE(writeFile(files + QStringLiteral("/.DS_Store"), "finder"));
    ASSERT_TRUE(writeFile(files + QStringLiteral("/data/.oldfilm.dat.swp"), "editor"));
    const QStringList usersFiles{QStringLiteral("JobList.json"), QStringLiteral("Output/film.mp4"),
                                 QStringLiteral("Product.ini"), QStringLiteral("Setup.ini"),
                                 QStringLiteral("User.ini")};
    for (const QString &name : usersFiles) {
        ASSERT_TRUE(writeFile(files + QLatin1Char('/') + name, "the user's"));
    }
    Ran refused = release("Veltrano 2.1\n");
    EXPECT_NE(refused.code, 0);
    EXPECT_TRUE(refused.out.isEmpty());
    for (const QString &name : usersFiles) {
        EXPECT_TRUE(refused.err.contains(name)) << name.toStdString() << ": " << refused.err.toStdString();
    }
    for (const QString &name : usersFiles) {
        QFile::remove(files + QLatin1Char('/') + name);
    }
    const Ran made = release("Veltrano 2.1\nFaster.\n");
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    EXPECT_TRUE(made.err.contains(QStringLiteral("skipped the hidden file .DS_Store"))) << made.err.toStdString();
    EXPECT_TRUE(made.err.contains(QStringLiteral("skipped the hidden file data/.oldfilm.dat.swp")));
    EXPECT_FALSE(made.out.contains(".DS_Store"));
    EXPECT_FALSE(made.out.contains(".swp"));
    const QString upTxt = scratch.filePath(QStringLiteral("up.txt"));
    ASSERT_TRUE(writeFile(upTxt, made.out));
    const Ran verified = run({QStringLiteral("verify"), QStringLiteral("--public-key"), publicKey, upTxt});
    EXPECT_EQ(verified.code, 0) << verified.err.toStdString();
    EXPECT_TRUE(verified.out.contains("Veltrano 2.1\nFaster.\n")) << verified.out.toStdString();
    EXPECT_TRUE(verified.out.contains("data/oldfilm.dat\n             from https://h.example/2.1/data/oldfilm.dat"))
        << verified.out.toStdString();

    // Notes the program would cut, or not show as written, are not signed.
    const struct {
        const char *name;
        QByteArray notes;
    } badNotes[] = {
        {"a download marker", "Veltrano 2.1\nThe <download> button is gone.\n"},
        {"a link marker", "Veltrano 2.1\nSee <link> below.\n"},
        {"longer than 64 KiB", "Veltrano 2.1\n" + QByteArray(70 * 1024, 'n') + "\n"},
        {"not UTF-8", "Veltrano 2.1\nD\xe9j\xe0 vu\n"},
    };
    for (const auto &c : badNotes) {
        const Ran ran = release(c.notes);
        EXPECT_NE(ran.code, 0) << c.name;
        EXPECT_TRUE(ran.out.isEmpty()) << c.name;
        EXPECT_TRUE(ran.err.contains(QStringLiteral("notes"))) << c.name << ": " << ran.err.toStdString();
    }

    // Descriptions signed some other way: verify says what users would get.
    const QString key = publisher.publicText();
    const auto described = [&](const std::function<void(testsign::Description &)> &change) {
        testsign::Description d;
        d.downloads = {{"https://h.example/2.1/Help.html", "xxxxxxxx"}};
        d.files = {testsign::fileEntry(QStringLiteral("Help.html"), "<html>2.1</html>\n")};
        change(d);
        return d.signedBy(publisher);
    };
    const struct {
        const char *name;
        QByteArray text;
        const char *said; // in what verify prints on failure
    } badDescriptions[] = {
        {"a link in the notes of a release with files",
         described([](auto &d) { d.notes = "Veltrano 2.1\nMore at <link>https://h.example/ \n"; }),
         "never fetches"},
        {"a download marker in the notes",
         described([](auto &d) { d.notes = "Veltrano 2.1\nPress <download> in the menu.\n"; }),
         "every user would be told"},
        {"longer than the program reads",
         described([](auto &d) { d.notes = "Veltrano 2.1\n" + QByteArray(1100 * 1024, 'n') + "\n"; }),
         "longer than"},
        {"a file in the user's settings",
         described([](auto &d) {
             d.downloads = {{"https://h.example/2.1/Setup.ini", "xxxxxxxx"}};
             d.files = {testsign::fileEntry(QStringLiteral("Setup.ini"), "[Setup]\n")};
         }),
         "Server is unavailable"},
    };
    for (const auto &c : badDescriptions) {
        ASSERT_TRUE(writeFile(upTxt, c.text));
        const Ran ran = run({QStringLiteral("verify"), QStringLiteral("--public-key"), key, upTxt});
        EXPECT_NE(ran.code, 0) << c.name << ": " << ran.out.toStdString();
        EXPECT_TRUE(ran.err.contains(QString::fromLatin1(c.said))) << c.name << ": " << ran.err.toStdString();
    }
}

// Stages what the converter would have staged for a release of Help.html and
// data/oldfilm.dat, then spoils one part of it.
class UpgraderTest : public UpdateCheckTest
{
  protected:
    const QByteArray newHelp = "new help";
    const QByteArray newFilm = "new film";

    void stage(const testsupport::ProgramFolder &folder, const testsign::Description &d,
               const QVector<std::pair<QString, QByteArray>> &files, const QByteArray &key)
    {
        stageIn(folder.path(), d, files, key);
    }
    void stageIn(const QString &dir, const testsign::Description &d,
                 const QVector<std::pair<QString, QByteArray>> &files, const QByteArray &key)
    {
        ASSERT_TRUE(writeFile(dir + QStringLiteral("/Product.ini"), "[Product]\nUpdateKey=" + key + "\n"));
        const QString staging = dir + QStringLiteral("/Update");
        ASSERT_TRUE(writeFile(staging + QStringLiteral("/up.txt"), d.signedBy(publisher)));
        QByteArray list = "veltrano\r\n";
        for (const auto &[path, bytes] : files) {
            writeFile(staging + QStringLiteral("/files/") + path, bytes);
            list += (staging + QStringLiteral("/files/") + path + QLatin1Char('\t') + dir + QLatin1Char('/') + path)
                        .toUtf8() +
                    "\r\n";
        }
        ASSERT_TRUE(writeFile(dir + QStringLiteral("/Update.dat"), list));
    }

    testsign::Description release() const
    {
        testsign::Description d;
        d.files = {testsign::fileEntry(QStringLiteral("Help.html"), newHelp),
                   testsign::fileEntry(QStringLiteral("data/oldfilm.dat"), newFilm)};
        return d;
    }
};

// The upgrader on staged updates it must not carry out: the installed files
// stay as they were, the staged ones go, the reason is left for the converter,
// and the program still comes back.
TEST_F(UpgraderTest, RefusesAndRestoresOnEveryFault)
{
    const struct {
        const char *name;
        std::function<void(testsign::Description &, QVector<std::pair<QString, QByteArray>> &, QByteArray &)> spoil;
        const char *reason;
    } cases[] = {
        {"a staged file differs from the release", [&](auto &, auto &files, auto &) { files[1].second = "tampered"; },
         "data/oldfilm.dat does not match the signed release"},
        {"a staged file of the right size differs", [&](auto &, auto &files, auto &) { files[1].second = "new fil!"; },
         "data/oldfilm.dat does not match the signed release"},
        {"a file the release does not list",
         [&](auto &, auto &files, auto &) {
             files.append({QStringLiteral("Merge/x.dat"), "x"});
         },
         "the downloaded files are not the release's files"},
        {"a file of the release missing", [&](auto &, auto &files, auto &) { files.removeLast(); },
         "the downloaded files are not the release's files"},
        {"a folder where a file goes",
         [&](auto &d, auto &files, auto &) {
             d.files.append(testsign::fileEntry(QStringLiteral("data/sub"), "x"));
             files.append({QStringLiteral("data/sub"), "x"});
         },
         "data/sub is a folder"},
        {"the user's settings and the update key",
         [&](auto &d, auto &files, auto &) {
             for (const QString &name : {QStringLiteral("Setup.ini"), QStringLiteral("Product.ini")}) {
                 d.files.append(testsign::fileEntry(name, "[Product]\nUpdateKey=another\n"));
                 files.append({name, "[Product]\nUpdateKey=another\n"});
             }
         },
         "the release description cannot be read"},
        {"no update key", [&](auto &, auto &, auto &key) { key = "bad"; },
         "updates are not configured (no update key is set)"},
        {"another publisher's key",
         [&](auto &, auto &, auto &key) { key = testsign::makeKeyPair().publicText().toLatin1(); },
         "the release description is not signed by the publisher"},
        {"expired meanwhile", [&](auto &d, auto &, auto &) { d.expires = QDateTime::currentDateTimeUtc().addSecs(-5); },
         "the release description has expired"},
    };
    for (const auto &c : cases) {
        testsupport::ProgramFolder folder;
        ASSERT_TRUE(folder.isValid());
        replaceProgram(folder);
        const QByteArray oldHelp = readAll(folder.file(QStringLiteral("Help.html")));
        const QByteArray oldFilm = readAll(folder.file(QStringLiteral("data/oldfilm.dat")));
        testsign::Description d = release();
        QVector<std::pair<QString, QByteArray>> files{{QStringLiteral("Help.html"), newHelp},
                                                      {QStringLiteral("data/oldfilm.dat"), newFilm}};
        QByteArray key = publisher.publicText().toLatin1();
        c.spoil(d, files, key);
        QDir().mkpath(folder.file(QStringLiteral("data/sub")));
        ASSERT_TRUE(writeFile(folder.file(QStringLiteral("Setup.ini")), "[Setup]\nUpdate=1\n"));
        stage(folder, d, files, key);

        QProcess upgrader;
        upgrader.start(folder.file(QStringLiteral("Upgrade")), {});
        ASSERT_TRUE(upgrader.waitForFinished(15000));
        EXPECT_EQ(upgrader.exitCode(), 1) << c.name;
        EXPECT_EQ(readAll(folder.file(QStringLiteral("Help.html"))), oldHelp) << c.name;
        EXPECT_EQ(readAll(folder.file(QStringLiteral("data/oldfilm.dat"))), oldFilm) << c.name;
        EXPECT_TRUE(QFileInfo(folder.file(QStringLiteral("data/sub"))).isDir()) << c.name;
        EXPECT_EQ(readAll(folder.file(QStringLiteral("Setup.ini"))), "[Setup]\nUpdate=1\n") << c.name;
        EXPECT_EQ(readAll(folder.file(QStringLiteral("Product.ini"))), "[Product]\nUpdateKey=" + key + "\n") << c.name;
        EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Update")))) << c.name;
        EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Update.dat")))) << c.name;
        const QString result = QString::fromUtf8(readAll(folder.file(QStringLiteral("Update.result"))));
        EXPECT_TRUE(result.contains(QString::fromUtf8(c.reason))) << c.name << ": " << result.toStdString();
        EXPECT_TRUE(result.contains(QStringLiteral("the installed files are unchanged"))) << result.toStdString();
        EXPECT_TRUE(
            testsupport::waitFor([&] { return QFileInfo::exists(folder.file(QStringLiteral("restarted"))); }, 5000))
            << c.name;
    }
}

// A staged file that differs from the signed release: the upgrader refuses it,
// starts the real program again, and the program says why as soon as its
// window is up.
TEST_F(UpgraderTest, RefusalIsShownAtTheNextStart)
{
    testsupport::ProgramFolder folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray oldFilm = readAll(folder.file(QStringLiteral("data/oldfilm.dat")));
    stage(folder, release(), {{QStringLiteral("Help.html"), newHelp}, {QStringLiteral("data/oldfilm.dat"), "tampered"}},
          publisher.publicText().toLatin1());
    const QString messages = scratch.filePath(QStringLiteral("messages.txt"));
    const QProcessEnvironment env = programEnvironment(messages);
    QProcess upgrader;
    upgrader.setProcessEnvironment(env);
    // The program it starts inherits these; a pipe closed with the upgrader would end it at its first word.
    upgrader.setStandardOutputFile(scratch.filePath(QStringLiteral("upgrade.log")));
    upgrader.setStandardErrorFile(scratch.filePath(QStringLiteral("upgrade.log")), QIODevice::Append);
    upgrader.start(folder.file(QStringLiteral("Upgrade")), {});
    ASSERT_TRUE(upgrader.waitForFinished(15000));
    EXPECT_EQ(upgrader.exitCode(), 1);
    EXPECT_EQ(readAll(folder.file(QStringLiteral("data/oldfilm.dat"))), oldFilm);

    // The program the upgrader started holds the converter's lock; its first line is the process number.
    const QString lock = runtimeDir + QStringLiteral("/Zemko_Veltrano.lock");
    const QString expected = QStringLiteral("The update could not be applied: data/oldfilm.dat does not match the "
                                            "signed release; the installed files are unchanged.");
    const bool shown =
        testsupport::waitFor([&] { return QString::fromUtf8(readAll(messages)).contains(expected); }, 60000);
    const qint64 pid = readAll(lock).split('\n').value(0).toLongLong();
    if (pid > 0) {
        ::kill(pid_t(pid), SIGTERM);
        testsupport::waitFor([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }, 10000);
    }
    EXPECT_TRUE(shown) << readAll(messages).toStdString();
    EXPECT_EQ(QString::fromUtf8(readAll(messages)).trimmed(), expected);
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Update.result")))) << "shown once, then gone";
}

// The upgrader stopped by SIGKILL right after each change it makes on disk (the
// test's power cut), then the next start: Upgrade run again, or the converter's
// start (the same replay, called here as the converter calls it).
class InterruptedUpgradeTest : public UpgraderTest
{
  protected:
    const QByteArray oldProgram = "#!/bin/sh\necho old > \"$(dirname \"$0\")/started\"\n";
    const QByteArray newProgram = "#!/bin/sh\necho new > \"$(dirname \"$0\")/started\"\n";
    const QByteArray oldHelp = "old help";
    const QByteArray extra = "a file the update adds";

    // A small installed copy: the real Upgrade, a stand-in converter, the
    // files the release replaces and the list Uninstall reads.
    QString makeFolder(const QString &name)
    {
        const QString dir = scratch.filePath(name);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        EXPECT_TRUE(QFile::copy(testsupport::distDir() + QStringLiteral("/Upgrade"), dir + QStringLiteral("/Upgrade")));
        EXPECT_TRUE(writeFile(dir + QStringLiteral("/veltrano"), oldProgram));
        QFile::setPermissions(dir + QStringLiteral("/veltrano"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_TRUE(writeFile(dir + QStringLiteral("/Help.html"), oldHelp));
        EXPECT_TRUE(writeFile(dir + QStringLiteral("/Uninstall.txt"), uninstallList(dir)));
        return dir;
    }
    static QByteArray uninstallList(const QString &dir)
    {
        return ("Veltrano Uninstall\n" + dir + "/veltrano\n" + dir + "/Help.html\n" + dir + "/Upgrade\n" + dir +
                "/Uninstall.txt\n<DIR>" + dir + "\n")
            .toUtf8();
    }

    // The release: the program and the help replaced, a file in a new folder added.
    void stageRelease(const QString &dir)
    {
        testsign::Description d;
        d.files = {testsign::fileEntry(QStringLiteral("veltrano"), newProgram),
                   testsign::fileEntry(QStringLiteral("Help.html"), newHelp),
                   testsign::fileEntry(QStringLiteral("data/new/extra.dat"), extra)};
        stageIn(dir, d,
                {{QStringLiteral("veltrano"), newProgram},
                 {QStringLiteral("Help.html"), newHelp},
                 {QStringLiteral("data/new/extra.dat"), extra}},
                publisher.publicText().toLatin1());
    }

    // Runs Upgrade in dir; stopAfter > 0: it is killed after that many changes.
    // True when it was killed.
    bool runUpgrade(const QString &dir, int stopAfter)
    {
        QProcess upgrader;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (stopAfter > 0) {
            env.insert(QStringLiteral("VELTRANO_TEST_UPGRADE_STOP_AFTER"), QString::number(stopAfter));
        }
        upgrader.setProcessEnvironment(env);
        upgrader.setStandardOutputFile(QProcess::nullDevice());
        upgrader.setStandardErrorFile(QProcess::nullDevice());
        upgrader.start(dir + QStringLiteral("/Upgrade"), {});
        EXPECT_TRUE(upgrader.waitForFinished(15000));
        return upgrader.exitStatus() == QProcess::CrashExit;
    }

    // The next start: Upgrade again on odd turns, the converter's replay on even ones.
    void nextStart(const QString &dir, int turn)
    {
        if (turn % 2 == 1) {
            EXPECT_FALSE(runUpgrade(dir, 0));
        } else {
            common::update::TUpdateFolder(dir).replay();
        }
    }

    // Nothing of the update is left but what it put in place.
    static QStringList leftovers(const QString &dir)
    {
        QStringList out;
        for (const char *name : {"Update", "Update.dat", "Update.journal", "Update.journal.new"}) {
            if (QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(name))) {
                out.append(QLatin1String(name));
            }
        }
        return out;
    }

    // The whole release is in place, and listed for Uninstall once.
    void expectNew(const QString &dir, int n)
    {
        EXPECT_EQ(readAll(dir + QStringLiteral("/veltrano")), newProgram) << n;
        EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/veltrano")).isExecutable()) << n;
        EXPECT_EQ(readAll(dir + QStringLiteral("/Help.html")), newHelp) << n;
        EXPECT_EQ(readAll(dir + QStringLiteral("/data/new/extra.dat")), extra) << n;
        const QString list = QString::fromUtf8(readAll(dir + QStringLiteral("/Uninstall.txt")));
        EXPECT_EQ(list.count(dir + QStringLiteral("/data/new/extra.dat\n")), 1) << n << list.toStdString();
        EXPECT_EQ(list.count(QStringLiteral("<DIR>") + dir + QStringLiteral("/data/new\n")), 1) << n;
        EXPECT_EQ(list.count(QStringLiteral("<DIR>") + dir + QStringLiteral("/data\n")), 1) << n;
        EXPECT_EQ(leftovers(dir), QStringList()) << n;
    }

    // Every earlier file is back, nothing the update made is left.
    void expectOld(const QString &dir, int n)
    {
        EXPECT_EQ(readAll(dir + QStringLiteral("/veltrano")), oldProgram) << n;
        EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/veltrano")).isExecutable()) << n;
        EXPECT_EQ(readAll(dir + QStringLiteral("/Help.html")), oldHelp) << n;
        EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/data"))) << n;
        EXPECT_EQ(readAll(dir + QStringLiteral("/Uninstall.txt")), uninstallList(dir)) << n;
        EXPECT_EQ(leftovers(dir), QStringList()) << n;
    }

    static QByteArray journalOf(const QString &dir) { return readAll(dir + QStringLiteral("/Update.journal")); }
};

// Killed after each change, the update is finished at the next start, and the
// converter says so once (when the replay did the finishing).
TEST_F(InterruptedUpgradeTest, KilledAtEveryStepIsFinishedAtTheNextStart)
{
    int n = 1;
    for (;; ++n) {
        ASSERT_LT(n, 40) << "the upgrader never ran to its end";
        const QString dir = makeFolder(QStringLiteral("kill%1").arg(n));
        stageRelease(dir);
        if (!runUpgrade(dir, n)) {
            // Past its last change: the update ran through, nothing to replay.
            expectNew(dir, n);
            EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/Update.result")));
            EXPECT_TRUE(testsupport::waitFor(
                [&] { return readAll(dir + QStringLiteral("/started")) == "new\n"; }, 5000));
            break;
        }
        const bool replacing = journalOf(dir).contains("\nstate replacing\n");
        nextStart(dir, n);
        expectNew(dir, n);
        const QByteArray result = readAll(dir + QStringLiteral("/Update.result"));
        if (replacing) {
            EXPECT_EQ(result, "applied\tThe update to version 2.1 was interrupted while its files were being "
                              "replaced; it has been completed now.\n")
                << n;
        } else {
            EXPECT_EQ(result, "<missing>") << n << ": the update was over, only its leftovers went";
        }
    }
    // Stopped at least once after each move.
    EXPECT_GT(n, 9);
}

// Killed after each change, and then one file of the release no longer
// matches (damaged staged, or damaged in place): every earlier file comes back.
TEST_F(InterruptedUpgradeTest, KilledAndDamagedIsRolledBackAtTheNextStart)
{
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 40) << "the upgrader never ran to its end";
        const QString dir = makeFolder(QStringLiteral("damaged%1").arg(n));
        stageRelease(dir);
        if (!runUpgrade(dir, n)) {
            break; // past its last change
        }
        const bool replacing = journalOf(dir).contains("\nstate replacing\n");
        const QString staged = dir + QStringLiteral("/Update/files/data/new/extra.dat");
        ASSERT_TRUE(writeFile(QFileInfo::exists(staged) ? staged : dir + QStringLiteral("/data/new/extra.dat"),
                              "a file the updatf adds"));
        nextStart(dir, n);
        if (!replacing) {
            continue; // the update was over before the damage: nothing was left to check
        }
        expectOld(dir, n);
        const QString result = QString::fromUtf8(readAll(dir + QStringLiteral("/Update.result")));
        EXPECT_EQ(result, QStringLiteral("the update to version 2.1 was interrupted while its files were being "
                                         "replaced, and data/new/extra.dat is missing or does not match the signed "
                                         "release; the earlier files were put back.\n"))
            << n;
    }
}

// The roll-back itself killed after each of its changes, then replayed again.
TEST_F(InterruptedUpgradeTest, RollBackKilledAtEveryStepStillEndsWithTheEarlierFiles)
{
    int m = 1;
    for (;; ++m) {
        ASSERT_LT(m, 40) << "the roll-back never ran to its end";
        const QString dir = makeFolder(QStringLiteral("rollback%1").arg(m));
        stageRelease(dir);
        ASSERT_TRUE(runUpgrade(dir, 6)); // the program and the help replaced, the new file still staged
        ASSERT_TRUE(writeFile(dir + QStringLiteral("/Update/files/data/new/extra.dat"), "damaged"));
        if (!runUpgrade(dir, m)) {
            expectOld(dir, m);
            break;
        }
        nextStart(dir, m);
        expectOld(dir, m);
        EXPECT_TRUE(QString::fromUtf8(readAll(dir + QStringLiteral("/Update.result")))
                        .endsWith(QStringLiteral("; the earlier files were put back.\n")))
            << m;
    }
    EXPECT_GT(m, 5);
}

// Through the real program: an update killed after its first file was replaced
// is finished as the converter starts, and the window says so. A release that
// brings the program itself replaces the file the converter runs from: the one
// now in place is started instead.
TEST_F(InterruptedUpgradeTest, TheConvertersStartFinishesItAndSaysSo)
{
    testsupport::ProgramFolder folder;
    ASSERT_TRUE(folder.isValid());
    const QString dir = folder.path();
    const QByteArray key = publisher.publicText().toLatin1();
    testsign::Description d;
    d.files = {testsign::fileEntry(QStringLiteral("Help.html"), newHelp),
               testsign::fileEntry(QStringLiteral("data/oldfilm.dat"), newFilm)};
    stageIn(dir, d, {{QStringLiteral("Help.html"), newHelp}, {QStringLiteral("data/oldfilm.dat"), newFilm}}, key);
    ASSERT_TRUE(runUpgrade(dir, 3)); // the journal, the help's backup, the help replaced
    ASSERT_EQ(readAll(folder.file(QStringLiteral("Help.html"))), newHelp);
    ASSERT_NE(readAll(folder.file(QStringLiteral("data/oldfilm.dat"))), newFilm);

    const QString messages = scratch.filePath(QStringLiteral("messages.txt"));
    const QProcessEnvironment env = programEnvironment(messages);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(folder.file(QStringLiteral("veltrano")), {});
    const QString expected = QStringLiteral("The update to version 2.1 was interrupted while its files were being "
                                            "replaced; it has been completed now.");
    const bool shown =
        testsupport::waitFor([&] { return QString::fromUtf8(readAll(messages)).contains(expected); }, 60000);
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(20000));
    EXPECT_TRUE(shown) << readAll(messages).toStdString();
    EXPECT_EQ(readAll(folder.file(QStringLiteral("Help.html"))), newHelp);
    EXPECT_EQ(readAll(folder.file(QStringLiteral("data/oldfilm.dat"))), newFilm);
    EXPECT_EQ(leftovers(dir), QStringList());
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Update.result")))) << "shown once, then gone";

    // Version 2.2 brings the program itself; stopped before anything moved.
    testsign::Description program22;
    program22.version = QStringLiteral("2.2");
    program22.files = {testsign::fileEntry(QStringLiteral("veltrano"), newProgram)};
    stageIn(dir, program22, {{QStringLiteral("veltrano"), newProgram}}, key);
    ASSERT_TRUE(runUpgrade(dir, 1));
    QProcess old;
    old.setProcessEnvironment(env);
    old.setStandardOutputFile(QProcess::nullDevice());
    old.setStandardErrorFile(QProcess::nullDevice());
    old.start(folder.file(QStringLiteral("veltrano")), {});
    ASSERT_TRUE(old.waitForFinished(30000));
    EXPECT_EQ(old.exitCode(), 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return readAll(folder.file(QStringLiteral("started"))) == "new\n"; }, 5000));
    EXPECT_EQ(readAll(folder.file(QStringLiteral("veltrano"))), newProgram);
    EXPECT_EQ(leftovers(dir), QStringList());
    // The program now in place shows it (this stand-in does not).
    EXPECT_EQ(readAll(folder.file(QStringLiteral("Update.result"))),
              "applied\tThe update to version 2.2 was interrupted while its files were being replaced; it has been "
              "completed now.\n");
}

// An upgrader that cannot be started: the program says why and goes on, the
// checked downloads stay, and the next try uses them without fetching again.
TEST_F(UpdateCheckTest, UpgraderThatCannotStartKeepsTheProgramAndTheDownload)
{
    const QString dir = scratch.filePath(QStringLiteral("program"));
    QDir().mkpath(dir);
    const QString upgrader = dir + QStringLiteral("/Upgrade");
    ASSERT_TRUE(writeFile(upgrader, "#!/bin/sh\nexit 0\n"));
    QFile::setPermissions(upgrader, QFile::ReadOwner | QFile::WriteOwner); // not executable
    QString why;
    EXPECT_FALSE(app::realShell()->startDetached(upgrader, {}, &why));
    EXPECT_FALSE(why.isEmpty());

    const QByteArray help = "<html>2.1</html>\n";
    makeDialogs(dir);
    const auto d = releaseOf({{QStringLiteral("Help.html"), help, "/files/Help.html"}});
    serveDescription(d.signedBy(publisher));
    const QString cannot = QStringLiteral("The update cannot be installed: \"%1\" could not be started (%2). Veltrano "
                                          "goes on as it is; the downloaded files are kept, and \"Update Now\" uses "
                                          "them once the upgrader can be started.");
    prefs->Button_nowClick();
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("Veltrano 2.1\n"), cannot.arg(upgrader, "it is not executable")}));
    EXPECT_EQ(rec.messages.shown.value(1).kind, IMessages::Kind::Error);
    EXPECT_TRUE(rec.shell.started.isEmpty());
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(readAll(dir + QStringLiteral("/Update/files/Help.html")), help);
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/Update.dat")));
    EXPECT_EQ(fileRequests().size(), 2); // its length, then the file

    // Executable now, but the system refuses to start it.
    QFile::setPermissions(upgrader, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    rec.messages.shown.clear();
    rec.shell.startError = QStringLiteral("Exec format error");
    server.requests.clear();
    prefs->Button_nowClick();
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("Veltrano 2.1\n"), FinishedText,
                                    cannot.arg(upgrader, rec.shell.startError)}));
    EXPECT_EQ(ended, 0);
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/Update.dat")));
    EXPECT_EQ(readAll(dir + QStringLiteral("/Update/files/Help.html")), help);
    EXPECT_EQ(fileRequests(), QStringList()) << "the kept file is not fetched again";

    // It starts: the program hands over and ends.
    rec.messages.shown.clear();
    rec.shell.startError.clear();
    rec.shell.started.clear();
    prefs->Button_nowClick();
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("Veltrano 2.1\n"), FinishedText}));
    EXPECT_EQ(rec.shell.started, QStringList{upgrader});
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(readAll(dir + QStringLiteral("/Update.dat")),
              "veltrano\r\n" + (dir + "/Update/files/Help.html\t" + dir + "/Help.html\r\n").toUtf8());
    EXPECT_EQ(fileRequests(), QStringList());
}

// Release notes of a megabyte scroll in a box that fits the screen, with its
// buttons on it; the box shows them all.
TEST_F(UpdateCheckTest, LongNotesScrollInABoxThatFitsTheScreen)
{
    makeDialogs(scratch.path());
    auto d = releaseOf({{QStringLiteral("Help.html"), "help", "/files/Help.html"}});
    d.notes = "Veltrano 2.1\n" + QByteArray(100000, 'w') + "\n";
    while (d.notes.size() < 1000000) {
        d.notes += "Another line of the notes, one of many.\n";
    }
    const QByteArray served = d.signedBy(publisher);
    ASSERT_LE(served.size(), common::release::MaxDescriptionBytes);
    serveDescription(served);
    app::IMessages *recorder = app::platform().messages;
    app::platform().messages = app::realMessages();
    bool seen = false;
    QRect box;
    QRect screen;
    QStringList buttonsOnScreen;
    qsizetype shownLength = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == update || seen) {
            return;
        }
        seen = true;
        box = modal->frameGeometry();
        screen = modal->screen()->availableGeometry();
        for (QPushButton *button : modal->findChildren<QPushButton *>()) {
            const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
            if (button->isVisible() && screen.contains(at)) {
                buttonsOnScreen.append(button->text().remove(QLatin1Char('&')));
            }
        }
        if (auto *view = modal->findChild<QPlainTextEdit *>()) {
            shownLength = view->toPlainText().size();
        }
        modal->close(); // Cancel
    });
    watch.start(20);
    prefs->Button_nowClick();
    watch.stop();
    app::platform().messages = recorder;
    ASSERT_TRUE(seen);
    EXPECT_TRUE(screen.contains(box)) << box.width() << 'x' << box.height();
    buttonsOnScreen.sort();
    EXPECT_EQ(buttonsOnScreen, (QStringList{QStringLiteral("Cancel"), QStringLiteral("OK")}));
    EXPECT_EQ(shownLength, d.notes.size());
    EXPECT_EQ(fileRequests(), QStringList()) << "Cancel fetches nothing";
}

// The start-day schedule on the real main window: it counts in Setup.ini and,
// when the interval is reached and automatic checking is on, asks the server
// in the background without showing anything.
TEST_F(UpdateCheckTest, ScheduleOnTheMainWindowCountsStartDaysAndChecksSilently)
{
    testsupport::ProgramFolder folder;
    ASSERT_TRUE(folder.isValid());
    testsign::Description same;
    same.version = QStringLiteral("2.0");
    serveDescription(same.signedBy(publisher));
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const struct {
        const char *date;
        int count;
        bool automatic;
        int interval;
        int expectedCount;
        bool asks;
    } cases[] = {
        {"2010-02-02", 5, true, 1, 6, false},  // the sixth start day of a week
        {"2010-02-02", 6, true, 1, 0, true},   // the seventh: the check runs
        {"2010-02-02", 6, false, 1, 0, false}, // reset even while checking is off
        {"today", 6, true, 1, 6, false},       // a second start on the same day counts nothing
        {"2010-02-02", 0, true, 0, 0, true},   // every day
        {"2010-02-02", 28, true, 2, 29, false},
    };
    for (const auto &c : cases) {
        QFile::remove(folder.file(QStringLiteral("Setup.ini")));
        {
            settings::SetupIni ini(folder.path());
            ini.setDate(qstrcmp(c.date, "today") == 0 ? today : QString::fromLatin1(c.date));
            ini.setDateCount(c.count);
            ini.setUpdate(c.automatic);
            ini.setAutoupdate(c.interval);
        }
        ASSERT_TRUE(
            writeFile(folder.file(QStringLiteral("Product.ini")), productIni(publisher.publicText().toLatin1())));
        auto form = std::make_unique<TForm1>(folder.path());
        ASSERT_TRUE(form->created());
        form->Form_Preferences = new TForm_Preferences(folder.path(), form.get());
        form->Form_About = new TForm_About(form.get());
        form->Form_Update = new TForm_Update(form.get(), folder.path());
        server.requests.clear();
        rec.messages.shown.clear();
        form->RunUpdateSchedule();
        const settings::SetupIni ini(folder.path());
        EXPECT_EQ(ini.dateCount(), c.expectedCount) << c.date << ' ' << c.count;
        EXPECT_EQ(ini.date(), today);
        // Nothing is asked while the window is still being shown.
        EXPECT_TRUE(server.requests.isEmpty());
        if (c.asks) {
            EXPECT_TRUE(testsupport::waitFor([&] { return !server.requests.isEmpty(); }, 5000));
            EXPECT_TRUE(testsupport::waitFor([&] { return !form->Form_Update->http.BackgroundRunning(); }, 10000));
        }
        QThread::msleep(50);
        QCoreApplication::processEvents();
        EXPECT_EQ(server.requests.size(), c.asks ? 1 : 0) << c.date << ' ' << c.count;
        EXPECT_TRUE(rec.messages.shown.isEmpty());
        EXPECT_TRUE(form->Form_Preferences->Button_now->isEnabled());
    }
}

// The main window with its update dialogs, as start-up makes it, on a copy
// of the program folder where today's start makes the check due.
class MainWindowCheckTest : public UpdateCheckTest
{
  protected:
    void SetUp() override
    {
        UpdateCheckTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        settings::SetupIni ini(folder.path());
        ini.setDate(QStringLiteral("2010-02-02"));
        ini.setDateCount(0);
        ini.setUpdate(true);
        ini.setAutoupdate(0); // every day
        ASSERT_TRUE(
            writeFile(folder.file(QStringLiteral("Product.ini")), productIni(publisher.publicText().toLatin1())));
        form = std::make_unique<TForm1>(folder.path());
        ASSERT_TRUE(form->created());
        form->Form_Preferences = new TForm_Preferences(folder.path(), form.get());
        form->Form_About = new TForm_About(form.get());
        form->Form_Update = new TForm_Update(form.get(), folder.path());
        form->Form_Update->http.idleTimeoutMs = 3000;
        form->Form_Update->http.wholeTimeoutMs = 6000;
    }
    testsupport::ProgramFolder folder;
    std::unique_ptr<TForm1> form;
};

// A server that drips one byte every two seconds cannot hold the window back:
// it is on screen at once and answers while the check waits in the background,
// which then ends in silence with nothing left behind.
TEST_F(MainWindowCheckTest, DripFedServerNeverHoldsTheWindowBack)
{
    Route drip;
    drip.body = "2.1\nslow notes\n<download>\n<end>\n";
    drip.bytesPerTick = 1;
    drip.tickMs = 2000;
    server.routes[DescriptionRoute] = drip;
    form->show();
    // Showing did not wait for the server: the check has not even asked yet,
    // or its answer is still dripping in.
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(server.requests.isEmpty() || form->Form_Update->http.BackgroundRunning());
    ASSERT_TRUE(testsupport::waitFor([&] { return !server.requests.isEmpty(); }, 5000));
    // The check is under way and the window goes on working.
    EXPECT_TRUE(form->Form_Update->http.BackgroundRunning());
    EXPECT_TRUE(form->windowHandle() && form->windowHandle()->isExposed());
    int ticks = 0;
    QTimer ui;
    QObject::connect(&ui, &QTimer::timeout, [&] { ++ticks; });
    ui.start(100);
    EXPECT_TRUE(testsupport::waitFor([&] { return !form->Form_Update->http.BackgroundRunning(); }, 15000));
    EXPECT_GE(ticks, 20);
    EXPECT_TRUE(rec.messages.shown.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Update"))));
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Update.dat"))));
    form->close();
}

// An offer that arrives while a dialog is open waits until it is closed.
TEST_F(MainWindowCheckTest, NotesWaitForTheOpenDialog)
{
    testsign::Description d = releaseOf({});
    d.link = "https://www.example.com/new";
    serveDescription(d.signedBy(publisher));
    bool dialogOpen = false;
    bool shownWhileOpen = false;
    rec.messages.onShow = [&] { shownWhileOpen = shownWhileOpen || dialogOpen; };
    form->show();
    QDialog other(form.get());
    QTimer::singleShot(0, &other, [&] {
        dialogOpen = true;
        // Once the description has arrived, the dialog stays a while longer
        // (more than the check's retry interval), then closes.
        QTimer watch;
        QElapsedTimer arrived;
        QObject::connect(&watch, &QTimer::timeout, &other, [&] {
            const bool fetched = !server.requests.isEmpty() && !form->Form_Update->http.BackgroundRunning();
            if (fetched && !arrived.isValid()) {
                arrived.start();
            }
            if (arrived.isValid() && arrived.elapsed() > 1200) {
                dialogOpen = false;
                other.accept();
            }
        });
        watch.start(50);
        other.exec();
    });
    EXPECT_TRUE(testsupport::waitFor([&] { return !rec.messages.shown.isEmpty(); }, 10000));
    EXPECT_FALSE(shownWhileOpen);
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Veltrano 2.1\n\n")});
    EXPECT_EQ(rec.shell.opened, QStringList{QStringLiteral("https://www.example.com/new")});
    form->close();
}

// Upgrade leaves its reason; the converter shows it once the window is up, and only once.
TEST_F(MainWindowCheckTest, UpgradersReasonIsShownOnceTheWindowIsUp)
{
    ASSERT_TRUE(writeFile(folder.file(QStringLiteral("Update.result")), "Help.html cannot be replaced: No space\n"));
    ASSERT_TRUE(writeFile(folder.file(QStringLiteral("Product.ini")), "[Product]\n")); // no check to mix in
    bool visibleWhenShown = false;
    rec.messages.onShow = [&] { visibleWhenShown = form->isVisible(); };
    form->show();
    EXPECT_TRUE(rec.messages.shown.isEmpty()) << "nothing is said before the window is up";
    ASSERT_TRUE(testsupport::waitFor([&] { return !rec.messages.shown.isEmpty(); }, 5000));
    EXPECT_TRUE(visibleWhenShown);
    EXPECT_EQ(rec.messages.shown[0].kind, IMessages::Kind::Error);
    EXPECT_EQ(texts(),
              QStringList{QStringLiteral("The update could not be applied: Help.html cannot be replaced: No space")});
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Update.result"))));
    form->close();
}

} // namespace
