/*
 * Removes an installation from disk and finds out whether a desktop entry belongs to it. Paths
 * below the program folder pass IsInsideFolder before anything is deleted; the calls that follow
 * act on a link itself or refuse it. No state is kept between calls, so order matters: a folder
 * goes only once earlier calls have emptied it. The desktop entry and icon lie in the user's data
 * folder, where ParseExec's result decides instead.
 */
#include "uninstalllist.h"

#include "common/releasemanifest.h"
#include "common/updatejournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

namespace uninstall {
namespace {

// lstat looks at the link and not at its target, so a dangling link counts too; a path that does
// not exist gives false.
bool isLink(const QString &path)
{
    struct stat st {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

// Judges the cleaned text of both paths first and the disk second. With folder /opt/veltrano, the
// path /opt/veltrano/../x cleans to /opt/x and is refused.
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
    // The added slash keeps a sibling such as /opt/veltrano2/a from matching /opt/veltrano.
    if (!clean.startsWith(base + QLatin1Char('/'))) {
        return false;
    }
    // Every folder between base and the last part must be a real folder.
    const QStringList parts = clean.mid(base.size() + 1).split(QLatin1Char('/'));
    QString walk = base;
    // Stops before the last part: for data/a/b it tests data and data/a.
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
    // Cleaning also drops a trailing slash, which would make lstat follow a link to a folder.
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
    // rmdir fails on a folder that still holds something, so no emptiness test is needed.
    return ::rmdir(QFile::encodeName(QDir::cleanPath(path)).constData()) == 0;
}

// For /opt/veltrano/data/a this tries a, data, then /opt/veltrano. Results are ignored: a folder
// already gone must not end the climb, and one that stays keeps its parents from being empty, so
// their rmdir fails harmlessly.
void RemoveFolderAndEmptyParents(const QString &folder, const QString &path)
{
    if (!IsInsideFolder(folder, path, true) || isLink(QDir::cleanPath(path))) {
        return;
    }
    const QString base = QDir::cleanPath(folder);
    QString current = QDir::cleanPath(path);
    // Up to the program folder itself: its parent and everything above it are
    // the user's, empty or not.
    while (true) {
        ::rmdir(QFile::encodeName(current).constData());
        if (current == base) {
            break;
        }
        current.truncate(current.lastIndexOf(QLatin1Char('/')));
        // A backstop: the climb meets base exactly, since path was proved to lie under it.
        if (current.size() < base.size()) {
            break;
        }
    }
}

void RemoveUpdateFiles(const QString &folder)
{
    namespace release = common::release;
    const QString base = QDir::cleanPath(folder) + QLatin1Char('/');
    for (const QLatin1String name : {release::UpdateListName, release::ResultFile, common::update::JournalName,
                                     common::update::JournalDraftName}) {
        RemoveFile(folder, base + name);
    }
    const QString staging = base + release::StagingFolder;
    if (isLink(staging)) {
        RemoveFile(folder, staging); // the link itself: what it points to is not ours
    } else if (IsInsideFolder(folder, staging, false)) {
        // Links inside are removed as links, never followed.
        QDir(staging).removeRecursively();
    }
}

// Three passes in a fixed order: the value "a\\$b" becomes "a\$b" after the string escapes, then
// the argument a$b.
std::optional<QStringList> ParseExec(const QString &value)
{
    // The string escapes of every desktop entry value come first.
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            text += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            text += QLatin1Char(' ');
            break;
        case 'n':
            text += QLatin1Char('\n');
            break;
        case 't':
            text += QLatin1Char('\t');
            break;
        case 'r':
            text += QLatin1Char('\r');
            break;
        case '\\':
            text += QLatin1Char('\\');
            break;
        default:
            // An unknown escape keeps its backslash, so the argument pass below can still judge
            // it.
            text += c;
            text += next;
            break;
        }
    }
    // Then the arguments: blanks between them, double quotes around those
    // that need them, with \" \` \$ \\ standing for the character itself.
    QStringList args;
    QString current;
    bool inArgument = false;
    // No step in the loop header: a quoted stretch consumes a varying number of characters, so
    // each branch moves i itself.
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArgument) {
                args.append(current);
                current.clear();
                inArgument = false;
            }
            ++i;
            continue;
        }
        // Kept apart from current, so that "" still yields an empty argument.
        inArgument = true;
        if (c != QLatin1Char('"')) {
            current += c;
            ++i;
            continue;
        }
        for (++i;; ++i) {
            if (i >= text.size()) {
                return std::nullopt; // the quote is never closed
            }
            const QChar q = text.at(i);
            if (q == QLatin1Char('"')) {
                // break skips the loop's own step, so the closing quote is passed here; text right
                // after it joins the same argument.
                ++i;
                break;
            }
            if (q == QLatin1Char('\\')) {
                if (i + 1 >= text.size() || !QStringLiteral("\"`$\\").contains(text.at(i + 1))) {
                    return std::nullopt;
                }
                current += text.at(++i);
                continue;
            }
            current += q;
        }
    }
    if (inArgument) {
        args.append(current);
    }
    // Last, "%%" is a percent sign and an argument that is a field code alone
    // ("%F", "%u", ...) stands for what the launcher puts there: it is left out.
    QStringList out;
    for (const QString &arg : args) {
        if (arg.size() == 2 && arg.at(0) == QLatin1Char('%') && arg.at(1) != QLatin1Char('%')) {
            continue;
        }
        QString plain;
        for (qsizetype i = 0; i < arg.size(); ++i) {
            plain += arg.at(i);
            if (arg.at(i) == QLatin1Char('%') && i + 1 < arg.size() && arg.at(i + 1) == QLatin1Char('%')) {
                // Skips the second sign, so 50%% gives 50% and a single % stays.
                ++i;
            }
        }
        out.append(plain);
    }
    return out;
}

QString DataHome()
{
    const QString xdg = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory standard asks.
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
    const QString program = QDir::cleanPath(folder) + QStringLiteral("/veltrano");
    bool ours = false;
    while (!entry.atEnd()) {
        const QString line = QString::fromUtf8(entry.readLine()).trimmed();
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The whole key is compared, so TryExec lines are passed over.
        if (equals < 0 || line.left(equals).trimmed() != QLatin1String("Exec")) {
            continue;
        }
        // The program is the last argument: alone, or after the shell that
        // starts a program whose path holds a percent sign.
        const std::optional<QStringList> args = ParseExec(line.mid(equals + 1).trimmed());
        ours = args && !args->isEmpty() && QDir::cleanPath(args->last()) == program;
    }
    entry.close();
    if (!ours) {
        return false;
    }
    QFile::remove(entry.fileName());
    // Reached only for a matching entry, as another copy's entry uses the same icon path.
    if (!isLink(IconPath())) {
        QFile::remove(IconPath());
    }
    return true;
}

} // namespace uninstall
