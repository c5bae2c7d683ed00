// The Merge dialog's rules without widgets: naming, Merge, Split, Add,
// Take-out, Move Up/Down and which buttons each step leaves enabled.
#include "convert/mergeitems.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <utility>

using convert::MergeItems;
using convert::TMergeButtons;

namespace {

// Sources A, B, C, D... with Ids 0, 1, 2...
MergeItems withSources(int n)
{
    // Text and Id both come from the starting position, so a file stays recognisable as "C" or "2"
    // after merges and splits have changed its row.
    MergeItems m;
    for (int i = 0; i < n; ++i) {
        m.addSource(QString(QChar('A' + i)), QString::number(i));
    }
    return m;
}

// Replaces the whole selection. Rows count in Sources as it stands now, not by the original
// letters, and must lie below its size, since the flag list is made to that size. The last row
// given becomes the current one, so {2, 0} makes row 0 current, and an empty list gives -1.
void select(MergeItems &m, const QVector<int> &rows)
{
    QVector<bool> s(m.Sources.size(), false);
    for (int r : rows) {
        s[r] = true;
    }
    m.setSourceSelection(s, rows.isEmpty() ? -1 : rows.last());
    m.sourceClick();
}

QStringList texts(const QVector<convert::TMergeEntry> &entries)
{
    QStringList t;
    for (const auto &e : entries) {
        t.append(e.Text);
    }
    return t;
}

// Sets all six flags, so comparing the result with m.Buttons checks the buttons that must stay off
// as well as the one of interest. The arguments run in the same order as the text from show().
TMergeButtons buttons(bool add, bool takeOut, bool merge, bool split, bool up, bool down)
{
    TMergeButtons b;
    b.Add = add;
    b.TakeOut = takeOut;
    b.Merge = merge;
    b.Split = split;
    b.Up = up;
    b.Down = down;
    return b;
}

// Turns the flags into text such as "add=0 takeOut=0 merge=1 split=0 up=0 down=0". The tests
// stream it after EXPECT_EQ, so gtest prints it only when the comparison fails.
std::string show(const TMergeButtons &b)
{
    const std::pair<const char *, bool> buttons[] = {{"add", b.Add},     {"takeOut", b.TakeOut}, {"merge", b.Merge},
                                                     {"split", b.Split}, {"up", b.Up},           {"down", b.Down}};
    std::string text;
    for (const auto &[name, on] : buttons) {
        text += text.empty() ? "" : " ";
        text += name;
        text += on ? "=1" : "=0";
    }
    return text;
}

} // namespace

TEST(MergeItems, MergeTakesTheSelectedFilesInListOrderAndNamesTheItem)
{
    MergeItems m = withSources(3);
    int nextJobId = 7;
    m.activate();
    EXPECT_EQ(m.Buttons, buttons(false, false, false, false, false, false)) << show(m.Buttons);
    // Rows 2 and 0 are C and A, given in reverse so that list order and selection order differ.
    select(m, {2, 0});
    EXPECT_TRUE(m.Buttons.Merge);
    m.merge(nextJobId);
    EXPECT_EQ(texts(m.Sources), QStringList{"B"});
    ASSERT_EQ(m.Items.size(), 1);
    EXPECT_EQ(m.Items[0].Text, "Merged Item 1");
    // The item takes the counter's value 7 as text and the caller's counter moves on to 8.
    EXPECT_EQ(m.Items[0].Id, "7");
    EXPECT_EQ(nextJobId, 8);
    EXPECT_EQ(m.ClipLists[0], (QStringList{"A", "C"}));
    // ClipIdLists runs parallel to ClipLists: the same item index and the same order, so "A"
    // belongs to "0" and "C" to "2".
    EXPECT_EQ(m.ClipIdLists[0], (QStringList{"0", "2"}));
    EXPECT_EQ(texts(m.Files), (QStringList{"A", "C"}));
    EXPECT_EQ(m.ItemSelected, 0);
    EXPECT_EQ(m.CurrentMergedItem, 0);
    EXPECT_EQ(m.NextItemNumber, 2);
    // Only Split is on: the new item is selected, a single source is left, and no row of Files has
    // been clicked.
    EXPECT_EQ(m.Buttons, buttons(false, false, false, true, false, false)) << show(m.Buttons);
}

TEST(MergeItems, NamesSkipThoseInUseWhateverTheirCase)
{
    struct Case {
        QStringList existing;
        int nextItemNumber;
        QString expected;
        int numberAfter;
    };
    // The third row starts at 5, finds 5 and 6 taken in other letter cases, uses 7 and leaves 8.
    // The last row starts at 3 and uses it, although 2 is free as well: the search goes on from
    // the counter and does not fill gaps.
    const Case cases[] = {
        {{}, 1, "Merged Item 1", 2},
        {{"Merged Item 2"}, 2, "Merged Item 3", 4},
        {{"merged item 5", "MERGED ITEM 6"}, 5, "Merged Item 7", 8},
        {{"Merged Item 1"}, 3, "Merged Item 3", 4},
    };
    for (const Case &c : cases) {
        MergeItems m = withSources(2);
        for (const QString &name : c.existing) {
            m.addItem(name, "90", {"x", "y"}, {"91", "92"});
        }
        // Set after the items are added, so the search starts at the row's own number whatever
        // addItem() did to the counter.
        m.NextItemNumber = c.nextItemNumber;
        int id = 0;
        select(m, {0, 1});
        m.merge(id);
        EXPECT_EQ(m.Items.last().Text, c.expected) << c.existing.join(",").toStdString();
        EXPECT_EQ(m.NextItemNumber, c.numberAfter);
    }
}

TEST(MergeItems, MergeNeedsTwoSelectedFiles)
{
    MergeItems m = withSources(3);
    int id = 0;
    select(m, {1});
    EXPECT_FALSE(m.Buttons.Merge);
    // Called although the button is off: merge() itself has to refuse, without using up an id or
    // taking the file out of Sources.
    m.merge(id);
    EXPECT_TRUE(m.Items.isEmpty());
    EXPECT_EQ(id, 0);
    EXPECT_EQ(m.Sources.size(), 3);
}

TEST(MergeItems, SplitGivesTheFilesBackAtTheEnd)
{
    MergeItems m = withSources(4);
    int id = 10;
    // Takes A and C, which makes B and D rows 0 and 1 for the second merge.
    select(m, {0, 2});
    m.merge(id);
    select(m, {0, 1}); // B, D
    m.merge(id);
    ASSERT_EQ(m.Items.size(), 2);
    // ItemSelected must be set before itemClick(), which then shows that item's files, here A and
    // C of the first item.
    m.ItemSelected = 0;
    m.itemClick();
    EXPECT_TRUE(m.Buttons.Split);
    EXPECT_EQ(texts(m.Files), (QStringList{"A", "C"}));
    m.split();
    // The second merge had emptied Sources, so the two returned files are the whole list, and they
    // still carry their first ids.
    EXPECT_EQ(texts(m.Sources), (QStringList{"A", "C"}));
    EXPECT_EQ(m.Sources[0].Id, "0");
    EXPECT_EQ(m.Sources[1].Id, "2");
    ASSERT_EQ(m.Items.size(), 1);
    // The second item moves down to index 0 and keeps its name. Its clip list has to move with it,
    // or the item would show another one's files.
    EXPECT_EQ(m.Items[0].Text, "Merged Item 2");
    EXPECT_EQ(m.ClipLists.size(), 1);
    EXPECT_EQ(m.ClipLists[0], (QStringList{"B", "D"}));
    EXPECT_TRUE(m.Files.isEmpty());
    EXPECT_FALSE(m.Buttons.Split);
    EXPECT_EQ(m.CurrentMergedItem, -1);
    // Nothing selected: Split does nothing more.
    m.split();
    EXPECT_EQ(m.Items.size(), 1);
}

TEST(MergeItems, TakeOutKeepsTwoFilesAtLeast)
{
    struct Case {
        int files;
        int current;
        bool enabledBefore;
        int filesAfter;
        bool enabledAfter;
    };
    // With four files and row 3 current, D leaves and three remain, so the button stays on. With
    // three files and row 1 current, B leaves and the two that remain switch it off.
    const Case cases[] = {
        {2, 0, false, 2, false}, // disabled with two, and refused even when pressed
        {3, 1, true, 2, false},
        {4, 3, true, 3, true},
    };
    for (const Case &c : cases) {
        MergeItems m = withSources(c.files);
        int id = 0;
        QVector<int> all;
        for (int i = 0; i < c.files; ++i) {
            all.append(i);
        }
        select(m, all);
        m.merge(id);
        m.FileCurrent = c.current;
        m.fileClick();
        EXPECT_EQ(m.Buttons.TakeOut, c.enabledBefore) << c.files;
        m.takeOut();
        EXPECT_EQ(m.Files.size(), c.filesAfter) << c.files;
        EXPECT_EQ(m.ClipLists[0].size(), c.filesAfter);
        EXPECT_EQ(m.Buttons.TakeOut, c.enabledAfter) << c.files;
        // The merge took every source, so the size of Sources is the number of files taken out,
        // for example 4 - 3 = 1.
        EXPECT_EQ(m.Sources.size(), c.files - c.filesAfter);
        if (c.filesAfter < c.files) {
            // The files were merged in list order, so row 1 of Files is 'A' + 1, which is B.
            EXPECT_EQ(m.Sources.last().Text, QString(QChar('A' + c.current)));
            EXPECT_EQ(m.FileCurrent, m.Files.size() - 1); // the last entry becomes current
            // The returned file arrives unselected, so it does not become part of the next merge
            // or add by itself.
            EXPECT_EQ(m.selectedSourceCount(), 0);
        }
    }
}

TEST(MergeItems, MoveUpAndDownEnablementAtEveryPlace)
{
    struct Case {
        int current;
        bool up;
        bool down;
    };
    // Three files are the shortest list with a first, a middle and a last row: Up is off only at
    // the first and Down only at the last.
    const Case cases[] = {{0, false, true}, {1, true, true}, {2, true, false}};
    for (const Case &c : cases) {
        MergeItems m = withSources(3);
        int id = 0;
        select(m, {0, 1, 2});
        m.merge(id);
        m.FileCurrent = c.current;
        m.fileClick();
        EXPECT_EQ(m.Buttons.Up, c.up) << c.current;
        EXPECT_EQ(m.Buttons.Down, c.down) << c.current;
        // While a row of Files is current the buttons for the other two lists are off, Split too,
        // although the item still exists.
        EXPECT_FALSE(m.Buttons.Merge);
        EXPECT_FALSE(m.Buttons.Split);
        EXPECT_FALSE(m.Buttons.Add);
    }
}

TEST(MergeItems, MovingSwapsInTheItemsListsToo)
{
    MergeItems m = withSources(3);
    int id = 0;
    select(m, {0, 1, 2});
    m.merge(id);
    m.FileCurrent = 1;
    m.fileClick();
    m.moveUp();
    EXPECT_EQ(texts(m.Files), (QStringList{"B", "A", "C"}));
    EXPECT_EQ(m.ClipLists[0], (QStringList{"B", "A", "C"}));
    // The ids have to be swapped along with the names, or "B" would stand beside the id of A.
    EXPECT_EQ(m.ClipIdLists[0], (QStringList{"1", "0", "2"}));
    EXPECT_EQ(m.FileCurrent, 0);
    EXPECT_FALSE(m.Buttons.Up);
    EXPECT_TRUE(m.Buttons.Down);
    m.moveUp(); // already first: nothing
    EXPECT_EQ(texts(m.Files), (QStringList{"B", "A", "C"}));
    // B goes from row 0 to 1 and then to 2. FileCurrent follows the moved file, so the second call
    // moves B again and not its neighbour.
    m.moveDown();
    m.moveDown();
    EXPECT_EQ(texts(m.Files), (QStringList{"A", "C", "B"}));
    EXPECT_EQ(m.FileCurrent, 2);
    EXPECT_FALSE(m.Buttons.Down);
    EXPECT_TRUE(m.Buttons.Up);
    m.moveDown(); // already last: nothing
    EXPECT_EQ(m.ClipIdLists[0], (QStringList{"0", "2", "1"}));
}

TEST(MergeItems, AddPutsSelectedFilesIntoTheCurrentItem)
{
    MergeItems m = withSources(5);
    int id = 0;
    select(m, {0, 1});
    m.merge(id);
    // The user goes back to the files: add needs a current file and an item with files.
    select(m, {1, 2});
    // Sources now holds C, D and E, so the selected rows 1 and 2 are D and E. With this list
    // entered, Split goes off, and two selected files allow both Add and Merge.
    m.sourceEnter();
    EXPECT_TRUE(m.Buttons.Add);
    EXPECT_TRUE(m.Buttons.Merge);
    EXPECT_FALSE(m.Buttons.Split);
    m.add();
    EXPECT_EQ(m.ClipLists[0], (QStringList{"A", "B", "D", "E"}));
    EXPECT_EQ(texts(m.Sources), QStringList{"C"});
    EXPECT_EQ(m.SourceCurrent, 0); // the last entry, as the current one went
    // One file is enough for Add, unlike Merge.
    select(m, {0});
    m.add();
    EXPECT_TRUE(m.Sources.isEmpty());
    EXPECT_FALSE(m.Buttons.Add);
    // Added files go to the end in the order of adding, so C with id 2 comes after D and E.
    EXPECT_EQ(m.ClipIdLists[0], (QStringList{"0", "1", "3", "4", "2"}));
}

TEST(MergeItems, EnteringTheListsClearsTheOthers)
{
    MergeItems m = withSources(4);
    int id = 0;
    select(m, {0, 1});
    m.merge(id);
    select(m, {0, 1});
    // C and D are selected at this point. Entering the item list drops that selection, which
    // leaves Split as the only enabled button.
    m.itemEnter();
    EXPECT_EQ(m.selectedSourceCount(), 0);
    EXPECT_EQ(m.Buttons, buttons(false, false, false, true, false, false)) << show(m.Buttons);
    m.ItemSelected = 0;
    m.itemClick();
    // Row 1 is the last of two files: Up is possible, Down is not, and TakeOut stays off because
    // two files must remain.
    m.FileCurrent = 1;
    m.fileClick();
    EXPECT_EQ(m.ItemSelected, -1);
    EXPECT_EQ(m.Buttons, buttons(false, false, false, false, true, false)) << show(m.Buttons);
}

// The name becomes the output file's name: never empty, never longer than a
// file name can hold with "_(new_N)" and the extension, no control characters.
TEST(MergeItems, RenameTakesTheTextAsTypedButNeverOneNoFileCanHave)
{
    MergeItems m;
    m.addItem("Merged Item 1", "3", {"a", "b"}, {"1", "2"});
    // The rows run against the same item, so their order matters: a refused text expects the name
    // left by the last accepted row. The limit itself is still accepted, and one character more is
    // refused.
    const struct {
        QString typed;
        bool taken;
        QString name;
    } cases[] = {{"Trip.2010", true, "Trip.2010"},
                 {"  ", false, "Trip.2010"},
                 {"", false, "Trip.2010"},
                 {"Ünïcode \"q\"/x", true, "Ünïcode \"q\"/x"},
                 {QString(convert::MaxMergeItemNameLength + 1, 'n'), false, "Ünïcode \"q\"/x"},
                 {QString(300, 'n'), false, "Ünïcode \"q\"/x"},
                 {"two\nlines", false, "Ünïcode \"q\"/x"},
                 {"tab\there", false, "Ünïcode \"q\"/x"},
                 {QString(convert::MaxMergeItemNameLength, 'n'), true, QString(convert::MaxMergeItemNameLength, 'n')}};
    for (const auto &c : cases) {
        EXPECT_EQ(m.rename(0, c.typed), c.taken) << c.typed.toStdString();
        EXPECT_EQ(m.Items[0].Text, c.name);
    }
    // The list holds one item, so index 1 is out of range and must be refused.
    EXPECT_FALSE(m.rename(1, "x"));
}

TEST(MergeItems, MergeJobFigures)
{
    EXPECT_EQ(convert::MergeFileNamePart("Merged Item 1"), "Merged Item 1");
    // Only the part after the last slash is kept.
    EXPECT_EQ(convert::MergeFileNamePart("a/b/Trip"), "Trip");
    // Durations are in microseconds: 3723.456789 s is 1 h, 2 min and 3 s, with the fraction cut
    // off. A negative duration shows as zero.
    EXPECT_EQ(convert::MergeDurationText(3723456789LL), "01:02:03");
    EXPECT_EQ(convert::MergeDurationText(-1), "00:00:00");

    jobs::TTree a;
    a.Duration = 1500000;
    a.HasVideo = false;
    a.SourceWidth = -1;
    a.SourceHeight = -1;
    jobs::TTree b;
    b.Duration = 61000000;
    b.HasVideo = true;
    b.SourceWidth = 640;
    b.SourceHeight = 360;
    jobs::TTree unknown;
    unknown.Duration = -1;
    jobs::TTree job;
    convert::SumMergeMembers(job, {a, b, unknown});
    // 1500000 + 61000000 = 62500000. The unknown duration of -1 is left out; adding it would give
    // 62499999.
    EXPECT_EQ(job.Duration, 62500000);
    EXPECT_EQ(job.DurationText, "00:01:02");
    // One member with video is enough, although the size still comes from the first member, which
    // has none.
    EXPECT_TRUE(job.HasVideo);
    EXPECT_EQ(job.SourceWidth, -1); // the first member's
    EXPECT_EQ(job.SourceHeight, -1);
}

TEST(MergeItems, MemberOutputsAgreeInEveryParameter)
{
    engine::TOutputOptions o;
    engine::InitOutputOptions(o);
    convert::FixMergeMemberOutput(o);
    EXPECT_EQ(o.AudioSampleRate, 44100);
    EXPECT_EQ(o.AudioChannels, 2);
    EXPECT_EQ(o.FrameRate, "25");
    EXPECT_EQ(o.ExtOptions, "pix_fmt=yuv420p\r\n");
    engine::InitOutputOptions(o);
    o.AudioSampleRate = 22050;
    o.AudioChannels = 1;
    o.FrameRate = "29.97";
    // Values already set must survive. The text has no closing line break, so one must go in
    // before pix_fmt, or that option would run into "cropbottom=4".
    o.ExtOptions = "croptop=2\r\ncropbottom=4";
    convert::FixMergeMemberOutput(o);
    EXPECT_EQ(o.AudioSampleRate, 22050);
    EXPECT_EQ(o.AudioChannels, 1);
    EXPECT_EQ(o.FrameRate, "29.97");
    EXPECT_EQ(o.ExtOptions, "croptop=2\r\ncropbottom=4\r\npix_fmt=yuv420p\r\n");
    // Without pictures there is no picture format to agree on.
    engine::InitOutputOptions(o);
    o.VideoDisable = true;
    convert::FixMergeMemberOutput(o);
    EXPECT_EQ(o.ExtOptions, "");
}

TEST(MergeItems, SilenceIsAProperWaveFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.wav");
    ASSERT_TRUE(convert::WriteSilenceWav(path, 2000000));
    // Two seconds at 88200 bytes a second are 176400 bytes, after a 44-byte header.
    EXPECT_EQ(QFile(path).size(), 44 + 44100 * 2 * 2);
    // A zero length must fail before a file is created, and a missing folder is not made on the
    // way.
    EXPECT_FALSE(convert::WriteSilenceWav(dir.filePath("t.wav"), 0));
    EXPECT_FALSE(QFile::exists(dir.filePath("t.wav")));
    EXPECT_FALSE(convert::WriteSilenceWav(dir.filePath("missing/u.wav"), 1000000));
}
