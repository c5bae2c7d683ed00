// Putting a checked update into the program folder so that it can always be
// finished or undone, whenever the process doing it is stopped.
//
// Before the first file is touched, a journal (Update.journal) is written and
// synced: every file the update puts in place, whether it replaces an earlier
// file and where that file is kept meanwhile (Update/.backup/<n>), the folders
// the update makes and the lines it adds to Uninstall.txt. Each file is then
// moved from the staging folder into place with one rename, its earlier file
// kept under a second name first. Whoever finds the journal next (Upgrade, or
// the converter as it starts) replays it: when every file of the release is
// there, either still staged or already in place, and matches the signed
// description, the update is finished; otherwise every earlier file is put
// back. Either way Update.result says what happened, and the staging folder,
// Update.dat and at last the journal go. Every step of a replay can be done
// again, so a replay stopped half-way is replayed in turn.
#pragma once

#include "common/releasemanifest.h"

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>

namespace common::update {

inline constexpr QLatin1String JournalName{"Update.journal"};
// The journal is written here first and renamed over JournalName once synced.
inline constexpr QLatin1String JournalDraftName{"Update.journal.new"};
// Inside the staging folder: the earlier files, kept until the update is over.
inline constexpr QLatin1String BackupFolder{".backup"};

struct TJournal {
    enum class State {
        Replacing,   // files are being put in place
        RollingBack, // the earlier files are being put back
        Complete,    // every file is in place; only the staging folder is left to remove
        RolledBack,  // every earlier file is back; the same
    };
    struct TFile {
        QString path;          // relative to the program folder
        bool replaces = false; // an earlier file was there; it is kept at backup
        QString backup;        // relative to the program folder
    };
    State state = State::Replacing;
    QString programName; // the program to start again afterwards
    QString version;     // the release's version
    QString reason;      // why it is being rolled back
    QVector<TFile> files;
    QStringList folders; // made for the update's files, parents first, relative
    QStringList listed;  // the lines the update adds to Uninstall.txt
};
QByteArray JournalText(const TJournal &journal);
// Nothing for a text that is not a journal or names anything but release
// paths, their backups and their folders.
std::optional<TJournal> ParseJournal(const QByteArray &text);

// Update.result: what the converter says about the last update at its next
// start. One line: the reason an update was not applied, or, after "applied"
// and a tab, the note that an interrupted update was finished.
struct TResult {
    bool applied = false;
    QString text;
};
QByteArray ResultText(const TResult &result);
TResult ParseResult(const QByteArray &bytes);

// The update's files in one program folder.
class TUpdateFolder final
{
  public:
    explicit TUpdateFolder(const QString &programDir);

    // Called after every change made on disk (a test stops the process there).
    std::function<void()> afterStep;

    // Puts the staged files of a release, checked against its signed
    // description, in place. On a failure every earlier file is put back, why
    // says what went wrong and Update.result says it too. Either way the
    // staging folder and Update.dat go.
    bool apply(const release::TRelease &accepted, const QString &programName, QString *why);

    struct TReplay {
        enum class Kind {
            None,       // no journal
            Finished,   // the interrupted update was finished
            RolledBack, // it was undone
            Cleaned,    // it was over already; its leftovers went
        };
        Kind kind = Kind::None;
        QString programName;
        QStringList changed; // the files the replay put in place or back (full paths)
    };
    // Replays the journal an interrupted update left, if any.
    TReplay replay();

    bool hasJournal() const;
    // Removes Update.dat and the staging folder (a link in its place as a link).
    void removeUpdateFiles() const;
    void writeResult(const TResult &result) const;
    void removeResult() const;

    // path (full, clean) lies inside the program folder and no folder on the way
    // is a link leading elsewhere.
    bool insideProgramFolder(const QString &path) const;
    QString stagingFolder() const;
    // Where a release file waits for Upgrade.
    QString stagedPath(const QString &relative) const;

  private:
    QString full(const QString &relative) const;
    void step() const;
    bool writeJournal(const TJournal &journal, QString *why) const;
    // The lines the update adds to Uninstall.txt: its new files and folders not listed yet.
    QStringList linesToList(const TJournal &journal) const;
    void changeUninstallList(const QStringList &add, const QStringList &remove) const;
    bool moveAll(const TJournal &journal, QStringList *changed, QString *why) const;
    // Puts every earlier file back; the files that could not be are in lost.
    void rollBack(TJournal journal, QStringList *changed, QStringList *lost) const;
    // Marks the journal done, removes the staging folder and Update.dat, then the journal.
    void closeJournal(TJournal journal, TJournal::State state) const;
    // Every file of the journal is there, staged or in place, as the staged signed description names it.
    bool finishable(const TJournal &journal, QString *why) const;

    QString m_dir;       // without a trailing separator
    QString m_canonical; // the same with links resolved
};

} // namespace common::update
