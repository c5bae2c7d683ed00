/*
 * Gives the tests one shared application object, a message facility that records instead of
 * asking, and a small catalogue to write to disk. The recorder swaps a pointer in app::platform()
 * and puts the old one back when destroyed, so nested recorders must end in reverse order of
 * creation.
 */
#include "apptest.h"

#include "app/startup.h"

#include <QFile>

namespace apptest {

QApplication &application()
{
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these must
    // be static.
    static int argc = 1;
    static char name[] = "app_tests";
    static char *argv[] = {name, nullptr};
    // The lambda runs on the first call alone. keepNumbersNeutral() follows the constructor
    // because on Unix that constructor applies the system locale.
    static QApplication *instance = [] {
        auto *created = new QApplication(argc, argv);
        app::keepNumbersNeutral();
        return created;
    }();
    return *instance;
}

app::IMessages::Answer RecordingMessages::show(Kind, const QString &text, Buttons)
{
    // Answers at once whatever buttons were offered, so the calling code does not wait for a user;
    // the kind is dropped.
    texts.append(text);
    return Answer::Ok;
}

MessageRecorder::MessageRecorder() : m_previous(app::platform().messages)
{
    app::platform().messages = &m_messages;
}

MessageRecorder::~MessageRecorder()
{
    app::platform().messages = m_previous;
}

QByteArray validFormatDat()
{
    // Info and Other have no closing tags, so an XML parser would not accept this text. Numeric
    // fields use smaller units than the lists: 1500 kbps pairs with 1500000, and 25 fps with
    // 25000.
    return QByteArrayLiteral(
        "<Product>\r\n"
        "<Profile Id=\"1\" Extension=\".mp4\" FormatTag=\"mp4 \" IconName=\"ICONIPAD\" Category=\"1\">\r\n"
        "  <Name>iPad H.264 Video</Name>\r\n"
        "  <Info>\r\n"
        "  <Description>H.264 video for iPad</Description>\r\n"
        "  <SizeList>1024*768,640*480</SizeList>\r\n"
        "  <FrameRateList>25 fps,29.97 fps</FrameRateList>\r\n"
        "  <VideoBitrateList>1500 kbps,1000 kbps</VideoBitrateList>\r\n"
        "  <AudioBitrateList>128 kbps</AudioBitrateList>\r\n"
        "  <SampleRateList>44100 Hz</SampleRateList>\r\n"
        "  <ChannelList>2 Channels Stereo</ChannelList>\r\n"
        "  <Video>\r\n"
        "  <Width>1024</Width>\r\n"
        "  <Other>\r\n"
        "  <Height>768</Height>\r\n"
        "  <VideoBitrate>1500000</VideoBitrate>\r\n"
        "  <FrameRate>25000</FrameRate>\r\n"
        "  <SampleRate>44100</SampleRate>\r\n"
        "  <AudioBitrate>128000</AudioBitrate>\r\n"
        "  <Channels>2</Channels>\r\n"
        "  <Interpolation>0</Interpolation>\r\n"
        "  <ResizeStyle>0</ResizeStyle>\r\n"
        "  <Zoom>0</Zoom>\r\n"
        "  </Video>\r\n"
        "</Profile>\r\n"
        "<Profile Id=\"2\" Extension=\".mp3\" FormatTag=\"mp3 \" IconName=\"ICONMP3\" Category=\"2\">\r\n"
        "  <Name>iPod MP3 Audio</Name>\r\n"
        "  <Info>\r\n"
        "  <Description>MP3 audio</Description>\r\n"
        "  <SizeList></SizeList>\r\n"
        "  <FrameRateList></FrameRateList>\r\n"
        "  <VideoBitrateList></VideoBitrateList>\r\n"
        "  <AudioBitrateList>128 kbps,192 kbps</AudioBitrateList>\r\n"
        "  <SampleRateList>44100 Hz</SampleRateList>\r\n"
        "  <ChannelList>2 Channels Stereo</ChannelList>\r\n"
        "  <Video>\r\n"
        "  <Width>0</Width>\r\n"
        "  <Other>\r\n"
        "  <Height>0</Height>\r\n"
        "  <VideoBitrate>0</VideoBitrate>\r\n"
        "  <FrameRate>0</FrameRate>\r\n"
        "  <SampleRate>44100</SampleRate>\r\n"
        "  <AudioBitrate>128000</AudioBitrate>\r\n"
        "  <Channels>2</Channels>\r\n"
        "  <Interpolation>0</Interpolation>\r\n"
        "  <ResizeStyle>0</ResizeStyle>\r\n"
        "  <Zoom>0</Zoom>\r\n"
        "  </Video>\r\n"
        "</Profile>\r\n"
        "</Product>\r\n");
}

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    // A short write, or -1 for an error, differs from the size and gives false.
    return file.write(contents) == contents.size();
}

} // namespace apptest
