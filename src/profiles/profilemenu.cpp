/*
 * Works out item names, item sizes and the recent list from the arguments alone, with no state
 * kept between calls. ProfileItemName puts a catalogue index into an item's name and ItemNameIndex
 * gets it back. When a profile is chosen, ShiftRecent builds the ten slots to store, holes
 * included, and RecentEntries filters slots into the list to show.
 */
#include "profiles/profilemenu.h"

namespace profiles {

namespace {

constexpr int CategoryItemWidth = 130;
constexpr int CategoryItemHeight = 25;
constexpr int ProfileItemWidth = 380;
constexpr int CharactersPerLine = 63;
constexpr int LineHeight = 17;
constexpr int ItemPadding = 10;

const char *const CategoryCaptions[MenuCategoryCount] = {"Recent",       "iPad Video",     "iPod Video",
                                                         "iPhone Video", "Apple TV Video", "User Defined"};

} // namespace

QString CategoryCaption(int position)
{
    if (position < 0 || position >= MenuCategoryCount) {
        return QString();
    }
    return QString::fromLatin1(CategoryCaptions[position]);
}

QString CategoryItemName(int position)
{
    return QStringLiteral("R%1").arg(position);
}

QString ProfileItemName(QChar letter, int index)
{
    return QString(letter) + QString::number(index);
}

int ItemNameIndex(const QString &name)
{
    if (name.size() < 2) {
        return -1;
    }
    // Digits only: QString::toInt would also take a sign or blanks.
    for (qsizetype i = 1; i < name.size(); ++i) {
        if (name.at(i) < QLatin1Char('0') || name.at(i) > QLatin1Char('9')) {
            return -1;
        }
    }
    // Digits alone can still exceed an int: "C99999999999" fails here and gives -1.
    bool ok = false;
    const int index = name.mid(1).toInt(&ok);
    return ok ? index : -1;
}

QString MenuText(const QString &text)
{
    return QString(text).remove(QLatin1Char('&'));
}

int DescriptionLines(const QString &description)
{
    const qsizetype length = description.size();
    // Rounds up: 63 characters take 1 line, 64 take 2, and an empty description takes none.
    return static_cast<int>((length + CharactersPerLine - 1) / CharactersPerLine);
}

QSize MeasureMenuItem(MenuItemKind kind, const QString &description)
{
    if (kind == MenuItemKind::Category) {
        return QSize(CategoryItemWidth, CategoryItemHeight);
    }
    // The added 1 is the caption line: 100 characters make 2 description lines, so (2 + 1) * 17 +
    // 10 = 61 pixels; without a description the height is 27.
    return QSize(ProfileItemWidth, (DescriptionLines(description) + 1) * LineHeight + ItemPadding);
}

QVector<int> ShiftRecent(const QVector<int> &recentSlots, int p)
{
    QVector<int> before = recentSlots;
    before.resize(RecentSlotCount, EmptyRecentSlot);
    QVector<int> after(RecentSlotCount, EmptyRecentSlot);
    for (int k = RecentSlotCount - 1; k >= 1; --k) {
        const int moved = before.at(k - 1);
        // Blanking the old entry keeps p from standing twice. Choosing 5 with slots 3, 5, 7 gives
        // 5, 3, empty, 7.
        after[k] = moved == p ? EmptyRecentSlot : moved;
    }
    after[0] = p;
    return after;
}

QVector<int> RecentEntries(const QVector<int> &recentSlots, int catalogueSize)
{
    QVector<int> entries;
    for (const int v : recentSlots) {
        if (v < 0 || v >= catalogueSize || entries.contains(v)) {
            continue;
        }
        entries.append(v);
    }
    return entries;
}

} // namespace profiles
