#include "profiles/profilemenuaction.h"

#include "widgets/artworkglyphs.h"

#include <QFontInfo>
#include <QMenu>
#include <QPainter>
#include <QPointer>

namespace {

class ItemWidget final : public QWidget
{
  public:
    ItemWidget(ProfileMenuAction *action, QWidget *parent) : QWidget(parent), m_action(action)
    {
        // The menu under the widget tracks the mouse and the clicks, exactly
        // as for its plain entries.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

    QSize sizeHint() const override { return m_action ? m_action->itemSize() : QSize(); }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_action) {
            return;
        }
        QPainter canvas(this);
        const auto *menu = qobject_cast<const QMenu *>(parentWidget());
        const bool selected = menu && menu->activeAction() == m_action;
        m_action->paintItem(canvas, rect(), selected);
    }

  private:
    QPointer<ProfileMenuAction> m_action;
};

} // namespace

ProfileMenuAction::ProfileMenuAction(const QString &name, const QString &caption, Measure measure, Draw draw,
                                     QObject *parent)
    : QWidgetAction(parent), m_measure(std::move(measure)), m_draw(std::move(draw))
{
    setObjectName(name);
    setText(caption);
}

QMenu *ProfileMenuAction::parentMenu() const
{
    for (QObject *holder : associatedObjects()) {
        if (auto *menu = qobject_cast<QMenu *>(holder)) {
            return menu;
        }
    }
    return nullptr;
}

int ProfileMenuAction::position() const
{
    const QMenu *menu = parentMenu();
    return menu ? static_cast<int>(menu->actions().indexOf(const_cast<ProfileMenuAction *>(this))) : -1;
}

QFont ProfileMenuAction::itemFont(bool bold, bool underline)
{
    QFont font = artwork::glyph::uiFont(11, bold);
    QStringList families = font.families();
    families.prepend(QStringLiteral("Tahoma"));
    font.setFamilies(families);
    font.setUnderline(underline);
    // An entry keeps room for 63 characters a line, as many as Tahoma sets in
    // its width at this size. Inter runs about 4 % wider, so it is set a
    // little tighter to keep the same count of characters per line.
    if (QFontInfo(font).family() != QLatin1String("Tahoma")) {
        font.setLetterSpacing(QFont::PercentageSpacing, 95);
    }
    return font;
}

QSize ProfileMenuAction::itemSize()
{
    return m_measure ? m_measure(this) : QSize();
}

void ProfileMenuAction::paintItem(QPainter &canvas, const QRect &rect, bool selected)
{
    if (m_draw) {
        m_draw(this, canvas, rect, selected);
    }
}

QWidget *ProfileMenuAction::createWidget(QWidget *parent)
{
    return new ItemWidget(this, parent);
}
