// The signed release description: what a publisher signs (tools/veltrano-sign)
// and what the converter and Upgrade check before any part of an update is used.
//
// The description served at update/veltrano/up.txt keeps its old lines (the
// version, the notes, an optional "<link>" line, the "<download>" list up to
// "<end>") and carries after them a release block and the publisher's signature:
//
//   <release>
//   product Veltrano
//   version 2.1
//   released 2026-03-01
//   expires 2026-06-01T00:00:00Z
//   file 40499016 <SHA-256 of the file, 64 hex digits> veltrano
//   file 97064 <SHA-256> data/oldfilm.dat
//   <end>
//   <signature><Ed25519 signature, base64>
//
// The signature is made over SignedContext followed by every byte of the
// description before the signature line, so it binds the product, the version,
// the dates, the notes, the addresses and each file's place, size and hash.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QLatin1String>
#include <QString>
#include <QVector>
#include <optional>

namespace common::release {

inline constexpr char ProductName[] = "Veltrano";
// Kept apart from any other use of the publisher's key: a signature over a
// plain file can never pass for a signed description.
inline constexpr char SignedContext[] = "Veltrano signed release description 1\n";
inline constexpr QLatin1String ReleaseMarker{"<release>"};
inline constexpr QLatin1String EndMarker{"<end>"};
inline constexpr QLatin1String SignatureMarker{"<signature>"};
// No file of the program comes near this; a release announcing more is not one.
inline constexpr qint64 MaxFileBytes = qint64(4) * 1024 * 1024 * 1024;
// A description is a short text: the converter fetches and Upgrade reads at
// most this much of it, and the publisher's tool signs nothing longer.
inline constexpr qint64 MaxDescriptionBytes = 1024 * 1024;

// An update's files in the program folder: downloads wait in StagingFolder
// (the verified description as StagedDescription, each file under
// StagedFiles/<its path>) until Upgrade moves them into place; Update.dat
// lists them; Upgrade leaves ResultFile when it could not apply an update.
inline constexpr QLatin1String StagingFolder{"Update"};
inline constexpr QLatin1String StagedDescription{"up.txt"};
inline constexpr QLatin1String StagedFiles{"files"};
inline constexpr QLatin1String UpdateListName{"Update.dat"};
inline constexpr QLatin1String ResultFile{"Update.result"};
inline constexpr QLatin1String UninstallListName{"Uninstall.txt"};

struct TReleaseFile {
    QString path;      // relative to the program folder, "/" between folders
    qint64 size = 0;   // bytes
    QByteArray sha256; // 32 bytes
};

struct TRelease {
    QString product;
    QString version; // as written, a plain decimal
    QDate released;
    QDateTime expires; // UTC
    QVector<TReleaseFile> files;
};

enum class Status { Ok, NoKey, Unsigned, BadSignature, Malformed, WrongProduct, Expired };
// A short reason for the user ("the release description has expired").
QString StatusText(Status status);

struct TChecked {
    Status status = Status::Malformed;
    QByteArray content; // the description without its signature line
    TRelease release;
};
// The whole check of a fetched description against the publisher's key at the
// time now: signature, release block, product, expiry. Only an Ok result may
// be acted on; the others say why not.
TChecked Check(const QByteArray &description, const QByteArray &publicKey, const QDateTime &now);

// The release block at the end of a description's content (without the
// signature line); nothing when it is missing or any line of it is not as above.
std::optional<TRelease> ParseRelease(const QByteArray &content);

// A plain decimal version ("2", "2.10"); nothing for anything else.
std::optional<double> ParseVersion(const QString &text);
// The same with 1.0 for what is not a plain decimal (the description's rule).
double ReadVersion(const QString &text);

// The publisher's public key from its base64 text; empty when it is not one.
QByteArray PublicKeyFromText(const QString &base64);

// The only places a release may put a file: the program's own files. At the
// top of the program folder the programs, the profile catalogue, the finish
// sound and the help; below it anything in the engine's libraries (LibAV) and
// the program's data (data). Everything else there is the user's or the
// installation's: settings and saved profiles, the kept job list, Product.ini
// with the update key, the update's own bookkeeping, Uninstall.txt, the
// Output, Merge and Snapshot folders, and whatever else the user keeps there.
inline constexpr const char *ProgramFiles[] = {"veltrano",     "Upgrade",   "Uninstall",
                                               "format.dat",   "Help.html", "Complete.wav"};
inline constexpr const char *ProgramFolders[] = {"LibAV", "data"};

// A release file's place: relative, "/"-separated, no empty, "." or ".." part,
// no part that starts with a dot (a hidden file), no backslash or control
// character, and one of the program's own files above.
bool IsReleasePath(const QString &path);

// The file's SHA-256; empty when it cannot be read.
QByteArray Sha256OfFile(const QString &path);
// The file has exactly the release's size and hash.
bool FileMatches(const QString &path, const TReleaseFile &expected);

// The writing side, for the signing tool and the tests: the release block's
// text, and content followed by its signature line (secretKey is libsodium's
// 64-byte Ed25519 secret key). Content that does not end with a line feed gets one.
QByteArray ReleaseBlock(const TRelease &release);
QByteArray SignDescription(QByteArray content, const QByteArray &secretKey);

} // namespace common::release
