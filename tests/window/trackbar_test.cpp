// The editor's track bar on its own.
#include <QApplication>
#include <cstdlib>
#include <QWheelEvent>

#include "editor/window/trackbar.h"
#include "windowtest.h"

namespace fwtest {
namespace {

// The connection comes after the range is set, so the list holds only what the steps cause. Ten
// steps yield five signals: the second 50 is silent, -7 clamps to 1 and 1000 to 100, a maximum of
// 60 pulls the position down from 100, and a maximum of 1 pulls it to 1. Maxima 0 and -5 lie below
// the minimum and change nothing, while 1, equal to the minimum, is accepted.
TEST(TrackBar, ClampsReportsOnlyChangesAndIgnoresABadMaximum)
{
    TTrackBar bar;
    bar.SetMin(1);
    bar.SetMax(100);
    std::vector<int> changes;
    QObject::connect(&bar, &QSlider::valueChanged, [&](int v) { changes.push_back(v); });
    struct Step {
        enum { Pos, Max } what;
        int value;
        int position, maximum;
    };
    const Step steps[] = {
        {Step::Pos, 50, 50, 100}, {Step::Pos, 50, 50, 100},  {Step::Pos, -7, 1, 100},  {Step::Pos, 1000, 100, 100},
        {Step::Max, 60, 60, 60},  {Step::Max, 0, 60, 60},    {Step::Max, -5, 60, 60},  {Step::Max, 200, 60, 200},
        {Step::Max, 1, 1, 1},     {Step::Pos, 5, 1, 1},
    };
    for (const Step& s : steps) {
        if (s.what == Step::Pos) bar.SetPosition(s.value);
        else bar.SetMax(s.value);
        EXPECT_EQ(bar.Position(), s.position) << s.value;
        EXPECT_EQ(bar.Max(), s.maximum) << s.value;
        EXPECT_EQ(bar.Min(), 1);
    }
    EXPECT_EQ(changes, (std::vector<int>{50, 1, 100, 60, 1}));
}

// The thumb's extent across the groove: the style's own until set, then as set, centred
// where the style's was; a click on the thumb's new edge does not page.
TEST(TrackBar, ThumbLengthSetsTheThumbsHeight)
{
    TTrackBar bar;
    bar.setGeometry(0, 0, 71, 32);
    bar.setRange(0, 10);
    bar.setTickPosition(QSlider::TicksBothSides);
    EXPECT_EQ(bar.ThumbLength(), 0);
    const QRect own = bar.ThumbRect();
    // Going back to 12 after 6 shows that each length is applied afresh, not limited by the
    // previous one.
    for (int length : {12, 6, 12}) {
        bar.SetThumbLength(length);
        EXPECT_EQ(bar.ThumbLength(), length);
        const QRect thumb = bar.ThumbRect();
        EXPECT_EQ(thumb.height(), length);
        EXPECT_EQ(thumb.width(), own.width());
        // QRect::center() rounds to whole pixels, so an odd and an even height can differ by one.
        EXPECT_LE(std::abs(thumb.center().y() - own.center().y()), 1);
    }
    bar.SetThumbLength(0);
    EXPECT_EQ(bar.ThumbRect(), own);
}

TEST(TrackBar, TheSelectionStartIsKeptAsGiven)
{
    TTrackBar bar;
    bar.SetMin(1);
    bar.SetMax(10);
    // 0, -3 and 999 lie outside 1..10: the mark is not clamped as a position is, and setting it
    // does not move the thumb.
    for (int mark : {5, 0, -3, 999}) {
        bar.SetSelStart(mark);
        EXPECT_EQ(bar.SelStart(), mark);
        EXPECT_EQ(bar.Position(), 1);
    }
    bar.resize(200, 33);
    bar.SetShowSelection(true);
    bar.SetSelStart(5);
    QImage shot(bar.size(), QImage::Format_RGB32);
    bar.render(&shot);  // paints the mark without complaint
}

TEST(TrackBar, TheWheelGoesThroughTheChangeHandler)
{
    TTrackBar bar;
    bar.SetMin(1);
    bar.SetMax(100);
    bar.resize(200, 33);
    int changes = 0;
    QObject::connect(&bar, &QSlider::valueChanged, [&] { ++changes; });
    // An angle delta of 120 is one notch of a common wheel; sendEvent delivers it before
    // returning, so the counter can be checked at once.
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&bar, &wheel);
    EXPECT_GT(bar.Position(), 1);
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace fwtest
