/*
 * Applies one staged update under the converter's instance lock, with run() as the single path
 * through the code. A journal left by an interrupted run is replayed first and ends the run.
 * Otherwise readList() settles which paths are acceptable, verify() settles whether the contents
 * are, and apply() is reached only after both succeed. The list supplies the name to restart,
 * while the files to apply come from the checked release description. Failures travel back as text
 * in why.
 */
#include "upgrader.h"

#include "common/instancelock.h"
#include "common/productini.h"
#include "common/releasemanifest.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace upgrade {
namespace {

namespace release = common::release;

const QLatin1String StagingName = release::StagingFolder;
const QLatin1String ListName = release::UpdateListName;
const QLatin1String BackupName = common::update::BackupFolder;

// The lists are taken by value and sorted as copies, so the caller's order survives; verify()
// depends on that when it later indexes expected. Duplicates count: A, A does not equal A, B, and
// lists of different length never match.
bool sameEntries(QVector<TStagedFile> a, QVector<TStagedFile> b)
{
    const auto order = [](const TStagedFile &x, const TStagedFile &y) {
        return x.staged != y.staged ? x.staged < y.staged : x.target < y.target;
    };
    std::sort(a.begin(), a.end(), order);
    std::sort(b.begin(), b.end(), order);
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TStagedFile &x, const TStagedFile &y) {
        return x.staged == y.staged && x.target == y.target;
    });
}

// A test on the text alone; links are not resolved. For the folder /opt/app it accepts
// /opt/app/lib/a.so and refuses /opt/app2/a.so, because the slash is part of the prefix, and
// /opt/app/../x, because cleaning changes it.
bool lexicallyInside(const QString &folder, const QString &path)
{
    return QDir::isAbsolutePath(path) && QDir::cleanPath(path) == path && path.startsWith(folder + QLatin1Char('/')) &&
           path.size() > folder.size() + 1;
}

} // namespace

// m_dir is declared before m_folder in the class, so it is already cleaned when m_folder is built
// from it. Swapping the declarations would hand over an unset string.
TUpgrader::TUpgrader(QString programDir)
    : m_dir(QDir::cleanPath(QDir(programDir).absolutePath())), m_folder(m_dir)
{
}

QString TUpgrader::stagingFolder() const
{
    return m_dir + QLatin1Char('/') + StagingName;
}

QByteArray TUpgrader::publisherKey() const
{
    return release::PublicKeyFromText(common::ProductValue(m_dir, QStringLiteral("UpdateKey")));
}

QString TUpgrader::programToStart(const QString &programName) const
{
    // An empty name would leave the folder itself as the candidate, and a slash or ".." could lead
    // out of it.
    const bool plain = !programName.isEmpty() && !programName.contains(QLatin1Char('/')) &&
                       programName != QLatin1String(".") && programName != QLatin1String("..");
    const QString candidate = m_dir + QLatin1Char('/') + programName;
    if (plain && QFileInfo(candidate).isFile() && QFileInfo(candidate).isExecutable()) {
        return candidate;
    }
    return m_dir + QStringLiteral("/veltrano");
}

// Format: the program name on the first line, then one line per file, staged path, tab, target
// path. The name is stored before the entries are checked, so run() can restart that program even
// when the list is refused.
bool TUpgrader::readList(TUpdateList *list, QString *why) const
{
    QFile file(m_dir + QLatin1Char('/') + ListName);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read %1").arg(file.fileName());
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
    }
    // A final line break leaves one empty element after the split. Blank lines at the end are
    // dropped, but one in the middle stays and fails the two-part test below.
    while (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    if (lines.size() < 2) {
        *why = QStringLiteral("no files listed");
        return false;
    }
    list->programName = lines.first();
    const QString staging = stagingFolder();
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList parts = lines.at(i).split(QLatin1Char('\t'));
        if (parts.size() != 2) {
            *why = QStringLiteral("line %1 is not a staged file and its target").arg(i + 1);
            return false;
        }
        const TStagedFile entry{parts.at(0), parts.at(1)};
        const QString backups = staging + QLatin1Char('/') + BackupName;
        // A staged file must lie in the staging folder but not among the backups. A target may not
        // be the staging folder, anything in it, or the list, since the update would then
        // overwrite its own working files.
        if (!lexicallyInside(staging, entry.staged) || lexicallyInside(backups, entry.staged) ||
            !m_folder.insideProgramFolder(entry.staged) || !m_folder.insideProgramFolder(entry.target) ||
            lexicallyInside(staging, entry.target) || entry.target == staging ||
            entry.target == m_dir + QLatin1Char('/') + ListName) {
            *why = QStringLiteral("line %1 leads outside the program folder").arg(i + 1);
            return false;
        }
        const QFileInfo staged(entry.staged);
        // isFile() follows links, so a link to a regular file has to be refused separately.
        if (staged.isSymLink() || !staged.isFile()) {
            *why = QStringLiteral("%1 is not a staged file").arg(entry.staged);
            return false;
        }
        list->files.append(entry);
    }
    return true;
}

// accepted is written only after the last check, so a refused update leaves it untouched.
bool TUpgrader::verify(const TUpdateList &list, release::TRelease *accepted, QString *why) const
{
    const QByteArray key = publisherKey();
    if (key.isEmpty()) {
        *why = release::StatusText(release::Status::NoKey);
        return false;
    }
    const QString staging = stagingFolder();
    QFile description(staging + QLatin1Char('/') + release::StagedDescription);
    if (QFileInfo(description.fileName()).isSymLink() || !description.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("the release description was not downloaded");
        return false;
    }
    // The read is capped, so an oversized description cannot fill memory; Check sees only the part
    // up to the limit.
    const release::TChecked checked =
        release::Check(description.read(release::MaxDescriptionBytes), key, QDateTime::currentDateTimeUtc());
    if (checked.status != release::Status::Ok) {
        *why = release::StatusText(checked.status);
        return false;
    }
    // The list must name exactly the release's files, each in its place.
    QVector<TStagedFile> expected;
    for (const release::TReleaseFile &file : checked.release.files) {
        expected.append({staging + QLatin1Char('/') + release::StagedFiles + QLatin1Char('/') + file.path,
                         m_dir + QLatin1Char('/') + file.path});
    }
    if (!sameEntries(list.files, expected)) {
        *why = QStringLiteral("the downloaded files are not the release's files");
        return false;
    }
    // expected was built in the order of the release's files, so the same index means the same
    // file in both.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const release::TReleaseFile &file = checked.release.files.at(i);
        if (QFileInfo(expected.at(i).staged).isSymLink() || !release::FileMatches(expected.at(i).staged, file)) {
            *why = QStringLiteral("%1 does not match the signed release").arg(file.path);
            return false;
        }
    }
    *accepted = checked.release;
    return true;
}

void TUpgrader::writeResult(const QString &why) const
{
    m_folder.writeResult({false, why});
}

// Returns 2 when the lock was not obtained in time, 1 when the update was refused, failed or was
// rolled back, and 0 otherwise, including when no update was waiting.
int TUpgrader::run(bool *restart)
{
    *restart = false;
    // Copied here and not in the constructor, because the caller sets afterStep on the finished
    // object.
    m_folder.afterStep = afterStep;
    QLockFile lock(common::InstanceLockPath());
    // Zero turns off expiry by age, so a converter that has been open for hours still counts as
    // holding its lock.
    lock.setStaleLockTime(0);
    // Held while the files change, so that a converter started meanwhile waits
    // for its turn instead of loading half-replaced libraries.
    if (!lock.tryLock(waitForConverterMs)) {
        qWarning("Upgrade: the converter is still running; nothing was changed.");
        if (!m_folder.hasJournal()) {
            // An interrupted update's backups stay for the replay; otherwise nothing here is needed any more.
            writeResult(QStringLiteral("Veltrano was still running; nothing was changed."));
            m_folder.removeUpdateFiles();
        }
        return 2;
    }
    *restart = true;

    // A run stopped half-way is finished or undone before anything else.
    const common::update::TUpdateFolder::TReplay replayed = m_folder.replay();
    // The name comes from the replay, not from the list, which is not read on this path.
    if (replayed.kind != common::update::TUpdateFolder::TReplay::Kind::None) {
        m_restartName = replayed.programName.isEmpty() ? QStringLiteral("veltrano") : replayed.programName;
        lock.unlock();
        return replayed.kind == common::update::TUpdateFolder::TReplay::Kind::RolledBack ? 1 : 0;
    }

    if (!QFileInfo::exists(m_dir + QLatin1Char('/') + ListName)) {
        // Started by hand, or again after an update that was over: nothing waits.
        qWarning("Upgrade: no update is waiting; nothing was changed.");
        lock.unlock();
        return 0;
    }
    TUpdateList list;
    release::TRelease checked;
    QString why;
    bool replaced = false;
    if (!readList(&list, &why) || !verify(list, &checked, &why)) {
        qWarning("Upgrade: %s; the installed files are unchanged.", qPrintable(why));
        writeResult(why + QStringLiteral("; the installed files are unchanged."));
    } else {
        // Leaves its own result when it fails.
        replaced = m_folder.apply(checked, list.programName, &why);
        if (!replaced) {
            qWarning("Upgrade: %s", qPrintable(why));
        }
    }
    // Still empty when the list could not be opened, had fewer than two lines or began with a
    // blank one.
    if (list.programName.isEmpty()) {
        list.programName = QStringLiteral("veltrano");
    }
    m_restartName = list.programName;
    // Done for applied and refused updates alike, and while the lock is still held, so a converter
    // waiting for it starts after the cleanup.
    m_folder.removeUpdateFiles();
    lock.unlock();
    return replaced ? 0 : 1;
}

} // namespace upgrade
