#include "tools/radiogroup.h"

#include <QButtonGroup>
#include <QRadioButton>

namespace {
constexpr int kItemHeight = 17;
constexpr int kTopMargin = 20;  // below the caption and the frame's top line
constexpr int kLeft = 8;
}  // namespace

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this))
{
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        group_->addButton(b, i);
        items_ << b;
    }
    SetItemIndex(0);
}

void TRadioGroup::SetItemTops(const QList<int>& tops)
{
    tops_ = tops;
    PlaceItems();
}

void TRadioGroup::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    PlaceItems();
}

void TRadioGroup::PlaceItems()
{
    const int n = int(items_.size());
    if (n == 0) return;
    // Evenly spread: each item centred in its share of the space below the caption.
    const int space = height() - kTopMargin - 3;
    for (int i = 0; i < n; ++i) {
        const int top = i < tops_.size() ? tops_[i] : kTopMargin + (space * i) / n + (space / n - kItemHeight) / 2;
        // As wide as the frame allows: the captions fill the narrow groups.
        items_[i]->setGeometry(kLeft, top, width() - kLeft - 2, kItemHeight);
    }
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int index)
{
    if (index >= 0 && index < items_.size()) {
        items_[index]->setChecked(true);
        return;
    }
    // A button group never unchecks its last button on its own.
    group_->setExclusive(false);
    for (QRadioButton* b : items_) b->setChecked(false);
    group_->setExclusive(true);
}
