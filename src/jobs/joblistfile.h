// The job list kept on disk: every row with its record, check box and
// unfolding, the focused and selected rows, the scroll position and the
// columns, and what an unfinished run was writing. The main window writes it
// after every change (jobs/tform1_joblistfile.cpp) and reads it back at the
// next start, so that a closed window, a logout or a crash loses no job.
//
// The file is JSON ("JobList.json" in the program folder), written whole into
// a new file that then replaces the old one, so a reader only ever sees a
// complete list. A file that cannot be read as a list is set aside under a new
// name, never overwritten.
#pragma once

#include "jobs/runjournal.h"
#include "jobs/ttree.h"

#include <QByteArray>
#include <QHash>
#include <QLatin1String>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

namespace jobs {

// One row and the rows under it.
struct TSavedRow {
    TTree Record;
    bool Checkable = false;
    bool Checked = false;
    bool Expanded = false;
    // The source as it was when the row was saved (job and member rows):
    // size in bytes and modification time in ms since the epoch; -1 unknown.
    int64_t SourceSize = -1;
    int64_t SourceModified = -1;
    QVector<TSavedRow> Children;
};

// A row's place: its position among its parent's rows, from the top level down.
using TRowPath = QVector<int>;

struct TJobListState {
    QVector<TSavedRow> Jobs;
    int32_t NextJobId = 0;
    TRowPath Current; // the focused row; empty: none
    QVector<TRowPath> Selected;
    int Scroll = 0;    // the list's vertical scroll position
    QByteArray Header; // the columns' order and widths (the header's own saved state)
    // What the run going on when the list was saved writes: the output file of
    // each job (by Id) and the temporary merge files. Empty between runs.
    QMap<int32_t, QString> RunOutputs;
    QStringList RunTemporary;
};

// The file's text for a state.
QByteArray SerializeJobList(const TJobListState &state);

// The same text, made again only for the jobs that changed since the last
// call: the list is written after every change, and of thousands of jobs
// seldom more than a few change at once. Jobs are known by their Id.
class JobListText final
{
  public:
    QByteArray text(const TJobListState &state);

  private:
    struct Part {
        TSavedRow row;
        QByteArray text;
        uint64_t generation = 0; // the call that last used it
    };
    QHash<int32_t, Part> m_parts;
    uint64_t m_generation = 0;
};

// The state a file's text holds; nothing, with the reason in `error`, when the
// text is not a job list this program wrote (not JSON, another format or a
// newer version, a value of the wrong kind or out of range).
std::optional<TJobListState> ParseJobList(const QByteArray &text, QString *error = nullptr);

// What became of the file at start-up.
struct TJobListLoad {
    enum class Result { None, Loaded, SetAside, Unreadable };
    Result result = Result::None;
    TJobListState state; // when Loaded
    QByteArray text;     // when Loaded: the file's text
    QString setAsideAs;  // when SetAside: the file's new name
    QString reason;      // when SetAside or Unreadable
};

// Reads and writes the job list of the program in a program folder (its place: common::UserPath).
class JobListFile final
{
  public:
    explicit JobListFile(QString programDir);

    QString path() const;

    // Reads the file. A file that is not a job list is renamed (never
    // deleted) to a free name beside it; when even that fails the result is
    // Unreadable and the file stays where it is.
    TJobListLoad load() const;
    // Writes the text into a new file that then takes the list's name; false
    // (with the reason) when it could not be written. The old list is intact then.
    bool save(const QByteArray &text, QString *error = nullptr) const;

  private:
    QString m_programDir;
};

// Keeps one program folder's list on disk without making the interface wait:
// the text is made (again only for the jobs that changed) and written on a
// thread of its own, and only when it differs from the text last written.
// States handed over while a write goes on wait; only the newest is written.
class JobListSaver final
{
  public:
    explicit JobListSaver(QString programDir);
    // Writes what was handed over last.
    ~JobListSaver();
    JobListSaver(const JobListSaver &) = delete;
    JobListSaver &operator=(const JobListSaver &) = delete;

    // Hands the state over; returns at once.
    void save(TJobListState state);
    // Makes the text of a state the file already holds, without writing it,
    // so that the next save makes again only what changed meanwhile.
    void prepare(TJobListState state);
    // Waits until everything handed over is on disk; false (with the reason)
    // when the last write failed.
    bool flush(QString *error = nullptr);
    // The text the file holds now (read at start): the same text is not written again.
    void setWritten(QByteArray text);
    // After each write that was tried, on the saver's thread: whether it
    // succeeded, and why not.
    std::function<void(bool ok, const QString &error)> written;

  private:
    void work();

    struct Shared;
    std::unique_ptr<Shared> m;
};

// What the next start makes of a list saved by a program that did not end
// normally, and of sources that went or changed meanwhile. Pure rules: the
// file system is reached through the two functions given.
struct TFileFacts {
    bool exists = false;
    int64_t size = -1;
    int64_t modified = -1; // ms since the epoch
};

struct TRestorePlan {
    // Jobs whose run was cut short: "Converting" and "Waiting" become "Ready".
    int interruptedJobs = 0;
    // Files to delete: outputs of jobs that did not finish, temporary merge files.
    QStringList removeFiles;
    // Row paths (job or member rows) whose source is gone, and the job rows
    // that are missing because of them.
    QVector<TRowPath> missingRows;
    // Row paths whose source changed in size or time: probe them again.
    QVector<TRowPath> changedRows;
};

// Applies the rules to `state` (states reset, run lists emptied) and returns
// what remains to be done on disk. `journal` is what the cut-short run wrote
// down before making each file (runjournal.h); it adds to the list's own run
// lists, and a job it names finished keeps its output and is "Done".
// `programDir` bounds which files may be deleted: a temporary file of a merge
// only inside the program's merge folder, an output only when its name is one the
// output naming makes ("..._(new...)").
TRestorePlan PlanRestore(TJobListState &state, const QString &programDir,
                         const std::function<TFileFacts(const QString &)> &stat,
                         const TRunJournalEntries &journal = {});

// The facts of a file for PlanRestore and for saving.
TFileFacts StatFile(const QString &path);

// The row at a path, or null.
TSavedRow *RowAt(TJobListState &state, const TRowPath &path);

} // namespace jobs
