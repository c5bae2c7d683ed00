// veltrano-sign: the publisher's tool for signed releases (not shipped with the program).
//
//   veltrano-sign keygen SECRET_KEY_FILE
//       Makes a new publisher key pair. The secret key goes into SECRET_KEY_FILE
//       (created with mode 600; an existing file is never overwritten); the
//       public key is printed: it is the UpdateKey a release puts into Product.ini.
//   veltrano-sign public-key SECRET_KEY_FILE
//       Prints the public key of a secret key file again.
//   veltrano-sign release --key SECRET_KEY_FILE --version V --url BASE_URL
//                         --notes NOTES_FILE [--link ADDRESS] [--valid-days N]
//                         [--released YYYY-MM-DD] [FILES_DIR]
//       Prints the signed update description (update/veltrano/up.txt): the
//       version, the notes, either the web page (--link) or the download list
//       of every file under FILES_DIR (laid out as in the program folder, each
//       served at BASE_URL followed by its path), then the release block with
//       each file's size and SHA-256, valid for N days (default 90), and the
//       signature. Sign again before it expires, even without a new version.
//       A release holds program files only (common/releasemanifest.h): any
//       other file under FILES_DIR (settings, the job list, Product.ini,
//       outputs) is refused, hidden files are skipped and named. Notes that
//       hold a marker of the description ("<download>", "<link>"), are not
//       UTF-8 or are longer than 64 KiB are refused, and so is a description
//       longer than the 1 MiB the program reads.
//   veltrano-sign verify --public-key KEY UP_TXT
//       Reads a description with the program's own code: the signature, the
//       release block and its expiry, then what the program shows (the notes,
//       and the page it opens or the files it fetches, each with its place).
//       Fails, saying why, for a description the program would refuse.
//
// The secret key is read from its file only, never from the command line.
#include "common/releasemanifest.h"
#include "settings/updatelogic.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextStream>
#include <QUrl>
#include <cstdio>
#include <span>
#include <sodium.h>

namespace release = common::release;
namespace up = settings::update;

namespace {

int fail(const QString &text)
{
    std::fprintf(stderr, "veltrano-sign: %s\n", qPrintable(text));
    return 1;
}

int usage()
{
    std::fprintf(stderr, "usage: veltrano-sign keygen SECRET_KEY_FILE\n"
                         "       veltrano-sign public-key SECRET_KEY_FILE\n"
                         "       veltrano-sign release --key SECRET_KEY_FILE --version V --url BASE_URL\n"
                         "                     --notes NOTES_FILE [--link ADDRESS] [--valid-days N]\n"
                         "                     [--released YYYY-MM-DD] [FILES_DIR]\n"
                         "       veltrano-sign verify --public-key KEY UP_TXT\n");
    return 2;
}

struct KeyPair {
    QByteArray publicKey;
    QByteArray secretKey;
};

// The secret key file holds the 32-byte seed in base64 on one line.
std::optional<KeyPair> readSecretKey(const QString &path, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    if (file.permissions() & (QFile::ReadGroup | QFile::ReadOther)) {
        std::fprintf(stderr, "veltrano-sign: warning: %s can be read by other users\n", qPrintable(path));
    }
    const auto seed = QByteArray::fromBase64Encoding(file.readAll().trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!seed || seed.decoded.size() != crypto_sign_SEEDBYTES) {
        *why = QStringLiteral("%1 is not a secret key file").arg(path);
        return std::nullopt;
    }
    KeyPair pair;
    pair.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    pair.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char *>(pair.publicKey.data()),
                             reinterpret_cast<unsigned char *>(pair.secretKey.data()),
                             reinterpret_cast<const unsigned char *>(seed.decoded.constData()));
    return pair;
}

int keygen(const QString &path)
{
    QByteArray seed(crypto_sign_SEEDBYTES, '\0');
    randombytes_buf(seed.data(), size_t(seed.size()));
    QFile file(path);
    if (file.exists()) {
        return fail(QStringLiteral("%1 exists; a secret key is never overwritten").arg(path));
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) || file.write(seed.toBase64() + '\n') < 0 ||
        !file.flush()) {
        return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    }
    file.close();
    sodium_memzero(seed.data(), size_t(seed.size()));
    QString why;
    const auto pair = readSecretKey(path, &why);
    if (!pair) {
        return fail(why);
    }
    std::printf("%s\n", pair->publicKey.toBase64().constData());
    return 0;
}

// BASE_URL followed by the file's path, each part of it percent-encoded.
QString fileUrl(const QString &base, const QString &path)
{
    QString url = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    QStringList parts;
    for (const QString &part : path.split(QLatin1Char('/'))) {
        parts.append(QString::fromLatin1(QUrl::toPercentEncoding(part)));
    }
    return url + parts.join(QLatin1Char('/'));
}

QString namesOf(std::span<const char *const> names)
{
    QStringList out;
    for (const char *name : names) {
        out.append(QString::fromLatin1(name));
    }
    return out.join(QStringLiteral(", "));
}

// Why the program would not show these notes as written; empty when it would.
QString notesProblem(const QByteArray &notes)
{
    if (notes.size() > up::MaxNotesBytes) {
        return QStringLiteral("the notes are longer than %1 KiB").arg(up::MaxNotesBytes / 1024);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(notes);
    if (utf8.hasError()) {
        return QStringLiteral("the notes are not UTF-8 text");
    }
    for (const QLatin1String marker : {up::DownloadMarker, up::LinkMarker}) {
        if (text.contains(marker)) {
            return QStringLiteral("the notes hold \"%1\", which the program takes for the start of the next part "
                                  "of the description")
                .arg(marker);
        }
    }
    return {};
}

// What the program makes of a description: its own judgement of it, then the
// files it would fetch. why is empty when the program would offer the update.
struct Shown {
    up::TCheckOutcome outcome;
    QVector<release::TReleaseFile> plan;
    QString why;
};
Shown asTheProgramShowsIt(const QByteArray &text, const QByteArray &key)
{
    Shown shown;
    // Any version of the program older than the release.
    shown.outcome = up::JudgeDescription(text, key, 0.0, QDateTime::currentDateTimeUtc());
    switch (shown.outcome.kind) {
    case up::TCheckOutcome::Kind::NotConfigured:
        shown.why = QStringLiteral("no usable public key");
        return shown;
    case up::TCheckOutcome::Kind::Refused:
        shown.why = shown.outcome.reason + QStringLiteral(": every user would be told \"Server is unavailable, "
                                                          "please try again later!\"");
        return shown;
    case up::TCheckOutcome::Kind::NoUpdate:
        shown.why = QStringLiteral("the version is not newer than any program's");
        return shown;
    case up::TCheckOutcome::Kind::NothingToShow:
        shown.why = QStringLiteral("there is no \"<download>\" line: the program shows nothing");
        return shown;
    case up::TCheckOutcome::Kind::Offer:
        break;
    }
    if (shown.outcome.description.hasLink) {
        if (!shown.outcome.release.files.isEmpty()) {
            shown.why = QStringLiteral("after OK the program opens %1 and never fetches the %2 files the release lists")
                            .arg(shown.outcome.description.link)
                            .arg(shown.outcome.release.files.size());
        }
        return shown;
    }
    const auto plan = up::PlanDownloads(shown.outcome.description.urls, shown.outcome.description.folders,
                                        shown.outcome.release);
    if (!plan) {
        shown.why = QStringLiteral("the download list does not bring each file of the release exactly once to its "
                                   "place: every user would be told \"Downloading error! Please try again later.\"");
        return shown;
    }
    shown.plan = *plan;
    return shown;
}

int makeRelease(const QStringList &args)
{
    QString keyFile, version, base, notesFile, link, filesDir;
    int validDays = 90;
    QDate released = QDate::currentDate();
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const auto value = [&]() -> QString { return i + 1 < args.size() ? args.at(++i) : QString(); };
        if (a == QLatin1String("--key")) {
            keyFile = value();
        } else if (a == QLatin1String("--version")) {
            version = value();
        } else if (a == QLatin1String("--url")) {
            base = value();
        } else if (a == QLatin1String("--notes")) {
            notesFile = value();
        } else if (a == QLatin1String("--link")) {
            link = value();
        } else if (a == QLatin1String("--valid-days")) {
            bool ok = false;
            validDays = value().toInt(&ok);
            if (!ok || validDays < 1) {
                return fail(QStringLiteral("--valid-days takes a number of days"));
            }
        } else if (a == QLatin1String("--released")) {
            released = QDate::fromString(value(), Qt::ISODate);
            if (!released.isValid()) {
                return fail(QStringLiteral("--released takes a date YYYY-MM-DD"));
            }
        } else if (a.startsWith(QLatin1String("--")) || !filesDir.isEmpty()) {
            return usage();
        } else {
            filesDir = a;
        }
    }
    if (keyFile.isEmpty() || version.isEmpty() || notesFile.isEmpty() || (link.isEmpty() && base.isEmpty()) ||
        link.isEmpty() == filesDir.isEmpty()) {
        return usage();
    }
    if (!release::ParseVersion(version)) {
        return fail(QStringLiteral("the version must be a plain decimal such as 2.1"));
    }
    // The program opens nothing else.
    if (!link.isEmpty() && !up::IsWebAddress(link)) {
        return fail(QStringLiteral("the link must be an http or https address"));
    }
    QString why;
    const auto pair = readSecretKey(keyFile, &why);
    if (!pair) {
        return fail(why);
    }
    QFile notes(notesFile);
    if (!notes.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("cannot read %1: %2").arg(notesFile, notes.errorString()));
    }
    QByteArray notesText = notes.read(up::MaxNotesBytes + 1);
    if (const QString why = notesProblem(notesText); !why.isEmpty()) {
        return fail(QStringLiteral("%1: %2").arg(notesFile, why));
    }
    if (!notesText.endsWith('\n')) {
        notesText += '\n';
    }

    release::TRelease r;
    r.product = QString::fromLatin1(release::ProductName);
    r.version = version.trimmed();
    r.released = released;
    r.expires = QDateTime(QDate::currentDate().addDays(validDays), QTime(0, 0), Qt::UTC);
    QByteArray list;
    if (!filesDir.isEmpty()) {
        const QDir root(QFileInfo(filesDir).absoluteFilePath());
        QDirIterator it(root.path(), QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        QStringList paths;
        while (it.hasNext()) {
            paths.append(root.relativeFilePath(it.next()));
        }
        paths.sort();
        QStringList foreign;
        QStringList taken;
        for (const QString &path : paths) {
            // A hidden file (an editor's or a file manager's) is never part of a release.
            bool hidden = false;
            for (const QString &part : path.split(QLatin1Char('/'))) {
                hidden = hidden || part.startsWith(QLatin1Char('.'));
            }
            if (hidden) {
                std::fprintf(stderr, "veltrano-sign: skipped the hidden file %s\n", qPrintable(path));
            } else if (!release::IsReleasePath(path)) {
                foreign.append(path);
            } else {
                taken.append(path);
            }
        }
        if (!foreign.isEmpty()) {
            return fail(QStringLiteral("a release holds the program's own files only, and these are not: %1 (a "
                                       "release may place %2, and files under %3)")
                            .arg(foreign.join(QStringLiteral(", ")), namesOf(release::ProgramFiles),
                                 namesOf(release::ProgramFolders)));
        }
        if (taken.isEmpty()) {
            return fail(QStringLiteral("%1 holds no files").arg(filesDir));
        }
        for (const QString &path : taken) {
            const QString full = root.filePath(path);
            const QByteArray sha256 = release::Sha256OfFile(full);
            if (sha256.isEmpty()) {
                return fail(QStringLiteral("cannot read %1").arg(full));
            }
            r.files.append({path, QFileInfo(full).size(), sha256});
            // The address names the file; the folder line (eight ignored
            // characters, then the folder) says where it goes.
            const QString folder = QFileInfo(path).path();
            list += fileUrl(base, path).toUtf8() + "\nxxxxxxxx" +
                    (folder == QLatin1String(".") ? QByteArray() : "\\" + folder.toUtf8().replace('/', '\\')) + "\n";
        }
    }
    QByteArray content = r.version.toUtf8() + '\n' + notesText;
    if (!link.isEmpty()) {
        content += "<link>" + link.toUtf8() + '\n';
    }
    content += "<download>\n" + list + "<end>\n" + release::ReleaseBlock(r);
    const QByteArray signedText = release::SignDescription(content, pair->secretKey);
    if (signedText.size() > up::MaxDescriptionBytes) {
        return fail(QStringLiteral("the description would be %1 bytes; the program reads at most %2")
                        .arg(signedText.size())
                        .arg(up::MaxDescriptionBytes));
    }
    // Read back as the program reads it: it must offer exactly what was given.
    const Shown shown = asTheProgramShowsIt(signedText, pair->publicKey);
    if (!shown.why.isEmpty()) {
        return fail(QStringLiteral("the signed description does not check out: %1").arg(shown.why));
    }
    // With a link the program keeps the line feed that ended it after the notes.
    if (shown.outcome.description.notes.toUtf8() != notesText + (link.isEmpty() ? "" : "\n") ||
        shown.outcome.description.link != link.trimmed() || shown.plan.size() != r.files.size()) {
        return fail(QStringLiteral("the program would not read the description as it was meant"));
    }
    std::fwrite(signedText.constData(), 1, size_t(signedText.size()), stdout);
    return 0;
}

int verify(const QStringList &args)
{
    if (args.size() != 3 || args.at(0) != QLatin1String("--public-key")) {
        return usage();
    }
    const QByteArray key = release::PublicKeyFromText(args.at(1));
    if (key.isEmpty()) {
        return fail(QStringLiteral("%1 is not a public key").arg(args.at(1)));
    }
    QFile file(args.at(2));
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("cannot read %1").arg(args.at(2)));
    }
    const QByteArray text = file.read(up::MaxDescriptionBytes + 1);
    if (text.size() > up::MaxDescriptionBytes) {
        return fail(QStringLiteral("%1 is longer than the %2 bytes the program reads: every user would be told "
                                   "\"Server is unavailable, please try again later!\"")
                        .arg(args.at(2))
                        .arg(up::MaxDescriptionBytes));
    }
    const Shown shown = asTheProgramShowsIt(text, key);
    if (!shown.why.isEmpty()) {
        return fail(shown.why);
    }
    const release::TRelease &r = shown.outcome.release;
    std::printf("%s %s, released %s, expires %s\n", release::ProductName, qPrintable(r.version),
                qPrintable(r.released.toString(Qt::ISODate)), qPrintable(r.expires.toString(Qt::ISODate)));
    std::printf("The notes as the program shows them (%lld characters):\n%s",
                static_cast<long long>(shown.outcome.description.notes.size()),
                qPrintable(shown.outcome.description.notes));
    if (shown.outcome.description.hasLink) {
        std::printf("After OK the program opens %s and fetches nothing.\n", qPrintable(shown.outcome.description.link));
        return 0;
    }
    std::printf("After OK the program fetches:\n");
    for (qsizetype i = 0; i < shown.plan.size(); ++i) {
        const release::TReleaseFile &f = shown.plan.at(i);
        std::printf("%12lld %s %s\n             from %s\n", static_cast<long long>(f.size),
                    f.sha256.toHex().constData(), qPrintable(f.path),
                    qPrintable(shown.outcome.description.urls.at(i).trimmed()));
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (sodium_init() < 0) {
        return fail(QStringLiteral("libsodium cannot start"));
    }
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        return usage();
    }
    const QString command = args.takeFirst();
    if (command == QLatin1String("keygen") && args.size() == 1) {
        return keygen(args.first());
    }
    if (command == QLatin1String("public-key") && args.size() == 1) {
        QString why;
        const auto pair = readSecretKey(args.first(), &why);
        if (!pair) {
            return fail(why);
        }
        std::printf("%s\n", pair->publicKey.toBase64().constData());
        return 0;
    }
    if (command == QLatin1String("release")) {
        return makeRelease(args);
    }
    if (command == QLatin1String("verify")) {
        return verify(args);
    }
    return usage();
}
