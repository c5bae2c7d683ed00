/*
 * Reads the uninstall list and translates its paths from the folder it was written in to the one
 * it stands in now. ParseList checks the header and splits the lines, WrittenFolder derives the
 * old folder from the list's own entry, and EntryAt moves a single path, which Rebased does for
 * the whole list. When the list does not name itself or has not moved, paths pass through
 * unchanged.
 */
#include "common/uninstallfile.h"

#include <QDir>
#include <QFile>

namespace common::uninstallfile {
namespace {

const QLatin1String SDirMarker{"<SDIR>"};
const QLatin1String DirMarker{"<DIR>"};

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

QString EntryLine(const TEntry &entry)
{
    switch (entry.kind) {
    case EntryKind::SDir:
        return SDirMarker + entry.path;
    case EntryKind::Dir:
        return DirMarker + entry.path;
    case EntryKind::File:
        break;
    }
    return entry.path;
}

std::optional<QString> WrittenFolder(const QStringList &lines)
{
    const QString ownName = QLatin1Char('/') + QLatin1String(ListName);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const TEntry entry = ClassifyLine(lines.at(i));
        if (entry.kind != EntryKind::File || !entry.path.endsWith(ownName) || !QDir::isAbsolutePath(entry.path)) {
            continue;
        }
        // "/opt/v/Uninstall.txt" loses "/Uninstall.txt" and leaves "/opt/v". An entry directly
        // under the root leaves nothing, and the search goes on.
        const QString folder = QDir::cleanPath(entry.path.chopped(ownName.size()));
        if (!folder.isEmpty() && folder != QLatin1String("/") && QDir::isAbsolutePath(folder)) {
            return folder;
        }
    }
    return std::nullopt;
}

TEntry EntryAt(const QString &line, const std::optional<QString> &writtenIn, const QString &folder)
{
    TEntry entry = ClassifyLine(line);
    // The folders are compared as text, so folder must come in the clean form that WrittenFolder
    // returns.
    if (!writtenIn || *writtenIn == folder) {
        return entry;
    }
    const QString clean = QDir::cleanPath(entry.path);
    // With a list written in /opt/v and now in /home/u/v, "/opt/v/data/a.dat" becomes
    // "/home/u/v/data/a.dat". The slash in the prefix test below keeps "/opt/v2/a.dat" out.
    if (clean == *writtenIn) {
        entry.path = folder;
    } else if (clean.startsWith(*writtenIn + QLatin1Char('/'))) {
        entry.path = folder + clean.mid(writtenIn->size());
    }
    return entry;
}

QStringList Rebased(const QStringList &lines, const QString &folder)
{
    const std::optional<QString> writtenIn = WrittenFolder(lines);
    QStringList out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TEntry entry = EntryAt(lines.at(i), writtenIn, folder);
        // A line that stays where it was is kept as written.
        out.append(i == 0 || entry.path == ClassifyLine(lines.at(i)).path ? lines.at(i) : EntryLine(entry));
    }
    return out;
}

} // namespace common::uninstallfile
