#include "profiles/catalogue.h"

#include "common/installation.h"
#include "profiles/userprofiles.h"
#include "settings/setupini.h"
#include "settings/tinifile.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringList>
#include <utility>

namespace profiles {
namespace {

// The reader walks format.dat strictly by position. Every step that needs a
// line or a number either gets it or records why not; the first failure makes
// the whole read fail, so a damaged catalogue is reported instead of half-loaded.
class FormatDatReader final
{
public:
    explicit FormatDatReader(QStringList lines) : m_lines(std::move(lines)) {}

    bool failed() const { return !m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    // Moves on to the next line; false (and the reason) at the end of the file.
    bool advance()
    {
        if (failed()) {
            return false;
        }
        if (m_pos + 1 >= m_lines.size()) {
            m_pos = m_lines.size();
            fail(QStringLiteral("unexpected end of file after line %1").arg(m_lines.size()));
            return false;
        }
        ++m_pos;
        return true;
    }

    const QString &current() const
    {
        static const QString empty;
        return (m_pos >= 0 && m_pos < m_lines.size()) ? m_lines.at(m_pos) : empty;
    }
    int lineNumber() const { return m_pos + 1; }
    bool currentContains(const QString &mark) const { return current().contains(mark); }

    // The text after the first ">" up to the next "<". A line without ">" gives
    // its text from the start, one without a later "<" its text up to the end:
    // a writer who forgot a tag still gets the value he meant.
    QString elementValue() const
    {
        const QString &line = current();
        const int open = line.indexOf(QLatin1Char('>'));
        const int from = open < 0 ? 0 : open + 1;
        const int close = line.indexOf(QLatin1Char('<'), from);
        return close < 0 ? line.mid(from) : line.mid(from, close - from);
    }

    // Whether the current line is the element "tag": its first non-blank text
    // is "<tag>", "<tag/>" or "<tag " (attributes), letter case aside.
    bool currentIsElement(const char *tag) const
    {
        const QString line = current().trimmed();
        const QString open = QLatin1Char('<') + QLatin1String(tag);
        if (!line.startsWith(open, Qt::CaseInsensitive) || line.size() == open.size()) {
            return false;
        }
        const QChar after = line.at(open.size());
        return after == QLatin1Char('>') || after == QLatin1Char('/') || after.isSpace();
    }

    // Whether the current line opens an element (a tag that is not a closing
    // one), such as "<Device>iPad</Device>" or "<Extra/>".
    bool currentIsOpeningElement() const
    {
        const QString line = current().trimmed();
        return line.size() > 1 && line.front() == QLatin1Char('<') && line.at(1) != QLatin1Char('/') &&
               line.at(1) != QLatin1Char('!') && line.at(1) != QLatin1Char('?');
    }

    // Moves on to the next line, which must be the element "tag". A missing or
    // extra line inside a block would otherwise shift every later value into
    // the wrong field without a word.
    bool advanceTo(const char *tag)
    {
        if (!advance()) {
            return false;
        }
        if (!currentIsElement(tag)) {
            fail(QStringLiteral("line %1: expected the element <%2>, found \"%3\"")
                     .arg(lineNumber())
                     .arg(QLatin1String(tag), current().trimmed()));
            return false;
        }
        return true;
    }

    // Takes the next line as the value of the element "tag".
    QString nextString(const char *tag) { return advanceTo(tag) ? elementValue() : QString(); }

    // Takes the next line as the integer element "tag". The file holds 32-bit
    // numbers, widened with their sign where the record field is wider.
    int32_t nextInt(const char *tag) { return advanceTo(tag) ? currentInt(tag) : 0; }

    int32_t currentInt(const char *field) { return toInt(elementValue(), field); }

    int32_t toInt(const QString &text, const char *field)
    {
        if (failed()) {
            return 0;
        }
        bool ok = false;
        const int value = text.trimmed().toInt(&ok, 10);
        if (!ok) {
            fail(QStringLiteral("line %1: %2 \"%3\" is not a whole number")
                     .arg(lineNumber())
                     .arg(QLatin1String(field), text));
            return 0;
        }
        return value;
    }

    // The texts between successive pairs of double quotes of the current line.
    QStringList quotedValues() const
    {
        QStringList values;
        const QString &line = current();
        int from = 0;
        for (;;) {
            const int open = line.indexOf(QLatin1Char('"'), from);
            if (open < 0) {
                break;
            }
            const int close = line.indexOf(QLatin1Char('"'), open + 1);
            if (close < 0) {
                break;
            }
            values.append(line.mid(open + 1, close - open - 1));
            from = close + 1;
        }
        return values;
    }

    void fail(const QString &reason)
    {
        if (m_error.isEmpty()) {
            m_error = reason;
        }
    }

private:
    QStringList m_lines;
    int m_pos = -1;
    QString m_error;
};

// A catalogue written by hand may come in the old single-byte encoding; bytes
// that are not valid UTF-8 are then taken one character each.
QString decodeText(const QByteArray &raw)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(raw);
    if (utf8.hasError()) {
        text = QString::fromLatin1(raw);
    }
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    return text;
}

QStringList splitLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // The break after the last line does not start another one.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
    }
    return lines;
}

// One profile block, starting at its attribute line (the current line).
void readProfile(FormatDatReader &in, TFormat &f)
{
    const QStringList attributes = in.quotedValues();
    if (attributes.size() < 5) {
        in.fail(QStringLiteral("line %1: expected a profile with five quoted attributes, found \"%2\"")
                    .arg(in.lineNumber())
                    .arg(in.current()));
        return;
    }
    f.Id = in.toInt(attributes.at(0), "Id");
    f.Extension = attributes.at(1);
    f.FormatTag = attributes.at(2);
    f.IconName = attributes.at(3);
    f.Category = in.toInt(attributes.at(4), "Category");
    // Category 0 is the "Recent" menu; renumbering would merge a profile there
    // with the first real category.
    if (!in.failed() && f.Category < 1) {
        in.fail(QStringLiteral("line %1: category %2 is not a profile category (1 and up)")
                    .arg(in.lineNumber())
                    .arg(f.Category));
        return;
    }

    f.Name = in.nextString("Name");
    in.advance();
    f.Description = in.nextString("Description");
    f.SizeList = in.nextString("SizeList");
    f.FrameRateList = in.nextString("FrameRateList");
    f.VideoBitrateList = in.nextString("VideoBitrateList");
    f.AudioBitrateList = in.nextString("AudioBitrateList");
    f.SampleRateList = in.nextString("SampleRateList");
    f.ChannelList = in.nextString("ChannelList");

    in.advance();
    if (in.currentContains(QStringLiteral("<AudioEnclist>"))) {
        f.AudioEncoderList = in.elementValue();
        in.advance();
    }
    if (in.currentContains(QStringLiteral("<AudioEnclist/>"))) {
        in.advance();
    }
    if (in.currentContains(QStringLiteral("<VideoEnclist>"))) {
        f.VideoEncoderList = in.elementValue();
        in.advance();
    }
    if (in.currentContains(QStringLiteral("<VideoEnclist/>"))) {
        in.advance();
    }

    // The current line is the one before Width.
    f.Width = in.nextInt("Width");
    in.advance();
    f.Height = in.nextInt("Height");
    f.VideoBitrate = in.nextInt("VideoBitrate");
    // Stored as frames per 1000 seconds so that 29.97 stays a whole number.
    f.FrameRate = in.nextInt("FrameRate") / 1000.0;
    f.SampleRate = in.nextInt("SampleRate");
    f.AudioBitrate = in.nextInt("AudioBitrate");
    f.Channels = in.nextInt("Channels");
    f.Interpolation = in.nextInt("Interpolation");
    f.ResizeStyle = in.nextInt("ResizeStyle");
    f.Zoom = in.nextInt("Zoom");

    in.advance();
    if (in.currentContains(QStringLiteral("<AudioEncoder>"))) {
        f.AudioEncoder = in.elementValue();
        in.advance();
    }
    if (in.currentContains(QStringLiteral("<AudioEncoder/>"))) {
        in.advance();
    }
    if (in.currentContains(QStringLiteral("<VideoEncoder>"))) {
        f.VideoEncoder = in.elementValue();
        in.advance();
    }
    if (in.currentContains(QStringLiteral("<VideoEncoder/>"))) {
        in.advance();
    }
    if (in.currentContains(QStringLiteral("<Norm>"))) {
        f.Norm = in.currentInt("Norm");
        in.advance();
    }
    if (in.currentContains(QStringLiteral("<Formate>"))) {
        f.Formate = in.currentInt("Formate");
        in.advance();
    }
    if (in.currentContains(QStringLiteral("<Device>"))) {
        f.Device = in.elementValue().trimmed();
        in.advance();
    }
    // Elements a later catalogue adds are passed over: an older copy of the
    // program still reads the profile it knows.
    while (!in.failed() && in.currentIsOpeningElement()) {
        in.advance();
    }

    // The current line and the next one close the profile.
    in.advance();
}

} // namespace

bool ReadFormatDat(const QString &fileName, TFormats &formats, QString *error)
{
    auto failWith = [error](const QString &reason) {
        if (error) {
            *error = reason;
        }
        return false;
    };

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return failWith(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(fileName), file.errorString()));
    }
    const QByteArray raw = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return failWith(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(fileName), file.errorString()));
    }

    const QStringList lines = splitLines(decodeText(raw));
    if (lines.isEmpty()) {
        return failWith(QStringLiteral("%1 is empty").arg(QDir::toNativeSeparators(fileName)));
    }
    FormatDatReader in(lines);
    TFormats read;
    // Line 1 is the root's opening tag; the line after it starts the first profile.
    in.advance();
    in.advance();
    while (!in.failed() && !in.currentContains(QStringLiteral("</Product>"))) {
        TFormat f;
        readProfile(in, f);
        if (in.failed()) {
            break;
        }
        read.append(f);
        if (in.lineNumber() >= lines.size()) {
            in.fail(QStringLiteral("no \"</Product>\" line after the last profile"));
            break;
        }
        in.advance();
    }
    if (in.failed()) {
        return failWith(QStringLiteral("%1 is damaged: %2").arg(QDir::toNativeSeparators(fileName), in.error()));
    }
    formats += read;
    return true;
}

void SortAndRenumber(TFormats &formats)
{
    const int n = int(formats.size());
    // An exchange sort that only swaps on a strictly greater category keeps
    // the file order of each category.
    for (int pass = 0; pass < n - 1; ++pass) {
        for (int i = 0; i < n - 1; ++i) {
            if (formats[i].Category > formats[i + 1].Category) {
                std::swap(formats[i], formats[i + 1]);
            }
        }
    }

    // The menu needs consecutive categories. The comparison is made with the
    // neighbour as already rewritten, and the first run is never touched; both
    // are harmless for a catalogue that numbers its categories from 1, and
    // saved profiles store indexes that depend on this exact result.
    int b = 1;
    int p = 0;
    for (int j = 1; j < n; ++j) {
        const int c = formats[j].Category;
        if (c != formats[j - 1].Category && c != p) {
            p = c;
            ++b;
        }
        if (p == c) {
            formats[j].Category = b;
        }
    }
}

void AppendUserProfiles(const QString &userIniFile, TFormats &formats, int lastBaseFormat, QVector<int> *slotIndexes,
                        QStringList *damaged)
{
    const settings::TIniFile ini(userIniFile);
    if (slotIndexes) {
        slotIndexes->fill(-1, SavedSlotCount);
    }
    for (int slot = 1; slot <= SavedSlotCount; ++slot) {
        TSavedSlot saved;
        QString why;
        const SlotState state = ReadSavedSlot(ini, slot, saved, &why);
        // A damaged slot (a hand edit, a half-written disk) is left out; the others still load.
        if (state == SlotState::Damaged && damaged) {
            const QString name = saved.Name.trimmed();
            damaged->append(name.isEmpty() ? QStringLiteral("%1: %2").arg(SlotSection(slot), why)
                                           : QStringLiteral("%1 \"%2\": %3").arg(SlotSection(slot), name, why));
        }
        if (state != SlotState::Used) {
            continue;
        }
        formats.append(SavedSlotFormat(saved, formats, lastBaseFormat));
        if (slotIndexes) {
            (*slotIndexes)[slot - 1] = int(formats.size()) - 1;
        }
    }
}

bool LoadCatalogue(const QString &programDir, TCatalogue &catalogue, QString *error)
{
    const QDir dir(programDir);
    TFormats formats;
    if (!ReadFormatDat(dir.filePath(QStringLiteral("format.dat")), formats, error)) {
        return false;
    }
    // Every job and the profile bar need a profile to point at.
    if (formats.isEmpty()) {
        if (error) {
            *error = QStringLiteral("%1 holds no profile")
                         .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("format.dat"))));
        }
        return false;
    }
    SortAndRenumber(formats);
    catalogue.LastBaseFormat = int(formats.size()) - 1;
    catalogue.DamagedSlots.clear();
    AppendUserProfiles(common::UserPath(programDir, common::UserFile::UserIni), formats, catalogue.LastBaseFormat,
                       &catalogue.SavedSlotIndexes, &catalogue.DamagedSlots);
    catalogue.Formats = formats;
    return true;
}

void ReadCurrentProfile(const QString &setupIniFile, TCatalogue &catalogue)
{
    const settings::TIniFile ini(setupIniFile);
    int current =
        ini.ReadInteger(settings::setupkeys::ProFiles, settings::setupkeys::Default, settings::setupdefaults::Default);
    // After format.dat shrank (or a hand edit) the stored index may name nothing.
    if (current < 0 || current >= catalogue.Formats.size()) {
        current = 0;
    }
    catalogue.CurrentProfile = current;
    if (current < catalogue.Formats.size()) {
        const TFormat &f = catalogue.Formats.at(current);
        catalogue.CurrentCategory = f.Category;
        catalogue.CurrentProfileName = QString(f.Name).remove(QLatin1Char('&'));
    } else {
        catalogue.CurrentCategory = 0;
        catalogue.CurrentProfileName.clear();
    }
}

} // namespace profiles
