// What the converter, Upgrade and Uninstall share: the Product.ini reader, and
// the signed release description with its checks.
#include "common/installation.h"
#include "common/productini.h"
#include "common/releasemanifest.h"
#include "common/updatejournal.h"
#include "update/signing.h"
#include "widgets/productinfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QMap>
#include <functional>
#include <optional>
#include <gtest/gtest.h>

namespace release = common::release;

namespace {

// Returns true only when the file opens and the full byte count is accepted. WriteOnly truncates,
// so a second call on the same path replaces the old content, which the tests that rewrite
// Product.ini and the hashed file count on. The file closes when the function returns, so a reader
// called next sees the content. Parent folders are not made here; callers create them first.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Every quoting a hand-written Product.ini may use, read the same way by the
// converter (productInfo) and by the helper programs (ProductValue).
TEST(ProductIni, OneReaderForEveryQuoting)
{
    // Each text is a whole Product.ini and expected is what UpdateKey reads as; an empty string
    // stands for a missing key as well as for an empty value. Blanks around the value go first,
    // then one pair of equal quotes: " abc " in double quotes keeps its blanks, and a lone quote
    // is no pair. The value starts after the first equals sign, so a=b== stays whole. The first
    // key in the first [Product] section counts.
    const struct {
        // Text is a QByteArray because a C string would end at its first zero byte. The last case
        // gives its length for that reason: 9 bytes are the three odd ones and "[Produ", a section
        // header cut off before its bracket.
        QByteArray text;
        const char *expected;
    } cases[] = {
        {"[Product]\nUpdateKey=abc\n", "abc"},
        {"[Product]\nUpdateKey = abc \n", "abc"},
        {"[Product]\nUpdateKey=\"abc\"\n", "abc"},
        {"[Product]\nUpdateKey='abc'\n", "abc"}, // the converter verified, Upgrade refused: never again
        {"[Product]\nUpdateKey=  'abc'  \n", "abc"},
        {"[Product]\nUpdateKey=\" abc \"\n", " abc "},   // blanks inside the quotes stay
        {"[Product]\nUpdateKey=\"abc'\n", "\"abc'"},     // quotes that do not pair stay
        {"[Product]\nUpdateKey='\"abc\"'\n", "\"abc\""}, // one pair only
        {"[Product]\nUpdateKey=\"a\"b\"\n", "a\"b"},
        {"[Product]\nUpdateKey=\"\n", "\""},
        {"[Product]\nUpdateKey=''\n", ""},
        {"[Product]\nUpdateKey=\n", ""},
        {"[Product]\nUpdateKey=a=b==\n", "a=b=="},
        {"[Product]\nUpdateKey=\tabc\t\n", "abc"},
        {"[Product]\r\nUpdateKey='abc'\r\n", "abc"},
        {"\xEF\xBB\xBF[Product]\nUpdateKey=abc\n", "abc"},
        {"[product]\nupdatekey=abc\n", "abc"},
        {"[ Product ]\n  UPDATEKEY  =  abc\n", "abc"},
        {"[Other]\nUpdateKey=abc\n", ""},
        {"UpdateKey=abc\n[Product]\n", ""},
        {"[Product]\nUpdateKey=first\nUpdateKey=second\n", "first"},
        {"[Product]\n;UpdateKey=commented\nUpdateKey=abc\n", "abc"},
        {"[Product]\n#UpdateKey=commented\n", ""},
        {"[Product]\nUpdateKeys=abc\nUpdateKey\n", ""},
        {"[Product]\nHomePage=x\n[Other]\n[Product]\nUpdateKey=second section\n", ""},
        {"", ""},
        {QByteArray("\x00\xff\xfe[Product]", 9), ""},
    };
    // Every text goes through three readers: the parser on the bytes, the same lookup through a
    // folder, and the converter's productInfo. A reader that drifts from the others fails on the
    // text that shows the difference.
    for (const auto &c : cases) {
        const QString expected = QString::fromUtf8(c.expected);
        EXPECT_EQ(common::ProductValueFromText(c.text, QStringLiteral("UpdateKey")), expected) << c.text.toStdString();
        // A new folder for each case, removed at the end of the pass, so no Product.ini of an
        // earlier case can answer for this one.
        QTemporaryDir dir;
        ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("Product.ini")), c.text));
        EXPECT_EQ(common::ProductValue(dir.path(), QStringLiteral("UpdateKey")), expected) << c.text.toStdString();
        // The converter's view: an empty value keeps the shipped one (none for the key).
        EXPECT_EQ(app::productInfo(dir.path()).updateKey, expected.isEmpty() ? QString() : expected)
            << c.text.toStdString();
    }
    // A folder that does not exist reads like one without the key: an empty value, not an error.
    EXPECT_TRUE(common::ProductValue(QStringLiteral("/nonexistent-veltrano"), QStringLiteral("UpdateKey")).isEmpty());
    // No key is shipped: without Product.ini, updates are not configured.
    EXPECT_TRUE(app::defaultProductInfo().updateKey.isEmpty());
}

namespace {

// Sets environment variables for one test and puts them back after it.
class EnvironmentGuard
{
  public:
    // Remembers the value a variable had before its first change, then sets the new one. Call it
    // on an object that lives as long as the changed environment is needed.
    void set(const char *name, const QByteArray &value)
    {
        // Only the first call for a name saves. The installation test sets XDG_CACHE_HOME twice;
        // saving again would record the test's own first value and restore that instead of the
        // original.
        if (!m_saved.contains(name)) {
            // An unset variable is kept as nullopt and an empty one as an empty array, since the
            // two are put back differently.
            m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        }
        qputenv(name, value);
    }
    // Runs on an early return from a failed ASSERT too, so a broken test does not leave its
    // folders in the environment of the tests after it.
    ~EnvironmentGuard()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            // Variables that were not set before are removed; setting them to an empty value would
            // leave them present.
            if (it.value()) {
                qputenv(it.key().constData(), *it.value());
            } else {
                qunsetenv(it.key().constData());
            }
        }
    }

  private:
    // Variable name to its value before the first set(); nullopt means it was not set.
    QMap<QByteArray, std::optional<QByteArray>> m_saved;
};

} // namespace

// A user's files: beside the program in a program folder of the user's (the
// build's, an install by tools/install.sh), in the user's own folders when the
// package manager installed the program and marked it so in Product.ini.
TEST(Installation, UserFilesBesideTheProgramOrInTheUsersFolders)
{
    using common::UserFile;
    QTemporaryDir program;
    QTemporaryDir home;
    ASSERT_TRUE(program.isValid() && home.isValid());
    const QString h = home.path();
    // Declared after the two temporary folders and so destroyed before them: the environment stops
    // pointing at them before they are deleted.
    EnvironmentGuard env;
    // HOME is needed beside the XDG variables: the videos entry below is written with $HOME, and
    // the snapshot folder is expected under HOME because no pictures entry is written.
    env.set("HOME", QFile::encodeName(h));
    env.set("XDG_CONFIG_HOME", QFile::encodeName(h + "/conf"));
    env.set("XDG_DATA_HOME", QFile::encodeName(h + "/data"));
    env.set("XDG_CACHE_HOME", QFile::encodeName(h + "/cache"));
    const QString p = program.path();

    // For each kind of file, where it belongs in either sort of installation. The package column
    // spreads over four roots: settings in the config folder, the job list in the data folder,
    // merges in the cache, and output and snapshots in the user's media folders.
    const struct {
        UserFile file;
        QString inProgram, inPackage;
    } places[] = {
        {UserFile::SetupIni, p + "/Setup.ini", h + "/conf/veltrano/Setup.ini"},
        {UserFile::UserIni, p + "/User.ini", h + "/conf/veltrano/User.ini"},
        {UserFile::JobList, p + "/JobList.json", h + "/data/veltrano/JobList.json"},
        {UserFile::Merge, p + "/Merge", h + "/cache/veltrano/Merge"},
        {UserFile::Output, p + "/Output", h + "/Movies/Veltrano"},
        {UserFile::Snapshot, p + "/Snapshot", h + "/Pictures/Veltrano"},
    };
    // The videos folder as xdg-user-dirs names it.
    ASSERT_TRUE(QDir().mkpath(h + "/conf"));
    // Movies differs from the usual Videos, so the expected output path can only come from reading
    // this file and expanding $HOME in it.
    ASSERT_TRUE(writeFile(h + "/conf/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Movies\"\n"));

    // An empty productIni stands for no file at all. Only the value package inside [Product] marks
    // a package installation; the last case shows that letter case, blanks and quotes do not
    // matter, while the same line under [Other] counts for nothing.
    const struct {
        QByteArray productIni;
        bool package;
    } marks[] = {
        {"", false},
        {"[Product]\nUpdateKey=abc\n", false},
        {"[Product]\nInstallation=user\n", false},
        {"[Other]\nInstallation=package\n", false},
        {"[Product]\nInstallation=package\n", true},
        {"[product]\r\n installation = 'Package'\r\n", true},
    };
    for (const auto &mark : marks) {
        SCOPED_TRACE(mark.productIni.toStdString());
        // Writing would replace an old file anyway; the removal matters for a case without a file,
        // which must not see the mark of the case before it.
        QFile::remove(program.filePath("Product.ini"));
        if (!mark.productIni.isEmpty()) {
            ASSERT_TRUE(writeFile(program.filePath("Product.ini"), mark.productIni));
        }
        EXPECT_EQ(common::IsPackageInstall(p), mark.package);
        for (const auto &place : places) {
            const QString expected = mark.package ? place.inPackage : place.inProgram;
            EXPECT_EQ(common::UserPath(p, place.file), expected);
            // A trailing slash on the program folder must give the same path, without a doubled
            // slash.
            EXPECT_EQ(common::UserPath(p + "/", place.file), expected);
        }
    }

    // The folders are made for a package installation only.
    QFile::remove(program.filePath("Product.ini"));
    // Having nothing to make counts as success: without the package mark the call returns true and
    // leaves both places as they were.
    EXPECT_TRUE(common::MakeUserFolders(p));
    EXPECT_EQ(QDir(p).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
    // Only the data folder is checked here, since the test itself made the config folder for
    // user-dirs.dirs.
    EXPECT_FALSE(QFileInfo::exists(h + "/data"));
    // From here on the same folder counts as a package installation; the mark is read again by the
    // next call.
    ASSERT_TRUE(writeFile(program.filePath("Product.ini"), "[Product]\nInstallation=package\n"));
    QString failed;
    EXPECT_TRUE(common::MakeUserFolders(p, &failed)) << failed.toStdString();
    // For the settings and the job list it is the folder that holds them that must exist; merge,
    // output and snapshot are folders themselves.
    for (const QString &folder : {h + "/conf/veltrano", h + "/data/veltrano", h + "/cache/veltrano/Merge",
                                  h + "/Movies/Veltrano", h + "/Pictures/Veltrano"}) {
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    }
    // The list holds only the mark written above, so nothing was made beside the program.
    EXPECT_EQ(QDir(p).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Product.ini"});
    // A folder that cannot be made is named.
    ASSERT_TRUE(writeFile(h + "/blocked", "a file where a folder should be"));
    // A regular file stands where the cache folder should be. Unlike a folder without write
    // permission, this also stops a test run as root from creating anything below it.
    env.set("XDG_CACHE_HOME", QFile::encodeName(h + "/blocked"));
    EXPECT_FALSE(common::MakeUserFolders(p, &failed));
    // The name reported is the full folder that was wanted, not the part of its path that was in
    // the way.
    EXPECT_EQ(failed, h + "/blocked/veltrano/Merge");
}

// A key pair and a description of two files, built anew for each test because GoogleTest makes a
// new fixture object each time. Tests may change them without affecting one another.
class SignedDescription : public ::testing::Test
{
  protected:
    testsign::KeyPair publisher = testsign::makeKeyPair();
    // Only the downloads and files are set here; the other fields keep the defaults of
    // testsign::Description, and the tests compare with those fields or replace them.
    testsign::Description description = [] {
        testsign::Description d;
        d.downloads = {{"https://h/u/veltrano", "xxxxxxxx"}, {"https://h/u/data/oldfilm.dat", "xxxxxxxx\\data"}};
        d.files = {testsign::fileEntry(QStringLiteral("veltrano"), "program"),
                   testsign::fileEntry(QStringLiteral("data/oldfilm.dat"), "film")};
        return d;
    }();
    // Taken once and passed to each Check as the moment to judge expiry by. The expired case lies
    // 60 seconds back, far enough to be before this moment although it is computed later.
    QDateTime now = QDateTime::currentDateTimeUtc();
};

TEST_F(SignedDescription, ReadsBackWhatWasSigned)
{
    const release::TChecked checked = release::Check(description.signedBy(publisher), publisher.publicKey, now);
    ASSERT_EQ(checked.status, release::Status::Ok);
    // The content handed back is the text that was signed, without the signature line.
    EXPECT_EQ(checked.content, description.text());
    EXPECT_EQ(checked.release.product, QStringLiteral("Veltrano"));
    EXPECT_EQ(checked.release.version, QStringLiteral("2.1"));
    EXPECT_EQ(checked.release.released, description.released);
    // Compared in whole seconds, so a fraction of a second in the fixture's time makes no
    // difference.
    EXPECT_EQ(checked.release.expires.toSecsSinceEpoch(), description.expires.toSecsSinceEpoch());
    // An ASSERT, because the lines below index the list and must not run on a shorter one.
    ASSERT_EQ(checked.release.files.size(), 2);
    EXPECT_EQ(checked.release.files[1].path, QStringLiteral("data/oldfilm.dat"));
    // The entry was built from the bytes "film", hence 4.
    EXPECT_EQ(checked.release.files[1].size, 4);
    EXPECT_EQ(checked.release.files[1].sha256, QCryptographicHash::hash("film", QCryptographicHash::Sha256));
}

// The cases come in two kinds. Text edited after signing must fail on the signature, whatever the
// edit says. Text changed first and then signed with the right key passes that step, so its
// refusal has to come from the check of the content, with a status of its own.
TEST_F(SignedDescription, EveryTamperingOrMistakeIsRefused)
{
    const QByteArray good = description.signedBy(publisher);
    // Changes a copy of the description and signs it again, so the signature fits and only the
    // changed content can be the reason for a refusal.
    const auto withRelease = [&](const std::function<void(testsign::Description &)> &change) {
        testsign::Description d = description;
        change(d);
        return d.signedBy(publisher);
    };
    // Edits the signed text and keeps the old signature. If the searched text did not occur, the
    // result would still be valid and its case would fail, so a changed fixture cannot quietly
    // empty these cases.
    const auto replaced = [&](const QByteArray &from, const QByteArray &to) {
        QByteArray t = good;
        t.replace(from, to);
        return t;
    };
    // The old scheme: a signature over the bytes alone, without the context line.
    QByteArray bare(crypto_sign_BYTES, '\0');
    const QByteArray content = description.text();
    // The publisher's real key signs here, so the absent context line is the only thing wrong with
    // this signature. The length pointer may be null because a detached signature has the fixed
    // length crypto_sign_BYTES.
    crypto_sign_detached(reinterpret_cast<unsigned char *>(bare.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(content.constData()),
                         static_cast<unsigned long long>(content.size()),
                         reinterpret_cast<const unsigned char *>(publisher.secretKey.constData()));

    // Text and key vary separately: the key cases use the good text, and a key one byte short is
    // reported like no key at all. The name is printed when a case fails.
    const struct {
        const char *name;
        QByteArray text;
        QByteArray key;
        release::Status expected;
    } cases[] = {
        {"valid", good, publisher.publicKey, release::Status::Ok},
        {"no key", good, QByteArray(), release::Status::NoKey},
        {"short key", good, publisher.publicKey.left(31), release::Status::NoKey},
        {"another publisher", good, testsign::makeKeyPair().publicKey, release::Status::BadSignature},
        {"unsigned", description.text(), publisher.publicKey, release::Status::Unsigned},
        {"notes changed", replaced("Veltrano 2.1\n", "Veltrano 2.1 <a href=x>\n"), publisher.publicKey,
         release::Status::BadSignature},
        {"version changed", replaced("version 2.1", "version 9.1"), publisher.publicKey, release::Status::BadSignature},
        {"address changed", replaced("https://h/u/veltrano", "https://h/u/Help.html"), publisher.publicKey,
         release::Status::BadSignature},
        {"signature cut", good.left(good.size() - 6) + "\n", publisher.publicKey, release::Status::BadSignature},
        {"signature not base64", replaced("<signature>", "<signature>!"), publisher.publicKey,
         release::Status::BadSignature},
        {"text after the signature", good + "more\n", publisher.publicKey, release::Status::BadSignature},
        {"bytes signed without the context", content + "<signature>" + bare.toBase64() + "\n", publisher.publicKey,
         release::Status::BadSignature},
        {"expired", withRelease([](auto &d) { d.expires = QDateTime::currentDateTimeUtc().addSecs(-60); }),
         publisher.publicKey, release::Status::Expired},
        {"another product", withRelease([](auto &d) { d.product = QStringLiteral("Other"); }), publisher.publicKey,
         release::Status::WrongProduct},
        {"version not a number", withRelease([](auto &d) { d.releaseVersion = QStringLiteral("2.1b"); }),
         publisher.publicKey, release::Status::Malformed},
        {"released after it expires", withRelease([](auto &d) { d.released = QDate::currentDate().addDays(60); }),
         publisher.publicKey, release::Status::Malformed},
        {"the same file twice",
         withRelease([](auto &d) { d.files.append(testsign::fileEntry(QStringLiteral("veltrano"), "x")); }),
         publisher.publicKey, release::Status::Malformed},
        {"a file outside the folder",
         withRelease([](auto &d) { d.files.append(testsign::fileEntry(QStringLiteral("../x"), "x")); }),
         publisher.publicKey, release::Status::Malformed},
        {"the uninstall list as a file",
         withRelease([](auto &d) { d.files.append(testsign::fileEntry(QStringLiteral("Uninstall.txt"), "x")); }),
         publisher.publicKey, release::Status::Malformed},
        {"a file bigger than any program file",
         withRelease([](auto &d) { d.files[0].size = release::MaxFileBytes + 1; }), publisher.publicKey,
         release::Status::Malformed},
        {"a short hash", withRelease([](auto &d) { d.files[0].sha256.chop(1); }), publisher.publicKey,
         release::Status::Malformed},
        {"an unknown line",
         release::SignDescription(description.text().replace("version 2.1\n", "version 2.1\nmirror x\n"),
                                  publisher.secretKey),
         publisher.publicKey, release::Status::Malformed},
        {"no release block", release::SignDescription("2.1\nnotes\n<download>\n<end>\n", publisher.secretKey),
         publisher.publicKey, release::Status::Malformed},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(release::Check(c.text, c.key, now).status, c.expected) << c.name;
    }
}

// At the top level only known names pass, compared exactly, so "new file.dat" and "help.html" are
// refused. Below data/ and LibAV/ new names are allowed, and "data/Update.dat" passes although
// "Update.dat" does not. A part that is empty or starts with a dot, a backslash or a control
// character refuses the path anywhere.
TEST(ReleasePath, OnlyTheProgramsOwnFilesInsideTheProgramFolder)
{
    const struct {
        const char *path;
        bool allowed;
    } cases[] = {
        {"veltrano", true},
        {"Upgrade", true},
        {"Uninstall", true},
        {"format.dat", true},
        {"Help.html", true},
        {"Complete.wav", true},
        {"data/oldfilm.dat", true},
        {"LibAV/libx.so.1", true},
        {"data/new file.dat", true},
        {"data/Vid\xc3\xa9o/\xc3\xbc.dat", true},
        {"data/Update.dat", true},
        // The user's files and the installation's own are never a release's.
        {"Setup.ini", false},
        {"User.ini", false},
        {"JobList.json", false},
        {"JobList.json.bak", false},
        {"Product.ini", false},
        {"Output/film.mp4", false},
        {"Merge/Merge_1.mp4", false},
        {"Snapshot/shot.png", false},
        {"notes.txt", false},
        {"new file.dat", false},
        {"Updates/x", false},
        {"help.html", false}, // names compare exactly
        {"data", false},
        {"LibAV", false},
        {".profile", false},
        {"data/.hidden", false},
        {"data/.git/config", false},
        {"Update.journal", false},
        {"", false},
        {"/etc/passwd", false},
        {"../x", false},
        {"data/../../x", false},
        {"./x", false},
        {"data//x", false},
        {"data/", false},
        {"data\\x", false},
        {"a\nb", false},
        {"a\tb", false},
        {"Update/files/veltrano", false},
        {"Update", false},
        {"Update.dat", false},
        {"Update.result", false},
        {"Uninstall.txt", false},
    };
    for (const auto &c : cases) {
        // Decoded as UTF-8 because one path holds accented letters as raw bytes.
        EXPECT_EQ(release::IsReleasePath(QString::fromUtf8(c.path)), c.allowed) << c.path;
    }
}

// The journal of an update reads back as written, and a journal that names
// anything but the release's places, their backups and folders is not one.
TEST(UpdateJournal, ReadsBackAndRefusesWhatIsNotOne)
{
    namespace update = common::update;
    update::TJournal journal;
    journal.programName = QStringLiteral("veltrano");
    journal.version = QStringLiteral("2.1");
    // The number in a backup's name is the file's place in this list: 0 and 2 for the replaced
    // files. The file at place 1 is new, so it replaces nothing and has no backup.
    journal.files = {{QStringLiteral("Help.html"), true, QStringLiteral("Update/.backup/0")},
                     {QStringLiteral("data/new/a b.dat"), false, QString()},
                     {QStringLiteral("veltrano"), true, QStringLiteral("Update/.backup/2")}};
    // The folder the new file needs; the journal is refused when a folder listed here belongs to
    // none of its files.
    journal.folders = {QStringLiteral("data/new")};
    // Full paths, with <DIR> in front of a folder. The blank in the file name must survive the
    // round trip.
    journal.listed = {QStringLiteral("/opt/v/data/new/a b.dat"), QStringLiteral("<DIR>/opt/v/data/new")};
    for (const auto state : {update::TJournal::State::Replacing, update::TJournal::State::RollingBack,
                             update::TJournal::State::Complete, update::TJournal::State::RolledBack}) {
        journal.state = state;
        // Set anew for each state: the states after RollingBack would otherwise carry its reason
        // along, and an empty reason would go untested there.
        journal.reason = state == update::TJournal::State::RollingBack ? QStringLiteral("X is missing") : QString();
        const auto back = update::ParseJournal(update::JournalText(journal));
        ASSERT_TRUE(back.has_value());
        // Comparing the two texts covers whatever the writer puts out. The field checks below are
        // still needed, because a field left out of the text would be missing from both sides.
        EXPECT_EQ(update::JournalText(*back), update::JournalText(journal));
        EXPECT_EQ(back->state, state);
        EXPECT_EQ(back->files.size(), 3);
        EXPECT_EQ(back->files[1].path, QStringLiteral("data/new/a b.dat"));
        EXPECT_TRUE(back->files[2].replaces);
        EXPECT_EQ(back->listed, journal.listed);
        EXPECT_EQ(back->reason, journal.reason);
    }
    // The loop ended in RolledBack. The cases below look for "state replacing", which is in the
    // text only after this reset.
    journal.state = update::TJournal::State::Replacing;
    const QByteArray good = update::JournalText(journal);
    // Each case makes one change to a journal that parses. The copies are needed because replace()
    // works in place and good is const. "Update/.backup/../../Setup.ini" starts like a backup but
    // leads back to Setup.ini in the program folder, so checking the beginning of the path would
    // not be enough.
    const struct {
        const char *name;
        QByteArray text;
    } cases[] = {
        {"cut short", good.left(good.size() - 3)},
        {"another header", QByteArray(good).replace("journal 1", "journal 9")},
        {"an unknown state", QByteArray(good).replace("state replacing", "state guessing")},
        {"no program", QByteArray(good).replace("program veltrano\n", "")},
        {"a program elsewhere", QByteArray(good).replace("program veltrano", "program ../../bin/sh")},
        {"a user's file", QByteArray(good).replace("replace Help.html", "replace Setup.ini")},
        {"outside the folder", QByteArray(good).replace("replace Help.html", "replace ../Help.html")},
        {"a backup elsewhere", QByteArray(good).replace("Update/.backup/0", "Update/.backup/../../Setup.ini")},
        {"a backup of another file", QByteArray(good).replace("Update/.backup/0", "Update/.backup/2")},
        {"a folder no file needs", QByteArray(good).replace("folder data/new", "folder data/other")},
        {"the same file twice", good + "add Help.html\n"},
        {"an unknown line", good + "delete veltrano\n"},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(update::ParseJournal(c.text).has_value()) << c.name;
    }
}

// Update.result: a reason as Upgrade always wrote it, or the note that an
// interrupted update was finished.
TEST(UpdateResult, ReasonOrNote)
{
    namespace update = common::update;
    // Plain text without the note's mark reads as a reason, and the line end is dropped.
    const update::TResult reason = update::ParseResult("Help.html cannot be replaced: No space\n");
    EXPECT_FALSE(reason.applied);
    EXPECT_EQ(reason.text, QStringLiteral("Help.html cannot be replaced: No space"));
    // Written and read back, the line break inside the text comes out as a blank, so "Done\nnow."
    // becomes "Done now.".
    const update::TResult note = update::ParseResult(update::ResultText({true, QStringLiteral("Done\nnow.")}));
    EXPECT_TRUE(note.applied);
    EXPECT_EQ(note.text, QStringLiteral("Done now."));
}

TEST(ReleaseFile, SizeAndHashMustBothMatch)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    ASSERT_TRUE(writeFile(path, "new help"));
    // The entry names Help.html while the file is called f: the comparison is about the bytes at
    // the given path, not its name.
    const release::TReleaseFile expected = testsign::fileEntry(QStringLiteral("Help.html"), "new help");
    EXPECT_TRUE(release::FileMatches(path, expected));
    // Still 8 bytes, so the size agrees and only the hash can tell the difference.
    ASSERT_TRUE(writeFile(path, "new hel!"));
    EXPECT_FALSE(release::FileMatches(path, expected)); // the same size, other bytes
    // Begins with the expected 8 bytes but has 17, so a match of the beginning is not enough.
    ASSERT_TRUE(writeFile(path, "new help and more"));
    EXPECT_FALSE(release::FileMatches(path, expected));
    EXPECT_FALSE(release::FileMatches(dir.filePath(QStringLiteral("missing")), expected));
    // A folder, like a missing file, is a mismatch and not an error.
    EXPECT_FALSE(release::FileMatches(dir.path(), expected));
}

} // namespace
