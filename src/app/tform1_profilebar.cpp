// The profile bar under the job list and the profile menu it opens.
#include "app/tform1.h"

#include "app/artwork.h"
#include "app/artworkglyphs.h"
#include "app/tyclimage.h"
#include "settings/tinifile.h"

#include <QAction>
#include <QMenu>
#include <QPainter>

namespace {

constexpr int BarWidth = 488;
constexpr int BandHeight = 21;

// The index is the category number: it is compared with a format's Category and picks the ROOTPRO
// icon, so reordering the captions would put profiles under the wrong heading.
const char *const CategoryCaptions[6] = {"Recent", "iPad Video", "iPod Video", "iPhone Video", "Apple TV Video",
                                         "User Defined"};

} // namespace

void TForm1::DrawProfileBar(ProfileBand band)
{
    QPixmap picture(BarWidth, BandHeight);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The source row is the enumerator's value times BandHeight, so a value of 2 copies rows 42 to
    // 62 of profile_bak. The numbering of ProfileBand has to match the order of the strips there.
    p.drawPixmap(0, 0, profile_bak, 0, static_cast<int>(band) * BandHeight, BarWidth, BandHeight);
    // CurrentCategory counts from 1 here and ImageList3 from 0; a category of 0 gives -1, and the
    // bar is drawn without an icon.
    const int icon = CurrentCategory - 1;
    if (icon >= 0 && icon < ImageList3.size()) {
        p.drawPixmap(5, 2, ImageList3.at(icon));
    }
    p.setPen(QColor(248, 248, 248));
    const QFont font = artwork::glyph::uiFont(12, true);
    p.setFont(font);
    // Keep clear of the drop-down arrow at the right end.
    const QRect textRect(25, 3, BarWidth - 25 - 34, BandHeight - 3);
    // Measured with the font that paints it, against 488 - 25 - 34 = 429 pixels.
    const QString text = QFontMetrics(font).elidedText(CurrentProfileName, Qt::ElideRight, textRect.width());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    p.end();
    profile_bar->setPicture(picture);
}

void TForm1::BuildProfileMenu()
{
    PROMenu->clear();
    const settings::TIniFile setup(programFile(QStringLiteral("Setup.ini")));
    for (int n = 0; n < 6; ++n) {
        QMenu *category = PROMenu->addMenu(QString::fromLatin1(CategoryCaptions[n]));
        category->setObjectName(QStringLiteral("R%1").arg(n));
        category->menuAction()->setObjectName(category->objectName());
        category->setIcon(QIcon(ROOTPRO.value(n)));
        // The object name is the letter and the position in Formats: a recent profile 12 appears
        // as H12 and again under its own category as C12. The menu has to be rebuilt when
        // positions in Formats change.
        auto addProfile = [&](QChar letter, int index) {
            const profiles::TFormat &format = Formats.at(index);
            QAction *item = category->addAction(QIcon(artwork::profileIcon(format.IconName)), format.Name);
            item->setObjectName(QString(letter) + QString::number(index));
            item->setToolTip(format.Description);
        };
        if (n == 0 && !Formats.isEmpty()) {
            for (int k = 1; k <= 10; ++k) {
                // A missing entry reads as -1 and so fails the range check below.
                const int v = setup.ReadInteger(QStringLiteral("ProFiles"), QStringLiteral("Recent_%1").arg(k), -1);
                // A slot naming no profile of this catalogue cannot be shown.
                if (v >= 0 && v < Formats.size()) {
                    addProfile(QLatin1Char('H'), v);
                }
            }
        }
        for (int i = 0; i < Formats.size(); ++i) {
            if (Formats.at(i).Category == n) {
                addProfile(QLatin1Char('C'), i);
            }
        }
    }
}

void TForm1::profile_barMouseEnter()
{
    DrawProfileBar(ProfileBand::Hovered);
}

void TForm1::profile_barMouseLeave()
{
    DrawProfileBar(ProfileBand::Normal);
}

void TForm1::profile_barMouseDown(Qt::MouseButton button)
{
    if (button == Qt::RightButton) {
        return;
    }
    DrawProfileBar(ProfileBand::Pressed);
    MenuAutoOpen = true;
    const QPoint bar = profile_bar->mapTo(centralWidget(), QPoint(0, 0));
    const QPoint frame = frameGeometry().topLeft();
    PROMenu->popup(QPoint(frame.x() + bar.x() + 200, frame.y() + bar.y() - 130));
}

void TForm1::profile_barMouseUp(Qt::MouseButton button)
{
    if (button == Qt::RightButton) {
        return;
    }
    // The band returns to Normal, not Hovered, even when the pointer is still over the bar.
    DrawProfileBar(ProfileBand::Normal);
}
