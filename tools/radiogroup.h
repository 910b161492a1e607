// A captioned group of radio buttons laid out in one column, with the selection as an item
// index (0 is the first item).
#pragma once

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    // Items spread evenly over the box below its caption; the first item is selected.
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent);

    int ItemIndex() const;
    void SetItemIndex(int index);  // an index outside the items selects nothing
    QRadioButton* Item(int index) const { return items_.value(index); }
    int Count() const { return int(items_.size()); }

    // Places the items at these tops (relative to the box), for a group whose items must
    // line up with controls beside it.
    void SetItemTops(const QList<int>& tops);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceItems();

    QButtonGroup* group_;
    QList<int> tops_;  // designed item tops; empty: spread evenly
    QList<QRadioButton*> items_;
};
