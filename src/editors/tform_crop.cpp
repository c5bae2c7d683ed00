/*
 * Lets the user choose the part of the picture to keep, by a selection on the left picture or by
 * typed edges, and shows the cropped result on the right. FormActivate reads the first picture,
 * works out the scale between view and source and restores a stored crop. After that Timer1Timer
 * decodes further pictures while the preview is on, and RenderCropPreview brings the boxes and the
 * right picture up to date. Edges holds the crop in source pixels; m_edgesTyped tells whether it
 * came from numbers or must be derived from the selection. OK writes it to the job, and done()
 * stops the timer and closes the file.
 */
#include "editors/tform_crop.h"

#include "convert/effects.h"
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
#include <QSpinBox>
#include <QTimer>
#include <cmath>
#include <utility>

namespace {

// The limit of 100 is only a start: FormActivate raises it to the frame's size for the edge boxes.
QSpinBox *numberBox(QWidget *parent, const char *name, int x, int y)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(0, 100);
    // A value counts once typed in full (Enter or leaving the box), not per digit.
    box->setKeyboardTracking(false);
    box->setGeometry(x, y, 90, 24);
    return box;
}

QLabel *label(QWidget *parent, const QString &text, int x, int y)
{
    auto *l = new QLabel(text, parent);
    l->move(x, y + 4);
    return l;
}

} // namespace

TForm_crop::TForm_crop(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_crop"));
    setWindowTitle(QStringLiteral("Crop"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(640, 400);

    Image32 = new PictureArea(this);
    Image32->setObjectName(QStringLiteral("Image32"));
    Image32->move(20, 20);
    Image32->setSelectionEnabled(true);
    Image = new PictureArea(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->move(340, 20);

    PREVIEW_CHECK = new QCheckBox(QStringLiteral("Preview"), this);
    PREVIEW_CHECK->setObjectName(QStringLiteral("PREVIEW_CHECK"));
    PREVIEW_CHECK->setChecked(true);
    PREVIEW_CHECK->move(20, 240);

    label(this, QStringLiteral("Left:"), 20, 275);
    edit1 = numberBox(this, "edit1", 75, 275);
    label(this, QStringLiteral("Right:"), 180, 275);
    edit2 = numberBox(this, "edit2", 235, 275);
    label(this, QStringLiteral("Top:"), 20, 310);
    edit3 = numberBox(this, "edit3", 75, 310);
    label(this, QStringLiteral("Bottom:"), 180, 310);
    edit4 = numberBox(this, "edit4", 235, 310);

    label(this, QStringLiteral("Cropped area size:"), 340, 275);
    edit_x = numberBox(this, "edit_x", 340, 310);
    label(this, QStringLiteral("X"), 438, 310);
    edit_y = numberBox(this, "edit_y", 455, 310);
    for (QSpinBox *box : {edit1, edit2, edit3, edit4}) {
        editors::EnterTakesValue(box);
    }
    // These only display the result. A spin box clamps what it is given, so with the initial range
    // a width of 1920 would show as 100.
    for (QSpinBox *box : {edit_x, edit_y}) {
        box->setReadOnly(true);
        box->setButtonSymbols(QAbstractSpinBox::NoButtons);
        box->setRange(0, 1 << 30);
    }

    bsSkinButton14 = new QPushButton(QStringLiteral("Default"), this);
    bsSkinButton14->setObjectName(QStringLiteral("bsSkinButton14"));
    bsSkinButton14->setGeometry(20, 355, 90, 28);
    Button_OK = new QPushButton(QStringLiteral("OK"), this);
    Button_OK->setObjectName(QStringLiteral("Button_OK"));
    Button_OK->setGeometry(430, 355, 90, 28);
    Button_OK->setDefault(true);
    button_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    button_cancel->setObjectName(QStringLiteral("button_cancel"));
    button_cancel->setGeometry(530, 355, 90, 28);

    // A tick every 50 ms gives at most 20 pictures a second in the preview.
    Timer1 = new QTimer(this);
    Timer1->setInterval(50);

    connect(PREVIEW_CHECK, &QCheckBox::clicked, this, &TForm_crop::PREVIEW_CHECKClick);
    connect(Timer1, &QTimer::timeout, this, &TForm_crop::Timer1Timer);
    connect(edit1, &QSpinBox::valueChanged, this, &TForm_crop::edit1Change);
    connect(edit2, &QSpinBox::valueChanged, this, &TForm_crop::edit2Change);
    connect(edit3, &QSpinBox::valueChanged, this, &TForm_crop::edit3Change);
    connect(edit4, &QSpinBox::valueChanged, this, &TForm_crop::edit4Change);
    connect(bsSkinButton14, &QPushButton::clicked, this, &TForm_crop::bsSkinButton14Click);
    connect(Button_OK, &QPushButton::clicked, this, &TForm_crop::Button_OKClick);
    connect(button_cancel, &QPushButton::clicked, this, &TForm_crop::button_cancelClick);

    FormCreate();
}

TForm_crop::~TForm_crop() = default;

// The probe is made once for the dialog's life. FormClose closes only its file, so a later
// activation uses the same probe again.
void TForm_crop::FormCreate()
{
    CropProbe = editors::MakeEditorProbe();
    connect(Image32, &PictureArea::selectionResizing, this, &TForm_crop::SelectionResizing);
}

void TForm_crop::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Activation runs once the dialog is up, so that it may close it again.
    QTimer::singleShot(0, this, &TForm_crop::FormActivate);
}

// Prepares the dialog anew each time it is shown. It needs a file with more than one picture: with
// none it closes and stops here, and with a single one it closes but still fills in the pictures
// and boxes.
void TForm_crop::FormActivate()
{
    Activated = false;
    m_closedAtActivation = false;
    editors::ProcessPendingPaints();
    if (!isVisible()) {
        return;
    }
    CropProbe->SetDeinterlace(Deinterlace);
    const editors::FirstPicture first = editors::ReadFirstPicture(*CropProbe, PreviewFileName, CropFrame);
    if (first != editors::FirstPicture::More) {
        m_closedAtActivation = true;
        reject();
        if (first == editors::FirstPicture::None) {
            return;
        }
    }
    const double aspect = editors::DisplayAspectOf(*CropProbe, CropFrame.width(), CropFrame.height());
    Image32->setPicture(CropFrame, aspect);
    Image->setPicture(CropFrame, aspect);

    PictureRect = Image32->pictureRect();
    // Source pixels per view pixel, kept separately for each direction because pixels need not be
    // square. A 720x576 frame shown at 320x180 gives 2.25 across and 3.2 down.
    sx = static_cast<double>(CropFrame.width()) / PictureRect.width();
    sy = static_cast<double>(CropFrame.height()) / PictureRect.height();

    QRectF selection = QRectF(PictureRect);
    // Equal left and right, or equal top and bottom, mean that the job has no crop yet; the
    // selection then covers the whole picture.
    if (CurrentJob && CurrentJob->CropRectLeft != CurrentJob->CropRectRight &&
        CurrentJob->CropRectTop != CurrentJob->CropRectBottom) {
        selection = QRectF(QPointF(CurrentJob->CropViewLeft, CurrentJob->CropViewTop),
                           QPointF(CurrentJob->CropViewRight, CurrentJob->CropViewBottom));
    }
    Image32->setSelection(editors::ClipToPicture(selection, PictureRect));
    // The edges stored by OK come back as they were, not through the selection.
    m_edgesTyped = false;
    if (CurrentJob && CurrentJob->CropRectLeft != CurrentJob->CropRectRight &&
        CurrentJob->CropRectTop != CurrentJob->CropRectBottom) {
        // The view selection is stored in whole view pixels, which is too coarse for the exact
        // edges. At 8 source pixels per view pixel an edge at 101 lies at 12.6, is stored as 13
        // and would come back as 104. Stored edges that do not fit this frame are ignored, and the
        // selection decides.
        const editors::TEdges stored{CurrentJob->CropLeft, CurrentJob->CropTop, CurrentJob->CropRight,
                                     CurrentJob->CropBottom};
        if (editors::EdgesInside(stored, CropFrame.width(), CropFrame.height())) {
            Edges = stored;
            m_edgesTyped = true;
        }
    }

    // Lowering a maximum can clamp a box's value and raise valueChanged, which edgeTyped would
    // take for typing.
    m_silent = true;
    edit1->setMaximum(CropFrame.width());
    edit2->setMaximum(CropFrame.width());
    edit3->setMaximum(CropFrame.height());
    edit4->setMaximum(CropFrame.height());
    m_silent = false;

    // The boxes and the right picture are filled at once, with or without the playing preview.
    RenderCropPreview();
    // Closed above (a single picture): nothing goes on running.
    if (PREVIEW_CHECK->isChecked() && isVisible()) {
        Timer1->start();
    } else {
        Timer1->stop();
    }
    // Set only after the first rendering, so that setBoxesSilently fills even the box that has the
    // focus when the dialog opens.
    Activated = true;
}

// Updates the edges, the boxes and the right picture from CropFrame. Rendering is set throughout,
// and Timer1Timer and SelectionResizing check it so that they do not start a second run inside
// this one.
void TForm_crop::RenderCropPreview()
{
    Rendering = true;
    editors::ProcessPendingPaints();
    // Typed edges are kept as they are; recomputing them from the selection would round them to
    // the view's scale.
    if (!m_edgesTyped) {
        Edges = editors::SourceEdges(Image32->selection(), PictureRect, sx, sy);
    }
    setBoxesSilently(Edges);
    convert::CopyRect(CropFrame, Edges.left, Edges.top, Edges.right, Edges.bottom, CroppedPicture);
    // Edges that enclose nothing give an empty picture. One pixel stands in for it, so that the
    // aspect below does not divide by a zero height.
    if (CroppedPicture.isEmpty()) {
        CroppedPicture.resize(1, 1);
    }
    // The cropped part keeps the source's pixel shape.
    const double frameAspect = static_cast<double>(CropFrame.width()) / std::max(1, CropFrame.height());
    // The displayed aspect divided by the frame's own aspect is the shape of one pixel. A 720x576
    // frame shown at 320x180 gives 1.778 / 1.25 = 1.42, so a 360x576 part is shown with an aspect
    // of 0.625 * 1.42, about 0.89.
    const double pixelAspect =
        frameAspect > 0 ? static_cast<double>(PictureRect.width()) / PictureRect.height() / frameAspect : 1.0;
    Image->setPicture(CroppedPicture,
                      static_cast<double>(CroppedPicture.width()) / CroppedPicture.height() * pixelAspect);
    Rendering = false;
}

// Writes the edges to the boxes with m_silent set, so that edgeTyped does not mistake them for
// user input.
void TForm_crop::setBoxesSilently(const editors::TEdges &e)
{
    m_silent = true;
    const std::pair<QSpinBox *, int> boxes[] = {{edit1, e.left}, {edit2, e.right}, {edit3, e.top}, {edit4, e.bottom}};
    for (const auto &[box, value] : boxes) {
        // What the user is typing there is not thrown away by the playing preview.
        if (!(Activated && box->hasFocus())) {
            box->setValue(value);
        }
    }
    // Right and bottom are positions counted from the frame's left and top, not margins: left 100
    // and right 740 give a width of 640.
    edit_x->setValue(e.right - e.left);
    edit_y->setValue(e.bottom - e.top);
    m_silent = false;
}

// Takes over the edges after one box has changed; which is 0 for left, 1 for right, 2 for top and
// 3 for bottom. The selection is moved to match, and from then on the numbers lead until the
// selection is dragged or reset.
void TForm_crop::edgeTyped(int which)
{
    if (m_silent) {
        return;
    }
    // TEdges is filled in the order left, top, right, bottom, which differs from the numbering of
    // the boxes.
    editors::TEdges e{edit1->value(), edit3->value(), edit2->value(), edit4->value()};
    const editors::TEdges ruled = editors::ApplyTypingRule(e, which);
    if (!(ruled == e)) {
        m_silent = true;
        edit1->setValue(ruled.left);
        edit2->setValue(ruled.right);
        edit3->setValue(ruled.top);
        edit4->setValue(ruled.bottom);
        m_silent = false;
        // Read back from the boxes because each limits its value to its own range.
        e = {edit1->value(), edit3->value(), edit2->value(), edit4->value()};
    }
    Edges = e;
    m_edgesTyped = true;
    Image32->setSelection(editors::SelectionFromEdges(e, PictureRect, sx, sy));
    // With the timer running, a coming tick draws the change.
    if (!Timer1->isActive()) {
        RenderCropPreview();
    }
}

void TForm_crop::edit1Change()
{
    edgeTyped(0);
}

void TForm_crop::edit2Change()
{
    edgeTyped(1);
}

void TForm_crop::edit3Change()
{
    edgeTyped(2);
}

void TForm_crop::edit4Change()
{
    edgeTyped(3);
}

void TForm_crop::SelectionResizing()
{
    m_edgesTyped = false; // the edges follow the selection again
    editors::ProcessPendingPaints();
    // The timer check leaves the drawing to the next ticks; the Rendering check covers a signal
    // that arrives while a rendering is under way.
    if (!Timer1->isActive() && !Rendering) {
        RenderCropPreview();
    }
}

// Selects the whole picture again and lets the edges follow the selection. The job keeps its
// stored crop until OK.
void TForm_crop::bsSkinButton14Click()
{
    Image32->setSelection(QRectF(PictureRect));
    m_edgesTyped = false;
    if (!Timer1->isActive()) {
        RenderCropPreview();
    }
}

void TForm_crop::PREVIEW_CHECKClick()
{
    if (PREVIEW_CHECK->isChecked()) {
        Timer1->start();
    } else {
        Timer1->stop();
    }
}

void TForm_crop::Timer1Timer()
{
    if (!isVisible()) {
        Timer1->stop(); // the dialog has closed: no decoding behind it
        return;
    }
    if (Rendering || !CropProbe) {
        return;
    }
    // Two pictures per tick; the second decode tells whether the file goes on.
    if (!CropProbe->Decode()) {
        editors::DecodeLooping(*CropProbe, editors::ProcessPendingPaints);
    }
    // Both pictures are drawn from CropFrame, which holds the tick's first decoded picture; if
    // copying fails, the previous one stays.
    if (CropProbe->CopyToBitmap(CropFrame) && !CropFrame.isEmpty()) {
        Image32->setPicture(CropFrame, editors::DisplayAspectOf(*CropProbe, CropFrame.width(), CropFrame.height()));
    }
    // This picture is not copied, so the preview shows every other one: decoding 1 and 2 shows 1,
    // then 3 and 4 shows 3. When the decode fails, the right picture waits for a later tick.
    if (CropProbe->Decode()) {
        RenderCropPreview();
    } else {
        editors::DecodeLooping(*CropProbe, editors::ProcessPendingPaints);
    }
    Image32->update();
}

// Stores the crop in three forms: CropRect for whether there is a crop, the box values for
// restoring the exact edges, and the view selection rounded to whole pixels for redrawing the
// frame on the left.
void TForm_crop::Button_OKClick()
{
    Timer1->stop();
    if (CurrentJob) {
        jobs::TTree &job = *CurrentJob;
        job.CropScaleX = sx;
        job.CropScaleY = sy;
        job.CropRectLeft = Edges.left;
        job.CropRectRight = Edges.right;
        job.CropRectTop = Edges.top;
        job.CropRectBottom = Edges.bottom;
        job.CropLeft = edit1->value();
        job.CropRight = edit2->value();
        job.CropTop = edit3->value();
        job.CropBottom = edit4->value();
        const QRectF s = Image32->selection();
        job.CropViewLeft = static_cast<int32_t>(std::lround(s.left()));
        job.CropViewRight = static_cast<int32_t>(std::lround(s.right()));
        job.CropViewTop = static_cast<int32_t>(std::lround(s.top()));
        job.CropViewBottom = static_cast<int32_t>(std::lround(s.bottom()));
    }
    accept();
}

void TForm_crop::button_cancelClick()
{
    Timer1->stop();
    reject();
}

void TForm_crop::FormClose()
{
    Timer1->stop();
    if (CropProbe) {
        CropProbe->CloseFile();
    }
}

// OK, Cancel and a close during activation all pass through here, so the timer is stopped and the
// file closed before the dialog ends.
void TForm_crop::done(int result)
{
    FormClose();
    QDialog::done(result);
}
