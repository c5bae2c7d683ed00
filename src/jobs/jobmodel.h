// The rows of the job list: one job record per row at three levels (jobs,
// their marker and member rows, detail rows under a marker), with the check
// boxes, the six columns and the row pictures.
#pragma once

#include "jobs/ttree.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QItemSelectionModel>
#include <QVector>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace jobs {

class JobModel final : public QAbstractItemModel
{
    Q_OBJECT

  public:
    enum Column {
        FileNameColumn,
        DurationColumn,
        SizeColumn,
        ProfileColumn,
        EstimatedSizeColumn,
        StatesColumn,
        ColumnCount
    };

    explicit JobModel(QObject *parent = nullptr);
    ~JobModel() override;

    // The row pictures (job rows) and the state pictures (child rows), by index.
    // Kept as opaque values so the rows need nothing beyond Qt Core.
    void setImageLists(QVector<QVariant> rowImages, QVector<QVariant> stateImages);
    // The text colour of a missing row (opaque here too).
    void setMissingForeground(QVariant colour) { m_missingForeground = std::move(colour); }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    // A job row at the end of the list, with a check box.
    QModelIndex appendJob(const TTree &record, bool checked = true);
    // A row under parent (a marker or member row under a job, a detail row under
    // a marker). Marker rows have a check box that switches their edit on and off.
    QModelIndex appendChild(const QModelIndex &parent, const TTree &record, bool checkable = false,
                            bool checked = false);

    // The record of a row (any column); null for an invalid index.
    TTree *record(const QModelIndex &index);
    const TTree *record(const QModelIndex &index) const;
    // 0 job row, 1 marker or member row, 2 detail row; -1 for an invalid index.
    int level(const QModelIndex &index) const;
    // The job row a row belongs to (itself at level 0), in column 0.
    QModelIndex jobOf(const QModelIndex &index) const;
    // The row of a record, in column 0; invalid when no row holds it any more.
    QModelIndex indexOf(const TTree *record) const;
    // The first row, at any level in list order, whose record has this Id; invalid when none.
    // Quick however long the list: the run looks its jobs up at every progress event.
    QModelIndex findById(int32_t id) const;

    bool isCheckable(const QModelIndex &index) const;
    bool isChecked(const QModelIndex &index) const;
    // Sets a check box from the program: checkedByUser is not raised.
    void setChecked(const QModelIndex &index, bool checked);

    // A row whose source file has gone: it stays in the list, its state shows
    // "Missing" and it takes no part in a run until the file is back.
    void setMissing(const QModelIndex &index, bool missing);
    bool isMissing(const QModelIndex &index) const;
    // The row is a missing job's or one of its detail rows.
    bool inMissingJob(const QModelIndex &index) const;

    // The size and modification time (ms since the epoch) the row's source
    // had when it was probed; -1 while unknown. The kept list compares them
    // at the next start to see whether the file must be probed again.
    void setSourceStamp(const QModelIndex &index, int64_t size, int64_t modified);
    std::pair<int64_t, int64_t> sourceStamp(const QModelIndex &index) const;

    // A row's place from the top level down, and the row at such a place
    // (invalid when there is none).
    QVector<int> rowPath(const QModelIndex &index) const;
    QModelIndex indexAtPath(const QVector<int> &path) const;

    // A record was changed in place: its row is shown again.
    void recordChanged(const QModelIndex &index);
    // Every row is shown again.
    void recordsChanged();

    int jobCount() const { return rowCount(); }
    // Removes every row.
    void clear();
    // Removes the rows with everything under them; rows under a removed row need
    // not be named. Indexes may come from any column and in any order.
    void removeIndexes(const QModelIndexList &rows);

    // Column-0 indexes of the rows, each once, in list order (a row before its
    // children, children before the next row).
    QModelIndexList inListOrder(const QModelIndexList &indexes) const;
    // Whether a comes before b in list order.
    bool before(const QModelIndex &a, const QModelIndex &b) const;
    // The last row in list order (the deepest last child of the last job).
    QModelIndex lastRow() const;
    // The job rows a command for the selected rows works on: the job of every
    // selected row (a child row stands for its job), each once, in the order
    // of selected.
    QModelIndexList walkSelectedJobs(const QModelIndexList &selected) const;

  signals:
    // The user changed a row's check box (through setData).
    void checkedByUser(const QModelIndex &index);

  private:
    struct Node;

    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOfNode(const Node *node, int column = 0) const;
    QModelIndex insertNode(Node *parentNode, const QModelIndex &parentIndex, const TTree &record, bool checkable,
                           bool checked);
    std::vector<int> path(const QModelIndex &index) const;
    void emitRowChanged(const QModelIndex &index);

    std::unique_ptr<Node> m_root;
    // Rows by Id, made when first needed and again when found stale (rows
    // removed, or an Id changed in its record).
    mutable QHash<int32_t, const Node *> m_byId;
    mutable bool m_byIdStale = true;
    QVector<QVariant> m_rowImages;
    QVector<QVariant> m_stateImages;
    QVariant m_missingForeground;
};

// The job list's selection: the current row changes only when focusChanging
// (when set) allows it; a refused change leaves the old row current and alone
// selected.
class JobSelectionModel final : public QItemSelectionModel
{
    Q_OBJECT

  public:
    explicit JobSelectionModel(QAbstractItemModel *model, QObject *parent = nullptr);

    std::function<bool(const QModelIndex &from, const QModelIndex &to)> focusChanging;

    void setCurrentIndex(const QModelIndex &index, QItemSelectionModel::SelectionFlags command) override;
};

} // namespace jobs
