/*
 * Builds a modal dialog of fixed size that shows the program's version and two addresses which act
 * as links. The addresses are plain labels: the dialog installs itself as their event filter and
 * turns enter, leave and left-button release into a colour change or a call to the platform's
 * shell. The text a label shows is also the text that is opened, so changing one changes the
 * other.
 */
#include "app/tform_about.h"

#include "widgets/artwork.h"
#include "widgets/platformservices.h"
#include "widgets/productinfo.h"

#include <QColor>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Gives the label only its link look, the underline and the hand cursor. Colour and click handling
// are added by the constructor, and the parent owns the label.
QLabel *makeAddressLabel(QWidget *parent, const QString &objectName, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setCursor(Qt::PointingHandCursor);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    return label;
}

} // namespace

TForm_About::TForm_About(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_About"));
    setWindowTitle(QStringLiteral("About"));
    // CustomizeWindowHint switches off the default title bar buttons, so only the title is asked
    // for and OK is the visible way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    const app::ProductInfo product = app::productInfo();

    auto *picture = new QLabel(this);
    picture->setPixmap(artwork::windowIcon().pixmap(64, 64));
    picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto *name = new QLabel(QStringLiteral("Veltrano"), this);
    name->setObjectName(QStringLiteral("ProductName"));
    QFont nameFont = name->font();
    // Scaled from the label's own font so that the name follows the desktop's text size: 10 points
    // become 16.
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.6);
    nameFont.setBold(true);
    name->setFont(nameFont);

    auto *summary = new QLabel(QStringLiteral("Video converter for portable players"), this);

    auto *versionCaption = new QLabel(QStringLiteral("Version"), this);
    ver = new QLabel(app::ProgramVersion(), this);
    ver->setObjectName(QStringLiteral("ver"));
    auto *versionRow = new QHBoxLayout;
    versionRow->addWidget(versionCaption);
    versionRow->addWidget(ver);
    versionRow->addStretch(1);

    Label1 = makeAddressLabel(this, QStringLiteral("Label1"), product.supportEmail);
    Label2 = makeAddressLabel(this, QStringLiteral("Label2"), product.homePage);
    setTextColour(Label1, linkColour());
    setTextColour(Label2, linkColour());
    // The filter goes in after both label pointers are set, because eventFilter() tells the labels
    // apart by comparing with them.
    Label1->installEventFilter(this);
    Label2->installEventFilter(this);

    Button_OK = new QPushButton(QStringLiteral("OK"), this);
    Button_OK->setObjectName(QStringLiteral("Button_OK"));
    Button_OK->setDefault(true);
    connect(Button_OK, &QPushButton::clicked, this, &QDialog::accept);

    auto *text = new QVBoxLayout;
    text->addWidget(name);
    text->addWidget(summary);
    text->addSpacing(8);
    text->addLayout(versionRow);
    text->addSpacing(8);
    text->addWidget(Label1);
    text->addWidget(Label2);

    auto *top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(text, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button_OK);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(18, 18, 18, 12);
    page->addLayout(top);
    page->addSpacing(12);
    page->addLayout(buttons);
    // The layout holds the dialog at its size hint, so the user cannot resize it and longer texts
    // make it larger.
    page->setSizeConstraint(QLayout::SetFixedSize);
}

// The colour is created on the first call and lives until the program ends, so callers may keep
// the reference.
const QColor &TForm_About::linkColour()
{
    static const QColor colour(115, 137, 202);
    return colour;
}

const QColor &TForm_About::linkHoverColour()
{
    static const QColor colour(185, 207, 252);
    return colour;
}

// Does nothing when the platform offers no shell. The label must hold the bare address, since the
// mailto: scheme is added here.
void TForm_About::Label1Click()
{
    if (app::IShell *shell = app::platform().shell) {
        shell->open(QStringLiteral("mailto:") + Label1->text());
    }
}

void TForm_About::Label2Click()
{
    if (app::IShell *shell = app::platform().shell) {
        shell->open(Label2->text());
    }
}

void TForm_About::Label1MouseEnter(QLabel *label)
{
    setTextColour(label, linkHoverColour());
}

void TForm_About::Label1MouseLeave(QLabel *label)
{
    setTextColour(label, linkColour());
}

// Sees the labels' events before the labels do. Enter and Leave are passed on after the colour
// change; only a completed left click is consumed. For a watched object that is not a QLabel the
// cast gives null, and the event goes straight to the base class.
bool TForm_About::eventFilter(QObject *watched, QEvent *e)
{
    auto *label = qobject_cast<QLabel *>(watched);
    if (label == Label1 || label == Label2) {
        switch (e->type()) {
        case QEvent::Enter:
            Label1MouseEnter(label);
            break;
        case QEvent::Leave:
            Label1MouseLeave(label);
            break;
        case QEvent::MouseButtonRelease: {
            const auto *mouse = static_cast<QMouseEvent *>(e);
            // A press dragged off the label is not a click.
            if (mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint())) {
                if (label == Label1) {
                    Label1Click();
                } else {
                    Label2Click();
                }
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, e);
}

// A style sheet rule, not the palette, so that the application's style sheet
// cannot repaint the addresses in its own label colour.
void TForm_About::setTextColour(QLabel *label, const QColor &colour)
{
    // name() gives the #rrggbb form, so linkColour() becomes "color: #7389ca;". The call replaces
    // the label's whole style sheet, so a rule set on the label elsewhere would be lost at the
    // next hover.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
}
