/*
 * Decides whether a signed update description leads to an offer, where its downloads belong, and
 * when a check is due. JudgeDescription checks the signed body first and parses the text only when
 * its version is above the running one. The parsed addresses and folder lines are parallel lists,
 * which PlanDownloads turns into release entries through TargetRelativePath. ScheduleStep and
 * UpdateDatText stand apart from that path: one counts days between checks, the other lays out the
 * staged files as text. No function keeps state between calls, so the caller must store the
 * returned date and count.
 */
#include "settings/updatelogic.h"

#include <QUrl>

namespace settings::update {
namespace {

const QLatin1String EndMarker{"<end>"};
// The folder line starts with a fixed-width prefix that carries nothing for us.
constexpr int FolderPrefixLength = 8;

// One line of the description; a CR before the LF is tolerated.
QString withoutCr(QString line)
{
    // Drops a single CR: "a\r\r" becomes "a\r".
    if (line.endsWith(QLatin1Char('\r'))) {
        line.chop(1);
    }
    return line;
}

// Accepts one path component, never a path. The control-character test also covers tab, CR and LF,
// which UpdateDatText uses as separators.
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

double DescriptionVersion(const QString &text)
{
    return ReadVersion(text.section(QLatin1Char('\n'), 0, 0));
}

// Layout: version line, notes, DownloadMarker, then address and folder lines in turn up to
// "<end>". Without the marker only the version is filled in, so even the notes stay unset. A
// LinkMarker inside the notes takes precedence, and the download list is then not read at all.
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
        // When the marker ends the notes, the length would be -1, which mid() takes as "to the
        // end"; clamped to 0 it gives an empty address, refused below.
        const QString address = d.notes.mid(from, qMax<qsizetype>(0, d.notes.size() - from - 1)).trimmed();
        if (address.isEmpty()) {
            throw EDescriptionError("link without an address");
        }
        d.hasLink = true;
        d.link = address;
        // Cuts the marker and address out but puts back the last character, so the notes still end
        // as they did before.
        d.notes = d.notes.left(link) + d.notes.right(1);
        return d;
    }

    // Skip the marker and the character after it, then read pairs up to "<end>".
    const QStringList lines = rest.mid(download + DownloadMarker.size() + 1).split(QLatin1Char('\n'));
    bool ended = false;
    bool wantUrl = true;
    for (const QString &raw : lines) {
        const QString line = withoutCr(raw);
        // Lines after the marker are ignored. An empty line before it is not skipped: it counts as
        // an address or folder and shifts the pairing of those that follow.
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
    // Since the lines alternate, only the addresses can be ahead, by one: address, folder,
    // address, "<end>" gives 2 against 1.
    if (d.urls.size() != d.folders.size()) {
        throw EDescriptionError("address without folder line");
    }
    if (d.urls.isEmpty()) {
        throw EDescriptionError("empty download list");
    }
    return d;
}

// Joins the folder line and the last part of the address into a relative path with "/" separators.
// For example, "12345678\Lang\.\de" and an address ending in "/a%20b.txt" give "Lang/de/a b.txt".
// An address ending in "/" has no name and is refused.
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

    // A line of 8 characters or fewer leaves an empty folder, so the file goes directly under the
    // root.
    QString folder = folderLine.mid(FolderPrefixLength);
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // One leading separator is tolerated, as in "\Lang"; a second one, as in "\\host\x", survives
    // this step and is refused next.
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
    parts.append(name);
    // The update's own files (staging folder, Update.dat, ...) are never targets.
    const QString relative = parts.join(QLatin1Char('/'));
    if (!release::IsReleasePath(relative)) {
        return std::nullopt;
    }
    return relative;
}

bool IsWebAddress(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// The result follows the order of urls, so plan[i] belongs to urls[i]. Equal sizes plus the ban on
// reuse make it a one-to-one match: with files a and b, addresses leading to a and a fail at the
// second. Paths are compared with regard to letter case.
std::optional<QVector<release::TReleaseFile>> PlanDownloads(const QStringList &urls, const QStringList &folders,
                                                            const release::TRelease &release)
{
    if (urls.size() != folders.size() || urls.size() != release.files.size()) {
        return std::nullopt;
    }
    QVector<release::TReleaseFile> plan;
    QVector<bool> taken(release.files.size(), false);
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const std::optional<QString> relative = TargetRelativePath(urls.at(i), folders.at(i));
        if (!relative) {
            return std::nullopt;
        }
        qsizetype found = -1;
        for (qsizetype k = 0; k < release.files.size(); ++k) {
            if (release.files.at(k).path == *relative) {
                found = k;
                break;
            }
        }
        if (found < 0 || taken.at(found)) {
            return std::nullopt;
        }
        taken[found] = true;
        plan.append(release.files.at(found));
    }
    return plan;
}

TCheckOutcome JudgeDescription(const QByteArray &body, const QByteArray &publicKey, double ownVersion,
                               const QDateTime &now)
{
    TCheckOutcome outcome;
    const release::TChecked checked = release::Check(body, publicKey, now);
    if (checked.status == release::Status::NoKey) {
        outcome.kind = TCheckOutcome::Kind::NotConfigured;
        return outcome;
    }
    if (checked.status != release::Status::Ok) {
        outcome.reason = release::StatusText(checked.status);
        return outcome;
    }
    // From here on every byte read was signed by the publisher.
    const QString text = QString::fromUtf8(checked.content);
    const double version = DescriptionVersion(text);
    if (version != release::ReadVersion(checked.release.version)) {
        outcome.reason = QStringLiteral("the first line and the release block name different versions");
        return outcome;
    }
    // Tested before parsing, so a malformed download list in a version that is not newer is never
    // reported.
    if (ownVersion >= version) {
        outcome.kind = TCheckOutcome::Kind::NoUpdate;
        return outcome;
    }
    try {
        outcome.description = ParseDescription(text);
    } catch (const EDescriptionError &e) {
        outcome.reason = QString::fromUtf8(e.what());
        return outcome;
    }
    if (!outcome.description.hasDownload) {
        outcome.kind = TCheckOutcome::Kind::NothingToShow;
        return outcome;
    }
    if (outcome.description.hasLink && !IsWebAddress(outcome.description.link)) {
        outcome.reason = QStringLiteral("the link is not a web address");
        return outcome;
    }
    // An offer does not yet mean that the addresses match the release files; PlanDownloads settles
    // that separately.
    outcome.kind = TCheckOutcome::Kind::Offer;
    outcome.release = checked.release;
    outcome.signedText = body;
    return outcome;
}

// Index 1 and any index out of range mean 7 days.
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

// Counts distinct days on which it is called, not days elapsed. With an interval of 7 and a stored
// count of 6, a new date gives 7: due, and the count restarts at 0. A repeat on that day stays at
// 0 and is not due again.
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
    // Also tested when the date is unchanged, so shortening the interval acts at once: a count of
    // 3 is due as soon as the interval becomes 1.
    if (step.count >= IntervalDays(intervalIndex)) {
        step.due = true;
        step.count = 0;
    }
    return step;
}

// The program name comes first, then one "staged, tab, target" line per file, each ended by CR LF.
// Nothing is escaped, so names must hold no tab or line break.
QByteArray UpdateDatText(const QString &programName, const QVector<TStagedFile> &files)
{
    QByteArray text = programName.toUtf8() + "\r\n";
    for (const TStagedFile &f : files) {
        text += f.staged.toUtf8() + '\t' + f.target.toUtf8() + "\r\n";
    }
    return text;
}

} // namespace settings::update
