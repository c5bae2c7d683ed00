/*
 * Shows the facts about one media file in a fixed-size dialog of read-only boxes. When the dialog
 * gains activation, it takes the main window's probe and preview file name, loads the file, turns
 * the probe's report and stream records into texts and puts these into the boxes. The probe is
 * borrowed and its file stays open after a successful load, until the dialog finishes and closes
 * it. A failed load empties the boxes and, on activation, also dismisses the dialog.
 */
#include "jobs/tform_info.h"

#include "app/tform1.h"
#include "engine/probe.h"
#include "jobs/mediainfo.h"
#include "widgets/platformservices.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The parent owns the returned box, so nothing here deletes it.
QLineEdit *box(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    return e;
}

// Creation time where the file system keeps one, else the last status change;
// invalid for a file that is gone.
QDateTime creationTime(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        return QDateTime();
    }
    QDateTime t = info.birthTime();
    if (!t.isValid()) {
        t = info.metadataChangeTime();
    }
    return t.toLocalTime();
}

} // namespace

// The cast gives null for a missing parent or one of another class; FormActivate then returns
// false and changeEvent does no probing.
TForm_info::TForm_info(QWidget *parent) : QDialog(parent), m_main(qobject_cast<TForm1 *>(parent))
{
    setObjectName(QStringLiteral("Form_info"));
    setWindowTitle(QStringLiteral("Information"));
    // No title-bar buttons: the dialog is left through its own buttons only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(482, 580);

    Edit1 = box(this, "Edit1");
    Edit2 = box(this, "Edit2");
    Edit3 = box(this, "Edit3");
    edit4 = box(this, "edit4");
    edit5 = box(this, "edit5");
    edit6 = box(this, "edit6");
    edit7 = box(this, "edit7");
    edit8 = box(this, "edit8");
    edit9 = box(this, "edit9");
    edit10 = box(this, "edit10");
    edit11 = box(this, "edit11");
    edit12 = box(this, "edit12");
    edit13 = box(this, "edit13");
    edit14 = box(this, "edit14");
    bsSkinButton1 = new QPushButton(QStringLiteral("Open"), this);
    bsSkinButton1->setObjectName(QStringLiteral("bsSkinButton1"));
    // Push buttons in a dialog are auto-default unless told otherwise; switching that off here and
    // on Cancel keeps Enter on OK even when one of them has the focus.
    bsSkinButton1->setAutoDefault(false);
    Button_OK = new QPushButton(QStringLiteral("OK"), this);
    Button_OK->setObjectName(QStringLiteral("Button_OK"));
    Button_OK->setDefault(true);
    Button_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));
    Button_Cancel->setAutoDefault(false);

    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(9);
    grid->setColumnStretch(1, 1);
    int row = 0;
    // Both lambdas share row by reference, so the order of the calls below is the order on screen:
    // the "File" heading takes row 0, its six fields rows 1 to 6, and "Video" row 7.
    auto add = [&](const QString &caption, QWidget *field, QWidget *extra = nullptr) {
        auto *l = new QLabel(caption, this);
        l->setBuddy(field);
        grid->addWidget(l, row, 0);
        if (extra) {
            auto *pair = new QHBoxLayout;
            pair->addWidget(field, 1);
            pair->addWidget(extra);
            grid->addLayout(pair, row, 1);
        } else {
            grid->addWidget(field, row, 1);
        }
        ++row;
    };
    auto heading = [&](const QString &text) {
        auto *l = new QLabel(QStringLiteral("<b>%1</b>").arg(text), this);
        grid->addWidget(l, row, 0, 1, 2);
        ++row;
    };
    heading(QStringLiteral("File"));
    add(QStringLiteral("File Name:"), Edit1);
    add(QStringLiteral("Folder:"), edit4, bsSkinButton1);
    add(QStringLiteral("Duration:"), Edit2);
    add(QStringLiteral("Bit Rate:"), Edit3);
    add(QStringLiteral("File Size:"), edit5);
    add(QStringLiteral("Date:"), edit6);
    heading(QStringLiteral("Video"));
    add(QStringLiteral("Codec:"), edit7);
    add(QStringLiteral("Picture Size:"), edit8);
    add(QStringLiteral("Frame Rate:"), edit9);
    add(QStringLiteral("Scan:"), edit14);
    heading(QStringLiteral("Audio"));
    add(QStringLiteral("Codec:"), edit10);
    add(QStringLiteral("Bit Rate:"), edit11);
    add(QStringLiteral("Sample Rate:"), edit12);
    add(QStringLiteral("Channels:"), edit13);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button_OK);
    buttons->addWidget(Button_Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(bsSkinButton1, &QPushButton::clicked, this, &TForm_info::bsSkinButton1Click);
    // OK and Cancel differ only in the result code: accept and reject both end in done, which
    // closes the probe's file.
    connect(Button_OK, &QPushButton::clicked, this, &TForm_info::accept);
    connect(Button_Cancel, &QPushButton::clicked, this, &TForm_info::reject);
}

// A box missing from this list would keep the text of the previous file after a failed load.
void TForm_info::clearBoxes()
{
    for (QLineEdit *e :
         {Edit1, Edit2, Edit3, edit4, edit5, edit6, edit7, edit8, edit9, edit10, edit11, edit12, edit13, edit14}) {
        e->clear();
    }
}

bool TForm_info::ShowFile(engine::TAVProbe &probe, const QString &fileName)
{
    QApplication::processEvents();
    clearBoxes();
    // Remembered before loading, so done can close the file whatever the outcome.
    m_probe = &probe;
    // An empty name skips LoadFile, yet the probe is still closed, so a file it held before does
    // not stay open.
    if (fileName.isEmpty() || !probe.LoadFile(fileName.toStdString())) {
        probe.CloseFile();
        return false;
    }
    const QString report = QString::fromStdString(probe.FileInfoText());
    engine::TVideoStreamInfo video;
    engine::TAudioStreamInfo audio;
    // The record counts only if a stream exists and could be read; otherwise a null pointer goes
    // to MediaInfoTexts instead of a default-filled record.
    const bool hasVideo = probe.VideoStreamCount() > 0 && probe.GetVideoStreamInfo(video);
    const bool hasAudio = probe.AudioStreamCount() > 0 && probe.GetAudioStreamInfo(audio);
    const QString path = jobs::ReportValue(report, QStringLiteral("File Name: "), -1);
    const jobs::TMediaInfoTexts t =
        jobs::MediaInfoTexts(report, hasVideo ? &video : nullptr, hasAudio ? &audio : nullptr, creationTime(path),
                             hasVideo ? probe.VideoScanType() : engine::ScanType::Unknown);
    Edit1->setText(t.Edit1);
    Edit2->setText(t.Edit2);
    Edit3->setText(t.Edit3);
    edit4->setText(t.edit4);
    edit5->setText(t.edit5);
    edit6->setText(t.edit6);
    edit7->setText(t.edit7);
    edit8->setText(t.edit8);
    edit9->setText(t.edit9);
    edit10->setText(t.edit10);
    edit11->setText(t.edit11);
    edit12->setText(t.edit12);
    edit13->setText(t.edit13);
    edit14->setText(t.edit14);
    // setText leaves the cursor at the end, which would scroll a long name or folder to its tail;
    // position 0 shows the beginning.
    for (QLineEdit *e : {Edit1, edit4}) {
        e->setCursorPosition(0);
    }
    return true;
}

bool TForm_info::FormActivate()
{
    if (!m_main || !m_main->Probe) {
        clearBoxes();
        return false;
    }
    return ShowFile(*m_main->Probe, m_main->PreviewFileName);
}

// ActivationChange arrives on losing activation too, so isActiveWindow limits the new probing to
// the moment of gaining it.
void TForm_info::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Coming back from the file manager: the file may have changed or gone.
    if (event->type() == QEvent::ActivationChange && isVisible() && isActiveWindow() && m_main) {
        if (!FormActivate()) {
            // The zero timer lets this event handler return before the dialog closes.
            QTimer::singleShot(0, this, &TForm_info::reject);
        }
    }
}

void TForm_info::bsSkinButton1Click()
{
    // Without a shell service the click does nothing.
    if (app::IShell *shell = app::platform().shell) {
        shell->open(edit4->text());
    }
}

void TForm_info::done(int result)
{
    // Still null if ShowFile never ran; otherwise the probe must live at least until here.
    if (m_probe) {
        m_probe->CloseFile();
    }
    QDialog::done(result);
}
