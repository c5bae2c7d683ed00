/*
 * Lets the user join source files into merged items, split them, reorder them and rename the
 * items. The data lives in Lists, and the widgets only mirror it. A handler passes the widget's
 * selection or a button press to Lists, then refresh() writes entries, selections and button
 * states back. m_syncing is up while code moves selection or focus, so that the signals this
 * causes are not taken for the user's. Renaming uses one line edit, Edit1, laid over a row of
 * ListBox2, with m_editItem holding the row being edited.
 */
#include "convert/tform_merge.h"

#include "widgets/artwork.h"
#include "widgets/tyclbutton.h"

#include <QEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>

namespace {

// Entries drawn as the lists always were: the picture at (5, 2), the text from (25, 3) on.
class MergeEntryDelegate final : public QStyledItemDelegate
{
  public:
    MergeEntryDelegate(QPixmap picture, QObject *parent) : QStyledItemDelegate(parent), m_picture(std::move(picture)) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The pen, brush, font and render hints changed below would otherwise carry over to the
        // next row, which the view paints with the same painter.
        painter->save();
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        if (selected) {
            painter->fillRect(r, artwork::accent());
            // The picture keeps a light ground so it stays visible on the selection.
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(255, 255, 255, 230));
            // The ground is 20 x 18 from (3.5, 1), so it shows on all sides of the 16 x 16 picture
            // at (5, 2).
            painter->drawRoundedRect(QRectF(r.left() + 3.5, r.top() + 1, 20, 18), 3, 3);
            painter->setPen(Qt::white);
        } else {
            painter->setPen(artwork::ink());
        }
        // Only rows given a font of their own have this role; refresh() sets it on the rows of
        // ListBox2. Other rows keep the font the painter came with.
        if (index.data(Qt::FontRole).isValid()) {
            painter->setFont(index.data(Qt::FontRole).value<QFont>());
        }
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(QRect(r.left() + 5, r.top() + 2, 16, 16), m_picture);
        // The width leaves 2 pixels free on the right: a row 290 wide gets text 263 wide, from 25
        // to 288.
        const QRect text(r.left() + 25, r.top() + 3, r.width() - 27, r.height() - 3);
        // Measured in the font it is drawn in (the current item's is bold).
        painter->drawText(text, Qt::AlignLeft | Qt::AlignTop,
                          painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideMiddle, text.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // 20 is the height paint() counts on: the light ground takes 1 to 19. It is the same for
        // each row, as setUniformItemSizes() requires.
        return {option.rect.width(), 20};
    }

  private:
    QPixmap m_picture;
};

// A 30 x 30 picture button with an arrow, four frames (normal, hovered, pressed, disabled).
QPixmap arrowPicture(bool right)
{
    // The four frames lie side by side, 30 pixels each; the index f picks both the cell and its
    // colour, so the order of fills is the order of the frames.
    QPixmap picture = artwork::canvas(120, 30);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fills[4] = {artwork::accent(), artwork::accentLight(), artwork::accentDark(), QColor(170, 170, 170)};
    for (int f = 0; f < 4; ++f) {
        // The 1.5 pixel margin keeps the smoothed edges inside the frame. For f = 2 the box runs
        // from 61.5 to 88.5 in the cell 60 to 90.
        const QRectF box(f * 30 + 1.5, 1.5, 27, 27);
        p.setPen(Qt::NoPen);
        p.setBrush(fills[f]);
        p.drawRoundedRect(box, 5, 5);
        QPainterPath arrow;
        // Both arrows are built around the middle of the cell, the left one being the right one
        // mirrored. For f = 2, cx is 75 and the right arrow spans 68 to 84.
        const double cx = f * 30 + 15;
        if (right) {
            arrow.moveTo(cx - 7, 11);
            arrow.lineTo(cx + 1, 11);
            arrow.lineTo(cx + 1, 6);
            arrow.lineTo(cx + 9, 15);
            arrow.lineTo(cx + 1, 24);
            arrow.lineTo(cx + 1, 19);
            arrow.lineTo(cx - 7, 19);
        } else {
            arrow.moveTo(cx + 7, 11);
            arrow.lineTo(cx - 1, 11);
            arrow.lineTo(cx - 1, 6);
            arrow.lineTo(cx - 9, 15);
            arrow.lineTo(cx - 1, 24);
            arrow.lineTo(cx - 1, 19);
            arrow.lineTo(cx + 7, 19);
        }
        arrow.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(arrow);
    }
    return picture;
}

// Makes a 68 x 25 button owned by its parent. The caller connects it, and places it so that
// neighbours do not overlap: the lower row steps by 79, which leaves gaps of 11.
QPushButton *textButton(const char *name, const QString &caption, int x, int y, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, y, 68, 25);
    // The captions must fit the narrow buttons the dialog has always had.
    button->setStyleSheet(QStringLiteral("padding: 0px; font-size: 11px;"));
    return button;
}

QListWidget *entryList(const char *name, QRect geometry, QAbstractItemView::SelectionMode mode, const QPixmap &picture,
                       QWidget *parent)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setGeometry(geometry);
    list->setSelectionMode(mode);
    // A view does not take ownership of its delegate, so the list is made the delegate's parent
    // and the two go together.
    list->setItemDelegate(new MergeEntryDelegate(picture, list));
    list->setUniformItemSizes(true);
    return list;
}

} // namespace

TForm_Merge::TForm_Merge(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_Merge"));
    setWindowTitle(QStringLiteral("Merge"));
    // No title-bar buttons: the dialog is left through its own buttons only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Controls and painted captions sit at fixed coordinates, so the size must not change. A
    // control moved here may need its caption moved in paintEvent() too.
    setFixedSize(688, 436);

    const QVector<QPixmap> rows = artwork::rowImageList();
    const QVector<QPixmap> states = artwork::stateImageList();
    // value() gives a null picture when the image list is shorter than expected, where at() would
    // be out of range.
    const QPixmap filePicture = rows.value(0);
    const QPixmap mergePicture = states.value(2);
    // ListBox1 ends at x = 345 and the other two begin at 381. The arrow buttons with their 30
    // pixel frames stand at 348 to 378 in between. ListBox1 and ListBox3 both end at y = 334.
    ListBox1 = entryList("ListBox1", {45, 29, 300, 305}, QAbstractItemView::ExtendedSelection, filePicture, this);
    ListBox2 = entryList("ListBox2", {381, 45, 300, 133}, QAbstractItemView::SingleSelection, mergePicture, this);
    ListBox3 = entryList("ListBox3", {381, 201, 300, 133}, QAbstractItemView::SingleSelection, filePicture, this);
    // Names are edited in Edit1, not in an editor of the view's own.
    ListBox2->setEditTriggers(QAbstractItemView::NoEditTriggers);

    YCLButton_1 = new TYCLButton(arrowPicture(true), true, this);
    YCLButton_1->setObjectName(QStringLiteral("YCLButton_1"));
    YCLButton_1->move(348, 230);
    YCLButton_1->setToolTip(QStringLiteral("Add the selected files to the merged item"));
    YCLButton_1->setAccessibleName(QStringLiteral("Add to Merged Item"));
    YCLButton2 = new TYCLButton(arrowPicture(false), true, this);
    YCLButton2->setObjectName(QStringLiteral("YCLButton2"));
    YCLButton2->move(348, 277);
    YCLButton2->setToolTip(QStringLiteral("Take the selected file out of the merged item"));
    YCLButton2->setAccessibleName(QStringLiteral("Take out of Merged Item"));

    button_merge = textButton("button_merge", QStringLiteral("Merge"), 210, 352, this);
    button_split = textButton("button_split", QStringLiteral("Split"), 289, 352, this);
    Button_up = textButton("Button_up", QStringLiteral("Move Up"), 368, 352, this);
    button_down = textButton("button_down", QStringLiteral("Move Down"), 447, 352, this);
    Button_OK = textButton("Button_OK", QStringLiteral("OK"), 525, 395, this);
    button_cancel = textButton("button_cancel", QStringLiteral("Cancel"), 601, 395, this);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // The name becomes a file name: what cannot be one is not taken as typed.
    Edit1->setMaxLength(convert::MaxMergeItemNameLength);
    // Refuses control characters and the Unicode line and paragraph separators. The pattern also
    // matches an empty text, so the field can be cleared while typing; whether a name is
    // acceptable is decided by Lists.rename() in Edit1Exit().
    Edit1->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[^\\x{0}-\\x{1f}\\x{7f}-\\x{9f}\\x{2028}\\x{2029}]*")), Edit1));

    // These signals come for selection changes by mouse, by keyboard and by code alike, so the
    // three selection handlers return at once while m_syncing is up.
    connect(ListBox1, &QListWidget::itemSelectionChanged, this, &TForm_Merge::ListBox1ListBoxClick);
    connect(ListBox2, &QListWidget::itemSelectionChanged, this, &TForm_Merge::ListBox2ListBoxClick);
    connect(ListBox2, &QListWidget::itemDoubleClicked, this, &TForm_Merge::ListBox2ListBoxDblClick);
    connect(ListBox3, &QListWidget::itemSelectionChanged, this, &TForm_Merge::ListBox3ListBoxClick);
    connect(YCLButton_1, &QAbstractButton::clicked, this, &TForm_Merge::YCLButton_1Click);
    connect(YCLButton2, &QAbstractButton::clicked, this, &TForm_Merge::YCLButton2Click);
    connect(button_merge, &QPushButton::clicked, this, &TForm_Merge::button_mergeClick);
    connect(button_split, &QPushButton::clicked, this, &TForm_Merge::button_splitClick);
    connect(Button_up, &QPushButton::clicked, this, &TForm_Merge::Button_upClick);
    connect(button_down, &QPushButton::clicked, this, &TForm_Merge::button_downClick);
    // OK and Cancel only set the dialog's result; neither changes Lists.
    connect(Button_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(button_cancel, &QPushButton::clicked, this, &QDialog::reject);
    for (QWidget *w : {static_cast<QWidget *>(ListBox1), static_cast<QWidget *>(ListBox2),
                       static_cast<QWidget *>(ListBox3), static_cast<QWidget *>(Edit1)}) {
        w->installEventFilter(this);
    }
    // Has to come last, since it uses Edit1 and the buttons made above.
    FormCreate();
}

void TForm_Merge::FormCreate()
{
    Edit1->hide();
    Edit1->setFrame(false);
    Edit1->raise();
    Lists.NextItemNumber = 1;
    showButtons();
}

// The dialog object can be shown repeatedly, so the lists are set up again at each show event and
// not in the constructor.
void TForm_Merge::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TForm_Merge::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    QLinearGradient background(0, 0, 0, height());
    background.setColorAt(0, QColor(246, 248, 249));
    background.setColorAt(1, QColor(226, 232, 235));
    p.fillRect(rect(), background);
    p.setPen(artwork::ink());
    QFont caption = font();
    caption.setBold(true);
    p.setFont(caption);
    // The captions are painted, not labels. Each rectangle ends 2 or 3 pixels above its list: this
    // one at y = 26, with ListBox1 beginning at 29.
    p.drawText(QRect(45, 8, 300, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Files"));
    p.drawText(QRect(381, 24, 300, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Merged items"));
    p.drawText(QRect(381, 181, 300, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Files of the merged item, in joining order"));
    p.setPen(QColor(190, 198, 202));
    // Runs between the editing buttons, which end at y = 377, and OK and Cancel, which begin at
    // 395.
    p.drawLine(20, 385, width() - 20, 385);
}

// Drops a rename left open: with the editor hidden, Edit1Exit() returns before it reaches
// Lists.rename().
void TForm_Merge::FormActivate()
{
    Edit1->hide();
    m_editItem = -1;
    Lists.activate();
    refresh();
}

void TForm_Merge::refresh()
{
    // Without the flag, the selection signals sent below would have the handlers write a half
    // restored selection back to Lists. It is a plain flag, not a counter: refresh() always leaves
    // it down, so a caller that needs it up must raise it after this call.
    m_syncing = true;
    // A list is filled anew only when its entries changed: refilling the list
    // the user is clicking in would pull the entry from under the mouse.
    auto fill = [](QListWidget *list, const QVector<convert::TMergeEntry> &entries) {
        // Compares the row count, then the texts. Three rows against four entries, or one changed
        // name among three, refill the whole list; otherwise the items stay and only their
        // selection and font are set.
        bool same = list->count() == entries.size();
        for (int i = 0; same && i < entries.size(); ++i) {
            same = list->item(i)->text() == entries.at(i).Text;
        }
        if (!same) {
            list->clear();
            for (const convert::TMergeEntry &e : entries) {
                list->addItem(e.Text);
            }
        }
    };
    fill(ListBox1, Lists.Sources);
    fill(ListBox2, Lists.Items);
    fill(ListBox3, Lists.Files);
    for (int i = 0; i < ListBox1->count(); ++i) {
        // value() yields false for rows beyond the end of SourceSelected, so a shorter vector
        // leaves them unselected.
        ListBox1->item(i)->setSelected(Lists.SourceSelected.value(i));
    }
    if (Lists.SourceCurrent >= 0) {
        // NoUpdate moves the current row only; the default would reduce the multiple selection
        // just restored to this one row.
        ListBox1->setCurrentRow(Lists.SourceCurrent, QItemSelectionModel::NoUpdate);
    }
    // A row out of range, such as -1, or 2 in a list of two, clears both selection and current
    // row, since clearSelection() alone leaves the current row in place.
    auto showCurrent = [](QListWidget *list, int row) {
        if (row >= 0 && row < list->count()) {
            list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        } else {
            list->clearSelection();
            list->setCurrentRow(-1, QItemSelectionModel::NoUpdate);
        }
    };
    showCurrent(ListBox2, Lists.ItemSelected);
    showCurrent(ListBox3, Lists.FileCurrent);
    // The item whose files the lower list shows stands out, also when the
    // focus has moved on to its files.
    for (int i = 0; i < ListBox2->count(); ++i) {
        QFont font = ListBox2->font();
        font.setBold(i == Lists.CurrentMergedItem);
        ListBox2->item(i)->setFont(font);
    }
    m_syncing = false;
    showButtons();
}

// Lists decides which actions are possible, and this copies its answer to the buttons. It must run
// after each change to Lists; refresh() ends with it.
void TForm_Merge::showButtons()
{
    YCLButton_1->setEnabled(Lists.Buttons.Add);
    YCLButton2->setEnabled(Lists.Buttons.TakeOut);
    button_merge->setEnabled(Lists.Buttons.Merge);
    button_split->setEnabled(Lists.Buttons.Split);
    Button_up->setEnabled(Lists.Buttons.Up);
    button_down->setEnabled(Lists.Buttons.Down);
}

// Sees the events of the three lists and Edit1 before they do. Focus events are passed on after
// handling. The keys handled here are swallowed, because Return left to travel on to the dialog
// could press its default button.
bool TForm_Merge::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && !m_syncing) {
        if (watched == ListBox1) {
            ListBox1Enter();
        } else if (watched == ListBox2) {
            ListBox2Enter();
        } else if (watched == ListBox3) {
            ListBox3Enter();
        }
    } else if (event->type() == QEvent::FocusOut && watched == Edit1 && Edit1->isVisible()) {
        // Losing the focus commits the name. The visibility test keeps the focus change caused by
        // hiding the editor from committing a second time.
        Edit1Exit();
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (watched == ListBox2 && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2)) {
            ListBox2ListBoxKeyDown(key);
            return true;
        }
        if (watched == Edit1 &&
            (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Up || key == Qt::Key_Down)) {
            Edit1KeyDown(key);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TForm_Merge::ListBox1Enter()
{
    // Sized by Lists.Sources but filled by widget row, so the two must have the same length.
    // refresh() after each change to Lists keeps them equal.
    QVector<bool> selected(Lists.Sources.size(), false);
    for (int i = 0; i < ListBox1->count(); ++i) {
        selected[i] = ListBox1->item(i)->isSelected();
    }
    Lists.setSourceSelection(selected, ListBox1->currentRow());
    Lists.sourceEnter();
    refresh();
}

// Updates the buttons without a full refresh(): the selection has just come from the widget and
// need not be written back while the user is still making it.
void TForm_Merge::ListBox1ListBoxClick()
{
    if (m_syncing) {
        return;
    }
    QVector<bool> selected(Lists.Sources.size(), false);
    for (int i = 0; i < ListBox1->count(); ++i) {
        selected[i] = ListBox1->item(i)->isSelected();
    }
    Lists.setSourceSelection(selected, ListBox1->currentRow());
    Lists.sourceClick();
    showButtons();
}

void TForm_Merge::ListBox2Enter()
{
    // A list can have a current row with nothing selected, so the row counts only when there is a
    // selection; otherwise -1 is stored.
    Lists.ItemSelected = ListBox2->selectedItems().isEmpty() ? -1 : ListBox2->currentRow();
    Lists.itemEnter();
    refresh();
}

void TForm_Merge::ListBox2ListBoxClick()
{
    if (m_syncing) {
        return;
    }
    Lists.ItemSelected = ListBox2->selectedItems().isEmpty() ? -1 : ListBox2->currentRow();
    Lists.itemClick();
    // The full refresh lets the lower list and the bold row follow whatever itemClick() changed.
    refresh();
}

// The clicked item is not passed on: startRename() works on Lists.ItemSelected, which the
// selection change has already set.
void TForm_Merge::ListBox2ListBoxDblClick()
{
    startRename();
}

void TForm_Merge::ListBox2ListBoxKeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2) {
        startRename();
    }
}

// Opens Edit1 over the selected merged item. It does nothing when no valid row is selected or an
// edit is already open, so m_editItem cannot change under an open editor.
void TForm_Merge::startRename()
{
    if (Edit1->isVisible() || Lists.ItemSelected < 0 || Lists.ItemSelected >= ListBox2->count()) {
        return;
    }
    m_editItem = Lists.ItemSelected;
    const QRect item = ListBox2->visualItemRect(ListBox2->item(m_editItem));
    // Item rectangles are relative to the viewport, while Edit1 is a child of the dialog, so the
    // viewport's origin is added. A row 20 high gets an editor 18 high, with 1 pixel of the row
    // showing above and below.
    const QPoint list = ListBox2->viewport()->mapTo(this, QPoint(0, 0));
    Edit1->setGeometry(list.x() + item.left() + 2, list.y() + item.top() + 1, ListBox2->viewport()->width() - 3,
                       item.height() - 2);
    Edit1->setText(Lists.Items.at(m_editItem).Text);
    Edit1->show();
    Edit1->raise();
    // Comes after show(), since a hidden widget cannot take the focus yet.
    Edit1->setFocus();
    Edit1->selectAll();
}

void TForm_Merge::Edit1KeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Up || key == Qt::Key_Down) {
        // Normally this alone ends the edit: Edit1 loses the focus, eventFilter() calls
        // Edit1Exit(), and the editor is hidden by the next test.
        ListBox2->setFocus();
        // Without a focus change (no active window) the editor still closes.
        if (Edit1->isVisible()) {
            Edit1Exit();
        }
    }
}

// Commits the rename and closes the editor. The index is copied and the editor hidden before
// anything else, so that a nested call caused by the moving focus returns at the first test.
void TForm_Merge::Edit1Exit()
{
    if (!Edit1->isVisible()) {
        return;
    }
    const int item = m_editItem;
    m_editItem = -1;
    Edit1->hide();
    // Taken as typed; a name that cannot name a file (blanks only) keeps the old one.
    if (Lists.rename(item, Edit1->text())) {
        // Focus changes during the edit may have altered the selection, so the renamed item is
        // selected again before refresh() shows it.
        Lists.ItemSelected = item;
        refresh();
    }
    ListBox2->setFocus();
}

// Serves both focus and selection changes, unlike the other two lists, which tell Lists apart
// whether they were entered or clicked.
void TForm_Merge::ListBox3Enter()
{
    Lists.FileCurrent = ListBox3->selectedItems().isEmpty() ? -1 : ListBox3->currentRow();
    Lists.fileClick();
    refresh();
}

void TForm_Merge::ListBox3ListBoxClick()
{
    // Needed against recursion: ListBox3Enter() calls refresh(), which sets the selection of
    // ListBox3 and so sends this signal again.
    if (m_syncing) {
        return;
    }
    ListBox3Enter();
}

void TForm_Merge::YCLButton_1Click()
{
    // Reads no widget: the selection handlers have already put the chosen rows into Lists. The
    // other editing buttons rely on this too.
    Lists.add();
    refresh();
}

void TForm_Merge::YCLButton2Click()
{
    Lists.takeOut();
    refresh();
}

void TForm_Merge::button_mergeClick()
{
    // Merging needs a job id from outside the dialog; until NextJobId is set, the click has no
    // effect.
    if (!NextJobId) {
        return;
    }
    Lists.merge(*NextJobId);
    refresh();
    // Moves the focus to the merged items without running ListBox2Enter(), whose itemEnter() would
    // act on the state merge() has just set. The flag is raised after refresh(), which would have
    // lowered it.
    m_syncing = true;
    ListBox2->setFocus();
    m_syncing = false;
}

void TForm_Merge::button_splitClick()
{
    Lists.split();
    refresh();
}

void TForm_Merge::Button_upClick()
{
    // Lists moves the entry and its selection; refresh() then selects by the stored row numbers,
    // so a second press works from the state the first one left.
    Lists.moveUp();
    refresh();
}

void TForm_Merge::button_downClick()
{
    Lists.moveDown();
    refresh();
}
