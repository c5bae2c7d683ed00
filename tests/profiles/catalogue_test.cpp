/*
 * Checks how a profile catalogue in format.dat is read, sorted, renumbered and joined with the
 * profiles saved in User.ini, and that the catalogue in the program folder keeps the promises its
 * selectors depend on. Cases built by hand go from ProfileText through catalogueLines() and
 * writeLines() into a temporary folder, where the reader under test opens the result.
 * CatalogueTest holds the folder and the paths those cases share. ShippedCatalogue instead loads
 * the built format.dat afresh for each test and keeps it both in file order and sorted.
 */
#include "../testsupport.h"
#include "profiles/catalogue.h"
#include "profiles/devicelimits.h"
#include "settings/tinifile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>

using profiles::TCatalogue;
using profiles::TFormat;
using profiles::TFormats;

namespace {

// The text of one profile block. Every value is kept as text so that a case can
// put a broken number anywhere; an optional line set to an empty string is left out.
struct ProfileText {
    // The defaults together form a block the reader accepts, so a case needs to change only the
    // fields it is about.
    QString id = "1", ext = ".mp4", tag = "H264", icon = "ICONMP4", category = "1";
    QString name = "Profile";
    QString description = "A profile";
    QString sizes = "320*240,640*480";
    QString rates = "25 fps,29.97 fps";
    QString videoRates = "768 kbps,1500 kbps";
    QString audioRates = "96 kbps,128 kbps";
    QString sampleRates = "44100 Hz,48000 Hz";
    QString channels = "1 Channel Mono,2 Channels Stereo";
    // The optional fields hold the whole element, not just its content. That lets a case tell
    // apart a line left out (empty string), a self-closed element and an element with text.
    QString audioEnclist = "<AudioEnclist>aac</AudioEnclist>";
    QString videoEnclist = "<VideoEnclist>h264,mpeg4</VideoEnclist>";
    // The file counts frame rates in thousandths, so 29970 means 29.97 fps.
    QString width = "320", height = "240", videoBitrate = "768000", frameRate = "29970";
    QString sampleRate = "44100", audioBitrate = "128000", channelCount = "2";
    QString interpolation = "1", resizeStyle = "2", zoom = "3";
    QString audioEncoder = "<AudioEncoder>aac</AudioEncoder>";
    QString videoEncoder = "<VideoEncoder>h264</VideoEncoder>";
    QString norm = "<Norm>4</Norm>";
    QString formate = "<Formate>5</Formate>";
    QString device;    // "<Device>iPad</Device>"
    QStringList extra; // elements a later catalogue may add after the known ones

    // The order here matters, because the reader expects each element at its place and rejects
    // swapped or missing lines. Width stands alone between the end of the Choices group and the
    // start of the Settings group. With the default fields a block has 30 lines.
    QStringList lines() const
    {
        // Both strings go into one arg() call, which fills the places in a single pass. A value
        // that itself contains "%1" is therefore written unchanged. Nothing is escaped, so quotes
        // and ampersands reach the file as they are.
        auto element = [](const QString &tag, const QString &value) {
            return QStringLiteral("      <%1>%2</%1>").arg(tag, value);
        };
        QStringList out;
        out << QStringLiteral("  <Profile Id=\"%1\" Extension=\"%2\" Format=\"%3\" Icon=\"%4\" Category=\"%5\">")
                   .arg(id, ext, tag, icon, category);
        out << element("Name", name) << "    <Choices>";
        out << element("Description", description) << element("SizeList", sizes) << element("FrameRateList", rates)
            << element("VideoBitrateList", videoRates) << element("AudioBitrateList", audioRates)
            << element("SampleRateList", sampleRates) << element("ChannelList", channels);
        // Skipping an empty entry moves every later line up by one, which is what the tests of
        // optional lines rely on.
        for (const QString &optional : {audioEnclist, videoEnclist}) {
            if (!optional.isEmpty()) {
                out << "      " + optional;
            }
        }
        out << "    </Choices>" << element("Width", width) << "    <Settings>";
        out << element("Height", height) << element("VideoBitrate", videoBitrate) << element("FrameRate", frameRate)
            << element("SampleRate", sampleRate) << element("AudioBitrate", audioBitrate)
            << element("Channels", channelCount) << element("Interpolation", interpolation)
            << element("ResizeStyle", resizeStyle) << element("Zoom", zoom);
        for (const QString &optional : {audioEncoder, videoEncoder, norm, formate, device}) {
            if (!optional.isEmpty()) {
                out << "      " + optional;
            }
        }
        // Extra elements go behind the last known one and before the closing Settings line, the
        // only place where the tests expect unknown elements to be passed over.
        for (const QString &element : extra) {
            out << "      " + element;
        }
        out << "    </Settings>"
            << "  </Profile>";
        return out;
    }
};

// Wraps the blocks in one pair of root lines. Two default profiles give 2 * 30 + 2 = 62 lines,
// with the first block starting at index 1.
QStringList catalogueLines(const QList<ProfileText> &profiles)
{
    QStringList lines{"<Product>"};
    for (const ProfileText &p : profiles) {
        lines << p.lines();
    }
    lines << "</Product>";
    return lines;
}

// Replaces the file's whole content. A failed ASSERT leaves only this helper, so the caller runs
// on, though the test is already marked as failed. The file is closed when f goes out of scope, so
// the bytes are on disk before a reader opens the path.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Every line gets a line break, the last one too. An empty list therefore writes a single break
// and not an empty file; a case that needs zero bytes, or no break at the end, calls writeBytes()
// itself.
void writeLines(const QString &path, const QStringList &lines, const QString &eol = "\n")
{
    writeBytes(path, (lines.join(eol) + eol).toUtf8());
}

// The category is a number here, so this helper can make zero or negative categories but no text
// that is not a number.
ProfileText withCategory(const QString &name, int category)
{
    ProfileText p;
    p.name = name;
    p.category = QString::number(category);
    return p;
}

// A saved slot with every key "Save as" writes: the four given first, every
// other number -1 ("not set") and the encoders empty.
QStringList notSetSlot(const QString &section, const QString &index, const QString &name, const QString &category,
                       const QString &width)
{
    // The four arguments are complete "key=value" lines, so a caller can also vary the letter case
    // of the keys. The keys that follow complete the slot; one that lacks Height, for example, is
    // reported as damaged.
    return {"[" + section + "]", index,           name,          category,           width,
            "Height=-1",         "Video_Bitrate=-1", "Frame_Rate=-1", "Sample_Rate=-1", "Audio_Bitrate=-1",
            "Channels=-1",       "Interpolation=-1", "ResizeStyle=-1", "Zoom=-1",       "AudioEncoder=",
            "VideoEncoder=",     "Norm=-1",          "Formate=-1"};
}

// Gives each test its own empty folder, since the fixture is built anew for every test and the
// folder is removed with it. The file names are part of the contract: LoadCatalogue() receives
// only the folder and finds format.dat and User.ini in it by name.
class CatalogueTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString datPath() const { return dir.filePath("format.dat"); }
    QString userIni() const { return dir.filePath("User.ini"); }
    QString setupIni() const { return dir.filePath("Setup.ini"); }

    // Writes the catalogue and reads it back; a failed read fails the test.
    TFormats read(const QList<ProfileText> &profiles)
    {
        writeLines(datPath(), catalogueLines(profiles));
        TFormats formats;
        QString error;
        // EXPECT is used because ASSERT cannot return from a function with a result. After a
        // failed read the caller still gets a list, so callers assert its size before they index
        // into it.
        EXPECT_TRUE(profiles::ReadFormatDat(datPath(), formats, &error)) << error.toStdString();
        return formats;
    }

    // A failed read must say why and add nothing.
    void expectRejected(const QString &what)
    {
        // The list starts empty, so a reader that fails at the second block but has already added
        // the first is caught by the isEmpty() check below.
        TFormats formats;
        QString error;
        EXPECT_FALSE(profiles::ReadFormatDat(datPath(), formats, &error)) << what.toStdString();
        EXPECT_FALSE(error.isEmpty()) << what.toStdString();
        EXPECT_TRUE(formats.isEmpty()) << what.toStdString();
        // Loading the folder runs into the same bad file and must fail as well, not carry on with
        // an empty catalogue.
        TCatalogue catalogue;
        EXPECT_FALSE(profiles::LoadCatalogue(dir.path(), catalogue)) << what.toStdString();
    }
};

} // namespace

TEST_F(CatalogueTest, ReadsEveryFieldOfABlock)
{
    ProfileText p;
    p.id = "-7";
    p.ext = ".mp4";
    // The blank at the end is deliberate: text attributes are kept to the letter, while the blanks
    // around the number in width are dropped.
    p.tag = "PS3 ";
    p.icon = "ICONIPAD";
    p.category = "3";
    p.name = "My &Profile";
    p.description = "Text with \"quotes\" & blanks ";
    p.width = " 480 ";
    p.height = "-1";
    p.videoBitrate = "-2";
    p.frameRate = "23976";
    p.sampleRate = "48000";
    // This is the largest value a signed 32-bit number can hold; one more is rejected in the test
    // of bad numbers.
    p.audioBitrate = "2147483647";
    p.channelCount = "6";
    p.audioEncoder = "<AudioEncoder>Default</AudioEncoder>";
    p.videoEncoder = "<VideoEncoder>x264</VideoEncoder>";

    // CR LF line breaks and no break after the last line are both fine.
    QStringList lines = catalogueLines({p});
    // Written through writeBytes() because writeLines() would add a break after the last line.
    writeBytes(datPath(), lines.join("\r\n").toUtf8());
    TFormats formats;
    QString error;
    ASSERT_TRUE(profiles::ReadFormatDat(datPath(), formats, &error)) << error.toStdString();
    // Stops the test before formats[0] is taken from an empty list.
    ASSERT_EQ(formats.size(), 1);
    const TFormat &f = formats[0];
    EXPECT_EQ(f.Id, -7);
    EXPECT_EQ(f.Extension, ".mp4");
    EXPECT_EQ(f.FormatTag, "PS3 ") << "the trailing blank belongs to the code";
    EXPECT_EQ(f.IconName, "ICONIPAD");
    EXPECT_EQ(f.Category, 3);
    EXPECT_EQ(f.Name, "My &Profile");
    EXPECT_EQ(f.Description, "Text with \"quotes\" & blanks ");
    EXPECT_EQ(f.SizeList, "320*240,640*480");
    EXPECT_EQ(f.FrameRateList, "25 fps,29.97 fps");
    EXPECT_EQ(f.VideoBitrateList, "768 kbps,1500 kbps");
    EXPECT_EQ(f.AudioBitrateList, "96 kbps,128 kbps");
    EXPECT_EQ(f.SampleRateList, "44100 Hz,48000 Hz");
    EXPECT_EQ(f.ChannelList, "1 Channel Mono,2 Channels Stereo");
    EXPECT_EQ(f.AudioEncoderList, "aac");
    EXPECT_EQ(f.VideoEncoderList, "h264,mpeg4");
    EXPECT_EQ(f.Width, 480);
    EXPECT_EQ(f.Height, -1);
    EXPECT_EQ(f.VideoBitrate, -2) << "32-bit values are widened with their sign";
    // 23976 thousandths become 23.976 frames per second.
    EXPECT_DOUBLE_EQ(f.FrameRate, 23.976);
    EXPECT_EQ(f.SampleRate, 48000);
    EXPECT_EQ(f.AudioBitrate, 2147483647);
    EXPECT_EQ(f.Channels, 6);
    EXPECT_EQ(f.Interpolation, 1);
    EXPECT_EQ(f.ResizeStyle, 2);
    EXPECT_EQ(f.Zoom, 3);
    EXPECT_EQ(f.AudioEncoder, "Default");
    EXPECT_EQ(f.VideoEncoder, "x264");
    EXPECT_EQ(f.Norm, 4);
    EXPECT_EQ(f.Formate, 5);
}

TEST_F(CatalogueTest, FrameRateIsStoredInThousandths)
{
    // Maps the text in the file to the expected rate, which is the number divided by 1000: "29970"
    // gives 29.97 and "15" gives 0.015. Zero is accepted too.
    const std::map<QString, double> cases{{"25000", 25.0}, {"29970", 29.97}, {"23976", 23.976},
                                          {"30000", 30.0}, {"0", 0.0},       {"15", 0.015}};
    QList<ProfileText> profiles;
    for (const auto &[text, rate] : cases) {
        ProfileText p;
        // The text doubles as the profile name, so each profile read back can look up its own
        // expected rate, whatever order the list has.
        p.name = text;
        p.frameRate = text;
        profiles << p;
    }
    const TFormats formats = read(profiles);
    ASSERT_EQ(formats.size(), int(cases.size()));
    for (const TFormat &f : formats) {
        EXPECT_DOUBLE_EQ(f.FrameRate, cases.at(f.Name)) << f.Name.toStdString();
    }
}

// Which optional lines a block holds decides where the reader finds Width and
// everything after it; a second block behind each case shows that the reader
// comes out at the right line.
TEST_F(CatalogueTest, OptionalLinesInEveryCombination)
{
    // The first six strings are the lines as written, where an empty one means that the line is
    // left out. The want fields are what the reader must report.
    struct Case {
        QString audioEnclist, videoEnclist, audioEncoder, videoEncoder, norm, formate;
        QString wantAudioList, wantVideoList, wantAudioEncoder, wantVideoEncoder;
        int wantNorm, wantFormate;
    };
    // A missing element and a self-closed one both read as empty text, and a missing Norm or
    // Formate reads as 0. A written -1 stays -1. The mixed rows leave gaps between present lines:
    // in the fourth, VideoEncoder follows Zoom directly and Formate follows VideoEncoder.
    const QList<Case> cases{
        {"<AudioEnclist>aac,mp3</AudioEnclist>", "<VideoEnclist>h264</VideoEnclist>",
         "<AudioEncoder>mp3</AudioEncoder>", "<VideoEncoder>mpeg4</VideoEncoder>", "<Norm>1</Norm>",
         "<Formate>2</Formate>", "aac,mp3", "h264", "mp3", "mpeg4", 1, 2},
        {"<AudioEnclist/>", "<VideoEnclist/>", "<AudioEncoder/>", "<VideoEncoder/>", "", "", "", "", "", "", 0, 0},
        {"", "", "", "", "", "", "", "", "", "", 0, 0},
        {"<AudioEnclist/>", "", "", "<VideoEncoder>h264</VideoEncoder>", "", "<Formate>9</Formate>", "", "", "", "h264",
         0, 9},
        {"", "<VideoEnclist>mpeg4</VideoEnclist>", "<AudioEncoder>aac</AudioEncoder>", "", "<Norm>3</Norm>", "", "",
         "mpeg4", "aac", "", 3, 0},
        {"<AudioEnclist>aac</AudioEnclist>", "<VideoEnclist/>", "", "<VideoEncoder/>", "<Norm>-1</Norm>",
         "<Formate>0</Formate>", "aac", "", "", "", -1, 0},
    };
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        ProfileText p;
        p.name = "first";
        p.audioEnclist = c.audioEnclist;
        p.videoEnclist = c.videoEnclist;
        p.audioEncoder = c.audioEncoder;
        p.videoEncoder = c.videoEncoder;
        p.norm = c.norm;
        p.formate = c.formate;
        // Width comes after the optional lists and Zoom just before the optional encoders. Both
        // differ from their defaults, so a reader that is off by a line cannot pass by chance.
        p.width = "640";
        p.zoom = "7";
        ProfileText next;
        next.name = "second";
        // A width unlike the first block's shows that the second block's own number was read.
        next.width = "1280";

        SCOPED_TRACE(i);
        const TFormats formats = read({p, next});
        // Two profiles must come back; fewer or more would mean that the reader lost its place
        // between the blocks.
        ASSERT_EQ(formats.size(), 2);
        EXPECT_EQ(formats[0].AudioEncoderList, c.wantAudioList);
        EXPECT_EQ(formats[0].VideoEncoderList, c.wantVideoList);
        EXPECT_EQ(formats[0].AudioEncoder, c.wantAudioEncoder);
        EXPECT_EQ(formats[0].VideoEncoder, c.wantVideoEncoder);
        EXPECT_EQ(formats[0].Norm, c.wantNorm);
        EXPECT_EQ(formats[0].Formate, c.wantFormate);
        EXPECT_EQ(formats[0].Width, 640);
        EXPECT_EQ(formats[0].Height, 240);
        EXPECT_EQ(formats[0].Zoom, 7);
        EXPECT_EQ(formats[1].Name, "second");
        EXPECT_EQ(formats[1].Width, 1280);
    }
}

TEST_F(CatalogueTest, DeviceIsReadAndLaterElementsArePassedOver)
{
    struct Case {
        QString formate, device;
        QStringList extra;
        QString wantDevice;
        int wantFormate;
    };
    // The third row shows that blanks around a device name are dropped, unlike those in the format
    // tag. In the last row an unknown element stands where Device would be; it must be skipped and
    // not taken for the device.
    const QList<Case> cases{
        {"<Formate>2</Formate>", "<Device>iPad</Device>", {}, "iPad", 2},
        {"<Formate>2</Formate>", "", {}, "", 2}, // a catalogue from before devices were named
        {"", "<Device> Apple TV 3 </Device>", {}, "Apple TV 3", 0},
        {"<Formate>1</Formate>", "<Device>iPod</Device>", {"<Loudness>-23</Loudness>", "<Future a=\"1\"/>"}, "iPod", 1},
        {"<Formate>1</Formate>", "", {"<Loudness>-23</Loudness>"}, "", 1},
    };
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(i);
        ProfileText p;
        p.name = "first";
        p.formate = c.formate;
        p.device = c.device;
        p.extra = c.extra;
        ProfileText next;
        next.name = "second";
        // The second block has a device of its own, so a name carried over from the first one, or
        // lost after its extra elements, would show.
        next.device = "<Device>iPhone 4</Device>";
        const TFormats formats = read({p, next});
        ASSERT_EQ(formats.size(), 2);
        EXPECT_EQ(formats[0].Device, c.wantDevice);
        EXPECT_EQ(formats[0].Formate, c.wantFormate);
        EXPECT_EQ(formats[1].Name, "second");
        EXPECT_EQ(formats[1].Device, "iPhone 4");
        // 5 is the default of ProfileText, left unchanged in the second block.
        EXPECT_EQ(formats[1].Formate, 5);
    }
}

TEST_F(CatalogueTest, LinesBetweenTheElementsAreNotExamined)
{
    // Odd attribute and root names, no indentation, free lines where the
    // blocks have their group tags, letter case of element names, text after
    // "</Product>": none of it matters.
    const QStringList lines{
        "<Anything at all>",
        "<P a=\"2\" b=\".mov\" c=\"MP4V\" d=\"ICONMOV\" e=\"4\" extra=\"ignored\">",
        "<name>Movie</name>",
        "skip me",
        "<Description>Desc</Description>",
        "<SizeList>640*480</SizeList>",
        "<FrameRateList>25 fps</FrameRateList>",
        "<VideoBitrateList>1000 kbps</VideoBitrateList>",
        "<AudioBitrateList>128 kbps</AudioBitrateList>",
        "<SampleRateList>44100 Hz</SampleRateList>",
        "<ChannelList>2 Channels Stereo</ChannelList>",
        "whatever",
        "<Width>640</Width>",
        "whatever",
        "<HEIGHT>480</HEIGHT>",
        "<VideoBitrate>1000000</VideoBitrate>",
        "<FrameRate>25000</FrameRate>",
        "<SampleRate>44100</SampleRate>",
        "<AudioBitrate>128000</AudioBitrate>",
        "<Channels>2</Channels>",
        "<Interpolation>0</Interpolation>",
        "<ResizeStyle>0</ResizeStyle>",
        "<zoom>0</zoom>",
        "end 1",
        "end 2",
        "</Product>",
        "garbage that is never read <",
    };
    // The element names still have to be the expected ones in the expected order, apart from
    // letter case. Free text is accepted only where the group tags and the closing profile line
    // stand. The optional lines are all absent here.
    writeLines(datPath(), lines);
    TFormats formats;
    QString error;
    ASSERT_TRUE(profiles::ReadFormatDat(datPath(), formats, &error)) << error.toStdString();
    ASSERT_EQ(formats.size(), 1);
    // The attribute values are taken by position and not by name: the first, a="2", becomes the
    // Id, the second the extension and the fifth, e="4", the category. A sixth is ignored.
    EXPECT_EQ(formats[0].Id, 2);
    EXPECT_EQ(formats[0].Extension, ".mov");
    EXPECT_EQ(formats[0].Category, 4);
    EXPECT_EQ(formats[0].Name, "Movie");
    EXPECT_EQ(formats[0].Height, 480);
    EXPECT_DOUBLE_EQ(formats[0].FrameRate, 25.0);
}

TEST_F(CatalogueTest, TextThatIsNotUtf8IsStillRead)
{
    ProfileText p;
    p.name = QString::fromLatin1("Caf\xe9");
    // toLatin1() writes the last letter of the name as the single byte E9. In UTF-8 that byte
    // would begin a three-byte sequence, but the "<" of the closing tag follows, so the file is
    // not valid UTF-8 and the reader has to decode it another way.
    const QByteArray bytes = catalogueLines({p}).join("\n").toLatin1();
    writeBytes(datPath(), bytes);
    TFormats formats;
    ASSERT_TRUE(profiles::ReadFormatDat(datPath(), formats));
    ASSERT_EQ(formats.size(), 1);
    // The expected text is the accented letter itself, so a replacement character in its place
    // would fail.
    EXPECT_EQ(formats[0].Name, QString::fromUtf8("Caf\u00e9"));
}

TEST_F(CatalogueTest, NonNumbersWhereNumbersBelongAreRejected)
{
    using Setter = std::function<void(ProfileText &, const QString &)>;
    // Pairs each numeric field with a setter that puts any text into it. Norm and Formate are
    // optional and hold whole elements, so their setters add the tags; an empty value then gives
    // an element without content, not a line left out. A new numeric element needs a row here.
    const QList<std::pair<const char *, Setter>> fields{
        {"Id", [](ProfileText &p, const QString &v) { p.id = v; }},
        {"Category", [](ProfileText &p, const QString &v) { p.category = v; }},
        {"Width", [](ProfileText &p, const QString &v) { p.width = v; }},
        {"Height", [](ProfileText &p, const QString &v) { p.height = v; }},
        {"VideoBitrate", [](ProfileText &p, const QString &v) { p.videoBitrate = v; }},
        {"FrameRate", [](ProfileText &p, const QString &v) { p.frameRate = v; }},
        {"SampleRate", [](ProfileText &p, const QString &v) { p.sampleRate = v; }},
        {"AudioBitrate", [](ProfileText &p, const QString &v) { p.audioBitrate = v; }},
        {"Channels", [](ProfileText &p, const QString &v) { p.channelCount = v; }},
        {"Interpolation", [](ProfileText &p, const QString &v) { p.interpolation = v; }},
        {"ResizeStyle", [](ProfileText &p, const QString &v) { p.resizeStyle = v; }},
        {"Zoom", [](ProfileText &p, const QString &v) { p.zoom = v; }},
        {"Norm", [](ProfileText &p, const QString &v) { p.norm = "<Norm>" + v + "</Norm>"; }},
        {"Formate", [](ProfileText &p, const QString &v) { p.formate = "<Formate>" + v + "</Formate>"; }},
    };
    // 2147483648 does not fit the 32 bits the file's numbers have.
    const QStringList badValues{"", "abc", "12a", "29.97", "1 000", "2147483648"};
    // 14 fields with 6 bad values each make 84 files, and each one must be rejected as a whole.
    for (const auto &[field, set] : fields) {
        for (const QString &bad : badValues) {
            // The sound block comes first, so the reader has already got through one profile when
            // it meets the bad number. That profile must not be left in the list.
            ProfileText good;
            ProfileText broken;
            set(broken, bad);
            writeLines(datPath(), catalogueLines({good, broken}));
            expectRejected(QStringLiteral("%1 = \"%2\"").arg(QLatin1String(field), bad));
        }
    }
}

TEST_F(CatalogueTest, DamagedStructureIsRejected)
{
    // Two blocks, so that damage in the first also shows that a sound block behind it does not
    // rescue the file.
    const QStringList full = catalogueLines({ProfileText{}, ProfileText{}});

    // Every cut before "</Product>" loses that line, a profile line, or both.
    for (int keep = 0; keep < full.size(); ++keep) {
        // With keep at 0 the file holds just one line break; with keep at 61 only the closing root
        // line is gone.
        writeLines(datPath(), full.mid(0, keep));
        expectRejected(QStringLiteral("first %1 lines").arg(keep));
    }

    // indexOf() wants the pattern to match the whole line, hence the ".*" on both sides. It finds
    // the first block's Height, at index 16.
    const int heightLine = int(full.indexOf(QRegularExpression(".*<Height>.*")));
    // Without a match the index would be -1, and mid(0, -1) returns the whole list, so the cases
    // below would no longer contain the damage they name.
    ASSERT_GT(heightLine, 0);
    const int sizeLine = int(full.indexOf(QRegularExpression(".*<SizeList>.*")));
    ASSERT_GT(sizeLine, 0);
    // Cases that change the profile's attribute line write the first two lines anew and continue
    // with full.mid(2). Removing a line puts the next element in its place: without Height the
    // reader finds VideoBitrate there. Categories start at 1, so 0 and -1 are refused, in the
    // first block as well as in the last.
    const std::map<QString, QStringList> cases{
        {"no closing root line", full.mid(0, full.size() - 1) + QStringList{"<Product>", "", ""}},
        {"attribute line with four values",
         QStringList{"<Product>", "<Profile Id=\"1\" Extension=\".mp4\" Format=\"H264\" Icon=\"ICONMP4\">"} +
             full.mid(2)},
        {"unbalanced quote",
         QStringList{"<Product>",
                     "<Profile Id=\"1\" Extension=\".mp4\" Format=\"H264\" Icon=\"ICONMP4\" Category=\"1>"} +
             full.mid(2)},
        {"a number line missing", full.mid(0, heightLine) + full.mid(heightLine + 1)},
        {"a list line missing", full.mid(0, sizeLine) + full.mid(sizeLine + 1)},
        {"two list lines swapped",
         full.mid(0, sizeLine) + QStringList{full[sizeLine + 1], full[sizeLine]} + full.mid(sizeLine + 2)},
        {"a number line in the wrong element",
         full.mid(0, heightLine) + QStringList{"<Width>240</Width>"} + full.mid(heightLine + 1)},
        {"category 0", catalogueLines({withCategory("Recent?", 0), ProfileText{}})},
        {"negative category", catalogueLines({ProfileText{}, withCategory("Below", -1)})},
        {"only the root line", QStringList{"<Product>"}},
        {"blank lines only", QStringList{"", "", ""}},
    };
    for (const auto &[what, lines] : cases) {
        writeLines(datPath(), lines);
        expectRejected(what);
    }

    // Zero bytes, unlike the cut with keep at 0 above, which still wrote a line break.
    writeBytes(datPath(), QByteArray());
    expectRejected("empty file");

    // The removal serves both remaining cases: it makes the file missing, and it frees the name so
    // that mkdir() below can succeed.
    QFile::remove(datPath());
    expectRejected("missing file");

    ASSERT_TRUE(QDir(dir.path()).mkdir("format.dat"));
    expectRejected("a folder in the file's place");
}

// The two functions differ on purpose: two root lines alone are a well-formed file to the reader,
// but a program without any profile cannot work, so LoadCatalogue() refuses it and gives a reason.
TEST_F(CatalogueTest, CatalogueWithoutProfilesIsReadButNotLoaded)
{
    writeLines(datPath(), {"<Product>", "</Product>"});
    TFormats formats;
    EXPECT_TRUE(profiles::ReadFormatDat(datPath(), formats));
    EXPECT_TRUE(formats.isEmpty());
    TCatalogue catalogue;
    QString error;
    EXPECT_FALSE(profiles::LoadCatalogue(dir.path(), catalogue, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(SortAndRenumber, CategoriesBecomeConsecutiveInStableOrder)
{
    // Categories are given in file order. After sorting, wantCategories holds the new numbers and
    // wantOrder tells which file position ended up at each place.
    struct Case {
        QList<int> categories;
        QList<int> wantCategories;
        QList<int> wantOrder; // file positions after sorting
    };
    // Take {5, 1, 3, 1, 5, 3}: the ones stand at positions 1 and 3, the threes at 2 and 5, the
    // fives at 0 and 4. Equal categories keep their file order, giving 1, 3, 2, 5, 0, 4, and the
    // three runs are then numbered 1, 2 and 3.
    const QList<Case> cases{
        {{1, 3, 3, 5}, {1, 2, 2, 3}, {0, 1, 2, 3}},
        {{2, 2, 1}, {1, 2, 2}, {2, 0, 1}},
        {{1, 1, 3, 3, 7}, {1, 1, 2, 2, 3}, {0, 1, 2, 3, 4}},
        {{5, 1, 3, 1, 5, 3}, {1, 1, 2, 2, 3, 3}, {1, 3, 2, 5, 0, 4}},
        {{4, 3, 2, 1}, {1, 2, 3, 4}, {3, 2, 1, 0}},
        // The first run keeps its number, so a catalogue that does not start
        // at 1 folds its second category into the first.
        {{2, 2, 4}, {2, 2, 2}, {0, 1, 2}},
        {{}, {}, {}},
        {{9}, {9}, {0}},
    };
    for (const Case &c : cases) {
        TFormats formats;
        for (int i = 0; i < c.categories.size(); ++i) {
            TFormat f;
            f.Category = c.categories[i];
            // The Id carries the original position through the sort, which makes the order of
            // equal categories visible.
            f.Id = i;
            formats << f;
        }
        profiles::SortAndRenumber(formats);
        QList<int> categories;
        QList<int> order;
        for (const TFormat &f : formats) {
            categories << f.Category;
            order << f.Id;
        }
        EXPECT_EQ(categories, c.wantCategories) << ::testing::PrintToString(c.categories);
        EXPECT_EQ(order, c.wantOrder) << ::testing::PrintToString(c.categories);
    }
}

TEST_F(CatalogueTest, LoadSortsRenumbersAndAppendsSavedProfiles)
{
    // This profile gets values of its own, such as Id 42 and a single size, so that the saved
    // entry built on it can be told from one built on a neighbour or on nothing.
    ProfileText ipod = withCategory("pod", 3);
    ipod.ext = ".m4v";
    ipod.tag = "MP4V";
    ipod.icon = "ICONIPOD";
    ipod.description = "For the pod";
    ipod.sizes = "320*240";
    ipod.audioEnclist = "<AudioEnclist>aac</AudioEnclist>";
    ipod.id = "42";
    // The file order is tv, pod, pad with categories 5, 3, 1. Loading must turn that into pad,
    // pod, tv with categories 1, 2, 3.
    writeLines(datPath(), catalogueLines({withCategory("tv", 5), ipod, withCategory("pad", 1)}));

    // Slot 3 is based on the profile at sorted position 1 ("pod"); slot 5 names no
    // catalogue profile; slot 7 is an empty slot; slot 2 has no section at all.
    writeLines(userIni(), QStringList{
                              "[Save_3]",
                              "Index=1",
                              "Name=Mine",
                              "categoryid=5",
                              "Width=640",
                              "Height=480",
                              "Video_Bitrate=1500000",
                              "Frame_Rate=23.976",
                              "Sample_Rate=48000",
                              "Audio_Bitrate=96000",
                              "Channels=1",
                              "Interpolation=2",
                              "ResizeStyle=1",
                              "Zoom=0",
                              "AudioEncoder=aac",
                              "VideoEncoder=mpeg4",
                              "Norm=0",
                              "Formate=1",
                              "[Save_7]",
                              "Index=-1",
                              "Name=Unused",
                          } + notSetSlot("Save_5", "Index=3", "Name=Loose", "categoryid=5", "Width=320") +
                              notSetSlot("save_20", "index=-5", "name=Last", "categoryid=-1", "width=-1") +
                              // Cut short: left out, and named for the warning at start-up.
                              QStringList{"[Save_9]", "Index=0", "Name=Cut", "categoryid=5", "Width=320"});

    TCatalogue catalogue;
    QString error;
    ASSERT_TRUE(profiles::LoadCatalogue(dir.path(), catalogue, &error)) << error.toStdString();
    // Three shipped profiles plus the saved slots 3, 5 and 20 make six. The empty slot 7 and the
    // damaged slot 9 add no entry.
    ASSERT_EQ(catalogue.Formats.size(), 6);
    // This is the index of the last shipped profile, not a count; saved profiles start right
    // behind it, at 3.
    EXPECT_EQ(catalogue.LastBaseFormat, 2);
    EXPECT_EQ(catalogue.Formats[0].Name, "pad");
    EXPECT_EQ(catalogue.Formats[1].Name, "pod");
    EXPECT_EQ(catalogue.Formats[2].Name, "tv");
    EXPECT_EQ(catalogue.Formats[1].Category, 2);
    EXPECT_EQ(catalogue.Formats[2].Category, 3);

    // A saved entry has two sources: Id, extension, tag, icon, description and the choice lists
    // come from the base, while the name, category, numbers and encoders come from the slot.
    const TFormat &based = catalogue.Formats[3];
    EXPECT_EQ(based.Name, "Mine");
    EXPECT_EQ(based.Id, 42);
    EXPECT_EQ(based.Extension, ".m4v");
    EXPECT_EQ(based.FormatTag, "MP4V");
    EXPECT_EQ(based.IconName, "ICONIPOD");
    EXPECT_EQ(based.Description, "For the pod");
    EXPECT_EQ(based.SizeList, "320*240");
    EXPECT_EQ(based.FrameRateList, ipod.rates);
    EXPECT_EQ(based.ChannelList, ipod.channels);
    EXPECT_EQ(based.AudioEncoderList, "aac");
    EXPECT_EQ(based.VideoEncoderList, "h264,mpeg4");
    // The slot's category is taken as saved. Only the shipped profiles are renumbered, otherwise
    // this 5 would have become 4.
    EXPECT_EQ(based.Category, 5);
    EXPECT_EQ(based.Width, 640);
    EXPECT_EQ(based.Height, 480);
    EXPECT_EQ(based.VideoBitrate, 1500000);
    // User.ini stores the rate as a plain decimal, 23.976, and not in thousandths as format.dat
    // does.
    EXPECT_DOUBLE_EQ(based.FrameRate, 23.976);
    EXPECT_EQ(based.SampleRate, 48000);
    EXPECT_EQ(based.AudioBitrate, 96000);
    EXPECT_EQ(based.Channels, 1);
    EXPECT_EQ(based.Interpolation, 2);
    EXPECT_EQ(based.ResizeStyle, 1);
    EXPECT_EQ(based.Zoom, 0);
    EXPECT_EQ(based.AudioEncoder, "aac");
    EXPECT_EQ(based.VideoEncoder, "mpeg4");
    EXPECT_EQ(based.Norm, 0);
    EXPECT_EQ(based.Formate, 1);

    // Without a base only the slot's keys fill the entry; numbers saved as
    // "not set" (-1) stay so.
    for (const int i : {4, 5}) {
        // Entry 4 is slot 5, whose Index=3 lies past the last shipped profile. Entry 5 is slot 20
        // with index=-5. Only -1 marks a slot as empty; any other index without a shipped profile
        // still gives an entry, just without a base.
        const TFormat &loose = catalogue.Formats[i];
        EXPECT_EQ(loose.Extension, "");
        EXPECT_EQ(loose.IconName, "");
        EXPECT_EQ(loose.SizeList, "");
        EXPECT_EQ(loose.Id, 0);
        EXPECT_EQ(loose.Height, -1);
        EXPECT_EQ(loose.VideoBitrate, -1);
        EXPECT_DOUBLE_EQ(loose.FrameRate, -1.0);
        EXPECT_EQ(loose.SampleRate, -1);
        EXPECT_EQ(loose.AudioBitrate, -1);
        EXPECT_EQ(loose.Channels, -1);
        EXPECT_EQ(loose.Zoom, -1);
        EXPECT_EQ(loose.AudioEncoder, "");
        EXPECT_EQ(loose.Norm, -1);
        EXPECT_EQ(loose.Formate, -1);
    }
    EXPECT_EQ(catalogue.Formats[4].Name, "Loose");
    EXPECT_EQ(catalogue.Formats[4].Category, 5);
    EXPECT_EQ(catalogue.Formats[4].Width, 320);
    // The section and keys of slot 20 are in lower case in the file, so finding its name here
    // shows that letter case does not matter.
    EXPECT_EQ(catalogue.Formats[5].Name, "Last");
    EXPECT_EQ(catalogue.Formats[5].Category, -1);
    EXPECT_EQ(catalogue.Formats[5].Width, -1);
    // Element n - 1 belongs to slot n and holds that slot's index in Formats, or -1 if it has no
    // entry. Slot 3 is element 2 with value 3, and slot 5 is element 4 with value 4. The damaged
    // slot 9, element 8, stays at -1.
    EXPECT_EQ(catalogue.SavedSlotIndexes.mid(0, 9), (QVector<int>{-1, -1, 3, -1, 4, -1, -1, -1, -1}));
    EXPECT_EQ(catalogue.SavedSlotIndexes.at(19), 5);
    // The report names the section, the profile's name and the first key found missing, as Height
    // is here although later keys are absent too.
    EXPECT_EQ(catalogue.DamagedSlots, QStringList{"Save_9 \"Cut\": Height is missing"});
}

TEST_F(CatalogueTest, BaseIndexMustLieWithinTheShippedProfiles)
{
    TFormats formats;
    TFormat base;
    base.Extension = ".mp4";
    // Both entries have an extension, so an empty one below can only mean that no base was used.
    formats << base << base;
    // Index 1 exists in the array but lies after lastBaseFormat: it is a saved
    // profile, never a base.
    writeLines(userIni(), notSetSlot("Save_1", "Index=1", "Name=A", "categoryid=5", "Width=1") +
                              notSetSlot("Save_2", "Index=0", "Name=B", "categoryid=5", "Width=2"));
    // The last argument is the highest index allowed as a base, inclusive: here only entry 0
    // qualifies.
    profiles::AppendUserProfiles(userIni(), formats, 0);
    ASSERT_EQ(formats.size(), 4);
    // Slot 1 asked for index 1 and gets no base; slot 2 asked for index 0 and inherits ".mp4".
    // Both are still appended, in slot order.
    EXPECT_EQ(formats[2].Extension, "");
    EXPECT_EQ(formats[3].Extension, ".mp4");
}

TEST_F(CatalogueTest, MissingUserIniAddsNothing)
{
    TFormats formats(3);
    profiles::AppendUserProfiles(userIni(), formats, 2);
    EXPECT_EQ(formats.size(), 3);
    // Looking for saved profiles must not create the file as a side effect.
    EXPECT_FALSE(QFile::exists(userIni()));
}

TEST_F(CatalogueTest, CurrentProfileComesFromSetupIni)
{
    // The third category is 4 in the file but 3 once loaded, which is the number the rows below
    // expect for "Tv".
    writeLines(datPath(),
               catalogueLines({withCategory("&iPad && Co", 1), withCategory("Pod", 2), withCategory("Tv", 4)}));
    TCatalogue catalogue;
    ASSERT_TRUE(profiles::LoadCatalogue(dir.path(), catalogue));

    struct Case {
        QString defaultLine; // empty: no Setup.ini at all
        int wantProfile;
        int wantCategory;
        QString wantName;
    };
    // Default is a zero-based index into Formats. With three profiles 0 to 2 are valid, so 3, one
    // past the end, falls back to the first profile, as do -1, 99, text and a missing file.
    const QList<Case> cases{
        {"", 0, 1, "iPad  Co"},           {"Default=2", 2, 3, "Tv"},        {"Default=1", 1, 2, "Pod"},
        {"Default=3", 0, 1, "iPad  Co"},  {"Default=-1", 0, 1, "iPad  Co"}, {"Default=abc", 0, 1, "iPad  Co"},
        {"Default=99", 0, 1, "iPad  Co"},
    };
    for (const Case &c : cases) {
        // The file is removed each time so that a row without a Default line really runs without
        // Setup.ini.
        QFile::remove(setupIni());
        if (!c.defaultLine.isEmpty()) {
            writeLines(setupIni(), {"[ProFiles]", c.defaultLine});
        }
        // The same catalogue is used for all rows, so every call has to set all three current
        // values, also when it falls back. The row with Default=3 follows one that chose profile 1
        // and would expose a leftover.
        profiles::ReadCurrentProfile(setupIni(), catalogue);
        EXPECT_EQ(catalogue.CurrentProfile, c.wantProfile) << c.defaultLine.toStdString();
        EXPECT_EQ(catalogue.CurrentCategory, c.wantCategory) << c.defaultLine.toStdString();
        // Every ampersand is removed, also both of a doubled pair. The blanks on either side of
        // that pair stay, hence the two blanks in the expected name.
        EXPECT_EQ(catalogue.CurrentProfileName, c.wantName) << c.defaultLine.toStdString();
    }
    EXPECT_EQ(catalogue.Formats[0].Name, "&iPad && Co") << "only the bar's text loses the ampersands";
}

// ---- the catalogue the program ships ----

namespace {

// The selectors' reading of a comma list: split at commas, blanks after a comma
// skipped, an item may stand in double quotes, a comma at the very end adds an
// empty item.
QStringList splitChoices(const QString &list)
{
    QStringList items;
    // An empty list has no items at all. Without this early return the loop would add one empty
    // item, and profiles without video lists would fail the checks of single items.
    if (list.isEmpty()) {
        return items;
    }
    int i = 0;
    for (;;) {
        // Only leading blanks are skipped; blanks inside or at the end of an unquoted item stay
        // part of it.
        while (i < list.size() && list[i] == ' ') {
            ++i;
        }
        QString item;
        if (i < list.size() && list[i] == '"') {
            // For the text "x, y",z with its quotes, the closing quote is at 5, so four characters
            // from index 1 give the item x, y and scanning goes on at the comma at 6. Without a
            // closing quote the rest of the list becomes the item.
            const int close = list.indexOf('"', i + 1);
            item = list.mid(i + 1, close < 0 ? -1 : close - i - 1);
            i = close < 0 ? int(list.size()) : close + 1;
            // Characters between the closing quote and the next comma are added to the item, so
            // that i is at a comma or at the end afterwards.
            while (i < list.size() && list[i] != ',') {
                item += list[i++];
            }
        } else {
            const int comma = list.indexOf(',', i);
            item = list.mid(i, comma < 0 ? -1 : comma - i);
            i = comma < 0 ? int(list.size()) : comma;
        }
        items << item;
        // For "a," the first pass stops at the comma, index 1, which is before the end. The step
        // past it leads to one more pass at the end of the text, and that adds the empty item.
        if (i >= list.size()) {
            break;
        }
        ++i; // the comma
    }
    return items;
}

// Formats as the choice lists do, without trailing zeros: 25.0 gives "25" and 29.97 gives "29.97".
// Fifteen digits are few enough to keep the rounding error of a binary double out of the text.
QString shortest(double value)
{
    return QString::number(value, 'g', 15);
}

} // namespace

// splitChoices() is a helper of these tests, and the checks of the shipped lists are only as good
// as it is, so its rules are pinned down here.
TEST(SplitChoices, FollowsTheSelectorRules)
{
    EXPECT_EQ(splitChoices(""), QStringList{});
    EXPECT_EQ(splitChoices("a,b"), (QStringList{"a", "b"}));
    EXPECT_EQ(splitChoices("a,  b c"), (QStringList{"a", "b c"}));
    EXPECT_EQ(splitChoices("\"x, y\",z"), (QStringList{"x, y", "z"}));
    EXPECT_EQ(splitChoices("a,"), (QStringList{"a", ""}));
}

// Gives its tests the catalogue from the program folder in two versions. Both lists have the same
// length and can be compared index by index.
class ShippedCatalogue : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString path = QDir(testsupport::distDir()).filePath("format.dat");
        QString error;
        // A failed ASSERT in SetUp() keeps the test body from running, so the tests can rely on a
        // catalogue that was read and has profiles.
        ASSERT_TRUE(profiles::ReadFormatDat(path, formats, &error)) << error.toStdString();
        ASSERT_FALSE(formats.isEmpty());
        // The copy has to be made before SortAndRenumber(), which changes the list in place.
        unsorted = formats;
        profiles::SortAndRenumber(formats);
    }
    TFormats formats;
    TFormats unsorted;
};

TEST_F(ShippedCatalogue, EveryDeviceCategoryHasVideoAndAudioProfiles)
{
    for (int category = 1; category <= 4; ++category) {
        int video = 0;
        int audio = 0;
        for (const TFormat &f : formats) {
            // Width 0 is what marks a profile as audio only; the other tests of this fixture go by
            // the same rule.
            if (f.Category == category) {
                (f.Width == 0 ? audio : video) += 1;
            }
        }
        EXPECT_GE(video, 3) << "category " << category;
        EXPECT_GE(audio, 1) << "category " << category;
    }
    for (const TFormat &f : formats) {
        EXPECT_GE(f.Category, 1) << f.Name.toStdString();
        EXPECT_LE(f.Category, 4) << f.Name.toStdString() << ": category 5 is for the user's own profiles";
    }
    // Equal numbers at every index mean that sorting and renumbering changed nothing. A file with
    // categories 1, 1, 3 would become 1, 1, 2 and fail at the last one. That the numbers begin at
    // 1 follows from the first loop, which needs profiles in category 1.
    for (int i = 0; i < formats.size(); ++i) {
        EXPECT_EQ(formats[i].Category, unsorted[i].Category) << "the file lists its categories in order, from 1";
    }
}

TEST_F(ShippedCatalogue, ProfilesAreConvertibleAndTheirValuesAreOffered)
{
    // Sizes must be two positive numbers without leading zeros, joined by an asterisk, with no
    // blanks.
    const QRegularExpression sizeItem("^([1-9][0-9]*)\\*([1-9][0-9]*)$");
    const QRegularExpression rateItem("^([0-9]+(\\.[0-9]+)?) fps$");
    // Video rates must be whole kbps, while audio rates may have a fraction; the two patterns keep
    // that apart.
    const QRegularExpression kbpsWhole("^([1-9][0-9]*) kbps$");
    const QRegularExpression kbpsNumber("^([0-9]+(\\.[0-9]+)?) kbps$");
    const QRegularExpression hzItem("^([1-9][0-9]*) Hz$");
    const QSet<QString> channelItems{"1 Channel Mono", "2 Channels Stereo", "6 Channels"};
    const QSet<QString> videoEncoders{"h264", "x264", "mpeg4"};
    const QSet<QString> audioEncoders{"aac", "mp3"};
    QSet<QString> names;

    for (const TFormat &f : formats) {
        SCOPED_TRACE(f.Name.toStdString());
        EXPECT_FALSE(f.Name.isEmpty());
        EXPECT_FALSE(names.contains(f.Name)) << "names tell the profiles apart in the menu";
        names.insert(f.Name);
        EXPECT_FALSE(f.Description.isEmpty());
        EXPECT_TRUE(QRegularExpression("^ICON[A-Z0-9]+$").match(f.IconName).hasMatch()) << f.IconName.toStdString();
        // Names that would switch the container or codec rules of the options builder.
        EXPECT_FALSE(f.Name.contains("PSP") || f.Name.contains("PS3"));
        EXPECT_FALSE(f.FormatTag == "PS3 ");

        // An audio profile has empty video lists, so the loops over them run zero times and need
        // no exception.
        for (const QString &item : splitChoices(f.SizeList)) {
            const auto m = sizeItem.match(item);
            // ASSERT, because the captured numbers are used right below.
            ASSERT_TRUE(m.hasMatch()) << item.toStdString();
            EXPECT_EQ(m.captured(1).toInt() % 2, 0) << "4:2:0 pictures need even sizes: " << item.toStdString();
            EXPECT_EQ(m.captured(2).toInt() % 2, 0) << item.toStdString();
        }
        for (const QString &item : splitChoices(f.FrameRateList)) {
            EXPECT_TRUE(rateItem.match(item).hasMatch()) << item.toStdString();
        }
        for (const QString &item : splitChoices(f.VideoBitrateList)) {
            EXPECT_TRUE(kbpsWhole.match(item).hasMatch()) << item.toStdString();
        }
        for (const QString &item : splitChoices(f.AudioBitrateList)) {
            EXPECT_TRUE(kbpsNumber.match(item).hasMatch()) << item.toStdString();
        }
        for (const QString &item : splitChoices(f.SampleRateList)) {
            EXPECT_TRUE(hzItem.match(item).hasMatch()) << item.toStdString();
        }
        for (const QString &item : splitChoices(f.ChannelList)) {
            EXPECT_TRUE(channelItems.contains(item)) << item.toStdString();
        }
        for (const QString &item : splitChoices(f.AudioEncoderList)) {
            EXPECT_TRUE(audioEncoders.contains(item)) << item.toStdString();
        }
        for (const QString &item : splitChoices(f.VideoEncoderList)) {
            EXPECT_TRUE(videoEncoders.contains(item)) << item.toStdString();
        }

        // What the selectors select for a job that just took the profile.
        const QString channelItem = f.Channels == 1   ? "1 Channel Mono"
                                    : f.Channels == 2 ? "2 Channels Stereo"
                                                      : QString::number(f.Channels);
        // Dividing by 1000.0 keeps a fraction, so 62500 would have to be offered as "62.5 kbps"
        // and 128000 as "128 kbps".
        EXPECT_TRUE(splitChoices(f.AudioBitrateList).contains(shortest(f.AudioBitrate / 1000.0) + " kbps"));
        EXPECT_TRUE(splitChoices(f.SampleRateList).contains(QString::number(f.SampleRate) + " Hz"));
        // Only 1 and 2 channels have a matching list text. A profile set to 6 would look for "6",
        // which is not the same as "6 Channels", so a shipped profile can offer six channels but
        // not start with them.
        EXPECT_TRUE(splitChoices(f.ChannelList).contains(channelItem));
        EXPECT_TRUE(splitChoices(f.AudioEncoderList).contains(f.AudioEncoder));
        EXPECT_GT(f.AudioBitrate, 0);

        // For audio profiles the extension decides the encoder: ".mp3" needs mp3, and ".m4a" needs
        // aac. The continue then skips the video checks, which would fail on the zero sizes.
        if (f.Width == 0) {
            EXPECT_TRUE(f.Extension == ".m4a" || f.Extension == ".mp3") << f.Extension.toStdString();
            EXPECT_EQ(f.AudioEncoder, f.Extension == ".mp3" ? "mp3" : "aac");
            EXPECT_TRUE(f.SizeList.isEmpty() && f.VideoEncoderList.isEmpty() && f.VideoEncoder.isEmpty());
            EXPECT_EQ(f.Height, 0);
            continue;
        }
        EXPECT_TRUE(f.Extension == ".mp4" || f.Extension == ".mov" || f.Extension == ".m4v")
            << f.Extension.toStdString();
        EXPECT_EQ(f.AudioEncoder, "aac");
        EXPECT_TRUE(videoEncoders.contains(f.VideoEncoder)) << f.VideoEncoder.toStdString();
        EXPECT_GT(f.Height, 0);
        EXPECT_GT(f.FrameRate, 0);
        // The current size must be an item of its own list, so 320 by 240 has to be offered as
        // "320*240".
        EXPECT_TRUE(splitChoices(f.SizeList).contains(QStringLiteral("%1*%2").arg(f.Width).arg(f.Height)));
        EXPECT_TRUE(splitChoices(f.VideoBitrateList).contains(QString::number(f.VideoBitrate / 1000) + " kbps"));
        // The integer division above drops a remainder, so 768500 would pass as "768 kbps". This
        // check rules that out.
        EXPECT_EQ(f.VideoBitrate % 1000, 0);
        EXPECT_TRUE(splitChoices(f.FrameRateList).contains(shortest(f.FrameRate) + " fps"));
        EXPECT_TRUE(splitChoices(f.VideoEncoderList).contains(f.VideoEncoder));
    }
}

// Every shipped profile names the oldest device it promises to play on, and
// its lists offer only what that device plays.
TEST_F(ShippedCatalogue, EveryProfileOffersOnlyWhatItsDevicePlays)
{
    // Takes the text before the first blank, so "29.97 fps" gives 29.97 and "128 kbps" gives 128.
    const auto number = [](const QString &item) { return item.section(QLatin1Char(' '), 0, 0).toDouble(); };
    for (const TFormat &f : formats) {
        SCOPED_TRACE(f.Name.toStdString());
        const profiles::TDeviceLimits *device = profiles::DeviceLimits(f.Device);
        // The limits are read through this pointer from here on, so a device name without an entry
        // has to end the test.
        ASSERT_NE(device, nullptr) << "device \"" << f.Device.toStdString() << "\"";
        // "For iPad (3rd generation) and later" names the newer generation, "every iPad" the first.
        if (f.Description.contains("3rd generation")) {
            EXPECT_TRUE(f.Device.endsWith(" 3")) << f.Device.toStdString();
        }
        const bool audioOnly = f.Width == 0;
        for (const QString &item : splitChoices(f.AudioBitrateList)) {
            // The lists are in kbps and the limits in bits per second, hence the factor: "128
            // kbps" is compared as 128000. An audio profile is held to a general limit in place of
            // the device's own.
            EXPECT_LE(number(item) * 1000, audioOnly ? profiles::AudioOnlyMaxBitrate : device->MaxAudioBitrate)
                << item.toStdString();
        }
        for (const QString &item : splitChoices(f.SampleRateList)) {
            EXPECT_LE(number(item), device->MaxSampleRate) << item.toStdString();
        }
        for (const QString &item : splitChoices(f.ChannelList)) {
            // The first character is enough, since the channel texts all begin with a single
            // digit.
            EXPECT_LE(item.left(1).toInt(), device->MaxChannels) << item.toStdString();
        }
        if (audioOnly) {
            continue;
        }
        const QStringList encoders = splitChoices(f.VideoEncoderList);
        // The size and rate lists belong to the profile and not to one encoder. As soon as mpeg4
        // can be chosen, every size and every video rate offered has to suit it.
        const bool mpeg4 = encoders.contains("mpeg4");
        // A device with a peak of its own uses that; otherwise the limit follows from its H.264
        // level and profile.
        const int64_t h264Peak = device->MaxH264Bitrate > 0 ? device->MaxH264Bitrate
                                                            : profiles::H264MaxBitrate(device->Level, device->Profile);
        for (const QString &item : splitChoices(f.SizeList)) {
            const int w = item.section('*', 0, 0).toInt();
            const int h = item.section('*', 1, 1).toInt();
            // The device's picture limit applies whichever encoder is chosen; the MPEG-4 limit
            // below comes on top of it.
            EXPECT_TRUE(profiles::PictureFits(w, h, device->MaxWidth, device->MaxHeight)) << item.toStdString();
            if (mpeg4) {
                EXPECT_TRUE(profiles::PictureFits(w, h, profiles::Mpeg4MaxWidth, profiles::Mpeg4MaxHeight))
                    << item.toStdString() << " is offered with MPEG-4";
            }
        }
        for (const QString &item : splitChoices(f.FrameRateList)) {
            EXPECT_LE(number(item), device->MaxFrameRate) << item.toStdString();
        }
        for (const QString &item : splitChoices(f.VideoBitrateList)) {
            const int64_t bits = static_cast<int64_t>(number(item) * 1000);
            // With mpeg4 among the encoders each rate is measured against the MPEG-4 limit,
            // otherwise against h264Peak.
            EXPECT_LE(bits, mpeg4 ? profiles::Mpeg4MaxBitrate : h264Peak) << item.toStdString();
        }
    }
}
