// The kept job list: every setting a job can carry comes back from the file,
// a damaged file is set aside and never overwritten, and what the next start
// makes of a run that was cut short and of sources that went or changed.
#include "jobs/joblistfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using jobs::TJobListState;
using jobs::TRowPath;
using jobs::TSavedRow;
using jobs::TTree;

namespace {

// Every field of the record set to a value of its own, none a default.
TTree everyField()
{
    // Numbers follow the position of their field, so a value read into the wrong one shows. Most
    // plain integers are 1000 plus 7 times the position: Id at position 2 is 1014, CropBottom at
    // position 76 is 1532.
    TTree r;
    // Texts end in their position and carry two non-ASCII letters, so a wrong encoding on the way
    // to the file or back changes them.
    r.SourceFile = QStringLiteral("SourceFile \u00e9\u00df 0");
    r.FileName = QStringLiteral("FileName \u00e9\u00df 1");
    r.Id = 1014;
    r.DurationText = QStringLiteral("DurationText \u00e9\u00df 3");
    r.SizeText = QStringLiteral("SizeText \u00e9\u00df 4");
    r.ProfileName = QStringLiteral("ProfileName \u00e9\u00df 5");
    r.EstimatedSize = QStringLiteral("EstimatedSize \u00e9\u00df 6");
    r.State = QStringLiteral("State \u00e9\u00df 7");
    r.OutputName = QStringLiteral("OutputName \u00e9\u00df 8");
    // The times are 123456789 plus the position, here 9.
    r.Duration = INT64_C(123456798);
    r.ProfileIndex = 2;
    r.HasAudio = true;
    r.HasVideo = true;
    r.SourceWidth = 1091;
    r.SourceHeight = 1098;
    // A third has no finite decimal or binary form, so a number written with too few digits comes
    // back changed.
    r.SourceAspect = 15.0625 + 1.0 / 3;
    r.FormatTag = QStringLiteral("FormatTag \u00e9\u00df 16");
    r.Extension = QStringLiteral("Extension \u00e9\u00df 17");
    r.Width = 1126;
    r.Height = 1133;
    r.AspectRatio = QStringLiteral("AspectRatio \u00e9\u00df 20");
    // The bit rates need more than 32 bits but stay below 2^53 = 9007199254740992, up to which a
    // double holds every whole number exactly.
    r.VideoBitrate = INT64_C(9007199254740021);
    r.FrameRate = 22.0625 + 1.0 / 3;
    r.SampleRate = INT64_C(9007199254740023);
    r.AudioBitrate = INT64_C(9007199254740024);
    r.Channels = 1175;
    r.Interpolation = 1182;
    r.ResizeStyle = 1189;
    r.Zoom = 1196;
    r.AudioEncoder = QStringLiteral("AudioEncoder \u00e9\u00df 29");
    r.VideoEncoder = QStringLiteral("VideoEncoder \u00e9\u00df 30");
    r.Norm = 1217;
    r.AudioVolume = 1224;
    r.Formate = 1231;
    r.EffectEnabled = true;
    r.EffectWholeFrame = true;
    r.EffectScaleX = 36.0625 + 1.0 / 3;
    r.EffectScaleY = 37.0625 + 1.0 / 3;
    r.EffectLeft = 1266;
    r.EffectTop = 1273;
    r.EffectRight = 1280;
    r.EffectBottom = 1287;
    r.EffectViewLeft = 1294;
    r.EffectViewTop = 1301;
    r.EffectViewRight = 1308;
    r.EffectViewBottom = 1315;
    r.Brightness = 1322;
    r.Mosaic = 1329;
    r.Contrast = 1336;
    r.Saturation = 1343;
    r.Blur = 1350;
    r.Sharpen = 1357;
    r.Emboss = 1364;
    r.Noise = 1371;
    r.OldFilm = 1378;
    r.Red = 1385;
    r.Green = 1392;
    r.Blue = 1399;
    r.IsMerge = true;
    r.ClipEnabled = true;
    // Start and end differ by one, so an exchange of the two is noticed when they are compared
    // after reading.
    r.ClipStart = INT64_C(123456849);
    r.ClipEnd = INT64_C(123456850);
    r.CropEnabled = true;
    r.CropRectLeft = 1441;
    r.CropRectRight = 1448;
    r.CropRectTop = 1455;
    r.CropRectBottom = 1462;
    r.CropViewLeft = 1469;
    r.CropViewRight = 1476;
    r.CropViewTop = 1483;
    r.CropViewBottom = 1490;
    r.CropScaleX = 71.0625 + 1.0 / 3;
    r.CropScaleY = 72.0625 + 1.0 / 3;
    r.CropLeft = 1511;
    r.CropRight = 1518;
    r.CropTop = 1525;
    r.CropBottom = 1532;
    return r;
}

// The row is ticked exactly when it can be ticked. The defaults give a row without a check box and
// without a source, as the detail rows need; merge members pass a source only.
TSavedRow savedRow(const QString &text, const QString &source = QString(), bool checkable = false)
{
    TSavedRow row;
    row.Record.FileName = text;
    row.Record.SourceFile = source;
    row.Checkable = checkable;
    row.Checked = checkable;
    return row;
}

// The shown name is the last part of the source: "/media/cut.mp4" gives "cut.mp4", and "Merge_1",
// which has no folder, stays as it is. QFileInfo works on the text here, so the file need not
// exist.
TSavedRow job(int32_t id, const QString &source, const QString &state = QStringLiteral("Ready"))
{
    TSavedRow row = savedRow(QFileInfo(source).fileName(), source, true);
    row.Record.Id = id;
    row.Record.State = state;
    row.Record.ProfileName = QStringLiteral("iPod");
    row.SourceSize = 1000;
    // The size above and this time are repeated by the stat function of the restore test, where a
    // source counts as unchanged while both agree. Change them in both places together.
    row.SourceModified = 1700000000000;
    return row;
}

// A list with every kind of row: a job with all its settings and its three
// edit markers with detail rows, a merge job with members, an unchecked job.
TJobListState fullList()
{
    // The tests address these rows by position: 0 is the job with all settings, 1 the merge, 2 the
    // unchecked job. New rows belong at the end.
    TJobListState state;
    TSavedRow first;
    first.Record = everyField();
    first.Checkable = true;
    first.Checked = true;
    first.Expanded = true;
    // Both numbers are larger than 32 bits can hold, so a reader that narrows them fails.
    first.SourceSize = 123456789012;
    first.SourceModified = 1712345678901;
    // The order fixes the child positions: Effect 0, Clip 1, Crop 2. The round-trip test looks for
    // the unticked marker at 2 and for a detail row under 1.
    for (const char *marker : {"Effect", "Clip", "Crop"}) {
        TSavedRow m = savedRow(QLatin1String(marker), QString(), true);
        m.Checked = QLatin1String(marker) != QLatin1String("Crop"); // an edit switched off
        m.Expanded = true;
        // This row is the third and deepest level. The test of refused texts searches for exactly
        // this string to hang a further level below it.
        m.Children.append(savedRow(QStringLiteral("StartTime = 00:00:01.000")));
        first.Children.append(m);
    }
    state.Jobs.append(first);

    TSavedRow merge = job(7, QStringLiteral("Merge_1"));
    merge.Record.IsMerge = true;
    // job() took the name from the source, "Merge_1". A different name here keeps the two fields
    // apart.
    merge.Record.FileName = QStringLiteral("Merge_1.mp4");
    // One path contains a space, and the members are rows with a source but no check box.
    for (const char *member : {"/media/a.avi", "/media/b b.mkv", "/media/c.mp4"}) {
        TSavedRow m = savedRow(QFileInfo(QLatin1String(member)).fileName(), QLatin1String(member));
        m.SourceSize = 42;
        m.SourceModified = 43;
        merge.Children.append(m);
    }
    state.Jobs.append(merge);

    TSavedRow off = job(9, QStringLiteral("/media/unchecked.flv"), QStringLiteral("Done"));
    // The row can still be ticked but is not, so the two flags differ and have to be kept
    // separately.
    off.Checked = false;
    state.Jobs.append(off);

    state.NextJobId = 10;
    // A row path lists positions from the top level down: {1, 2} is the third member of the merge
    // job, /media/c.mp4, and {2} is the third job.
    state.Current = {1, 2};
    state.Selected = {{1, 2}, {2}};
    state.Scroll = 17;
    // The length is given because the bytes begin with a zero, at which a plain C string would
    // end. 17 covers the 16 bytes written here and the literal's closing zero. 0xff cannot occur
    // in UTF-8, so the header does not survive being stored as ordinary text.
    state.Header = QByteArray("\x00\x01\xff header state", 17);
    // Outputs are paired with job ids, not row positions: 7 is the merge job in row 1, 9 the
    // unchecked job in row 2.
    state.RunOutputs = {{7, QStringLiteral("/out/Merge_1_(new).mp4")}, {9, QStringLiteral("/out/x_(new_2).mp4")}};
    state.RunTemporary = {QStringLiteral("/prog/Merge/Merge_Temp_(new).avi")};
    return state;
}

} // namespace

TEST(JobListFile, EverySettingComesBackFromTheText)
{
    const TJobListState state = fullList();
    const QByteArray text = jobs::SerializeJobList(state);
    QString error;
    const std::optional<TJobListState> read = jobs::ParseJobList(text, &error);
    // Everything below dereferences the result, so the test has to stop here when nothing was
    // read.
    ASSERT_TRUE(read.has_value()) << error.toStdString();
    // Written again, the list reads the same: nothing was lost or changed.
    EXPECT_EQ(jobs::SerializeJobList(*read), text);

    // Equal texts cannot reveal a field that writer and reader both leave out, so fields of each
    // kind are also compared with the values they were given.
    const TTree &r = read->Jobs.at(0).Record;
    const TTree e = everyField();
    EXPECT_EQ(r.SourceFile, e.SourceFile); // non-ASCII text
    EXPECT_EQ(r.VideoBitrate, e.VideoBitrate);
    EXPECT_EQ(r.ClipStart, e.ClipStart);
    EXPECT_EQ(r.ClipEnd, e.ClipEnd);
    EXPECT_DOUBLE_EQ(r.FrameRate, e.FrameRate);
    EXPECT_DOUBLE_EQ(r.CropScaleY, e.CropScaleY);
    EXPECT_EQ(r.OldFilm, e.OldFilm);
    EXPECT_TRUE(r.CropEnabled);
    EXPECT_EQ(read->Jobs.at(0).SourceSize, 123456789012);
    // The count is asserted because the next lines reach for children 1 and 2.
    ASSERT_EQ(read->Jobs.at(0).Children.size(), 3);
    EXPECT_FALSE(read->Jobs.at(0).Children.at(2).Checked);
    EXPECT_EQ(read->Jobs.at(0).Children.at(1).Children.at(0).Record.FileName, "StartTime = 00:00:01.000");
    EXPECT_TRUE(read->Jobs.at(1).Record.IsMerge);
    EXPECT_EQ(read->Jobs.at(1).Children.at(1).Record.SourceFile, "/media/b b.mkv");
    EXPECT_FALSE(read->Jobs.at(2).Checked);
    EXPECT_EQ(read->NextJobId, 10);
    EXPECT_EQ(read->Current, (TRowPath{1, 2}));
    EXPECT_EQ(read->Selected, (QVector<TRowPath>{{1, 2}, {2}}));
    EXPECT_EQ(read->Scroll, 17);
    EXPECT_EQ(read->Header, state.Header);
    EXPECT_EQ(read->RunOutputs, state.RunOutputs);
    EXPECT_EQ(read->RunTemporary, state.RunTemporary);
}

TEST(JobListFile, TextsThatAreNotAJobListAreRefusedWithAReason)
{
    // Each damaged text is this good one with a single thing altered. The replacements depend on
    // how the writer spells a key, with one space after the colon. If that changes, replace()
    // finds nothing, the text stays good and its case below fails.
    const QByteArray good = jobs::SerializeJobList(fullList());
    QByteArray wrongKind = good;
    wrongKind.replace("\"HasAudio\": true", "\"HasAudio\": \"yes\"");
    QByteArray fraction = good;
    // The old number moves to an invented key, so "Width": 1126 becomes "Width": 0.5, "x": 1126.
    // The text is still well-formed JSON and only the value can be the reason to refuse it. The
    // leading quote keeps SourceWidth from matching.
    fraction.replace("\"Width\": ", "\"Width\": 0.5, \"x\": ");
    QByteArray newer = good;
    newer.replace("\"Version\": 1", "\"Version\": 2");
    QByteArray tooBig = good;
    // 99999999999 is a whole number but exceeds 2147483647, the most a 32-bit integer holds.
    tooBig.replace("\"Zoom\": ", "\"Zoom\": 99999999999, \"y\": ");
    QByteArray deep = good;
    // The new text closes the detail row's record early, gives that row a child and opens "z" to
    // take in the rest of the record, so the braces still balance. The child is a fourth level,
    // below job, marker and detail row.
    deep.replace("\"FileName\": \"StartTime = 00:00:01.000\"",
                 "\"FileName\": \"x\"}, \"Children\": [{\"Record\": {}}], \"z\": {\"a\": 1");
    const struct {
        const char *what;
        QByteArray text;
    } cases[] = {
        {"empty", QByteArray()},
        {"cut off halfway", good.left(good.size() / 2)},
        {"another program's JSON", R"({"Format": "something else", "Version": 1, "Jobs": []})"},
        {"a JSON list", "[1, 2, 3]"},
        {"a newer version", newer},
        {"a flag written as text", wrongKind},
        {"a fraction where a whole number goes", fraction},
        {"a number past its field's range", tooBig},
        {"rows nested deeper than the list has", deep},
        {"binary noise", QByteArray("\x00\x89PNG\r\n\x1a\n", 9)},
    };
    for (const auto &c : cases) {
        // Declared anew for each case, so a reason left by the one before cannot pass for this
        // one's.
        QString error;
        EXPECT_FALSE(jobs::ParseJobList(c.text, &error).has_value()) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

TEST(JobListFile, ADamagedFileIsSetAsideNeverOverwritten)
{
    // The steps build on one another in the same folder: no file, a damaged file, a second damaged
    // file, then a good one. The file count at the end relies on all of them.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const jobs::JobListFile file(dir.path());
    // A folder without a list is an ordinary result of its own, not damage.
    EXPECT_EQ(file.load().result, jobs::TJobListLoad::Result::None);

    QFile damaged(file.path());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The head is that of a real list and only the end is broken off, as when writing stopped
    // midway.
    damaged.write("{\"Format\": \"Veltrano job list\", \"Version\": 1, \"Jobs\": [tru");
    damaged.close();
    const jobs::TJobListLoad first = file.load();
    EXPECT_EQ(first.result, jobs::TJobListLoad::Result::SetAside);
    EXPECT_FALSE(first.reason.isEmpty());
    // load() itself moves the file away, so the name is free for the next save.
    EXPECT_FALSE(QFileInfo::exists(file.path()));
    QFile kept(first.setAsideAs);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().endsWith("[tru")); // the user's data, as it was
    // The copy stays in the folder of the list, under another name.
    EXPECT_EQ(QFileInfo(first.setAsideAs).absolutePath(), QFileInfo(file.path()).absolutePath());

    // A second damaged file in the same second gets a name of its own.
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not json");
    damaged.close();
    const jobs::TJobListLoad second = file.load();
    EXPECT_EQ(second.result, jobs::TJobListLoad::Result::SetAside);
    EXPECT_NE(second.setAsideAs, first.setAsideAs);
    // The second copy has not replaced the first.
    EXPECT_TRUE(QFileInfo::exists(first.setAsideAs));

    // A good list is written whole and read back.
    ASSERT_TRUE(file.save(jobs::SerializeJobList(fullList())));
    // Loading a good list leaves it in place, which the file count below relies on.
    const jobs::TJobListLoad good = file.load();
    ASSERT_EQ(good.result, jobs::TJobListLoad::Result::Loaded);
    EXPECT_EQ(good.state.Jobs.size(), 3);
    // The three are the list and the two copies set aside.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3); // no temporary file left behind
}

TEST(JobListFile, AFileThatCannotBeSetAsideStaysWhereItIs)
{
    // Renaming a file needs write permission for its folder, not for the file. The damaged file
    // therefore has to be written first and the folder closed afterwards.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const jobs::JobListFile file(dir.path());
    QFile damaged(file.path());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("damaged");
    damaged.close();
    // A folder that cannot be written: nothing can be renamed in it.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    // The permission bits alone do not settle it, since the superuser may write regardless, so a
    // file is really created. The probe is tried only when the folder still claims to be writable.
    if (QFileInfo(dir.path()).isWritable() && QFile(dir.filePath("probe")).open(QIODevice::WriteOnly)) {
        // The permission is given back before leaving, because QTemporaryDir has to delete the
        // folder's content at the end.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        GTEST_SKIP() << "running as a user whom folder permissions do not stop";
    }
    const jobs::TJobListLoad load = file.load();
    // Restored right after the call under test, so that the folder can be removed whatever the
    // checks say.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A result different from SetAside tells the caller that the damaged file still occupies the
    // list's name, so saving now would overwrite it.
    EXPECT_EQ(load.result, jobs::TJobListLoad::Result::Unreadable);
    EXPECT_TRUE(QFileInfo::exists(file.path()));
}

// What a start after a crash does with the list: the table of files the
// stat function is told exist, and what must come out.
TEST(JobListRestore, AnInterruptedRunIsUndoneAndGoneSourcesAreMarked)
{
    // None of these paths has to exist: the facts about files come from the stat function below,
    // and the plan only names what should be removed.
    const QString program = QStringLiteral("/prog");
    TJobListState state;
    // Ids start at 1 and rows at 0, so job 4 is row 3. Outputs are matched by id, while the plan
    // reports rows.
    state.Jobs.append(job(1, QStringLiteral("/media/done.mp4"), QStringLiteral("Done")));
    state.Jobs.append(job(2, QStringLiteral("/media/cut.mp4"), QStringLiteral("Converting")));
    state.Jobs.append(job(3, QStringLiteral("/media/later.mp4"), QStringLiteral("Ready")));
    state.Jobs.append(job(4, QStringLiteral("/media/gone.mp4"), QStringLiteral("Ready")));
    state.Jobs.append(job(5, QStringLiteral("/media/changed.mp4"), QStringLiteral("Ready")));
    TSavedRow merge = job(6, QStringLiteral("Merge_6"), QStringLiteral("Waiting"));
    merge.Record.IsMerge = true;
    TSavedRow here = savedRow(QStringLiteral("a.avi"), QStringLiteral("/media/a.avi"));
    // savedRow() leaves size and time unset, so they are given here to match what stat reports.
    // Otherwise this member could count as changed.
    here.SourceSize = 1000;
    here.SourceModified = 1700000000000;
    merge.Children = {here, savedRow(QStringLiteral("lost.avi"), QStringLiteral("/media/lost.avi"))};
    state.Jobs.append(merge);
    state.RunOutputs = {
        {1, QStringLiteral("/out/done_(new).mp4")},        // finished: the user's
        {2, QStringLiteral("/out/cut_(new).mp4")},         // half written
        {3, QStringLiteral("/out/later_(new_1).mp4")},     // never started: not on disk
        {4, QStringLiteral("/home/me/precious.mp4")},      // not a name the run makes
        {6, QStringLiteral("/out/Merge_6_(new).mp4")},     // half written
    };
    // Only the first is a temporary file of the merge. The second lies elsewhere, although stat
    // says it exists. The third starts like a path in the Merge folder but leads to
    // /prog/Setup.ini, so comparing the beginning of the text is not enough.
    state.RunTemporary = {QStringLiteral("/prog/Merge/Merge_Temp_(new).avi"), QStringLiteral("/etc/passwd"),
                          QStringLiteral("/prog/Merge/../Setup.ini")};

    // Left out on purpose are gone.mp4, lost.avi and later_(new_1).mp4: two sources that went and
    // one output that was never begun.
    const QStringList existing = {
        "/media/done.mp4",    "/media/cut.mp4",      "/media/later.mp4",  "/media/changed.mp4",
        "/media/a.avi",       "/out/done_(new).mp4", "/out/cut_(new).mp4", "/home/me/precious.mp4",
        "/out/Merge_6_(new).mp4", "/prog/Merge/Merge_Temp_(new).avi", "/etc/passwd", "/prog/Setup.ini"};
    const auto stat = [&](const QString &path) {
        jobs::TFileFacts facts;
        facts.exists = existing.contains(path);
        if (facts.exists) {
            // Only changed.mp4 differs from the recorded 1000 bytes. The time is the same for
            // every file, so the size alone has to mark it.
            facts.size = path.contains(QLatin1String("changed")) ? 2000 : 1000;
            facts.modified = 1700000000000;
        }
        return facts;
    };
    // The state is altered in place, with job states reset and the run's lists emptied, while the
    // file and row lists come back in the plan.
    const jobs::TRestorePlan plan = jobs::PlanRestore(state, program, stat);

    // The two are job 2, "Converting", and job 6, "Waiting". "Done" and "Ready" do not count as
    // interrupted.
    EXPECT_EQ(plan.interruptedJobs, 2);
    EXPECT_EQ(state.Jobs.at(0).Record.State, "Done");
    EXPECT_EQ(state.Jobs.at(1).Record.State, "Ready");
    EXPECT_EQ(state.Jobs.at(5).Record.State, "Ready");
    // Sorted so that the order of the plan does not matter. Capitals sort before small letters,
    // which puts Merge_6 ahead of cut.
    QStringList removed = plan.removeFiles;
    removed.sort();
    EXPECT_EQ(removed, (QStringList{"/out/Merge_6_(new).mp4", "/out/cut_(new).mp4",
                                    "/prog/Merge/Merge_Temp_(new).avi"}));
    // Row 3 is gone.mp4 and {5, 1} is lost.avi. The merge job {5} is reported too, after its
    // member, and this comparison depends on that order.
    EXPECT_EQ(plan.missingRows, (QVector<TRowPath>{{3}, {5, 1}, {5}}));
    EXPECT_EQ(plan.changedRows, (QVector<TRowPath>{{4}}));
    // The run is over: the next save holds no run.
    EXPECT_TRUE(state.RunOutputs.isEmpty());
    EXPECT_TRUE(state.RunTemporary.isEmpty());
}

// The run's journal lies beside the kept job list: in the program folder of a
// user's own installation, in the user's data folder when the package manager
// installed the program (its folder is not the user's to write).
TEST(RunJournal, LiesBesideTheJobList)
{
    QTemporaryDir program;
    QTemporaryDir data;
    ASSERT_TRUE(program.isValid() && data.isValid());
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // Kept separately because a variable that is not set differs from one set to an empty text,
    // and the guard has to bring back the right one.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    // Made before the variable is changed, so the old value also returns when an ASSERT leaves the
    // test early. Later tests in the same process would otherwise see the temporary folder.
    const auto restore = qScopeGuard([&] {
        if (wasSet) {
            qputenv("XDG_DATA_HOME", saved);
        } else {
            qunsetenv("XDG_DATA_HOME");
        }
    });
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));

    // Without a Product.ini the program folder is used, so this check has to come before that file
    // is written.
    EXPECT_EQ(jobs::RunJournal(program.path()).path(), program.filePath(QStringLiteral("JobListRun.json")));
    QFile product(program.filePath(QStringLiteral("Product.ini")));
    ASSERT_TRUE(product.open(QIODevice::WriteOnly));
    product.write("[Product]\nInstallation=package\n");
    product.close();
    ASSERT_TRUE(QDir().mkpath(data.filePath(QStringLiteral("veltrano"))));
    // A new object, made after Product.ini is complete, so the place is worked out with the
    // package setting in effect.
    const jobs::RunJournal journal(program.path());
    EXPECT_EQ(journal.path(), data.filePath(QStringLiteral("veltrano/JobListRun.json")));
    ASSERT_TRUE(journal.begin());
    EXPECT_TRUE(journal.noteFinished(1));
    EXPECT_EQ(journal.read().Finished, (QSet<int32_t>{1}));
    journal.end();
    // Only the test's own file is there: the journal left nothing in the program folder.
    EXPECT_EQ(QDir(program.path()).entryList(QDir::Files), QStringList{QStringLiteral("Product.ini")});
}

// What a run wrote down before making each file reaches the restore rules:
// outputs the list never named are removed unless the journal says they were
// finished (then the job is "Done"), and the merge's fillers go with its
// temporary files. A torn last line is skipped.
TEST(JobListRestore, TheRunsJournalAddsWhatTheListNeverNamed)
{
    // The journal is a real file and needs a real folder, which also serves as the program folder
    // for the restore. The Merge folder and the outputs are only names.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const jobs::RunJournal journal(dir.path());
    ASSERT_TRUE(journal.begin());
    const QString merge = dir.filePath(QStringLiteral("Merge"));
    EXPECT_TRUE(journal.noteTemporary(merge + QStringLiteral("/Merge_Temp_(new).mp4")));
    EXPECT_TRUE(journal.noteTemporary(merge + QStringLiteral("/Merge_Silence_(new).wav")));
    EXPECT_TRUE(journal.noteTemporary(merge + QStringLiteral("/Merge_Black_(new_1).ppm")));
    // This lies in the right folder but has no name a run gives its files. It is read back with
    // the others and must still not be removed.
    EXPECT_TRUE(journal.noteTemporary(merge + QStringLiteral("/notes.txt")));
    EXPECT_TRUE(journal.noteOutput(1, QStringLiteral("/out/first_(new).mp4")));
    EXPECT_TRUE(journal.noteOutput(2, QStringLiteral("/out/second_(new).mp4")));
    EXPECT_TRUE(journal.noteOutput(3, QStringLiteral("/out/third_(new_2).mp4")));
    EXPECT_TRUE(journal.noteFinished(1));
    QFile torn(journal.path());
    // Opened for appending, so the complete lines before it stay as they are.
    ASSERT_TRUE(torn.open(QIODevice::Append));
    torn.write("{\"Id\": 4, \"Outp");
    torn.close();

    const jobs::TRunJournalEntries entries = journal.read();
    // Job 4 of the torn line is not among the three outputs. The four temporary entries include
    // notes.txt, since reading does not judge names.
    EXPECT_EQ(entries.Outputs.size(), 3);
    EXPECT_EQ(entries.Temporary.size(), 4);
    EXPECT_EQ(entries.Finished, (QSet<int32_t>{1}));

    // The state's own run lists stay empty, so whatever the plan removes must come from the
    // journal's entries.
    TJobListState state;
    state.Jobs.append(job(1, QStringLiteral("/media/first.mp4"), QStringLiteral("Converting")));
    state.Jobs.append(job(2, QStringLiteral("/media/second.mp4"), QStringLiteral("Converting")));
    state.Jobs.append(job(3, QStringLiteral("/media/third.mp4"), QStringLiteral("Ready")));
    const auto stat = [](const QString &path) {
        jobs::TFileFacts facts;
        // Everything outside /media exists, notes.txt and the finished output included, so a file
        // missing from the plan was spared by a rule.
        facts.exists = !path.startsWith(QLatin1String("/media/"));
        return facts;
    };
    const jobs::TRestorePlan plan = jobs::PlanRestore(state, dir.path(), stat, entries);
    QStringList removed = plan.removeFiles;
    removed.sort();
    // first_(new).mp4 is spared because job 1 was noted as finished. The output of job 3 goes
    // although the saved list still calls that job "Ready".
    EXPECT_EQ(removed, (QStringList{"/out/second_(new).mp4", "/out/third_(new_2).mp4",
                                    merge + "/Merge_Black_(new_1).ppm", merge + "/Merge_Silence_(new).wav",
                                    merge + "/Merge_Temp_(new).mp4"}));
    EXPECT_EQ(state.Jobs.at(0).Record.State, "Done");
    EXPECT_EQ(state.Jobs.at(1).Record.State, "Ready");

    journal.end();
    // end() deletes the file, and reading a journal that is not there gives no entries, so a later
    // start finds no run to undo.
    EXPECT_FALSE(QFileInfo::exists(journal.path()));
    EXPECT_TRUE(journal.read().isEmpty());
}
