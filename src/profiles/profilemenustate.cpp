/*
 * Links the profile menu to Setup.ini, which is opened anew for each popup, recent list and
 * choice. menuAboutToShow has to run before isLastClicked and takeAutoOpen, because both compare
 * against the members it fills. rememberChoice writes a click to the file but leaves those members
 * alone, so the new click shows up at the next popup.
 */
#include "profiles/profilemenustate.h"

#include "profiles/profilemenu.h"
#include "settings/setupini.h"
#include "settings/tinifile.h"
#include "widgets/artwork.h"
#include "widgets/platformservices.h"

#include <QtDebug>

namespace profiles {

namespace {

QVector<int> recentSlots(const settings::SetupIni &setup)
{
    QVector<int> kept;
    for (int k = 1; k <= RecentSlotCount; ++k) {
        kept.append(setup.recent(k));
    }
    return kept;
}

void showWriteError(const settings::EIniFileException &e)
{
    if (app::IMessages *messages = app::platform().messages) {
        messages->show(app::IMessages::Kind::Error, e.message());
    } else {
        qWarning().noquote() << e.message();
    }
}

} // namespace

ProfileMenuState::ProfileMenuState(QString programDir) : m_programDir(std::move(programDir)) {}

void ProfileMenuState::menuAboutToShow()
{
    const settings::SetupIni setup(m_programDir);
    m_lastClickRoot = setup.lastClickRoot();
    m_lastClickSubitem = setup.lastClickSubitem();
}

bool ProfileMenuState::isLastClicked(const QString &categoryName, int position) const
{
    return position == m_lastClickSubitem && categoryName == m_lastClickRoot;
}

bool ProfileMenuState::takeAutoOpen(const QString &categoryName)
{
    // The empty root is ruled out first, so a category without a name cannot match a click that
    // was never stored.
    if (!MenuAutoOpen || m_lastClickRoot.isEmpty() || m_lastClickRoot != categoryName) {
        return false;
    }
    MenuAutoOpen = false;
    return true;
}

// Use the returned reference before asking for another picture: a later insert can move the hash's
// entries.
const QPixmap &ProfileMenuState::profileIcon(const QString &iconName)
{
    auto icon = m_profileIcons.find(iconName);
    if (icon == m_profileIcons.end()) {
        icon = m_profileIcons.insert(iconName, artwork::profileIcon(iconName));
    }
    return *icon;
}

QVector<int> ProfileMenuState::recentEntries(int catalogueSize) const
{
    return RecentEntries(recentSlots(settings::SetupIni(m_programDir)), catalogueSize);
}

std::optional<QVector<int>> ProfileMenuState::rememberChoice(const QString &root, int subitem, int p, bool changed,
                                                             int catalogueSize)
{
    QVector<int> recent;
    // The first failing write ends the block, so the keys after it keep their old values in this
    // call.
    try {
        settings::SetupIni setup(m_programDir);
        setup.setLastClickRoot(root);
        setup.setLastClickSubitem(subitem);
        if (changed) {
            setup.setDefaultProfile(p);
            // All slots are read before one is overwritten, so the shift works from the old list.
            recent = ShiftRecent(recentSlots(setup), p);
            for (int k = RecentSlotCount - 1; k >= 1; --k) {
                setup.setRecent(k + 1, recent.at(k));
            }
            setup.setRecent(1, p);
        }
    } catch (const settings::EIniFileException &e) {
        showWriteError(e);
    }
    if (!changed) {
        return std::nullopt;
    }
    // ShiftRecent returns ten slots, so an empty list means that an error came before it. If a
    // later write failed, the complete shifted list is still shown.
    if (recent.isEmpty()) {
        recent = {p};
    }
    return RecentEntries(recent, catalogueSize);
}

} // namespace profiles
