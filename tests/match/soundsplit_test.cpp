#include "match/soundsplit.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "tests/match/dubmedia.h"

namespace {

using namespace fw::match;
using fwtest::match::DubCase;
using fwtest::match::DubKind;

struct Tracks {
    std::unique_ptr<WitnessTrack> cut, uncut;
    std::vector<int> cutToUncut;
};

Tracks Open(const DubCase& c)
{
    const fwtest::match::DubPairFiles f = fwtest::match::DubPair(c);
    std::string error;
    Tracks t{WitnessTrack::Open(f.cutWav, error), WitnessTrack::Open(f.uncutWav, error), f.cutToUncut};
    EXPECT_TRUE(t.cut && t.uncut) << error;
    return t;
}

// 0-based first cut frames at a new offset.
std::vector<int> TrueCuts(const std::vector<int>& m)
{
    std::vector<int> cuts;
    for (int i = 1; i < int(m.size()); ++i)
        if (m[size_t(i - 1)] >= 0 && m[size_t(i)] - i != m[size_t(i - 1)] - (i - 1)) cuts.push_back(i);
    return cuts;
}

int OffsetAt(const std::vector<int>& m, int c) { return m[size_t(c)] - c; }

const FrameTimes kTimes = FrameTimesOf(25.0, 24000.0 / 1001.0);

// Around every true cut of the dub pairs, ranges of 21 and 61 frames with the known stretches
// beside them: the waveform places the cut within a frame, bounds it to a few frames around
// it, or leaves it open, and places many of them; where a range holds two cuts (the offset between them neither side's), it places
// nothing; tracks that share no bed place nothing.
TEST(SoundSplit, PlacesTrueCutsToTheFrameOrLeavesThemOpen)
{
    int placed = 0, bounded = 0, asked = 0;
    for (const DubCase& c : fwtest::match::DubCases()) {
        SCOPED_TRACE(fwtest::match::DubCaseName(c));
        Tracks t = Open(c);
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<int> cuts = TrueCuts(t.cutToUncut);
        for (size_t k = 0; k < cuts.size(); ++k) {
            const int x = cuts[k];
            const int prev = k > 0 ? cuts[k - 1] : 0, next = k + 1 < cuts.size() ? cuts[k + 1] : int(t.cutToUncut.size());
            const int d0 = OffsetAt(t.cutToUncut, x - 1), d1 = OffsetAt(t.cutToUncut, x);
            for (const int w : {10, 30}) {
                const int first = std::max(prev + 1, x - w), last = std::min(next - 2, x + w);
                const SoundSplit s = SplitBySound(*t.cut, *t.uncut, kTimes, std::max(prev, first - 40), first, last,
                                                  std::min(next - 1, last + 40), d0, d1);
                if (c.kind == DubKind::Unshared) {
                    EXPECT_EQ(s.kind, SoundSplit::Open) << "cut " << x;
                    continue;
                }
                ++asked;
                if (s.kind == SoundSplit::Bounded) {
                    EXPECT_TRUE(s.lo <= x && x <= s.hi) << "cut " << x << " bounded to " << s.lo << "-" << s.hi;
                    ++bounded;
                }
                if (s.kind != SoundSplit::Placed) continue;
                ++placed;
                EXPECT_LE(std::abs(s.at - x), 1) << "cut " << x << " (" << d0 << " -> " << d1 << ") placed at " << s.at;
            }
            // Two cuts in one range, the stretch between them short: the offsets on either side
            // do not tell where anything changes.
            if (k + 1 < cuts.size() && next - x <= 75) {
                const int after = k + 2 < cuts.size() ? cuts[k + 2] - 1 : int(t.cutToUncut.size()) - 1;
                const SoundSplit s = SplitBySound(*t.cut, *t.uncut, kTimes, prev, std::max(prev + 12, x - 10),
                                                  std::min(next + 10, after - 12), after, d0, OffsetAt(t.cutToUncut, next));
                EXPECT_EQ(s.kind, SoundSplit::Open) << "cuts " << x << " and " << next << " placed at " << s.at;
            }
        }
    }
    EXPECT_GE(placed, asked / 4) << placed << " of " << asked;
    std::printf("placed %d, bounded %d of %d\n", placed, bounded, asked);
}

// Blocks of two seconds inside the true stretches, four seconds apart, play their offset, often, and never the
// offsets a frame beside it; tracks that share no bed play nothing.
TEST(SoundSplit, StretchesPlayTheirOwnOffset)
{
    int heard = 0, asked = 0;
    for (const DubCase& c : fwtest::match::DubCases()) {
        SCOPED_TRACE(fwtest::match::DubCaseName(c));
        Tracks t = Open(c);
        ASSERT_FALSE(HasFatalFailure());
        std::vector<int> edges = TrueCuts(t.cutToUncut);
        edges.insert(edges.begin(), fwtest::match::MakeDubPlan(c).opening);
        edges.push_back(int(t.cutToUncut.size()));
        for (size_t k = 0; k + 1 < edges.size(); ++k)
            for (int a = edges[k]; a + 50 <= edges[k + 1]; a += 100) {
                const int d = OffsetAt(t.cutToUncut, a);
                for (const int j : {-1, 1})
                    EXPECT_FALSE(PlaysAt(*t.cut, *t.uncut, kTimes, a, a + 49, d + j)) << "frames " << a << " at " << d + j;
                const bool plays = PlaysAt(*t.cut, *t.uncut, kTimes, a, a + 49, d);
                if (c.kind == DubKind::Unshared) {
                    EXPECT_FALSE(plays) << "frames " << a;
                    continue;
                }
                ++asked;
                heard += plays;
            }
    }
    EXPECT_GE(heard, asked / 2) << heard << " of " << asked;
}

}  // namespace


