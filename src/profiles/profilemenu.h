// The rules of the profile menu that need no window: the names its items
// carry, how much room each item takes, and how the recent list moves when a
// profile is chosen.
#pragma once

#include <QChar>
#include <QSize>
#include <QString>
#include <QVector>

namespace profiles {

// Recent, the four device families and the user's own profiles.
inline constexpr int MenuCategoryCount = 6;
// Recent_1 ... Recent_10 in Setup.ini.
inline constexpr int RecentSlotCount = 10;
inline constexpr int EmptyRecentSlot = -1;

// Letters in front of a profile item's catalogue index: placed under its own
// category, shown under "Recent", or re-made under "User Defined" after a save.
inline constexpr QChar CategoryItemLetter = QLatin1Char('C');
inline constexpr QChar RecentItemLetter = QLatin1Char('H');
inline constexpr QChar UserItemLetter = QLatin1Char('U');

// "Recent", "iPad Video", ... "User Defined" for positions 0..5; empty otherwise.
QString CategoryCaption(int position);
// "R0" ... "R5".
QString CategoryItemName(int position);
// A letter followed by the catalogue index, "C12".
QString ProfileItemName(QChar letter, int index);
// The number behind the first letter of an item name; -1 when the rest is not
// a whole number (a hand-made or foreign item).
int ItemNameIndex(const QString &name);

// Menu texts show a literal "&" nowhere: it is dropped, not doubled.
QString MenuText(const QString &text);

enum class MenuItemKind { Category, Profile };

// Text lines a profile item keeps for its description, 63 characters a line.
int DescriptionLines(const QString &description);
// Width and height of an item: a category item is 130 x 25; a profile item is
// 380 wide with 17 pixels for its caption line and each description line,
// plus 10.
QSize MeasureMenuItem(MenuItemKind kind, const QString &description = QString());

// Slots 1..10 (index 0..9) after choosing profile p: every slot moves one down,
// the old last one is dropped, an earlier entry of p becomes an empty slot, and
// p goes first. Holes stay where they are. A list of another length is taken
// as padded with empty slots or cut to ten.
QVector<int> ShiftRecent(const QVector<int> &recentSlots, int p);

// The profiles the "Recent" submenu shows for the slots, in slot order. Empty
// slots and slots naming no profile of a catalogue of catalogueSize entries
// are left out, and a profile named twice (a hand-edited file) is shown once.
QVector<int> RecentEntries(const QVector<int> &recentSlots, int catalogueSize);

} // namespace profiles
