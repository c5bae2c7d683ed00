// The job list's rows: levels, list order, check boxes, removal with children,
// the refused focus of detail rows, and what the view is shown.
#include "jobs/jobmodel.h"

#include <gtest/gtest.h>

using jobs::JobModel;
using jobs::JobSelectionModel;
using jobs::TTree;

namespace {

TTree row(const QString &text, const QString &source = QString())
{
    TTree r;
    r.FileName = text;
    r.SourceFile = source;
    return r;
}

// Two jobs; the first with a "Clip" marker and its detail row, the second plain.
class JobModelTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        a = model.appendJob(row("a.avi", "/in/a.avi"));
        // The two flags make the marker checkable and checked. The detail row below leaves them
        // out and gets no check box.
        clip = model.appendChild(a, row("Clip"), true, true);
        detail = model.appendChild(clip, row("StartTime = 00:00:01.000"));
        b = model.appendJob(row("b.avi", "/in/b.avi"), false);
    }

    JobModel model;
    // These are plain indexes, which do not follow their rows when rows above them are removed.
    // Tests that remove rows fetch new ones or hold a QPersistentModelIndex.
    QModelIndex a, clip, detail, b;
};

TEST_F(JobModelTest, LevelsAndJobs)
{
    EXPECT_EQ(model.level(a), 0);
    EXPECT_EQ(model.level(clip), 1);
    EXPECT_EQ(model.level(detail), 2);
    // The invalid index stands for the root above the jobs, one level up from 0.
    EXPECT_EQ(model.level(QModelIndex()), -1);
    EXPECT_EQ(model.jobOf(detail), a);
    // An index in any column is accepted, but the answer is in column 0. Indexes of different
    // columns are not equal, so this would fail otherwise.
    EXPECT_EQ(model.jobOf(b.sibling(b.row(), 3)), b);
    EXPECT_EQ(model.jobCount(), 2);
    EXPECT_EQ(model.indexOf(model.record(detail)), detail);
    EXPECT_EQ(model.record(detail)->FileName, "StartTime = 00:00:01.000");
}

TEST_F(JobModelTest, ListOrderPutsChildrenBeforeTheNextJob)
{
    // The input is out of order, names a twice and gives the detail row in column 4. The result
    // has each row once, in column 0, with children directly after their parent.
    const QModelIndexList ordered = model.inListOrder({b, detail.sibling(detail.row(), 4), a, clip, a});
    EXPECT_EQ(ordered, QModelIndexList({a, clip, detail, b}));
    EXPECT_TRUE(model.before(detail, b));
    EXPECT_FALSE(model.before(b, a));
    EXPECT_EQ(model.lastRow(), b);
    model.appendChild(b, row("Effect"), true, true);
    // The last row is the lowest one in the tree, so a marker added under b takes the place of b
    // itself.
    EXPECT_EQ(model.level(model.lastRow()), 1);
}

TEST_F(JobModelTest, CheckBoxesOfJobsAndMarkers)
{
    int userChanges = 0;
    // Counts the signal to tell the two ways of ticking apart: setChecked() from code leaves it at
    // 0, setData() as the view calls it raises it to 1, and a refused setData() adds nothing.
    QObject::connect(&model, &JobModel::checkedByUser, [&](const QModelIndex &) { ++userChanges; });
    EXPECT_TRUE(model.isChecked(a));
    EXPECT_FALSE(model.isChecked(b));
    EXPECT_TRUE(model.isChecked(clip));
    EXPECT_FALSE(model.isCheckable(detail));
    // An invalid value makes a view draw no box at all, whereas Qt::Unchecked would draw an empty
    // one.
    EXPECT_FALSE(model.data(detail, Qt::CheckStateRole).isValid());
    EXPECT_FALSE(model.flags(detail).testFlag(Qt::ItemIsUserCheckable));
    EXPECT_TRUE(model.flags(clip).testFlag(Qt::ItemIsUserCheckable));
    // Only the first column carries the box.
    EXPECT_FALSE(model.flags(clip.sibling(clip.row(), 1)).testFlag(Qt::ItemIsUserCheckable));

    model.setChecked(b, true);
    EXPECT_TRUE(model.isChecked(b));
    EXPECT_EQ(userChanges, 0);

    EXPECT_TRUE(model.setData(clip, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(model.isChecked(clip));
    EXPECT_EQ(userChanges, 1);
    EXPECT_FALSE(model.setData(detail, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(userChanges, 1);
}

TEST_F(JobModelTest, RemovingRowsTakesTheirChildren)
{
    // The address is kept to show that removing other rows does not move a record.
    TTree *bRecord = model.record(b);
    // The detail row goes with its job; naming it too changes nothing.
    model.removeIndexes({detail, a.sibling(a.row(), 2)});
    EXPECT_EQ(model.jobCount(), 1);
    // b has moved up to row 0, so its index is fetched again.
    EXPECT_EQ(model.record(model.index(0, 0)), bRecord);
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    model.clear();
    EXPECT_EQ(model.jobCount(), 0);
    EXPECT_FALSE(model.lastRow().isValid());
}

TEST_F(JobModelTest, RemovingChildrenKeepsTheJob)
{
    // A persistent index is updated by the model as rows go, so it must still lead to b.
    const QPersistentModelIndex keep(b);
    model.removeIndexes({clip});
    EXPECT_EQ(model.rowCount(a), 0);
    EXPECT_EQ(model.jobCount(), 2);
    EXPECT_TRUE(keep.isValid());
    EXPECT_EQ(model.record(keep)->FileName, "b.avi");
}

TEST_F(JobModelTest, ColumnsAndPictures)
{
    // The first list is for jobs, plain and then merge. The second is for the rows below them, and
    // its order is that of the numbers from Tree1GetImageIndex: member 0, effect 1, merge 2, clip
    // 3, crop 4, detail 5.
    model.setImageLists({QStringLiteral("row0"), QStringLiteral("row1")},
                        {QStringLiteral("member"), QStringLiteral("effect"), QStringLiteral("merge"),
                         QStringLiteral("clip"), QStringLiteral("crop"), QStringLiteral("detail")});
    EXPECT_EQ(model.data(a, Qt::DecorationRole).toString(), "row0");
    EXPECT_EQ(model.data(clip, Qt::DecorationRole).toString(), "clip");
    EXPECT_EQ(model.data(detail, Qt::DecorationRole).toString(), "detail");
    EXPECT_FALSE(model.data(a.sibling(a.row(), 1), Qt::DecorationRole).isValid());
    // Written straight into the record without telling the model. The new picture appears because
    // data() works it out when asked.
    model.record(a)->IsMerge = true;
    EXPECT_EQ(model.data(a, Qt::DecorationRole).toString(), "row1");

    const QStringList captions{"File Name", "Duration", "Size", "Profile", "Estimated Size", "States"};
    ASSERT_EQ(model.columnCount(), captions.size());
    for (int c = 0; c < captions.size(); ++c) {
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), captions.at(c));
        const auto align = model.headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
        // Every caption is centred except that of the first column.
        EXPECT_EQ(align.testFlag(Qt::AlignHCenter), c != 0) << c;
    }
}

TEST_F(JobModelTest, DetailRowCannotTakeTheFocus)
{
    JobSelectionModel selection(&model);
    // Returning false refuses the move. Here rows of level 2, the detail rows, are refused.
    selection.focusChanging = [this](const QModelIndex &, const QModelIndex &to) { return model.level(to) != 2; };
    selection.setCurrentIndex(clip, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_EQ(selection.currentIndex(), clip);
    selection.setCurrentIndex(detail, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(selection.currentIndex(), clip);
    // A refusal has to stop the selection as well: ClearAndSelect would otherwise have unselected
    // the marker while the focus stayed on it.
    EXPECT_TRUE(selection.isRowSelected(clip.row(), clip.parent()));
    EXPECT_FALSE(selection.isRowSelected(detail.row(), detail.parent()));
    selection.setCurrentIndex(b, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(selection.currentIndex(), b);
}

} // namespace

namespace {

TEST_F(JobModelTest, WalkOverTheSelectionGivesTheJobOfEverySelectedRowOnce)
{
    const QModelIndex c = model.appendJob(row("c.avi", "/in/c.avi"));
    struct Case {
        const char *name;
        QModelIndexList selected;
        QModelIndexList jobs;
    };
    // Jobs come in the order of the selection, not of the list: b, clip, c gives b, a, c. A job
    // reached through several of its rows appears once, at the first of them.
    const Case cases[] = {
        {"a detail row stands for its job", {detail}, {a}},
        {"job rows", {a, b, c}, {a, b, c}},
        {"a job and its marker row", {a, clip, b}, {a, b}},
        {"a marker row of one job and another job", {clip, b}, {a, b}},
        {"marker and detail rows of one job", {clip, detail}, {a}},
        {"a marker row between other jobs", {b, clip, c}, {b, a, c}},
        {"nothing", {}, {}},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(model.walkSelectedJobs(k.selected), k.jobs) << k.name;
    }
}

} // namespace
