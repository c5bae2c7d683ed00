// The update check's rules without any network or window: reading the update
// description, comparing versions, turning an address and a folder line into a
// place inside the program folder, the start-day schedule, the Update.dat list
// and the publisher's signatures.
#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>
#include <stdexcept>

namespace settings::update {

// Where the description lives on the update server.
inline constexpr QLatin1String DescriptionPath{"update/veltrano/up.txt"};
// Downloads land here, inside the program folder, until the upgrader moves them
// into place; a failed or cancelled update removes the folder again.
inline constexpr QLatin1String StagingFolder{"Update"};
inline constexpr QLatin1String UpdateDatName{"Update.dat"};
inline constexpr QLatin1String UpgradeProgram{"Upgrade"};
// Each file's detached signature is served at the file's address plus this suffix
// and staged beside the file under the same suffix.
inline constexpr QLatin1String SignatureSuffix{".sig"};
// A description is a short text; anything bigger is not one.
inline constexpr qint64 MaxDescriptionBytes = 1024 * 1024;
inline constexpr qint64 SignatureBytes = 64;

// Raised for a description that cannot be worked through.
class EDescriptionError final : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// A version number as a plain decimal ("2", "2.10"); anything else (a comma,
// an exponent, "nan", text) reads as 1.0.
double ReadVersion(const QString &text);

struct TUpdateDescription {
    double version = 1.0;
    bool hasDownload = false; // "<download>" present
    QString notes;            // shown to the user, without the link
    bool hasLink = false;
    QString link;
    QStringList urls;    // pairwise with folders
    QStringList folders; // the folder lines as written
};

// The version on the description's first line (1.0 when it is not a number).
double DescriptionVersion(const QString &text);

// Reads the whole description. Raises EDescriptionError for a download list
// that is cut short (no "<end>"), has an address without its folder line, or is
// empty, and for a "<link>" without an address.
TUpdateDescription ParseDescription(const QString &text);

// The file's place relative to the program folder ("Help.html",
// "data/oldfilm.dat") for a download address and its folder line, or nothing
// when the address is not http(s), names no plain file, or the folder would lead
// outside the program folder or into the staging area.
std::optional<QString> TargetRelativePath(const QString &url, const QString &folderLine);

// The start-day schedule: interval index 0, 1, 2 = 1, 7, 30 days; any other
// index counts as a week.
int IntervalDays(int index);
struct TScheduleStep {
    bool newDay = false; // Date and Date_count are to be written
    QString date;
    int count = 0;
    bool due = false; // Date_count is to be written as 0 and a check may run
};
TScheduleStep ScheduleStep(const QString &storedDate, int storedCount, const QString &today, int intervalIndex);

// One downloaded file: where it was staged and the file it replaces (full paths).
struct TStagedFile {
    QString staged;
    QString target;
};
// Update.dat: the running program's file name, then one line per staged file,
// "staged<TAB>target", each line ending with CR LF.
QByteArray UpdateDatText(const QString &programName, const QVector<TStagedFile> &files);

// The publisher's public key from its base64 text; empty when the text is not one.
QByteArray PublicKeyFromText(const QString &base64);
// True when signature is a valid Ed25519 signature of data under publicKey.
bool VerifySignature(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey);
// The same for a staged file and its signature file.
bool VerifyFileSignature(const QString &file, const QString &signatureFile, const QByteArray &publicKey);

} // namespace settings::update
