// The main window's menus and controls, placed where the handlers of the other
// topics expect them. Positions are client-area pixels of the window at its
// smallest size, 824 x 528; ArrangeControls moves them when the window grows.
#include "app/tform1.h"
#include "editors/playerdisplay.h"
#include "widgets/artwork.h"
#include "widgets/artworkglyphs.h"
#include "widgets/tyclbutton.h"
#include "widgets/tyclimage.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <functional>

namespace {

// Builds the main window's menus and controls at fixed base positions and then fits them to the
// current window size. createMenus comes first, because createControls connects to PROMenu, which
// createMenus makes. createControls ends by recording the base rectangles and resize rules of its
// controls in m_anchored. From then on a resize of the work area calls ArrangeControls, which
// shares the extra pixels between the player column and the list column. It works from the
// recorded bases, not from current positions, so repeated resizing adds up no rounding errors.
constexpr int ClientWidth = 824;
constexpr int ClientHeight = 528;
// The display is 280 wide with 6 pixels on either side: 6 + 280 + 6 = 292. The job list starts at
// this x, so a change here has to go with the literal positions in createControls.
constexpr int SidebarWidth = 292;

// The menu owns the action it returns; callers keep the pointer in a member so that other methods
// can enable, check or connect it. Pass false for a command that has to start greyed out; some
// other code must then enable it.
QAction *addItem(QMenu *menu, const char *name, const QString &caption, bool enabled = true)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setEnabled(enabled);
    return action;
}

QMenu *addMenu(QMenuBar *bar, const char *name, const QString &caption)
{
    QMenu *menu = bar->addMenu(caption);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

// Being a template, it returns the widget's own type, so creation, naming and placing fit in one
// assignment. The coordinates are relative to the widget's parent: a child of the sidebar counts
// from the sidebar's corner, not the window's.
template <typename W> W *place(W *widget, const char *name, int x, int y, int w, int h)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

// Takes a position but no size, since no width or height is set here. The size the button has when
// createControls anchors it becomes part of its base rectangle.
TYCLButton *pictureButton(QWidget *parent, const char *name, artwork::ButtonArt art, bool ani, int x, int y,
                          const QString &tip)
{
    auto *button = new TYCLButton(artwork::buttonPicture(art), ani, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->move(x, y);
    button->setToolTip(tip);
    return button;
}

// The "role" property does more than mark the label: createControls later searches for
// "fieldLabel" to anchor these labels, as no pointer to them is kept. A label without it would
// stay put while the fields beside it move.
QLabel *fieldLabel(QWidget *parent, const QString &text, int x, int y, int w, int h)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("fieldLabel"));
    label->setGeometry(x, y, w, h);
    return label;
}

// The work area: tells the window when its size changed.
class WorkArea final : public QWidget
{
  public:
    // The callback is stored by value and called without a check, so it must not be empty, and
    // what it captures must outlive this widget.
    WorkArea(std::function<void()> resized, QWidget *parent) : QWidget(parent), m_resized(std::move(resized)) {}

  protected:
    // The base class handles the event first; by the time the callback runs, width() and height()
    // already give the new size that ArrangeControls reads.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_resized();
    }

  private:
    std::function<void()> m_resized;
};

} // namespace

// Creates the actions and menus and stores them in members, but connects no command to its
// handler. It must run before createControls, and before setupKeyboard, which dereferences several
// of these actions to give them shortcuts.
void TForm1::createMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("bsSkinMainMenu1"));

    File1 = addMenu(bar, "File1", QStringLiteral("File"));
    N1231 = addItem(File1, "N1231", QStringLiteral("Add Files"));
    N34531 = addItem(File1, "N34531", QStringLiteral("Add Folder"));
    Information1 = addItem(File1, "Information1", QStringLiteral("Information"), false);
    N5671 = addItem(File1, "N5671", QStringLiteral("Preferences..."));
    // Linux window frames have no minimise-to-tray button; the menu offers it.
    SendToTray1 = addItem(File1, "SendToTray1", QStringLiteral("Send to Tray"));
    File1->addSeparator();
    Exit1 = addItem(File1, "Exit1", QStringLiteral("Exit"));

    Edit1 = addMenu(bar, "Edit1", QStringLiteral("Edit"));
    Remove2 = addItem(Edit1, "Remove2", QStringLiteral("Remove"), false);
    Clear1 = addItem(Edit1, "Clear1", QStringLiteral("Clear"), false);
    SelectAll1 = addItem(Edit1, "SelectAll1", QStringLiteral("Select All"), false);
    Edit1->addSeparator();
    ProfileSettings1 = addItem(Edit1, "ProfileSettings1", QStringLiteral("Profile Settings"), false);
    Edit1->addSeparator();
    CheckAll1 = addItem(Edit1, "CheckAll1", QStringLiteral("Check All"), false);
    UncheckAll1 = addItem(Edit1, "UncheckAll1", QStringLiteral("Uncheck All"), false);

    Tools1 = addMenu(bar, "Tools1", QStringLiteral("Tools"));
    casdf1 = addItem(Tools1, "casdf1", QStringLiteral("Add Profile"), false);
    Tools1->addSeparator();
    Merge1 = addItem(Tools1, "Merge1", QStringLiteral("Merge"), false);
    Clip1 = addItem(Tools1, "Clip1", QStringLiteral("Clip"), false);
    Crop1 = addItem(Tools1, "Crop1", QStringLiteral("Crop"), false);
    Effects1 = addItem(Tools1, "Effects1", QStringLiteral("Effects"), false);

    Actions1 = addMenu(bar, "Actions1", QStringLiteral("Actions"));
    StartConversion1 = addItem(Actions1, "StartConversion1", QStringLiteral("Start Conversion"));
    AfterDone1 = Actions1->addMenu(QStringLiteral("After Done"));
    AfterDone1->setObjectName(QStringLiteral("AfterDone1"));
    AfterDoneGroup = new QActionGroup(this);
    AfterDoneGroup->setObjectName(QStringLiteral("AfterDoneGroup"));
    // Checking one action unchecks the others in the group, so the after-run choice is always a
    // single one. The group only links the actions; they still belong to the AfterDone1 menu.
    AfterDoneGroup->setExclusive(true);
    // Each row carries the address of the member to fill, so one loop creates the action, makes it
    // checkable, groups it and stores it. A new choice needs a row here and a member in the class.
    const struct {
        const char *name;
        const char *caption;
        QAction **member;
    } afterDone[] = {
        {"NoActions1", "No Action", &NoActions1},
        {"Exit3", "Exit", &Exit3},
        {"OpenDestinationFolder1", "Open Destination Folder", &OpenDestinationFolder1},
        {"ExitandOpenDestinaltionFolder1", "Exit and Open Destination Folder", &ExitandOpenDestinaltionFolder1},
        {"RestartComputer1", "Restart Computer", &RestartComputer1},
        {"ShutDown1", "Shut Down", &ShutDown1},
    };
    for (const auto &item : afterDone) {
        QAction *action = addItem(AfterDone1, item.name, QString::fromLatin1(item.caption));
        action->setCheckable(true);
        AfterDoneGroup->addAction(action);
        *item.member = action;
    }
    // An exclusive group starts with nothing checked. This gives it a valid choice from the start,
    // and the group then keeps the user from unchecking it without picking another.
    NoActions1->setChecked(true);

    Help1 = addMenu(bar, "Help1", QStringLiteral("Help"));
    HomePage1 = addItem(Help1, "HomePage1", QStringLiteral("Home Page"));
    ProductPage1 = addItem(Help1, "ProductPage1", QStringLiteral("Product Page"));
    Help1->addSeparator();
    Help2 = addItem(Help1, "Help2", QStringLiteral("Help"));
    Email1 = addItem(Help1, "Email1", QStringLiteral("Email"));
    Help1->addSeparator();
    About1 = addItem(Help1, "About1", QStringLiteral("About"));

    // The tray icon and its menu; the icon stays hidden until the program is sent to the tray.
    Tray_icon = artwork::trayImageList();
    // value(0) yields a default-constructed picture when there is no entry 0, where a plain index
    // into an empty list would be out of bounds.
    TrayIcon1 = new QSystemTrayIcon(QIcon(Tray_icon.value(0)), this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setToolTip(QStringLiteral("Veltrano"));
    TrayPopupMenu2 = new QMenu(this);
    TrayPopupMenu2->setObjectName(QStringLiteral("TrayPopupMenu2"));
    OpenWindow1 = addItem(TrayPopupMenu2, "OpenWindow1", QStringLiteral("Open Window"));
    Pause1 = addItem(TrayPopupMenu2, "Pause1", QStringLiteral("Pause"), false);
    TrayPopupMenu2->addSeparator();
    Exit2 = addItem(TrayPopupMenu2, "Exit2", QStringLiteral("Exit"));

    // The job list's own menu.
    TreePopupMenu = new QMenu(this);
    TreePopupMenu->setObjectName(QStringLiteral("TreePopupMenu"));
    ChangeProfile1 = addItem(TreePopupMenu, "ChangeProfile1", QStringLiteral("Change Profile"));
    TreePopupMenu->addSeparator();
    Effect1 = addItem(TreePopupMenu, "Effect1", QStringLiteral("Add Effect"));
    AddClip1 = addItem(TreePopupMenu, "AddClip1", QStringLiteral("Add Clip"));
    AddCrop1 = addItem(TreePopupMenu, "AddCrop1", QStringLiteral("Add Crop"));
    TreePopupMenu->addSeparator();
    Remove1 = addItem(TreePopupMenu, "Remove1", QStringLiteral("Remove"));
    Clear2 = addItem(TreePopupMenu, "Clear2", QStringLiteral("Clear"));
    TreePopupMenu->addSeparator();
    CheckAll2 = addItem(TreePopupMenu, "CheckAll2", QStringLiteral("Check All"));
    UncheckAll2 = addItem(TreePopupMenu, "UncheckAll2", QStringLiteral("Uncheck All"));
    TreePopupMenu->addSeparator();
    INFO1 = addItem(TreePopupMenu, "INFO1", QStringLiteral("Information"));

    // Left empty here. createControls needs the object to exist, because it connects to its
    // aboutToHide signal to redraw the profile bar.
    PROMenu = new QMenu(this);
    PROMenu->setObjectName(QStringLiteral("PROMenu"));
}

// Creates the controls at their places for the smallest window. Parents own their children, so
// nothing here is deleted by hand. Siblings created later lie on top of earlier ones, which makes
// the order of creation matter where controls overlap. The anchoring at the end must stay last,
// since it reads the finished geometry.
void TForm1::createControls()
{
    // A resize may reach this callback while the controls are still being made. ArrangeControls
    // returns early as long as m_anchored is empty, so it doesn't touch members that aren't set
    // yet.
    auto *client = new WorkArea([this] { ArrangeControls(); }, this);
    client->setObjectName(QStringLiteral("workArea"));
    // Today's size is the smallest; the window grows from there.
    client->setMinimumSize(ClientWidth, ClientHeight);
    client->resize(ClientWidth, ClientHeight);
    // Hands the work area to the main window, which owns it from now on and sizes it to the room
    // left by the menu bar. ArrangeControls finds it again through centralWidget().
    setCentralWidget(client);

    // ---- The player column.
    auto *side = place(new QWidget(client), "sidebar", 0, 0, SidebarWidth, ClientHeight);
    // Makes this plain container paint the background that a style sheet gives it.
    side->setAttribute(Qt::WA_StyledBackground, true);

    Panel1 = place(new QFrame(side), "Panel1", 6, 6, 280, 209);
    Panel1->setAccessibleName(QStringLiteral("display"));
    // Without auto-fill the black palette colour set below would not be painted, and the sidebar
    // would show through the display while nothing else covers it.
    Panel1->setAutoFillBackground(true);
    QPalette black = Panel1->palette();
    black.setColor(QPalette::Window, Qt::black);
    Panel1->setPalette(black);

    // The played part is drawn under the slider's transparent groove, so the
    // handle stays on top of it.
    auto *track = place(new QFrame(side), "seekTrack", 26, 227, 240, 4);
    track->setStyleSheet(QStringLiteral("background: #33475A; border-radius: 2px;"));
    // Created after the track and before the slider, so it is stacked between them. It starts one
    // pixel wide, with the same left edge and height as the track.
    PLAY_BAR = place(new QFrame(side), "PLAY_BAR", 26, 227, 1, 4);
    bsSkinSlider2 = place(new QSlider(Qt::Horizontal, side), "bsSkinSlider2", 6, 220, 280, 18);
    bsSkinSlider2->setRange(0, 270);
    bsSkinSlider2->setSingleStep(1);
    bsSkinSlider2->setPageStep(10);
    bsSkinSlider2->setEnabled(false);
    bsSkinSlider2->setStyleSheet(QStringLiteral("QSlider::groove:horizontal { background: transparent; }"));

    // The three labels meet edge to edge: 6 + 128 = 134, 134 + 24 = 158, 158 + 128 = 286, the
    // display's right edge. The left time is right-aligned and the right one left-aligned, so both
    // sit close to the slash.
    Label8 = place(new QLabel(QStringLiteral("00:00:00.000"), side), "Label8", 6, 242, 128, 18);
    Label8->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label9 = place(new QLabel(QStringLiteral("/"), side), "Label9", 134, 242, 24, 18);
    Label9->setAlignment(Qt::AlignCenter);
    Label7 = place(new QLabel(QStringLiteral("00:00:00.000"), side), "Label7", 158, 242, 128, 18);
    Label7->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (QLabel *label : {Label8, Label9, Label7}) {
        label->setProperty("role", QStringLiteral("time"));
    }

    using artwork::ButtonArt;
    YCLButton_play = pictureButton(side, "YCLButton_play", ButtonArt::Play, false, 10, 266, QStringLiteral("Play"));
    YCLButton_pause = pictureButton(side, "YCLButton_pause", ButtonArt::Pause, false, 48, 266, QStringLiteral("Pause"));
    YCLButton_stop = pictureButton(side, "YCLButton_stop", ButtonArt::Stop, false, 86, 266, QStringLiteral("Stop"));
    YCLButton_shot =
        pictureButton(side, "YCLButton_shot", ButtonArt::Snapshot, false, 124, 266, QStringLiteral("Snapshot"));
    YCLButton_open = pictureButton(side, "YCLButton_open", ButtonArt::SnapshotFolder, true, 162, 266,
                                   QStringLiteral("Open the snapshot folder"));
    // These four start disabled. YCLButton_open is left out of the list on purpose of use: opening
    // the snapshot folder stays possible with no file loaded.
    for (TYCLButton *button : {YCLButton_play, YCLButton_pause, YCLButton_stop, YCLButton_shot}) {
        button->setEnabled(false);
    }

    SOUND_ON = place(new TYCLImage(side), "SOUND_ON", 206, 275, 16, 16);
    SOUND_ON->setPicture(artwork::speakerPicture(false));
    SOUND_ON->setToolTip(QStringLiteral("Mute"));
    SOUND_ON->setCursor(Qt::PointingHandCursor);
    // Lies in exactly the same rectangle as SOUND_ON, so only one of the two should be visible at
    // a time; this one starts hidden. Both need the same anchor kind to stay together.
    SOUND_OFF = place(new TYCLImage(side), "SOUND_OFF", 206, 275, 16, 16);
    SOUND_OFF->setPicture(artwork::speakerPicture(true));
    SOUND_OFF->setToolTip(QStringLiteral("Sound on"));
    SOUND_OFF->setCursor(Qt::PointingHandCursor);
    SOUND_OFF->hide();
    SOUND_VOL = place(new QSlider(Qt::Horizontal, side), "SOUND_VOL", 226, 274, 58, 18);
    SOUND_VOL->setRange(0, 128);
    SOUND_VOL->setValue(128);
    SOUND_VOL->setEnabled(false);
    SOUND_VOL->setToolTip(QStringLiteral("Volume"));

    auto *rule = place(new QFrame(side), "sidebarRule", 10, 316, 272, 1);
    rule->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.08);"));
    auto *toolsCaption =
        place(new QLabel(QStringLiteral("EDIT SELECTED FILE"), side), "toolsCaption", 10, 326, 272, 16);
    toolsCaption->setProperty("role", QStringLiteral("caption"));

    // Two columns of 137-pixel buttons, 6 pixels apart: 6 + 137 = 143, the next starts at 149 and
    // ends at 286, in line with the display. Rows are 44 apart for a height of 38, which leaves
    // the same gap of 6.
    const struct {
        const char *name;
        const char *caption;
        artwork::ToolArt art;
        QPushButton **member;
        int x, y;
        const char *tip;
    } tools[] = {
        {"button_clip", "Clip", artwork::ToolArt::Clip, &button_clip, 6, 348, "Convert only a part of the file"},
        {"Button_Crop", "Crop", artwork::ToolArt::Crop, &Button_Crop, 149, 348, "Cut away the edges of the picture"},
        {"button_effect", "Effect", artwork::ToolArt::Effect, &button_effect, 6, 392,
         "Brightness, colours and effects"},
        {"button_merge", "Merge", artwork::ToolArt::Merge, &button_merge, 149, 392, "Join several files into one"},
    };
    for (const auto &tool : tools) {
        auto *button =
            place(new QPushButton(QString::fromLatin1(tool.caption), side), tool.name, tool.x, tool.y, 137, 38);
        button->setIcon(artwork::toolIcon(tool.art));
        button->setIconSize(QSize(18, 18));
        button->setToolTip(QString::fromLatin1(tool.tip));
        button->setEnabled(false);
        *tool.member = button;
    }

    auto *brand = place(new QLabel(side), "brand", 10, 488, 272, 30);
    {
        QPixmap mark = artwork::canvas(26, 26);
        QPainter p(&mark);
        artwork::glyph::productMark(p, QRectF(0, 0, 26, 26));
        // Ends the painting before the pixmap is handed to the label, so the label gets the
        // finished picture and no painter is still active on it.
        p.end();
        auto *markLabel = place(new QLabel(brand), "brandMark", 0, 2, 26, 26);
        markLabel->setPixmap(mark);
        auto *name = place(new QLabel(QStringLiteral("Veltrano"), brand), "brandName", 34, 0, 200, 30);
        name->setStyleSheet(QStringLiteral("color: #E9EEF2; font-size: 15px; font-weight: bold;"));
    }

    // ---- The job list.
    Tree1 = place(new QTreeView(client), "Tree1", SidebarWidth, 0, ClientWidth - SidebarWidth, 330);
    QHeaderView *header = Tree1->header();
    header->setSectionsMovable(true);
    header->setFixedHeight(22);
    header->setDefaultSectionSize(68);
    header->setMinimumSectionSize(30);
    header->setStretchLastSection(true);
    Tree1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Tree1->setSelectionBehavior(QAbstractItemView::SelectRows);
    Tree1->setAlternatingRowColors(true);
    // Lets the view measure one row and use that height for the rest, which keeps long lists
    // quick. It holds only while the rows really are equally high.
    Tree1->setUniformRowHeights(true);
    Tree1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view shows no menu by itself in this mode; it emits customContextMenuRequested, and a
    // handler has to open TreePopupMenu.
    Tree1->setContextMenuPolicy(Qt::CustomContextMenu);
    Tree1->setIconSize(QSize(16, 16));
    ImageList1 = artwork::rowImageList();
    ImageList2 = artwork::stateImageList();

    // Covers the list but leaves its header free: the header is 22 high and the panel starts at
    // 23. The other margins are 7 pixels, for example 299 - 292 on the left and 824 - 817 on the
    // right.
    MAIN_LOGO = place(new QFrame(client), "MAIN_LOGO", 299, 23, 518, 300);
    auto *logoPicture = place(new QLabel(MAIN_LOGO), "logoPicture", 0, 0, 518, 300);
    logoPicture->setPixmap(artwork::emptyListPicture(QSize(518, 300)));
    // A child of the panel, so it shows and hides with it, and its position counts from the
    // panel's corner. It gets no anchor; ArrangeControls places it separately.
    YCLButton_add = pictureButton(MAIN_LOGO, "YCLButton_add", ButtonArt::AddLarge, false, 171, 216,
                                  QStringLiteral("Add video or audio files"));
    MAIN_LOGO->raise();

    // ---- Profile bar and quick selectors.
    profile_bak = artwork::profileBackground();
    ImageList3 = artwork::categoryImageList();
    ROOTPRO = artwork::rootImageList();
    profile_bar = place(new TYCLImage(client), "profile_bar", 304, 340, 488, 21);
    profile_bar->setCursor(Qt::PointingHandCursor);
    profile_bar->setToolTip(QStringLiteral("Choose the output profile"));
    connect(profile_bar, &TYCLImage::MouseEnter, this, &TForm1::profile_barMouseEnter);
    connect(profile_bar, &TYCLImage::MouseLeave, this, &TForm1::profile_barMouseLeave);
    // The signal also carries the mouse position. The lambda drops it, because the handler takes
    // only the button.
    connect(profile_bar, &TYCLImage::MouseDown, this,
            [this](Qt::MouseButton button, QPoint) { profile_barMouseDown(button); });
    connect(profile_bar, &TYCLImage::MouseUp, this,
            [this](Qt::MouseButton button, QPoint) { profile_barMouseUp(button); });
    // The menu takes the mouse release, so the bar leaves its pressed band when the menu closes.
    connect(PROMenu, &QMenu::aboutToHide, this,
            [this] { DrawProfileBar(profile_bar->underMouse() ? ProfileBand::Hovered : ProfileBand::Normal); });
    Button_profile = place(new QPushButton(QStringLiteral("Profile"), client), "Button_profile", 796, 338, 22, 24);
    Button_profile->hide();

    fieldLabel(client, QStringLiteral("Resolution:"), 304, 370, 122, 16);
    fieldLabel(client, QStringLiteral("Video Bit Rate:"), 434, 370, 122, 16);
    fieldLabel(client, QStringLiteral("Audio Bit Rate:"), 564, 370, 122, 16);
    // The selectors share their x positions with the labels above them. Columns are 122 wide with
    // a gap of 8, so they start at 304, 434 and 564, and the Advanced button follows at 694.
    Video_size = place(new QComboBox(client), "Video_size", 304, 388, 122, 26);
    video_quality = place(new QComboBox(client), "video_quality", 434, 388, 122, 26);
    audio_quality = place(new QComboBox(client), "audio_quality", 564, 388, 122, 26);
    Button_set = place(new QPushButton(QStringLiteral("Advanced"), client), "Button_set", 694, 388, 124, 26);
    Button_set->setEnabled(false);
    Button_set->setToolTip(QStringLiteral("All settings of the selected file's profile"));
    // The icon glyphs are drawn light for the dark column; on the light surface
    // the same glyph is drawn in the accent colour.
    Button_set->setIcon(artwork::toolIcon(artwork::ToolArt::Advanced, artwork::accent(), QColor(0xB8, 0xC1, 0xC9)));

    fieldLabel(client, QStringLiteral("Output:"), 304, 428, 52, 28);
    video_name1 = place(new QLineEdit(client), "video_name1", 358, 428, 358, 28);
    // The folder can't be typed in, only set by code. ReportRunEnded passes this text on to the
    // desktop when a run ends.
    video_name1->setReadOnly(true);
    YCLButton5 = pictureButton(client, "YCLButton5", ButtonArt::Browse, false, 720, 428,
                               QStringLiteral("Choose the output folder"));
    bsSkinButton1 = place(new QPushButton(QStringLiteral("Open"), client), "bsSkinButton1", 756, 428, 62, 28);
    bsSkinButton1->setToolTip(QStringLiteral("Open the output folder"));
    Label3 = place(new QLabel(QStringLiteral("Output Name:"), client), "Label3", 304, 428, 80, 28);
    // Label3 and video_name take up the same row as the output label and folder field, so the two
    // sets can't be shown together. This one starts hidden but is still anchored, so it is in the
    // right place when shown.
    Label3->hide();
    video_name = place(new QLineEdit(client), "video_name", 390, 428, 200, 28);
    video_name->hide();

    auto *bottomRule = place(new QFrame(client), "bottomRule", 304, 466, 514, 1);
    bottomRule->setStyleSheet(QStringLiteral("background: #D6DEE5;"));
    YCLButton_ADD1 = pictureButton(client, "YCLButton_ADD1", ButtonArt::AddFiles, false, 304, 478,
                                   QStringLiteral("Add video or audio files"));
    YCLButton_remove = pictureButton(client, "YCLButton_remove", ButtonArt::Remove, false, 422, 478,
                                     QStringLiteral("Remove the selected files from the list"));
    YCLButton_remove->setEnabled(false);
    YCLButton_RUN = pictureButton(client, "YCLButton_RUN", ButtonArt::Run, true, 682, 472,
                                  QStringLiteral("Convert the checked files"));
    YCLButton_RUN->setEnabled(false);

    mmoLog = new QPlainTextEdit(client);
    mmoLog->setObjectName(QStringLiteral("mmoLog"));
    mmoLog->setReadOnly(true);
    // Hidden, given no position and left out of m_anchored, so the layout ignores it.
    mmoLog->hide();

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));

    Timer_merge = new QTimer(this);
    Timer_merge->setObjectName(QStringLiteral("Timer_merge"));
    // An interval only configures a timer; neither timer is started here. Both repeat once
    // started, until something stops them.
    Timer_merge->setInterval(500);
    Timer_close = new QTimer(this);
    Timer_close->setObjectName(QStringLiteral("Timer_close"));
    Timer_close->setInterval(1000);
    connect(Timer_close, &QTimer::timeout, this, &TForm1::Timer_closeTimer);

    // What follows the work area's size, and how; the places above are the bases.
    using A = Anchored;
    // Stores the geometry as it is at this moment as the base for later resizing. Call it after
    // the widget has its final place for the smallest window; a control that is never anchored
    // keeps its position when the window grows.
    auto anchor = [this](QWidget *widget, A::Kind kind) {
        m_anchored.append(Anchored{widget, widget->geometry(), kind});
    };
    anchor(side, A::Sidebar);
    anchor(Panel1, A::Picture);
    // The track has no member, so both bars are looked up by object name. The names must match
    // those given to place() above: findChild returns null for an unknown name, and anchor would
    // then dereference it.
    for (const char *name : {"seekTrack", "PLAY_BAR"}) {
        anchor(side->findChild<QWidget *>(QLatin1String(name)), A::UnderPicture);
    }
    for (QWidget *w : std::initializer_list<QWidget *>{bsSkinSlider2, Label8, Label9, Label7, YCLButton_play,
                                                       YCLButton_pause, YCLButton_stop, YCLButton_shot,
                                                       YCLButton_open, SOUND_ON, SOUND_OFF, SOUND_VOL}) {
        anchor(w, A::UnderPicture);
    }
    anchor(rule, A::ColumnWide);
    anchor(toolsCaption, A::ColumnWide);
    anchor(button_clip, A::ToolLeft);
    anchor(button_effect, A::ToolLeft);
    anchor(Button_Crop, A::ToolRight);
    anchor(button_merge, A::ToolRight);
    anchor(brand, A::ColumnFoot);
    anchor(Tree1, A::List);
    anchor(MAIN_LOGO, A::EmptyListPanel);
    // Only direct children of the work area are searched, which leaves out the time labels in the
    // sidebar and the picture in the empty-list panel. Label3 has no "role", so it is tested by
    // pointer.
    for (QLabel *label : client->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (label->property("role").toString() == QLatin1String("fieldLabel") || label == Label3) {
            anchor(label, A::BottomLeft);
        }
    }
    for (QWidget *w : std::initializer_list<QWidget *>{profile_bar, Video_size, video_quality, audio_quality,
                                                       video_name, YCLButton_ADD1, YCLButton_remove}) {
        anchor(w, A::BottomLeft);
    }
    // These keep their distance to the right edge, while video_name1 below stretches to fill the
    // space. With 100 extra pixels of width and no extra height, the field grows from 358 to 458
    // and YCLButton5 moves from 720 to 820, so the gap of 4 between them stays.
    for (QWidget *w :
         std::initializer_list<QWidget *>{Button_profile, Button_set, YCLButton5, bsSkinButton1, YCLButton_RUN}) {
        anchor(w, A::BottomRight);
    }
    anchor(video_name1, A::BottomWide);
    anchor(bottomRule, A::BottomWide);
    m_emptyListPicture = logoPicture;
}

// Computes how far the picture can grow, applies that to the anchored controls by kind, then fits
// what depends on the new sizes: the player's screen and the empty-list panel. The order matters,
// as the last two steps read geometry set in the loop.
void TForm1::ArrangeControls()
{
    const QWidget *area = centralWidget();
    if (!area || m_anchored.isEmpty()) {
        return;
    }
    // Clamped at zero, so an area smaller than the base size leaves the controls at their base
    // places and never shrinks or overlaps them.
    const int dx = std::max(0, area->width() - ClientWidth);
    const int dy = std::max(0, area->height() - ClientHeight);
    // The picture (280 x 209) takes at most half the extra width, and grows no
    // taller than the extra height, so the tools stay above the product name.
    QRect picture(0, 0, 280, 209);
    // The picture's base size must be known before anything moves, because the growth computed
    // from it shifts both columns.
    for (const Anchored &a : std::as_const(m_anchored)) {
        if (a.kind == Anchored::Picture) {
            picture = a.base;
        }
    }
    // The second limit turns extra height into width at the picture's proportions. For 400 x 200
    // extra, min(200, 200 * 280 / 209 = 267) gives 200. For 400 x 100 extra, min(200, 133) gives
    // 133, so height is the limit.
    const int grow = std::max(0, std::min(dx / 2, dy * picture.width() / picture.height()));
    // Keeps the proportions, rounded down: a grow of 133 gives 133 * 209 / 280 = 99, within the
    // 100 extra pixels of height. The list column then gets 400 - 133 = 267.
    const int growDown = grow * picture.height() / picture.width();
    const int rest = dx - grow; // what the list column gets

    for (const Anchored &a : std::as_const(m_anchored)) {
        QRect r = a.base;
        switch (a.kind) {
        case Anchored::Sidebar:
            r.setSize(QSize(r.width() + grow, r.height() + dy));
            break;
        case Anchored::Picture:
            r.setSize(QSize(r.width() + grow, r.height() + growDown));
            break;
        case Anchored::UnderPicture:
            // Keeps its size and moves by half the growth, so the slider, times and buttons stay
            // centred under the wider picture.
            r.translate(grow / 2, growDown);
            break;
        case Anchored::ColumnWide:
            r.translate(0, growDown);
            r.setWidth(r.width() + grow);
            break;
        // Left and right tools split the growth. With a grow of 133 the left one gains 66 and ends
        // at 209; the right one starts at 149 + 66 = 215, gains 67 and ends at 419, which is 286 +
        // 133. The gap stays 6 and the odd pixel goes to the right button.
        case Anchored::ToolLeft:
            r.translate(0, growDown);
            r.setWidth(r.width() + grow / 2);
            break;
        case Anchored::ToolRight:
            r.translate(grow / 2, growDown);
            r.setWidth(r.width() + grow - grow / 2);
            break;
        // Follows the bottom edge by the full extra height, unlike the tools above it, which move
        // down only by growDown. As growDown never exceeds dy, the two don't run into each other.
        case Anchored::ColumnFoot:
            r.translate(0, dy);
            break;
        case Anchored::List:
            r.translate(grow, 0);
            r.setSize(QSize(r.width() + rest, r.height() + dy));
            break;
        // Uses the same shift and growth as the list, so the panel keeps its margins and the
        // list's header stays uncovered.
        case Anchored::EmptyListPanel:
            r.translate(grow, 0);
            r.setSize(QSize(r.width() + rest, r.height() + dy));
            break;
        case Anchored::BottomLeft:
            r.translate(grow, dy);
            break;
        case Anchored::BottomRight:
            // grow + rest is the whole extra width dx, so these controls stay at a fixed distance
            // from the right edge however the columns share it.
            r.translate(grow + rest, dy);
            break;
        case Anchored::BottomWide:
            r.translate(grow, dy);
            r.setWidth(r.width() + rest);
            break;
        }
        if (a.widget->geometry() != r) {
            a.widget->setGeometry(r);
        }
    }
    // The screen may not exist yet when the first resize arrives. It is fitted after the loop, so
    // that contentsRect() reflects the display's new size.
    if (PlayerScreen) {
        PlayerScreen->setGeometry(Panel1->contentsRect());
    }
    // The empty-list panel is drawn for its size; its add button stays under the hint text.
    const QSize panel = MAIN_LOGO->size();
    // The picture is drawn again only when the panel's size has really changed. At the base size
    // it already matches, and the picture and button keep what createControls gave them.
    if (m_emptyListPicture && m_emptyListPicture->size() != panel) {
        m_emptyListPicture->setGeometry(QRect(QPoint(0, 0), panel));
        m_emptyListPicture->setPixmap(artwork::emptyListPicture(panel));
        // Centred across the panel; the height comes from the artwork code for the same size, so
        // button and drawn hint move together.
        YCLButton_add->move((panel.width() - YCLButton_add->width()) / 2, artwork::emptyListButtonTop(panel));
    }
}
