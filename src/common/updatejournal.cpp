/*
 * Replaces installed files with staged ones so that an interruption can be finished or undone
 * later. apply plans the update, writes the plan to a journal and only then changes installed
 * files: moveAll renames the staged files into place, rollBack brings the earlier ones back.
 * replay takes up a journal left behind and goes forward if the signed description and the files
 * still agree, otherwise back. Progress is not recorded per file: a file still in the staging
 * folder has not been moved yet. The journal goes last, after the staging folder.
 */
#include "common/updatejournal.h"

#include "common/productini.h"
#include "common/uninstallfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common::update {
namespace {

namespace uninstallfile = common::uninstallfile;

const QByteArray JournalHeader = "Veltrano update journal 1";
const QByteArray AppliedTag = "applied\t";
// A journal names the files of one release; no program comes near this.
constexpr qint64 MaxJournalBytes = 16 * 1024 * 1024;

struct TStateName {
    TJournal::State state;
    const char *name;
};
// These names are the journal's form on disk, used for writing and reading alike. Renaming one
// makes a journal left by an earlier run unreadable.
constexpr TStateName StateNames[] = {
    {TJournal::State::Replacing, "replacing"},
    {TJournal::State::RollingBack, "rolling-back"},
    {TJournal::State::Complete, "complete"},
    {TJournal::State::RolledBack, "rolled-back"},
};

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// lstat does not follow links, so a link counts as present even when its target is gone. Any
// failure of the call counts as absent.
bool present(const QString &path)
{
    struct stat st {
    };
    return ::lstat(native(path).constData(), &st) == 0;
}

// Unlike present, this turns down a link, even one that leads to a regular file.
bool isPlainFile(const QString &path)
{
    struct stat st {
    };
    return ::lstat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder's entry reaches the disk (a rename or removal in it is kept).
void syncFolder(const QString &folder)
{
    // Best effort: no result is reported, and callers go on either way.
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so the loop continues from what is done. A call
        // broken off by a signal is repeated, and a result of 0 counts as failure so that the loop
        // cannot run forever.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

// A second name for a file (a hard link), or where the file system has none,
// a synced copy; a link is kept as a link.
bool keepCopy(const QString &from, const QString &to)
{
    const QByteArray source = native(from);
    const QByteArray target = native(to);
    // Nothing here overwrites an existing target: link, symlink and the exclusive open below all
    // fail on one. Callers therefore remove a left-over target first.
    if (::link(source.constData(), target.constData()) == 0) {
        return true;
    }
    struct stat st {
    };
    if (::lstat(source.constData(), &st) != 0) {
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        QByteArray raw(4096, '\0');
        const ssize_t n = ::readlink(source.constData(), raw.data(), size_t(raw.size()));
        // readlink does not say when it cuts a long target, so a result that fills all 4096 bytes
        // is treated as a failure.
        return n > 0 && n < raw.size() && ::symlink(raw.left(n).constData(), target.constData()) == 0;
    }
    const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    // The copy stays private to its owner while it is being filled and receives the source's mode
    // only once it is complete.
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    QByteArray buffer(1 << 16, '\0');
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Zero bytes mean the end of the source, a negative count a read error.
            ok = n == 0;
            break;
        }
        ok = writeAll(out, buffer.left(n));
    }
    // The copy keeps the file's mode: it may come back in its place.
    ok = ok && ::fchmod(out, st.st_mode & 07777) == 0 && ::fsync(out) == 0;
    ::close(in);
    if (out >= 0) {
        ::close(out);
    }
    if (!ok) {
        ::unlink(target.constData());
    }
    return ok;
}

// The index counts every file of the journal, added ones too: when file 0 is new and file 1
// replaces one, the backup is number 1. ParseJournal builds the name again from the position and
// refuses any other, so a journal cannot direct a roll-back to some other file.
QString backupOf(qsizetype index)
{
    return QStringLiteral("%1/%2/%3").arg(release::StagingFolder, BackupFolder).arg(index);
}

// The folders of a relative path, nearest first ("data/a/b.dat": data/a, data).
QStringList foldersOf(const QString &path)
{
    QStringList out;
    // The path must be relative: the loop ends at ".", which is what the topmost folder has as its
    // parent.
    for (QString folder = QFileInfo(path).path(); folder != QLatin1String("."); folder = QFileInfo(folder).path()) {
        out.append(folder);
    }
    return out;
}

} // namespace

QByteArray JournalText(const TJournal &journal)
{
    // Each further line is a key, a blank and a value, which ParseJournal splits at the first
    // blank. Only the reason is free text, so it is reduced to one line, as a line feed in it
    // would begin a new entry.
    QByteArray text = JournalHeader + '\n';
    for (const TStateName &s : StateNames) {
        if (s.state == journal.state) {
            text += QByteArray("state ") + s.name + '\n';
        }
    }
    text += "program " + journal.programName.toUtf8() + '\n';
    text += "version " + journal.version.toUtf8() + '\n';
    if (!journal.reason.isEmpty()) {
        text += "reason " + journal.reason.simplified().toUtf8() + '\n';
    }
    for (const QString &folder : journal.folders) {
        text += "folder " + folder.toUtf8() + '\n';
    }
    for (const TJournal::TFile &file : journal.files) {
        text += file.replaces ? "replace " + file.path.toUtf8() + '\t' + file.backup.toUtf8() + '\n'
                              : "add " + file.path.toUtf8() + '\n';
    }
    for (const QString &line : journal.listed) {
        text += "listed " + line.toUtf8() + '\n';
    }
    return text;
}

std::optional<TJournal> ParseJournal(const QByteArray &text)
{
    if (!text.endsWith('\n')) {
        return std::nullopt; // cut short
    }
    // The text ends with a line feed, so the split leaves an empty last piece, which is dropped.
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast();
    if (lines.isEmpty() || lines.first() != JournalHeader) {
        return std::nullopt;
    }
    TJournal journal;
    bool haveState = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i));
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        if (space <= 0) {
            return std::nullopt;
        }
        const QString key = line.left(space);
        const QString value = line.mid(space + 1);
        // A second state, program, version or reason line finds its value already set, fails this
        // chain's tests and ends in the final refusal. An unknown key ends there too.
        if (key == QLatin1String("state") && !haveState) {
            for (const TStateName &s : StateNames) {
                if (value == QLatin1String(s.name)) {
                    journal.state = s.state;
                    haveState = true;
                }
            }
            if (!haveState) {
                return std::nullopt;
            }
        } else if (key == QLatin1String("program") && journal.programName.isEmpty()) {
            journal.programName = value;
        } else if (key == QLatin1String("version") && journal.version.isEmpty()) {
            journal.version = value;
        } else if (key == QLatin1String("reason") && journal.reason.isEmpty()) {
            journal.reason = value;
        } else if (key == QLatin1String("folder")) {
            journal.folders.append(value);
        } else if (key == QLatin1String("add") || key == QLatin1String("replace")) {
            TJournal::TFile file;
            file.replaces = key == QLatin1String("replace");
            if (file.replaces) {
                const qsizetype tab = value.indexOf(QLatin1Char('\t'));
                if (tab < 0) {
                    return std::nullopt;
                }
                file.path = value.left(tab);
                file.backup = value.mid(tab + 1);
                // Backups are numbered by the file's place in the journal, nothing else.
                if (file.backup != backupOf(journal.files.size())) {
                    return std::nullopt;
                }
            } else {
                file.path = value;
            }
            if (!release::IsReleasePath(file.path)) {
                return std::nullopt;
            }
            // A path may occur once. Two entries for one file would have two backups, and the
            // second would hold the new file instead of the earlier one.
            for (const TJournal::TFile &other : journal.files) {
                if (other.path == file.path) {
                    return std::nullopt;
                }
            }
            journal.files.append(file);
        } else if (key == QLatin1String("listed") && !value.isEmpty()) {
            journal.listed.append(value);
        } else {
            return std::nullopt;
        }
    }
    // The program name is passed on to the caller of replay, so it is held to a single name
    // without a folder part.
    const bool plainProgram = !journal.programName.isEmpty() && !journal.programName.contains(QLatin1Char('/')) &&
                              journal.programName != QLatin1String(".") && journal.programName != QLatin1String("..");
    if (!haveState || !plainProgram || journal.version.isEmpty()) {
        return std::nullopt;
    }
    // A folder is one the update's files need, nothing else.
    for (const QString &folder : journal.folders) {
        bool needed = false;
        for (const TJournal::TFile &file : journal.files) {
            needed = needed || foldersOf(file.path).contains(folder);
        }
        if (!needed) {
            return std::nullopt;
        }
    }
    return journal;
}

QByteArray ResultText(const TResult &result)
{
    // simplified turns tabs and line feeds into blanks, so a message can never begin with
    // AppliedTag by itself. ParseResult therefore sees the tag only where applied was set.
    return (result.applied ? AppliedTag : QByteArray()) + result.text.simplified().toUtf8() + '\n';
}

TResult ParseResult(const QByteArray &bytes)
{
    TResult result;
    QByteArray text = bytes;
    if (text.startsWith(AppliedTag)) {
        result.applied = true;
        text.remove(0, AppliedTag.size());
    }
    result.text = QString::fromUtf8(text).simplified();
    return result;
}

// m_dir is the clean absolute path that names are built from and compared with. m_canonical has
// links resolved and is empty when the folder does not exist, in which case insideProgramFolder
// refuses every path.
TUpdateFolder::TUpdateFolder(const QString &programDir)
    : m_dir(QDir::cleanPath(QDir(programDir).absolutePath())), m_canonical(QFileInfo(m_dir).canonicalFilePath())
{
}

QString TUpdateFolder::full(const QString &relative) const
{
    return m_dir + QLatin1Char('/') + relative;
}

QString TUpdateFolder::stagingFolder() const
{
    return full(release::StagingFolder);
}

QString TUpdateFolder::stagedPath(const QString &relative) const
{
    return stagingFolder() + QLatin1Char('/') + release::StagedFiles + QLatin1Char('/') + relative;
}

// Runs the hook, if one is set, after a change on disk. The state at such a point must be one that
// replay can take up.
void TUpdateFolder::step() const
{
    if (afterStep) {
        afterStep();
    }
}

bool TUpdateFolder::insideProgramFolder(const QString &path) const
{
    // First a test of the text alone. The path must already be clean, so no ".." is left in it,
    // and the slash after m_dir keeps "/opt/v2/x" from passing as a path in "/opt/v". The last
    // part is not resolved: a link there is itself replaced by the rename, not followed.
    if (!QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path || !path.startsWith(m_dir + QLatin1Char('/')) ||
        path.size() <= m_dir.size() + 1) {
        return false;
    }
    // No folder on the way may be a link that leads elsewhere: the nearest
    // existing parent must resolve inside the program folder.
    QString parent = QFileInfo(path).absolutePath();
    // Folders that the update has yet to create are climbed over: for "/opt/v/data/new/x" with
    // only data present, the folder examined is "/opt/v/data".
    while (!QFileInfo::exists(parent) && parent.size() > m_dir.size()) {
        parent = QFileInfo(parent).absolutePath();
    }
    const QString real = QFileInfo(parent).canonicalFilePath();
    return !m_canonical.isEmpty() && (real == m_canonical || real.startsWith(m_canonical + QLatin1Char('/')));
}

bool TUpdateFolder::hasJournal() const
{
    return present(full(JournalName));
}

bool TUpdateFolder::writeJournal(const TJournal &journal, QString *why) const
{
    const QString draft = full(JournalDraftName);
    const QByteArray text = JournalText(journal);
    // The text is written to a draft, synced and then renamed, so the journal's name stands for
    // the old text or the new one, never for a part. The sync has to come before the rename:
    // otherwise a power loss could leave the name on a file whose bytes never reached the disk. A
    // link at the draft's name makes the open fail.
    const int fd = ::open(native(draft).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    bool ok = fd >= 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    if (fd >= 0) {
        // close stands first in the expression so that it runs even after a failed write. Its own
        // error counts as well, since it can report a write that failed late.
        ok = ::close(fd) == 0 && ok;
    }
    ok = ok && ::rename(native(draft).constData(), native(full(JournalName)).constData()) == 0;
    if (!ok) {
        *why = QStringLiteral("cannot write %1: %2").arg(full(JournalName), systemError());
        ::unlink(native(draft).constData());
        return false;
    }
    // Without this the rename itself might not outlast a power loss, while the changes to
    // installed files that follow it might.
    syncFolder(m_dir);
    return true;
}

// Gives only the lines the list does not have yet. They are stored in the journal, so a roll-back
// takes out what this update added and leaves older lines alone. The journal's files and folders
// must be complete before the call.
QStringList TUpdateFolder::linesToList(const TJournal &journal) const
{
    const QString path = full(QLatin1String(uninstallfile::ListName));
    if (QFileInfo(path).isSymLink()) {
        return {};
    }
    const std::optional<QStringList> lines = uninstallfile::ReadList(path);
    if (!lines) {
        return {}; // not an installed copy (a build's program folder): nothing to record
    }
    // Compared where the list stands now, whatever folder it was written in.
    const QStringList listed = uninstallfile::Rebased(*lines, m_dir);
    QStringList fresh;
    for (const TJournal::TFile &file : journal.files) {
        if (!file.replaces) {
            fresh.append(full(file.path));
        }
    }
    // New folders deepest first, so that each is empty by the time the uninstaller gets to it.
    for (auto it = journal.folders.crbegin(); it != journal.folders.crend(); ++it) {
        fresh.append(QStringLiteral("<DIR>") + full(*it));
    }
    QStringList out;
    for (const QString &line : fresh) {
        if (!listed.contains(line)) {
            out.append(line);
        }
    }
    return out;
}

// Can be repeated without harm: a line already present is not added again, and a missing one is
// not missed. A failure is at most a warning and does not stop the update, whose files matter more
// than the list.
void TUpdateFolder::changeUninstallList(const QStringList &add, const QStringList &remove) const
{
    if (add.isEmpty() && remove.isEmpty()) {
        return;
    }
    const QString path = full(QLatin1String(uninstallfile::ListName));
    QFile file(path);
    if (QFileInfo(path).isSymLink() || !file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    std::optional<QStringList> lines = uninstallfile::ParseList(bytes);
    if (!lines) {
        qWarning("%s is not an uninstall list; the files the update adds are not in it.", qPrintable(path));
        return;
    }
    const QStringList before = *lines;
    for (const QString &line : remove) {
        // Going backwards keeps the indexes still to be visited valid after a removal. Stopping at
        // 1 protects the header.
        for (qsizetype i = lines->size() - 1; i >= 1; --i) {
            if (lines->at(i) == line) {
                lines->removeAt(i);
            }
        }
    }
    // Files go before the first folder entry, so that their folders are empty
    // by the time the uninstaller gets to them.
    qsizetype at = 1;
    // With the header, two files and a folder line, at ends as 3. The new lines go in from there
    // in the order given, ahead of the folders already listed.
    while (at < lines->size() &&
           uninstallfile::ClassifyLine(lines->at(at)).kind == uninstallfile::EntryKind::File) {
        ++at;
    }
    for (const QString &line : add) {
        if (!lines->contains(line)) {
            lines->insert(at++, line);
        }
    }
    if (*lines == before) {
        return;
    }
    // The list keeps its kind of line end. One CR LF anywhere is enough to write all lines with CR
    // LF.
    const QByteArray lineEnd = bytes.contains("\r\n") ? "\r\n" : "\n";
    // QSaveFile collects the text in a temporary file and commit puts it in place, so a failed
    // write leaves the old list as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(lines->join(QString::fromLatin1(lineEnd)).toUtf8() + lineEnd) < 0 || !out.commit()) {
        qWarning("Cannot write %s: %s", qPrintable(path), qPrintable(out.errorString()));
        return;
    }
    step();
}

// Handles each file in a fixed order: its folders, the backup of the earlier file, then the
// rename. The rename both installs the file and takes it out of staging, so a second run over the
// same journal skips what is done and continues with the rest.
bool TUpdateFolder::moveAll(const TJournal &journal, QStringList *changed, QString *why) const
{
    for (const TJournal::TFile &file : journal.files) {
        const QString staged = stagedPath(file.path);
        const QString target = full(file.path);
        if (!present(staged)) {
            continue; // put in place before an interruption
        }
        // Tested again just before use, because the folders may have changed since the journal was
        // written.
        if (!insideProgramFolder(target)) {
            *why = QStringLiteral("%1 leads outside the program folder").arg(file.path);
            return false;
        }
        // The folders it needs, parents first.
        for (const QString &folder : journal.folders) {
            // The journal lists parents before children, so each mkdir finds its parent in place.
            // Folders made by an interrupted run are present and passed over.
            if (!foldersOf(file.path).contains(folder) || present(full(folder))) {
                continue;
            }
            if (::mkdir(native(full(folder)).constData(), 0777) != 0) {
                *why = QStringLiteral("cannot create %1: %2").arg(full(folder), systemError());
                return false;
            }
            step();
        }
        const QByteArray targetName = native(target);
        // A new file gets this mode, while one that takes the place of another inherits its
        // permission bits.
        mode_t mode = 0644;
        struct stat old {
        };
        if (::lstat(targetName.constData(), &old) == 0) {
            if (S_ISDIR(old.st_mode)) {
                *why = QStringLiteral("%1 is a folder").arg(target);
                return false;
            }
            struct stat followed {
            };
            // For a link the mode wanted is that of the file behind it, as a regular file will
            // stand in its place. If the link leads nowhere, its own mode is used.
            mode = (::stat(targetName.constData(), &followed) == 0 ? followed.st_mode : old.st_mode) & 07777;
            if (file.replaces) {
                // The file is still staged, so the one in place is the earlier
                // one: what an interrupted attempt kept of it is made again.
                const QString backup = full(file.backup);
                QDir().mkpath(QFileInfo(backup).absolutePath());
                ::unlink(native(backup).constData());
                // The backup has to exist before the rename, which takes the earlier file's name
                // away. A hard link is enough, because the rename puts another file under the name
                // and leaves the earlier contents untouched.
                if (!keepCopy(target, backup)) {
                    *why = QStringLiteral("cannot keep a copy of %1: %2").arg(target, systemError());
                    return false;
                }
                step();
            }
        }
        // The mode is set while the file is still staged, so it never appears in its place with
        // the wrong permissions. A failure of either call leaves the earlier file in place.
        if (::chmod(native(staged).constData(), mode) != 0 ||
            ::rename(native(staged).constData(), targetName.constData()) != 0) {
            *why = QStringLiteral("cannot replace %1: %2").arg(target, systemError());
            return false;
        }
        // Lists only what this run moved. Files put in place before an interruption were skipped
        // above and are not in it.
        changed->append(target);
        step();
    }
    return true;
}

void TUpdateFolder::rollBack(TJournal journal, QStringList *changed, QStringList *lost) const
{
    // The new state goes to disk before anything is undone, so that after a second interruption
    // replay continues backwards and does not try to finish. If the journal cannot be written, the
    // roll-back is still carried out.
    if (journal.state != TJournal::State::RollingBack) {
        journal.state = TJournal::State::RollingBack;
        QString why;
        if (writeJournal(journal, &why)) {
            step();
        }
    }
    for (auto it = journal.files.crbegin(); it != journal.files.crend(); ++it) {
        const QString target = full(it->path);
        if (present(stagedPath(it->path)) || !insideProgramFolder(target)) {
            continue; // never put in place: the earlier file (if any) is where it was
        }
        const QByteArray targetName = native(target);
        struct stat now {
        };
        const bool inPlace = ::lstat(targetName.constData(), &now) == 0;
        // An added file has nothing to restore and is simply removed. If it is already gone, an
        // earlier roll-back got this far.
        if (!it->replaces) {
            if (inPlace && !S_ISDIR(now.st_mode) && ::unlink(targetName.constData()) == 0) {
                changed->append(target);
                step();
            }
            continue;
        }
        // The earlier file comes back under a second name of its backup, so
        // that the backup stays until the whole roll-back is done.
        const QString backup = full(it->backup);
        struct stat kept {
        };
        // The file has left staging but no backup exists, so its earlier contents cannot be
        // brought back. The path is reported and the others are still handled.
        if (::lstat(native(backup).constData(), &kept) != 0) {
            lost->append(it->path);
            continue;
        }
        // The same device and inode mean that target and backup are one file under two names.
        // Renaming between two such names does nothing and would leave the extra name behind.
        // Where backups are real copies the inodes differ, and restoring again gives the same
        // contents.
        if (inPlace && now.st_dev == kept.st_dev && now.st_ino == kept.st_ino) {
            continue; // back already
        }
        // The second name stands next to the backup, and the rename moves it over the new file in
        // one step. One left by an interrupted attempt is removed first, since keepCopy does not
        // overwrite.
        const QString returning = backup + QStringLiteral(".back");
        ::unlink(native(returning).constData());
        if (!keepCopy(backup, returning) || ::rename(native(returning).constData(), targetName.constData()) != 0) {
            ::unlink(native(returning).constData());
            lost->append(it->path);
            continue;
        }
        changed->append(target);
        step();
    }
    // Children come before parents here, "data/a" before "data". rmdir removes only empty folders,
    // so one that has since received other files stays.
    for (auto it = journal.folders.crbegin(); it != journal.folders.crend(); ++it) {
        if (::rmdir(native(full(*it)).constData()) == 0) {
            step();
        }
    }
    changeUninstallList({}, journal.listed);
}

// The final state is written first, then the staging folder with its backups goes, then the
// journal. If this is interrupted, replay reads the final state and only repeats the clean-up.
// Were the backups removed under an unfinished state, replay could start a roll-back that no
// longer has them.
void TUpdateFolder::closeJournal(TJournal journal, TJournal::State state) const
{
    if (journal.state != state) {
        journal.state = state;
        QString why;
        if (writeJournal(journal, &why)) {
            step();
        }
    }
    removeUpdateFiles();
    ::unlink(native(full(JournalName)).constData());
    syncFolder(m_dir);
    step();
}

void TUpdateFolder::removeUpdateFiles() const
{
    // Each part is removed only if it is there, so the clean-up can be repeated after an
    // interruption.
    if (present(full(release::UpdateListName))) {
        QFile::remove(full(release::UpdateListName));
        step();
    }
    const QFileInfo staging(stagingFolder());
    // The link test has to come before isDir, because isDir follows a link and would report the
    // folder it leads to.
    if (staging.isSymLink() || (staging.exists() && !staging.isDir())) {
        // A link in its place is removed itself: what it points to is not ours.
        QFile::remove(staging.filePath());
        step();
    } else if (staging.isDir()) {
        // Links inside are removed as links, never followed.
        QDir(staging.filePath()).removeRecursively();
        step();
    }
}

void TUpdateFolder::writeResult(const TResult &result) const
{
    // The result is only a message, so failing to leave it is a warning and changes nothing about
    // the update itself.
    QSaveFile out(full(release::ResultFile));
    if (!out.open(QIODevice::WriteOnly) || out.write(ResultText(result)) < 0 || !out.commit()) {
        qWarning("Cannot leave the update's result in %s: %s", qPrintable(out.fileName()),
                 qPrintable(out.errorString()));
    }
}

void TUpdateFolder::removeResult() const
{
    QFile::remove(full(release::ResultFile));
}

// Checks where each file goes and what kind of file is staged, not its size or hash, so the staged
// files must have been compared with the release before the call. On false, why holds the reason
// and a result is left for the user.
bool TUpdateFolder::apply(const release::TRelease &accepted, const QString &programName, QString *why)
{
    why->clear();
    TJournal journal;
    journal.programName = programName;
    journal.version = accepted.version;
    // This loop only plans. Nothing installed has been touched when it returns, so its message can
    // say that the files are unchanged.
    for (qsizetype i = 0; i < accepted.files.size(); ++i) {
        const QString &path = accepted.files.at(i).path;
        const QString target = full(path);
        struct stat st {
        };
        // lstat makes a link count as an existing file. It is then backed up as a link and can
        // come back as one.
        const bool exists = ::lstat(native(target).constData(), &st) == 0;
        if (!release::IsReleasePath(path) || !insideProgramFolder(target)) {
            *why = QStringLiteral("%1 leads outside the program folder").arg(path);
        } else if (exists && S_ISDIR(st.st_mode)) {
            *why = QStringLiteral("%1 is a folder").arg(path);
        } else if (!isPlainFile(stagedPath(path))) {
            *why = QStringLiteral("%1 is not a staged file").arg(stagedPath(path));
        }
        if (!why->isEmpty()) {
            writeResult({false, *why + QStringLiteral("; the installed files are unchanged.")});
            return false;
        }
        // Each pass appends one file or returns, so i is also the file's position in the journal,
        // the number ParseJournal expects in the backup's name.
        journal.files.append({path, exists, exists ? backupOf(i) : QString()});
        const QStringList folders = foldersOf(path);
        // foldersOf gives the nearest folder first, so walking it backwards lists parents first:
        // "data", then "data/a". A folder that several files share is listed once.
        for (auto it = folders.crbegin(); it != folders.crend(); ++it) {
            if (!present(full(*it)) && !journal.folders.contains(*it)) {
                journal.folders.append(*it);
            }
        }
    }
    // Has to be worked out before the list is changed: afterwards the new lines would be found in
    // it and a roll-back would not know them as the update's own.
    journal.listed = linesToList(journal);
    // From here on every change can be finished or undone by a replay.
    if (!writeJournal(journal, why)) {
        writeResult({false, *why + QStringLiteral("; the installed files are unchanged.")});
        return false;
    }
    step();
    // Comes after the journal is written, so that these lines can be taken out again if the update
    // is interrupted.
    changeUninstallList(journal.listed, {});
    QStringList changed;
    if (!moveAll(journal, &changed, why)) {
        // rollBack stores the reason with its new state, so a replay after an interrupted
        // roll-back can still tell the user why the update failed.
        journal.reason = *why;
        QStringList lost;
        rollBack(journal, &changed, &lost);
        writeResult({false, *why + (lost.isEmpty() ? QStringLiteral("; the installed files are unchanged.")
                                                   : QStringLiteral("; %1 could not be put back: please install "
                                                                    "Veltrano again.")
                                                         .arg(lost.join(QStringLiteral(", "))))});
        // The result is written before the journal goes: an interruption in between repeats the
        // clean-up but does not lose the message.
        closeJournal(journal, TJournal::State::RolledBack);
        return false;
    }
    // Success is told by the return value. A result left by an earlier failed update has to go, as
    // it no longer holds.
    removeResult();
    closeJournal(journal, TJournal::State::Complete);
    return true;
}

// Decides whether an interrupted update may go forward: the description must still verify, the
// journal must name the same version and files, and each file must match its signed size and hash.
// With anything else why gets the reason, and replay rolls back.
bool TUpdateFolder::finishable(const TJournal &journal, QString *why) const
{
    // A missing or damaged key gives an empty one here, which Check answers with NoKey, so the
    // update is rolled back.
    const QByteArray key = release::PublicKeyFromText(common::ProductValue(m_dir, QStringLiteral("UpdateKey")));
    const QString descriptionPath = stagingFolder() + QLatin1Char('/') + release::StagedDescription;
    QFile description(descriptionPath);
    if (!isPlainFile(descriptionPath) || !description.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("its release description is gone");
        return false;
    }
    // The files were checked before the first of them was moved; the
    // description may have expired since, its signature still binds them.
    const release::TChecked checked =
        release::Check(description.read(release::MaxDescriptionBytes), key, QDateTime::currentDateTimeUtc());
    if (checked.status != release::Status::Ok && checked.status != release::Status::Expired) {
        *why = release::StatusText(checked.status);
        return false;
    }
    QHash<QString, release::TReleaseFile> named;
    for (const release::TReleaseFile &file : checked.release.files) {
        named.insert(file.path, file);
    }
    // Both parsers refuse duplicate paths, so equal counts and every journal path being found in
    // named prove that the two sets are the same.
    if (checked.release.version != journal.version || named.size() != journal.files.size()) {
        *why = QStringLiteral("its journal does not name the release's files");
        return false;
    }
    for (const TJournal::TFile &file : journal.files) {
        if (!named.contains(file.path)) {
            *why = QStringLiteral("its journal does not name the release's files");
            return false;
        }
        const QString staged = stagedPath(file.path);
        // A move takes the file from staging to its target, so it is checked in whichever of the
        // two places it is in now.
        const QString where = present(staged) ? staged : full(file.path);
        if (!insideProgramFolder(full(file.path)) || !isPlainFile(where) ||
            !release::FileMatches(where, named.value(file.path))) {
            *why = QStringLiteral("%1 is missing or does not match the signed release").arg(file.path);
            return false;
        }
    }
    return true;
}

// The recorded state chooses the way: a final state needs only clean-up, Replacing is finished if
// possible, and RollingBack, or a failed attempt to finish, is rolled back. Without a journal the
// result keeps its default values.
TUpdateFolder::TReplay TUpdateFolder::replay()
{
    TReplay replay;
    // A draft never renamed into place: the update it was for had not begun.
    ::unlink(native(full(JournalDraftName)).constData());
    QFile file(full(JournalName));
    if (!hasJournal()) {
        return replay;
    }
    const std::optional<TJournal> read =
        file.open(QIODevice::ReadOnly) && !QFileInfo(file.fileName()).isSymLink()
            ? ParseJournal(file.read(MaxJournalBytes))
            : std::nullopt;
    file.close();
    // The lines it added to Uninstall.txt can only be the update's own files and folders here.
    bool ownLines = read.has_value();
    // A roll-back removes these lines from the uninstall list, so a damaged journal could
    // otherwise delete entries of files the update never touched.
    for (const QString &line : read ? read->listed : QStringList()) {
        bool own = false;
        for (const TJournal::TFile &f : read->files) {
            own = own || (!f.replaces && line == full(f.path));
        }
        for (const QString &folder : read->folders) {
            own = own || line == QStringLiteral("<DIR>") + full(folder);
        }
        ownLines = ownLines && own;
    }
    if (!read || !ownLines) {
        // Written whole or not at all, so only damage gets here: nothing in it can be trusted.
        writeResult({false, QStringLiteral("an interrupted update left a journal that cannot be read; please "
                                           "install Veltrano again.")});
        removeUpdateFiles();
        ::unlink(native(full(JournalName)).constData());
        replay.kind = TReplay::Kind::Cleaned;
        return replay;
    }
    TJournal journal = *read;
    replay.programName = journal.programName;
    switch (journal.state) {
    case TJournal::State::Complete:
    case TJournal::State::RolledBack:
        // The state passed is the one already on disk, so the journal is not written again before
        // the clean-up.
        closeJournal(journal, journal.state);
        replay.kind = TReplay::Kind::Cleaned;
        return replay;
    case TJournal::State::Replacing: {
        QString why;
        if (finishable(journal, &why)) {
            // The interruption may have come before the list was extended. If it came later, this
            // changes nothing.
            changeUninstallList(journal.listed, {});
            if (moveAll(journal, &replay.changed, &why)) {
                writeResult({true, QStringLiteral("The update to version %1 was interrupted while its files were "
                                                  "being replaced; it has been completed now.")
                                       .arg(journal.version)});
                closeJournal(journal, TJournal::State::Complete);
                replay.kind = TReplay::Kind::Finished;
                return replay;
            }
        }
        // why comes from finishable or from moveAll, whichever failed. The roll-back after the
        // switch serves this case and RollingBack alike.
        journal.reason =
            QStringLiteral("the update to version %1 was interrupted while its files were being replaced, and %2")
                .arg(journal.version, why);
        break;
    }
    case TJournal::State::RollingBack:
        break;
    }
    // A journal found in the middle of a roll-back may carry its own reason, which is kept. This
    // general one fills in only when there is none.
    if (journal.reason.isEmpty()) {
        journal.reason = QStringLiteral("the update to version %1 was interrupted").arg(journal.version);
    }
    QStringList lost;
    // After a failed attempt to finish, changed already holds the files moved forward, and the
    // roll-back adds those it brings back, so a path can occur twice.
    rollBack(journal, &replay.changed, &lost);
    writeResult({false, journal.reason + (lost.isEmpty() ? QStringLiteral("; the earlier files were put back.")
                                                         : QStringLiteral("; %1 could not be put back: please install "
                                                                          "Veltrano again.")
                                                               .arg(lost.join(QStringLiteral(", "))))});
    closeJournal(journal, TJournal::State::RolledBack);
    replay.kind = TReplay::Kind::RolledBack;
    return replay;
}

} // namespace common::update
