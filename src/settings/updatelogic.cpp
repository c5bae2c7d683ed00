#include "settings/updatelogic.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <sodium.h>

namespace settings::update {
namespace {

const QLatin1String DownloadMarker{"<download>"};
const QLatin1String LinkMarker{"<link>"};
const QLatin1String EndMarker{"<end>"};
// The folder line starts with a fixed-width prefix that carries nothing for us.
constexpr int FolderPrefixLength = 8;

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// One line of the description; a CR before the LF is tolerated.
QString withoutCr(QString line)
{
    if (line.endsWith(QLatin1Char('\r'))) {
        line.chop(1);
    }
    return line;
}

bool isPlainName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return false;
    }
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c == QChar(0x7f)) {
            return false;
        }
    }
    return true;
}

} // namespace

double ReadVersion(const QString &text)
{
    static const QRegularExpression plainDecimal(QStringLiteral("^\\s*([0-9]{1,9}(\\.[0-9]{1,9})?)\\s*$"));
    const QRegularExpressionMatch m = plainDecimal.match(text);
    if (!m.hasMatch()) {
        return 1.0;
    }
    bool ok = false;
    // QString::toDouble reads the C locale's point whatever the user's locale.
    const double value = m.captured(1).toDouble(&ok);
    return ok ? value : 1.0;
}

double DescriptionVersion(const QString &text)
{
    return ReadVersion(text.section(QLatin1Char('\n'), 0, 0));
}

TUpdateDescription ParseDescription(const QString &text)
{
    TUpdateDescription d;
    d.version = DescriptionVersion(text);
    const qsizetype firstLf = text.indexOf(QLatin1Char('\n'));
    const QString rest = firstLf < 0 ? QString() : text.mid(firstLf + 1);
    const qsizetype download = rest.indexOf(DownloadMarker);
    if (download < 0) {
        return d;
    }
    d.hasDownload = true;
    d.notes = rest.left(download);
    const qsizetype link = d.notes.indexOf(LinkMarker);
    if (link >= 0) {
        // The address runs to the notes' end, less their last character (the line feed).
        const qsizetype from = link + LinkMarker.size();
        const QString address = d.notes.mid(from, qMax<qsizetype>(0, d.notes.size() - from - 1)).trimmed();
        if (address.isEmpty()) {
            throw EDescriptionError("link without an address");
        }
        d.hasLink = true;
        d.link = address;
        d.notes = d.notes.left(link) + d.notes.right(1);
        return d;
    }

    // Skip the marker and the character after it, then read pairs up to "<end>".
    const QStringList lines = rest.mid(download + DownloadMarker.size() + 1).split(QLatin1Char('\n'));
    bool ended = false;
    bool wantUrl = true;
    for (const QString &raw : lines) {
        const QString line = withoutCr(raw);
        if (line == EndMarker) {
            ended = true;
            break;
        }
        (wantUrl ? d.urls : d.folders).append(line);
        wantUrl = !wantUrl;
    }
    // Without "<end>" the text may have been cut short on the way: such a list
    // is not trusted, and neither is an address without its folder line.
    if (!ended) {
        throw EDescriptionError("download list without end");
    }
    if (d.urls.size() != d.folders.size()) {
        throw EDescriptionError("address without folder line");
    }
    if (d.urls.isEmpty()) {
        throw EDescriptionError("empty download list");
    }
    return d;
}

std::optional<QString> TargetRelativePath(const QString &url, const QString &folderLine)
{
    const QUrl address(url.trimmed(), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        address.host().isEmpty()) {
        return std::nullopt;
    }
    // The name is the last part of the path as written; it is decoded only
    // afterwards so that an encoded "/" or ".." cannot reach the folder part.
    const QString encodedPath = address.path(QUrl::FullyEncoded);
    const QString name = QUrl::fromPercentEncoding(encodedPath.section(QLatin1Char('/'), -1).toUtf8());
    if (!isPlainName(name)) {
        return std::nullopt;
    }

    QString folder = folderLine.mid(FolderPrefixLength);
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (folder.startsWith(QLatin1Char('/'))) {
        folder.remove(0, 1);
    }
    if (folder.startsWith(QLatin1Char('/')) || (folder.size() >= 2 && folder.at(1) == QLatin1Char(':'))) {
        return std::nullopt; // a path from the root or a drive
    }
    QStringList parts;
    for (const QString &part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) {
            continue;
        }
        if (!isPlainName(part)) {
            return std::nullopt;
        }
        parts.append(part);
    }
    // The staging area and the list the upgrader reads are never targets.
    if (!parts.isEmpty() && parts.first() == StagingFolder) {
        return std::nullopt;
    }
    if (parts.isEmpty() && (name == UpdateDatName || name == StagingFolder)) {
        return std::nullopt;
    }
    parts.append(name);
    return parts.join(QLatin1Char('/'));
}

int IntervalDays(int index)
{
    switch (index) {
    case 0:
        return 1;
    case 2:
        return 30;
    default:
        return 7;
    }
}

TScheduleStep ScheduleStep(const QString &storedDate, int storedCount, const QString &today, int intervalIndex)
{
    TScheduleStep step;
    step.date = storedDate;
    step.count = storedCount;
    if (storedDate != today) {
        step.newDay = true;
        step.date = today;
        step.count = storedCount + 1;
    }
    if (step.count >= IntervalDays(intervalIndex)) {
        step.due = true;
        step.count = 0;
    }
    return step;
}

QByteArray UpdateDatText(const QString &programName, const QVector<TStagedFile> &files)
{
    QByteArray text = programName.toUtf8() + "\r\n";
    for (const TStagedFile &f : files) {
        text += f.staged.toUtf8() + '\t' + f.target.toUtf8() + "\r\n";
    }
    return text;
}

QByteArray PublicKeyFromText(const QString &base64)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_sign_PUBLICKEYBYTES) {
        return {};
    }
    return decoded.decoded;
}

bool VerifySignature(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey)
{
    if (!sodiumReady() || signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES) {
        return false;
    }
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(data.constData()),
                                       static_cast<unsigned long long>(data.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

bool VerifyFileSignature(const QString &file, const QString &signatureFile, const QByteArray &publicKey)
{
    QFile data(file);
    QFile signature(signatureFile);
    if (!data.open(QIODevice::ReadOnly) || !signature.open(QIODevice::ReadOnly) || signature.size() != SignatureBytes) {
        return false;
    }
    return VerifySignature(data.readAll(), signature.readAll(), publicKey);
}

} // namespace settings::update
