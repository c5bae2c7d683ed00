// The main window: owns the job list, the profile catalogue, the engine's
// conversion component, player and probe for the whole run. Its handlers are
// defined by topic in the folder that owns the topic (app/tform1*.cpp for the
// lifecycle and layout, jobs/tform1_joblist.cpp, convert/tform1_run.cpp, ...).
#pragma once

#include "convert/queueestimate.h"
#include "engine/interlace.h"
#include "engine/options.h"
#include "jobs/joblistfile.h"
#include "jobs/ttree.h"
#include "profiles/catalogue.h"

#include <QMainWindow>
#include <QModelIndex>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <QMap>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSystemTrayIcon;
class QTimer;
class QTreeView;
class QItemSelection;

class TYCLButton;
class TYCLImage;
class ProfileMenuAction;

class TForm_Convert;
class TForm_seting;
class TForm_effect;
class TForm_Merge;
class TForm_SavePro;
class TForm_clip;
class TForm_Preferences;
class TForm_info;
class TForm_About;
class TForm_crop;
class TForm_Update;
class FFVCLAdapter;
class PlayerDisplay;

namespace convert {
class FinishSound;
struct TBuildContext;
} // namespace convert

namespace editors {
class SharedPlayer;
} // namespace editors

namespace profiles {
class ProfileMenuState;
} // namespace profiles

namespace jobs {
class JobModel;
struct TProbeFacts;
} // namespace jobs

namespace engine {
class TFFmpegVCL;
class TFFPlayer;
class TAVProbe;
enum class TPlayState;
} // namespace engine

class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    // programDir: the folder holding format.dat, Setup.ini, LibAV...; empty means
    // the folder of the running executable. FormCreate runs inside the constructor.
    explicit TForm1(QString programDir = QString(), QWidget *parent = nullptr);
    ~TForm1() override;

    const QString &programDir() const { return m_programDir; }
    // False when FormCreate stopped at a failure (libraries or format.dat); the
    // warning has been shown and the program must end without showing anything.
    bool created() const { return m_created; }
    // programDir + "/" + name.
    QString programFile(const QString &name) const;

    // ---------------------------------------------------------------- Lifecycle (app/tform1.cpp)
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormClose();
    void FormDestroy();
    void Timer_closeTimer();
    // Automatic update schedule run at every showing (settings/tform1_update.cpp).
    void RunUpdateSchedule();
    // Brings the window forward at the request of a second copy of the program.
    void restoreAndActivate();
    // Centres the outer frame on the screen (integer halves).
    void centreOnScreen();

    // ---------------------------------------------------------------- Engine and run-wide state
    std::unique_ptr<engine::TFFmpegVCL> FFVCL;
    std::unique_ptr<engine::TFFPlayer> FFPlayer;
    std::unique_ptr<engine::TAVProbe> Probe; // made in FormCreate, freed in FormClose

    // The catalogue and the current profile; the plain names refer into it.
    profiles::TCatalogue Catalogue;
    profiles::TFormats &Formats = Catalogue.Formats;
    int &LastBaseFormat = Catalogue.LastBaseFormat;
    int &CurrentProfile = Catalogue.CurrentProfile;
    int &CurrentCategory = Catalogue.CurrentCategory;
    QString &CurrentProfileName = Catalogue.CurrentProfileName;

    int NextJobId = 0;
    bool Updating = false;
    jobs::TTree *CurrentJob = nullptr;
    QString PreviewFileName;

    // Lists of the conversion run and of merging, empty at start-up.
    QStringList TaskJobIds;
    QStringList MergeTemp;
    QStringList Merge_ID_LIST;
    QVector<QStringList> MergeClipLists;
    QVector<QStringList> MergeClipIdLists;
    QVector<jobs::TTree> MergeJobCopies;

    // The other windows, created once at start-up in their fixed order (app/startup.cpp).
    TForm_Convert *Form_Convert = nullptr;
    TForm_seting *Form_seting = nullptr;
    TForm_effect *Form_effect = nullptr;
    TForm_Merge *Form_Merge = nullptr;
    TForm_SavePro *Form_SavePro = nullptr;
    TForm_clip *Form_clip = nullptr;
    TForm_Preferences *Form_Preferences = nullptr;
    TForm_info *Form_info = nullptr;
    TForm_About *Form_About = nullptr;
    TForm_crop *Form_crop = nullptr;
    TForm_Update *Form_Update = nullptr;

    // ---------------------------------------------------------------- Main menu (app/tform1_layout.cpp)
    QMenu *File1 = nullptr;
    QAction *N1231 = nullptr;        // "Add Files"
    QAction *N34531 = nullptr;       // "Add Folder"
    QAction *Information1 = nullptr; // "Information"
    QAction *N5671 = nullptr;        // "Preferences..."
    QAction *Exit1 = nullptr;        // "Exit"
    QMenu *Edit1 = nullptr;
    QAction *Remove2 = nullptr;
    QAction *Clear1 = nullptr;
    QAction *SelectAll1 = nullptr;
    QAction *ProfileSettings1 = nullptr;
    QAction *CheckAll1 = nullptr;
    QAction *UncheckAll1 = nullptr;
    QMenu *Tools1 = nullptr;
    QAction *casdf1 = nullptr; // "Add Profile"
    QAction *Merge1 = nullptr;
    QAction *Clip1 = nullptr;
    QAction *Crop1 = nullptr;
    QAction *Effects1 = nullptr;
    QMenu *Actions1 = nullptr;
    QAction *StartConversion1 = nullptr;
    QMenu *AfterDone1 = nullptr;
    QActionGroup *AfterDoneGroup = nullptr; // the six radio items, index order
    QAction *NoActions1 = nullptr;
    QAction *Exit3 = nullptr;
    QAction *OpenDestinationFolder1 = nullptr;
    QAction *ExitandOpenDestinaltionFolder1 = nullptr;
    QAction *RestartComputer1 = nullptr;
    QAction *ShutDown1 = nullptr;
    QMenu *Help1 = nullptr;
    QAction *HomePage1 = nullptr;
    QAction *ProductPage1 = nullptr;
    QAction *Help2 = nullptr;
    QAction *Email1 = nullptr;
    QAction *About1 = nullptr;

    // ---------------------------------------------------------------- Tray (pictures 0..10 of Tray_icon)
    QSystemTrayIcon *TrayIcon1 = nullptr; // hidden at load
    QVector<QPixmap> Tray_icon;
    QMenu *TrayPopupMenu2 = nullptr; // opened by the icon's handlers, never automatically
    QAction *OpenWindow1 = nullptr;
    QAction *Pause1 = nullptr;
    QAction *Exit2 = nullptr;

    // ---------------------------------------------------------------- Job list
    QTreeView *Tree1 = nullptr;
    jobs::JobModel *Tree1Model = nullptr;       // the rows of Tree1, one job record each
    QFrame *MAIN_LOGO = nullptr;               // shown while the list is empty
    TYCLButton *YCLButton_add = nullptr;       // on MAIN_LOGO
    TYCLButton *YCLButton_ADD1 = nullptr;
    TYCLButton *YCLButton_remove = nullptr;
    QPushButton *button_merge = nullptr;
    QPushButton *button_clip = nullptr;
    QPushButton *Button_Crop = nullptr;
    QPushButton *button_effect = nullptr;
    QPlainTextEdit *mmoLog = nullptr; // hidden: the probe's error texts
    QFileDialog *OpenDialog1 = nullptr;
    QMenu *TreePopupMenu = nullptr;
    QAction *ChangeProfile1 = nullptr;
    QAction *Effect1 = nullptr;
    QAction *AddClip1 = nullptr;
    QAction *AddCrop1 = nullptr;
    QAction *Remove1 = nullptr;
    QAction *INFO1 = nullptr;
    QAction *Clear2 = nullptr;
    QAction *CheckAll2 = nullptr;
    QAction *UncheckAll2 = nullptr;
    QVector<QPixmap> ImageList1; // row pictures: 0 file, 1 merge job
    QVector<QPixmap> ImageList2; // state pictures: 0 member, 1 Effect, 2 Merge, 3 Clip, 4 Crop, 5 detail

    // ---------------------------------------------------------------- Profiles (profiles/tform1_profilemenu.cpp)
    TYCLImage *profile_bar = nullptr;
    QPixmap profile_bak;          // three 21-pixel bands: normal, hovered, pressed
    QVector<QPixmap> ImageList3;  // category icons, image = Category - 1
    QVector<QPixmap> ROOTPRO;     // category item icons, image = menu position
    // Six category entries "R0".."R5", each with a submenu of the same name
    // holding the profile entries "C"/"H"/"U" + catalogue index.
    QMenu *PROMenu = nullptr;
    QPushButton *Button_profile = nullptr; // hidden
    QPushButton *Button_set = nullptr;     // "Advanced"
    enum class ProfileBand { Normal = 0, Hovered = 1, Pressed = 2 };
    void DrawProfileBar(ProfileBand band);
    // Connects "Change Profile", the "Profile" button and the menu's pop-up; runs once the controls exist.
    void setupProfileMenu();
    void BuildProfileMenu();
    // Owner drawing of every entry of PROMenu and its submenus.
    QSize MYMeasureItem(QAction *item);
    void MYDrawItem(QAction *item, QPainter &canvas, const QRect &rect, bool selected);
    void PROMENUClick(QAction *item);
    void profile_barMouseEnter();
    void profile_barMouseLeave();
    void profile_barMouseDown(Qt::MouseButton button);
    void profile_barMouseUp(Qt::MouseButton button);
    void ChangeProfile1Click();
    void Button_profileClick();
    // The submenu of the category at menu position 0..5, or null.
    QMenu *profileCategoryMenu(int position) const;
    // A profile entry (letter 'C', 'H' or 'U', catalogue index) at the end of a
    // category's submenu; null for an index the catalogue does not hold.
    QAction *AddProfileMenuItem(QMenu *category, QChar letter, int index);
    // Replaces the entries of the category at position with profile entries.
    void FillProfileCategory(int position, QChar letter, const QVector<int> &indexes);
    // "Recent" again from Recent_1 ... Recent_10 of Setup.ini.
    void RebuildRecentMenu();
    // The menu's and the quick selectors' state between events.
    profiles::ProfileMenuState &profileMenuState() const { return *m_profileMenuState; }

    // ------------------------------------------------ Profile settings and saved profiles (profiles/tform1_settings.cpp)
    void setupProfileSettings();
    void Button_setClick();
    void ProfileSettings1Click();
    void casdf1Click();
    // "User Defined" again from the saved slots, newest first, as "U" entries.
    void RebuildUserDefinedMenu();
    // The names of the profiles in the saved slots.
    QStringList SavedProfileNames() const;
    // The job's values as a new saved profile: User.ini, the catalogue and the
    // menu. With twenty profiles saved, the user is asked first whether the
    // oldest may go. False, with nothing changed, when the user keeps it or
    // User.ini cannot be written (the error is shown).
    bool SaveProfileAs(const jobs::TTree &job, const QString &name);

private:
    ProfileMenuAction *newMenuEntry(const QString &name, const QString &caption, QObject *parent);

    std::unique_ptr<profiles::ProfileMenuState> m_profileMenuState;

public:

    // ---------------------------------------------------------------- Quick selectors and output folder
    QComboBox *Video_size = nullptr;
    QComboBox *video_quality = nullptr;
    QComboBox *audio_quality = nullptr;
    QLineEdit *video_name1 = nullptr; // output folder, read-only
    QLineEdit *video_name = nullptr;  // hidden
    QLabel *Label3 = nullptr;         // hidden "Output Name:"
    TYCLButton *YCLButton5 = nullptr; // choose the output folder
    QPushButton *bsSkinButton1 = nullptr; // "Open"

    // ---------------------------------------------------------------- Job list handlers (jobs/tform1_joblist.cpp)
    // The open-file and folder dialogs; tests put their own choosers in place.
    // An empty answer means the user cancelled.
    std::function<QStringList()> ChooseFiles;
    std::function<QString(const QString &title, const QString &startFolder)> ChooseFolder;
    // The list's model, header and connections; runs once the controls exist.
    void setupJobList();
    void N1231Click();
    void YCLButton_addClick();
    void N34531Click();
    // A job row for the file the probe has open; returns the row.
    QModelIndex AddJobRow(const QString &fileName);
    // What the probe found in the file it has open, as a job record takes it.
    jobs::TProbeFacts OpenFileFacts() const;
    QString PreviewFileOf(const QModelIndex &Node) const;
    // The probe and label part of making F the preview file; false when the
    // probe is missing or fails unexpectedly.
    bool ChangePreviewFile(const QString &F);
    void Tree1Change(const QModelIndex &Node);
    void Tree1Click();
    void Tree1Checked(const QModelIndex &Node);
    bool Tree1FocusChanging(const QModelIndex &OldNode, const QModelIndex &NewNode);
    // Prepares TreePopupMenu for a right click on Node (may be invalid).
    QMenu *Tree1GetPopupMenu(const QModelIndex &Node);
    void Tree1AfterPaint();
    void YCLButton_removeClick();
    void Remove1Click();
    void Remove2Click();
    void Clear1Click();
    void Clear2Click();
    void SelectAll1Click();
    void CheckAll1Click();
    void UncheckAll1Click();
    void CheckAll2Click();
    void UncheckAll2Click();
    // The selected rows, column 0, in list order.
    QModelIndexList selectedRows() const;
    // The information dialog for the preview file (jobs/tform1_info.cpp).
    void setupInformation();
    void Information1Click();
    void INFO1Click();
    bool isAdding() const { return m_adding; }
    // The adding itself of Add Files and Add Folder, shared with files and
    // folders dropped on the list (jobs/tform1_drop.cpp).
    void AddFiles(const QStringList &files);
    void AddFolder(QString folder);
    // Where the add dialogs start: the folder last added from (Setup.ini), else
    // the user's Videos folder, else the home folder.
    QString AddStartFolder() const;
    void RememberAddFolder(const QString &folder);
    // Accepts files and folders dragged onto Tree1 or the empty-list panel.
    void setupJobListDrop();
    QFrame *DropHighlight = nullptr; // shown over the list while a drop is possible
    // Files and folders given on the command line or handed over by a second
    // copy: added as by Add Files and Add Folder as soon as the window is
    // shown and neither adding, converting nor showing a dialog (the list is
    // not changed during a run, nor under a dialog that makes rows on OK).
    void OpenPaths(const QStringList &files, const QStringList &folders);

    // ---------------------------------------------------------------- Kept job list (jobs/tform1_joblistfile.cpp)
    // The list as the last run left it, read in FormCreate once the catalogue
    // is there: rows, checks, settings; the interrupted run's outputs removed.
    void RestoreJobList();
    // What the list's view showed (focused and selected rows, unfolded rows,
    // scroll position, columns); once the window is shown and laid out.
    void RestoreJobListView();
    // Something in the list changed: the file is written within
    // JobListSaveDelayMs, one write for any number of changes meanwhile.
    void JobListChanged();
    // Writes the list now, when it differs from what was last written.
    void SaveJobList();
    // The list as the file keeps it.
    jobs::TJobListState JobListState() const;
    // The output each job of the running pass writes, by job Id; recorded
    // before the tasks start and forgotten when the job is done or the run ends.
    QMap<int32_t, QString> RunOutputs;
    void RecordRunOutputs();
    static constexpr int JobListSaveDelayMs = 1000;
    // Rows shown "Missing" whose file is back are opened again and take part again.
    void RecheckMissingSources();
    // The end of the program: a run cut short by closing leaves its outputs as
    // a stopped run does, and the list is written a last time.
    void KeepJobListAtClose();

    // ---------------------------------------------------------------- Quick selectors (profiles/tform1_selectors.cpp)
    void setupSelectors();
    void ApplyProfile(int P);
    void FillSelectors(jobs::TTree &J, int P);
    void ClearSelectors();
    void Video_sizeChange(QObject *Sender);
    // The job whose values the selectors and the settings dialog show (the one
    // last shown alone); null when they show none.
    jobs::TTree *SelectorJob();
    void YCLButton5Click();
    void bsSkinButton1Click();
    void video_nameChange();

private:
    void selectOnly(const QModelIndex &row);
    bool loadIntoProbe(const QString &fileName);
    void logProbeError(const QString &fileName);
    void closePreviewPlayer(bool wait);
    void resetPlayerControls();
    void scheduleAfterPaint();
    void setAllJobsChecked(bool checked);
    void onTree1SelectionChanged(const QItemSelection &selected);
    void onTree1ContextMenu(const QPoint &pos);

    QTimer *m_afterPaintTimer = nullptr;
    bool m_adding = false;
    bool m_stopAdding = false; // the window was closed while files were being added
    QStringList m_pendingFiles;   // OpenPaths waiting for the window to be free
    QStringList m_pendingFolders;
    QTimer *m_pendingTimer = nullptr;
    void addPendingPaths();
    void setupJobListFile();
    void showJobListNotice();
    QTimer *m_jobListTimer = nullptr;  // single shot: the pending write
    std::unique_ptr<jobs::JobListSaver> m_jobListSaver; // makes and writes the file's text on its own thread
    bool m_jobListRestoring = false;   // rows are being made from the file: nothing to write
    bool m_jobListKeep = true;         // false when an unreadable list could not be set aside
    bool m_jobListWriteFailed = false; // said once until a write succeeds again
    QString m_jobListNotice;           // shown over the window once it shows
    std::optional<int> m_jobListScroll; // the file's scroll position, until the first showing
    // The list as the file keeps it, the scroll position not yet shown included.
    jobs::TJobListState keptState() const;
    // Hands the list to the saver and returns at once; false when it is not kept.
    bool writeJobList();
    // A write ended (on the interface's thread): a failure is said once.
    void jobListWritten(bool ok, const QString &error);
    // Opens a row's source again and takes what the probe finds now; false
    // when it cannot be opened.
    bool refreshSource(const QModelIndex &index);
    // A job's source was replaced: edits that no longer fit it are shortened or
    // removed, with their rows, and a note under the job says so.
    void fitEditsToSource(const QModelIndex &job, const jobs::TTree &before);
    // ---------------------------------------------------------------- end of job list and selectors

public:
    // ---------------------------------------------------------------- Preview player
    QFrame *Panel1 = nullptr; // the player draws into this black panel
    QSlider *bsSkinSlider2 = nullptr;
    QFrame *PLAY_BAR = nullptr;
    QLabel *Label8 = nullptr; // position
    QLabel *Label9 = nullptr; // "/"
    QLabel *Label7 = nullptr; // duration
    TYCLButton *YCLButton_play = nullptr;
    TYCLButton *YCLButton_pause = nullptr;
    TYCLButton *YCLButton_stop = nullptr;
    TYCLButton *YCLButton_shot = nullptr;
    TYCLButton *YCLButton_open = nullptr; // snapshot folder
    QSlider *SOUND_VOL = nullptr;
    TYCLImage *SOUND_ON = nullptr;
    TYCLImage *SOUND_OFF = nullptr;

    // ---------------------------------------------------------------- Conversion run
    TYCLButton *YCLButton_RUN = nullptr;
    QTimer *Timer_merge = nullptr; // 500 ms, disabled at load
    QTimer *Timer_close = nullptr; // 1000 ms, disabled at load

    // ---------------------------------------------------------------- Run handlers (convert/tform1_run.cpp)
    // How many tasks the run converts at once (Preferences, "Simultaneous
    // conversions"), and the whole queue's progress and time left.
    int RunSlots = 1;
    convert::QueueEstimate RunQueue;
    // Starts RunQueue on the engine's tasks, `slotCount` at a time.
    void StartRunQueue(int slotCount);
    // Label1 while several conversions run at once.
    QString QueueText() const;
    // Set while the merge pass is built and run, and by stopping a run so that
    // no merge pass follows; cleared when the progress dialog closes.
    bool MergePass = false;
    // Connects the run button, the engine's events and the tray's "Pause";
    // called at the end of the constructor.
    void setupRun();
    void YCLButton_RUNClick();
    void StartConversion1Click();
    void FFVCLProgress(engine::TFFmpegVCL *Sender, engine::PProgressInfo Info);
    void FFVCLPreviewBitmap(engine::TFFmpegVCL *Sender, const engine::TPreviewInfo &Info);
    void FFVCLTerminate(engine::TFFmpegVCL *Sender, const engine::TTerminateInfo &Info);
    void Pause1Click();
    void Timer_mergeTimer();
    // "Current Clip [i/n]: " and the task's output file, shortened.
    QString CurrentClipText(int taskIndex) const;
    // What the option builders read, with CurrentJob as the job being built.
    convert::TBuildContext BuildContext() const;
    // The row, at any level, whose record has this Id (decimal text).
    QModelIndex FindJobRow(const QString &id) const;
    // The main window's controls while the modal progress dialog runs.
    void setMainWindowEnabled(bool enabled);
    // The end of a run on the progress dialog, the tray and the list.
    void ShowRunFinished();
    convert::FinishSound *finishSound() const { return m_finishSound.get(); }
    // Holds the output of a finished task against its job's device; a file
    // that would not play gets a "Device: ..." row under the job.
    void CheckJobOutput(const QModelIndex &jobRow, int taskIndex);
    // Removes the "Device: ..." and "Failed: ..." rows of a job (its output is about to be made anew).
    void RemoveOutputNoteRows(const QModelIndex &jobRow);
    // A row under the job, shown without unfolding it, its text across the columns.
    void AddNoteRow(const QModelIndex &jobRow, const QString &text);

private:
    void queueTerminate(const engine::TTerminateInfo &Info);

    // Both die before FFVCL (declared after it): the adapter must let go of the engine first.
    std::shared_ptr<FFVCLAdapter> m_runEvents;
    std::shared_ptr<convert::FinishSound> m_finishSound;
    QVector<engine::TTerminateInfo> m_notices; // arrived, not yet handled, in arrival order
    bool m_handlingNotice = false;
    // ---------------------------------------------------------------- end of run handlers

public:
    // ---------------------------------------------------------------- Merge (convert/tform1_merge.cpp)
    // The Ids of the merge jobs whose records MergeJobCopies holds, same order
    // (the hidden list box of the window).
    QStringList ListBox1;
    // Connects the Merge button and Tools > "Merge"; called by setupRun.
    void setupMerge();
    void button_mergeClick();
    void Merge1Click();
    // The job list made anew from the Merge dialog closed with OK.
    void RebuildMergedJobs();
    // The first pass of the merge job in row: one task per member writing a
    // temporary file. False when an output was refused (the start stops); a
    // member that cannot be opened leaves the merge job out of the run, with a message.
    bool AddMergeJobTasks(const QModelIndex &row);
    // A first-pass task ended: a member that did not finish keeps its merge
    // job out of the merge pass.
    void MergeMemberEnded(int taskIndex, bool finished);
    // Deletes the run's temporary merge files and forgets them.
    void RemoveMergeTemp();

private:
    void appendMergeMember(const QModelIndex &mergeRow, const QString &path);
    void appendEffectRows(const QModelIndex &job);

    jobs::TTree m_mergeScratch;    // the merge pass's job record, CurrentJob while it is built
    QStringList m_mergeFillers;    // silence and black pictures made for members without sound or pictures, this run
    QStringList m_failedMergeJobs; // Ids of merge jobs with a member that failed, this run
    // ---------------------------------------------------------------- end of merge

public:

    // ---------------------------------------------------------------- Commands, tray and after-done actions
    // (app/tform1_commands.cpp, app/tform1_tray.cpp)
    // Connects the menu and tray items; called at the end of the constructor.
    void setupCommands();
    // Connects the dialogs created after the main window (the After Done list).
    // Runs by itself when the event loop first turns; calling it again is harmless.
    void connectCommandWindows();
    // The after-done step at the end of a run: index of the Preferences list, 0..5.
    void RunAfterDoneAction(int index);
    // "ShutDown!" for one second, then restart (true) or power off (false).
    void ShutdownOrRestart(bool restart);
    void N5671Click();
    void Exit1Click();
    void NoActions1Click();
    void Exit3Click();
    void OpenDestinationFolder1Click();
    void ExitandOpenDestinaltionFolder1Click();
    void RestartComputer1Click();
    void ShutDown1Click();
    void HomePage1Click();
    void ProductPage1Click();
    void Help2Click();
    void Email1Click();
    void About1Click();
    void TrayIcon1MouseDown();
    void TrayIcon1MouseUp();
    void TrayIcon1DblClick();
    void OpenWindow1Click();
    void Exit2Click();
    // The progress dialog's "Background" button sends the program to the tray;
    // the icon's "Open Window" and double click bring it back.
    void sendToTray();
    void restoreFromTray();
    bool isInTray() const { return m_inTray; }
    // The one way the program ends, whatever its state (window shown, minimised
    // or in the tray, a run going or not): FormClose runs once, the tray icon
    // goes and the event loop is left, so the process ends and releases its
    // single-instance lock. Every exit command and the close timer call it.
    void EndProgram();
    bool isEnding() const { return m_ending; }
    // Whether the desktop has a notification area; tests put their own answer in place.
    std::function<bool()> TrayAvailable;
    // Leaves the application's event loop; tests record the call instead.
    std::function<void()> QuitApplication;
    QAction *SendToTray1 = nullptr; // File > "Send to Tray"
    void SendToTray1Click();
    // NoActions1 ... ShutDown1 by index 0..5.
    QAction *afterDoneItem(int index) const;
    // The Preferences list changed: its menu item follows.
    void ComboBox1Changed(int index);
    QWidget *shutdownNotice() const { return m_shutdownNotice; }

private:
    void setupTray();
    void chooseAfterDone(int index);
    void openShell(const QString &target);

    bool m_inTray = false;
    bool m_ending = false;
    QVector<QWidget *> m_trayMinimized; // windows minimised with the program, shown again on return
    QWidget *m_shutdownNotice = nullptr;
    // ---------------------------------------------------------------- end of commands, tray and after-done

public:
    // ---------------------------------------------------------------- Preview player (editors/tform1_player.cpp)
    int64_t PreviewDuration = 0; // of the last file opened while the clip editor was not showing
    // FFPlayer with the state of a slider drag, held by this window and the clip editor.
    editors::SharedPlayer &sharedPlayer() const { return *m_sharedPlayer; }
    PlayerDisplay *PlayerScreen = nullptr; // fills Panel1; the player draws into it
    // Connects the player's controls and events; called at the end of the constructor.
    void setupPlayer();
    bool ClipEditorShowing() const;
    // Preferences' "Deinterlace" for the player and the editors' pictures.
    engine::DeinterlaceMode PreviewDeinterlace() const;
    void YCLButton_playClick();
    void YCLButton_pauseClick();
    void YCLButton_stopClick();
    void YCLButton_shotClick();
    void YCLButton_openClick();
    void bsSkinSlider2Change(int value);
    // A change the user makes without holding the handle (a click in the
    // groove, the arrow and page keys, the wheel): a seek to that place.
    void bsSkinSlider2Action(int action);
    void bsSkinSlider2MouseUp();
    void SOUND_VOLChange(int value);
    void SOUND_ONClick();
    void SOUND_OFFClick();
    void FFPlayerFileOpen(engine::TFFPlayer *Sender, int64_t ADuration, int AFrameWidth, int AFrameHeight,
                          int &AScreenWidth, int &AScreenHeight);
    void FFPlayerPosition(engine::TFFPlayer *Sender, int64_t APTS);
    void FFPlayerState(engine::TFFPlayer *Sender, engine::TPlayState AState);

    // ---------------------------------------------------------------- Clip editor (editors/tform1_clip.cpp)
    void setupClip();
    void button_clipClick();
    void Clip1Click();
    void AddClip1Click();

    // ---------------------------------------------------------------- Frame effects (convert/tform1_effects.cpp)
    // Sets the engine's per-frame hook; called at the end of the constructor.
    void setupEffects();
    // Copies the effect settings of every row for the hook; runs on the
    // user-interface thread when a run starts, before any task runs.
    void snapshotEffectJobs();
    // The engine's per-frame hook, in the conversion thread.
    void FFVCLCustomHook(engine::TFFmpegVCL *Sender, engine::PHookInfo Info);

    // ---------------------------------------------------------------- Crop and effect editors (editors/tform1_editors.cpp)
    // Connects the Crop and Effect tiles and menu items; called at the end of the constructor.
    void setupEditors();
    void Button_CropClick();
    void Crop1Click();
    void AddCrop1Click();
    void button_effectClick();
    void Effects1Click();
    void Effect1Click();

private:
    std::shared_ptr<editors::SharedPlayer> m_sharedPlayer; // made with FFPlayer
    struct EffectRunState;
    std::shared_ptr<EffectRunState> m_effectRun;
    // ---------------------------------------------------------------- end of frame effects and editors

public:
    // ---------------------------------------------------------------- Keyboard (app/tform1_keyboard.cpp)
    // Menu shortcuts, the Tab order, names for screen readers; called at the end of the constructor.
    void setupKeyboard();

    // ---------------------------------------------------------------- Player keys (editors/tform1_playerkeys.cpp)
    // Watches the display, the slider and the player buttons for the player's keys.
    void setupPlayerKeys();
    // A key (no modifier) pressed on the player; true when it is one of the player's.
    bool PlayerKeyPress(int key);
    bool PlayerFileOpen() const;
    void PlayerPlayPause();
    void PlayerSeekBy(int64_t delta);
    void PlayerLastPicture();
    void PlayerStep(bool forward);
    // Where the player's keys seek through.
    void SeekPreviewTo(int64_t position);

    // ---------------------------------------------------------------- The run on the desktop (app/tform1_desktop.cpp)
    // Whether the main window or one of its dialogs is the active window.
    bool ProgramActive() const;
    // The run's tasks are made: the jobs in it are noted, the icon shows 0 %.
    void ReportRunStarted();
    // The run's progress (percent of the whole) while task taskIndex runs.
    void ReportRunProgress(int totalPercent, int taskIndex);
    // The whole run ended: the icon's progress goes; when the user is elsewhere
    // a notification tells how many of the run's jobs converted and failed.
    void ReportRunEnded();
    // The progress dialog closed (also after a stopped run).
    void ReportRunClosed();

    // ---------------------------------------------------------------- Size and place (app/tform1_layout.cpp, app/tform1.cpp)
    // Places the controls for the work area's size: the job list and the
    // player's picture grow with the window, the rest keeps its place. Today's
    // size, 824 x 528, is the smallest.
    void ArrangeControls();
    // The size, place and maximised state kept in Setup.ini [Window], fitted to
    // the screens there are now; nothing when none is kept (the window is centred).
    void RestoreWindowPlacement();
    // Keeps the window's size, place and maximised state in Setup.ini; a
    // failure to write is only logged (the window is closing).
    void SaveWindowPlacement();
    bool placementRestored() const { return m_placementRestored; }

private:
    // How a control follows the work area when the window grows. The player's
    // picture keeps its shape, so the player column widens as much as the picture
    // does; the job list takes the rest.
    struct Anchored {
        enum Kind {
            Sidebar,          // the player column: as high as the work area, as wide as the picture needs
            Picture,          // the player's picture: grows in both directions, same shape
            UnderPicture,     // slider, times, player buttons, volume: move down with the picture, centred under it
            ColumnWide,       // the rule and the caption of the tools: move down, as wide as the column
            ToolLeft,         // the left tool of a row: moves down, half the extra width
            ToolRight,        // the right tool of a row: moves down and right, half the extra width
            ColumnFoot,       // the product name: stays at the column's foot
            List,             // the job list: grows in both directions
            EmptyListPanel,   // over the list, inside the same margins
            BottomLeft,       // under the list, on its left edge
            BottomRight,      // under the list, on its right edge
            BottomWide,       // under the list, as wide as the list
        };
        QWidget *widget;
        QRect base; // at the smallest size
        Kind kind;
    };
    QVector<Anchored> m_anchored;
    QStringList m_runJobIds; // the jobs of the run going or last ended (their Ids), in task order
    QLabel *m_emptyListPicture = nullptr; // the picture of MAIN_LOGO, drawn for its size
    bool m_placementRestored = false;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void createMenus();    // app/tform1_layout.cpp
    void createControls(); // app/tform1_layout.cpp
    void failStartup();

    QString m_programDir;
    bool m_created = false;
    bool m_closed = false;
    bool m_shown = false; // the first showing ran FormShow; later ones (from the tray, restoring) do not
};
