// The track bar of the editor: a horizontal QSlider with the behaviour the editor relies on.
//
// - Every position it is given is clamped to [Min(), Max()]; valueChanged (the change
//   handler) fires only when the position actually changes.
// - SetMax below Min() is ignored (the old maximum stays); QSlider itself would move the
//   minimum down instead.
// - The selection start (the cut mark) is stored as given, without clamping, and painted as
//   a mark on the groove where it lies within the range.
// - Keyboard steps: Left/Up one position back, Right/Down one on, Page Up / Page Down
//   PageSize() back / on, Home / End to the ends. Mouse: a click on the groove pages towards
//   the click, dragging the handle and the wheel step through the positions. All of them
//   end in SetPosition, so every way of moving goes through the change handler.
// - While an auto-repeated key is being handled InAutoRepeatStep() is true: the change
//   handler may then leave the decoding to a coalesced, deferred draw so that a held key
//   never queues pictures that are stale by the time they would be shown.
#pragma once

#include <QSlider>

class QStyleOptionSlider;

class TTrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TTrackBar(QWidget* parent = nullptr);

    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    int Position() const { return value(); }
    int SelStart() const { return selStart_; }
    int PageSize() const { return pageStep(); }

    // Lowers or raises the minimum; ignored when above Max(). Clamps the position.
    void SetMin(int min);
    // Ignored when below Min(). Clamps the position (a change runs the change handler).
    void SetMax(int max);
    // Clamped to the range; the change handler runs only when the position changes.
    void SetPosition(int position);
    // Stored unchanged (no clamping); repaints the mark.
    void SetSelStart(int selStart);

    // Whether the selection start is painted (only the cut video's bar has a cut mark).
    void SetShowSelection(bool show)
    {
        showSelection_ = show;
        update();
    }

    bool InAutoRepeatStep() const { return autoRepeatDepth_ > 0; }

    // The thumb's extent across the groove in pixels (its height on a horizontal bar), its
    // centre kept where the style puts it; 0, at the start, leaves the size to the style.
    void SetThumbLength(int length);
    int ThumbLength() const { return thumbLength_; }
    // Where the thumb is drawn, in the bar's coordinates.
    QRect ThumbRect() const;

protected:
    // The channel keeps a margin at both ends, as the track bars the window was designed
    // with do; labels placed just left of a bar stay clear of it.
    void initStyleOption(QStyleOptionSlider* option) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int selStart_ = 0;
    bool showSelection_ = false;
    int autoRepeatDepth_ = 0;
    int thumbLength_ = 0;
};
