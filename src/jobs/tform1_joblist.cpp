// The job list of the main window: adding files and folders through the probe,
// selection and focus, check boxes, the list's menu, removing and clearing,
// and the rules that enable the window's commands from the state of the list.
#include "app/tform1.h"
#include "convert/tform_convert.h"
#include "engine/player.h"
#include "engine/probe.h"
#include "jobs/jobmodel.h"
#include "jobs/jobrowdelegate.h"
#include "jobs/jobrules.h"
#include "widgets/tyclbutton.h"

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <exception>

namespace {

// Shown in the time labels whenever there is no play time to show.
const QString ZeroTime = QStringLiteral("00:00:00.000");

// Watches the list for clicks and the window for closing. A press the list
// must not act on (refusePress) is kept from the view, with its release.
class JobListEvents final : public QObject
{
  public:
    // All three must be set, as they are called without a check. `refusePress` gets a position in
    // the viewport's coordinates and returns true to keep the press from the list.
    struct Handlers {
        std::function<bool(const QPoint &)> refusePress;
        std::function<void()> onClick;
        std::function<void()> onClose;
    };

    // As a child of the window it is deleted with it, so nobody has to keep a pointer. It filters
    // both objects and tells them apart by address.
    JobListEvents(QObject *window, QObject *list, Handlers handlers)
        : QObject(window), m_window(window), m_list(list), m_handlers(std::move(handlers))
    {
        m_list->installEventFilter(this);
        m_window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_list) {
            switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                // A double click is tested as well, because Qt sends it in place of the second
                // press; the answer is remembered for the release that follows.
                m_refused = m_handlers.refusePress(static_cast<QMouseEvent *>(event)->position().toPoint());
                return m_refused;
            case QEvent::MouseButtonRelease:
                if (m_refused) {
                    m_refused = false;
                    return true;
                }
                // The view changes the selection while it handles the release itself.
                QMetaObject::invokeMethod(
                    this, [this] { m_handlers.onClick(); }, Qt::QueuedConnection);
                // The release itself still goes on to the view; the click handler waits in the
                // event queue until the view is done with it.
                break;
            default:
                break;
            }
        } else if (watched == m_window && event->type() == QEvent::Close) {
            // The close is only reported here and goes on to the window as usual.
            m_handlers.onClose();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QObject *m_window;
    QObject *m_list;
    Handlers m_handlers;
    // True from a refused press to its release, so the view does not get a release without the
    // press before it.
    bool m_refused = false;
};

// The hourglass for the length of a scope.
class WaitCursor
{
  public:
    // Qt keeps override cursors on a stack, so scopes may nest, as when the last file of AddFiles
    // is previewed through ChangePreviewFile.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time for a single set.
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// Null entries are skipped, so callers can list widgets without checking each one.
void enable(std::initializer_list<QWidget *> widgets, bool on)
{
    for (QWidget *w : widgets) {
        if (w) {
            w->setEnabled(on);
        }
    }
}

// The same for menu actions, which are not widgets and so need their own list.
void enable(std::initializer_list<QAction *> actions, bool on)
{
    for (QAction *a : actions) {
        if (a) {
            a->setEnabled(on);
        }
    }
}

std::string probeName(const QString &fileName)
{
    return QFile::encodeName(fileName).toStdString();
}

} // namespace

// Wires up the list once at the start. The order matters: the model comes first, then the
// selection model made for it, then the connections, which must reach the selection model that
// stays.
void TForm1::setupJobList()
{
    Tree1Model = new jobs::JobModel(Tree1);
    QVector<QVariant> rowImages;
    for (const QPixmap &picture : ImageList1) {
        rowImages.append(QIcon(picture));
    }
    QVector<QVariant> stateImages;
    for (const QPixmap &picture : ImageList2) {
        stateImages.append(QIcon(picture));
    }
    Tree1Model->setImageLists(rowImages, stateImages);

    // setModel gives the view a fresh selection model, and setSelectionModel replaces that one in
    // turn. Qt deletes neither of the replaced ones, so both are remembered and released here.
    QItemSelectionModel *placeholder = Tree1->selectionModel();
    Tree1->setModel(Tree1Model);
    auto *selection = new jobs::JobSelectionModel(Tree1Model, Tree1);
    QItemSelectionModel *fromSetModel = Tree1->selectionModel();
    Tree1->setSelectionModel(selection);
    for (QItemSelectionModel *old : {placeholder, fromSetModel}) {
        if (old && old != selection) {
            old->deleteLater();
        }
    }
    // Applies the focus rule to moves by keyboard or code; `refusePress` below applies the same
    // rule to the mouse.
    selection->focusChanging = [this](const QModelIndex &from, const QModelIndex &to) {
        return Tree1FocusChanging(from, to);
    };
    Tree1->setItemDelegate(new jobs::JobRowDelegate(Tree1Model, Tree1));

    // The column widths are those of the list's original small type; a size
    // smaller than the window's keeps "Estimated Size" and the sizes whole.
    QFont compact = Tree1->font();
    // One point smaller but not below 7: 9 becomes 8, 7.5 becomes 7. A font sized in pixels
    // reports -1 and also ends at 7.
    compact.setPointSizeF(std::max(7.0, compact.pointSizeF() - 1.0));
    Tree1->setFont(compact);

    QHeaderView *header = Tree1->header();
    // The sections are drawn by the style sheet, which takes its size from a rule.
    header->setStyleSheet(QStringLiteral("QHeaderView::section { font-size: %1pt; }").arg(compact.pointSizeF()));
    header->setSectionsMovable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->resizeSection(jobs::JobModel::FileNameColumn, 180);
    header->resizeSection(jobs::JobModel::DurationColumn, 60);
    header->resizeSection(jobs::JobModel::SizeColumn, 60);
    header->resizeSection(jobs::JobModel::EstimatedSizeColumn, 86);
    Tree1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Tree1->setSelectionBehavior(QAbstractItemView::SelectRows);
    Tree1->setContextMenuPolicy(Qt::CustomContextMenu);

    // Single shot with no delay: a burst of model changes keeps restarting it, and Tree1AfterPaint
    // then runs once, when control is back in the event loop.
    m_afterPaintTimer = new QTimer(this);
    m_afterPaintTimer->setObjectName(QStringLiteral("afterPaintTimer"));
    m_afterPaintTimer->setSingleShot(true);
    m_afterPaintTimer->setInterval(0);
    connect(m_afterPaintTimer, &QTimer::timeout, this, &TForm1::Tree1AfterPaint);

    // Has to be connected to `selection`, after the replacement above; the earlier selection
    // models are on their way out.
    connect(selection, &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected, const QItemSelection &) { onTree1SelectionChanged(selected); });
    connect(Tree1Model, &jobs::JobModel::checkedByUser, this, &TForm1::Tree1Checked);
    connect(Tree1Model, &QAbstractItemModel::rowsInserted, this, &TForm1::scheduleAfterPaint);
    connect(Tree1Model, &QAbstractItemModel::rowsRemoved, this, &TForm1::scheduleAfterPaint);
    connect(Tree1Model, &QAbstractItemModel::modelReset, this, &TForm1::scheduleAfterPaint);
    connect(Tree1Model, &QAbstractItemModel::dataChanged, this, &TForm1::scheduleAfterPaint);
    connect(Tree1, &QWidget::customContextMenuRequested, this, &TForm1::onTree1ContextMenu);
    JobListEvents::Handlers handlers;
    handlers.refusePress = [this](const QPoint &pos) {
        const QModelIndex current = Tree1->currentIndex();
        if (Tree1FocusChanging(current, Tree1->indexAt(pos))) {
            return false;
        }
        if (current.isValid()) {
            // The press is swallowed, so the selection is put back on the current row here, where
            // the view would otherwise have handled it.
            Tree1->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        return true;
    };
    handlers.onClick = [this] { Tree1Click(); };
    // The adding loops let events through, so the window can be closed in the middle of one; the
    // flag makes them leave at their next check.
    handlers.onClose = [this] { m_stopAdding = true; };
    new JobListEvents(this, Tree1->viewport(), std::move(handlers));

    connect(N1231, &QAction::triggered, this, &TForm1::N1231Click);
    connect(N34531, &QAction::triggered, this, &TForm1::N34531Click);
    connect(YCLButton_add, &QAbstractButton::clicked, this, &TForm1::YCLButton_addClick);
    connect(YCLButton_ADD1, &QAbstractButton::clicked, this, &TForm1::YCLButton_addClick);
    connect(YCLButton_remove, &QAbstractButton::clicked, this, &TForm1::YCLButton_removeClick);
    connect(Remove1, &QAction::triggered, this, &TForm1::Remove1Click);
    connect(Remove2, &QAction::triggered, this, &TForm1::Remove2Click);
    connect(Clear1, &QAction::triggered, this, &TForm1::Clear1Click);
    connect(Clear2, &QAction::triggered, this, &TForm1::Clear2Click);
    connect(SelectAll1, &QAction::triggered, this, &TForm1::SelectAll1Click);
    connect(CheckAll1, &QAction::triggered, this, &TForm1::CheckAll1Click);
    connect(UncheckAll1, &QAction::triggered, this, &TForm1::UncheckAll1Click);
    connect(CheckAll2, &QAction::triggered, this, &TForm1::CheckAll2Click);
    connect(UncheckAll2, &QAction::triggered, this, &TForm1::UncheckAll2Click);

    // An empty list stands for a cancelled dialog. Both choosers are function members, and their
    // callers test them before use.
    ChooseFiles = [this] {
        OpenDialog1->setDirectory(AddStartFolder());
        if (OpenDialog1->exec() != QDialog::Accepted) {
            return QStringList();
        }
        return OpenDialog1->selectedFiles();
    };
    ChooseFolder = [this](const QString &title, const QString &startFolder) {
        return QFileDialog::getExistingDirectory(this, title, startFolder, QFileDialog::ShowDirsOnly);
    };

    // Puts a second filter on the same viewport. Qt asks the one installed last first, and that
    // one passes on everything except drag and drop events.
    setupJobListDrop();
    setupSelectors();
    setupJobListFile();
}

// One index per row, in list order whatever order the rows were selected in. Returned by value, so
// a caller may change the selection while going through it.
QModelIndexList TForm1::selectedRows() const
{
    if (!Tree1Model || !Tree1->selectionModel()) {
        return {};
    }
    return Tree1Model->inListOrder(Tree1->selectionModel()->selectedRows(0));
}

// Also makes the row current, and the selection change leads to Tree1Change, which does nothing
// while Updating is set.
void TForm1::selectOnly(const QModelIndex &row)
{
    Tree1->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// False without a probe as well as for a file that cannot be loaded, so callers test Probe again
// before they close the file.
bool TForm1::loadIntoProbe(const QString &fileName)
{
    return Probe && Probe->LoadFile(probeName(fileName));
}

// Falls back to the file name with a fixed text when the probe has no message or there is no
// probe.
void TForm1::logProbeError(const QString &fileName)
{
    const std::string message = Probe ? Probe->LastErrMsg() : std::string();
    mmoLog->appendPlainText(message.empty() ? fileName + QStringLiteral(": can not be opened")
                                            : QString::fromStdString(message));
}

void TForm1::closePreviewPlayer(bool wait)
{
    if (FFPlayer) {
        FFPlayer->Close(wait);
    }
}

// Puts the slider and the progress bar back to the start and switches off all the preview
// controls, the volume included. Play comes back with the next file in ChangePreviewFile.
void TForm1::resetPlayerControls()
{
    bsSkinSlider2->setValue(0);
    PLAY_BAR->resize(1, PLAY_BAR->height());
    enable({YCLButton_play, YCLButton_pause, YCLButton_stop, YCLButton_shot, bsSkinSlider2, SOUND_VOL}, false);
}

// The timer is made in setupJobList; a call before that is ignored.
void TForm1::scheduleAfterPaint()
{
    if (m_afterPaintTimer) {
        m_afterPaintTimer->start();
    }
}

// ------------------------------------------------------------------ Adding

jobs::TProbeFacts TForm1::OpenFileFacts() const
{
    // The caller must make sure there is a probe with the file loaded, as it is used without a
    // check.
    return jobs::ProbeFactsOf(*Probe);
}

// Works from the file the probe has open, so it has to run between loadIntoProbe and CloseFile.
// Each row takes the next job Id, and the new row is returned for the caller to select.
QModelIndex TForm1::AddJobRow(const QString &fileName)
{
    // The empty-list panel gives way to the first row; Clear1Click brings it back.
    MAIN_LOGO->hide();
    const jobs::TProbeFacts facts = OpenFileFacts();
    const jobs::TTree record = jobs::MakeJobRecord(fileName, facts, NextJobId);
    ++NextJobId;
    const QString duration = jobs::PlayTimeTextOf(facts.Report);
    Label7->setText(duration.isEmpty() ? ZeroTime : duration);
    const QModelIndex row = Tree1Model->appendJob(record, true);
    // The size and change time at the moment of adding are stored with the row.
    const jobs::TFileFacts stamp = jobs::StatFile(fileName);
    Tree1Model->setSourceStamp(row, stamp.size, stamp.modified);
    return row;
}

void TForm1::N1231Click()
{
    YCLButton_addClick();
}

void TForm1::YCLButton_addClick()
{
    // The menu stays usable while files are added; one adding at a time.
    if (m_adding || !ChooseFiles) {
        return;
    }
    const QStringList files = ChooseFiles();
    if (files.isEmpty()) {
        return;
    }
    // The folder of the first chosen file is where the next dialog starts.
    RememberAddFolder(QFileInfo(files.first()).absolutePath());
    AddFiles(files);
}

// Loads each file into the probe, adds a row, selects it and applies the current profile. Files
// that fail are logged and passed over. Does nothing while another adding goes on.
void TForm1::AddFiles(const QStringList &files)
{
    if (m_adding || files.isEmpty()) {
        return;
    }
    m_adding = true;
    m_stopAdding = false;
    {
        WaitCursor hourglass;
        // While this is set Tree1Change returns at once, so selecting each new row does not load
        // it for the preview.
        Updating = true;
        YCLButton_add->setEnabled(false);
        YCLButton_ADD1->setEnabled(false);
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString &fileName = files.at(i);
            // The last file's selection runs the selection handler: it is
            // previewed and shown in the selectors.
            if (i == files.size() - 1) {
                Updating = false;
            }
            // Keeps the window alive during a long list. A close can arrive here, which is why the
            // stop flag and the probe are checked after it and not before.
            QCoreApplication::processEvents();
            if (m_stopAdding || !Probe) {
                break;
            }
            try {
                if (!loadIntoProbe(fileName)) {
                    logProbeError(fileName);
                    if (Probe) {
                        Probe->CloseFile();
                    }
                    continue;
                }
                // The row is made while the probe still holds the file; the selection follows, and
                // the file is closed last.
                selectOnly(AddJobRow(fileName));
                ApplyProfile(CurrentProfile);
                Probe->CloseFile();
            } catch (const std::exception &e) {
                // An exception costs only this file; the loop goes on with the next.
                mmoLog->appendPlainText(fileName + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()));
            }
        }
        // Needed after a `break` too: stopped at the first of three files, the loop would leave
        // Updating set and later selections would be ignored.
        Updating = false;
        YCLButton_add->setEnabled(true);
        YCLButton_ADD1->setEnabled(true);
    }
    Tree1->setFocus();
    m_adding = false;
}

void TForm1::N34531Click()
{
    if (m_adding || !ChooseFolder) {
        return;
    }
    const QString folder = ChooseFolder(QStringLiteral("Please Select Folder..."), AddStartFolder());
    if (folder.isEmpty()) {
        return;
    }
    RememberAddFolder(folder);
    AddFolder(folder);
}

// Taken by value because a slash may be added. Differs from AddFiles in that no row is previewed
// during the loop; the last one added is shown at the end.
void TForm1::AddFolder(QString folder)
{
    if (m_adding || folder.isEmpty()) {
        return;
    }
    // Paths are made by joining folder and name, so without the slash "/videos" and "a.mkv" would
    // become "/videosa.mkv".
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    QCoreApplication::processEvents();
    m_adding = true;
    m_stopAdding = false;
    // Persistent, because events run between the files and the list may change; the index then
    // follows its row or becomes invalid.
    QPersistentModelIndex lastAdded;
    {
        WaitCursor hourglass;
        Updating = true;
        // Only the folder's own entries, in the order the file system gives them.
        QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (entries.hasNext() && !m_stopAdding) {
            try {
                entries.next();
                const QString name = entries.fileName();
                // The tests on the entry come before the probe is tried, so hidden names, folders
                // and files of no interest are dropped without being opened or logged.
                if (name.startsWith(QLatin1Char('.')) || entries.fileInfo().isDir() || !jobs::IsFolderCandidate(name)) {
                    continue;
                }
                QCoreApplication::processEvents();
                if (m_stopAdding || !Probe) {
                    break;
                }
                const QString path = folder + name;
                if (loadIntoProbe(path)) {
                    const QModelIndex row = AddJobRow(path);
                    lastAdded = row;
                    selectOnly(row);
                    ApplyProfile(CurrentProfile);
                    Probe->CloseFile();
                } else {
                    logProbeError(path);
                    if (Probe) {
                        Probe->CloseFile();
                    }
                }
            } catch (...) {
                // One entry that fails is skipped; the rest of the folder still comes.
            }
        }
        Updating = false;
    }
    Tree1->setFocus();
    m_adding = false;
    // Must follow the reset of Updating, or it would return at once. If nothing was added the
    // index is invalid, and the selectors are cleared only when no row is selected.
    Tree1Change(lastAdded);
    QCoreApplication::processEvents();
}

// ------------------------------------------------------------------ Selection and focus

QString TForm1::PreviewFileOf(const QModelIndex &Node) const
{
    // Level 0 is a job, level 1 a row under it, level 2 a row below that. A row of level 2 shows
    // its job's source, as does a level 1 row that is a marker or has no source of its own.
    const jobs::TTree *record = Tree1Model->record(Node);
    if (!record) {
        return {};
    }
    const QModelIndex job = Tree1Model->jobOf(Node);
    const jobs::TTree *jobRecord = Tree1Model->record(job);
    const int level = Tree1Model->level(Node);
    if (level == 0 && record->IsMerge) {
        // A merge job is previewed by its first real member; marker rows and rows without a source
        // are passed over. Its own source is used only if there is no such member.
        for (int i = 0; i < Tree1Model->rowCount(job); ++i) {
            const jobs::TTree *member = Tree1Model->record(Tree1Model->index(i, 0, job));
            if (!member->SourceFile.isEmpty() && !jobs::IsMarkerText(member->FileName)) {
                return member->SourceFile;
            }
        }
        return record->SourceFile;
    }
    if (level == 1 && !jobs::IsMarkerText(record->FileName) && !record->SourceFile.isEmpty()) {
        return record->SourceFile;
    }
    return jobRecord->SourceFile;
}

// False means there is no probe or an exception came up. A file that does not load still becomes
// the preview file, so a false result is not the test for a readable file.
bool TForm1::ChangePreviewFile(const QString &F)
{
    if (!Probe) {
        return false;
    }
    try {
        WaitCursor hourglass;
        if (!loadIntoProbe(F)) {
            Probe->CloseFile();
        }
        const QString duration = jobs::PlayTimeTextOf(QString::fromStdString(Probe->FileInfoText()));
        Label7->setText(duration.isEmpty() ? ZeroTime : duration);
        PreviewFileName = F;
        // The player itself opens the new file only when play is pressed.
        closePreviewPlayer(false);
        YCLButton_play->setEnabled(true);
        // These stay off because no file is open in the player yet at this point.
        enable({YCLButton_pause, YCLButton_stop, YCLButton_shot}, false);
        Panel1->show();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// With one row left selected, that row is shown, even if the change was a deselection. With
// several, the first newly selected one is passed on, and Tree1Change leaves the preview as it is.
void TForm1::onTree1SelectionChanged(const QItemSelection &selected)
{
    const QModelIndexList rows = selectedRows();
    QModelIndex node;
    if (rows.size() == 1) {
        node = rows.first();
    } else if (!selected.isEmpty()) {
        node = selected.indexes().first();
    }
    Tree1Change(node);
    // Asked for here as well, since Tree1Change can return early while the buttons still have to
    // follow the selection.
    scheduleAfterPaint();
}

// Shows a single selected row in the preview and the selectors. No row at all clears the
// selectors; several rows leave everything as it was.
void TForm1::Tree1Change(const QModelIndex &Node)
{
    if (Updating) {
        return;
    }
    const QModelIndexList rows = selectedRows();
    if (!Node.isValid() && rows.isEmpty()) {
        ClearSelectors();
        Button_set->setEnabled(false);
        ProfileSettings1->setEnabled(false);
        return;
    }
    if (!Node.isValid() || rows.size() > 1) {
        return;
    }
    // Guards against being entered again while the preview and the selectors are filled. Each way
    // out below has to clear it, or later selections would be ignored.
    Updating = true;
    const QString file = PreviewFileOf(Node);
    const QPersistentModelIndex job = Tree1Model->jobOf(Node);
    // Moving between a job and its "Clip" row gives the same file, so the probe does not load it
    // again.
    if (file != PreviewFileName) {
        if (!ChangePreviewFile(file)) {
            Updating = false;
            return;
        }
    } else {
        PreviewFileName = file;
    }
    Panel1->show();
    jobs::TTree *record = Tree1Model->record(job);
    // With 5 formats the indexes 0 to 4 are valid. Without a valid one there is nothing to fill
    // the selectors from, and the settings commands are off.
    const bool hasProfile = record && record->ProfileIndex >= 0 && record->ProfileIndex < Formats.size();
    if (!hasProfile) {
        ClearSelectors();
    }
    Button_set->setEnabled(hasProfile);
    ProfileSettings1->setEnabled(hasProfile);
    if (hasProfile) {
        FillSelectors(*record, record->ProfileIndex);
    }
    Updating = false;
}

// Runs after the view has handled the release, so it sees the new selection. Here the merge button
// is only switched on and the clip button only off; Tree1AfterPaint does the finer work.
void TForm1::Tree1Click()
{
    const bool any = !selectedRows().isEmpty();
    enable({YCLButton_remove, Button_profile}, any);
    Remove2->setEnabled(any);
    if (any) {
        button_merge->setEnabled(true);
    } else {
        button_clip->setEnabled(false);
    }
}

// Carries the check box of an "Effect", "Clip" or "Crop" row over to the job it belongs to. A
// job's own box needs nothing stored here, as Tree1AfterPaint asks the model for it.
void TForm1::Tree1Checked(const QModelIndex &Node)
{
    const jobs::TTree *row = Tree1Model->record(Node);
    jobs::TTree *job = Tree1Model->record(Tree1Model->jobOf(Node));
    if (!row || !job || Tree1Model->level(Node) == 0) {
        return;
    }
    const bool on = Tree1Model->isChecked(Node);
    if (row->FileName == QLatin1String("Effect")) {
        job->EffectEnabled = on;
    } else if (row->FileName == QLatin1String("Clip")) {
        job->ClipEnabled = on;
    } else if (row->FileName == QLatin1String("Crop")) {
        job->CropEnabled = on;
    }
}

bool TForm1::Tree1FocusChanging(const QModelIndex &, const QModelIndex &NewNode)
{
    // Rows of level 2 cannot take the focus; the row being left plays no part.
    return Tree1Model->level(NewNode) != 2;
}

// The row commands are on only when the clicked row is itself selected. The checks after that only
// switch entries off, so they must come after the general enabling.
QMenu *TForm1::Tree1GetPopupMenu(const QModelIndex &Node)
{
    const bool onSelected = Node.isValid() && Tree1->selectionModel()->isRowSelected(Node.row(), Node.parent());
    enable({ChangeProfile1, Effect1, AddClip1, AddCrop1, Remove1, INFO1}, onSelected);
    enable({Clear2, CheckAll2, UncheckAll2}, true);
    if (const jobs::TTree *record = Tree1Model->record(Node)) {
        if (record->IsMerge) {
            enable({AddClip1, AddCrop1, INFO1}, false);
        }
        if (!record->HasVideo) {
            enable({Effect1, AddCrop1}, false);
        }
    }
    return TreePopupMenu;
}

void TForm1::onTree1ContextMenu(const QPoint &pos)
{
    QMenu *menu = Tree1GetPopupMenu(Tree1->indexAt(pos));
    menu->popup(Tree1->viewport()->mapToGlobal(pos));
}

// Sets the commands from the state of the list: first those that need jobs, then those that need a
// selection, and last whether a run can start. Nothing is touched while the conversion window is
// visible.
void TForm1::Tree1AfterPaint()
{
    if (Form_Convert && Form_Convert->isVisible()) {
        return;
    }
    try {
        const bool hasJobs = Tree1Model->jobCount() > 0;
        enable({Clear1, SelectAll1, CheckAll1, UncheckAll1, CheckAll2, UncheckAll2}, hasJobs);

        const QModelIndexList rows = selectedRows();
        if (rows.isEmpty()) {
            closePreviewPlayer(false);
            // Forgetting the name makes Tree1Change load the file anew when the same row is
            // selected again.
            PreviewFileName.clear();
            resetPlayerControls();
            enable({YCLButton_remove, Button_profile, button_effect, button_clip, Button_Crop}, false);
            enable({Remove2, Information1, casdf1, Effects1, Clip1, Crop1}, false);
        } else {
            enable({YCLButton_remove, Button_profile, button_effect, button_merge, button_clip, Button_Crop}, true);
            enable({Remove2, Information1, casdf1, Effects1, Merge1, Clip1, Crop1}, true);
            // With several rows selected, the job of the first one in the list decides.
            const jobs::TTree *job = Tree1Model->record(Tree1Model->jobOf(rows.first()));
            enable({button_effect, Button_Crop}, job->HasVideo);
            enable({Effects1, Crop1}, job->HasVideo);
            // Comes after the video test so that it wins: a merge job with video gets its effect
            // and crop commands switched on above and off again here.
            if (job->IsMerge) {
                enable({button_clip, button_effect, Button_Crop}, false);
                enable({Clip1, Effects1, Crop1}, false);
            } else {
                button_clip->setEnabled(true);
                Clip1->setEnabled(true);
            }
        }

        bool runnable = false;
        for (int i = 0; i < Tree1Model->jobCount() && !runnable; ++i) {
            const QModelIndex job = Tree1Model->index(i, 0);
            // One job that is checked, not missing and "Ready" is enough, and the loop ends at the
            // first. A list with only unchecked or finished jobs leaves the run commands off.
            runnable = Tree1Model->isChecked(job) && !Tree1Model->isMissing(job) &&
                       Tree1Model->record(job)->State == QLatin1String("Ready");
        }
        YCLButton_RUN->setEnabled(runnable);
        StartConversion1->setEnabled(runnable);
    } catch (...) {
        // Enabling is redone after the next change; a failure here must not stop the list.
    }
}

// ------------------------------------------------------------------ Commands

void TForm1::YCLButton_removeClick()
{
    // Works in two passes: the first switches off what removed marker rows stand for and checks
    // merge members, the second removes the rows still selected. Updating is held throughout, so
    // the selection changes in between are not previewed.
    QItemSelectionModel *selection = Tree1->selectionModel();
    Updating = true;
    for (const QModelIndex &row : selectedRows()) {
        const int level = Tree1Model->level(row);
        if (level == 2) {
            // A row of level 2 is not removed on its own; taken out of the selection, it is left
            // out of the second pass.
            selection->select(row, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        } else if (level == 1) {
            const QString text = Tree1Model->record(row)->FileName;
            jobs::TTree *job = Tree1Model->record(Tree1Model->jobOf(row));
            // Removing a marker row must also switch the setting off in the job, since the flag is
            // kept there and not in the row.
            if (text == QLatin1String("Effect")) {
                job->EffectEnabled = false;
            } else if (text == QLatin1String("Clip")) {
                job->ClipEnabled = false;
            } else if (text == QLatin1String("Crop")) {
                job->CropEnabled = false;
            } else if (jobs::IsInfoRow(*Tree1Model->record(row))) {
                // Only a note about the job: it goes with nothing to undo.
            } else {
                // A merge job needs two members: a removal that would leave it
                // fewer (counting every selected member) is refused as a whole,
                // unless the merge job itself goes too.
                const QModelIndex merge = Tree1Model->jobOf(row);
                const QModelIndexList chosen = selectedRows();
                int members = 0;
                int leaving = 0;
                for (int i = 0; i < Tree1Model->rowCount(merge); ++i) {
                    const QModelIndex member = Tree1Model->index(i, 0, merge);
                    const jobs::TTree *record = Tree1Model->record(member);
                    // Only real members count: markers such as "Clip" and notes under the merge
                    // job are left out of both numbers.
                    if (!jobs::IsMarkerText(record->FileName) && !jobs::IsInfoRow(*record)) {
                        ++members;
                        leaving += chosen.contains(member) ? 1 : 0;
                    }
                }
                // Of 4 members 2 may go, as 4 - 2 = 2 remain; taking 3 would leave 1 and is
                // refused. With only 2 members no single removal is possible.
                if (!chosen.contains(merge) && (members < 3 || members - leaving < 2)) {
                    Updating = false;
                    return;
                }
            }
        }
    }
    // The player is closed before the rows go.
    closePreviewPlayer(true);
    // Read again, because the first pass may have taken rows out of the selection.
    const QModelIndexList remaining = selectedRows();
    if (!remaining.isEmpty()) {
        Tree1Model->removeIndexes(remaining);
        // CurrentJob points at a record, and once its row is gone the pointer must not be kept.
        if (CurrentJob && !Tree1Model->indexOf(CurrentJob).isValid()) {
            CurrentJob = nullptr;
        }
    }
    const QModelIndex last = Tree1Model->lastRow();
    if (last.isValid()) {
        // selectOnly would make the row current, which the focus rule refuses on level 2; such a
        // row is selected without the focus.
        if (Tree1Model->level(last) < 2) {
            selectOnly(last);
        } else {
            selection->select(last, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    }
    Label7->setText(ZeroTime);
    Label8->setText(ZeroTime);
    Tree1->viewport()->update();
    // Empty when nothing was left to select, normally because the list is now empty; the commands
    // that need a row are then switched off.
    const QModelIndexList now = selectedRows();
    if (now.isEmpty()) {
        enable({YCLButton_remove, Button_profile, button_effect, button_clip}, false);
        Remove2->setEnabled(false);
        ClearSelectors();
        Button_set->setEnabled(false);
        ProfileSettings1->setEnabled(false);
    }
    if (Tree1Model->jobCount() == 0) {
        button_merge->setEnabled(false);
        Merge1->setEnabled(false);
    }
    Updating = false;
    // The row now selected is shown in the preview and the selectors, as any
    // row the user selects.
    if (now.size() == 1) {
        // Comes after Updating is cleared, as the call would otherwise return without showing
        // anything.
        Tree1Change(now.first());
    }
}

void TForm1::Remove1Click()
{
    YCLButton_removeClick();
}

void TForm1::Remove2Click()
{
    // The menu entry follows the button's state, so it does nothing where the button is switched
    // off.
    if (YCLButton_remove->isEnabled()) {
        YCLButton_removeClick();
    }
}

void TForm1::Clear1Click()
{
    // CurrentJob is reset right after the rows go, because the record it points at goes with them.
    Tree1Model->clear();
    CurrentJob = nullptr;
    closePreviewPlayer(true);
    resetPlayerControls();
    MAIN_LOGO->show();
    // Raised as well as shown, so that it lies on top of the list.
    MAIN_LOGO->raise();
    // Emptying the list selects nothing without a selection change of its own.
    Tree1Change(QModelIndex());
}

void TForm1::Clear2Click()
{
    Clear1Click();
}

void TForm1::SelectAll1Click()
{
    // With two or more rows selected, Tree1Change leaves the preview and the selectors alone.
    Tree1->selectAll();
}

// Goes through the job rows only; the boxes of the "Effect", "Clip" and "Crop" rows below them are
// not set here.
void TForm1::setAllJobsChecked(bool checked)
{
    for (int i = 0; i < Tree1Model->jobCount(); ++i) {
        Tree1Model->setChecked(Tree1Model->index(i, 0), checked);
    }
    Tree1->viewport()->update();
}

void TForm1::CheckAll1Click()
{
    setAllJobsChecked(true);
}

void TForm1::UncheckAll1Click()
{
    setAllJobsChecked(false);
}

void TForm1::CheckAll2Click()
{
    CheckAll1Click();
}

void TForm1::UncheckAll2Click()
{
    UncheckAll1Click();
}
