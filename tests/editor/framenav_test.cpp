// The editor's navigation targets, label texts, frame-rate choices and the frame view's fit.
#include <gtest/gtest.h>

#include <QImage>

#include <limits>

#include "editor/framenav.h"
#include "editor/framescale.h"

namespace {

// Compares the navigation, label and scaling functions with results worked out by hand, in tables
// where there are many cases. Step targets and label texts are tried up to the ends of int32_t,
// while an unknown rate choice or an empty size has to give an empty result. The scaling test then
// works on real pixels, and its image size and offset follow the same fit rule as the rectangle
// table.
TEST(FrameNav, StepTargets)
{
    struct Case {
        FrameStep step;
        int32_t position, maximum, target;
    };
    const int32_t big = std::numeric_limits<int32_t>::max(), small = std::numeric_limits<int32_t>::min();
    // Targets are not held to the range 1 to maximum: Back10 from 5 gives -5 and Next at 100 gives
    // 101. Only the ends of int32_t stop a step, where the sum would otherwise overflow.
    const Case cases[] = {
        {FrameStep::First, 50, 100, 1},     {FrameStep::Back10, 5, 100, -5},  {FrameStep::Back10, 50, 100, 40},
        {FrameStep::Next, 100, 100, 101},   {FrameStep::Next10, 97, 100, 107}, {FrameStep::Last, 3, 100, 100},
        {FrameStep::Next, big, big, big},   {FrameStep::Back10, small, 1, small},
    };
    for (const Case& c : cases) EXPECT_EQ(StepTarget(c.step, c.position, c.maximum), c.target) << c.position;
}

TEST(FrameNav, LabelTexts)
{
    EXPECT_EQ(PositionText(1, 30000), QStringLiteral("000001 / 030000"));
    EXPECT_EQ(PositionText(1234567, 1234567), QStringLiteral("1234567 / 1234567"));
    // The minus sign stands outside the six padded digits.
    EXPECT_EQ(PositionText(-1, 0), QStringLiteral("-000001 / 000000"));
    EXPECT_EQ(CutMarkText(42), QStringLiteral("[000042]"));
    // The magnitude of the smallest int32_t does not fit in 32 bits, so formatting it needs a
    // wider type.
    EXPECT_EQ(CutMarkText(std::numeric_limits<int32_t>::min()), QStringLiteral("[-2147483648]"));
}

TEST(FrameNav, FrameRateChoices)
{
    // Choice 0 hands back the second argument unchanged, not rounded to the 23.976 of choice 1.
    EXPECT_EQ(FpsForChoice(0, 24000.0 / 1001.0), 24000.0 / 1001.0);
    EXPECT_EQ(FpsForChoice(1, 1.0), 23.976);
    EXPECT_EQ(FpsForChoice(2, 1.0), 24.0);
    EXPECT_EQ(FpsForChoice(3, 1.0), 25.0);
    EXPECT_EQ(FpsForChoice(4, 1.0), 29.97);
    EXPECT_FALSE(FpsForChoice(-1, 1.0));
    EXPECT_FALSE(FpsForChoice(5, 1.0));
}

TEST(FrameScale, FitRects)
{
    struct Case {
        QSize picture, box;
        QRect fit;
    };
    // The tighter side sets the scale and the other is centred. For 192 x 112 the width fills 352,
    // the height becomes 205, and the 59 spare rows put y at 29, with the odd row below.
    const Case cases[] = {
        {{1920, 1080}, {352, 264}, {0, 33, 352, 198}},
        {{192, 112}, {352, 264}, {0, 29, 352, 205}},   // 205.33 -> 205
        {{720, 576}, {352, 264}, {11, 0, 330, 264}},
        {{100, 1000}, {352, 264}, {163, 0, 26, 264}},  // 26.4 -> 26
        {{4, 1}, {10, 10}, {0, 4, 10, 2}},             // 2.5 -> 2 (ties to even)
        {{4, 3}, {352, 264}, {0, 0, 352, 264}},
        {{0, 10}, {352, 264}, {}},
        {{10, 10}, {0, 264}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(FitRect(c.picture, c.box), c.fit) << c.picture.width() << "x" << c.picture.height();
}

TEST(FrameScale, ReducingAveragesAndKeepsColours)
{
    // Four quadrants of pure colours, reduced by four: each shown pixel one colour.
    QImage picture(64, 32, QImage::Format_BGR888);
    picture.fill(Qt::black);
    // The colour borders at x = 32 and y = 16 are multiples of four, so no shown pixel mixes two
    // quadrants.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            picture.setPixelColor(x, y, x < 32 ? (y < 16 ? Qt::red : Qt::green) : (y < 16 ? Qt::blue : Qt::white));
    QPoint at;
    const QImage shown = ScaleToFit(picture, QSize(16, 16), &at);
    ASSERT_EQ(shown.size(), QSize(16, 8));
    EXPECT_EQ(at, QPoint(0, 4));
    EXPECT_EQ(shown.format(), QImage::Format_RGB32);
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(15, 0), QColor(Qt::blue));
    EXPECT_EQ(shown.pixelColor(0, 7), QColor(Qt::green));
    EXPECT_EQ(shown.pixelColor(15, 7), QColor(Qt::white));
    // A checkerboard of 2 x 2 squares averages to grey instead of aliasing to black or white
    // (the samples spread over half a shown pixel: finer patterns than that can still alias).
    QImage checker(64, 64, QImage::Format_BGR888);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) checker.setPixelColor(x, y, (x / 2 + y / 2) % 2 ? Qt::white : Qt::black);
    const QImage grey = ScaleToFit(checker, QSize(16, 16));
    EXPECT_NEAR(grey.pixelColor(5, 5).red(), 128, 1);
    // Enlarging and an empty picture.
    EXPECT_EQ(ScaleToFit(picture, QSize(128, 128)).size(), QSize(128, 64));
    EXPECT_TRUE(ScaleToFit(QImage(), QSize(16, 16)).isNull());
}

}  // namespace
