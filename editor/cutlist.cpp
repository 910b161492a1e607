/*
 * Keeps the cut entries and decides whether a new one may join them. An insertion is tested
 * against the existing entries, then against the two neighbours of the place it would take, and
 * only after that changes the list and the selection. Appending skips these tests, so the entries
 * may stand in any order and the insertion code must not count on a sorted list.
 */
#include "editor/cutlist.h"

QString CutCaption(const TSchnitt& e)
{
    return QStringLiteral("Cut ") + QString::number(e.Cut) + QStringLiteral(" [CutSync: ") +
           QString::number(e.CutSync) + QStringLiteral(" = UncutSync: ") +
           QString::number(e.UncutSync) + QLatin1Char(']');
}

QString CutList::insert(int32_t cut, int32_t cutSync, int32_t uncutSync)
{
    static const QString overlap = QStringLiteral("Überschneidungen sind nicht möglich!");

    if (cut >= cutSync) return QStringLiteral("Ein Cut muss vor einem CutSync liegen!");
    if (cutSync == uncutSync) return QStringLiteral("CutSync und UncutSync muss unterschiedlich sein!");

    // All four tests run on one entry before the next entry is looked at: the first entry
    // that fails any of them decides the message.
    for (const auto& e : entries_) {
        if (cut == e->Cut) return QStringLiteral("Cut bereits vorhanden!");
        if (cutSync == e->CutSync) return QStringLiteral("CutSync bereits vorhanden!");
        if (uncutSync == e->UncutSync) return QStringLiteral("UncutSync bereits vorhanden!");
        // The comparisons are strict, so ranges may touch: after the entry 101/150/200 a new Cut
        // of 150 passes, while 120 is refused for lying between 101 and 150.
        if ((e->Cut < cut && cut < e->CutSync) || (e->Cut < cutSync && cutSync < e->CutSync) ||
            (e->Cut < cut && uncutSync < e->UncutSync) ||
            (e->CutSync < cutSync && uncutSync < e->UncutSync))
            return overlap;
    }

    // Counted over the whole list, so a loaded list in any order keeps its order.
    int index = 0;
    for (const auto& e : entries_)
        if (e->Cut < cut) ++index;
    if (index >= 1 && uncutSync < entries_[size_t(index - 1)]->UncutSync) return overlap;
    // The loop compares UncutSync with entries that start or sync earlier, not with later ones.
    // This catches the later neighbour: 50/60/300 before 101/150/200 is refused because 300 > 200.
    if (index < count() && uncutSync > entries_[size_t(index)]->UncutSync) return overlap;

    auto entry = std::make_unique<TSchnitt>();
    entry->Cut = cut;
    entry->CutSync = cutSync;
    entry->UncutSync = uncutSync;
    entries_.insert(entries_.begin() + index, std::move(entry));
    selected_ = index;
    return {};
}

void CutList::append(int32_t cut, int32_t cutSync, int32_t uncutSync)
{
    auto entry = std::make_unique<TSchnitt>();
    entry->Cut = cut;
    entry->CutSync = cutSync;
    entry->UncutSync = uncutSync;
    entries_.push_back(std::move(entry));
}

void CutList::remove(int i)
{
    if (i < 0 || i >= count()) return;
    entries_.erase(entries_.begin() + i);
    // Entries behind i have moved down by one, so an old index could now mean another entry.
    selected_ = -1;
}

void CutList::clear()
{
    selected_ = -1;
    while (!entries_.empty()) entries_.pop_back();
}

std::vector<QString> CutList::captions() const
{
    std::vector<QString> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(CutCaption(*e));
    return out;
}

JumpTarget JumpTargetOf(const TSchnitt& e) { return JumpTarget{e.Cut, e.CutSync, e.UncutSync}; }
