// The Merge dialog's lists and rules without widgets: the source files, the
// merged items with their files in joining order, which entry of each list is
// current or selected, and which buttons the user may press. The dialog shows
// this state and forwards its list events and button presses here.
#pragma once

#include "engine/options.h"
#include "jobs/ttree.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

namespace convert {

// One entry of a list: the text shown and the decimal job Id beside it.
struct TMergeEntry {
    QString Text;
    QString Id;
    bool operator==(const TMergeEntry &o) const { return Text == o.Text && Id == o.Id; }
};

// Which of the dialog's buttons are enabled.
struct TMergeButtons {
    bool Add = false;     // YCLButton_1
    bool TakeOut = false; // YCLButton2
    bool Merge = false;   // button_merge
    bool Split = false;   // button_split
    bool Up = false;      // Button_up
    bool Down = false;    // button_down
    bool operator==(const TMergeButtons &o) const
    {
        return Add == o.Add && TakeOut == o.TakeOut && Merge == o.Merge && Split == o.Split && Up == o.Up &&
               Down == o.Down;
    }
};

class MergeItems
{
  public:
    // ListBox1/ListBox11: files not in a merged item; several may be selected.
    QVector<TMergeEntry> Sources;
    QVector<bool> SourceSelected; // parallel to Sources
    int SourceCurrent = -1;
    // ListBox2/ListBox22: the merged items by name; one may be selected.
    QVector<TMergeEntry> Items;
    int ItemSelected = -1;
    // MergeClipLists/MergeClipIdLists: each item's files in joining order.
    QVector<QStringList> ClipLists;
    QVector<QStringList> ClipIdLists;
    // ListBox3/ListBox33: the files of CurrentMergedItem; one may be current.
    QVector<TMergeEntry> Files;
    int FileCurrent = -1;
    int CurrentMergedItem = -1;
    // Grows with every Merge and is never reset, so names are not reused.
    int NextItemNumber = 1;
    TMergeButtons Buttons;
    // The Ids of the job rows the dialog was filled with (its sources and the
    // merge jobs behind its items): OK may take over only these rows. A row
    // made while the dialog was open was never shown in it.
    QStringList Shown;

    // Empties every list (the dialog is filled anew each time it opens).
    void clear();
    void addSource(const QString &path, const QString &id);
    // An existing merge job: its name, Id and members.
    void addItem(const QString &name, const QString &id, const QStringList &paths, const QStringList &ids);

    // List events.
    void activate();    // FormActivate
    void sourceEnter(); // ListBox1Enter
    void sourceClick(); // ListBox1ListBoxClick (after SourceSelected/SourceCurrent changed)
    void itemEnter();   // ListBox2Enter
    void itemClick();   // ListBox2ListBoxClick (after ItemSelected changed)
    void fileClick();   // ListBox3Enter and ListBox3ListBoxClick (after FileCurrent changed)
    void setSourceSelection(const QVector<bool> &selected, int current);

    // Buttons; each does nothing when its conditions do not hold.
    void merge(int32_t &nextJobId); // button_mergeClick: Merged Item N from the selected sources
    void split();                   // button_splitClick
    void add();                     // YCLButton_1Click
    void takeOut();                 // YCLButton2Click
    void moveUp();                  // Button_upClick
    void moveDown();                // button_downClick
    // The in-place editor left: the name is taken as typed unless it is no
    // name for an output file (MergeItemNameAllowed); then the old one stays.
    bool rename(int item, const QString &name);

    int selectedSourceCount() const;

  private:
    void showItemFiles(int item);
    void storeItemFiles();
};

// An item's name becomes its output file's name: limited like a profile's
// name, so that with "_(new_N)" and the extension it always fits the file
// system's 255 bytes.
inline constexpr int MaxMergeItemNameLength = 60;

// Whether a typed item name can name an output file: not blanks only, at most
// MaxMergeItemNameLength characters, no control characters (a "/" is allowed:
// as on the list, the output takes the part after it).
bool MergeItemNameAllowed(const QString &name);

// A merge job's name: its file-name part (after the last separator).
QString MergeFileNamePart(const QString &name);
// "%.2d:%.2d:%.2d" of a duration in microseconds (unknown counts as 0).
QString MergeDurationText(int64_t durationUs);

// The merge job's figures taken from its members (the probe's records):
// Duration and its text summed, HasVideo when any member has pictures, the
// first member's frame size. Unknown member durations count as 0.
void SumMergeMembers(jobs::TTree &mergeJob, const QVector<jobs::TTree> &members);

// The temporary files of one merge job are joined by stream copy, so they
// must agree in every stream parameter whatever their sources were: a setting
// the profile leaves to the source is fixed here for every member alike.
void FixMergeMemberOutput(engine::TOutputOptions &options);

// A 16-bit mono PCM WAV file of silence, durationUs long (44100 Hz).
bool WriteSilenceWav(const QString &path, int64_t durationUs);

// A small black picture (PPM); the conversion scales it to the output's frame.
bool WriteBlackPicture(const QString &path);
// The input options that show that picture over and over for durationUs, at
// the output's frame rate (25 when the output keeps the source's rate).
QString BlackPicturesInputOptions(int64_t durationUs, const QString &frameRate);

} // namespace convert
