// The profile menu and the profile bar on the real main window (offscreen):
// what the menu holds, how big and in which colours its entries are, and what
// choosing an entry does to the jobs, the bar and Setup.ini.
#include "app/apptest.h"
#include "app/tform1.h"
#include "jobs/jobmodel.h"
#include "profiles/catalogue.h"
#include "profiles/profilemenu.h"
#include "profiles/profilemenuaction.h"
#include "profiles/profilemenustate.h"
#include "settings/setupini.h"
#include "testsupport.h"
#include "widgets/appstyle.h"
#include "widgets/tyclimage.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>

namespace {

// What a test needs to vary in a catalogue entry; profileBlock() fills in the rest with fixed
// values. The category is the position of the submenu in the profile menu, so 1 lands under "iPad
// Video".
struct TestProfile {
    int category;
    QString name;
    QString description;
    int width; // 0: audio only
    QString icon;
};

// Writes one profile in the text form of format.dat. A width of 0 switches the whole block to an
// audio profile: .mp3, empty size, frame rate and video bitrate lists, and zeros for the video
// values.
QByteArray profileBlock(int id, const TestProfile &p)
{
    // The shape is 4:3 for all sizes, so the 1920 wide profile gets a height of 1440. The size
    // selector's expected "1920*1440" comes from here.
    const int height = p.width * 3 / 4;
    QByteArray block;
    block += "<Profile Id=\"" + QByteArray::number(id) + "\" Extension=\"" + (p.width ? ".mp4" : ".mp3") +
             "\" FormatTag=\"" + (p.width ? "mp4 " : "mp3 ") + "\" IconName=\"" + p.icon.toUtf8() + "\" Category=\"" +
             QByteArray::number(p.category) + "\">\r\n";
    block += "  <Name>" + p.name.toUtf8() + "</Name>\r\n";
    block += "  <Info>\r\n";
    block += "  <Description>" + p.description.toUtf8() + "</Description>\r\n";
    block += p.width
                 ? "  <SizeList>" + QByteArray::number(p.width) + "*" + QByteArray::number(height) + "</SizeList>\r\n"
                 : QByteArray("  <SizeList></SizeList>\r\n");
    block += p.width ? "  <FrameRateList>25 fps</FrameRateList>\r\n" : "  <FrameRateList></FrameRateList>\r\n";
    block += p.width ? "  <VideoBitrateList>1000 kbps</VideoBitrateList>\r\n"
                     : "  <VideoBitrateList></VideoBitrateList>\r\n";
    block += "  <AudioBitrateList>128 kbps</AudioBitrateList>\r\n";
    block += "  <SampleRateList>44100 Hz</SampleRateList>\r\n";
    block += "  <ChannelList>2 Channels Stereo</ChannelList>\r\n";
    block += "  <Video>\r\n";
    block += "  <Width>" + QByteArray::number(p.width) + "</Width>\r\n";
    block += "  <Other>\r\n";
    block += "  <Height>" + QByteArray::number(height) + "</Height>\r\n";
    // The single values use smaller units than the lists above: 1000 kbps is written as 1000000
    // and 25 fps as 25000.
    block += "  <VideoBitrate>" + QByteArray::number(p.width ? 1000000 : 0) + "</VideoBitrate>\r\n";
    block += "  <FrameRate>" + QByteArray::number(p.width ? 25000 : 0) + "</FrameRate>\r\n";
    block += "  <SampleRate>44100</SampleRate>\r\n";
    block += "  <AudioBitrate>128000</AudioBitrate>\r\n";
    block += "  <Channels>2</Channels>\r\n";
    block += "  <Interpolation>0</Interpolation>\r\n";
    block += "  <ResizeStyle>0</ResizeStyle>\r\n";
    block += "  <Zoom>0</Zoom>\r\n";
    block += "  </Video>\r\n";
    block += "</Profile>\r\n";
    return block;
}

// Eight profiles in category order, so their catalogue indexes are 0..7.
const QVector<TestProfile> &testProfiles()
{
    // The order is part of the tests: the entry names C0 to C7 and the numbers in Setup.ini are
    // positions in this list. The descriptions of 63 and 64 characters sit on both sides of a
    // line's limit, and the MP3 profile has none, which gives the lowest entry.
    static const QVector<TestProfile> profiles{
        {1, "iPad H.264 Video", QString(63, QLatin1Char('a')), 640, "ICONIPAD"},
        {1, "iPad MPEG-4 Video", QString(64, QLatin1Char('b')), 640, "ICONIPAD"},
        {2, "iPod MP3 Audio", QString(), 0, "ICONMP3"},
        {2, "iPod Video", "Video for the iPod", 320, "ICONIPOD"},
        {3, "iPhone Video", "Video for the iPhone", 480, "ICONIPHONE"},
        {3, "iPhone & Friends", "Video for the iPhone and others", 480, "ICONIPHONE"},
        {4, "Apple TV 720p", "HD video", 1280, "ICONAPPLETV"},
        {4, "Apple TV 1080p", "Full HD video", 1920, "ICONAPPLETV"},
    };
    return profiles;
}

QByteArray testFormatDat()
{
    QByteArray dat = "<Product>\r\n";
    // Ids count from 1 while the catalogue indexes count from 0, so the two must not be mixed up
    // in the tests.
    int id = 1;
    for (const TestProfile &p : testProfiles()) {
        dat += profileBlock(id++, p);
    }
    dat += "</Product>\r\n";
    return dat;
}

// A file that cannot be opened reads as empty, so comparing two results does not tell a missing
// file from an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lets the event loop run until the condition holds (or a generous number of
// rounds has passed, for a failing test to end).
bool settle(const std::function<bool()> &condition)
{
    // The limit of 10 is in milliseconds per round, which bounds a failing wait to roughly three
    // seconds. The condition is tested before each round, so one that already holds costs no time.
    for (int round = 0; round < 300 && !condition(); ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Asked once more, so that a change made by the last round still counts.
    return condition();
}

void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &pos, Qt::MouseButton button)
{
    // Qt lists the buttons held after the event: the pressed button belongs in it, a released one
    // no longer does, and a plain move has none.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    // Delivery is immediate and does not take ownership, which is why the event can live on the
    // stack.
    QCoreApplication::sendEvent(widget, &event);
}

// The whole keystroke reaches the widget directly, so the test does not depend on which window has
// the keyboard focus.
void sendKey(QWidget *widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// Moves onto the entry, presses and releases the left button over it, as a user does.
void clickEntry(QMenu *menu, QAction *entry)
{
    const QPoint pos = menu->actionGeometry(entry).center();
    sendMouse(menu, QEvent::MouseMove, pos, Qt::NoButton);
    sendMouse(menu, QEvent::MouseButtonPress, pos, Qt::LeftButton);
    sendMouse(menu, QEvent::MouseButtonRelease, pos, Qt::LeftButton);
}

QStringList entryNames(const QMenu *menu)
{
    QStringList names;
    for (const QAction *action : menu->actions()) {
        names << action->objectName();
    }
    return names;
}

// Gives a null pointer when no entry has the name. The tests use the result directly, so the name
// must exist in that menu.
QAction *entryNamed(const QMenu *menu, const QString &name)
{
    for (QAction *action : menu->actions()) {
        if (action->objectName() == name) {
            return action;
        }
    }
    return nullptr;
}

// Draws the widget into a picture instead of reading the screen, so it works offscreen. The
// position is in the widget's own coordinates, which match the picture's pixels at a scale of 1.
QColor pixelAt(QWidget *widget, const QPoint &pos)
{
    return widget->grab().toImage().pixelColor(pos);
}

// Each test writes its Setup.ini first and creates the form afterwards, because the form takes its
// current profile, recent list and last click from that file while it is being created.
class ProfileMenuWindowTest : public ::testing::Test
{
  protected:
    // The catalogue must be in the folder before a form is made on it. An ASSERT that fails here
    // keeps the test's body from running.
    void SetUp() override
    {
        app::applyApplicationStyle(apptest::application());
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(apptest::writeFile(folder.file("format.dat"), testFormatDat()));
    }

    void TearDown() override
    {
        // A test that ended before createForm() has no form. Otherwise the submenus are hidden
        // before the menu that holds them, and the window goes last, so no popup stays open into
        // the next test.
        if (form) {
            for (QMenu *menu : form->PROMenu->findChildren<QMenu *>()) {
                menu->hide();
            }
            form->PROMenu->hide();
            form->close();
        }
    }

    // Default 3 and recent list 3, 7, 5, as in the description's example.
    void writeSetup(const QByteArray &extra = QByteArray())
    {
        // The extra text follows directly on the [ProFiles] section. It can therefore add more
        // Recent_ keys first, but once it opens another section such as [LastClick], later keys
        // belong to that one.
        ASSERT_TRUE(apptest::writeFile(
            folder.file("Setup.ini"), "[ProFiles]\r\nDefault=3\r\nRecent_1=3\r\nRecent_2=7\r\nRecent_3=5\r\n" + extra));
    }

    void createForm()
    {
        form = std::make_unique<TForm1>(folder.path());
        // A failed ASSERT in a helper leaves only the helper; the calling test carries on.
        ASSERT_TRUE(form->created());
        form->show();
        // Lets the window handle being shown before a test opens menus on it or takes pictures.
        QCoreApplication::processEvents();
    }

    // A job row the way adding a file leaves it, without the probe.
    QModelIndex addJob(const QString &name, bool hasVideo)
    {
        jobs::TTree job;
        job.FileName = folder.file(name);
        // Ids come from the form's own counter, so these rows cannot clash with each other.
        job.Id = form->NextJobId++;
        job.HasVideo = hasVideo;
        job.Duration = 10000000;
        // -1 means that no profile has been applied. Tests look for this value to prove that a job
        // was left alone.
        job.ProfileIndex = -1;
        job.State = QStringLiteral("Ready");
        return form->Tree1Model->appendJob(job);
    }

    // Replaces the selection with whole rows; an empty list leaves nothing selected.
    void select(const QModelIndexList &rows)
    {
        form->Tree1->selectionModel()->clearSelection();
        for (const QModelIndex &row : rows) {
            form->Tree1->selectionModel()->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // Pops the menu up from the bar and waits for the category named by
    // LastClick to open by itself.
    QMenu *popUpFromBar(int expectedCategory)
    {
        // The category is not chosen here. It has to be the one that the test wrote as Root under
        // [LastClick], or the wait runs out.
        form->profile_barMouseDown(Qt::LeftButton);
        QMenu *category = form->profileCategoryMenu(expectedCategory);
        // EXPECT is used because ASSERT cannot leave a function that returns a value. A menu that
        // did not open is still returned, with the failure recorded, so the caller's own check
        // only guards against a null pointer.
        EXPECT_TRUE(settle([&] { return category && category->isVisible(); }));
        return category;
    }

    // A new object for each call, so the tests compare what reached the folder and not what the
    // form holds in memory.
    settings::SetupIni setup() const { return settings::SetupIni(folder.path()); }
    QVector<int> recentSlots() const
    {
        QVector<int> values;
        // The file counts its slots from 1, while the vector returned starts at 0.
        for (int k = 1; k <= profiles::RecentSlotCount; ++k) {
            values << setup().recent(k);
        }
        return values;
    }

    // Members are destroyed in reverse order: the form goes first, while its folder and the
    // message recorder still exist. Moving the form up would break that.
    testsupport::ProgramFolder folder;
    apptest::MessageRecorder messages;
    std::unique_ptr<TForm1> form;
};

TEST_F(ProfileMenuWindowTest, MenuHoldsTheCategoriesAndTheRecentProfilesOfSetupIni)
{
    // Holes and unknown profiles are not shown; a hand-made repeat is shown once.
    writeSetup("Recent_4=-1\r\nRecent_5=99\r\nRecent_6=0\r\nRecent_7=7\r\n");
    createForm();
    QStringList captions;
    for (const QAction *category : form->PROMenu->actions()) {
        captions << category->text();
    }
    EXPECT_EQ(entryNames(form->PROMenu), (QStringList{"R0", "R1", "R2", "R3", "R4", "R5"}));
    EXPECT_EQ(captions,
              (QStringList{"Recent", "iPad Video", "iPod Video", "iPhone Video", "Apple TV Video", "User Defined"}));
    // The slots read 3, 7, 5, -1, 99, 0, 7. The hole, the unknown 99 and the second 7 drop out,
    // and 0 stays because it is a real profile.
    EXPECT_EQ(entryNames(form->profileCategoryMenu(0)), (QStringList{"H3", "H7", "H5", "H0"}));
    EXPECT_EQ(entryNames(form->profileCategoryMenu(1)), (QStringList{"C0", "C1"}));
    EXPECT_EQ(entryNames(form->profileCategoryMenu(2)), (QStringList{"C2", "C3"}));
    EXPECT_EQ(entryNames(form->profileCategoryMenu(3)), (QStringList{"C4", "C5"}));
    EXPECT_EQ(entryNames(form->profileCategoryMenu(4)), (QStringList{"C6", "C7"}));
    EXPECT_TRUE(form->profileCategoryMenu(5)->actions().isEmpty());
    // Nothing to open under "User Defined" yet.
    EXPECT_FALSE(form->profileCategoryMenu(5)->isEnabled());
    // The number in an H name is the catalogue index, not the place in the submenu: H7 stands
    // second here and carries the name of profile 7.
    EXPECT_EQ(entryNamed(form->profileCategoryMenu(0), "H7")->text(), QStringLiteral("Apple TV 1080p"));
}

// Checks the layout that the menu really uses against the rule of 27 plus 17 per line. The iPad
// submenu is open while it is measured; the iPod one is asked without having been opened.
TEST_F(ProfileMenuWindowTest, EntriesTakeTheMeasuredSizesInTheShownMenu)
{
    writeSetup("[LastClick]\r\nRoot=R1\r\nSubitem=0\r\n");
    createForm();
    QMenu *ipad = popUpFromBar(1);
    ASSERT_TRUE(ipad);
    for (QAction *category : form->PROMenu->actions()) {
        EXPECT_EQ(form->PROMenu->actionGeometry(category).size(), QSize(130, 25))
            << category->objectName().toStdString();
    }
    // Descriptions of 63 and 64 characters, and none.
    EXPECT_EQ(ipad->actionGeometry(entryNamed(ipad, "C0")).size(), QSize(380, 44));
    EXPECT_EQ(ipad->actionGeometry(entryNamed(ipad, "C1")).size(), QSize(380, 61));
    QMenu *ipod = form->profileCategoryMenu(2);
    EXPECT_EQ(ipod->actionGeometry(entryNamed(ipod, "C2")).size(), QSize(380, 27));
}

TEST_F(ProfileMenuWindowTest, ChoosingAProfileAppliesItMovesTheBarAndRewritesSetupIni)
{
    writeSetup("[LastClick]\r\nRoot=R2\r\nSubitem=1\r\n");
    createForm();
    ASSERT_EQ(form->CurrentProfile, 3);
    // Kept for comparison, because the bar must be redrawn after the choice.
    const QImage barBefore = form->profile_bar->Picture().toImage();
    const QModelIndex first = addJob("a.mp4", true);
    const QModelIndex second = addJob("b.mp4", true);
    const QModelIndex third = addJob("c.mp4", true);
    // The middle job stays out of the selection, to show that the choice reaches the selected rows
    // only.
    select({first, third});

    // The bar opens the category used last by itself; the user goes on to Apple TV.
    QMenu *ipod = popUpFromBar(2);
    ASSERT_TRUE(ipod);
    QAction *appleTv = form->PROMenu->actions().at(4);
    clickEntry(form->PROMenu, appleTv);
    QMenu *appleTvMenu = form->profileCategoryMenu(4);
    // The submenu opens through the event loop after the click, and its entry can be clicked only
    // once it is visible.
    ASSERT_TRUE(settle([&] { return appleTvMenu->isVisible(); }));
    clickEntry(appleTvMenu, entryNamed(appleTvMenu, "C7"));
    EXPECT_TRUE(settle([&] { return !form->PROMenu->isVisible(); }));

    for (const QModelIndex &row : {first, third}) {
        const jobs::TTree *job = form->Tree1Model->record(row);
        EXPECT_EQ(job->ProfileIndex, 7);
        EXPECT_EQ(job->ProfileName, QStringLiteral("Apple TV 1080p"));
        EXPECT_EQ(job->Width, 1920);
    }
    // Still without a profile, although it lies between two rows that were changed.
    EXPECT_EQ(form->Tree1Model->record(second)->ProfileIndex, -1);
    EXPECT_FALSE(form->Updating);

    EXPECT_EQ(form->CurrentProfile, 7);
    EXPECT_EQ(form->CurrentCategory, 4);
    EXPECT_EQ(form->CurrentProfileName, QStringLiteral("Apple TV 1080p"));
    EXPECT_NE(form->profile_bar->Picture().toImage(), barBefore);

    // The selectors show the first job under its new profile.
    EXPECT_EQ(form->Video_size->currentText(), QStringLiteral("1920*1440"));

    EXPECT_EQ(setup().defaultProfile(), 7);
    // Before the choice the slots held 3, 7, 5. The old 7 becomes -1, the rest moves down by one
    // and 7 goes first: 7, 3, -1, 5.
    EXPECT_EQ(recentSlots(), (QVector<int>{7, 3, -1, 5, -1, -1, -1, -1, -1, -1}));
    // C7 was chosen in category 4, so the root is R4. The subitem is the entry's place in that
    // submenu counted from 0, hence 1 and not 7.
    EXPECT_EQ(setup().lastClickRoot(), QStringLiteral("R4"));
    EXPECT_EQ(setup().lastClickSubitem(), 1);
    // The submenu is rebuilt at once, without a new form, and does not show the hole that the file
    // keeps.
    EXPECT_EQ(entryNames(form->profileCategoryMenu(0)), (QStringList{"H7", "H3", "H5"}));
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(ProfileMenuWindowTest, TheKeyboardReachesEveryEntry)
{
    writeSetup();
    createForm();
    const QModelIndex job = addJob("a.mp4", true);
    select({job});
    form->ChangeProfile1Click();
    ASSERT_TRUE(settle([&] { return form->PROMenu->isVisible(); }));
    // Nothing is active when the menu opens: the first key reaches R0 and the second R1.
    sendKey(form->PROMenu, Qt::Key_Down);
    sendKey(form->PROMenu, Qt::Key_Down);
    EXPECT_EQ(form->PROMenu->activeAction(), form->PROMenu->actions().at(1));
    sendKey(form->PROMenu, Qt::Key_Right);
    QMenu *ipad = form->profileCategoryMenu(1);
    ASSERT_TRUE(settle([&] { return ipad->isVisible(); }));
    // Opening the submenu with the right arrow has already made C0 active, so a single step down
    // arrives at C1.
    sendKey(ipad, Qt::Key_Down);
    EXPECT_EQ(ipad->activeAction(), entryNamed(ipad, "C1"));
    sendKey(ipad, Qt::Key_Return);
    EXPECT_TRUE(settle([&] { return !form->PROMenu->isVisible(); }));
    EXPECT_EQ(form->Tree1Model->record(job)->ProfileIndex, 1);
    EXPECT_EQ(form->CurrentProfile, 1);
}

// Without a selected job there is nothing to apply a profile to, so the choice must leave no trace
// in the form, the menu or the file.
TEST_F(ProfileMenuWindowTest, ChoosingWithNoSelectionChangesNothing)
{
    writeSetup("[LastClick]\r\nRoot=R2\r\nSubitem=1\r\n");
    createForm();
    const QModelIndex job = addJob("a.mp4", true);
    select({});
    // The comparison is byte for byte, so even a rewrite that kept the same values in another form
    // would show.
    const QByteArray setupBefore = readAll(folder.file("Setup.ini"));
    const QImage barBefore = form->profile_bar->Picture().toImage();

    // Triggers the entry directly, without popping up the menu. It is C7, the second of the Apple
    // TV submenu.
    form->profileCategoryMenu(4)->actions().at(1)->trigger();

    EXPECT_EQ(form->CurrentProfile, 3);
    EXPECT_EQ(form->CurrentProfileName, QStringLiteral("iPod Video"));
    EXPECT_EQ(form->profile_bar->Picture().toImage(), barBefore);
    EXPECT_EQ(readAll(folder.file("Setup.ini")), setupBefore);
    EXPECT_EQ(form->Tree1Model->record(job)->ProfileIndex, -1);
    EXPECT_EQ(entryNames(form->profileCategoryMenu(0)), (QStringList{"H3", "H7", "H5"}));
    EXPECT_FALSE(form->Updating);
}

// A job without video cannot take a profile with a picture. As the only selected job refuses it,
// the default and the recent list stay too, just as with no selection.
TEST_F(ProfileMenuWindowTest, AudioOnlyJobsLeaveEverythingAsItWasUnderAPictureProfile)
{
    writeSetup();
    createForm();
    const QModelIndex audio = addJob("a.mp3", false);
    select({audio});
    const QByteArray setupBefore = readAll(folder.file("Setup.ini"));

    // C6 has a width of 1280, so it is a picture profile.
    entryNamed(form->profileCategoryMenu(4), "C6")->trigger();

    EXPECT_EQ(form->Tree1Model->record(audio)->ProfileIndex, -1);
    EXPECT_EQ(form->CurrentProfile, 3);
    EXPECT_EQ(readAll(folder.file("Setup.ini")), setupBefore);

    // An audio profile is taken, and counts as a choice.
    entryNamed(form->profileCategoryMenu(2), "C2")->trigger();
    EXPECT_EQ(form->Tree1Model->record(audio)->ProfileIndex, 2);
    EXPECT_EQ(form->CurrentProfile, 2);
    // Profile 2 was not in the list before, so 3, 7, 5 moves down by one without leaving a hole.
    EXPECT_EQ(recentSlots(), (QVector<int>{2, 3, 7, 5, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(setup().lastClickRoot(), QStringLiteral("R2"));
    EXPECT_EQ(setup().lastClickSubitem(), 0);
}

// The job still gets the profile and the last click is still stored; only the default and the
// recent list stay as they were.
TEST_F(ProfileMenuWindowTest, ChoosingTheCurrentProfileAgainKeepsDefaultAndRecentList)
{
    writeSetup();
    createForm();
    const QModelIndex job = addJob("a.mp4", true);
    select({job});

    // Profile 3 from the "Recent" submenu, where it stands first.
    entryNamed(form->profileCategoryMenu(0), "H3")->trigger();

    EXPECT_EQ(form->Tree1Model->record(job)->ProfileIndex, 3);
    EXPECT_EQ(setup().lastClickRoot(), QStringLiteral("R0"));
    EXPECT_EQ(setup().lastClickSubitem(), 0);
    // Moving the list here would have left a hole behind the first slot: 3, -1, 7, 5. The
    // unchanged order shows that no move took place.
    EXPECT_EQ(recentSlots(), (QVector<int>{3, 7, 5, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(setup().defaultProfile(), 3);
}

// Three background colours are told apart: (40, 118, 212) for the entry clicked last and for the
// open category, (199, 211, 216) for the entry under the mouse, and (248, 248, 248) for the
// others. Subitem 1 of R4 makes C7 the entry clicked last.
TEST_F(ProfileMenuWindowTest, TheEntryClickedLastAndTheOneUnderTheMouseStandOut)
{
    writeSetup("[LastClick]\r\nRoot=R4\r\nSubitem=1\r\n");
    createForm();
    QMenu *appleTv = popUpFromBar(4);
    ASSERT_TRUE(appleTv);
    QAction *clicked = entryNamed(appleTv, "C7");
    QAction *other = entryNamed(appleTv, "C6");
    // A corner of each entry that no text or picture covers.
    const auto corner = [&](QAction *entry) { return appleTv->actionGeometry(entry).bottomRight() - QPoint(2, 2); };
    EXPECT_EQ(pixelAt(appleTv, corner(clicked)), QColor(40, 118, 212));
    EXPECT_EQ(pixelAt(appleTv, corner(other)), QColor(248, 248, 248));
    // The open category is the selected one of the menu.
    const QRect category = form->PROMenu->actionGeometry(form->PROMenu->actions().at(4));
    EXPECT_EQ(pixelAt(form->PROMenu, category.bottomRight() - QPoint(2, 2)), QColor(40, 118, 212));
    // The strip under the picture keeps the plain colour.
    EXPECT_EQ(pixelAt(form->PROMenu, category.bottomLeft() + QPoint(1, -1)), QColor(248, 248, 248));

    sendMouse(appleTv, QEvent::MouseMove, appleTv->actionGeometry(other).center(), Qt::NoButton);
    EXPECT_EQ(appleTv->activeAction(), other);
    EXPECT_EQ(pixelAt(appleTv, corner(other)), QColor(199, 211, 216));
    // Over the entry clicked last the mouse colour wins, and the entry that the mouse has left
    // returns to the plain colour.
    sendMouse(appleTv, QEvent::MouseMove, appleTv->actionGeometry(clicked).center(), Qt::NoButton);
    EXPECT_EQ(pixelAt(appleTv, corner(clicked)), QColor(199, 211, 216));
    EXPECT_EQ(pixelAt(appleTv, corner(other)), QColor(248, 248, 248));
}

// The same form is opened first from the list's menu and then from the bar, so the stored last
// click is the same both times and only the way of opening differs.
TEST_F(ProfileMenuWindowTest, OnlyTheBarOpensTheLastCategoryByItself)
{
    writeSetup("[LastClick]\r\nRoot=R3\r\nSubitem=0\r\n");
    createForm();
    QMenu *iphone = form->profileCategoryMenu(3);

    form->ChangeProfile1Click();
    ASSERT_TRUE(settle([&] { return form->PROMenu->isVisible(); }));
    // A few more rounds in which an automatic opening would have happened.
    settle([] { return false; });
    EXPECT_FALSE(iphone->isVisible());
    // The menu has to be closed again, so that the second half starts from the same state as the
    // first.
    form->PROMenu->hide();

    form->profile_barMouseDown(Qt::LeftButton);
    EXPECT_TRUE(settle([&] { return iphone->isVisible(); }));
    // The request is used up once the category has opened. If it stayed set, a later opening from
    // elsewhere would open the category too.
    EXPECT_FALSE(form->profileMenuState().MenuAutoOpen);
    form->PROMenu->hide();
    form->profile_barMouseUp(Qt::LeftButton);
}

TEST_F(ProfileMenuWindowTest, RightButtonOnTheBarDoesNothing)
{
    writeSetup();
    createForm();
    // Every picture of the bar below is compared with this one. The left button at the end proves
    // that a press can change the picture, so the equal results before it mean something.
    const QImage before = form->profile_bar->Picture().toImage();
    form->profile_barMouseDown(Qt::RightButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->PROMenu->isVisible());
    EXPECT_FALSE(form->profileMenuState().MenuAutoOpen);
    EXPECT_EQ(form->profile_bar->Picture().toImage(), before);
    form->profile_barMouseUp(Qt::RightButton);
    EXPECT_EQ(form->profile_bar->Picture().toImage(), before);

    // The left button shows the pressed band.
    form->profile_barMouseDown(Qt::LeftButton);
    EXPECT_NE(form->profile_bar->Picture().toImage(), before);
}

TEST_F(ProfileMenuWindowTest, ListMenuAndHiddenButtonOpenTheMenu)
{
    writeSetup();
    createForm();
    // A disabled QAction ignores trigger(), so the entry is enabled here whatever state the form
    // gave it.
    form->ChangeProfile1->setEnabled(true);
    form->ChangeProfile1->trigger();
    EXPECT_TRUE(settle([&] { return form->PROMenu->isVisible(); }));
    // Otherwise the check after the button's click would pass on the menu that is still open.
    form->PROMenu->hide();
    form->Button_profile->click();
    EXPECT_TRUE(settle([&] { return form->PROMenu->isVisible(); }));
}

TEST_F(ProfileMenuWindowTest, UnwritableSetupIniIsReportedAndTheChoiceStillShows)
{
    writeSetup();
    createForm();
    const QModelIndex job = addJob("a.mp4", true);
    select({job});
    // A folder where the file should be: no write can replace it.
    ASSERT_TRUE(QFile::remove(folder.file("Setup.ini")));
    // The name has to be free first, which is why the file is removed above. From here on saving
    // fails, while the form goes on with what it read at the start.
    ASSERT_TRUE(QDir(folder.path()).mkdir("Setup.ini"));

    entryNamed(form->profileCategoryMenu(4), "C6")->trigger();

    EXPECT_EQ(form->Tree1Model->record(job)->ProfileIndex, 6);
    EXPECT_EQ(form->CurrentProfile, 6);
    // One message for the whole choice, although it has several values to store.
    EXPECT_EQ(messages.texts().size(), 1);
    // The submenu follows the list in memory, so the choice stands first although nothing was
    // saved. value(0) gives an empty string for an empty list, which fails the check instead of
    // reading past the end.
    EXPECT_EQ(entryNames(form->profileCategoryMenu(0)).value(0), QStringLiteral("H6"));
}

// Every shipped profile's description, wrapped in the entry's font, takes no
// more lines than its entry keeps for it and ends inside the entry.
TEST(ShippedProfiles, DescriptionsFitTheirEntries)
{
    // Fonts can be measured only once the application object exists.
    apptest::application();
    profiles::TCatalogue catalogue;
    ASSERT_TRUE(profiles::LoadCatalogue(testsupport::distDir(), catalogue));
    ASSERT_FALSE(catalogue.Formats.isEmpty());
    // The entries are sized for the program's interface font: a machine
    // without it would measure a wider stand-in and pass or fail by chance.
    const QString expected = QFontDatabase::families().contains(QStringLiteral("Tahoma")) ? QStringLiteral("Tahoma")
                                                                                          : QStringLiteral("Inter");
    ASSERT_EQ(QFontInfo(ProfileMenuAction::itemFont()).family(), expected)
        << "the interface font is missing: tools/setup-deps.sh installs fonts-inter";
    const QFontMetrics metrics(ProfileMenuAction::itemFont());
    for (const profiles::TFormat &format : catalogue.Formats) {
        // This number comes from the character count alone, 63 to a line. The rest of the loop
        // holds it against the real width of the letters, which decides where the text wraps.
        const int lines = profiles::DescriptionLines(format.Description);
        if (lines == 0) {
            continue;
        }
        const QSize size = profiles::MeasureMenuItem(profiles::MenuItemKind::Profile, format.Description);
        // The text's width is what the entry leaves beside 43 pixels on the left and 5 on the
        // right: 380 - 43 - 5 = 332. The height of this rectangle does not limit the result, as
        // the bounding rectangle may grow beyond it.
        const QRect room(0, 0, size.width() - 43 - 5, size.height() - 30);
        const QRect used = metrics.boundingRect(room, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                                profiles::MenuText(format.Description));
        // Line spacing separates the lines, while the last one takes only the font's height, so n
        // lines need n - 1 spacings and one height.
        EXPECT_LE(used.height(), (lines - 1) * metrics.lineSpacing() + metrics.height()) << format.Name.toStdString();
        // The description begins 15 pixels below the entry's top and must leave 5 free at the
        // bottom. An entry with one line is 44 high, so its text may take up to 44 - 5 - 15 = 24.
        EXPECT_LE(15 + used.height(), size.height() - 5) << format.Name.toStdString();
    }
}

// Empty when the variable is not set, and then the test below is skipped.
QString shotDir()
{
    return qEnvironmentVariable("VELTRANO_SHOT_DIR");
}

// The main window with a few jobs and the profile menu open on the category
// used last, for looking at.
TEST(Screenshots, OpenProfileMenu)
{
    if (shotDir().isEmpty()) {
        GTEST_SKIP() << "set VELTRANO_SHOT_DIR to write the picture";
    }
    app::applyApplicationStyle(apptest::application());
    apptest::MessageRecorder messages;
    testsupport::ProgramFolder folder;
    // Written before the form is created, as in the tests above. Root R1 with subitem 1 is the
    // category that the bar will open, with its second entry as the one clicked last.
    ASSERT_TRUE(apptest::writeFile(folder.file("Setup.ini"), "[ProFiles]\r\nDefault=1\r\nRecent_1=1\r\nRecent_2=4\r\n"
                                                             "Recent_3=20\r\n[LastClick]\r\nRoot=R1\r\nSubitem=1\r\n"));
    QStringList files;
    for (const char *name : {"holiday.mp4", "concert.mkv", "interview.mov"}) {
        files << folder.file(name);
        // The files go through the form's normal way of adding, not through a row made by hand as
        // in addJob(), so they have to be real clips.
        ASSERT_TRUE(testsupport::makeClip(files.last(), 1.0, "320x240", 44100));
    }
    TForm1 form(folder.path());
    ASSERT_TRUE(form.created());
    form.show();
    // Stands in for the file dialog, which would wait for a user. The list is captured by value,
    // so the function does not depend on the local variable.
    form.ChooseFiles = [files] { return files; };
    form.YCLButton_addClick();
    // Adding goes on in the event loop after the click returns. The result is not checked: if the
    // time runs out, the picture is taken with the jobs present by then.
    settle([&] { return !form.isAdding(); });

    form.profile_barMouseDown(Qt::LeftButton);
    QMenu *category = form.profileCategoryMenu(1);
    ASSERT_TRUE(settle([&] { return category->isVisible(); }));
    const QList<QAction *> entries = category->actions();
    // The third entry is put under the mouse below, so there must be at least three.
    ASSERT_GE(entries.size(), 3);
    sendMouse(category, QEvent::MouseMove, category->actionGeometry(entries.at(2)).center(), Qt::NoButton);
    QCoreApplication::processEvents();

    const QPoint origin = form.mapToGlobal(QPoint(0, 0));
    // The area is in screen coordinates: the window, joined with both menus, which may reach
    // beyond it, plus 12 pixels on each side. Subtracting its top left corner turns a screen
    // position into one in the picture.
    QRect area(origin, form.size());
    area |= form.PROMenu->geometry();
    area |= category->geometry();
    area.adjust(-12, -12, 12, 12);
    QPixmap shot(area.size());
    // A new pixmap has undefined contents, so the parts that no window covers need a colour.
    shot.fill(QColor(0x3B, 0x45, 0x4F));
    QPainter p(&shot);
    // Each window is grabbed on its own because a grab of the form does not include its popups.
    // The order matters where they overlap: the menu covers the form, and the category covers
    // both.
    p.drawPixmap(origin - area.topLeft(), form.grab());
    p.drawPixmap(form.PROMenu->pos() - area.topLeft(), form.PROMenu->grab());
    p.drawPixmap(category->pos() - area.topLeft(), category->grab());
    // Painting has to be finished before the pixmap is saved.
    p.end();
    EXPECT_TRUE(shot.save(QDir(shotDir()).filePath("shot-menu.png")));
    form.PROMenu->hide();
    form.close();
}

} // namespace
