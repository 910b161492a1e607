// The cut finder against known cut lists: generated pairs with the differences a TV
// recording has (one at a time and together), material only the cut version has, the
// fingerprint cache, and the command line on the demo pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "avs/filters/source_ffms.h"
#include "decode/index_cache.h"
#include "editor/cutlist.h"
#include "editor/cutlistfile.h"
#include "match/align.h"
#include "match/picturecheck.h"
#include "match/propose.h"
#include "match/soundfirst.h"
#include "match/soundled.h"
#include "match/soundmap.h"
#include "match/videoprints.h"
#include "match/witness_audio.h"
#include "support/videomedia.h"
#include "tests/match/dubmedia.h"
#include "tests/match/gappedprints.h"
#include "tests/match/hardmedia.h"
#include "tests/match/matchmedia.h"

namespace {

using namespace fw::match;
using fwtest::match::CutCase;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new fwtest::MediaFolder);

// For every cut frame (0-based) the uncut frame it shows, or -1.
using Truth = std::vector<int>;

std::vector<int> TrueCuts(const Truth& map)
{
    std::vector<int> cuts;
    for (size_t j = 1; j < map.size(); ++j)
        if (map[j] >= 0 && map[j - 1] >= 0 && map[j] != map[j - 1] + 1) cuts.push_back(int(j));
    return cuts;
}

bool Serious(const ProposalWarning& w) { return LeavesMaterialUnplaced(w); }

std::string Describe(const Proposal& p)
{
    std::ostringstream s;
    for (const ProposedEntry& e : p.entries)
        s << "  entry " << e.cut << " " << e.cutSync << " " << e.uncutSync << " conf " << e.confidence << "\n";
    for (const ProposalWarning& w : p.warnings)
        s << "  warning " << int(w.kind) << " " << w.first << "-" << w.last << " (" << w.frames << ")\n";
    for (const MatchedStretch& m : p.stretches) s << "  stretch " << m.first << "-" << m.last << " @" << m.offset << "\n";
    return s.str();
}

// Every sync pair exact, every cut within one frame, nothing invented, and the list one
// that "Cut einfügen" takes entry by entry.
void ExpectTrueList(const Proposal& p, const Truth& map)
{
    const std::vector<int> cuts = TrueCuts(map);
    ASSERT_EQ(p.entries.size(), cuts.size() + 1) << Describe(p);
    EXPECT_EQ(p.entries[0].cut, 1);
    CutList list;
    for (size_t k = 0; k < p.entries.size(); ++k) {
        const ProposedEntry& e = p.entries[k];
        ASSERT_GE(e.cutSync, 1);
        ASSERT_LE(e.cutSync, int(map.size()));
        EXPECT_EQ(map[size_t(e.cutSync - 1)], e.uncutSync - 1) << "sync pair of entry " << k << "\n" << Describe(p);
        if (k > 0) {
            EXPECT_LE(std::abs(e.cut - 1 - cuts[k - 1]), 1) << "cut of entry " << k << "\n" << Describe(p);
        }
        if (e.cutSync != e.uncutSync) {
            EXPECT_EQ(list.insert(e.cut, e.cutSync, e.uncutSync).toStdString(), "") << "entry " << k;
        }
    }
}

// With FW_CONF_TABLE set, the pair tests print "CONF right|wrong CONFIDENCE" per entry: the
// data of the table that shows how the confidence separates right entries from wrong ones.
// Entry k is right: its sync pair exact and one offset throughout its stretch (up to the next
// entry's cut), but for a cut a frame early or late as ExpectTrueList tolerates; pictures
// only the cut version has do not count.
bool EntryRight(const Proposal& p, size_t k, const Truth& map)
{
    const ProposedEntry& e = p.entries[k];
    const int32_t end = k + 1 < p.entries.size() ? p.entries[k + 1].cut - 1 : int32_t(map.size());
    bool right = map[size_t(e.cutSync - 1)] == e.uncutSync - 1;
    for (int32_t c = e.cut + 1; c < end && right; ++c)
        right = map[size_t(c - 1)] < 0 || map[size_t(c - 1)] - (c - 1) == e.uncutSync - e.cutSync;
    return right;
}

void ConfTable(const Proposal& p, const Truth& map)
{
    for (size_t k = 0; k < p.entries.size(); ++k)
        std::printf("CONF %s %.2f\n", EntryRight(p, k, map) ? "right" : "wrong", p.entries[k].confidence);
}

// Never silently wrong: without a warning that leaves material unplaced (the command's exit
// status 1) the list is the true one; with such warnings, every true cut the list misses
// or gets wrong, and every wrong entry, lies in one of them, and the wrong entries score
// below 0.25 where `scored` (a finished proposal: the sound's first look leaves scoring to
// what follows it).
void ExpectTrustworthy(const Proposal& p, const Truth& map, bool scored = true)
{
    std::vector<const ProposalWarning*> serious;
    for (const ProposalWarning& w : p.warnings)
        if (Serious(w)) serious.push_back(&w);
    if (serious.empty()) {
        ExpectTrueList(p, map);
        return;
    }
    // A 1-based cut frame range lies near a warning when they overlap, give or take a window.
    auto warned = [&](int32_t first, int32_t last) {
        for (const ProposalWarning* w : serious)
            if (w->first <= last + kWindow && first <= w->last + kWindow) return true;
        return false;
    };
    const std::vector<int> cuts = TrueCuts(map);
    for (int c : cuts) {
        const int missing = map[size_t(c)] - map[size_t(c - 1)] - 1;
        bool listed = false;
        for (size_t k = 1; k < p.entries.size(); ++k) {
            const ProposedEntry& e = p.entries[k];
            listed = listed || (std::abs(e.cut - 1 - c) <= 1 && e.missingFrames == missing &&
                                map[size_t(e.cutSync - 1)] == e.uncutSync - 1);
        }
        EXPECT_TRUE(listed || warned(c + 1, c + 1)) << "true cut at " << c << " neither listed nor warned\n" << Describe(p);
    }
    for (size_t k = 0; k < p.entries.size(); ++k) {
        const ProposedEntry& e = p.entries[k];
        const int32_t end = k + 1 < p.entries.size() ? p.entries[k + 1].cut - 1 : int32_t(map.size());
        if (!EntryRight(p, k, map)) {
            EXPECT_TRUE(warned(e.cut, end)) << "entry " << k << " wrong without a warning\n" << Describe(p);
            if (scored) {
                EXPECT_LT(e.confidence, 0.25) << "entry " << k << " wrong\n" << Describe(p);
            }
        }
    }
}

// ---------------------------------------------------------------- fingerprints

// A picture with structure at several scales, shifted by `phase`.
std::vector<uint8_t> Scene(int w, int h, double phase)
{
    std::vector<uint8_t> pic(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            const double val = 128 + 60 * std::sin(7 * u + phase) * std::cos(5 * v - phase) + 40 * std::sin(19 * u * v + 2 * phase);
            pic[size_t(y) * size_t(w) + size_t(x)] = uint8_t(std::clamp(val, 0.0, 255.0));
        }
    return pic;
}

// The same scene letterboxed into the analysis size, brighter, with noise and a logo.
std::vector<uint8_t> Broadcast(const std::vector<uint8_t>& scene, int w, int h, uint32_t seed)
{
    constexpr int W = kAnalysisWidth, H = kAnalysisHeight;
    std::vector<uint8_t> out(size_t(W) * H, 16);
    const int top = 15, rows = H - 30;
    uint32_t s = seed;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < W; ++x) {
            s = s * 1664525u + 1013904223u;
            const int sx = x * w / W, sy = y * h / rows;
            const int v = int(scene[size_t(sy) * size_t(w) + size_t(sx)]) * 11 / 10 + 8 + int(s >> 29) - 4;
            out[size_t(y + top) * W + size_t(x)] = uint8_t(std::clamp(v, 0, 255));
        }
    for (int y = top + 3; y < top + 12; ++y)
        for (int x = W - 22; x < W - 4; ++x) out[size_t(y) * W + size_t(x)] = 235;
    return out;
}

TEST(Fingerprint, SamePictureThroughBarsBrightnessNoiseAndLogo)
{
    constexpr int w = 200, h = 112;
    const std::vector<uint8_t> a = Scene(w, h, 0.3), b = Scene(w, h, 0.36), c = Scene(w, h, 2.0);
    std::vector<std::vector<uint8_t>> samples;
    for (double ph : {0.1, 1.0, 2.0, 3.0}) samples.push_back(Broadcast(Scene(w, h, ph), w, h, 1));
    const Area area = FindActiveArea(samples);
    EXPECT_EQ(area.top, 15);
    EXPECT_EQ(area.bottom, kAnalysisHeight - 15);
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.right, kAnalysisWidth);

    const FramePrint pa = MakePrint(a.data(), w, h, w, {0, 0, w, h});
    const std::vector<uint8_t> ta = Broadcast(a, w, h, 7);
    const FramePrint qa = MakePrint(ta.data(), kAnalysisWidth, kAnalysisHeight, kAnalysisWidth, area);
    const FramePrint pb = MakePrint(b.data(), w, h, w, {0, 0, w, h});
    const FramePrint pc = MakePrint(c.data(), w, h, w, {0, 0, w, h});
    EXPECT_FALSE(pa.blank);
    EXPECT_LT(Distance(pa, qa), 500);
    EXPECT_LT(Distance(pa, qa), Distance(qa, pb));  // the neighbouring picture is further away
    EXPECT_GT(Distance(pa, pc), 1500);
    EXPECT_EQ(Distance(pa, pa), 0);

    const std::vector<uint8_t> black(size_t(w) * h, 16);
    const FramePrint pk = MakePrint(black.data(), w, h, w, {0, 0, w, h});
    EXPECT_TRUE(pk.blank);
    EXPECT_EQ(Distance(pk, pk), 0);
    EXPECT_EQ(Distance(pk, pa), kMaxDistance);
}

TEST(Fingerprint, DarkFilmKeepsTheWholePicture)
{
    std::vector<std::vector<uint8_t>> samples(3, std::vector<uint8_t>(size_t(kAnalysisWidth) * kAnalysisHeight, 10));
    EXPECT_EQ(FindActiveArea(samples), (Area{0, 0, kAnalysisWidth, kAnalysisHeight}));
}

// The area is done once a picture is lit to its four edges: no later one can add a bar, so the
// keyframes after it need not be decoded. A picture with bars, or lit only in its middle, is
// not enough.
TEST(Fingerprint, AreaIsWholeOnceAPictureReachesEveryEdge)
{
    constexpr int W = kAnalysisWidth, H = kAnalysisHeight;
    auto picture = [&](int top, int bottom, int left, int right) {
        std::vector<uint8_t> p(size_t(W) * H, 16);
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) p[size_t(y) * W + size_t(x)] = 120;
        return p;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> pic;
        bool whole;
    } cases[] = {{"lit to every edge", picture(0, H, 0, W), true},
                 {"letterboxed", picture(15, H - 15, 0, W), false},
                 {"pillarboxed", picture(0, H, 20, W - 20), false},
                 {"black", picture(0, 0, 0, 0), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActiveAreaFinder finder(W, H);
        finder.Add(c.pic.data(), W);
        EXPECT_EQ(finder.Whole(), c.whole);
        if (!c.whole) continue;
        EXPECT_EQ(finder.Result(), (Area{0, 0, W, H}));
        const std::vector<uint8_t> barred = picture(15, H - 15, 20, W - 20);
        finder.Add(barred.data(), W);
        EXPECT_EQ(finder.Result(), (Area{0, 0, W, H}));
    }
}

// ---------------------------------------------------------------- alignment, synthetic

std::vector<FramePrint> Synthetic(int frames, uint32_t seed)
{
    std::vector<FramePrint> out;
    uint32_t s = seed;
    auto rnd = [&s]() {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1 << 24) - 0.5f;
    };
    float grid[kGridColumns * kGridRows];
    int scene = 0;
    while (int(out.size()) < frames) {
        for (float& g : grid) g = 128 + 160 * rnd();
        const int len = 30 + int((s >> 20) % 90);
        for (int t = 0; t < len && int(out.size()) < frames; ++t) {
            if (scene % 7 != 3)  // every seventh scene is a still
                for (float& g : grid) g += 12 * rnd();
            float shown[std::size(grid)];
            const float fade = (scene % 5 == 2 && t >= len - 10) ? float(len - 1 - t) / 10.f : 1.f;
            for (size_t i = 0; i < std::size(grid); ++i) shown[i] = grid[i] * fade;
            out.push_back(PrintFromGrid(shown));
        }
        ++scene;
    }
    return out;
}

TEST(Align, SyntheticFilmWithRemovedStretches)
{
    const std::vector<FramePrint> uncut = Synthetic(4000, 5);
    const std::vector<std::pair<int, int>> removed = {{0, 30}, {400, 425}, {900, 1300}, {2000, 2001}, {3100, 3180}};
    const std::vector<FramePrint> cut = fwtest::match::Without(uncut, removed);
    const Truth map = fwtest::match::ShownWithout(int(uncut.size()), removed);
    const Proposal p = ProposeCuts(cut, uncut);
    ExpectTrueList(p, map);
    for (const ProposalWarning& w : p.warnings) EXPECT_FALSE(Serious(w)) << Describe(p);
}

// A slow pan that fades out: neighbouring pictures are nearly alike and no window of them
// pins its offset, but the pictures still plainly tell material far apart. Two gaps 13
// frames apart inside the fade are two entries, each exact; one gap there stays one entry.
TEST(Align, TwoGapsInsideAFadingPanAreTwoEntries)
{
    uint32_t s = 77;
    auto rnd = [&s]() {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1 << 24) - 0.5f;
    };
    float grid[kGridColumns * kGridRows];
    std::vector<FramePrint> uncut;
    for (int scene = 0; scene < 3; ++scene) {
        for (float& g : grid) g = 128 + 160 * rnd();
        for (int t = 0; t < 200; ++t) {
            const bool pan = scene == 1;
            for (float& g : grid) g += (pan ? 2.5f : 12.f) * rnd();
            const float fade = pan && t >= 140 ? float(200 - t) / 60.f : 1.f;
            float shown[std::size(grid)];
            for (size_t i = 0; i < std::size(grid); ++i) shown[i] = 16 + (grid[i] - 16) * fade;
            uncut.push_back(PrintFromGrid(shown));
        }
    }
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> removed;
    } cases[] = {
        {"two gaps", {{100, 110}, {345, 357}, {370, 388}}},
        {"one gap", {{100, 110}, {350, 380}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<FramePrint> cut = fwtest::match::Without(uncut, c.removed);
        const Truth map = fwtest::match::ShownWithout(int(uncut.size()), c.removed);
        const Proposal p = ProposeCuts(cut, uncut);
        ExpectTrueList(p, map);
        for (const ProposalWarning& w : p.warnings) EXPECT_FALSE(Serious(w)) << Describe(p);
    }
}

TEST(Align, VersionsStartingOnTheSameFrameGiveEqualSyncNumbersAndSaySo)
{
    const std::vector<FramePrint> uncut = Synthetic(2000, 21);
    std::vector<FramePrint> cut;
    Truth map;
    for (int n = 0; n < 2000; ++n) {
        if (n >= 800 && n < 950) continue;
        cut.push_back(uncut[size_t(n)]);
        map.push_back(n);
    }
    const Proposal p = ProposeCuts(cut, uncut);
    ExpectTrueList(p, map);
    ASSERT_EQ(p.entries.size(), 2u);
    EXPECT_EQ(p.entries[0].cutSync, p.entries[0].uncutSync);
    bool said = false;
    for (const ProposalWarning& w : p.warnings) said = said || (w.kind == ProposalWarning::SameNumbers && w.first == 1);
    EXPECT_TRUE(said) << Describe(p);
}

TEST(Align, MaterialOnlyTheCutVersionHasIsWarnedAbout)
{
    const std::vector<FramePrint> uncut = Synthetic(3000, 9);
    const std::vector<FramePrint> foreign = Synthetic(400, 1234);
    std::vector<FramePrint> cut;
    Truth map;
    for (int i = 0; i < 60; ++i) cut.push_back(foreign[size_t(i)]), map.push_back(-1);  // another opening
    for (int n = 0; n < 1500; ++n) cut.push_back(uncut[size_t(n)]), map.push_back(n);
    for (int i = 100; i < 180; ++i) cut.push_back(foreign[size_t(i)]), map.push_back(-1);  // a recap of sorts
    for (int n = 1700; n < 3000; ++n) cut.push_back(uncut[size_t(n)]), map.push_back(n);
    const Proposal p = ProposeCuts(cut, uncut);
    ASSERT_EQ(p.entries.size(), 2u) << Describe(p);
    for (const ProposedEntry& e : p.entries) EXPECT_EQ(map[size_t(e.cutSync - 1)], e.uncutSync - 1) << Describe(p);
    bool opening = false, middle = false;
    for (const ProposalWarning& w : p.warnings) {
        if (!Serious(w)) continue;
        if (w.first <= 2 && std::abs(w.last - 60) <= 2) opening = true;
        if (std::abs(w.first - 1561) <= 2 && std::abs(w.last - 1640) <= 2) middle = true;
    }
    EXPECT_TRUE(opening) << Describe(p);
    EXPECT_TRUE(middle) << Describe(p);
}

TEST(Align, UnrelatedFilmsGiveNoEntriesAndCancelStops)
{
    const std::vector<FramePrint> a = Synthetic(1500, 3), b = Synthetic(1500, 4);
    const Proposal p = ProposeCuts(a, b);
    EXPECT_TRUE(p.entries.empty()) << Describe(p);
    ASSERT_FALSE(p.warnings.empty());
    EXPECT_EQ(p.warnings[0].kind, ProposalWarning::CutOnly);

    std::atomic<bool> cancel{true};
    const Proposal q = ProposeCuts(a, a, &cancel);
    EXPECT_TRUE(q.cancelled);
    EXPECT_TRUE(q.entries.empty());
}

// ---------------------------------------------------------------- generated pairs

class GeneratedPair : public ::testing::TestWithParam<size_t> {};

TEST_P(GeneratedPair, ProposesTheTrueList)
{
    const CutCase& c = fwtest::match::CutCases()[GetParam()];
    const std::string uncutPath = fwtest::match::UncutVideo();
    ASSERT_FALSE(HasFatalFailure());
    const std::string cutPath = fwtest::match::CutVideo(c);
    ASSERT_FALSE(HasFatalFailure());

    VideoPrints cut, uncut;
    const PrintOutcome rc = FingerprintVideo(cutPath, cut);
    ASSERT_EQ(rc.status, PrintOutcome::Ok) << rc.error;
    const PrintOutcome ru = FingerprintVideo(uncutPath, uncut);
    ASSERT_EQ(ru.status, PrintOutcome::Ok) << ru.error;
    ASSERT_EQ(uncut.frames.size(), size_t(fwtest::match::kMasterFrames));

    Truth map;
    if (c.opening) map.assign(size_t(fwtest::match::kOpening), -1);
    for (int n : fwtest::match::CutToMaster()) map.push_back(n);
    ASSERT_EQ(cut.frames.size(), map.size());

    const Proposal p = ProposeCuts(cut.frames, uncut.frames);
    ExpectTrueList(p, map);
    if (std::getenv("FW_CONF_TABLE")) ConfTable(p, map);
    bool openingWarned = false;
    for (const ProposalWarning& w : p.warnings) {
        if (!Serious(w)) continue;
        if (c.opening && w.kind == ProposalWarning::CutOnly && w.first == 1 &&
            std::abs(w.last - fwtest::match::kOpening) <= 1) {
            openingWarned = true;
            continue;
        }
        ADD_FAILURE() << "unexpected warning\n" << Describe(p);
    }
    EXPECT_EQ(openingWarned, c.opening) << Describe(p);
}

INSTANTIATE_TEST_SUITE_P(Cases, GeneratedPair, ::testing::Range(size_t(0), fwtest::match::CutCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(fwtest::match::CutCases()[info.param].name);
                         });

class HardPair : public ::testing::TestWithParam<unsigned> {};

TEST_P(HardPair, ProposesTheTrueList)
{
    const fwtest::match::HardPair pair = fwtest::match::MakeHardPair(GetParam());
    const std::string dir = fwtest::match::HardPairFolder(pair);
    ASSERT_FALSE(HasFatalFailure());
    VideoPrints cut, uncut;
    ASSERT_EQ(FingerprintVideo(dir + "/cut.ts", cut).status, PrintOutcome::Ok);
    ASSERT_EQ(FingerprintVideo(dir + "/uncut.mkv", uncut).status, PrintOutcome::Ok);
    const Truth map = fwtest::match::HardCutToMaster(pair);
    ASSERT_EQ(cut.frames.size(), map.size());
    const Proposal p = ProposeCuts(cut.frames, uncut.frames);
    ExpectTrustworthy(p, map);
    if (std::getenv("FW_CONF_TABLE")) ConfTable(p, map);
}

INSTANTIATE_TEST_SUITE_P(Seeds, HardPair, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

// Dub pairs with their two tracks: the sound may lead only where its list is as good as the
// pictures' own; whichever decides, the list is never silently wrong, and tracks that share
// nothing leave the pictures alone to decide.
class DubPair : public ::testing::TestWithParam<fwtest::match::DubCase> {};

TEST_P(DubPair, WithItsTracksIsNeverSilentlyWrong)
{
    const fwtest::match::DubPairFiles f = fwtest::match::DubPair(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    const VideoProposal run =
        ProposeCutsForVideos(f.cutVideo, f.uncutVideo, 0.0, SoundTracks{f.cutWav, f.uncutWav});
    ASSERT_EQ(run.status, VideoProposal::Ok) << run.error;
    ASSERT_EQ(run.cutFrames, int64_t(f.cutToUncut.size()));
    EXPECT_NE(run.sound, VideoProposal::NoSound);
    if (!f.sharedSound) {
        EXPECT_EQ(run.sound, VideoProposal::NoSharedSound) << SoundUseText(run);
    }
    ExpectTrustworthy(run.proposal, f.cutToUncut);
    if (std::getenv("FW_CONF_TABLE")) ConfTable(run.proposal, f.cutToUncut);
}

TEST_P(DubPair, WithoutItsTracksIsNeverSilentlyWrong)
{
    const fwtest::match::DubPairFiles f = fwtest::match::DubPair(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    const VideoProposal run = ProposeCutsForVideos(f.cutVideo, f.uncutVideo, 0.0);
    ASSERT_EQ(run.status, VideoProposal::Ok) << run.error;
    EXPECT_EQ(run.sound, VideoProposal::NoSound);
    ExpectTrustworthy(run.proposal, f.cutToUncut);
    if (std::getenv("FW_CONF_TABLE")) ConfTable(run.proposal, f.cutToUncut);
}

// Without the tracks, where the prints leave a cut open or a stretch unpinned, the pictures
// are looked at closely: the pairs of near-still scenes and of slow pans over photographs,
// whose cuts the prints alone could only bound, give the true list with nothing left unplaced.
TEST(DubPairClosely, NearStillAndPhotographPairsGiveTheTrueList)
{
    for (const char* name : {"stillgap_1", "stillgap_2", "stillgap_3", "photopan_1", "photopan_3"}) {
        SCOPED_TRACE(name);
        const auto& cases = fwtest::match::DubCases();
        const auto c = std::find_if(cases.begin(), cases.end(),
                                    [&](const fwtest::match::DubCase& d) { return fwtest::match::DubCaseName(d) == name; });
        ASSERT_NE(c, cases.end());
        const fwtest::match::DubPairFiles f = fwtest::match::DubPair(*c);
        ASSERT_FALSE(HasFatalFailure());
        const VideoProposal run = ProposeCutsForVideos(f.cutVideo, f.uncutVideo, 0.0);
        ASSERT_EQ(run.status, VideoProposal::Ok) << run.error;
        ExpectTrueList(run.proposal, f.cutToUncut);
        for (const ProposalWarning& w : run.proposal.warnings) EXPECT_FALSE(Serious(w)) << Describe(run.proposal);
    }
}

// With their tracks, every pair that shares its bed gives the true list, with nothing left
// unplaced but the opening only the cut version has: where the pictures leave a cut open or a
// stretch unpinned, the sound is listened to there (cuts in dark and still pictures, a cut the
// pictures missed beside a scene change, the film's black end, two cuts in one range of a
// slow pan).
TEST(DubPairListened, GiveTheTrueListWithTheirTracks)
{
    for (const fwtest::match::DubCase& c : fwtest::match::DubCases()) {
        if (c.kind == fwtest::match::DubKind::Unshared) continue;
        SCOPED_TRACE(fwtest::match::DubCaseName(c));
        const fwtest::match::DubPairFiles f = fwtest::match::DubPair(c);
        ASSERT_FALSE(HasFatalFailure());
        const VideoProposal run =
            ProposeCutsForVideos(f.cutVideo, f.uncutVideo, 0.0, SoundTracks{f.cutWav, f.uncutWav});
        ASSERT_EQ(run.status, VideoProposal::Ok) << run.error;
        ExpectTrueList(run.proposal, f.cutToUncut);
        const int opening = fwtest::match::MakeDubPlan(c).opening;
        for (const ProposalWarning& w : run.proposal.warnings) {
            const bool theOpening = w.kind == ProposalWarning::CutOnly && w.first == 1 && w.last <= opening + 1;
            EXPECT_FALSE(Serious(w) && !theOpening) << Describe(run.proposal);
        }
    }
}

// The sound map claims an offset only where its sound proves one: a frame it hears at another
// offset than the truth lies within a short stretch of a true change (a stretch between two
// gaps too short for the sound to see, or the blur of a change), never seconds away from one.
TEST_P(DubPair, TheSoundMapHearsNoWrongOffsetAwayFromAChange)
{
    const fwtest::match::DubPairFiles f = fwtest::match::DubPair(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    if (!f.sharedSound) GTEST_SKIP() << "the tracks share no sound";
    const double cutFps = 25.0, uncutFps = 24000.0 / 1001.0;
    const SoundMap map = MapSoundFiles(f.cutWav, f.uncutWav, WitnessRates{cutFps, uncutFps});
    ASSERT_NE(map.status, SoundMap::Failed) << map.error;
    const FrameTimes times = FrameTimesOf(cutFps, uncutFps);
    const Truth& truth = f.cutToUncut;
    const auto nc = int(truth.size());
    std::vector<int> changes;
    for (int c = 1; c < nc; ++c)
        if (truth[size_t(c)] - c != truth[size_t(c - 1)] - (c - 1)) changes.push_back(c);
    constexpr int kNear = 15;  // frames, 0.6 s
    const std::vector<int32_t> heard = HeardOffsets(map, times, nc);
    for (int c = 0; c < nc; ++c) {
        const int32_t d = heard[size_t(c)];
        if (d == kNotHeard || truth[size_t(c)] < 0 || truth[size_t(c)] - c == d) continue;
        const bool near = std::any_of(changes.begin(), changes.end(), [&](int x) { return std::abs(x - c) <= kNear; });
        EXPECT_TRUE(near) << "cut frame " << c + 1 << " heard at offset " << d << ", truly " << truth[size_t(c)] - c;
    }
}

// A shared-sound pair's prints and sound map, for the tests of the reading around the sound's
// changes. Skips the test where the tracks share no sound or the map places too little (every
// picture is compared then); the caller checks IsSkipped() and HasFatalFailure().
struct MappedPair {
    fwtest::match::DubPairFiles files;
    VideoPrints cut, uncut;
    SoundMap map;
    FrameTimes times;
};

void MapPair(const fwtest::match::DubCase& c, MappedPair& m)
{
    m.files = fwtest::match::DubPair(c);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    if (!m.files.sharedSound) GTEST_SKIP() << "the tracks share no sound";
    ASSERT_EQ(FingerprintVideo(m.files.cutVideo, m.cut).status, PrintOutcome::Ok);
    ASSERT_EQ(FingerprintVideo(m.files.uncutVideo, m.uncut).status, PrintOutcome::Ok);
    m.map = MapSoundFiles(m.files.cutWav, m.files.uncutWav, WitnessRates{m.cut.Fps(), m.uncut.Fps()});
    if (m.map.status == SoundMap::NoSharedSound) GTEST_SKIP() << "the sound map places too little: every picture is compared";
    ASSERT_EQ(m.map.status, SoundMap::Ok) << m.map.error;
    m.times = FrameTimesOf(m.cut.Fps(), m.uncut.Fps());
}

// Reading the pictures only around the sound's changes proposes what comparing every picture
// does: each entry's cut and offset the same, and as trustworthy. The pairs' cut films last
// about 21 s: a second around each change is read, and stretches as short as two seconds
// skipped.
TEST_P(DubPair, AroundTheSoundsChangesAsWithEveryPicture)
{
    MappedPair m;
    MapPair(GetParam(), m);
    if (IsSkipped() || HasFatalFailure()) return;
    const fwtest::match::DubPairFiles& f = m.files;
    const VideoPrints &cut = m.cut, &uncut = m.uncut;
    const SoundMap& map = m.map;
    const FrameTimes times = m.times;
    const Proposal every =
        ProposeWithSound(cut.frames, uncut.frames, map, times, ProposeCuts(cut.frames, uncut.frames));
    MemoryPrints cutSource(cut.frames), uncutSource(uncut.frames);
    const SoundFirstResult around = ProposeSoundFirst(cutSource, uncutSource, map, times, {}, nullptr, {1.0, 2.0, 5.0, 1.0});
    ASSERT_EQ(around.status, SoundFirstResult::Done) << around.why;
    std::ostringstream a, b;
    for (const ProposedEntry& e : every.entries) a << e.cut << ":" << e.uncutSync - e.cutSync << " ";
    for (const ProposedEntry& e : around.proposal.entries) b << e.cut << ":" << e.uncutSync - e.cutSync << " ";
    std::ostringstream heard;
    for (const SoundStretch& st : map.stretches)
        heard << "  sound " << st.cutFrom / times.cutFrame << "-" << st.cutTo / times.cutFrame << " @"
          << st.offset / times.uncutFrame << " change " << st.fromLo / times.cutFrame << "-" << st.fromHi / times.cutFrame
          << " strength " << st.strength << "\n";
    EXPECT_EQ(b.str(), a.str()) << "every picture:\n" << Describe(every) << "around the changes:\n" << Describe(around.proposal)
                                << heard.str();
    ExpectTrustworthy(around.proposal, f.cutToUncut, false);
}

// Where the bed's waveform places a change, only a window of pictures either side of it is
// read (and on to a sync picture), and the material only the uncut film has there is skipped:
// the same entries and warnings from no more pictures, and as trustworthy. A sync picture may
// move within its stretch (and its WeakSync note with it), where the pictures no longer read
// held clearer ones. The limits are the short pairs' (see above), so that stretches are
// skipped and changes read apart.
TEST_P(DubPair, WhereTheSoundPlacesAChangeFewerPicturesProposeTheSame)
{
    MappedPair m;
    MapPair(GetParam(), m);
    if (IsSkipped() || HasFatalFailure()) return;
    const fwtest::match::DubPairFiles& f = m.files;
    const VideoPrints &cut = m.cut, &uncut = m.uncut;
    const SoundMap& map = m.map;
    const FrameTimes times = m.times;
    std::string error;
    const std::unique_ptr<WitnessTrack> cutTrack = WitnessTrack::Open(f.cutWav, error);
    const std::unique_ptr<WitnessTrack> uncutTrack = WitnessTrack::Open(f.uncutWav, error);
    ASSERT_TRUE(cutTrack && uncutTrack) << error;
    const std::vector<SoundSplit> placed = SplitChanges(*cutTrack, *uncutTrack, map, times);
    ASSERT_EQ(placed.size(), map.stretches.size());
    EXPECT_EQ(placed.front().kind, SoundSplit::Open);
    const std::vector<int> cuts = TrueCuts(f.cutToUncut);
    for (const SoundSplit& s : placed) {
        if (s.kind == SoundSplit::Open) continue;
        EXPECT_TRUE(std::any_of(cuts.begin(), cuts.end(), [&](int c) { return s.lo - 1 <= c && c <= s.hi + 1; }))
            << "a split at " << s.at << " (" << s.lo << "-" << s.hi << ") beside every true cut";
    }
    const SoundFirstLimits limits{1.0, 2.0, 5.0, 1.0};
    MemoryPrints cutSource(cut.frames), uncutSource(uncut.frames);
    const SoundFirstResult plain = ProposeSoundFirst(cutSource, uncutSource, map, times, {}, nullptr, limits);
    const SoundFirstResult led = ProposeSoundFirst(cutSource, uncutSource, map, times, {}, nullptr, limits, placed);
    ASSERT_EQ(plain.status, SoundFirstResult::Done) << plain.why;
    ASSERT_EQ(led.status, SoundFirstResult::Done) << led.why;
    auto listOf = [](const Proposal& p) {
        std::ostringstream s;
        for (const ProposedEntry& e : p.entries)
            s << e.cut << ":" << e.uncutSync - e.cutSync << " missing " << e.missingFrames << "\n";
        for (const ProposalWarning& w : p.warnings)
            if (w.kind != ProposalWarning::WeakSync)
                s << "warning " << int(w.kind) << " " << w.first << "-" << w.last << " (" << w.frames << ")\n";
        return s.str();
    };
    EXPECT_EQ(listOf(led.proposal), listOf(plain.proposal))
        << "without:\n" << Describe(plain.proposal) << "with the splits:\n" << Describe(led.proposal);
    EXPECT_LE(led.cutRead, plain.cutRead);
    EXPECT_LE(led.uncutRead, plain.uncutRead);
    ExpectTrustworthy(led.proposal, f.cutToUncut, false);
}

INSTANTIATE_TEST_SUITE_P(Cases, DubPair, ::testing::ValuesIn(fwtest::match::DubCases()),
                         [](const ::testing::TestParamInfo<fwtest::match::DubCase>& info) {
                             return fwtest::match::DubCaseName(info.param);
                         });

// Every generation of the pairs shows the same pictures, so that no outcome above depends on
// which one a run got: made again here, each must decode to the shared one's frames.
TEST(GeneratedMedia, AreTheSameFrameForFrameEveryTime)
{
    const std::string master = fwtest::match::MasterFolder() + "/master.mkv";
    const std::string uncut = fwtest::match::UncutVideo();
    ASSERT_FALSE(HasFatalFailure());
    fwtest::TempDir dir;
    fwtest::match::MakeMaster(dir.file("master"));
    fwtest::match::MakeUncut(master, dir.file("uncut"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(fwtest::match::FrameChecksums(dir.file("master/master.mkv")), fwtest::match::FrameChecksums(master));
    EXPECT_EQ(fwtest::match::FrameChecksums(dir.file("uncut/uncut.mkv")), fwtest::match::FrameChecksums(uncut));
    for (const CutCase& c : fwtest::match::CutCases()) {
        if (std::string(c.name) != "noise" && std::string(c.name) != "interlaced") continue;
        const std::string shared = fwtest::match::CutVideo(c);
        fwtest::match::MakeCut(c, master, dir.file(c.name));
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(fwtest::match::FrameChecksums(dir.file(c.name) + "/cut." + c.ext),
                  fwtest::match::FrameChecksums(shared))
            << c.name;
    }
}

TEST(PrintCache, SecondRunDecodesNothing)
{
    const std::string uncutPath = fwtest::match::UncutVideo();
    ASSERT_FALSE(HasFatalFailure());
    // A copy of its own, so that this test alone decides when the cache is made.
    fwtest::TempDir dir;
    const std::string video = dir.file("film.mkv");
    std::filesystem::copy_file(uncutPath, video);
    VideoPrints first, second;
    const PrintOutcome a = FingerprintVideo(video, first);
    ASSERT_EQ(a.status, PrintOutcome::Ok) << a.error;
    EXPECT_FALSE(a.fromCache);
    EXPECT_GE(a.framesDecoded, int64_t(first.frames.size()));
    EXPECT_TRUE(fwtest::FileExists(PrintCachePath(std::filesystem::absolute(video).string())));

    int64_t lastDone = -1;
    const PrintOutcome b = FingerprintVideo(video, second, [&](int64_t done, int64_t) {
        lastDone = done;
        return true;
    });
    ASSERT_EQ(b.status, PrintOutcome::Ok);
    EXPECT_TRUE(b.fromCache);
    EXPECT_EQ(b.framesDecoded, 0);
    EXPECT_EQ(lastDone, int64_t(first.frames.size()));
    ASSERT_EQ(second.frames.size(), first.frames.size());
    EXPECT_EQ(second.area, first.area);
    for (size_t i = 0; i < first.frames.size(); ++i)
        ASSERT_EQ(std::memcmp(first.frames[i].cells, second.frames[i].cells, kStoredCells), 0) << i;

    // A damaged entry is recomputed, not trusted.
    const std::string cache = PrintCachePath(std::filesystem::absolute(video).string());
    std::string bytes = fwtest::ReadFile(cache);
    bytes[bytes.size() / 2] ^= 0x55;
    fwtest::WriteFile(cache, bytes);
    VideoPrints third;
    const PrintOutcome c = FingerprintVideo(video, third);
    ASSERT_EQ(c.status, PrintOutcome::Ok);
    EXPECT_FALSE(c.fromCache);
    EXPECT_GT(c.framesDecoded, 0);
}

// The checksum only proves the entry is as written, not that it is this video's: an entry
// whose header was changed (checksum rewritten) or that belongs to another video is made
// anew, never trusted.
TEST(PrintCache, AnEntryThatDoesNotDescribeTheVideoIsMadeAnew)
{
    const std::string uncutPath = fwtest::match::UncutVideo();
    const std::string cutPath = fwtest::match::CutVideo(fwtest::match::CutCases()[0]);
    ASSERT_FALSE(HasFatalFailure());
    fwtest::TempDir dir;
    const std::string longer = dir.file("long.mkv"), shorter = dir.file("short.mkv");
    std::filesystem::copy_file(uncutPath, longer);
    std::filesystem::copy_file(cutPath, shorter);
    VideoPrints a, b;
    ASSERT_EQ(FingerprintVideo(longer, a).status, PrintOutcome::Ok);
    ASSERT_EQ(FingerprintVideo(shorter, b).status, PrintOutcome::Ok);
    const std::string longCache = PrintCachePath(std::filesystem::absolute(longer).string());
    const std::string shortCache = PrintCachePath(std::filesystem::absolute(shorter).string());

    struct Case {
        const char* what;
        std::function<std::string()> entry;  // the bytes put where the short video's entry is
    };
    const std::string goodShort = fwtest::ReadFile(shortCache);
    auto rehashed = [](std::string bytes) {
        const uint64_t h = fw::decode::Fnv1a(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() - 8);
        std::memcpy(bytes.data() + bytes.size() - 8, &h, 8);
        return bytes;
    };
    const std::vector<Case> cases = {
        {"another video's entry", [&] { return fwtest::ReadFile(longCache); }},
        {"a rate of 0 frames per second", [&] {
             std::string bytes = goodShort;
             std::memset(bytes.data() + 20, 0, 4);  // magic 8, version 4, width 4, height 4: the rate's numerator
             return rehashed(bytes);
         }},
        {"another picture size", [&] {
             std::string bytes = goodShort;
             bytes[12] = char(bytes[12] + 2);  // the width
             return rehashed(bytes);
         }},
    };
    for (const Case& c : cases) {
        fwtest::WriteFile(shortCache, c.entry());
        VideoPrints again;
        const PrintOutcome r = FingerprintVideo(shorter, again);
        ASSERT_EQ(r.status, PrintOutcome::Ok) << c.what;
        EXPECT_FALSE(r.fromCache) << c.what;
        EXPECT_EQ(again.frames.size(), b.frames.size()) << c.what;
        EXPECT_EQ(again.fpsNum, b.fpsNum) << c.what;
        EXPECT_EQ(again.fpsDen, b.fpsDen) << c.what;
    }
}

// The finder and the sources share one index per file: the finder stores the index it made
// where the sources look, and takes theirs (or its own earlier one) without indexing again.
TEST(PrintCache, TheIndexIsTheSourcesOne)
{
    const std::string uncutPath = fwtest::match::UncutVideo();
    ASSERT_FALSE(HasFatalFailure());
    fwtest::TempDir dir;
    const std::string video = dir.file("film.mkv");
    std::filesystem::copy_file(uncutPath, video);
    const std::string abs = std::filesystem::absolute(video).string();
    VideoPrints vp;
    ASSERT_EQ(FingerprintVideo(video, vp).status, PrintOutcome::Ok);
    const std::string indexPath = fw::decode::FfmsIndexCachePath(abs);
    ASSERT_TRUE(fwtest::FileExists(indexPath));
    const auto written = std::filesystem::last_write_time(indexPath);

    std::filesystem::remove(PrintCachePath(abs));
    int indexing = 0;
    const PrintOutcome again = FingerprintVideo(video, vp, [&](int64_t, int64_t total) {
        indexing += total == 0;
        return true;
    });
    ASSERT_EQ(again.status, PrintOutcome::Ok);
    EXPECT_FALSE(again.fromCache);
    EXPECT_EQ(indexing, 0);
    EXPECT_EQ(std::filesystem::last_write_time(indexPath), written);
}

// Both films opened for prints by number with their areas looked for on a thread of their own
// while the caller works: each print, the area, the frame count and rate are FingerprintVideo's,
// in any order of asking; the prints cached since are taken from the cache.
TEST(OpeningPrintReaders, GiveFingerprintVideosPrints)
{
    const std::string uncutPath = fwtest::match::UncutVideo();
    ASSERT_FALSE(HasFatalFailure());
    // Copies of their own, so that this test alone decides when their prints are cached.
    fwtest::TempDir dir;
    const std::string films[2] = {dir.file("a.mkv"), dir.file("b.mkv")};
    for (const std::string& f : films) std::filesystem::copy_file(uncutPath, f);
    std::atomic<bool> stop{false};
    OpeningPrintReaders opening(films[0], films[1], [] { return true; }, &stop);
    std::unique_ptr<PrintReader> readers[2];
    for (int v = 0; v < 2; ++v) {
        ASSERT_EQ(opening.begun(v).outcome.status, PrintOutcome::Ok) << opening.begun(v).outcome.error;
        EXPECT_FALSE(opening.begun(v).outcome.fromCache);
        PrintOutcome o;
        readers[v] = opening.Take(v, o);
        ASSERT_TRUE(readers[v]) << o.error;
        EXPECT_EQ(o.status, PrintOutcome::Ok);
        EXPECT_GT(o.framesDecoded, 0);  // the area's keyframes
        PrintOutcome again;
        EXPECT_FALSE(opening.Take(v, again));
    }
    EXPECT_FALSE(stop);
    VideoPrints truth;
    ASSERT_EQ(FingerprintVideo(films[0], truth).status, PrintOutcome::Ok);
    for (int v = 0; v < 2; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(opening.begun(v).frames, int32_t(truth.frames.size()));
        EXPECT_EQ(opening.begun(v).fps, truth.Fps());
        EXPECT_EQ(readers[v]->area(), truth.area);
        std::vector<int32_t> order;
        for (int32_t n = 0; n < int32_t(truth.frames.size()); n += 7) order.push_back(n);
        order.insert(order.end(), {int32_t(truth.frames.size()) - 1, 3, 2, 1, 0});
        for (const int32_t n : order)
            ASSERT_EQ(std::memcmp(readers[v]->PrintOf(n).cells, truth.frames[size_t(n)].cells, kStoredCells), 0) << n;
    }
    OpeningPrintReaders cached(films[0], films[1], [] { return true; });
    EXPECT_TRUE(cached.begun(0).outcome.fromCache);
    EXPECT_FALSE(cached.begun(1).outcome.fromCache);
    PrintOutcome o;
    const std::unique_ptr<PrintReader> fromCache = cached.Take(0, o);
    ASSERT_TRUE(fromCache);
    EXPECT_EQ(o.framesDecoded, 0);
    EXPECT_EQ(fromCache->area(), truth.area);
    EXPECT_EQ(std::memcmp(fromCache->PrintOf(5).cells, truth.frames[5].cells, kStoredCells), 0);
}

// A film that cannot be opened, or a cancel, stops both openings and raises the caller's stop:
// the other film is not opened, or not finished, and says so without an error of its own.
TEST(OpeningPrintReaders, AFailureOrACancelStopsBoth)
{
    const std::string uncutPath = fwtest::match::UncutVideo();
    ASSERT_FALSE(HasFatalFailure());
    fwtest::TempDir dir;
    // The cancelled film's index not cached yet, so that the cancel comes while it is made.
    const std::string good = dir.file("good.mkv"), fresh = dir.file("fresh.mkv"), junk = dir.file("junk.mkv");
    std::filesystem::copy_file(uncutPath, good);
    std::filesystem::copy_file(uncutPath, fresh);
    fwtest::WriteFile(junk, "this is not a video");
    const struct {
        const char* name;
        std::string cut, uncut;
        bool cancel;
        PrintOutcome::Status begun[2];
        const char* named;  // in the failing film's error
    } cases[] = {
        {"a missing cut film", dir.file("missing.mkv"), good, false, {PrintOutcome::Failed, PrintOutcome::Failed},
         "missing.mkv"},
        {"an uncut film that is no video", good, junk, false, {PrintOutcome::Ok, PrintOutcome::Failed}, "junk.mkv"},
        {"cancelled", fresh, good, true, {PrintOutcome::Cancelled, PrintOutcome::Failed}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> stop{false};
        OpeningPrintReaders opening(c.cut, c.uncut, [&c] { return !c.cancel; }, &stop);
        const int failing = c.begun[0] == PrintOutcome::Ok ? 1 : 0;
        for (int v = 0; v < 2; ++v) {
            SCOPED_TRACE(v);
            EXPECT_EQ(opening.begun(v).outcome.status, c.begun[v]);
            PrintOutcome o;
            EXPECT_FALSE(opening.Take(v, o));
            if (v == failing) {
                EXPECT_EQ(o.status, c.begun[v]);
                if (c.named) {
                    EXPECT_NE(o.error.find(c.named), std::string::npos) << o.error;
                }
            } else {
                EXPECT_EQ(o.status, PrintOutcome::Failed);
                EXPECT_EQ(o.error, "");
            }
        }
        EXPECT_TRUE(stop);
    }
}

TEST(PrintCache, CancelLeavesNothingAndBadFilesFail)
{
    const std::string uncutPath = fwtest::match::UncutVideo();
    ASSERT_FALSE(HasFatalFailure());
    fwtest::TempDir dir;
    const std::string video = dir.file("other.mkv");
    std::filesystem::copy_file(uncutPath, video);
    VideoPrints vp;
    const PrintOutcome r = FingerprintVideo(video, vp, [](int64_t done, int64_t) { return done < 100; });
    EXPECT_EQ(r.status, PrintOutcome::Cancelled);
    EXPECT_TRUE(vp.frames.empty());
    EXPECT_FALSE(fwtest::FileExists(PrintCachePath(std::filesystem::absolute(video).string())));

    const std::string junk = dir.file("junk.mkv");
    fwtest::WriteFile(junk, "this is not a video");
    const PrintOutcome j = FingerprintVideo(junk, vp);
    EXPECT_EQ(j.status, PrintOutcome::Failed);
    EXPECT_NE(j.error.find("junk.mkv"), std::string::npos) << j.error;
    const PrintOutcome m = FingerprintVideo(dir.file("missing.mkv"), vp);
    EXPECT_EQ(m.status, PrintOutcome::Failed);
}

}  // namespace
