/*
 * Turns command-line operands into checked absolute paths and carries them between two copies of
 * the program as text lines. StartPathsFromArguments sorts the operands into files, folders and
 * errors; HandOverRequest encodes the first two, and ParseHandOverLine reverses that one line at a
 * time. Both directions share the two tags, so sender and receiver must change together.
 */
#include "app/startpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace app {

namespace {

const QByteArray FileTag = QByteArrayLiteral("file ");
const QByteArray FolderTag = QByteArrayLiteral("folder ");

} // namespace

bool IsOption(const QString &argument)
{
    return argument.size() > 1 && argument.startsWith(QLatin1Char('-'));
}

TStartPaths StartPathsFromArguments(const QStringList &arguments, const QString &currentDir)
{
    TStartPaths paths;
    bool options = true;
    for (const QString &argument : arguments) {
        // Tested before IsOption, which would also match "--". Only the first one is consumed; a
        // later "--" is an ordinary operand.
        if (options && argument == QLatin1String("--")) {
            options = false;
            continue;
        }
        if (options && IsOption(argument)) {
            paths.usageError = QStringLiteral("unknown option %1").arg(argument);
            paths.files.clear();
            paths.folders.clear();
            paths.errors.clear();
            return paths;
        }
        QString path = argument;
        if (path.startsWith(QLatin1String("file:"))) {
            const QUrl url(path);
            if (!url.isLocalFile()) {
                paths.errors.append(QStringLiteral("%1: not a local file").arg(argument));
                continue;
            }
            path = url.toLocalFile();
        }
        const QFileInfo info(QDir(currentDir), path);
        // An empty name would otherwise resolve to currentDir itself and be added as a folder.
        if (path.isEmpty() || !info.exists()) {
            paths.errors.append(QStringLiteral("%1: No such file or directory").arg(argument));
        } else if (info.isDir()) {
            paths.folders.append(QDir::cleanPath(info.absoluteFilePath()));
        } else {
            paths.files.append(QDir::cleanPath(info.absoluteFilePath()));
        }
    }
    return paths;
}

QByteArray HandOverRequest(const TStartPaths &paths)
{
    QByteArray request;
    for (const QString &file : paths.files) {
        // "/a" becomes "file L2E=" and a line break.
        request += FileTag + QFile::encodeName(file).toBase64() + '\n';
    }
    for (const QString &folder : paths.folders) {
        request += FolderTag + QFile::encodeName(folder).toBase64() + '\n';
    }
    request += QByteArrayLiteral("activate\n");
    return request;
}

bool ParseHandOverLine(const QByteArray &line, QString &path, bool &isFolder)
{
    QByteArray encoded;
    if (line.startsWith(FileTag)) {
        isFolder = false;
        encoded = line.mid(FileTag.size());
    } else if (line.startsWith(FolderTag)) {
        isFolder = true;
        encoded = line.mid(FolderTag.size());
    } else {
        return false;
    }
    // Without the abort flag, invalid characters would be skipped and a damaged line could yield a
    // different path.
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.contains('\0')) {
        return false;
    }
    // Set even when the result is false for a relative path, so callers may use path and isFolder
    // only after true.
    path = QFile::decodeName(decoded.decoded);
    // Only absolute paths: the sender resolved them in its own folder.
    return QDir::isAbsolutePath(path);
}

} // namespace app
