// The crop editor: the kept rectangle of one job's picture, chosen on a
// playing preview with a rubber-band selection or typed as four edges.
#pragma once

#include "engine/interlace.h"

#include "editors/editgeometry.h"
#include "engine/bitmap24.h"

#include <QDialog>
#include <QString>
#include <memory>

class QCheckBox;
class QPushButton;
class QSpinBox;
class QTimer;
class PictureArea;

namespace engine {
class TAVProbe;
}
namespace jobs {
struct TTree;
}

class TForm_crop : public QDialog
{
    Q_OBJECT

  public:
    explicit TForm_crop(QWidget *parent = nullptr);
    ~TForm_crop() override;

    // Set by the main window before each showing: the job edited and the file shown.
    jobs::TTree *CurrentJob = nullptr;
    QString PreviewFileName;
    // The pictures shown deinterlaced as the conversion will make them.
    engine::DeinterlaceMode Deinterlace = engine::DeinterlaceMode::Never;

    PictureArea *Image32 = nullptr;
    PictureArea *Image = nullptr;
    QCheckBox *PREVIEW_CHECK = nullptr;
    QTimer *Timer1 = nullptr;
    QSpinBox *edit1 = nullptr; // left
    QSpinBox *edit2 = nullptr; // right
    QSpinBox *edit3 = nullptr; // top
    QSpinBox *edit4 = nullptr; // bottom
    QSpinBox *edit_x = nullptr;
    QSpinBox *edit_y = nullptr;
    QPushButton *bsSkinButton14 = nullptr; // "Default"
    QPushButton *Button_OK = nullptr;
    QPushButton *button_cancel = nullptr;

    std::unique_ptr<engine::TAVProbe> CropProbe;
    engine::Bitmap24 CropFrame;
    QRect PictureRect;
    double sx = 1;
    double sy = 1;
    editors::TEdges Edges;           // left, top, right, bottom of the last preview
    engine::Bitmap24 CroppedPicture; // what Image shows
    bool Rendering = false;
    bool Activated = false; // false during activation, true afterwards

    void FormCreate();
    void FormActivate();
    void FormClose();
    void Button_OKClick();
    void button_cancelClick();
    void PREVIEW_CHECKClick();
    void Timer1Timer();
    void edit1Change();
    void edit2Change();
    void edit3Change();
    void edit4Change();
    void bsSkinButton14Click();
    void SelectionResizing();
    void RenderCropPreview();

    // Whether the last showing ended before the picture was shown (no video).
    bool closedAtActivation() const { return m_closedAtActivation; }

  protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

  private:
    void edgeTyped(int which);
    // Writes the boxes; once activated, a box the user is in is left as it is.
    void setBoxesSilently(const editors::TEdges &edges);

    bool m_silent = false;
    bool m_closedAtActivation = false;
    // Edges stand as typed (or as stored by OK) until the user moves the
    // selection or presses "Default": the selection only shows them in
    // dialog pixels, which would round them.
    bool m_edgesTyped = false;
};
