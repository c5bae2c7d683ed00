/*
 * Holds the job list as a tree of nodes under a hidden root and presents it to Qt views, together
 * with a selection model that can refuse a change of focus. A valid index carries a pointer to its
 * node, and nodeOf and indexOfNode translate between the two for the other methods. Rows enter
 * through insertNode and leave through removeRows or clear, which announce the change to the views
 * and drop the Id lookup that findById builds on demand. Records are edited in place through the
 * pointer from record(), so the caller has to report the edit with recordChanged or recordsChanged
 * before a view redraws it.
 */
#include "jobs/jobmodel.h"

#include "jobs/jobrules.h"

#include <QSet>
#include <algorithm>

namespace jobs {

// One row of the tree. Indexes, the Id lookup and the pointers handed out by record() all refer to
// a node by its address, so a node must stay where it is for as long as its row exists.
struct JobModel::Node {
    TTree record;
    // Not owned; null for the root alone, which is how the climbing loops end.
    Node *parent = nullptr;
    int row = 0; // position among the parent's children, kept current
    bool checkable = false;
    bool checked = false;
    // Kept apart from the record, so the record's own state text shows again once the mark is
    // taken off.
    bool missing = false;
    int64_t sourceSize = -1;
    int64_t sourceModified = -1;
    // Owns the rows below. Holding them by pointer keeps their addresses fixed when the vector
    // grows or closes a gap.
    std::vector<std::unique_ptr<Node>> children;

    // Counts the ancestors, less one for the root: a job has only the root above it and gets 0, a
    // row under a job gets 1, and the root itself gets -1.
    int level() const
    {
        int n = -1;
        for (const Node *p = parent; p; p = p->parent) {
            ++n;
        }
        return n;
    }
    // Restores the rule that a child's row equals its place in the vector. Children before `first`
    // have not moved and are left alone.
    void renumberFrom(size_t first)
    {
        for (size_t i = first; i < children.size(); ++i) {
            children[i]->row = static_cast<int>(i);
        }
    }
};

namespace {

const char *const Captions[JobModel::ColumnCount] = {"File Name", "Duration",       "Size",
                                                     "Profile",   "Estimated Size", "States"};

Qt::Alignment columnAlignment(int column)
{
    return column == JobModel::FileNameColumn ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter;
}

} // namespace

JobModel::JobModel(QObject *parent) : QAbstractItemModel(parent), m_root(std::make_unique<Node>()) {}

JobModel::~JobModel() = default;

void JobModel::setImageLists(QVector<QVariant> rowImages, QVector<QVariant> stateImages)
{
    // The images are not part of any record, so the whole list is reported as changed to make the
    // views fetch them again.
    m_rowImages = std::move(rowImages);
    m_stateImages = std::move(stateImages);
    recordsChanged();
}

JobModel::Node *JobModel::nodeOf(const QModelIndex &index) const
{
    // An index of another model holds a pointer that means nothing here, so it must be turned away
    // before the cast. The cast itself relies on the node still existing: an index kept across a
    // removal must be a persistent one.
    if (!index.isValid() || index.model() != this) {
        return nullptr;
    }
    return static_cast<Node *>(index.internalPointer());
}

QModelIndex JobModel::indexOfNode(const Node *node, int column) const
{
    // The root is never shown. Qt expresses "no parent" as an invalid index, so the parent of a
    // job comes out invalid, as views expect.
    if (!node || node == m_root.get()) {
        return {};
    }
    // createIndex takes a non-const pointer; the node is not changed here.
    return createIndex(node->row, column, const_cast<Node *>(node));
}

QModelIndex JobModel::index(int row, int column, const QModelIndex &parent) const
{
    const Node *p = parent.isValid() ? nodeOf(parent) : m_root.get();
    if (!p || row < 0 || column < 0 || column >= ColumnCount || row >= static_cast<int>(p->children.size())) {
        return {};
    }
    return createIndex(row, column, p->children[static_cast<size_t>(row)].get());
}

QModelIndex JobModel::parent(const QModelIndex &child) const
{
    const Node *node = nodeOf(child);
    if (!node) {
        return {};
    }
    return indexOfNode(node->parent);
}

int JobModel::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention children hang under the first column only; the other cells of a row
    // report none.
    if (parent.isValid() && parent.column() != 0) {
        return 0;
    }
    const Node *p = parent.isValid() ? nodeOf(parent) : m_root.get();
    return p ? static_cast<int>(p->children.size()) : 0;
}

int JobModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant JobModel::data(const QModelIndex &index, int role) const
{
    const Node *node = nodeOf(index);
    if (!node) {
        return {};
    }
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        // The mark takes the place of the state text on the marked row itself. Rows under it keep
        // their own text and share only the colour, which inMissingJob finds by climbing.
        if (node->missing && column == StatesColumn) {
            return QStringLiteral("Missing");
        }
        return Tree1GetText(node->record, column);
    case Qt::ForegroundRole:
        return inMissingJob(index) ? m_missingForeground : QVariant();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(columnAlignment(column));
    case Qt::CheckStateRole:
        if (column == FileNameColumn && node->checkable) {
            return node->checked ? Qt::Checked : Qt::Unchecked;
        }
        return {};
    case Qt::DecorationRole: {
        if (column != FileNameColumn) {
            return {};
        }
        const int level = node->level();
        const QVector<QVariant> &images = level == 0 ? m_rowImages : m_stateImages;
        // value() gives an empty QVariant for an image number outside the list, so such a row
        // simply has no icon.
        return images.value(Tree1GetImageIndex(node->record, level));
    }
    case Qt::ToolTipRole:
        if (node->missing && !node->record.SourceFile.isEmpty()) {
            return QStringLiteral("The file is missing: %1").arg(node->record.SourceFile);
        }
        if (column == FileNameColumn && !node->record.SourceFile.isEmpty()) {
            return node->record.SourceFile;
        }
        return {};
    default:
        return {};
    }
}

bool JobModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    Node *node = nodeOf(index);
    if (!node || role != Qt::CheckStateRole || index.column() != FileNameColumn || !node->checkable) {
        return false;
    }
    // Only a full check mark counts; a partly checked value is stored as unchecked.
    node->checked = static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked;
    const QModelIndex cell = indexOfNode(node);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
    // Sent from here and not from setChecked, so listeners can tell an edit made through a view
    // from a box set by the program.
    emit checkedByUser(cell);
    return true;
}

Qt::ItemFlags JobModel::flags(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    if (!node) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == FileNameColumn && node->checkable) {
        f |= Qt::ItemIsUserCheckable;
    }
    return f;
}

QVariant JobModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The range check also protects the lookup in Captions below.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return QString::fromLatin1(Captions[section]);
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(columnAlignment(section));
    }
    return {};
}

bool JobModel::removeRows(int row, int count, const QModelIndex &parent)
{
    Node *p = parent.isValid() ? nodeOf(parent) : m_root.get();
    if (!p || row < 0 || count <= 0 || row + count > static_cast<int>(p->children.size())) {
        return false;
    }
    // Qt wants the first and last row, not a count, and wants the call before the data changes so
    // that views and persistent indexes can prepare. Removing 2 rows from row 1 announces 1 to 2.
    beginRemoveRows(parent.isValid() ? indexOfNode(p) : QModelIndex(), row, row + count - 1);
    m_byIdStale = true; // its nodes are about to go
    m_byId.clear();
    p->children.erase(p->children.begin() + row, p->children.begin() + row + count);
    // The rows after the gap move up: with five rows, removing rows 1 and 2 turns the old rows 3
    // and 4 into 1 and 2.
    p->renumberFrom(static_cast<size_t>(row));
    endRemoveRows();
    return true;
}

// Adds the row after its last sibling, so no other row needs a new number. `parentIndex` must be
// the index of `parentNode`, invalid for the root. The Id lookup is left as it is: a new Id is not
// found there, and that makes findById build it again.
QModelIndex JobModel::insertNode(Node *parentNode, const QModelIndex &parentIndex, const TTree &record, bool checkable,
                                 bool checked)
{
    const int row = static_cast<int>(parentNode->children.size());
    beginInsertRows(parentIndex, row, row);
    auto node = std::make_unique<Node>();
    node->record = record;
    node->parent = parentNode;
    node->row = row;
    node->checkable = checkable;
    node->checked = checked;
    // Taken before the move, which leaves `node` empty.
    Node *raw = node.get();
    parentNode->children.push_back(std::move(node));
    endInsertRows();
    return indexOfNode(raw);
}

QModelIndex JobModel::appendJob(const TTree &record, bool checked)
{
    return insertNode(m_root.get(), QModelIndex(), record, true, checked);
}

QModelIndex JobModel::appendChild(const QModelIndex &parent, const TTree &record, bool checkable, bool checked)
{
    Node *p = nodeOf(parent);
    if (!p) {
        return {};
    }
    return insertNode(p, indexOfNode(p), record, checkable, checked);
}

// The pointer holds until the row is removed or the list cleared. Writing through it tells the
// views nothing; recordChanged does that.
TTree *JobModel::record(const QModelIndex &index)
{
    Node *node = nodeOf(index);
    return node ? &node->record : nullptr;
}

const TTree *JobModel::record(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    return node ? &node->record : nullptr;
}

int JobModel::level(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    return node ? node->level() : -1;
}

QModelIndex JobModel::jobOf(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    if (!node) {
        return {};
    }
    // Stops at the node directly under the root, so a job's own index leads back to the same job.
    while (node->parent && node->parent != m_root.get()) {
        node = node->parent;
    }
    return indexOfNode(node);
}

QModelIndex JobModel::indexOf(const TTree *record) const
{
    if (!record) {
        return {};
    }
    std::vector<const Node *> pending{m_root.get()};
    while (!pending.empty()) {
        const Node *node = pending.back();
        pending.pop_back();
        // Compares addresses, not contents: the pointer must come from record(), and a copy of a
        // record is not found.
        if (node != m_root.get() && &node->record == record) {
            return indexOfNode(node);
        }
        for (const auto &child : node->children) {
            pending.push_back(child.get());
        }
    }
    return {};
}

QModelIndex JobModel::findById(int32_t id) const
{
    const auto lookUp = [&]() -> const Node * {
        const Node *node = m_byId.value(id, nullptr);
        // Records can be edited in place, so the node's Id may have changed since the lookup was
        // built. An entry that no longer matches counts as not found and leads to a rebuild.
        return node && node->record.Id == id ? node : nullptr;
    };
    if (!m_byIdStale) {
        if (const Node *node = lookUp()) {
            return indexOfNode(node);
        }
    }
    // Depth first in list order, as the list shows its rows: the first row of an Id wins.
    m_byId.clear();
    std::vector<const Node *> pending;
    // The stack gives back the last entry first, so siblings go on in reverse. For job A with rows
    // B and C, followed by job D, the nodes come off as A, B, C, D.
    for (auto it = m_root->children.crbegin(); it != m_root->children.crend(); ++it) {
        pending.push_back(it->get());
    }
    while (!pending.empty()) {
        const Node *node = pending.back();
        pending.pop_back();
        if (!m_byId.contains(node->record.Id)) {
            m_byId.insert(node->record.Id, node);
        }
        for (auto it = node->children.crbegin(); it != node->children.crend(); ++it) {
            pending.push_back(it->get());
        }
    }
    // An Id that no row has walks the whole tree on every call, since a miss cannot be told from
    // an outdated lookup.
    m_byIdStale = false;
    const Node *node = lookUp();
    return node ? indexOfNode(node) : QModelIndex();
}

bool JobModel::isCheckable(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    return node && node->checkable;
}

bool JobModel::isChecked(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    return node && node->checkable && node->checked;
}

void JobModel::setChecked(const QModelIndex &index, bool checked)
{
    Node *node = nodeOf(index);
    if (!node || !node->checkable || node->checked == checked) {
        return;
    }
    node->checked = checked;
    const QModelIndex cell = indexOfNode(node);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

void JobModel::setMissing(const QModelIndex &index, bool missing)
{
    Node *node = nodeOf(index);
    if (!node || node->missing == missing) {
        return;
    }
    node->missing = missing;
    emitRowChanged(index);
    // Its detail rows are drawn with it.
    if (!node->children.empty()) {
        emit dataChanged(indexOfNode(node->children.front().get(), 0),
                         indexOfNode(node->children.back().get(), ColumnCount - 1));
    }
}

bool JobModel::isMissing(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    return node && node->missing;
}

bool JobModel::inMissingJob(const QModelIndex &index) const
{
    for (const Node *node = nodeOf(index); node && node != m_root.get(); node = node->parent) {
        if (node->missing) {
            return true;
        }
    }
    return false;
}

void JobModel::setSourceStamp(const QModelIndex &index, int64_t size, int64_t modified)
{
    if (Node *node = nodeOf(index)) {
        node->sourceSize = size;
        node->sourceModified = modified;
    }
}

std::pair<int64_t, int64_t> JobModel::sourceStamp(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    // The same -1 pair stands for an invalid index and for a row that was never given a stamp.
    return node ? std::pair{node->sourceSize, node->sourceModified} : std::pair<int64_t, int64_t>{-1, -1};
}

QVector<int> JobModel::rowPath(const QModelIndex &index) const
{
    const std::vector<int> rows = path(index);
    return QVector<int>(rows.begin(), rows.end());
}

QModelIndex JobModel::indexAtPath(const QVector<int> &path) const
{
    QModelIndex index;
    // Follows one position per level: 2, 0 is the first row under the third job. A step that no
    // longer exists gives an invalid index rather than the nearest row, and so does an empty path.
    for (int row : path) {
        index = this->index(row, 0, index);
        if (!index.isValid()) {
            return {};
        }
    }
    return index;
}

void JobModel::emitRowChanged(const QModelIndex &index)
{
    const Node *node = nodeOf(index);
    if (!node) {
        return;
    }
    emit dataChanged(indexOfNode(node, 0), indexOfNode(node, ColumnCount - 1));
}

void JobModel::recordChanged(const QModelIndex &index)
{
    emitRowChanged(index);
}

void JobModel::recordsChanged()
{
    if (m_root->children.empty()) {
        return;
    }
    // Every level: a view asks only for what it shows.
    std::vector<const Node *> pending{m_root.get()};
    // One dataChanged can only cover rows of a single parent, so each group of siblings gets its
    // own signal.
    while (!pending.empty()) {
        const Node *node = pending.back();
        pending.pop_back();
        if (!node->children.empty()) {
            emit dataChanged(indexOfNode(node->children.front().get(), 0),
                             indexOfNode(node->children.back().get(), ColumnCount - 1));
        }
        for (const auto &child : node->children) {
            if (!child->children.empty()) {
                pending.push_back(child.get());
            }
        }
    }
}

void JobModel::clear()
{
    // A reset makes every persistent index invalid, so callers must look up their rows afresh
    // afterwards.
    beginResetModel();
    m_byIdStale = true;
    m_byId.clear();
    m_root->children.clear();
    endResetModel();
}

std::vector<int> JobModel::path(const QModelIndex &index) const
{
    std::vector<int> rows;
    for (const Node *node = nodeOf(index); node && node != m_root.get(); node = node->parent) {
        rows.push_back(node->row);
    }
    // The climb collects positions from the row upwards; turned round, they read from the job
    // down.
    std::reverse(rows.begin(), rows.end());
    return rows;
}

bool JobModel::before(const QModelIndex &a, const QModelIndex &b) const
{
    // A parent's path is a prefix of its children's, and lexicographic order puts
    // the prefix first: exactly the order of the rows on screen.
    return path(a) < path(b);
}

QModelIndexList JobModel::inListOrder(const QModelIndexList &indexes) const
{
    // Several cells of one row share a node, so a row selected across all columns is kept once.
    QSet<const Node *> seen;
    std::vector<std::pair<std::vector<int>, QModelIndex>> keyed;
    for (const QModelIndex &index : indexes) {
        const Node *node = nodeOf(index);
        if (!node || seen.contains(node)) {
            continue;
        }
        seen.insert(node);
        const QModelIndex cell = indexOfNode(node);
        keyed.emplace_back(path(cell), cell);
    }
    // Rows given as 2, then 0 1, then 0 come out as 0, then 0 1, then 2.
    std::sort(keyed.begin(), keyed.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    QModelIndexList ordered;
    ordered.reserve(static_cast<qsizetype>(keyed.size()));
    for (const auto &entry : keyed) {
        ordered.append(entry.second);
    }
    return ordered;
}

QModelIndex JobModel::lastRow() const
{
    const Node *node = m_root.get();
    // Goes down through the last child at each level whether or not a view has it unfolded. An
    // empty list ends at the root and gives an invalid index.
    while (!node->children.empty()) {
        node = node->children.back().get();
    }
    return indexOfNode(node);
}

// Jobs come in the order in which their first row appears in `selected`, which need not be the
// list's order.
QModelIndexList JobModel::walkSelectedJobs(const QModelIndexList &selected) const
{
    QModelIndexList jobs;
    for (const QModelIndex &row : selected) {
        const QModelIndex job = jobOf(row);
        if (job.isValid() && !jobs.contains(job)) {
            jobs.append(job);
        }
    }
    return jobs;
}

void JobModel::removeIndexes(const QModelIndexList &rows)
{
    QModelIndexList ordered = inListOrder(rows);
    // A row under another removed row goes with it.
    QSet<const Node *> named;
    // All rows are gathered before the test below, so that it can look for any ancestor among
    // them.
    for (const QModelIndex &index : ordered) {
        named.insert(nodeOf(index));
    }
    // Persistent, because each removal sends signals whose listeners may change the list in turn;
    // a row already gone then turns invalid and is skipped. Given 1, then 1 0, then 3, only 1 and
    // 3 are kept, and 3 is removed first.
    QList<QPersistentModelIndex> tops;
    for (const QModelIndex &index : ordered) {
        bool covered = false;
        for (const Node *p = nodeOf(index)->parent; p && p != m_root.get(); p = p->parent) {
            if (named.contains(p)) {
                covered = true;
                break;
            }
        }
        if (!covered) {
            tops.append(QPersistentModelIndex(index));
        }
    }
    // Last first, so the rows still to go keep their places.
    for (auto it = tops.crbegin(); it != tops.crend(); ++it) {
        if (it->isValid()) {
            removeRows(it->row(), 1, it->parent());
        }
    }
}

JobSelectionModel::JobSelectionModel(QAbstractItemModel *model, QObject *parent) : QItemSelectionModel(model, parent) {}

void JobSelectionModel::setCurrentIndex(const QModelIndex &index, QItemSelectionModel::SelectionFlags command)
{
    const QModelIndex old = currentIndex();
    // Both sides are brought to the first column, so moving between cells of one row does not ask.
    // Clearing the focus does not ask either, while the first focus on a list without one does.
    if (focusChanging && index.isValid() && index.sibling(index.row(), 0) != old.sibling(old.row(), 0) &&
        !focusChanging(old, index)) {
        // On refusal the base class is not called, so the focus stays and `command` is dropped.
        // The selection is set back to the row that keeps the focus, so that the two agree.
        if (old.isValid()) {
            select(old, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        return;
    }
    QItemSelectionModel::setCurrentIndex(index, command);
}

} // namespace jobs
