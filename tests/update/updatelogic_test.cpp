#include "settings/publisherkey.h"
#include "settings/updatelogic.h"
#include "signing.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace up = settings::update;

namespace {

TEST(UpdateVersion, ReadsPlainDecimalsOnly)
{
    const struct {
        const char *text;
        double expected;
    } cases[] = {
        {"2.0", 2.0}, {"2.1", 2.1},   {"2.10", 2.1}, {"2.9", 2.9},   {" 3 ", 3.0},      {"2", 2.0},
        {"2,1", 1.0}, {"1e9", 1.0},   {"nan", 1.0},  {"inf", 1.0},   {"", 1.0},         {"v2.1", 1.0},
        {"-3", 1.0},  {"2.1.1", 1.0}, {"0x10", 1.0}, {"2.1\r", 2.1}, {"\xff\xfe", 1.0},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(up::ReadVersion(QString::fromLatin1(c.text)), c.expected) << c.text;
    }
    // Versions compare as numbers: 2.10 is older than 2.9.
    EXPECT_LT(up::ReadVersion(QStringLiteral("2.10")), up::ReadVersion(QStringLiteral("2.9")));
}

TEST(UpdateDescription, ReadsNotesAndPairs)
{
    const auto d = up::ParseDescription(QStringLiteral("2.1\nLine one\nLine two\n<download>\n"
                                                       "http://h/a/Help.html\nxxxxxxxx\n"
                                                       "http://h/a/oldfilm.dat\nxxxxxxxx\\data\n<end>\n"));
    EXPECT_DOUBLE_EQ(d.version, 2.1);
    EXPECT_TRUE(d.hasDownload);
    EXPECT_FALSE(d.hasLink);
    EXPECT_EQ(d.notes, QStringLiteral("Line one\nLine two\n"));
    EXPECT_EQ(d.urls, (QStringList{QStringLiteral("http://h/a/Help.html"), QStringLiteral("http://h/a/oldfilm.dat")}));
    EXPECT_EQ(d.folders, (QStringList{QStringLiteral("xxxxxxxx"), QStringLiteral("xxxxxxxx\\data")}));
}

TEST(UpdateDescription, LinkIsCutFromTheNotes)
{
    const auto d = up::ParseDescription(
        QStringLiteral("3.0\nGet it from the web.\n<link>https://example.com/new\n<download>\n<end>\n"));
    EXPECT_TRUE(d.hasLink);
    EXPECT_EQ(d.link, QStringLiteral("https://example.com/new"));
    EXPECT_EQ(d.notes, QStringLiteral("Get it from the web.\n\n"));
}

TEST(UpdateDescription, WithoutDownloadNothingElseIsRead)
{
    const auto d = up::ParseDescription(QStringLiteral("9.9\nNotes only\n"));
    EXPECT_FALSE(d.hasDownload);
    EXPECT_TRUE(d.urls.isEmpty());
}

TEST(UpdateDescription, UnusableListsAreErrors)
{
    const char *cases[] = {
        "2.1\nnotes\n<download>\nhttp://h/a.dat\nxxxxxxxx\n", // no <end>: may be cut short
        "2.1\nnotes\n<download>\nhttp://h/a.dat\n<end>\n",    // address without its folder line
        "2.1\nnotes\n<download>\n<end>\n",                    // nothing to download
        "2.1\nnotes <link>\n<download>\n<end>\n",             // link without an address
    };
    for (const char *text : cases) {
        EXPECT_THROW(up::ParseDescription(QString::fromLatin1(text)), up::EDescriptionError) << text;
    }
}

TEST(UpdateTarget, FolderLinesAndFileNames)
{
    const QString url = QStringLiteral("http://h/files/Help.html");
    const struct {
        QString url;
        QString folder;
        const char *expected; // nullptr: refused
    } cases[] = {
        {url, QStringLiteral("xxxxxxxx"), "Help.html"}, // exactly eight characters: the program folder
        {url, QStringLiteral("xxx"), "Help.html"},      // shorter still
        {url, QStringLiteral("xxxxxxxx\\"), "Help.html"},
        {url, QStringLiteral("xxxxxxxx\\data"), "data/Help.html"},
        {url, QStringLiteral("xxxxxxxxdata\\sub\\"), "data/sub/Help.html"},
        {url, QStringLiteral("xxxxxxxx./data"), "data/Help.html"},
        {url, QStringLiteral("xxxxxxxx..\\..\\x"), nullptr},
        {url, QStringLiteral("xxxxxxxxdata\\..\\..\\x"), nullptr},
        {url, QStringLiteral("xxxxxxxx\\\\server\\share"), nullptr},
        {url, QStringLiteral("xxxxxxxxC:\\Windows"), nullptr},
        {url, QStringLiteral("xxxxxxxx/etc"), "etc/Help.html"}, // one leading separator is dropped
        {url, QStringLiteral("xxxxxxxx//etc"), nullptr},
        {url, QStringLiteral("xxxxxxxxUpdate"), nullptr}, // the staging area
        {QStringLiteral("http://h/Update.dat"), QStringLiteral("xxxxxxxx"), nullptr},
        {QStringLiteral("http://h/a/..%2f..%2fetc"), QStringLiteral("xxxxxxxx"), nullptr},
        {QStringLiteral("http://h/a/%2e%2e"), QStringLiteral("xxxxxxxx"), nullptr},
        {QStringLiteral("http://h/a/.."), QStringLiteral("xxxxxxxx"), nullptr},
        {QStringLiteral("http://h/a/"), QStringLiteral("xxxxxxxx"), nullptr},
        {QStringLiteral("http://h"), QStringLiteral("xxxxxxxx"), nullptr},
        {QStringLiteral("http://h/a/new%20file.dat"), QStringLiteral("xxxxxxxx"), "new file.dat"},
        {QStringLiteral("http://h/a/oldfilm.dat?v=2#top"), QStringLiteral("xxxxxxxxdata"), "data/oldfilm.dat"},
        {QStringLiteral("https://h/a/b.dat"), QStringLiteral("xxxxxxxx"), "b.dat"},
        {QStringLiteral("file:///etc/passwd"), QStringLiteral("xxxxxxxx"), nullptr},
        {QStringLiteral("ftp://h/a.dat"), QStringLiteral("xxxxxxxx"), nullptr},
        {QStringLiteral("not an address"), QStringLiteral("xxxxxxxx"), nullptr},
        {QStringLiteral("http://h/a/x%5c..%5cy"), QStringLiteral("xxxxxxxx"), nullptr},
    };
    for (const auto &c : cases) {
        const auto target = up::TargetRelativePath(c.url, c.folder);
        if (c.expected) {
            ASSERT_TRUE(target.has_value()) << c.url.toStdString() << ' ' << c.folder.toStdString();
            EXPECT_EQ(*target, QString::fromUtf8(c.expected)) << c.url.toStdString() << ' ' << c.folder.toStdString();
        } else {
            EXPECT_FALSE(target.has_value()) << c.url.toStdString() << ' ' << c.folder.toStdString() << " -> "
                                             << target.value_or(QString()).toStdString();
        }
    }
}

TEST(UpdateSchedule, WeeklyCheckOnTheSeventhDistinctStartDay)
{
    QString date = QStringLiteral("2010-02-02");
    int count = 0;
    int checks = 0;
    int day = 1;
    const auto start = [&](const QString &today) {
        const auto step = up::ScheduleStep(date, count, today, 1);
        date = step.date;
        count = step.count;
        checks += step.due ? 1 : 0;
        return step.due;
    };
    for (; day <= 6; ++day) {
        const QString today = QStringLiteral("2026-03-%1").arg(day * 3, 2, 10, QLatin1Char('0'));
        EXPECT_FALSE(start(today)) << day;
        EXPECT_FALSE(start(today)) << "a second start on the same day counts nothing";
    }
    EXPECT_EQ(count, 6);
    EXPECT_TRUE(start(QStringLiteral("2026-04-30")));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(checks, 1);
}

TEST(UpdateSchedule, Intervals)
{
    EXPECT_EQ(up::IntervalDays(0), 1);
    EXPECT_EQ(up::IntervalDays(1), 7);
    EXPECT_EQ(up::IntervalDays(2), 30);
    EXPECT_EQ(up::IntervalDays(7), 7);
    EXPECT_EQ(up::IntervalDays(-1), 7);
    // Every day: each new day is due; the same day again is not.
    auto step = up::ScheduleStep(QStringLiteral("2026-01-01"), 0, QStringLiteral("2026-01-02"), 0);
    EXPECT_TRUE(step.due);
    step = up::ScheduleStep(step.date, step.count, QStringLiteral("2026-01-02"), 0);
    EXPECT_FALSE(step.due);
    EXPECT_FALSE(step.newDay);
}

TEST(UpdateDat, ProgramNameThenStagedAndTargetWithCrLf)
{
    const QByteArray text = up::UpdateDatText(
        QStringLiteral("veltrano"), {{QStringLiteral("/p/Update/Help.html"), QStringLiteral("/p/Help.html")},
                                     {QStringLiteral("/p/Update/data/ö.dat"), QStringLiteral("/p/data/ö.dat")}});
    EXPECT_EQ(text, QByteArray("veltrano\r\n/p/Update/Help.html\t/p/Help.html\r\n/p/Update/data/\xc3\xb6.dat\t/p/data/"
                               "\xc3\xb6.dat\r\n"));
}

TEST(UpdateSignature, OnlyThePublisherKeyVerifies)
{
    const auto publisher = testsign::makeKeyPair();
    const auto stranger = testsign::makeKeyPair();
    const QByteArray data("new help text");
    const QByteArray signature = testsign::sign(data, publisher);
    EXPECT_TRUE(up::VerifySignature(data, signature, publisher.publicKey));
    EXPECT_FALSE(up::VerifySignature(data + "!", signature, publisher.publicKey));
    EXPECT_FALSE(up::VerifySignature(data, testsign::sign(data, stranger), publisher.publicKey));
    EXPECT_FALSE(up::VerifySignature(data, signature.left(63), publisher.publicKey));
    EXPECT_FALSE(up::VerifySignature(data, signature, QByteArray()));

    EXPECT_EQ(up::PublicKeyFromText(publisher.publicText()), publisher.publicKey);
    EXPECT_TRUE(up::PublicKeyFromText(QStringLiteral("not base64!")).isEmpty());
    EXPECT_TRUE(up::PublicKeyFromText(QStringLiteral("QUJD")).isEmpty()); // too short
    EXPECT_EQ(up::PublicKeyFromText(QString::fromLatin1(settings::DefaultPublisherKey)).size(), 32);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("f")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();
    QFile sig(dir.filePath(QStringLiteral("f.sig")));
    ASSERT_TRUE(sig.open(QIODevice::WriteOnly));
    sig.write(signature);
    sig.close();
    EXPECT_TRUE(up::VerifyFileSignature(file.fileName(), sig.fileName(), publisher.publicKey));
    EXPECT_FALSE(
        up::VerifyFileSignature(file.fileName(), dir.filePath(QStringLiteral("missing")), publisher.publicKey));
}

// Random and mutated descriptions: the reader either gives a description whose
// lists pair up, or raises its own error; it never crashes or runs on.
TEST(UpdateDescriptionFuzz, RandomInputsRunClean)
{
    const QByteArray seed = "2.1\nnotes <link>x\n<download>\nhttp://h/a.dat\nxxxxxxxx\\data\n<end>\n";
    const char *pieces[] = {"<download>", "<end>", "<link>", "\n", "\r\n",     "\\",     "..",  "%2e",
                            "http://h/",  "2.10",  "\xff",   "\0", "xxxxxxxx", "<SDIR>", "?q=1"};
    QRandomGenerator random(15);
    int clean = 0;
    const int runs = 20000;
    for (int i = 0; i < runs; ++i) {
        QByteArray input = seed;
        const int edits = int(random.bounded(1, 12));
        for (int e = 0; e < edits; ++e) {
            const int at = input.isEmpty() ? 0 : int(random.bounded(input.size() + 1));
            switch (random.bounded(4)) {
            case 0:
                input.insert(at, pieces[random.bounded(int(std::size(pieces)))]);
                break;
            case 1:
                input.remove(at, int(random.bounded(1, 8)));
                break;
            case 2:
                input.insert(at, char(random.bounded(256)));
                break;
            default:
                input = input.left(at);
                break;
            }
        }
        const QString text = QString::fromUtf8(input);
        try {
            const auto d = up::ParseDescription(text);
            ASSERT_EQ(d.urls.size(), d.folders.size());
            for (int k = 0; k < d.urls.size(); ++k) {
                if (const auto target = up::TargetRelativePath(d.urls.at(k), d.folders.at(k))) {
                    ASSERT_FALSE(target->split(QLatin1Char('/')).contains(QStringLiteral("..")))
                        << target->toStdString();
                    ASSERT_FALSE(target->startsWith(QLatin1Char('/')));
                }
            }
        } catch (const up::EDescriptionError &) {
        }
        ++clean;
    }
    EXPECT_EQ(clean, runs);
    std::cout << "[ fuzz ] description reader: " << clean << " random inputs ran clean\n";
}

} // namespace
