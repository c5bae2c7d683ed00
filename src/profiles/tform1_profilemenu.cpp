// The profile menu and the profile bar under the job list that opens it:
// choosing a profile for the selected jobs, the recent list and the entry
// clicked last, and the menu's own drawing.
#include "app/tform1.h"
#include "jobs/jobmodel.h"
#include "profiles/profilemenu.h"
#include "profiles/profilemenuaction.h"
#include "profiles/profilemenustate.h"
#include "profiles/quickselectors.h"
#include "widgets/artwork.h"
#include "widgets/artworkglyphs.h"
#include "widgets/tyclimage.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>

namespace {

constexpr int BarWidth = 488;
constexpr int BandHeight = 21;

// The menu's colours: light items, dark blue-grey text, a strong blue for the
// selected category and the profile chosen last, a soft grey for the profile
// under the mouse so the chosen one stays recognisable next to it.
const QColor ItemBackground(248, 248, 248);
const QColor ItemText(40, 61, 81);
const QColor StrongBackground(40, 118, 212);
const QColor StrongText(Qt::white);
const QColor HoverBackground(199, 211, 216);

constexpr int CategoryStrip = 22;
constexpr int ProfileStrip = 40;
constexpr int ProfileIconSize = 32;

// The arrow of an entry that opens a submenu: the entry is painted whole
// here, so the menu does not add its own.
void drawSubmenuArrow(QPainter &canvas, const QRect &rect, const QColor &colour)
{
    const double cx = rect.right() - 9.5;
    const double cy = rect.center().y() + 0.5;
    QPainterPath arrow;
    arrow.moveTo(cx - 2, cy - 4);
    arrow.lineTo(cx + 2, cy);
    arrow.lineTo(cx - 2, cy + 4);
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawPath(arrow);
    canvas.restore();
}

} // namespace

void TForm1::setupProfileMenu()
{
    // One look for the menu and its submenus (a sheet set here reaches the
    // submenus, which are the menu's children): the items fill the menu, so
    // only a thin frame is left around them.
    PROMenu->setStyleSheet(QStringLiteral("QMenu { background: #F8F8F8; border: 1px solid #B7C3CD; padding: 1px; }"));
    connect(PROMenu, &QMenu::aboutToShow, this, [this] { m_profileMenuState->menuAboutToShow(); });
    connect(ChangeProfile1, &QAction::triggered, this, &TForm1::ChangeProfile1Click);
    connect(Button_profile, &QPushButton::clicked, this, &TForm1::Button_profileClick);
}

void TForm1::DrawProfileBar(ProfileBand band)
{
    QPixmap picture = artwork::canvas(BarWidth, BandHeight);
    QPainter p(&picture);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The bands are cut in the background's own pixels (it is drawn at the screens' scale).
    const qreal scale = profile_bak.devicePixelRatio();
    p.drawPixmap(QRectF(0, 0, BarWidth, BandHeight), profile_bak,
                 QRectF(0, static_cast<int>(band) * BandHeight * scale, BarWidth * scale, BandHeight * scale));
    const int icon = CurrentCategory - 1;
    if (icon >= 0 && icon < ImageList3.size()) {
        p.drawPixmap(5, 2, ImageList3.at(icon));
    }
    p.setPen(QColor(248, 248, 248));
    const QFont font = artwork::glyph::uiFont(12, true);
    p.setFont(font);
    // Keep clear of the drop-down arrow at the right end.
    const QRect textRect(25, 3, BarWidth - 25 - 34, BandHeight - 3);
    const QString text = QFontMetrics(font).elidedText(CurrentProfileName, Qt::ElideRight, textRect.width());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    p.end();
    profile_bar->setPicture(picture);
}

QMenu *TForm1::profileCategoryMenu(int position) const
{
    const QList<QAction *> categories = PROMenu->actions();
    if (position < 0 || position >= categories.size()) {
        return nullptr;
    }
    return categories.at(position)->menu();
}

ProfileMenuAction *TForm1::newMenuEntry(const QString &name, const QString &caption, QObject *parent)
{
    return new ProfileMenuAction(
        name, caption, [this](QAction *item) { return MYMeasureItem(item); },
        [this](QAction *item, QPainter &canvas, const QRect &rect, bool selected) {
            MYDrawItem(item, canvas, rect, selected);
        },
        parent);
}

QAction *TForm1::AddProfileMenuItem(QMenu *category, QChar letter, int index)
{
    if (!category || index < 0 || index >= Formats.size()) {
        return nullptr;
    }
    ProfileMenuAction *item = newMenuEntry(profiles::ProfileItemName(letter, index), Formats.at(index).Name, category);
    connect(item, &QAction::triggered, this, [this, item] { PROMENUClick(item); });
    category->addAction(item);
    category->setEnabled(true);
    return item;
}

void TForm1::FillProfileCategory(int position, QChar letter, const QVector<int> &indexes)
{
    QMenu *category = profileCategoryMenu(position);
    if (!category) {
        return;
    }
    // The old entries may be the very one whose click is being handled.
    const QList<QAction *> old = category->actions();
    for (QAction *item : old) {
        category->removeAction(item);
        item->deleteLater();
    }
    for (const int index : indexes) {
        AddProfileMenuItem(category, letter, index);
    }
    // An empty category opens nothing, as a menu entry without entries under it.
    category->setEnabled(!category->actions().isEmpty());
}

void TForm1::RebuildRecentMenu()
{
    FillProfileCategory(0, profiles::RecentItemLetter, m_profileMenuState->recentEntries(Formats.size()));
}

void TForm1::BuildProfileMenu()
{
    for (QMenu *old : PROMenu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly)) {
        old->deleteLater();
    }
    PROMenu->clear();
    for (int n = 0; n < profiles::MenuCategoryCount; ++n) {
        const QString name = profiles::CategoryItemName(n);
        ProfileMenuAction *category = newMenuEntry(name, profiles::CategoryCaption(n), PROMenu);
        auto *submenu = new QMenu(PROMenu);
        submenu->setObjectName(name);
        category->setMenu(submenu);
        PROMenu->addAction(category);

        if (n == 0 && !Formats.isEmpty()) {
            RebuildRecentMenu();
        }
        for (int i = 0; i < Formats.size(); ++i) {
            if (Formats.at(i).Category == n) {
                AddProfileMenuItem(submenu, profiles::CategoryItemLetter, i);
            }
        }
        submenu->setEnabled(!submenu->actions().isEmpty());
    }
}

QSize TForm1::MYMeasureItem(QAction *item)
{
    if (PROMenu->actions().contains(item)) {
        return profiles::MeasureMenuItem(profiles::MenuItemKind::Category);
    }
    const int index = profiles::ItemNameIndex(item->objectName());
    const QString description = index >= 0 && index < Formats.size() ? Formats.at(index).Description : QString();
    return profiles::MeasureMenuItem(profiles::MenuItemKind::Profile, description);
}

void TForm1::MYDrawItem(QAction *item, QPainter &canvas, const QRect &rect, bool selected)
{
    canvas.setRenderHint(QPainter::TextAntialiasing);
    const int left = rect.left();
    const int top = rect.top();
    const QString name = item->objectName();

    if (PROMenu->actions().contains(item)) {
        const QColor background = selected ? StrongBackground : ItemBackground;
        const QColor text = selected ? StrongText : ItemText;
        if (m_profileMenuState->takeAutoOpen(name)) {
            // Opening the submenu is left to the event loop: the menu is in
            // the middle of painting.
            QMetaObject::invokeMethod(
                this,
                [menu = QPointer<QMenu>(PROMenu), category = QPointer<QAction>(item)] {
                    if (menu && category && menu->isVisible() && category->menu() && category->menu()->isEnabled()) {
                        menu->setActiveAction(category);
                    }
                },
                Qt::QueuedConnection);
        }
        canvas.fillRect(rect, background);
        canvas.setFont(ProfileMenuAction::itemFont());
        canvas.setPen(text);
        canvas.drawText(QRect(left + 25, top + 6, rect.width() - 25 - 16, rect.height() - 6),
                        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, profiles::MenuText(item->text()));
        canvas.fillRect(QRect(left, top, CategoryStrip, rect.height()), ItemBackground);
        const int image = profiles::ItemNameIndex(name);
        if (image >= 0 && image < ROOTPRO.size()) {
            canvas.drawPixmap(left + 4, top + 4, ROOTPRO.at(image));
        }
        if (item->menu() && item->menu()->isEnabled()) {
            drawSubmenuArrow(canvas, rect, text);
        }
        return;
    }

    QColor background = selected ? HoverBackground : ItemBackground;
    QColor text = ItemText;
    const auto *entry = qobject_cast<ProfileMenuAction *>(item);
    const QMenu *parent = entry ? entry->parentMenu() : nullptr;
    if (!selected && parent && m_profileMenuState->isLastClicked(parent->objectName(), entry->position())) {
        background = StrongBackground;
        text = StrongText;
    }
    canvas.fillRect(rect, background);
    canvas.setPen(text);
    canvas.setFont(ProfileMenuAction::itemFont(true, true));
    canvas.drawText(QRect(left + 43, top, rect.width() - 43 - 5, 17), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    profiles::MenuText(item->text()));
    canvas.fillRect(QRect(left, top, ProfileStrip, rect.height()), ItemBackground);

    const int index = profiles::ItemNameIndex(name);
    if (index < 0 || index >= Formats.size()) {
        return;
    }
    const profiles::TFormat &format = Formats.at(index);
    // An item without a description is shorter than the picture.
    const int side = qMin(ProfileIconSize, rect.height());
    canvas.drawPixmap(QRect(left + 4, top, side, side), m_profileMenuState->profileIcon(format.IconName));

    const QRect descriptionRect(left + 43, top + 15, rect.width() - 43 - 5, rect.height() - 30);
    if (descriptionRect.height() > 0) {
        // The lines are counted at 17 pixels, but the first one starts 15
        // below the top; a font whose descenders reach a little further must
        // keep them rather than be cut off at the rectangle.
        canvas.setFont(ProfileMenuAction::itemFont());
        canvas.drawText(descriptionRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextDontClip,
                        profiles::MenuText(format.Description));
    }
}

void TForm1::PROMENUClick(QAction *item)
{
    Updating = true;
    const int P = item ? profiles::ItemNameIndex(item->objectName()) : -1;
    const QModelIndexList rows = selectedRows();
    if (rows.isEmpty() || P < 0 || P >= Formats.size()) {
        Updating = false;
        return;
    }

    // Who takes the profile is decided before it is applied: a job given it
    // already would count whatever the rule says.
    int took = 0;
    for (const QModelIndex &job : Tree1Model->walkSelectedJobs(rows)) {
        const jobs::TTree *record = Tree1Model->record(job);
        if (record && profiles::TakesProfile(*record, Formats.at(P))) {
            ++took;
        }
    }
    ApplyProfile(P);

    if (took > 0) {
        // Taken before the pending events run: the entry may be re-made meanwhile.
        const auto *entry = qobject_cast<ProfileMenuAction *>(item);
        const QMenu *parent = entry ? entry->parentMenu() : nullptr;
        const QString root = parent ? parent->objectName() : QString();
        const int subitem = entry ? entry->position() : -1;

        CurrentCategory = Formats.at(P).Category;
        CurrentProfileName = profiles::MenuText(item->text());
        DrawProfileBar(ProfileBand::Normal);
        QCoreApplication::processEvents();

        const bool changed = P != CurrentProfile;
        if (changed) {
            CurrentProfile = P;
        }
        if (const std::optional<QVector<int>> recent =
                m_profileMenuState->rememberChoice(root, subitem, P, changed, Formats.size())) {
            FillProfileCategory(0, profiles::RecentItemLetter, *recent);
        }
    }

    Tree1->viewport()->update();
    Updating = false;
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
    m_profileMenuState->MenuAutoOpen = true;
    const QPoint bar = profile_bar->mapTo(centralWidget(), QPoint(0, 0));
    const QPoint frame = frameGeometry().topLeft();
    PROMenu->popup(QPoint(frame.x() + bar.x() + 200, frame.y() + bar.y() - 130));
}

void TForm1::profile_barMouseUp(Qt::MouseButton button)
{
    if (button == Qt::RightButton) {
        return;
    }
    DrawProfileBar(ProfileBand::Normal);
}

void TForm1::ChangeProfile1Click()
{
    m_profileMenuState->MenuAutoOpen = false;
    const QPoint bar = profile_bar->mapTo(centralWidget(), QPoint(0, 0));
    const QPoint frame = frameGeometry().topLeft();
    PROMenu->popup(QPoint(frame.x() + bar.x() + 200, frame.y() + bar.y() - 330));
}

void TForm1::Button_profileClick()
{
    m_profileMenuState->MenuAutoOpen = false;
    const QPoint button = Button_profile->mapTo(centralWidget(), QPoint(0, 0));
    const QPoint frame = frameGeometry().topLeft();
    PROMenu->popup(QPoint(frame.x() + button.x(), frame.y() + button.y() - 336));
}
