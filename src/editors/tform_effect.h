// The effect editor: the twelve picture effects of one job and the region they
// apply to, with a live preview rendered by the same chain as the conversion.
#pragma once

#include "engine/interlace.h"

#include "convert/effects.h"
#include "editors/editgeometry.h"
#include "engine/bitmap24.h"

#include <QDialog>
#include <QString>
#include <array>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;
class PictureArea;

namespace engine {
class TAVProbe;
}
namespace jobs {
struct TTree;
}

class TForm_effect : public QDialog
{
    Q_OBJECT

  public:
    explicit TForm_effect(QWidget *parent = nullptr);
    ~TForm_effect() override;

    static constexpr int kTabs = 12;

    // Set by the main window before each showing: the job edited, the file
    // shown and the main probe holding the old-film clip.
    jobs::TTree *CurrentJob = nullptr;
    QString PreviewFileName;
    // The pictures shown deinterlaced as the conversion will make them.
    engine::DeinterlaceMode Deinterlace = engine::DeinterlaceMode::Never;
    engine::TAVProbe *Probe = nullptr;

    PictureArea *Image32 = nullptr;
    PictureArea *Image = nullptr;
    QPushButton *bsSkinButton6 = nullptr; // "Restore" of the region
    QCheckBox *PREVIEW_CHECK = nullptr;
    QTimer *Timer1 = nullptr;
    QTabWidget *bsSkinPageControl1 = nullptr;
    // Per tab, in page order: number box, slider, "Restore" button.
    std::array<QSpinBox *, kTabs> Boxes{};
    std::array<QSlider *, kTabs> Sliders{};
    std::array<QPushButton *, kTabs> RestoreButtons{};
    QPushButton *bsSkinButton14 = nullptr; // "Default"
    QPushButton *Button_OK = nullptr;
    QPushButton *button_cancel = nullptr;

    std::unique_ptr<engine::TAVProbe> EffectProbe;
    engine::Bitmap24 EffectFrame;
    engine::Bitmap24 Rendered; // what Image shows
    QRect PictureRect;
    double sx = 1;
    double sy = 1;
    editors::TEdges Edges;
    bool WholeFrame = false;
    bool Rendering = false;
    bool Activated = false;

    // The slider of the tab showing this job field's value, by tab caption ("Brightness").
    QSlider *slider(const QString &caption) const;
    QSpinBox *box(const QString &caption) const;
    // The twelve values the sliders stand at.
    convert::TEffectValues values() const;

    void FormCreate();
    void FormActivate();
    void FormClose();
    void Button_OKClick();
    void button_cancelClick();
    void PREVIEW_CHECKClick();
    void Timer1Timer();
    void bsSkinButton6Click();
    void bsSkinButton14Click();
    // A tab's slider, number box and "Restore" button (tab in page order).
    void SliderChange(int tab);
    void BoxChange(int tab);
    void RestoreClick(int tab);
    void SelectionResizing();
    void RenderEffectPreview();

    bool closedAtActivation() const { return m_closedAtActivation; }

  protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

  private:
    double m_aspect = 0;
    bool m_silent = false;
    bool m_closedAtActivation = false;
    convert::EffectChain m_chain; // the working buffers of the preview
};
