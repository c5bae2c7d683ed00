// What the profile menu keeps between events, without the main window: the
// entry chosen last as Setup.ini keeps it and the next pop-up reads it, the
// last category opening by itself once, and the recent list a choice leaves.
#include "profiles/profilemenu.h"
#include "profiles/profilemenustate.h"
#include "settings/setupini.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ProfileMenuState, AChoiceIsReadBackAtTheNextPopUpAndOpensItsCategoryOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    settings::SetupIni setup(folder.path());
    setup.setRecent(1, 3);
    setup.setRecent(2, 5);
    setup.setDefaultProfile(3);

    profiles::ProfileMenuState chooser(folder.path());
    EXPECT_EQ(chooser.recentEntries(10), (QVector<int>{3, 5}));
    // The current profile again: only the clicked entry is kept.
    EXPECT_FALSE(chooser.rememberChoice(QStringLiteral("R2"), 1, 3, false, 10).has_value());
    EXPECT_EQ(setup.recent(1), 3);
    EXPECT_EQ(setup.lastClickRoot(), QStringLiteral("R2"));
    // Another profile: it goes first, its older place becomes a hole.
    EXPECT_EQ(chooser.rememberChoice(QStringLiteral("R4"), 2, 5, true, 10), (QVector<int>{5, 3}));
    EXPECT_EQ(setup.defaultProfile(), 5);
    EXPECT_EQ(setup.recent(3), profiles::EmptyRecentSlot);

    // The keys are read when the menu pops up, not before.
    profiles::ProfileMenuState menu(folder.path());
    EXPECT_FALSE(menu.isLastClicked(QStringLiteral("R4"), 2));
    menu.menuAboutToShow();
    EXPECT_TRUE(menu.isLastClicked(QStringLiteral("R4"), 2));
    EXPECT_FALSE(menu.isLastClicked(QStringLiteral("R4"), 1));
    EXPECT_FALSE(menu.isLastClicked(QStringLiteral("R2"), 2));

    // Not popped up from the bar: no category opens by itself.
    EXPECT_FALSE(menu.takeAutoOpen(QStringLiteral("R4")));
    menu.MenuAutoOpen = true;
    EXPECT_FALSE(menu.takeAutoOpen(QStringLiteral("R3")));
    EXPECT_TRUE(menu.takeAutoOpen(QStringLiteral("R4")));
    EXPECT_FALSE(menu.MenuAutoOpen);
    EXPECT_FALSE(menu.takeAutoOpen(QStringLiteral("R4")));
}

} // namespace
