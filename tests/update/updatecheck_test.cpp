// The update check and download through the real dialogs against a local
// server, and the upgrader run on a private copy of the program folder.
#include "app/appstyle.h"
#include "app/tform1.h"
#include "app/tform_about.h"
#include "httpfixture.h"
#include "settings/recorders.h"
#include "settings/setupini.h"
#include "settings/tform_preferences.h"
#include "settings/tform_update.h"
#include "signing.h"
#include "testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLockFile>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using app::IMessages;
using testhttp::HttpFixture;
using testhttp::Route;

namespace {

const QString NoUpdates = QStringLiteral("No updates available now!");
const QString NetworkText = QStringLiteral("Can not updating, please check your network connection!");
const QString DownloadText = QStringLiteral("Downloading error! Please try again later.");
const QString FinishedText = QStringLiteral("Downloading finished, the software will restart to complete update.");
const QString ServerText = QStringLiteral("Server is unavailable, please try again later!");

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

    void makeDialogs(const QString &dir)
    {
        programDir = dir;
        ASSERT_TRUE(writeFile(dir + QStringLiteral("/Product.ini"),
                              "[Product]\nUpdateHost=" + server.base().toUtf8() +
                                  "\nUpdateKey=" + publisher.publicText().toLatin1() + "\n"));
        owner = std::make_unique<QWidget>();
        prefs = new TForm_Preferences(dir, owner.get());
        update = new TForm_Update(owner.get(), dir);
        about = new TForm_About(owner.get());
        update->programName = QStringLiteral("veltrano");
        update->http.idleTimeoutMs = 1500;
        update->http.wholeTimeoutMs = 5000;
        update->endApplication = [this] { ++ended; };
    }

    void serveDescription(const QByteArray &text) { server.routes["/update/veltrano/up.txt"].body = text; }

    void serveSigned(const QByteArray &path, const QByteArray &bytes, const testsign::KeyPair &key)
    {
        server.routes[path].body = bytes;
        server.routes[path + ".sig"].body = testsign::sign(bytes, key);
    }

    QStringList texts() const
    {
        QStringList out;
        for (const auto &e : rec.messages.shown) {
            out.append(e.text);
        }
        return out;
    }

    bool noUpdateLeftovers() const
    {
        return !QFileInfo::exists(programDir + QStringLiteral("/Update")) &&
               !QFileInfo::exists(programDir + QStringLiteral("/Update.dat")) && rec.shell.started.isEmpty() &&
               ended == 0;
    }

    HttpFixture server;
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
    const struct {
        const char *description; // nullptr: not served
        bool manual;
        QStringList expected;
        const char *own = "2.0";
    } cases[] = {
        {"2.0\nsame\n<download>\nhttp://h/a\nxxxxxxxx\n<end>\n", true, {NoUpdates}},
        {"2.0\nsame\n", false, {}},
        {"2.10\nolder than 2.9\n<download>\n<end>\n", true, {NoUpdates}, "2.9"},
        {"two point one\n<download>\n<end>\n", true, {NoUpdates}},
        {"2,1\n", true, {NoUpdates}},
        {"1e9\n", true, {NoUpdates}},
        {"nan\n", true, {NoUpdates}},
        {"", true, {NoUpdates}},
        {"\x7f\x45\x4c\x46\x02\x01\x01\x00garbage", true, {NoUpdates}},
        {nullptr, true, {NetworkText}},
        {nullptr, false, {}},
        {"2.1\nnotes but no list\n", true, {}},
        {"2.1\nnotes\n<download>\nhttp://h/a.dat\nxxxxxxxx\n", true, {QString(ServerText)}},
        {"2.1\nnotes\n<download>\nhttp://h/a.dat\nxxxxxxxx\n", false, {QString(ServerText)}},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        makeDialogs(dir.path());
        server.routes.clear();
        if (c.description) {
            serveDescription(QByteArray(c.description));
        }
        about->ver->setText(QString::fromLatin1(c.own));
        rec.messages.shown.clear();
        if (c.manual) {
            prefs->show();
        }
        prefs->Button_nowClick();
        EXPECT_EQ(texts(), c.expected) << (c.description ? c.description : "<no server answer>") << " manual "
                                       << c.manual;
        EXPECT_TRUE(prefs->Button_now->isEnabled());
        EXPECT_FALSE(QApplication::overrideCursor());
        EXPECT_TRUE(noUpdateLeftovers());
        prefs->hide();
    }
}

TEST_F(UpdateCheckTest, TenMegabyteDescriptionIsRefusedAsUnreachable)
{
    makeDialogs(scratch.path());
    serveDescription("9.0\n" + QByteArray(10 * 1024 * 1024, 'n'));
    prefs->show();
    prefs->Button_nowClick();
    EXPECT_EQ(texts(), QStringList{NetworkText});
}

TEST_F(UpdateCheckTest, LinkOpensTheWebPageAfterOkAndDownloadsNothing)
{
    makeDialogs(scratch.path());
    serveDescription("2.1\nA new version is out.\n<link>https://www.example.com/new\n<download>\n"
                     "http://h/veltrano\nxxxxxxxx\n<end>\n");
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
}

TEST_F(UpdateCheckTest, ServerThatNeverAnswersLeavesTheInterfaceAlive)
{
    makeDialogs(scratch.path());
    Route silent;
    silent.neverAnswer = true;
    server.routes["/update/veltrano/up.txt"] = silent;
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
    server.routes["/update/veltrano/up.txt"] = slow;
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

TEST_F(UpdateCheckTest, BadEntriesStopTheUpdateBeforeAnyByteIsWrittenOutside)
{
    const QByteArray file = "payload";
    const struct {
        const char *name;
        QByteArray list; // after "<download>\n"
        QStringList expected;
    } cases[] = {
        {"parent folders", "%1/files/x.dat\nxxxxxxxx..\\..\\x\n<end>\n", {DownloadText}},
        {"encoded dots", "%1/files/%2e%2e\nxxxxxxxx\n<end>\n", {DownloadText}},
        {"no file name", "%1/files/\nxxxxxxxx\n<end>\n", {NetworkText}}, // the server has nothing there
        {"no length", "%1/nolength/x.dat\nxxxxxxxx\n<end>\n", {NetworkText}},
        {"404", "%1/files/missing.dat\nxxxxxxxx\n<end>\n", {NetworkText}},
        {"short body", "%1/short/x.dat\nxxxxxxxx\n<end>\n", {DownloadText}},
        {"unsigned", "%1/files/x.dat\nxxxxxxxx\n%1/unsigned/y.dat\nxxxxxxxx\n<end>\n", {DownloadText}},
        {"foreign signature", "%1/foreign/z.dat\nxxxxxxxx\n<end>\n", {DownloadText}},
    };
    serveSigned("/files/x.dat", file, publisher);
    server.routes["/unsigned/y.dat"].body = file;
    // However the client spells the dotted name, the server has a file for it:
    // the refusal must come from the folder rule, not from a missing file.
    for (const QByteArray path : {"/files/%2e%2e", "/files/..", "/", "/files/%2E%2E"}) {
        server.routes[path].body = file;
    }
    serveSigned("/foreign/z.dat", file, testsign::makeKeyPair());
    Route nolength;
    nolength.body = file;
    nolength.contentLength = -2;
    server.routes["/nolength/x.dat"] = nolength;
    Route shortBody;
    shortBody.body = file;
    shortBody.contentLength = 100;
    server.routes["/short/x.dat"] = shortBody;

    for (const auto &c : cases) {
        QTemporaryDir outer;
        const QString dir = outer.filePath(QStringLiteral("prog/inner"));
        QDir().mkpath(dir);
        makeDialogs(dir);
        // A staging folder left as a link to elsewhere: the link goes, never what it points to.
        const QString elsewhere = outer.filePath(QStringLiteral("elsewhere/keep.txt"));
        ASSERT_TRUE(writeFile(elsewhere, "keep"));
        ASSERT_TRUE(QFile::link(outer.filePath(QStringLiteral("elsewhere")), dir + QStringLiteral("/Update")));
        serveDescription("2.1\nnotes\n<download>\n" + QString::fromLatin1(c.list).arg(server.base()).toUtf8());
        rec.messages.shown.clear();
        prefs->Button_nowClick();
        QStringList expected{QStringLiteral("notes\n")};
        expected += c.expected;
        EXPECT_EQ(texts(), expected) << c.name;
        EXPECT_TRUE(noUpdateLeftovers()) << c.name;
        EXPECT_FALSE(update->isVisible());
        // Only the Product.ini the test wrote: nothing beside or above the program folder.
        EXPECT_EQ(readAll(elsewhere), "keep") << c.name;
        EXPECT_EQ(QDir(outer.filePath(QStringLiteral("elsewhere"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("keep.txt")})
            << c.name;
        EXPECT_EQ(QDir(outer.filePath(QStringLiteral("prog"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("inner")})
            << c.name;
        EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Product.ini")})
            << c.name;
    }
}

TEST_F(UpdateCheckTest, CancelBeforeTheFirstByteClosesWithoutQuestion)
{
    makeDialogs(scratch.path());
    Route late;
    late.body = QByteArray(100, 'l');
    late.firstByteDelayMs = 30000;
    server.routes["/late/x.dat"] = late;
    serveDescription("2.1\nnotes\n<download>\n" + server.url(QStringLiteral("/late/x.dat")).toUtf8() +
                     "\nxxxxxxxx\n<end>\n");
    QTimer::singleShot(1200, update->bsSkinButton2, &QPushButton::click);
    QElapsedTimer clock;
    clock.start();
    prefs->Button_nowClick();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(texts(), QStringList{QStringLiteral("notes\n")});
    EXPECT_TRUE(update->UpdateCancelled);
    EXPECT_FALSE(update->isVisible());
    EXPECT_TRUE(noUpdateLeftovers());
}

TEST_F(UpdateCheckTest, CancelDuringTheDownloadAsksFirst)
{
    makeDialogs(scratch.path());
    Route slow;
    slow.body = QByteArray(200, 's');
    slow.bytesPerTick = 1;
    slow.tickMs = 20;
    server.routes["/slow/x.dat"] = slow;
    serveDescription("2.1\nnotes\n<download>\n" + server.url(QStringLiteral("/slow/x.dat")).toUtf8() +
                     "\nxxxxxxxx\n<end>\n");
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

// The whole road: a signed new Help.html and data/oldfilm.dat are served,
// downloaded into the staging folder, the program ends, the upgrader waits for
// the converter's lock, replaces both files and starts the program again.
TEST_F(UpdateCheckTest, HappyPathDownloadsStagesAndTheUpgraderReplaces)
{
    testsupport::ProgramFolder folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QFileInfo(folder.file(QStringLiteral("Upgrade"))).isExecutable());
    // A stand-in for the converter: it only says that it was started.
    const QString marker = folder.file(QStringLiteral("restarted"));
    QFile::remove(folder.file(QStringLiteral("veltrano")));
    ASSERT_TRUE(writeFile(folder.file(QStringLiteral("veltrano")),
                          "#!/bin/sh\necho started > \"$(dirname \"$0\")/restarted\"\n"));
    QFile::setPermissions(folder.file(QStringLiteral("veltrano")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(folder.file(QStringLiteral("Help.html")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const QByteArray oldHelp = readAll(folder.file(QStringLiteral("Help.html")));
    const QByteArray newHelp = "<html><body>Veltrano 2.1 help</body></html>\n";
    const QByteArray newFilm = QByteArray(3000, 'F') + "new old film";
    ASSERT_NE(oldHelp, newHelp);

    makeDialogs(folder.path());
    serveSigned("/files/Help.html", newHelp, publisher);
    serveSigned("/files/oldfilm.dat", newFilm, publisher);
    serveDescription("2.1\nVeltrano 2.1\n<download>\n" + server.url(QStringLiteral("/files/Help.html")).toUtf8() +
                     "\nxxxxxxxx\n" + server.url(QStringLiteral("/files/oldfilm.dat")).toUtf8() +
                     "\nxxxxxxxx\\data\n<end>\n");
    prefs->Button_nowClick();

    EXPECT_EQ(texts(), (QStringList{QStringLiteral("Veltrano 2.1\n"), FinishedText}));
    EXPECT_EQ(rec.shell.started, QStringList{folder.file(QStringLiteral("Upgrade"))});
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(update->Gauge1->text(), QStringLiteral("100 %"));
    const QString staging = folder.file(QStringLiteral("Update"));
    EXPECT_EQ(readAll(folder.file(QStringLiteral("Update.dat"))),
              "veltrano\r\n" + (staging + "/Help.html\t" + folder.file(QStringLiteral("Help.html"))).toUtf8() + "\r\n" +
                  (staging + "/data/oldfilm.dat\t" + folder.file(QStringLiteral("data/oldfilm.dat"))).toUtf8() +
                  "\r\n");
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
    EXPECT_EQ(QFileInfo(folder.file(QStringLiteral("Help.html"))).permissions() & 0x7077,
              (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther) & 0x7077);
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Update.dat"))));
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(marker) && clock.elapsed() < 5000) {
        QThread::msleep(50);
    }
    EXPECT_TRUE(QFileInfo::exists(marker)) << "the program was not started again";
}

// The upgrader on lists it must not carry out: the installed files stay as
// they were, the staged ones go, and the program still comes back.
TEST_F(UpdateCheckTest, UpgraderRefusesAndRestoresOnEveryFault)
{
    const QByteArray newHelp = "new help";
    const QByteArray newFilm = "new film";
    enum Fault { Tampered, Outside, FolderTarget, NoKey };
    for (const Fault fault : {Tampered, Outside, FolderTarget, NoKey}) {
        testsupport::ProgramFolder folder;
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(writeFile(
            folder.file(QStringLiteral("Product.ini")),
            "[Product]\nUpdateKey=" + (fault == NoKey ? QByteArray("bad") : publisher.publicText().toLatin1()) + "\n"));
        const QByteArray oldHelp = readAll(folder.file(QStringLiteral("Help.html")));
        const QByteArray oldFilm = readAll(folder.file(QStringLiteral("data/oldfilm.dat")));
        const QString staging = folder.file(QStringLiteral("Update"));
        const auto stage = [&](const QString &rel, const QByteArray &bytes) {
            writeFile(staging + QLatin1Char('/') + rel, bytes);
            writeFile(staging + QLatin1Char('/') + rel + QStringLiteral(".sig"), testsign::sign(bytes, publisher));
        };
        stage(QStringLiteral("Help.html"), newHelp);
        stage(QStringLiteral("data/oldfilm.dat"), newFilm);
        QString secondTarget = folder.file(QStringLiteral("data/oldfilm.dat"));
        if (fault == Tampered) {
            writeFile(staging + QStringLiteral("/data/oldfilm.dat"), "tampered");
        } else if (fault == Outside) {
            secondTarget = scratch.filePath(QStringLiteral("outside.dat"));
        } else if (fault == FolderTarget) {
            secondTarget = folder.file(QStringLiteral("Merge")); // a folder cannot be replaced: roll back Help.html
        }
        writeFile(folder.file(QStringLiteral("Update.dat")),
                  "veltrano\r\n" + (staging + "/Help.html\t" + folder.file(QStringLiteral("Help.html"))).toUtf8() +
                      "\r\n" + (staging + "/data/oldfilm.dat\t" + secondTarget).toUtf8() + "\r\n");
        QFile::remove(folder.file(QStringLiteral("veltrano")));
        writeFile(folder.file(QStringLiteral("veltrano")), "#!/bin/sh\ntrue\n");
        QFile::setPermissions(folder.file(QStringLiteral("veltrano")), QFile::ReadOwner | QFile::ExeOwner);

        QProcess upgrader;
        upgrader.start(folder.file(QStringLiteral("Upgrade")), {});
        ASSERT_TRUE(upgrader.waitForFinished(15000));
        EXPECT_EQ(upgrader.exitCode(), 1) << fault;
        EXPECT_EQ(readAll(folder.file(QStringLiteral("Help.html"))), oldHelp) << fault;
        EXPECT_EQ(readAll(folder.file(QStringLiteral("data/oldfilm.dat"))), oldFilm) << fault;
        EXPECT_TRUE(QFileInfo(folder.file(QStringLiteral("Merge"))).isDir()) << fault;
        EXPECT_FALSE(QFileInfo::exists(scratch.filePath(QStringLiteral("outside.dat")))) << fault;
        EXPECT_FALSE(QFileInfo::exists(staging)) << fault;
        EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Update.dat")))) << fault;
    }
}

// The start-day schedule on the real main window: it counts in Setup.ini and,
// when the interval is reached and automatic checking is on, asks the server
// without showing anything.
TEST_F(UpdateCheckTest, ScheduleOnTheMainWindowCountsStartDaysAndChecksSilently)
{
    testsupport::ProgramFolder folder;
    ASSERT_TRUE(folder.isValid());
    serveDescription("2.0\nnothing new\n");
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
        ASSERT_TRUE(writeFile(folder.file(QStringLiteral("Product.ini")),
                              "[Product]\nUpdateHost=" + server.base().toUtf8() + "\n"));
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
        // Asking is two requests: the length query, then the description itself.
        EXPECT_EQ(server.requests.size(), c.asks ? 2 : 0) << c.date << ' ' << c.count;
        EXPECT_TRUE(rec.messages.shown.isEmpty());
        EXPECT_TRUE(form->Form_Preferences->Button_now->isEnabled());
    }
}

} // namespace
