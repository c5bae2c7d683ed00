// What the profile menu and the quick selectors keep between two events, apart
// from the main window that shows them:
// - the entry clicked last (Setup.ini [LastClick] Root and Subitem) as read
//   when the menu last popped up: its entry is drawn strong, and its category
//   opens by itself when the profile bar opened the menu;
// - whether that opening is still due (`MenuAutoOpen`: set by the profile bar,
//   cleared by the category's first painting or another way of opening the menu);
// - the profile pictures, made once per IconName when first drawn;
// - the job the quick selectors and the settings dialog show (the one last
//   shown alone), as a row of the job list that reads as none once removed.
// Setup.ini's [LastClick], Default and Recent keys are read and written here;
// the menu's entries, the pictures of its categories and the job list belong
// to the main window. User-interface thread only.
#pragma once

#include <QHash>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QString>
#include <QVector>

#include <optional>

namespace profiles {

class ProfileMenuState final
{
  public:
    // programDir: the folder of Setup.ini.
    explicit ProfileMenuState(QString programDir);

    // The menu is about to pop up: the LastClick keys are read once (they
    // change only through a click in the menu, which closes it).
    void menuAboutToShow();
    const QString &lastClickRoot() const { return m_lastClickRoot; }
    int lastClickSubitem() const { return m_lastClickSubitem; }
    // Whether the profile entry at position of the category named categoryName
    // is the one clicked last.
    bool isLastClicked(const QString &categoryName, int position) const;

    // Set when the profile bar pops the menu up, cleared by every other way of
    // popping it up: the last category is to open once when the menu paints.
    bool MenuAutoOpen = false;
    // True once, for the category named categoryName when it is the one
    // clicked last and MenuAutoOpen is set, which it then clears.
    bool takeAutoOpen(const QString &categoryName);

    // The picture of a profile's IconName, made on first use.
    const QPixmap &profileIcon(const QString &iconName);

    // The profiles "Recent" shows, from Recent_1 ... Recent_10, for a
    // catalogue of catalogueSize entries.
    QVector<int> recentEntries(int catalogueSize) const;
    // Profile p was chosen through the entry at position subitem of the
    // category root: the LastClick keys take the entry and, when p was not the
    // current profile (changed), Default and the recent list take p. Returns,
    // when changed, the profiles "Recent" shows now: p is shown first even
    // when Setup.ini could not take it. A write that fails is shown as an error.
    std::optional<QVector<int>> rememberChoice(const QString &root, int subitem, int p, bool changed,
                                               int catalogueSize);

    // The job the selectors show; an invalid index when they show none.
    const QPersistentModelIndex &selectorJob() const { return m_selectorJob; }
    void setSelectorJob(const QPersistentModelIndex &job) { m_selectorJob = job; }

  private:
    QString m_programDir;
    QString m_lastClickRoot;
    int m_lastClickSubitem = -1;
    QHash<QString, QPixmap> m_profileIcons; // by IconName
    QPersistentModelIndex m_selectorJob;
};

} // namespace profiles
