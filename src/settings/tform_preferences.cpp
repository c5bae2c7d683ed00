/*
 * Runs the Preferences dialog so that a change goes into Setup.ini the moment it is made, not when
 * OK is pressed. The constructor builds the controls, loads the file into them and only then
 * connects their signals. A change handler reads its control and passes one write to store(),
 * while the set... methods change a control silently and call that handler themselves when asked
 * to store. FormActivate() copies the control states into m_saved when the dialog opens, and
 * Cancel writes that copy back. Default and Cancel wrap their writes in a batch, so a repeated
 * error is shown once.
 */
#include "settings/tform_preferences.h"

#include "settings/radiogroup.h"
#include "settings/setupini.h"
#include "settings/tinifile.h"
#include "widgets/artwork.h"
#include "widgets/platformservices.h"
#include "widgets/tyclbutton.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <utility>

using settings::RadioGroup;
using settings::SetupIni;

namespace {

TYCLButton *makeBrowseButton(QWidget *parent, const QString &objectName, const QString &toolTip,
                             const QString &accessibleName)
{
    auto *button = new TYCLButton(artwork::buttonPicture(artwork::ButtonArt::Browse), true, parent);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setAccessibleName(accessibleName);
    return button;
}

QPushButton *makeButton(QWidget *parent, const QString &objectName, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(objectName);
    // Push buttons in a QDialog are auto-default, so a focused one would take the Enter key;
    // switched off, Enter stays with the button set as default, which is OK.
    button->setAutoDefault(false);
    return button;
}

QComboBox *makeList(QWidget *parent, const QString &objectName, const QStringList &items)
{
    auto *list = new QComboBox(parent);
    list->setObjectName(objectName);
    list->addItems(items);
    return list;
}

QLabel *makeLabel(QWidget *parent, const QString &caption, QWidget *buddy)
{
    auto *label = new QLabel(caption, parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

// The order of the three calls at the end matters: FormCreate() needs the controls, and connecting
// last means that loading the file cannot run a change handler and write values back.
TForm_Preferences::TForm_Preferences(QString programDir, QWidget *parent)
    : QDialog(parent), m_programDir(std::move(programDir))
{
    setObjectName(QStringLiteral("Form_Preferences"));
    setWindowTitle(QStringLiteral("Preferences"));
    // "OK" and "Cancel" are the only ways out: no close, minimise or help button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    // Kept in a member that YCLButton1Click calls; whatever is put there must return an empty
    // string for a cancelled choice, as the Qt dialog does.
    pickFolder = [](QWidget *owner, const QString &startFolder) {
        return QFileDialog::getExistingDirectory(owner, QStringLiteral("Browse for Folder"), startFolder);
    };
    pickSoundFile = [](QWidget *owner, const QString &startFile) {
        // Upper-case names are wave files too.
        return QFileDialog::getOpenFileName(owner, QStringLiteral("Open"), QFileInfo(startFile).absolutePath(),
                                            QStringLiteral("Wave File (*.wav *.WAV)"));
    };

    buildControls();
    FormCreate();
    connectControls();
}

// The position in this list is the value that afterDoneChanged carries, and index 0 is what
// loading and "Default" select, so entries cannot be reordered freely.
QStringList TForm_Preferences::afterDoneItems()
{
    return {QStringLiteral("No Action"),
            QStringLiteral("Exit"),
            QStringLiteral("Open Destination Folder"),
            QStringLiteral("Exit and Open Destinaltion Folder"),
            QStringLiteral("Restart Computer"),
            QStringLiteral("Shut Down")};
}

// Creates the controls group by group and then stacks the groups in one column. Lists and radio
// groups are stored by index, so their order must agree with the numbers in Setup.ini, and a new
// entry also needs the matching ...Count in setupdefaults raised, or its value would read back as
// the default.
void TForm_Preferences::buildControls()
{
    // After Done
    ComboBox1 = makeList(this, QStringLiteral("ComboBox1"), afterDoneItems());
    auto *general = new QGroupBox(QStringLiteral("General"), this);
    splash_check = new QCheckBox(QStringLiteral("Show splash at start"), general);
    splash_check->setObjectName(QStringLiteral("splash_check"));
    auto *generalRow = new QHBoxLayout(general);
    generalRow->addWidget(makeLabel(general, QStringLiteral("After Done:"), ComboBox1));
    generalRow->addWidget(ComboBox1);
    generalRow->addStretch(1);
    generalRow->addWidget(splash_check);
    ComboBox1->setMinimumWidth(260);

    // Thread priority
    grpPriority = new RadioGroup(QStringLiteral("Thread Priority"),
                                 {QStringLiteral("Idle"), QStringLiteral("Lowest"), QStringLiteral("Lower"),
                                  QStringLiteral("Normal"), QStringLiteral("Higher"), QStringLiteral("Highest")},
                                 6, this);
    grpPriority->setObjectName(QStringLiteral("grpPriority"));

    // Conversions at once
    auto *conversions = new QGroupBox(QStringLiteral("Conversions"), this);
    Simultaneous = new QSpinBox(conversions);
    Simultaneous->setObjectName(QStringLiteral("Simultaneous"));
    Simultaneous->setRange(1, cores());
    Simultaneous->setAlignment(Qt::AlignRight);
    Simultaneous->setMinimumWidth(60);
    auto *conversionsRow = new QHBoxLayout(conversions);
    conversionsRow->addWidget(makeLabel(conversions, QStringLiteral("Simultaneous conversions:"), Simultaneous));
    conversionsRow->addWidget(Simultaneous);
    auto *coresNote = new QLabel(cores() == 1 ? QStringLiteral("(this computer has 1 core)")
                                              : QStringLiteral("(1 to %1, the cores of this computer)").arg(cores()),
                                 conversions);
    coresNote->setObjectName(QStringLiteral("SimultaneousNote"));
    conversionsRow->addWidget(coresNote);
    conversionsRow->addStretch(1);
    // Interlaced pictures (camcorder, TV and disc video): Automatic follows the
    // stream's field order, else a comb count over its first seconds.
    Deinterlace = makeList(conversions, QStringLiteral("Deinterlace"),
                           {QStringLiteral("Automatic"), QStringLiteral("Always"), QStringLiteral("Never")});
    Deinterlace->setToolTip(QStringLiteral("Interlaced video (camcorder, TV and DVD) converted without combs"));
    conversionsRow->addWidget(makeLabel(conversions, QStringLiteral("Deinterlace:"), Deinterlace));
    conversionsRow->addWidget(Deinterlace);

    // Snapshots
    auto *snapshot = new QGroupBox(QStringLiteral("Snapshot"), this);
    Edit2 = new QLineEdit(snapshot);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    // Read-only stops typing but not setText(), so the folder picker and setSnapshotFolder() still
    // change the field.
    Edit2->setReadOnly(true);
    YCLButton1 = makeBrowseButton(snapshot, QStringLiteral("YCLButton1"), QStringLiteral("Choose the snapshot folder"),
                                  QStringLiteral("Choose Snapshot Folder"));
    bsSkinButton4 = makeButton(snapshot, QStringLiteral("bsSkinButton4"), QStringLiteral("Open"));
    ComboBox2 =
        makeList(snapshot, QStringLiteral("ComboBox2"),
                 {QStringLiteral("JPEG (High Quality)"), QStringLiteral("Windows Bitmap BMP"),
                  QStringLiteral("Tagged Graphics TGA"), QStringLiteral("Tagged Image File Format TIFF"),
                  QStringLiteral("Graphics Interchange Format GIF "), QStringLiteral("Portable Network Graphic PNG")});
    Edit4 = new QSpinBox(snapshot);
    Edit4->setObjectName(QStringLiteral("Edit4"));
    // A spin box stops at 99 unless told otherwise, so a count of 250 would show as 99.
    Edit4->setRange(0, INT_MAX);
    Edit4->setReadOnly(true);
    Edit4->setButtonSymbols(QAbstractSpinBox::NoButtons);
    Edit4->setAlignment(Qt::AlignRight);
    Edit4->setMinimumWidth(70);
    bsSkinButton1 = makeButton(snapshot, QStringLiteral("bsSkinButton1"), QStringLiteral("Zero"));

    auto *snapshotGrid = new QGridLayout(snapshot);
    snapshotGrid->addWidget(makeLabel(snapshot, QStringLiteral("Snapshot Folder:"), Edit2), 0, 0);
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(Edit2, 1);
    folderRow->addWidget(YCLButton1);
    folderRow->addWidget(bsSkinButton4);
    snapshotGrid->addLayout(folderRow, 0, 1);
    snapshotGrid->addWidget(makeLabel(snapshot, QStringLiteral("Format:"), ComboBox2), 1, 0);
    auto *formatRow = new QHBoxLayout;
    formatRow->addWidget(ComboBox2, 1);
    formatRow->addSpacing(12);
    formatRow->addWidget(makeLabel(snapshot, QStringLiteral("Statistics:"), Edit4));
    formatRow->addWidget(Edit4);
    formatRow->addWidget(bsSkinButton1);
    snapshotGrid->addLayout(formatRow, 1, 1);
    snapshotGrid->setColumnStretch(1, 1);

    // Finish sound
    auto *sound = new QGroupBox(QStringLiteral("Sound"), this);
    Sound_complete = new QCheckBox(QStringLiteral("Play sound then the conversion finished."), sound);
    Sound_complete->setObjectName(QStringLiteral("Sound_complete"));
    Edit3 = new QLineEdit(sound);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setReadOnly(true);
    YCLButton2 = makeBrowseButton(sound, QStringLiteral("YCLButton2"), QStringLiteral("Choose the sound file"),
                                  QStringLiteral("Choose Sound File"));
    auto *soundBox = new QVBoxLayout(sound);
    soundBox->addWidget(Sound_complete);
    auto *soundRow = new QHBoxLayout;
    soundRow->addWidget(Edit3, 1);
    soundRow->addWidget(YCLButton2);
    soundBox->addLayout(soundRow);

    // Clip mode
    auto *clip = new QGroupBox(QStringLiteral("Clip"), this);
    Clip_1 = new QRadioButton(QStringLiteral("Accuracy"), clip);
    Clip_1->setObjectName(QStringLiteral("Clip_1"));
    Clip_2 = new QRadioButton(QStringLiteral("Speed"), clip);
    Clip_2->setObjectName(QStringLiteral("Clip_2"));
    auto *clipPair = new QButtonGroup(clip);
    clipPair->addButton(Clip_1);
    clipPair->addButton(Clip_2);
    auto *clipRow = new QHBoxLayout(clip);
    clipRow->addWidget(new QLabel(QStringLiteral("Mode:"), clip));
    clipRow->addWidget(Clip_1);
    clipRow->addWidget(Clip_2);
    clipRow->addStretch(1);

    // Updates
    auto *update = new QGroupBox(QStringLiteral("Update"), this);
    update_check = new QCheckBox(QStringLiteral("Check for updates automatically:"), update);
    update_check->setObjectName(QStringLiteral("update_check"));
    // Intervals 0, 1 and 2. RunUpdateSchedule reads the current index of this list directly, so
    // its order also drives the update schedule.
    ComboBox3 = makeList(update, QStringLiteral("ComboBox3"),
                         {QStringLiteral("Every Day"), QStringLiteral("Every Week"), QStringLiteral("Every Month")});
    Button_now = makeButton(update, QStringLiteral("Button_now"), QStringLiteral("Update Now"));
    auto *updateRow = new QHBoxLayout(update);
    updateRow->addWidget(update_check);
    updateRow->addWidget(ComboBox3);
    updateRow->addStretch(1);
    updateRow->addWidget(Button_now);

    // Dialog buttons
    DefaultButton = makeButton(this, QStringLiteral("DefaultButton"), QStringLiteral("Default"));
    Button_OK = makeButton(this, QStringLiteral("Button_OK"), QStringLiteral("OK"));
    Button_OK->setDefault(true);
    button_cancel = makeButton(this, QStringLiteral("button_cancel"), QStringLiteral("Cancel"));
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(DefaultButton);
    buttonRow->addStretch(1);
    buttonRow->addWidget(Button_OK);
    buttonRow->addWidget(button_cancel);

    auto *page = new QVBoxLayout(this);
    page->addWidget(general);
    page->addWidget(grpPriority);
    page->addWidget(conversions);
    page->addWidget(snapshot);
    page->addWidget(sound);
    page->addWidget(clip);
    page->addWidget(update);
    page->addSpacing(4);
    page->addLayout(buttonRow);
    page->setSizeConstraint(QLayout::SetFixedSize);
    Edit2->setMinimumWidth(300);
}

// Runs once, after FormCreate(). From here on a change made by the user, or by a plain setText()
// or setCurrentIndex(), reaches its handler at once.
void TForm_Preferences::connectControls()
{
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TForm_Preferences::ComboBox1Change);
    connect(grpPriority, &RadioGroup::itemIndexChanged, this, &TForm_Preferences::grpPriorityClick);
    // textChanged and not textEdited: the field is read-only, and textEdited does not fire when
    // code calls setText(), so a picked folder would never be stored.
    connect(Edit2, &QLineEdit::textChanged, this, &TForm_Preferences::Edit2Change);
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, &TForm_Preferences::ComboBox2Change);
    connect(Edit4, &QSpinBox::valueChanged, this, &TForm_Preferences::Edit4Change);
    connect(Sound_complete, &QCheckBox::toggled, this, &TForm_Preferences::Sound_completeClick);
    connect(Edit3, &QLineEdit::textChanged, this, &TForm_Preferences::Edit3Change);
    // The pair is exclusive, so Clip_1 toggles on every change of either button.
    connect(Clip_1, &QRadioButton::toggled, this, &TForm_Preferences::Clip_1Click);
    connect(update_check, &QCheckBox::toggled, this, &TForm_Preferences::update_checkClick);
    connect(ComboBox3, &QComboBox::currentIndexChanged, this, &TForm_Preferences::ComboBox3Change);
    connect(splash_check, &QCheckBox::toggled, this, &TForm_Preferences::splash_checkClick);
    connect(Simultaneous, &QSpinBox::valueChanged, this, &TForm_Preferences::SimultaneousChange);
    connect(Deinterlace, &QComboBox::currentIndexChanged, this, &TForm_Preferences::DeinterlaceChange);
    connect(YCLButton1, &TYCLButton::clicked, this, &TForm_Preferences::YCLButton1Click);
    connect(bsSkinButton4, &QPushButton::clicked, this, &TForm_Preferences::bsSkinButton4Click);
    connect(bsSkinButton1, &QPushButton::clicked, this, &TForm_Preferences::bsSkinButton1Click);
    connect(YCLButton2, &TYCLButton::clicked, this, &TForm_Preferences::YCLButton2Click);
    connect(DefaultButton, &QPushButton::clicked, this, &TForm_Preferences::DefaultButtonClick);
    connect(Button_OK, &QPushButton::clicked, this, &TForm_Preferences::Button_OKClick);
    connect(button_cancel, &QPushButton::clicked, this, &TForm_Preferences::button_cancelClick);
    connect(Button_now, &QPushButton::clicked, this, &TForm_Preferences::Button_nowClick);
}

// Loads Setup.ini into the controls. The loaded values are not written back:
// a plain start must neither create Setup.ini nor report a read-only program
// folder.
void TForm_Preferences::FormCreate()
{
    // The getters hand over enumerated values already brought into range, so a hand-edited
    // Snapshot_format of 9 arrives here as 0.
    const SetupIni ini(m_programDir);
    setSnapshotFolder(ini.snapshot(), Store::No);
    setSoundFile(ini.soundFile(), Store::No);
    setSnapshotCount(ini.snapshotCount(), Store::No);
    setSnapshotFormat(ini.snapshotFormat(), Store::No);
    setThreadMode(ini.threadMode(), Store::No);
    setSound(ini.sound(), Store::No);
    setClipMode(ini.clipMode(), Store::No);
    setUpdate(ini.update(), Store::No);
    setAutoupdate(ini.autoupdate(), Store::No);
    setShowSplash(ini.showSplash(), Store::No);
    setSimultaneous(ini.simultaneous(cores()), Store::No);
    setDeinterlace(ini.deinterlace(), Store::No);
    ComboBox1->setCurrentIndex(0);
    // Fills m_saved right away, so a Cancel has real values to restore even if no activation event
    // came first.
    FormActivate();
}

// Takes the state that Cancel returns to. It reads the controls and not the file, so values whose
// write failed are included. The snapshot count is not part of it: once "Zero" is pressed, Cancel
// does not bring the old number back.
void TForm_Preferences::FormActivate()
{
    m_saved.AfterDone = ComboBox1->currentIndex();
    m_saved.ThreadMode = grpPriority->itemIndex();
    m_saved.Snapshot = Edit2->text();
    m_saved.Snapshot_format = ComboBox2->currentIndex();
    m_saved.SoundFile = Edit3->text();
    m_saved.Sound = Sound_complete->isChecked();
    m_saved.ClipMode = Clip_1->isChecked();
    m_saved.Update = update_check->isChecked();
    m_saved.Autoupdate = ComboBox3->currentIndex();
    m_saved.ShowSplash = splash_check->isChecked();
    m_saved.Simultaneous = Simultaneous->value();
    m_saved.Deinterlace = Deinterlace->currentIndex();
}

// Coming back from the dialog's own folder picker, file picker or message box,
// or from another application, is not a new activation: taking the snapshot
// again then would make "Cancel" keep the folder the user just picked. The
// dialog is modal, so the first activation after it is shown is the one that
// counts.
bool TForm_Preferences::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate && !m_activatedSinceShown) {
        m_activatedSinceShown = true;
        FormActivate();
    }
    return QDialog::event(e);
}

// Rearms the copy for the next showing; without this, Cancel on the second visit would restore the
// values from before the first one.
void TForm_Preferences::hideEvent(QHideEvent *e)
{
    m_activatedSinceShown = false;
    QDialog::hideEvent(e);
}

// ---- change events -------------------------------------------------------

void TForm_Preferences::ComboBox1Change()
{
    // This choice is not kept in Setup.ini: it is only announced, and a new dialog starts at "No
    // Action".
    emit afterDoneChanged(ComboBox1->currentIndex());
}

// The value is read before store() and captured by copy, so the lambda depends on no control. The
// handlers are run by the control's signal and also directly by the set... methods, so they take
// the value from the control and not from an argument.
void TForm_Preferences::grpPriorityClick()
{
    const int mode = grpPriority->itemIndex();
    store([mode](SetupIni &ini) { ini.setThreadMode(mode); });
}

void TForm_Preferences::Edit2Change()
{
    const QString folder = Edit2->text();
    store([folder](SetupIni &ini) { ini.setSnapshot(folder); });
}

void TForm_Preferences::ComboBox2Change()
{
    const int format = ComboBox2->currentIndex();
    store([format](SetupIni &ini) { ini.setSnapshotFormat(format); });
}

void TForm_Preferences::Edit4Change()
{
    const int count = Edit4->value();
    store([count](SetupIni &ini) { ini.setSnapshotCount(count); });
}

void TForm_Preferences::Sound_completeClick()
{
    // Enabling comes first, since store() may put up an error box and the controls behind it
    // should already match the tick.
    applySoundEnabling();
    const bool on = Sound_complete->isChecked();
    store([on](SetupIni &ini) { ini.setSound(on); });
}

void TForm_Preferences::Edit3Change()
{
    const QString file = Edit3->text();
    store([file](SetupIni &ini) { ini.setSoundFile(file); });
}

void TForm_Preferences::Clip_1Click()
{
    const bool accuracy = Clip_1->isChecked();
    store([accuracy](SetupIni &ini) { ini.setClipMode(accuracy); });
}

void TForm_Preferences::update_checkClick()
{
    applyUpdateEnabling();
    const bool on = update_check->isChecked();
    store([on](SetupIni &ini) { ini.setUpdate(on); });
}

void TForm_Preferences::ComboBox3Change()
{
    const int interval = ComboBox3->currentIndex();
    store([interval](SetupIni &ini) { ini.setAutoupdate(interval); });
}

void TForm_Preferences::splash_checkClick()
{
    const bool on = splash_check->isChecked();
    store([on](SetupIni &ini) { ini.setShowSplash(on); });
}

void TForm_Preferences::SimultaneousChange()
{
    const int count = Simultaneous->value();
    store([count](SetupIni &ini) { ini.setSimultaneous(count); });
}

void TForm_Preferences::DeinterlaceChange()
{
    const int choice = Deinterlace->currentIndex();
    store([choice](SetupIni &ini) { ini.setDeinterlace(choice); });
}

// The floor of 1 keeps the spin box range and the note beside it valid if the thread count could
// not be determined.
int TForm_Preferences::cores()
{
    return std::max(1, QThread::idealThreadCount());
}

// A disabled field still accepts setText(), so "Default" and "Cancel" can restore the file name
// while the sound is off.
void TForm_Preferences::applySoundEnabling()
{
    const bool on = Sound_complete->isChecked();
    Edit3->setEnabled(on);
    YCLButton2->setEnabled(on);
}

// The interval keeps its selection while disabled, so ticking the box again brings back the
// earlier choice.
void TForm_Preferences::applyUpdateEnabling()
{
    ComboBox3->setEnabled(update_check->isChecked());
}

// ---- buttons -------------------------------------------------------------

void TForm_Preferences::YCLButton1Click()
{
    const QString folder = pickFolder(this, SetupIni(m_programDir).defaultSnapshot());
    if (!folder.isEmpty()) {
        // Setting the text fires textChanged, and Edit2Change() stores the folder; picking the
        // folder already shown changes nothing and writes nothing. On Windows "D:/Shots" becomes
        // "D:\Shots".
        Edit2->setText(QDir::toNativeSeparators(folder));
    }
}

void TForm_Preferences::bsSkinButton4Click()
{
    if (app::IShell *shell = app::platform().shell) {
        shell->open(Edit2->text());
    }
}

void TForm_Preferences::bsSkinButton1Click()
{
    setSnapshotCount(0, Store::Yes);
}

void TForm_Preferences::YCLButton2Click()
{
    const QString file = pickSoundFile(this, Edit3->text());
    if (!file.isEmpty()) {
        Edit3->setText(QDir::toNativeSeparators(file));
    }
}

// Puts every setting of the dialog but the snapshot count back to its default and writes it at
// once. m_saved is not touched, so a Cancel afterwards still returns to the state from before.
void TForm_Preferences::DefaultButtonClick()
{
    namespace defaults = settings::setupdefaults;
    const SetupIni ini(m_programDir);
    // With a read-only program folder the eleven writes below could each fail with the same text;
    // the batch reduces them to one message after the last write.
    beginBatch();
    setAfterDone(0);
    setThreadMode(defaults::ThreadMode, Store::Yes);
    setSnapshotFolder(ini.defaultSnapshot(), Store::Yes);
    setSnapshotFormat(defaults::Snapshot_format, Store::Yes);
    setSoundFile(ini.defaultSoundFile(), Store::Yes);
    setSound(defaults::Sound, Store::Yes);
    setClipMode(defaults::ClipMode, Store::Yes);
    setUpdate(defaults::Update, Store::Yes);
    setAutoupdate(defaults::Autoupdate, Store::Yes);
    setShowSplash(defaults::ShowSplash, Store::Yes);
    setSimultaneous(defaults::SimultaneousFor(cores()), Store::Yes);
    setDeinterlace(defaults::Deinterlace, Store::Yes);
    endBatch();
}

// Undoes changes that are already in the file by writing the saved values over them. All are
// written, changed or not, so Cancel touches Setup.ini even after a visit without changes.
void TForm_Preferences::button_cancelClick()
{
    beginBatch();
    setAfterDone(m_saved.AfterDone);
    setThreadMode(m_saved.ThreadMode, Store::Yes);
    setSnapshotFolder(m_saved.Snapshot, Store::Yes);
    setSnapshotFormat(m_saved.Snapshot_format, Store::Yes);
    setSoundFile(m_saved.SoundFile, Store::Yes);
    setSound(m_saved.Sound, Store::Yes);
    setClipMode(m_saved.ClipMode, Store::Yes);
    setUpdate(m_saved.Update, Store::Yes);
    setAutoupdate(m_saved.Autoupdate, Store::Yes);
    setShowSplash(m_saved.ShowSplash, Store::Yes);
    setSimultaneous(m_saved.Simultaneous, Store::Yes);
    setDeinterlace(m_saved.Deinterlace, Store::Yes);
    endBatch();
    // done() and not reject(): reject() is overridden below to call this method, and the two would
    // call each other without end.
    done(QDialog::Rejected);
}

void TForm_Preferences::Button_OKClick()
{
    // Every change is stored already.
    accept();
}

// The Escape key ends up here; QDialog's own version would close the dialog and leave the changes
// in the file.
void TForm_Preferences::reject()
{
    button_cancelClick();
}

// ---- code-driven changes -------------------------------------------------

void TForm_Preferences::setAfterDone(int index)
{
    {
        // Without the block a real change would announce the index twice, once by the signal and
        // once by the direct call below.
        const QSignalBlocker blocker(ComboBox1);
        ComboBox1->setCurrentIndex(index);
    }
    ComboBox1Change();
}

// The pattern the setters below share. The control is changed with its signals blocked, because a
// signal fires only on a real change; the handler is then called directly, so Store::Yes writes
// exactly once, even when the value was already set, and Store::No writes nothing. The inner
// braces lift the signal block before the handler runs.
void TForm_Preferences::setThreadMode(int mode, Store s)
{
    {
        // Blocking the group box is enough: the radio buttons still toggle and exclude each other,
        // and only itemIndexChanged is held back.
        const QSignalBlocker blocker(grpPriority);
        grpPriority->setItemIndex(mode);
    }
    if (s == Store::Yes) {
        grpPriorityClick();
    }
}

void TForm_Preferences::setSnapshotFolder(const QString &folder, Store s)
{
    {
        const QSignalBlocker blocker(Edit2);
        Edit2->setText(folder);
    }
    if (s == Store::Yes) {
        Edit2Change();
    }
}

void TForm_Preferences::setSnapshotFormat(int format, Store s)
{
    {
        const QSignalBlocker blocker(ComboBox2);
        ComboBox2->setCurrentIndex(format);
    }
    if (s == Store::Yes) {
        ComboBox2Change();
    }
}

void TForm_Preferences::setSnapshotCount(int count, Store s)
{
    {
        const QSignalBlocker blocker(Edit4);
        // The spin box holds the number to 0 ... INT_MAX and Edit4Change() stores what it shows,
        // so -3 would be written as 0.
        Edit4->setValue(count);
    }
    if (s == Store::Yes) {
        Edit4Change();
    }
}

void TForm_Preferences::setSound(bool on, Store s)
{
    {
        const QSignalBlocker blocker(Sound_complete);
        Sound_complete->setChecked(on);
    }
    // Needed on its own, since the blocked signal cannot reach Sound_completeClick() and Store::No
    // does not call it.
    applySoundEnabling();
    if (s == Store::Yes) {
        Sound_completeClick();
    }
}

void TForm_Preferences::setSoundFile(const QString &file, Store s)
{
    {
        const QSignalBlocker blocker(Edit3);
        Edit3->setText(file);
    }
    if (s == Store::Yes) {
        Edit3Change();
    }
}

void TForm_Preferences::setClipMode(bool accuracy, Store s)
{
    {
        const QSignalBlocker blocker1(Clip_1);
        const QSignalBlocker blocker2(Clip_2);
        // For accuracy false while "Accuracy" is chosen, the exclusive pair refuses to uncheck
        // Clip_1; checking Clip_2 in the next line then unchecks it. The two lines together reach
        // the right state from either start, and from the initial one with neither chosen.
        Clip_1->setChecked(accuracy);
        Clip_2->setChecked(!accuracy);
    }
    if (s == Store::Yes) {
        Clip_1Click();
    }
}

void TForm_Preferences::setUpdate(bool on, Store s)
{
    {
        const QSignalBlocker blocker(update_check);
        update_check->setChecked(on);
    }
    applyUpdateEnabling();
    if (s == Store::Yes) {
        update_checkClick();
    }
}

void TForm_Preferences::setAutoupdate(int interval, Store s)
{
    {
        const QSignalBlocker blocker(ComboBox3);
        ComboBox3->setCurrentIndex(interval);
    }
    if (s == Store::Yes) {
        ComboBox3Change();
    }
}

void TForm_Preferences::setShowSplash(bool on, Store s)
{
    {
        const QSignalBlocker blocker(splash_check);
        splash_check->setChecked(on);
    }
    if (s == Store::Yes) {
        splash_checkClick();
    }
}

// ---- storing -------------------------------------------------------------

void TForm_Preferences::store(const std::function<void(SetupIni &)> &write)
{
    // Runs one write on a fresh SetupIni and turns its EIniFileException into a message, so the
    // exception does not escape from a handler into Qt's event loop. The control keeps its new
    // value even when the file does not take it.
    try {
        SetupIni ini(m_programDir);
        write(ini);
    } catch (const settings::EIniFileException &e) {
        // Inside a batch the text is only collected, and one already in the list is dropped;
        // different failures are each kept, in the order they came.
        if (m_batchDepth > 0) {
            if (!m_batchErrors.contains(e.message())) {
                m_batchErrors.append(e.message());
            }
            return;
        }
        // Without a message service the error is dropped silently.
        if (app::IMessages *messages = app::platform().messages) {
            messages->show(app::IMessages::Kind::Error, e.message());
        }
    }
}

// A depth and not a flag, so batches may nest: only the outermost endBatch() reports. Each
// beginBatch() needs its endBatch(), or later errors would be collected and not shown.
void TForm_Preferences::beginBatch()
{
    ++m_batchDepth;
}

void TForm_Preferences::endBatch()
{
    if (--m_batchDepth > 0) {
        return;
    }
    // The list is emptied before the first message is shown, so a batch begun in the meantime
    // starts with no errors and none is shown twice.
    const QStringList errors = std::exchange(m_batchErrors, {});
    if (app::IMessages *messages = app::platform().messages) {
        for (const QString &error : errors) {
            messages->show(app::IMessages::Kind::Error, error);
        }
    }
}

void TForm_Preferences::setDeinterlace(int choice, Store s)
{
    {
        const QSignalBlocker blocker(Deinterlace);
        Deinterlace->setCurrentIndex(choice);
    }
    if (s == Store::Yes) {
        DeinterlaceChange();
    }
}

void TForm_Preferences::setSimultaneous(int count, Store s)
{
    {
        const QSignalBlocker blocker(Simultaneous);
        // The spin box cuts the number to 1 ... cores() and SimultaneousChange() reads it back, so
        // asking for 8 on a four-core machine stores 4.
        Simultaneous->setValue(count);
    }
    if (s == Store::Yes) {
        SimultaneousChange();
    }
}
