/*
 * Verifies, parses and writes signed release descriptions. Check splits off the last signature
 * line, verifies the bytes before it with libsodium and only then has ParseRelease interpret them.
 * ReleaseBlock and SignDescription write the same format, and both directions build the signed
 * message with one helper, so reader and writer must change together. Parsing is strict: one line
 * out of form rejects the whole block. The file helpers compare a file on disk with the size and
 * hash that a parsed release names.
 */
#include "common/releasemanifest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <sodium.h>
#include <span>

namespace common::release {
namespace {

bool sodiumReady()
{
    // sodium_init gives 0 on success, 1 when it was already done and -1 on failure. The static
    // keeps the first answer, so a failure lasts for the life of the process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Signing and verifying both build their message here, so any change to it makes existing
// signatures fail. The context goes in without its terminating null, directly followed by the
// content's bytes.
QByteArray signedMessage(const QByteArray &content)
{
    return QByteArray(SignedContext) + content;
}

QStringList contentLines(const QByteArray &content)
{
    QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
    }
    // Empty lines at the end go, so that ParseRelease can expect the end marker in the last line.
    // Empty lines further up stay, and inside the release block they cause a refusal.
    while (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

std::optional<TReleaseFile> parseFileLine(const QString &value)
{
    // "<size> <sha256> <path>": the path is the rest of the line, blanks and all.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,15}) ([0-9a-f]{64}) (.+)$"));
    // At most 15 digits fit a qint64, so the conversion cannot overflow before the size is held
    // against MaxFileBytes. Hash digits must be lower case, the form ReleaseBlock writes.
    const QRegularExpressionMatch m = pattern.match(value);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    TReleaseFile file;
    file.size = m.captured(1).toLongLong();
    file.sha256 = QByteArray::fromHex(m.captured(2).toLatin1());
    file.path = m.captured(3);
    if (file.size > MaxFileBytes || file.sha256.size() != 32 || !IsReleasePath(file.path)) {
        return std::nullopt;
    }
    return file;
}

} // namespace

QString StatusText(Status status)
{
    switch (status) {
    case Status::Ok:
        return QStringLiteral("the release description is valid");
    case Status::NoKey:
        return QStringLiteral("updates are not configured (no update key is set)");
    case Status::Unsigned:
        return QStringLiteral("the release description is not signed");
    case Status::BadSignature:
        return QStringLiteral("the release description is not signed by the publisher");
    case Status::Malformed:
        return QStringLiteral("the release description cannot be read");
    case Status::WrongProduct:
        return QStringLiteral("the release description is for another product");
    case Status::Expired:
        return QStringLiteral("the release description has expired");
    }
    return {};
}

TChecked Check(const QByteArray &description, const QByteArray &publicKey, const QDateTime &now)
{
    TChecked result;
    // The size test comes before any use of the key, because libsodium reads a fixed number of
    // bytes from the pointer. A failed library start is reported as NoKey too.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || !sodiumReady()) {
        result.status = Status::NoKey;
        return result;
    }
    // The signature is the last line; everything before it is what was signed.
    const QByteArray marker = "\n" + QByteArray(SignatureMarker.data(), SignatureMarker.size());
    // The marker includes the line feed before it, so it matches only at the start of a line.
    // Taking the last match leaves an earlier line of the same look inside the signed content.
    const qsizetype at = description.lastIndexOf(marker);
    if (at < 0) {
        result.status = Status::Unsigned;
        return result;
    }
    // The line feed at position at belongs to the content, since SignDescription signs it as well.
    // With at = 100 the content is 101 bytes long and, the marker being 12 bytes, the signature
    // text starts at 112.
    const QByteArray content = description.left(at + 1);
    const QByteArray signatureText = description.mid(at + marker.size()).trimmed();
    const auto decoded = QByteArray::fromBase64Encoding(signatureText, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_sign_BYTES) {
        result.status = Status::BadSignature;
        return result;
    }
    const QByteArray message = signedMessage(content);
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(decoded.decoded.constData()),
                                    reinterpret_cast<const unsigned char *>(message.constData()),
                                    static_cast<unsigned long long>(message.size()),
                                    reinterpret_cast<const unsigned char *>(publicKey.constData())) != 0) {
        result.status = Status::BadSignature;
        return result;
    }
    const std::optional<TRelease> release = ParseRelease(content);
    if (!release) {
        result.status = Status::Malformed;
        return result;
    }
    // Content and release are filled in before the last two tests, so WrongProduct and Expired
    // results carry them too. The replay of an interrupted update uses the release of an Expired
    // result.
    result.content = content;
    result.release = *release;
    // The product is tested first, so an expired description of another product reports
    // WrongProduct. The expiry moment itself is still Ok, as the comparison below is strict.
    if (release->product != QLatin1String(ProductName)) {
        result.status = Status::WrongProduct;
    } else if (now.toUTC() > release->expires) {
        result.status = Status::Expired;
    } else {
        result.status = Status::Ok;
    }
    return result;
}

std::optional<TRelease> ParseRelease(const QByteArray &content)
{
    const QStringList lines = contentLines(content);
    if (lines.isEmpty() || lines.last() != QString(EndMarker)) {
        return std::nullopt;
    }
    // The last marker opens the block, so a line of the same text in the notes before it does no
    // harm.
    const qsizetype begin = lines.lastIndexOf(QString(ReleaseMarker));
    if (begin < 0) {
        return std::nullopt;
    }
    static const QRegularExpression datePattern(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    static const QRegularExpression timePattern(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"));
    TRelease release;
    // These flags make each single value count once: a repeated key fails its test and falls
    // through to the final refusal, as does a value of the wrong form.
    bool haveProduct = false;
    bool haveVersion = false;
    bool haveReleased = false;
    bool haveExpires = false;
    for (qsizetype i = begin + 1; i < lines.size() - 1; ++i) {
        const QString &line = lines.at(i);
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        if (space <= 0) {
            return std::nullopt;
        }
        const QString key = line.left(space);
        const QString value = line.mid(space + 1);
        // Each single value once; anything unknown is refused rather than skipped.
        if (key == QLatin1String("product") && !haveProduct && !value.trimmed().isEmpty()) {
            release.product = value.trimmed();
            haveProduct = true;
        } else if (key == QLatin1String("version") && !haveVersion && ParseVersion(value)) {
            release.version = value.trimmed();
            haveVersion = true;
        } else if (key == QLatin1String("released") && !haveReleased && datePattern.match(value).hasMatch()) {
            // The pattern only checks where the digits stand. A date like 2026-02-30 passes it and
            // is refused by the validity test.
            release.released = QDate::fromString(value, Qt::ISODate);
            if (!release.released.isValid()) {
                return std::nullopt;
            }
            haveReleased = true;
        } else if (key == QLatin1String("expires") && !haveExpires && timePattern.match(value).hasMatch()) {
            release.expires = QDateTime::fromString(value, Qt::ISODate);
            if (!release.expires.isValid()) {
                return std::nullopt;
            }
            release.expires = release.expires.toUTC();
            haveExpires = true;
        } else if (key == QLatin1String("file")) {
            const std::optional<TReleaseFile> file = parseFileLine(value);
            if (!file) {
                return std::nullopt;
            }
            for (const TReleaseFile &other : release.files) {
                if (other.path == file->path) {
                    return std::nullopt;
                }
            }
            release.files.append(*file);
        } else {
            return std::nullopt;
        }
    }
    // All four single values are required, while the file list may be empty. The release day
    // counts from 00:00 UTC, so a release of 2026-03-01 may expire at 2026-03-01T00:00:00Z but not
    // a second earlier.
    if (!haveProduct || !haveVersion || !haveReleased || !haveExpires ||
        release.released.startOfDay(Qt::UTC) > release.expires) {
        return std::nullopt;
    }
    return release;
}

std::optional<double> ParseVersion(const QString &text)
{
    // The version is a number, not a list of parts: "2.10" equals "2.1" and is lower than "2.9".
    // Signs, exponents and a second point do not match.
    static const QRegularExpression plainDecimal(QStringLiteral("^\\s*([0-9]{1,9}(\\.[0-9]{1,9})?)\\s*$"));
    const QRegularExpressionMatch m = plainDecimal.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    // QString::toDouble reads the C locale's point whatever the user's locale.
    const double value = m.captured(1).toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

double ReadVersion(const QString &text)
{
    return ParseVersion(text).value_or(1.0);
}

QByteArray PublicKeyFromText(const QString &base64)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The empty result fails the key size test in Check, so a missing or damaged key ends there as
    // NoKey.
    if (!decoded || decoded.decoded.size() != crypto_sign_PUBLICKEYBYTES) {
        return {};
    }
    return decoded.decoded;
}

bool IsReleasePath(const QString &path)
{
    if (path.isEmpty() || path.size() > 1024 || path.startsWith(QLatin1Char('/'))) {
        return false;
    }
    // The update journal separates its fields with tabs and line feeds, so refusing control
    // characters here also keeps paths from breaking its lines.
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\')) {
            return false;
        }
    }
    const QStringList parts = path.split(QLatin1Char('/'));
    // An empty part comes from "a//b" or a slash at the end. The leading dot test covers "." and
    // ".." along with hidden names.
    for (const QString &part : parts) {
        if (part.isEmpty() || part.startsWith(QLatin1Char('.'))) {
            return false;
        }
    }
    // Names compare exactly: the program folder's file system tells letter cases apart.
    using Names = std::span<const char *const>;
    // A single part must be one of the programs' names, a longer path must begin with one of the
    // folders: "data/a/b.dat" passes, "data" alone and "veltrano/x" do not.
    for (const char *name : parts.size() == 1 ? Names(ProgramFiles) : Names(ProgramFolders)) {
        if (parts.first() == QLatin1String(name)) {
            return true;
        }
    }
    return false;
}

QByteArray Sha256OfFile(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        return {};
    }
    return hash.result();
}

bool FileMatches(const QString &path, const TReleaseFile &expected)
{
    const QFileInfo info(path);
    // The size is compared first, which spares reading a file that cannot match. An unreadable
    // file gives an empty hash, which never equals a 32-byte one.
    return info.isFile() && info.size() == expected.size && Sha256OfFile(path) == expected.sha256;
}

// Writes the keys in the form ParseRelease reads, without checking the values: a path outside the
// permitted places gives a block that the reader refuses.
QByteArray ReleaseBlock(const TRelease &release)
{
    QByteArray text = QByteArray(ReleaseMarker.data(), ReleaseMarker.size()) + '\n';
    text += "product " + release.product.toUtf8() + '\n';
    text += "version " + release.version.toUtf8() + '\n';
    text += "released " + release.released.toString(Qt::ISODate).toLatin1() + '\n';
    text += "expires " + release.expires.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toLatin1() + '\n';
    for (const TReleaseFile &file : release.files) {
        text += "file " + QByteArray::number(file.size) + ' ' + file.sha256.toHex() + ' ' + file.path.toUtf8() + '\n';
    }
    text += QByteArray(EndMarker.data(), EndMarker.size()) + '\n';
    return text;
}

QByteArray SignDescription(QByteArray content, const QByteArray &secretKey)
{
    // The line feed must be added before signing, because Check looks for it in front of the
    // signature marker and counts it among the signed bytes.
    if (!content.endsWith('\n')) {
        content += '\n';
    }
    if (!sodiumReady() || secretKey.size() != crypto_sign_SECRETKEYBYTES) {
        return {};
    }
    const QByteArray message = signedMessage(content);
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(message.constData()),
                         static_cast<unsigned long long>(message.size()),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return content + QByteArray(SignatureMarker.data(), SignatureMarker.size()) + signature.toBase64() + '\n';
}

} // namespace common::release
