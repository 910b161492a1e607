// The sound as the pictures' second witness, on synthetic prints: a gap inside a still scene
// that the pictures can only bracket is placed to the frame by the sound, and a gap the
// pictures fold into the next one (a still scene, then a cut right where it ends) is warned
// about by the sound; where the pictures pin their offsets the sound changes nothing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "match/align.h"
#include "match/propose.h"
#include "match/soundled.h"
#include "tests/match/gappedprints.h"

namespace {

using namespace fw::match;
using fwtest::match::Without;

const FrameTimes kTimes = FrameTimesOf(25.0, 24000.0 / 1001.0);

// 600 uncut frames: moving pictures, a still from frame 200 to 399 (or a slow pan, each cell
// moving steadily by up to pan / 2 grey levels a frame), moving pictures again.
std::vector<FramePrint> Film(float pan = 0.0f)
{
    std::vector<FramePrint> out;
    uint32_t s = 77;
    auto rnd = [&s]() {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1 << 24) - 0.5f;
    };
    float grid[kGridColumns * kGridRows], velocity[kGridColumns * kGridRows] = {};
    for (float& g : grid) g = 128 + 160 * rnd();
    if (pan > 0.0f)
        for (float& v : velocity) v = pan * rnd();
    for (int u = 0; u < 600; ++u) {
        if (u < 200 || u >= 400)
            for (float& g : grid) g += 12 * rnd();
        else
            for (size_t i = 0; i < std::size(grid); ++i) grid[i] += velocity[i];
        out.push_back(PrintFromGrid(grid));
    }
    return out;
}

SoundMap MapOf(const std::vector<std::pair<int, int>>& gaps, int cutFrames)
{
    return fwtest::match::MapOf(gaps, cutFrames, kTimes);
}

std::string Describe(const Proposal& p)
{
    std::ostringstream o;
    for (const ProposedEntry& e : p.entries)
        o << "  entry " << e.cut << " [" << e.cutSync << " = " << e.uncutSync << "] conf " << e.confidence << "\n";
    for (const ProposalWarning& w : p.warnings) o << "  " << WarningText(w, 25.0) << "\n";
    return o.str();
}

bool Unplaced(const Proposal& p)
{
    for (const ProposalWarning& w : p.warnings)
        if (LeavesMaterialUnplaced(w)) return true;
    return false;
}

TEST(SoundLed, PlacesACutInsideStillPicturesToTheFrame)
{
    const std::vector<FramePrint> film = Film();
    const std::vector<std::pair<int, int>> gaps = {{280, 304}};
    const std::vector<FramePrint> cut = Without(film, gaps);
    const Proposal pictures = ProposeCuts(cut, film);
    ASSERT_TRUE(Unplaced(pictures)) << "the pictures alone should not know where in the still the cut lies\n"
                                    << Describe(pictures);
    const Proposal p = ProposeWithSound(cut, film, MapOf(gaps, int(cut.size())), kTimes, pictures);
    ASSERT_EQ(p.entries.size(), 2u) << Describe(p);
    EXPECT_EQ(p.entries[1].cut, 281) << Describe(p);
    EXPECT_EQ(p.entries[1].uncutSync - p.entries[1].cutSync, 24) << Describe(p);
    EXPECT_GE(p.entries[1].confidence, 0.8) << Describe(p);
    EXPECT_FALSE(Unplaced(p)) << Describe(p);
}

TEST(SoundLed, WarnsAboutAGapThePicturesFold)
{
    const std::vector<FramePrint> film = Film();
    // One gap inside the still, one where the moving pictures begin again: the pictures see
    // one change of 34 frames somewhere in the still.
    const std::vector<std::pair<int, int>> gaps = {{280, 304}, {400, 410}};
    const std::vector<FramePrint> cut = Without(film, gaps);
    const Proposal pictures = ProposeCuts(cut, film);
    const Proposal p = ProposeWithSound(cut, film, MapOf(gaps, int(cut.size())), kTimes, pictures);
    bool warned = false;
    for (const ProposalWarning& w : p.warnings)
        warned = warned || (LeavesMaterialUnplaced(w) && w.first <= 376 && w.last >= 281);
    EXPECT_TRUE(warned) << Describe(p);
}

TEST(SoundLed, ChangesNothingWhereThePicturesPinEveryOffset)
{
    const std::vector<FramePrint> film = Film();
    const std::vector<std::pair<int, int>> gaps = {{100, 130}, {450, 460}};
    const std::vector<FramePrint> cut = Without(film, gaps);
    const Proposal pictures = ProposeCuts(cut, film);
    // A map that is wrong by two frames in the middle stretch: pictures that pin their offset
    // keep it, and the disagreement is a warning, not a changed entry.
    SoundMap map = MapOf(gaps, int(cut.size()));
    map.stretches[1].offset += 2 * kTimes.uncutFrame;
    const Proposal p = ProposeWithSound(cut, film, map, kTimes, pictures);
    ASSERT_EQ(p.entries.size(), pictures.entries.size()) << Describe(p);
    for (size_t k = 0; k < p.entries.size(); ++k) {
        EXPECT_EQ(p.entries[k].cut, pictures.entries[k].cut) << Describe(p);
        EXPECT_EQ(p.entries[k].uncutSync, pictures.entries[k].uncutSync) << Describe(p);
    }
    bool disagrees = false;
    for (const ProposalWarning& w : p.warnings) disagrees = disagrees || w.kind == ProposalWarning::SoundDisagrees;
    EXPECT_TRUE(disagrees) << Describe(p);
}

// The sound's stretch may run on past its change where the bed is quiet. In a slow pan no
// window pins an offset, but the pictures still plainly show which side of the gap they are
// on: the sound's ragged end neither moves the cut nor is warned about.
TEST(SoundLed, ASoundStretchRunningOnIntoPlainPicturesChangesNothing)
{
    const std::vector<FramePrint> film = Film(0.6f);
    const std::vector<std::pair<int, int>> gaps = {{300, 312}};
    const std::vector<FramePrint> cut = Without(film, gaps);
    const Proposal pictures = ProposeCuts(cut, film);
    ASSERT_EQ(pictures.entries.size(), 2u) << Describe(pictures);
    ASSERT_EQ(pictures.entries[1].cut, 301) << Describe(pictures);
    SoundMap map = MapOf(gaps, int(cut.size()));
    const double late = 10 * kTimes.cutFrame;
    map.stretches[0].cutTo += late;
    map.stretches[1].cutFrom += late;
    map.stretches[1].fromLo = map.stretches[1].fromHi = map.stretches[1].cutFrom;
    const Proposal p = ProposeWithSound(cut, film, map, kTimes, pictures);
    ASSERT_EQ(p.entries.size(), 2u) << Describe(p);
    EXPECT_EQ(p.entries[1].cut, 301) << Describe(p);
    EXPECT_EQ(p.entries[1].uncutSync - p.entries[1].cutSync, 12) << Describe(p);
    EXPECT_FALSE(Unplaced(p)) << Describe(p);
}

}  // namespace
