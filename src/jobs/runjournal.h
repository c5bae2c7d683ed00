// What a conversion run is about to make on disk, written down before each
// file is made: every job's output, every temporary file (the first pass of a
// merge, the silence and black pictures it feeds in), and each job whose output
// was finished. The kept job list records the same outputs, but only once the
// run's tasks are built; the engine makes each output while its task is built,
// so a program killed between the two would leave files nobody removes.
//
// The journal ("JobListRun.json" beside "JobList.json") holds one JSON object
// per line and is only ever appended to while a run goes, so a kill at any
// moment leaves at most a torn last line, which the reader skips. The run's
// normal end removes it; a start that finds one hands what it holds to the
// restore rules of the kept list (PlanRestore), then removes it.
#pragma once

#include <QLatin1String>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace jobs {

inline constexpr QLatin1String RunJournalFileName{"JobListRun.json"};

// What a journal left by a run that never ended holds.
struct TRunJournalEntries {
    QMap<int32_t, QString> Outputs; // by job Id: the output the run was making
    QStringList Temporary;          // the run's temporary files
    QSet<int32_t> Finished;         // jobs whose output was finished
    bool isEmpty() const { return Outputs.isEmpty() && Temporary.isEmpty() && Finished.isEmpty(); }
};

class RunJournal final
{
  public:
    explicit RunJournal(QString programDir);

    QString path() const;

    // A run begins: an empty journal. False (with the reason) when it cannot be written.
    bool begin(QString *error = nullptr) const;
    // Written down before the file is made; false when the line could not be written.
    bool noteOutput(int32_t jobId, const QString &file) const;
    bool noteTemporary(const QString &file) const;
    // The job's output is complete: it is the user's from now on.
    bool noteFinished(int32_t jobId) const;
    // The run is over (its files kept or removed as a run that ended leaves them).
    void end() const;

    // What the journal holds (empty when there is none).
    TRunJournalEntries read() const;

  private:
    bool append(const QByteArray &line) const;

    QString m_programDir;
};

} // namespace jobs
