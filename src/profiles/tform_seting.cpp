#include "profiles/tform_seting.h"

#include <QComboBox>

namespace {

QComboBox *hiddenList(QWidget *parent, const char *name, const QStringList &items = {})
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->addItems(items);
    box->hide();
    return box;
}

} // namespace

TForm_seting::TForm_seting(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_seting"));
    setWindowTitle(QStringLiteral("Profile settings"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(520, 430);

    Video_size1 = hiddenList(this, "Video_size1");
    video_quality1 = hiddenList(this, "video_quality1");
    Video_FrameRate = hiddenList(this, "Video_FrameRate");
    Video_Encoder = hiddenList(this, "Video_Encoder");
    AspectRatio = hiddenList(this, "AspectRatio", {"Auto", "4:3", "16:9", "37:20", "47:20"});
    Norm = hiddenList(this, "Norm");
    audio_quality1 = hiddenList(this, "audio_quality1");
    Audio_SampleRate = hiddenList(this, "Audio_SampleRate");
    Channels = hiddenList(this, "Channels");
    Audio_Encoder = hiddenList(this, "Audio_Encoder");
    Audio_Volume =
        hiddenList(this, "Audio_Volume", {"Keep original volume", "255", "225", "200", "180", "150", "100", "50", "0"});
}
