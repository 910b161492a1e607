// The closer look at what the prints leave open, on a synthetic slow pan over a smooth
// texture: a cut the prints could only bound is placed to the frame, a stretch's offset a
// frame off is set right, and what the pictures do not settle (a range holding a third
// offset, featureless pictures) stays as the prints left it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "match/finelook.h"

namespace {

using namespace fw::match;

constexpr int kW = 320, kH = 180;

// Uncut frame u of a pan by `speed` pixels a frame over a smooth texture, as 8-bit luma with
// a little noise of its own (`seed`: the cut version is another encoding).
std::vector<uint8_t> PanFrame(double u, double speed, uint32_t seed)
{
    std::vector<uint8_t> luma(size_t(kW) * kH);
    uint32_t s = seed * 2654435761u + uint32_t(u * 7919.0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double X = x + speed * u, Y = y;
            const double v = 128 + 40 * std::sin(X * 0.061 + std::sin(Y * 0.023) * 3) + 30 * std::cos(Y * 0.047 - X * 0.013) +
                             20 * std::sin((X + Y) * 0.11);
            s = s * 1664525u + 1013904223u;
            luma[size_t(y) * kW + size_t(x)] = uint8_t(std::clamp(v + double(s >> 29) - 3.5, 0.0, 255.0));
        }
    return luma;
}

// Fine pictures of frames made by `make`, made as they are asked for.
class Frames final : public FineSource {
public:
    Frames(int32_t count, std::function<std::vector<uint8_t>(int32_t)> make) : count_(count), make_(std::move(make)) {}
    int32_t frames() const override { return count_; }
    size_t made() const { return kept_.size(); }
    const FinePicture& At(int32_t n) override
    {
        auto it = kept_.find(n);
        if (it == kept_.end()) {
            const std::vector<uint8_t> luma = make_(n);
            it = kept_.emplace(n, MakeFinePicture(luma.data(), kW, kH, kW, Area{0, 0, kW, kH})).first;
        }
        return it->second;
    }

private:
    int32_t count_;
    std::function<std::vector<uint8_t>(int32_t)> make_;
    std::map<int32_t, FinePicture> kept_;
};

constexpr double kSpeed = 0.2;  // pixels a frame: a frame apart is a fifth of a pixel

// The uncut film, and a cut version that shows uncut frame c + offsetAt(c) as cut frame c.
struct Pair {
    Frames uncut{600, [](int32_t u) { return PanFrame(u, kSpeed, 1); }};
    Frames cut;
    explicit Pair(std::function<int32_t(int32_t)> offsetAt)
        : cut(400, [offsetAt](int32_t c) { return PanFrame(c + offsetAt(c), kSpeed, 2); })
    {
    }
};

ProposedEntry Entry(int32_t cut, int32_t cutSync, int32_t offset, int32_t missing)
{
    return ProposedEntry{cut, cutSync, cutSync + offset, missing, 0.0};
}

TEST(FineLook, LikenessFallsWithTheShiftAndIgnoresBrightness)
{
    const std::vector<uint8_t> a = PanFrame(100, kSpeed, 1), b = PanFrame(100, kSpeed, 2), c = PanFrame(101, kSpeed, 2);
    std::vector<uint8_t> brighter = b;
    for (uint8_t& v : brighter) v = uint8_t(std::min(255, v + 10));
    const Area all{0, 0, kW, kH};
    const FinePicture fa = MakeFinePicture(a.data(), kW, kH, kW, all);
    EXPECT_GT(Likeness(fa, MakeFinePicture(b.data(), kW, kH, kW, all)),
              Likeness(fa, MakeFinePicture(c.data(), kW, kH, kW, all)));
    EXPECT_NEAR(Likeness(fa, MakeFinePicture(brighter.data(), kW, kH, kW, all)),
                Likeness(fa, MakeFinePicture(b.data(), kW, kH, kW, all)), 1e-3);
    const std::vector<uint8_t> flat(size_t(kW) * kH, 40);
    EXPECT_TRUE(MakeFinePicture(flat.data(), kW, kH, kW, all).values.empty());
    EXPECT_EQ(Likeness(fa, FinePicture{}), 0.0);
}

// A cut at cut frame 200 (offset 10 before, 30 after) that the prints bounded to 150-260.
TEST(FineLook, PlacesAnOpenCutToTheFrame)
{
    const struct {
        const char* name;
        int32_t proposedCut;  // where the prints put it, inside the open range
    } cases[] = {{"proposed early", 160}, {"proposed late", 250}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair([](int32_t f) { return f < 200 ? 10 : 30; });
        Proposal p;
        p.entries = {Entry(1, 20, 10, 0), Entry(c.proposedCut, 300, 30, 20)};
        p.warnings = {{ProposalWarning::UnsureCut, 150, 260, 111}, {ProposalWarning::WeakSync, 20, 20, 0}};
        p.stretches = {{0, c.proposedCut - 2, 10}, {c.proposedCut - 1, 399, 30}};
        const Proposal q = LookCloser(p, pair.cut, pair.uncut);
        ASSERT_EQ(q.entries.size(), 2u);
        EXPECT_EQ(q.entries[1].cut, 201);
        EXPECT_EQ(q.entries[1].uncutSync - q.entries[1].cutSync, 30);
        EXPECT_EQ(q.entries[1].missingFrames, 20);
        EXPECT_GE(q.entries[1].confidence, 0.5);
        ASSERT_EQ(q.warnings.size(), 1u);  // the note on the first entry stays
        EXPECT_EQ(q.warnings[0].kind, ProposalWarning::WeakSync);
        EXPECT_EQ(q.stretches[0].last, 199);
        EXPECT_EQ(q.stretches[1].first, 200);
    }
}

// What the fine pictures do not settle stays open: a third offset between the two (two cuts in
// the range), pictures with nothing on them, and pictures that do not move.
TEST(FineLook, LeavesOpenWhatThePicturesDoNotSettle)
{
    Pair twoCuts([](int32_t f) { return f < 180 ? 10 : f < 230 ? 20 : 30; });
    Pair flat([](int32_t f) { return f < 200 ? 10 : 30; });
    Frames blank(400, [](int32_t) { return std::vector<uint8_t>(size_t(kW) * kH, 16); });
    Proposal p;
    p.entries = {Entry(1, 20, 10, 0), Entry(240, 300, 30, 20)};
    p.warnings = {{ProposalWarning::UnsureCut, 150, 260, 111}};
    p.stretches = {{0, 238, 10}, {239, 399, 30}};
    Frames still(400, [](int32_t) { return PanFrame(100, kSpeed, 2); });
    for (FineSource* cut : {static_cast<FineSource*>(&twoCuts.cut), static_cast<FineSource*>(&blank),
                            static_cast<FineSource*>(&still)}) {
        const Proposal q = LookCloser(p, *cut, cut == &twoCuts.cut ? twoCuts.uncut : flat.uncut);
        EXPECT_EQ(q.entries[1].cut, 240);
        ASSERT_EQ(q.warnings.size(), 1u);
        EXPECT_EQ(q.warnings[0].kind, ProposalWarning::UnsureCut);
    }
    // Blank and still pictures are not compared with the uncut ones at all.
    EXPECT_EQ(flat.uncut.made(), 0u);
}

// A stretch no print pins, its offset a frame off (the pictures show offset 11, the entry says
// 10): the entry takes the pictures' offset, and the next entry's missing length follows.
TEST(FineLook, SetsAnUnpinnedStretchsOffsetRight)
{
    const struct {
        const char* name;
        int32_t shown;  // the offset the first stretch's pictures truly have
    } cases[] = {{"a frame off", 11}, {"two frames off", 8}, {"right", 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t shown = c.shown;
        Pair pair([shown](int32_t f) { return f < 200 ? shown : 30; });
        Proposal p;
        p.entries = {Entry(1, 20, 10, 0), Entry(201, 210, 30, 20)};
        p.warnings = {{ProposalWarning::Unsupported, 1, 200, 0}};
        p.stretches = {{0, 199, 10}, {200, 399, 30}};
        const Proposal q = LookCloser(p, pair.cut, pair.uncut);
        EXPECT_EQ(q.entries[0].uncutSync - q.entries[0].cutSync, shown);
        EXPECT_EQ(q.entries[0].missingFrames, 0);
        EXPECT_EQ(q.entries[1].missingFrames, 30 - shown);
        EXPECT_EQ(q.stretches[0].offset, shown);
        EXPECT_TRUE(q.warnings.empty());
    }
}

}  // namespace
