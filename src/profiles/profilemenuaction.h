// An entry of the profile menu that its owner sizes and paints itself.
#pragma once

#include <QFont>
#include <QWidgetAction>
#include <functional>

class QMenu;
class QPainter;

// A menu entry whose size and picture come from two callbacks. Qt menus take
// an entry's size from the style (which the application's style sheet
// overrides for every menu item); a widget entry is the one kind whose size
// the menu takes as given, so each entry is shown by a small widget. The mouse
// passes through that widget to the menu, so hovering, opening submenus, the
// keyboard and clicking behave as for any other menu entry.
class ProfileMenuAction final : public QWidgetAction
{
    Q_OBJECT

  public:
    // Returns the entry's width and height.
    using Measure = std::function<QSize(QAction *item)>;
    // Paints the entry into rect; selected: the entry is the menu's active one.
    using Draw = std::function<void(QAction *item, QPainter &canvas, const QRect &rect, bool selected)>;

    ProfileMenuAction(const QString &name, const QString &caption, Measure measure, Draw draw,
                      QObject *parent = nullptr);

    // The menu holding the entry (the first one it was added to), or null.
    QMenu *parentMenu() const;
    // Position among the parent menu's entries, or -1.
    int position() const;

    // The font entries are drawn with: Tahoma where it is installed, else the
    // program's interface font at the same pixel size.
    static QFont itemFont(bool bold = false, bool underline = false);

    QSize itemSize();
    void paintItem(QPainter &canvas, const QRect &rect, bool selected);

  protected:
    QWidget *createWidget(QWidget *parent) override;

  private:
    Measure m_measure;
    Draw m_draw;
};
