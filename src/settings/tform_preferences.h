// The Preferences dialog. Its controls are the program's in-memory settings:
// the run, the player and the update schedule read them, never the file. Each
// control stores its own Setup.ini key the moment it changes.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TYCLButton;

namespace settings {
class RadioGroup;
class SetupIni;
} // namespace settings

// The dialog's values at its last activation, put back by "Cancel". The
// snapshot count is left out on purpose: a count reset meanwhile stays reset.
struct tsave {
    int32_t AfterDone = 0;
    int32_t ThreadMode = 3;
    QString Snapshot;
    int32_t Snapshot_format = 0;
    QString SoundFile;
    bool Sound = true;
    bool ClipMode = true;
    bool Update = true;
    int32_t Autoupdate = 1;
    bool ShowSplash = true;
    int32_t Simultaneous = 1;
    int32_t Deinterlace = 0;
};

class TForm_Preferences : public QDialog
{
    Q_OBJECT

  public:
    explicit TForm_Preferences(QString programDir, QWidget *parent = nullptr);

    // The cores conversions can share: the top of "Simultaneous conversions".
    static int cores();

    const QString &programDir() const { return m_programDir; }
    const tsave &savedValues() const { return m_saved; }

    // Copies the current values into the snapshot; runs when the dialog
    // becomes the active window after being shown.
    void FormActivate();

    // Folder and file choosers; an empty result means the user cancelled.
    // Replaceable so that the choice can be made without a modal dialog.
    std::function<QString(QWidget *parent, const QString &startFolder)> pickFolder;
    std::function<QString(QWidget *parent, const QString &startFile)> pickSoundFile;

    // The in-memory settings.
    QComboBox *ComboBox1 = nullptr;              // after-done action, 0..5 (no key)
    QCheckBox *splash_check = nullptr;           // ShowSplash: "Show splash at start"
    settings::RadioGroup *grpPriority = nullptr; // ThreadMode
    QLineEdit *Edit2 = nullptr;                  // Snapshot
    TYCLButton *YCLButton1 = nullptr;            // browse for the snapshot folder
    QPushButton *bsSkinButton4 = nullptr;        // "Open"
    QComboBox *ComboBox2 = nullptr;              // Snapshot_format
    QSpinBox *Edit4 = nullptr;                   // Snapshot_count
    QPushButton *bsSkinButton1 = nullptr;        // "Zero"
    QCheckBox *Sound_complete = nullptr;         // Sound
    QLineEdit *Edit3 = nullptr;                  // SoundFile
    TYCLButton *YCLButton2 = nullptr;            // browse for the sound file
    QRadioButton *Clip_1 = nullptr;              // ClipMode true: "Accuracy"
    QRadioButton *Clip_2 = nullptr;              // "Speed"
    QCheckBox *update_check = nullptr;           // Update
    QComboBox *ComboBox3 = nullptr;              // Autoupdate
    QSpinBox *Simultaneous = nullptr;            // Simultaneous: conversions at once, 1 ... cores
    QComboBox *Deinterlace = nullptr;            // Deinterlace: "Automatic", "Always", "Never"
    QPushButton *Button_now = nullptr;           // "Update Now"
    QPushButton *DefaultButton = nullptr;
    QPushButton *Button_OK = nullptr;
    QPushButton *button_cancel = nullptr;

    static QStringList afterDoneItems();

  public slots:
    void ComboBox1Change();
    void grpPriorityClick();
    void Edit2Change();
    void ComboBox2Change();
    void Edit4Change();
    void Sound_completeClick();
    void Edit3Change();
    void Clip_1Click();
    void update_checkClick();
    void ComboBox3Change();
    void splash_checkClick();
    void SimultaneousChange();
    void DeinterlaceChange();
    void YCLButton1Click();
    void bsSkinButton4Click();
    void bsSkinButton1Click();
    void YCLButton2Click();
    void DefaultButtonClick();
    void button_cancelClick();
    void Button_OKClick();
    void Button_nowClick();

  public:
    // The automatic check, in the background: the description is fetched while
    // the program goes on, and once it has arrived and mayShow() allows a
    // message, the check goes on as "Update Now" does with this dialog hidden.
    // Without an update key nothing is fetched.
    void StartAutomaticCheck(std::function<bool()> mayShow);

  public slots:
    // Escape and the window manager's close request mean "Cancel".
    void reject() override;

  signals:
    // The after-done choice changed (by the user or by code); the main menu's
    // After Done items follow it.
    void afterDoneChanged(int index);

  protected:
    bool event(QEvent *e) override;
    void hideEvent(QHideEvent *e) override;

  private:
    void buildControls();
    void connectControls();
    void FormCreate();

    // Code-driven changes: set the control without re-entering its handler,
    // then run the handler's effect once, stored or not.
    enum class Store { No, Yes };
    void setAfterDone(int index);
    void setThreadMode(int mode, Store store);
    void setSnapshotFolder(const QString &folder, Store store);
    void setSnapshotFormat(int format, Store store);
    void setSnapshotCount(int count, Store store);
    void setSound(bool on, Store store);
    void setSoundFile(const QString &file, Store store);
    void setClipMode(bool accuracy, Store store);
    void setUpdate(bool on, Store store);
    void setAutoupdate(int interval, Store store);
    void setShowSplash(bool on, Store store);
    void setSimultaneous(int count, Store store);
    void setDeinterlace(int choice, Store store);

    void applySoundEnabling();
    void applyUpdateEnabling();

    // Runs one write; a failure is reported and the control keeps its value.
    void store(const std::function<void(settings::SetupIni &)> &write);
    // Groups the writes of "Default" and "Cancel" so that a file that cannot
    // be written is reported once, not once per key.
    void beginBatch();
    void endBatch();

    // The update check once the description (or nothing) has arrived: the
    // messages, the notes, the link or the download list. True when the update
    // dialog is to be shown.
    bool offerUpdate(const std::optional<QByteArray> &body, const QByteArray &key, bool manual);
    // The automatic check's description has arrived (or not): on with the
    // check once mayShow() allows, unless a newer check has answered already.
    void finishAutomaticCheck(int serial, const QByteArray &key, const std::function<bool()> &mayShow,
                              const std::optional<QByteArray> &body);
    // The update key of Product.ini as bytes; empty when none is usable.
    QByteArray publisherKey() const;

    QString m_programDir;
    int m_checkSerial = 0; // a newer check makes a waiting automatic one stale
    tsave m_saved;
    bool m_activatedSinceShown = false;
    int m_batchDepth = 0;
    QStringList m_batchErrors;
};
