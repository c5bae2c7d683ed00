/*
 * Checks the update logic with literal inputs and no network: how a version and a description text
 * are read, where a download may land, when a check is due, and what verdict a server's answer
 * gets. The cases follow the order of an update, from description to verdict to download plan to
 * the Update.dat text. Most tests are tables whose rows carry the input and the expected result.
 * The judgement and plan tests build their signed descriptions and file entries through testsign,
 * and a final run feeds the reader randomly damaged text.
 */
#include "settings/updatelogic.h"
#include "signing.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace up = settings::update;

namespace {

// Text that is not a plain decimal reads as 1.0 instead of raising an error. Surrounding white
// space is dropped, so a line ending in a carriage return still gives 2.1, while exponents, signs,
// hex, nan and a decimal comma all fall back to 1.0.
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
    // The first line is the version, the text up to <download> is the notes, and after it
    // addresses and folder lines alternate until <end>. Two pairs therefore give two entries in
    // each list, matched by index.
    const auto d = up::ParseDescription(QStringLiteral("2.1\nLine one\nLine two\n<download>\n"
                                                       "http://h/a/Help.html\nxxxxxxxx\n"
                                                       "http://h/a/oldfilm.dat\nxxxxxxxx\\data\n<end>\n"));
    EXPECT_DOUBLE_EQ(d.version, 2.1);
    EXPECT_TRUE(d.hasDownload);
    EXPECT_FALSE(d.hasLink);
    EXPECT_EQ(d.notes, QStringLiteral("Line one\nLine two\n"));
    EXPECT_EQ(d.urls, (QStringList{QStringLiteral("http://h/a/Help.html"), QStringLiteral("http://h/a/oldfilm.dat")}));
    // Folder lines come back as written, with their eight leading characters; those are only cut
    // when the target path is worked out.
    EXPECT_EQ(d.folders, (QStringList{QStringLiteral("xxxxxxxx"), QStringLiteral("xxxxxxxx\\data")}));
}

TEST(UpdateDescription, LinkIsCutFromTheNotes)
{
    // The list between <download> and <end> is empty here, which is accepted because a link is
    // present. The same empty list without a link is an error.
    const auto d = up::ParseDescription(
        QStringLiteral("3.0\nGet it from the web.\n<link>https://example.com/new\n<download>\n<end>\n"));
    EXPECT_TRUE(d.hasLink);
    EXPECT_EQ(d.link, QStringLiteral("https://example.com/new"));
    // Only the tag and its address are cut. The line break behind them stays, so the notes end in
    // two line breaks.
    EXPECT_EQ(d.notes, QStringLiteral("Get it from the web.\n\n"));
}

TEST(UpdateDescription, WithoutDownloadNothingElseIsRead)
{
    // A missing <download> is a valid result and not an error: the caller has to look at
    // hasDownload before using the lists.
    const auto d = up::ParseDescription(QStringLiteral("9.9\nNotes only\n"));
    EXPECT_FALSE(d.hasDownload);
    EXPECT_TRUE(d.urls.isEmpty());
}

TEST(UpdateDescription, UnusableListsAreErrors)
{
    // Each text breaks one rule, and the reader must raise its own error type instead of returning
    // a partial list.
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
    // The target is the folder line without its first eight characters, with backslashes turned
    // into slashes, followed by the decoded last part of the address path. For example
    // "xxxxxxxxdata\sub\" and Help.html give data/sub/Help.html.
    const QString url = QStringLiteral("http://h/files/Help.html");
    // A refusal has several grounds: a path that climbs out or is absolute, a folder the program
    // does not use for this, a file name not accepted directly in the program folder, an address
    // without a file name, or a scheme other than http and https. The same name can pass in one
    // folder and fail in another: Uninstall.txt is refused at the top but accepted under data.
    // Percent escapes are judged after decoding, so %2e%2e counts as "..", and a query or fragment
    // never becomes part of the name.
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
        {url, QStringLiteral("xxxxxxxx/data"), "data/Help.html"}, // one leading separator is dropped
        {url, QStringLiteral("xxxxxxxx/etc"), nullptr},              // and etc/ is no place of the program's
        {url, QStringLiteral("xxxxxxxx//etc"), nullptr},
        {url, QStringLiteral("xxxxxxxxUpdate"), nullptr}, // the staging area
        {QStringLiteral("http://h/Update.dat"), QStringLiteral("xxxxxxxx"), nullptr},
        {QStringLiteral("http://h/Update.result"), QStringLiteral("xxxxxxxx"), nullptr},
        {QStringLiteral("http://h/Uninstall.txt"), QStringLiteral("xxxxxxxx"), nullptr},
        {QStringLiteral("http://h/Uninstall.txt"), QStringLiteral("xxxxxxxxdata"), "data/Uninstall.txt"},
        {QStringLiteral("http://h/a/..%2f..%2fetc"), QStringLiteral("xxxxxxxx"), nullptr},
        {QStringLiteral("http://h/a/%2e%2e"), QStringLiteral("xxxxxxxx"), nullptr},
        {QStringLiteral("http://h/a/.."), QStringLiteral("xxxxxxxx"), nullptr},
        {QStringLiteral("http://h/a/"), QStringLiteral("xxxxxxxx"), nullptr},
        {QStringLiteral("http://h"), QStringLiteral("xxxxxxxx"), nullptr},
        {QStringLiteral("http://h/a/new%20file.dat"), QStringLiteral("xxxxxxxx\\data"), "data/new file.dat"},
        {QStringLiteral("http://h/a/new%20file.dat"), QStringLiteral("xxxxxxxx"), nullptr},
        {QStringLiteral("http://h/a/Setup.ini"), QStringLiteral("xxxxxxxx"), nullptr},
        {QStringLiteral("http://h/a/x.mp4"), QStringLiteral("xxxxxxxxOutput"), nullptr},
        {QStringLiteral("http://h/a/oldfilm.dat?v=2#top"), QStringLiteral("xxxxxxxxdata"), "data/oldfilm.dat"},
        {QStringLiteral("https://h/a/b.dat"), QStringLiteral("xxxxxxxxLibAV"), "LibAV/b.dat"},
        {QStringLiteral("file:///etc/passwd"), QStringLiteral("xxxxxxxx"), nullptr},
        {QStringLiteral("ftp://h/a.dat"), QStringLiteral("xxxxxxxx"), nullptr},
        {QStringLiteral("not an address"), QStringLiteral("xxxxxxxx"), nullptr},
        {QStringLiteral("http://h/a/x%5c..%5cy"), QStringLiteral("xxxxxxxx"), nullptr},
    };
    for (const auto &c : cases) {
        const auto target = up::TargetRelativePath(c.url, c.folder);
        if (c.expected) {
            // The assertion stops the test here, because the next line dereferences the optional.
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
    // A stored date far in the past makes the first start count as a new day.
    QString date = QStringLiteral("2010-02-02");
    int count = 0;
    int checks = 0;
    int day = 1;
    // Stands in for one program start: it carries the stored date and count from one step to the
    // next, as recognising a second start on the same day depends on the date kept from the first.
    const auto start = [&](const QString &today) {
        const auto step = up::ScheduleStep(date, count, today, 1);
        date = step.date;
        count = step.count;
        checks += step.due ? 1 : 0;
        return step.due;
    };
    for (; day <= 6; ++day) {
        // Gives 2026-03-03, 03-06 and so on to 03-18. The gaps show that days with a start are
        // counted, not days elapsed: 15 days pass, yet the count is 6.
        const QString today = QStringLiteral("2026-03-%1").arg(day * 3, 2, 10, QLatin1Char('0'));
        EXPECT_FALSE(start(today)) << day;
        EXPECT_FALSE(start(today)) << "a second start on the same day counts nothing";
    }
    EXPECT_EQ(count, 6);
    // The seventh distinct day makes the check due and sets the count back to 0, however long the
    // gap before it was.
    EXPECT_TRUE(start(QStringLiteral("2026-04-30")));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(checks, 1);
}

TEST(UpdateSchedule, Intervals)
{
    EXPECT_EQ(up::IntervalDays(0), 1);
    EXPECT_EQ(up::IntervalDays(1), 7);
    EXPECT_EQ(up::IntervalDays(2), 30);
    // An index outside the known choices falls back to the weekly interval, on both sides of the
    // range.
    EXPECT_EQ(up::IntervalDays(7), 7);
    EXPECT_EQ(up::IntervalDays(-1), 7);
    // Every day: each new day is due; the same day again is not.
    auto step = up::ScheduleStep(QStringLiteral("2026-01-01"), 0, QStringLiteral("2026-01-02"), 0);
    EXPECT_TRUE(step.due);
    // Feeds the step's own result back in, with the date unchanged, so neither a new day nor a due
    // check may come out.
    step = up::ScheduleStep(step.date, step.count, QStringLiteral("2026-01-02"), 0);
    EXPECT_FALSE(step.due);
    EXPECT_FALSE(step.newDay);
}

TEST(UpdateDat, ProgramNameThenStagedAndTargetWithCrLf)
{
    // The program name stands alone on the first line; each later line holds the staged path, a
    // tab and the final path. Every line ends in CR LF, the last one too, and the text is UTF-8,
    // so ö becomes the two bytes c3 b6.
    const QByteArray text = up::UpdateDatText(
        QStringLiteral("veltrano"), {{QStringLiteral("/p/Update/Help.html"), QStringLiteral("/p/Help.html")},
                                     {QStringLiteral("/p/Update/data/ö.dat"), QStringLiteral("/p/data/ö.dat")}});
    EXPECT_EQ(text, QByteArray("veltrano\r\n/p/Update/Help.html\t/p/Help.html\r\n/p/Update/data/\xc3\xb6.dat\t/p/data/"
                               "\xc3\xb6.dat\r\n"));
}

// The check's verdict on what the server sent, before anything is shown.
TEST(UpdateJudgement, SignatureFirstThenVersionThenTheOffer)
{
    const auto publisher = testsign::makeKeyPair();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    testsign::Description offer;
    offer.notes = "New: <b>faster</b>\n";
    offer.downloads = {{"https://h/u/Help.html", "xxxxxxxx"}};
    offer.files = {testsign::fileEntry(QStringLiteral("Help.html"), "help")};
    // Copies the valid offer, applies one change and signs afterwards. The signature thus matches
    // the changed text, and a refusal can only come from the change itself.
    const auto changed = [&](const std::function<void(testsign::Description &)> &change) {
        testsign::Description d = offer;
        change(d);
        return d.signedBy(publisher);
    };
    using Kind = up::TCheckOutcome::Kind;
    // The rows pin the order of the checks. An unsigned text that claims version 1.0 must be
    // Refused, not NoUpdate, because nothing it says may count before the signature holds. Without
    // a key the verdict is NotConfigured, even for a properly signed offer.
    const struct {
        const char *name;
        QByteArray body;
        QByteArray key;
        Kind expected;
    } cases[] = {
        {"offer", offer.signedBy(publisher), publisher.publicKey, Kind::Offer},
        {"no key", offer.signedBy(publisher), QByteArray(), Kind::NotConfigured},
        {"unsigned", offer.text(), publisher.publicKey, Kind::Refused},
        {"unsigned and claiming nothing new", "1.0\nnothing\n", publisher.publicKey, Kind::Refused},
        {"another key", offer.signedBy(testsign::makeKeyPair()), publisher.publicKey, Kind::Refused},
        {"expired", changed([](auto &d) { d.expires = QDateTime::currentDateTimeUtc().addDays(-1); }),
         publisher.publicKey, Kind::Refused},
        {"the same version", changed([](auto &d) { d.version = d.releaseVersion = QStringLiteral("2.0"); }),
         publisher.publicKey, Kind::NoUpdate},
        {"an older version", changed([](auto &d) { d.version = d.releaseVersion = QStringLiteral("1.9"); }),
         publisher.publicKey, Kind::NoUpdate},
        {"first line and block disagree", changed([](auto &d) { d.releaseVersion = QStringLiteral("1.5"); }),
         publisher.publicKey, Kind::Refused},
        {"web link", changed([](auto &d) { d.link = "https://www.example.com/new"; }), publisher.publicKey,
         Kind::Offer},
        {"file link", changed([](auto &d) { d.link = "file:///etc/passwd"; }), publisher.publicKey, Kind::Refused},
        {"script link", changed([](auto &d) { d.link = "javascript:alert(1)"; }), publisher.publicKey, Kind::Refused},
        {"path link", changed([](auto &d) { d.link = "/etc/passwd"; }), publisher.publicKey, Kind::Refused},
        {"custom scheme", changed([](auto &d) { d.link = "veltrano-x://run"; }), publisher.publicKey, Kind::Refused},
        {"an empty list", changed([](auto &d) { d.downloads.clear(); }), publisher.publicKey, Kind::Refused},
    };
    for (const auto &c : cases) {
        // The installed version is 2.0, so a signed 2.0 or 1.9 gives NoUpdate; only a higher one
        // can become an offer.
        const up::TCheckOutcome outcome = up::JudgeDescription(c.body, c.key, 2.0, now);
        EXPECT_EQ(outcome.kind, c.expected) << c.name << ": " << outcome.reason.toStdString();
    }
    const up::TCheckOutcome o = up::JudgeDescription(offer.signedBy(publisher), publisher.publicKey, 2.0, now);
    EXPECT_EQ(o.description.notes, QStringLiteral("New: <b>faster</b>\n")); // the notes as written, markup and all
    // The outcome keeps the whole signed text, byte for byte. Comparing against a fresh signature
    // needs signing to give the same bytes for the same description and key.
    EXPECT_EQ(o.signedText, offer.signedBy(publisher));
    EXPECT_EQ(o.release.files.size(), 1);
}

TEST(UpdateJudgement, OnlyWebAddressesGoToTheDesktop)
{
    // The scheme is compared without regard to case, and a query or fragment is allowed.
    for (const char *address : {"http://h/x", "https://www.example.com/new?a=1#b", "HTTPS://H/"}) {
        EXPECT_TRUE(up::IsWebAddress(QString::fromLatin1(address))) << address;
    }
    for (const char *address : {"file:///etc/passwd", "javascript:alert(1)", "/etc/passwd", "mailto:a@b",
                                "veltrano-x://run", "http:///path", "https://", "", "smb://h/share", "ftp://h/x"}) {
        EXPECT_FALSE(up::IsWebAddress(QString::fromLatin1(address))) << address;
    }
}

TEST(UpdatePlan, EveryEntryBringsOneFileOfTheRelease)
{
    common::release::TRelease r;
    // The release lists its files in the opposite order to the addresses below, so the plan has to
    // match them by target path and not by position.
    r.files = {testsign::fileEntry(QStringLiteral("veltrano"), "p"),
               testsign::fileEntry(QStringLiteral("data/oldfilm.dat"), "f")};
    const QStringList urls{QStringLiteral("https://h/u/oldfilm.dat"), QStringLiteral("https://h/u/veltrano")};
    const QStringList folders{QStringLiteral("xxxxxxxx\\data"), QStringLiteral("xxxxxxxx")};
    const auto plan = up::PlanDownloads(urls, folders, r);
    ASSERT_TRUE(plan.has_value());
    // The plan follows the order of the addresses: index 0 belongs to urls[0].
    EXPECT_EQ(plan->at(0).path, QStringLiteral("data/oldfilm.dat"));
    EXPECT_EQ(plan->at(1).path, QStringLiteral("veltrano"));
    // A file served under another target, one left out, one twice, one the release does not list.
    EXPECT_FALSE(up::PlanDownloads({QStringLiteral("https://h/u/Help.html"), urls[1]}, folders, r));
    EXPECT_FALSE(up::PlanDownloads(urls.mid(0, 1), folders.mid(0, 1), r));
    // Two entries for two release files: comparing the counts alone would accept this, so
    // duplicates must be noticed as well.
    EXPECT_FALSE(up::PlanDownloads({urls[1], urls[1]}, {folders[1], folders[1]}, r));
    EXPECT_FALSE(up::PlanDownloads({urls[0], urls[1], QStringLiteral("https://h/u/x")},
                                   {folders[0], folders[1], QStringLiteral("xxxxxxxx")}, r));
    // One folder line that climbs out of the program folder spoils the whole plan; the good entry
    // is not planned on its own.
    EXPECT_FALSE(up::PlanDownloads({urls[0], urls[1]}, {QStringLiteral("xxxxxxxx..\\..\\data"), folders[1]}, r));
}

// Random and mutated descriptions: the reader either gives a description whose
// lists pair up, or raises its own error; it never crashes or runs on.
TEST(UpdateDescriptionFuzz, RandomInputsRunClean)
{
    // A valid description as the starting point, so that a few edits still leave much of the
    // structure for the reader to work through.
    const QByteArray seed = "2.1\nnotes <link>x\n<download>\nhttp://h/a.dat\nxxxxxxxx\\data\n<end>\n";
    const char *pieces[] = {"<download>", "<end>", "<link>", "\n", "\r\n",     "\\",     "..",  "%2e",
                            "http://h/",  "2.10",  "\xff",   "\0", "xxxxxxxx", "<SDIR>", "?q=1"};
    // The fixed seed gives the same inputs on each run, so a failure can be repeated.
    QRandomGenerator random(15);
    int clean = 0;
    const int runs = 20000;
    for (int i = 0; i < runs; ++i) {
        QByteArray input = seed;
        // The upper bound is exclusive: 1 to 11 edits per input.
        const int edits = int(random.bounded(1, 12));
        for (int e = 0; e < edits; ++e) {
            // The added 1 lets an edit fall behind the last byte. Empty input, possible after a
            // cut at 0, is edited at position 0.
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
                // Drops everything from the chosen position on, like a transfer that broke off.
                input = input.left(at);
                break;
            }
        }
        // Random bytes are often not valid UTF-8; the conversion puts replacement characters in
        // their place instead of failing.
        const QString text = QString::fromUtf8(input);
        // Only the reader's own error type is caught below. Any other exception leaves the loop
        // and fails the test.
        try {
            const auto d = up::ParseDescription(text);
            ASSERT_EQ(d.urls.size(), d.folders.size());
            for (int k = 0; k < d.urls.size(); ++k) {
                if (const auto target = up::TargetRelativePath(d.urls.at(k), d.folders.at(k))) {
                    // Looks at whole path parts, as a file name such as a..b may contain two dots
                    // without climbing out.
                    ASSERT_FALSE(target->split(QLatin1Char('/')).contains(QStringLiteral("..")))
                        << target->toStdString();
                    ASSERT_FALSE(target->startsWith(QLatin1Char('/')));
                }
            }
        } catch (const up::EDescriptionError &) {
        }
        // Reached after a successful read and after a refused one, since both are proper outcomes.
        ++clean;
    }
    EXPECT_EQ(clean, runs);
    std::cout << "[ fuzz ] description reader: " << clean << " random inputs ran clean\n";
}

} // namespace
