// The cut list: entries, the insertion rules, captions.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

// One cut entry. Frame numbers are 1-based; the frame rates are stamped by the merge
// script generator and are 0.0 until then.
class TSchnitt {
public:
    int32_t Cut = 0;        // cut-video frame before which material is missing
    int32_t CutSync = 0;    // cut-video frame of the sync picture
    int32_t UncutSync = 0;  // uncut-video frame of the same picture
    double CutFps = 0.0;
    double UncutFps = 0.0;
};

// "Cut 101 [CutSync: 150 = UncutSync: 200]"
QString CutCaption(const TSchnitt& e);

// An ordered list that owns its entries. Not sorted by itself: entries stay where the
// operations put them. At most one entry is selected (-1: none).
class CutList {
public:
    int count() const { return int(entries_.size()); }
    bool empty() const { return entries_.empty(); }
    TSchnitt& at(int i) { return *entries_.at(size_t(i)); }
    const TSchnitt& at(int i) const { return *entries_.at(size_t(i)); }

    // Applies the insertion rules in their order. On success inserts a new entry at the
    // insertion index, selects it and returns an empty text; otherwise returns the rule's
    // message and leaves the list unchanged.
    QString insert(int32_t cut, int32_t cutSync, int32_t uncutSync);
    // Appends without any test and leaves the selection as it is (the file loader).
    void append(int32_t cut, int32_t cutSync, int32_t uncutSync);
    // Removes entry i; the selection is cleared. An index outside the list changes nothing.
    void remove(int i);
    // Removes every entry, the last first; nothing is selected afterwards.
    void clear();

    int selected() const { return selected_; }
    void setSelected(int i) { selected_ = (i >= 0 && i < count()) ? i : -1; }

    // The list's captions in order, one per entry.
    std::vector<QString> captions() const;

private:
    std::vector<std::unique_ptr<TSchnitt>> entries_;
    int selected_ = -1;
};

// What a jump to an entry sets: the cut mark of the cut video's track bar, the cut video's
// position and the uncut video's position, in that order of application.
struct JumpTarget {
    int32_t cutMark;
    int32_t cutPosition;
    int32_t uncutPosition;
};
JumpTarget JumpTargetOf(const TSchnitt& e);
