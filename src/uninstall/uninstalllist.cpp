#include "uninstalllist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

namespace uninstall {
namespace {

const QLatin1String SDirMarker{"<SDIR>"};
const QLatin1String DirMarker{"<DIR>"};

bool isLink(const QString &path)
{
    struct stat st {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

std::optional<QStringList> ParseList(const QByteArray &bytes)
{
    QByteArray text = bytes;
    if (text.startsWith("\xEF\xBB\xBF")) {
        text.remove(0, 3);
    }
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
    }
    if (lines.isEmpty() || lines.first() != QLatin1String(ListHeader)) {
        return std::nullopt;
    }
    if (lines.size() > 1 && lines.last().isEmpty()) {
        lines.removeLast(); // the line end of the last line
    }
    return lines;
}

std::optional<QStringList> ReadList(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return ParseList(file.readAll());
}

TEntry ClassifyLine(const QString &line)
{
    if (line.contains(SDirMarker)) {
        return {EntryKind::SDir, line.mid(SDirMarker.size())};
    }
    if (line.contains(DirMarker)) {
        return {EntryKind::Dir, line.mid(DirMarker.size())};
    }
    return {EntryKind::File, line};
}

bool IsInsideFolder(const QString &folder, const QString &path, bool allowSelf)
{
    if (!QDir::isAbsolutePath(folder) || !QDir::isAbsolutePath(path)) {
        return false;
    }
    const QString base = QDir::cleanPath(folder);
    const QString clean = QDir::cleanPath(path);
    if (clean == base) {
        return allowSelf;
    }
    if (!clean.startsWith(base + QLatin1Char('/'))) {
        return false;
    }
    // Every folder between base and the last part must be a real folder.
    const QStringList parts = clean.mid(base.size() + 1).split(QLatin1Char('/'));
    QString walk = base;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        walk += QLatin1Char('/') + parts.at(i);
        if (isLink(walk)) {
            return false;
        }
    }
    return true;
}

bool RemoveFile(const QString &folder, const QString &path)
{
    if (!IsInsideFolder(folder, path, false)) {
        return false;
    }
    const QByteArray name = QFile::encodeName(QDir::cleanPath(path));
    struct stat st {
    };
    if (::lstat(name.constData(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return false;
    }
    return ::unlink(name.constData()) == 0;
}

bool RemoveEmptyFolder(const QString &folder, const QString &path)
{
    if (!IsInsideFolder(folder, path, true) || isLink(QDir::cleanPath(path))) {
        return false;
    }
    return ::rmdir(QFile::encodeName(QDir::cleanPath(path)).constData()) == 0;
}

void RemoveFolderAndEmptyParents(const QString &folder, const QString &path)
{
    if (!IsInsideFolder(folder, path, true) || isLink(QDir::cleanPath(path))) {
        return;
    }
    QString current = QDir::cleanPath(path);
    while (true) {
        ::rmdir(QFile::encodeName(current).constData());
        const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) {
            break; // the root is never a candidate
        }
        current.truncate(slash);
    }
}

QString DataHome()
{
    const QString xdg = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) {
        return QDir::cleanPath(xdg);
    }
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QString DesktopEntryPath()
{
    return DataHome() + QStringLiteral("/applications/veltrano.desktop");
}

QString IconPath()
{
    return DataHome() + QStringLiteral("/icons/hicolor/scalable/apps/veltrano.svg");
}

bool RemoveDesktopEntry(const QString &folder)
{
    QFile entry(DesktopEntryPath());
    if (isLink(entry.fileName()) || !entry.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QString base = QDir::cleanPath(folder);
    bool ours = false;
    while (!entry.atEnd()) {
        const QString line = QString::fromUtf8(entry.readLine()).trimmed();
        if (line.startsWith(QLatin1String("Exec="))) {
            // The program is the first word, or the first quoted string.
            const QString exec = line.mid(5);
            QString program = exec.section(QLatin1Char(' '), 0, 0);
            if (exec.startsWith(QLatin1Char('"'))) {
                program = exec.mid(1, exec.indexOf(QLatin1Char('"'), 1) - 1);
            }
            ours = QDir::cleanPath(QFileInfo(program).absolutePath()) == base;
        }
    }
    entry.close();
    if (!ours) {
        return false;
    }
    QFile::remove(entry.fileName());
    if (!isLink(IconPath())) {
        QFile::remove(IconPath());
    }
    return true;
}

QString ConverterLockPath()
{
    // The same place the converter's single-instance guard uses. The
    // uninstaller links none of the converter's code, so the few lines are
    // repeated here; both must name the same file or a running converter
    // would go unnoticed.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = QDir::tempPath() + QStringLiteral("/veltrano-") + QString::fromLocal8Bit(qgetenv("USER"));
        QDir().mkpath(folder);
    }
    return folder + QStringLiteral("/Zemko_Veltrano.lock");
}

} // namespace uninstall
