#include "upgrader.h"

#include "common/instancelock.h"
#include "common/productini.h"
#include "common/releasemanifest.h"
#include "uninstalllist.h"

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
const QLatin1String BackupName{".backup"};
// The staged description is the one the converter fetched, at most this big.
constexpr qint64 MaxDescriptionBytes = 1024 * 1024;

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

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool lexicallyInside(const QString &folder, const QString &path)
{
    return QDir::isAbsolutePath(path) && QDir::cleanPath(path) == path && path.startsWith(folder + QLatin1Char('/')) &&
           path.size() > folder.size() + 1;
}

} // namespace

TUpgrader::TUpgrader(QString programDir)
    : m_dir(QDir::cleanPath(QDir(programDir).absolutePath())), m_canonical(QFileInfo(m_dir).canonicalFilePath())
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

bool TUpgrader::insideProgramFolder(const QString &path) const
{
    if (!lexicallyInside(m_dir, path)) {
        return false;
    }
    // No folder on the way may be a link that leads elsewhere: the nearest
    // existing parent must resolve inside the program folder.
    QString parent = QFileInfo(path).absolutePath();
    while (!QFileInfo::exists(parent) && parent.size() > m_dir.size()) {
        parent = QFileInfo(parent).absolutePath();
    }
    const QString real = QFileInfo(parent).canonicalFilePath();
    return !m_canonical.isEmpty() && (real == m_canonical || real.startsWith(m_canonical + QLatin1Char('/')));
}

QString TUpgrader::programToStart(const QString &programName) const
{
    const bool plain = !programName.isEmpty() && !programName.contains(QLatin1Char('/')) &&
                       programName != QLatin1String(".") && programName != QLatin1String("..");
    const QString candidate = m_dir + QLatin1Char('/') + programName;
    if (plain && QFileInfo(candidate).isFile() && QFileInfo(candidate).isExecutable()) {
        return candidate;
    }
    return m_dir + QStringLiteral("/veltrano");
}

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
        if (!lexicallyInside(staging, entry.staged) || lexicallyInside(backups, entry.staged) ||
            !insideProgramFolder(entry.staged) || !insideProgramFolder(entry.target) ||
            lexicallyInside(staging, entry.target) || entry.target == staging ||
            entry.target == m_dir + QLatin1Char('/') + ListName) {
            *why = QStringLiteral("line %1 leads outside the program folder").arg(i + 1);
            return false;
        }
        const QFileInfo staged(entry.staged);
        if (staged.isSymLink() || !staged.isFile()) {
            *why = QStringLiteral("%1 is not a staged file").arg(entry.staged);
            return false;
        }
        list->files.append(entry);
    }
    return true;
}

bool TUpgrader::verify(const TUpdateList &list, QString *why) const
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
    const release::TChecked checked =
        release::Check(description.read(MaxDescriptionBytes), key, QDateTime::currentDateTimeUtc());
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
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const release::TReleaseFile &file = checked.release.files.at(i);
        if (QFileInfo(expected.at(i).staged).isSymLink() || !release::FileMatches(expected.at(i).staged, file)) {
            *why = QStringLiteral("%1 does not match the signed release").arg(file.path);
            return false;
        }
    }
    return true;
}

bool TUpgrader::replace(const TUpdateList &list, TAdded *added, QString *why) const
{
    struct Done {
        QString target;
        QString backup; // empty: there was no file before
    };
    QVector<Done> done;
    QStringList madeFolders;
    const QString backups = stagingFolder() + QLatin1Char('/') + BackupName;
    QDir().mkpath(backups);

    const auto rollBack = [&] {
        for (auto it = done.crbegin(); it != done.crend(); ++it) {
            if (it->backup.isEmpty()) {
                ::unlink(native(it->target).constData());
            } else {
                ::rename(native(it->backup).constData(), native(it->target).constData());
            }
        }
        for (auto it = madeFolders.crbegin(); it != madeFolders.crend(); ++it) {
            QDir().rmdir(*it);
        }
    };

    for (int i = 0; i < list.files.size(); ++i) {
        const TStagedFile &f = list.files.at(i);
        const QByteArray target = native(f.target);
        const QByteArray staged = native(f.staged);

        // Folders the new file needs, made one by one so that they can be removed again.
        QStringList missing;
        for (QString folder = QFileInfo(f.target).absolutePath();
             folder.size() > m_dir.size() && !QFileInfo::exists(folder); folder = QFileInfo(folder).absolutePath()) {
            missing.prepend(folder);
        }
        for (const QString &folder : missing) {
            if (!QDir().mkdir(folder)) {
                *why = QStringLiteral("cannot create %1").arg(folder);
                rollBack();
                return false;
            }
            madeFolders.append(folder);
        }

        struct stat old {
        };
        const bool existed = ::lstat(target.constData(), &old) == 0;
        QString backup;
        mode_t mode = 0644;
        if (existed) {
            if (S_ISDIR(old.st_mode)) {
                *why = QStringLiteral("%1 is a folder").arg(f.target);
                rollBack();
                return false;
            }
            struct stat followed {
            };
            mode = (::stat(target.constData(), &followed) == 0 ? followed.st_mode : old.st_mode) & 07777;
            // A second name for the old file keeps it whole until the new one is in place.
            backup = backups + QStringLiteral("/%1").arg(i);
            const QByteArray backupPath = native(backup);
            if (::link(target.constData(), backupPath.constData()) != 0) {
                QFile::remove(backup);
                if (!QFile::copy(f.target, backup)) {
                    *why = QStringLiteral("cannot keep a copy of %1").arg(f.target);
                    rollBack();
                    return false;
                }
            }
        }
        if (::chmod(staged.constData(), mode) != 0 || ::rename(staged.constData(), target.constData()) != 0) {
            *why = QStringLiteral("cannot replace %1: %2").arg(f.target, systemError());
            QFile::remove(backup);
            rollBack();
            return false;
        }
        done.append({f.target, backup});
    }
    for (const Done &d : done) {
        if (d.backup.isEmpty()) {
            added->files.append(d.target);
        }
    }
    added->folders = madeFolders;
    return true;
}

void TUpgrader::recordAdded(const TAdded &added) const
{
    const QString path = m_dir + QLatin1Char('/') + release::UninstallListName;
    QFile file(path);
    if (QFileInfo(path).isSymLink() || !file.open(QIODevice::ReadOnly)) {
        return; // not an installed copy (a build's program folder): nothing to record
    }
    const QByteArray bytes = file.readAll();
    file.close();
    std::optional<QStringList> lines = uninstall::ParseList(bytes);
    if (!lines) {
        qWarning("Upgrade: %s is not an uninstall list; the files the update added are not in it.", qPrintable(path));
        return;
    }
    QStringList fresh;
    for (const QString &f : added.files) {
        fresh.append(f);
    }
    for (auto it = added.folders.crbegin(); it != added.folders.crend(); ++it) {
        fresh.append(QStringLiteral("<DIR>") + *it);
    }
    // Files go before the first folder entry, so that their folders are empty
    // by the time the uninstaller gets to them.
    qsizetype at = 1;
    while (at < lines->size() && uninstall::ClassifyLine(lines->at(at)).kind == uninstall::EntryKind::File) {
        ++at;
    }
    for (const QString &line : fresh) {
        if (!lines->contains(line)) {
            lines->insert(at++, line);
        }
    }
    const QByteArray lineEnd = bytes.contains("\r\n") ? "\r\n" : "\n";
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(lines->join(QString::fromLatin1(lineEnd)).toUtf8() + lineEnd) < 0 || !out.commit()) {
        qWarning("Upgrade: cannot write %s: %s", qPrintable(path), qPrintable(out.errorString()));
    }
}

void TUpgrader::writeResult(const QString &why) const
{
    QSaveFile out(m_dir + QLatin1Char('/') + release::ResultFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(why.toUtf8() + '\n') < 0 || !out.commit()) {
        qWarning("Upgrade: cannot leave the reason in %s: %s", qPrintable(out.fileName()),
                 qPrintable(out.errorString()));
    }
}

void TUpgrader::cleanUp() const
{
    QFile::remove(m_dir + QLatin1Char('/') + ListName);
    const QFileInfo staging(stagingFolder());
    if (staging.isSymLink() || !staging.isDir()) {
        // A link in its place is removed itself: what it points to is not ours.
        QFile::remove(staging.filePath());
        return;
    }
    // Links inside are removed as links, never followed.
    QDir(staging.filePath()).removeRecursively();
}

int TUpgrader::run(bool *restart)
{
    *restart = false;
    QLockFile lock(common::InstanceLockPath());
    lock.setStaleLockTime(0);
    // Held while the files change, so that a converter started meanwhile waits
    // for its turn instead of loading half-replaced libraries.
    if (!lock.tryLock(waitForConverterMs)) {
        qWarning("Upgrade: the converter is still running; nothing was changed.");
        writeResult(QStringLiteral("Veltrano was still running; nothing was changed."));
        cleanUp();
        return 2;
    }
    *restart = true;

    TUpdateList list;
    TAdded added;
    QString why;
    const bool replaced = readList(&list, &why) && verify(list, &why) && replace(list, &added, &why);
    if (replaced) {
        recordAdded(added);
        QFile::remove(m_dir + QLatin1Char('/') + release::ResultFile);
    } else {
        qWarning("Upgrade: %s; the installed files are unchanged.", qPrintable(why));
        writeResult(why + QStringLiteral("; the installed files are unchanged."));
    }
    if (list.programName.isEmpty()) {
        list.programName = QStringLiteral("veltrano");
    }
    m_restartName = list.programName;
    cleanUp();
    lock.unlock();
    return replaced ? 0 : 1;
}

} // namespace upgrade
