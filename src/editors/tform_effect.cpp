/*
 * Runs a dialog that applies picture effects to a region of one job's video and previews the
 * result. FormActivate reads the first picture and loads the job's region and values into the
 * selection and the sliders. The sliders hold the current values: number boxes and tab buttons act
 * by moving a slider, whose signal leads through SliderChange to RenderEffectPreview. Timer1Timer
 * feeds that same method new pictures through EffectFrame. The job is written to in Button_OKClick
 * alone, and closing passes through done, which stops the timer and closes the files.
 */
#include "editors/tform_effect.h"

#include "editors/editorprobe.h"
#include "editors/numberbox.h"
#include "editors/picturearea.h"
#include "editors/previewloop.h"
#include "engine/probe.h"
#include "jobs/ttree.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <cmath>

namespace {

// One tab of the page control, in page order.
struct TabLayout {
    // Also the key that slider() and box() search by, so changing a caption changes what their
    // callers must pass.
    const char *caption;
    const char *box;
    const char *slider;
    const char *button;
    // The limits apply to the slider; the number box takes -255 to 255 on each tab.
    int minimum;
    int maximum;
    int32_t convert::TEffectValues::*field;
};

// The row number is the tab index shared by Boxes, Sliders and RestoreButtons. Moving a row also
// means adjusting kOldFilmTab.
const TabLayout Tabs[TForm_effect::kTabs] = {
    {"Brightness", "Edit1", "bsSkinSlider1", "bsSkinButton1", -255, 255, &convert::TEffectValues::Brightness},
    {"Contrast", "Edit3", "bsSkinSlider3", "bsSkinButton3", -255, 255, &convert::TEffectValues::Contrast},
    {"Saturation", "Edit4", "bsSkinSlider4", "bsSkinButton4", -255, 255, &convert::TEffectValues::Saturation},
    {"Mosaic", "Edit2", "bsSkinSlider2", "bsSkinButton2", 0, 30, &convert::TEffectValues::Mosaic},
    {"Blur", "Edit5", "bsSkinSlider5", "bsSkinButton5", 0, 10, &convert::TEffectValues::Blur},
    {"Sharpen", "edit6", "bsSkinSlider6", "bsSkinButton7", 0, 10, &convert::TEffectValues::Sharpen},
    {"Emboss", "edit7", "bsSkinSlider7", "bsSkinButton8", 0, 10, &convert::TEffectValues::Emboss},
    {"Noise", "edit8", "bsSkinSlider8", "bsSkinButton9", 0, 255, &convert::TEffectValues::Noise},
    {"Old Film", "edit9", "bsSkinSlider9", "bsSkinButton10", 0, 30, &convert::TEffectValues::OldFilm},
    {"Red", "edit10", "bsSkinSlider10", "bsSkinButton11", -255, 255, &convert::TEffectValues::Red},
    {"Green", "edit11", "bsSkinSlider11", "bsSkinButton12", -255, 255, &convert::TEffectValues::Green},
    {"Blue", "edit12", "bsSkinSlider12", "bsSkinButton13", -255, 255, &convert::TEffectValues::Blue},
};

// Row of "Old Film" in Tabs, counted from zero; SliderChange refills the scratch lines for this
// tab.
constexpr int kOldFilmTab = 8;

QPushButton *button(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
    return b;
}

} // namespace

TForm_effect::TForm_effect(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_effect"));
    setWindowTitle(QStringLiteral("Effect"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(660, 440);

    Image32 = new PictureArea(this);
    Image32->setObjectName(QStringLiteral("Image32"));
    Image32->move(20, 20);
    Image32->setSelectionEnabled(true);
    Image = new PictureArea(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->move(360, 20);

    bsSkinButton6 = button(this, "bsSkinButton6", QStringLiteral("Restore"), QRect(20, 236, 90, 26));
    PREVIEW_CHECK = new QCheckBox(QStringLiteral("Preview"), this);
    PREVIEW_CHECK->setObjectName(QStringLiteral("PREVIEW_CHECK"));
    PREVIEW_CHECK->setChecked(true);
    PREVIEW_CHECK->move(360, 240);

    bsSkinPageControl1 = new QTabWidget(this);
    bsSkinPageControl1->setObjectName(QStringLiteral("bsSkinPageControl1"));
    bsSkinPageControl1->setGeometry(20, 272, 620, 110);
    bsSkinPageControl1->setUsesScrollButtons(true);
    for (int i = 0; i < kTabs; ++i) {
        const TabLayout &tab = Tabs[i];
        auto *page = new QWidget;
        auto *caption = new QLabel(QLatin1String(tab.caption) + QChar(0xFF1A), page);
        caption->setGeometry(12, 22, 100, 24);
        auto *box = new QSpinBox(page);
        box->setObjectName(QLatin1String(tab.box));
        box->setRange(-255, 255);
        // Without this, typing 120 would report 1, 12 and 120 in turn and render the preview for
        // each.
        box->setKeyboardTracking(false);
        editors::EnterTakesValue(box);
        box->setGeometry(112, 22, 70, 24);
        auto *slider = new QSlider(Qt::Horizontal, page);
        slider->setObjectName(QLatin1String(tab.slider));
        slider->setRange(tab.minimum, tab.maximum);
        slider->setSingleStep(1);
        slider->setPageStep(1);
        slider->setGeometry(196, 24, 300, 22);
        auto *restore = button(page, tab.button, QStringLiteral("Restore"), QRect(508, 20, 90, 28));
        Boxes[i] = box;
        Sliders[i] = slider;
        RestoreButtons[i] = restore;
        bsSkinPageControl1->addTab(page, QLatin1String(tab.caption));
        // The lambdas copy i, so each control keeps its own tab number after the loop has moved
        // on.
        connect(slider, &QSlider::valueChanged, this, [this, i] { SliderChange(i); });
        connect(box, &QSpinBox::valueChanged, this, [this, i] { BoxChange(i); });
        connect(restore, &QPushButton::clicked, this, [this, i] { RestoreClick(i); });
    }

    bsSkinButton14 = button(this, "bsSkinButton14", QStringLiteral("Default"), QRect(20, 396, 90, 28));
    Button_OK = button(this, "Button_OK", QStringLiteral("OK"), QRect(450, 396, 90, 28));
    Button_OK->setDefault(true);
    button_cancel = button(this, "button_cancel", QStringLiteral("Cancel"), QRect(550, 396, 90, 28));

    Timer1 = new QTimer(this);
    // At 50 ms there are at most 20 ticks a second, and with two pictures decoded per tick
    // playback advances by about 40 pictures a second at best.
    Timer1->setInterval(50);

    connect(bsSkinButton6, &QPushButton::clicked, this, &TForm_effect::bsSkinButton6Click);
    connect(PREVIEW_CHECK, &QCheckBox::clicked, this, &TForm_effect::PREVIEW_CHECKClick);
    connect(Timer1, &QTimer::timeout, this, &TForm_effect::Timer1Timer);
    connect(bsSkinButton14, &QPushButton::clicked, this, &TForm_effect::bsSkinButton14Click);
    connect(Button_OK, &QPushButton::clicked, this, &TForm_effect::Button_OKClick);
    connect(button_cancel, &QPushButton::clicked, this, &TForm_effect::button_cancelClick);

    FormCreate();
}

TForm_effect::~TForm_effect() = default;

void TForm_effect::FormCreate()
{
    EffectProbe = editors::MakeEditorProbe();
    connect(Image32, &PictureArea::selectionResizing, this, &TForm_effect::SelectionResizing);
}

QSlider *TForm_effect::slider(const QString &caption) const
{
    for (int i = 0; i < kTabs; ++i) {
        if (caption == QLatin1String(Tabs[i].caption)) {
            return Sliders[i];
        }
    }
    return nullptr;
}

QSpinBox *TForm_effect::box(const QString &caption) const
{
    for (int i = 0; i < kTabs; ++i) {
        if (caption == QLatin1String(Tabs[i].caption)) {
            return Boxes[i];
        }
    }
    return nullptr;
}

// Reads the sliders, not the boxes, so a typed number outside a slider's range never reaches the
// effect chain or the job.
convert::TEffectValues TForm_effect::values() const
{
    convert::TEffectValues v;
    for (int i = 0; i < kTabs; ++i) {
        v.*(Tabs[i].field) = Sliders[i]->value();
    }
    return v;
}

void TForm_effect::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Activation runs once the dialog is up, so that it may close it again.
    QTimer::singleShot(0, this, &TForm_effect::FormActivate);
}

void TForm_effect::FormActivate()
{
    // While this is false, RenderEffectPreview leaves WholeFrame alone; it is set once at the end
    // of activation.
    Activated = false;
    m_closedAtActivation = false;
    editors::ProcessPendingPaints();
    // The dialog can already be closed when this delayed call runs, and then no file may be
    // opened.
    if (!isVisible()) {
        return;
    }
    EffectProbe->SetDeinterlace(Deinterlace);
    const editors::FirstPicture first = editors::ReadFirstPicture(*EffectProbe, PreviewFileName, EffectFrame);
    if (first != editors::FirstPicture::More) {
        m_closedAtActivation = true;
        // Leads through done to FormClose, which closes the files. With a single picture the
        // method still goes on to fill the controls, so the later steps that seek or start the
        // timer check isVisible first.
        reject();
        if (first == editors::FirstPicture::None) {
            return;
        }
    }
    m_aspect = editors::DisplayAspectOf(*EffectProbe, EffectFrame.width(), EffectFrame.height());
    Image32->setPicture(EffectFrame, m_aspect);
    Image->setPicture(EffectFrame, m_aspect);
    if (Probe && isVisible()) {
        Probe->Seek(0);
    }
    PictureRect = Image32->pictureRect();
    // Source pixels per dialog pixel: a picture 1280 wide shown 320 wide gives 4. The division
    // needs a PictureRect that is not empty.
    sx = static_cast<double>(EffectFrame.width()) / PictureRect.width();
    sy = static_cast<double>(EffectFrame.height()) / PictureRect.height();

    QRectF selection = QRectF(PictureRect);
    // Equal left and right edges, or equal top and bottom, mean that no region is stored, and the
    // whole picture is selected. Otherwise the selection comes from the separately stored dialog
    // coordinates, not from the source edges.
    if (CurrentJob && CurrentJob->EffectLeft != CurrentJob->EffectRight &&
        CurrentJob->EffectTop != CurrentJob->EffectBottom) {
        selection = QRectF(QPointF(CurrentJob->EffectViewLeft, CurrentJob->EffectViewTop),
                           QPointF(CurrentJob->EffectViewRight, CurrentJob->EffectViewBottom));
    }
    // A region stored on a picture of another shape stays on this one.
    Image32->setSelection(editors::ClipToPicture(selection, PictureRect));

    const convert::TEffectValues job = CurrentJob ? convert::TEffectValues::of(*CurrentJob) : convert::TEffectValues{};
    for (int i = 0; i < kTabs; ++i) {
        // A slider whose value changes renders at once through SliderChange, so the picture, scale
        // and selection must be set before this loop. A slider already at the job's value sends no
        // signal, hence the explicit render afterwards.
        Sliders[i]->setValue(job.*(Tabs[i].field));
    }
    RenderEffectPreview();
    // Closed above (a single picture): nothing goes on running.
    if (PREVIEW_CHECK->isChecked() && isVisible()) {
        Timer1->start();
    } else {
        Timer1->stop();
    }
    Activated = true;
    // The region of the picture as first shown counts as well, even when
    // nothing is rendered again before OK.
    WholeFrame = editors::IsWholeFrame(Edges, EffectFrame.width(), EffectFrame.height());
}

void TForm_effect::RenderEffectPreview()
{
    if (EffectFrame.isEmpty()) {
        return;
    }
    // Timer1Timer and SelectionResizing do nothing new while this is set, so events handled during
    // a render do not start another one from there.
    Rendering = true;
    editors::ProcessPendingPaints();
    // Starts again from the untouched picture, so effects do not pile up: moving Brightness from
    // 10 to 20 shows 20, not 30.
    Rendered = EffectFrame;
    Edges = editors::SourceEdges(Image32->selection(), PictureRect, sx, sy);
    engine::Bitmap24 region;
    convert::CopyRect(EffectFrame, Edges.left, Edges.top, Edges.right, Edges.bottom, region);
    // With an empty region the picture is shown unchanged.
    if (!region.isEmpty()) {
        convert::ProbeFilmClip film(Probe);
        m_chain.run(region, values(), convert::ScratchLines(), Probe ? &film : nullptr);
        // The region was cut out as a picture of its own, so it goes back at the left and top
        // edges it came from.
        convert::DrawAt(region, Rendered, Edges.left, Edges.top);
    }
    Image->setPicture(Rendered, m_aspect);
    if (Activated) {
        WholeFrame = editors::IsWholeFrame(Edges, EffectFrame.width(), EffectFrame.height());
    }
    Rendering = false;
}

void TForm_effect::SliderChange(int tab)
{
    // Keeps the box's own signal from going back to the slider through BoxChange.
    m_silent = true;
    Boxes[tab]->setValue(Sliders[tab]->value());
    m_silent = false;
    // The refill has to come before the render below, which draws from the same scratch lines.
    if (tab == kOldFilmTab) {
        // The lines are drawn on the region in source pixels: they start anywhere across it.
        const editors::TEdges region = editors::SourceEdges(Image32->selection(), PictureRect, sx, sy);
        convert::RefillScratchLines(convert::ScratchLines(), Sliders[tab]->value(), region.right - region.left,
                                    m_chain.generator());
    }
    RenderEffectPreview();
}

// Passes a typed number to the slider, which limits it. On Mosaic (0 to 30) with the slider at 10,
// typing 200 moves it to 30, and SliderChange writes 30 back into the box.
void TForm_effect::BoxChange(int tab)
{
    if (m_silent) {
        return;
    }
    // The slider keeps its range; an unchanged slider leaves the typed number standing.
    Sliders[tab]->setValue(Boxes[tab]->value());
}

void TForm_effect::RestoreClick(int tab)
{
    Sliders[tab]->setValue(0);
}

// Each slider not yet at 0 renders on its own, so three changed effects cause three renders. The
// region stays as it is.
void TForm_effect::bsSkinButton14Click()
{
    for (QSlider *s : Sliders) {
        s->setValue(0);
    }
}

void TForm_effect::bsSkinButton6Click()
{
    Image32->setSelection(QRectF(PictureRect));
    RenderEffectPreview();
}

void TForm_effect::SelectionResizing()
{
    editors::ProcessPendingPaints();
    // While the timer runs, its ticks pick up the new selection, so a render is needed here only
    // when playback is stopped.
    if (!Timer1->isActive() && !Rendering) {
        RenderEffectPreview();
    }
}

// Stops or resumes playback only; with the box unticked, slider changes still render on the last
// picture.
void TForm_effect::PREVIEW_CHECKClick()
{
    if (PREVIEW_CHECK->isChecked()) {
        Timer1->start();
    } else {
        Timer1->stop();
    }
}

void TForm_effect::Timer1Timer()
{
    if (!isVisible()) {
        Timer1->stop(); // the dialog has closed: no decoding behind it
        return;
    }
    if (Rendering || !EffectProbe) {
        return;
    }
    // Two pictures per tick; the second decode tells whether the file goes on.
    if (!EffectProbe->Decode()) {
        editors::DecodeLooping(*EffectProbe, editors::ProcessPendingPaints);
    }
    engine::Bitmap24 picture;
    // Copied between the two decodes and into a local first, so a failed or empty copy keeps the
    // previous EffectFrame.
    if (EffectProbe->CopyToBitmap(picture) && !picture.isEmpty()) {
        EffectFrame = std::move(picture);
    }
    // The picture from this decode is not shown. If it fails, this tick renders nothing and the
    // file is looped instead.
    if (EffectProbe->Decode()) {
        Image32->setPicture(EffectFrame, m_aspect);
        RenderEffectPreview();
    } else {
        editors::DecodeLooping(*EffectProbe, editors::ProcessPendingPaints);
    }
}

void TForm_effect::Button_OKClick()
{
    Timer1->stop();
    if (CurrentJob) {
        jobs::TTree &job = *CurrentJob;
        // The edges are those of the last render, in source pixels; the view values below are the
        // selection in dialog pixels, rounded to whole numbers, from which FormActivate restores
        // it.
        job.EffectScaleX = sx;
        job.EffectScaleY = sy;
        job.EffectLeft = Edges.left;
        job.EffectTop = Edges.top;
        job.EffectRight = Edges.right;
        job.EffectBottom = Edges.bottom;
        const QRectF s = Image32->selection();
        job.EffectViewLeft = static_cast<int32_t>(std::lround(s.left()));
        job.EffectViewTop = static_cast<int32_t>(std::lround(s.top()));
        job.EffectViewRight = static_cast<int32_t>(std::lround(s.right()));
        job.EffectViewBottom = static_cast<int32_t>(std::lround(s.bottom()));
        job.EffectWholeFrame = WholeFrame;
        values().storeInto(job);
    }
    accept();
}

// Nothing has to be undone: the edits live in the controls, and the next activation reloads them
// from the job.
void TForm_effect::button_cancelClick()
{
    Timer1->stop();
    reject();
}

void TForm_effect::FormClose()
{
    Timer1->stop();
    // This probe is held by plain pointer, so its file is closed but the object is not deleted.
    if (Probe) {
        Probe->CloseFile();
    }
    if (EffectProbe) {
        EffectProbe->CloseFile();
    }
}

// QDialog sends accept, reject and the Escape key through here, so one override covers all these
// ways out, including the reject during activation.
void TForm_effect::done(int result)
{
    FormClose();
    QDialog::done(result);
}
