#include "upgrader.h"

#include "productini.h"
#include "settings/publisherkey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace upgrade {
namespace {

const QLatin1String StagingName{"Update"};
const QLatin1String ListName{"Update.dat"};
const QLatin1String SignatureSuffix{".sig"};
const QLatin1String BackupName{".backup"};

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

QString converterLockPath()
{
    // The same place the converter's single-instance guard uses. The upgrader
    // links none of the converter's code, so the few lines are repeated here;
    // both must name the same file or the upgrader could replace the files of
    // a converter that still runs.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = QDir::tempPath() + QStringLiteral("/veltrano-") + QString::fromLocal8Bit(qgetenv("USER"));
        QDir().mkpath(folder);
    }
    return folder + QStringLiteral("/Zemko_Veltrano.lock");
}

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
    QString text = helpers::ProductValue(m_dir + QStringLiteral("/Product.ini"), QStringLiteral("UpdateKey"));
    if (text.isEmpty()) {
        text = QString::fromLatin1(settings::DefaultPublisherKey);
    }
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == crypto_sign_PUBLICKEYBYTES ? decoded.decoded : QByteArray();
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
    if (sodium_init() < 0 || key.isEmpty()) {
        *why = QStringLiteral("no usable publisher key");
        return false;
    }
    for (const TStagedFile &f : list.files) {
        QFile data(f.staged);
        QFile signature(f.staged + SignatureSuffix);
        if (!data.open(QIODevice::ReadOnly) || !signature.open(QIODevice::ReadOnly)) {
            *why = QStringLiteral("%1 has no signature").arg(f.staged);
            return false;
        }
        const QByteArray bytes = data.readAll();
        const QByteArray sig = signature.readAll();
        if (sig.size() != crypto_sign_BYTES ||
            crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(sig.constData()),
                                        reinterpret_cast<const unsigned char *>(bytes.constData()),
                                        static_cast<unsigned long long>(bytes.size()),
                                        reinterpret_cast<const unsigned char *>(key.constData())) != 0) {
            *why = QStringLiteral("%1 is not signed by the publisher").arg(f.staged);
            return false;
        }
    }
    return true;
}

bool TUpgrader::replace(const TUpdateList &list, QString *why) const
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
    return true;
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
    QLockFile lock(converterLockPath());
    lock.setStaleLockTime(0);
    // Held while the files change, so that a converter started meanwhile waits
    // for its turn instead of loading half-replaced libraries.
    if (!lock.tryLock(waitForConverterMs)) {
        qWarning("Upgrade: the converter is still running; nothing was changed.");
        cleanUp();
        return 2;
    }
    *restart = true;

    TUpdateList list;
    QString why;
    const bool replaced = readList(&list, &why) && verify(list, &why) && replace(list, &why);
    if (!replaced) {
        qWarning("Upgrade: %s; the installed files are unchanged.", qPrintable(why));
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
