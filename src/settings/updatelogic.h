// The update check's rules without any network or window: reading the update
// description and judging it (signature, version, expiry), turning an address
// and a folder line into a place inside the program folder and pairing it with
// the release's file, the start-day schedule and the Update.dat list.
#pragma once

#include "common/releasemanifest.h"

#include <QByteArray>
#include <QDateTime>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>
#include <stdexcept>

namespace settings::update {

namespace release = common::release;

// Where the description lives on the update server.
inline constexpr QLatin1String DescriptionPath{"update/veltrano/up.txt"};
// Downloads land in the staging folder inside the program folder until the
// upgrader moves them into place; a failed or cancelled update removes it again.
inline constexpr QLatin1String StagingFolder = release::StagingFolder;
inline constexpr QLatin1String UpdateDatName = release::UpdateListName;
inline constexpr QLatin1String UpgradeProgram{"Upgrade"};
// A description is a short text; anything bigger is not one.
inline constexpr qint64 MaxDescriptionBytes = release::MaxDescriptionBytes;
// The markers of the description's parts: notes holding one would be cut there.
inline constexpr QLatin1String DownloadMarker{"<download>"};
inline constexpr QLatin1String LinkMarker{"<link>"};
// Release notes a publisher may sign (tools/veltrano-sign): a page or two of
// text. The program shows longer ones too, in the same scrolling box.
inline constexpr qint64 MaxNotesBytes = 64 * 1024;

// Raised for a description that cannot be worked through.
class EDescriptionError final : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// A version number as a plain decimal ("2", "2.10"); anything else (a comma,
// an exponent, "nan", text) reads as 1.0.
using release::ReadVersion;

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

// An address the desktop may be asked to open: http or https with a host.
bool IsWebAddress(const QString &address);

// The file's place relative to the program folder ("Help.html",
// "data/oldfilm.dat") for a download address and its folder line, or nothing
// when the address is not http(s), names no plain file, or the folder would lead
// outside the program folder or into the update's own files.
std::optional<QString> TargetRelativePath(const QString &url, const QString &folderLine);

// The release file each download entry brings, in list order; nothing when an
// entry leads nowhere allowed, names a file the release does not list, or the
// entries do not cover the release's files exactly once each.
std::optional<QVector<release::TReleaseFile>> PlanDownloads(const QStringList &urls, const QStringList &folders,
                                                            const release::TRelease &release);

// What a fetched description tells the check to do.
struct TCheckOutcome {
    enum class Kind {
        NotConfigured, // no usable update key: nothing may be fetched or used
        Refused,       // unsigned, wrongly signed, expired, for another product or unreadable
        NoUpdate,      // the release is not newer than the running program
        NothingToShow, // no "<download>" marker
        Offer,         // show the notes, then open the link or download
    };
    Kind kind = Kind::Refused;
    QString reason; // for Refused: why (not shown; the description's message is)
    TUpdateDescription description;
    release::TRelease release;
    QByteArray signedText; // the description as fetched, kept for the upgrader
};
TCheckOutcome JudgeDescription(const QByteArray &body, const QByteArray &publicKey, double ownVersion,
                               const QDateTime &now);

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

} // namespace settings::update
