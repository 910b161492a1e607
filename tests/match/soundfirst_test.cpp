// Reading the pictures only where the sound says the offset changes, on synthetic prints of a
// four-minute film: the list is the one every picture gives, from a fraction of the pictures;
// a gap the sound did not hear is read and found all the same; what cannot be a cut list
// (material played twice) is left to the comparison of every picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "match/align.h"
#include "match/propose.h"
#include "match/soundfirst.h"
#include "match/soundsplit.h"
#include "tests/match/gappedprints.h"

namespace {

using namespace fw::match;
using fwtest::match::Gaps;
using fwtest::match::Without;

const FrameTimes kTimes = FrameTimesOf(25.0, 25.0);
constexpr int kFilmFrames = 6000;

// Moving pictures throughout, except a still from frame `stillFrom` to `stillTo` - 1.
std::vector<FramePrint> Film(int stillFrom = 2000, int stillTo = 2300)
{
    std::vector<FramePrint> out;
    uint32_t s = 4711;
    auto rnd = [&s]() {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1 << 24) - 0.5f;
    };
    float grid[kGridColumns * kGridRows];
    for (float& g : grid) g = 128 + 160 * rnd();
    for (int u = 0; u < kFilmFrames; ++u) {
        if (u < stillFrom || u >= stillTo)
            for (float& g : grid) g = std::clamp(g + 14 * rnd(), 20.0f, 235.0f);
        out.push_back(PrintFromGrid(grid));
    }
    return out;
}

SoundMap MapOf(const Gaps& gaps, int cutFrames) { return fwtest::match::MapOf(gaps, cutFrames, kTimes); }

// Entries as "cut:offset", in list order.
std::string EntriesOf(const Proposal& p)
{
    std::ostringstream o;
    for (const ProposedEntry& e : p.entries) o << e.cut << ":" << e.uncutSync - e.cutSync << " ";
    return o.str();
}

// The true list: the first entry, then one after each gap (cut frame 1-based, offset).
std::string TrueEntries(const Gaps& gaps)
{
    std::ostringstream o;
    o << "1:0 ";
    int missing = 0;
    for (const auto& [a, b] : gaps) {
        o << a - missing + 1 << ":" << missing + (b - a) << " ";
        missing += b - a;
    }
    return o.str();
}

// Counts the pictures asked for out of order: each is a seek to a keyframe and a decode
// from there in a video.
class SeekCounting final : public PrintSource {
public:
    explicit SeekCounting(PrintSource& source) : source_(source) {}
    int32_t frames() const override { return source_.frames(); }
    std::vector<int32_t> Keyframes() const override { return source_.Keyframes(); }
    FramePrint PrintOf(int32_t n) override
    {
        seeks += n != last_ + 1;
        last_ = n;
        return source_.PrintOf(n);
    }
    int seeks = 0;

private:
    PrintSource& source_;
    int32_t last_ = -1;
};

// A video's cost model: keyframes every `group` frames, a picture asked for out of order
// reached by decoding from the keyframe before it. The keyframes are told only when `tells`.
class GroupedVideo final : public PrintSource {
public:
    GroupedVideo(PrintSource& source, bool tells, int32_t group = 48, std::vector<int32_t> scenes = {})
        : source_(source), tells_(tells), group_(group), scenes_(std::move(scenes))
    {
    }
    int32_t frames() const override { return source_.frames(); }
    std::vector<int32_t> Keyframes() const override
    {
        std::vector<int32_t> keys;
        for (int32_t n = 0; tells_ && n < frames(); n += group_) keys.push_back(n);
        if (!tells_) return keys;
        keys.insert(keys.end(), scenes_.begin(), scenes_.end());
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        return keys;
    }
    FramePrint PrintOf(int32_t n) override
    {
        const std::vector<int32_t> keys = Keyframes();
        const auto after = std::upper_bound(keys.begin(), keys.end(), n);
        const int32_t key = tells_ ? *(after - 1) : n - n % group_;
        const bool onward = n > last_ && (n - last_ <= 3 || key <= last_);
        decoded += onward ? n - last_ : n - key + 1;
        seeks += !onward;
        last_ = n;
        return source_.PrintOf(n);
    }
    int64_t decoded = 0;
    int seeks = 0;

private:
    PrintSource& source_;
    bool tells_;
    int32_t group_;
    std::vector<int32_t> scenes_;  // keyframes besides the groups' (an encoder's at scene changes)
    int32_t last_ = -1000;
};

struct Case {
    const char* name;
    Gaps gaps;
    // The stretch of MapOf(gaps) merged into the one before it: a gap the sound did not hear.
    int unheard = -1;
    double mostRead;  // the share of the cut film read at most
    int seeks;  // pictures asked for out of order in either film, at most
    int uncutBeyondCut = 1 << 20;  // uncut frames read beyond the number of cut frames read, at most
};

TEST(SoundFirst, ReadsAroundTheChangesAndProposesTheTrueList)
{
    const std::vector<FramePrint> film = Film();
    const Case cases[] = {
        {"three gaps in moving pictures", {{1000, 1024}, {3000, 3100}, {5000, 5010}}, -1, 0.4, 16},
        {"a gap beside a still", {{1000, 1024}, {2300, 2350}, {4500, 4510}}, -1, 0.4, 24},
        // The sound's stretch runs on past the second gap at the first's offset: the pictures at
        // its far end do not fit that offset, so the stretch is read whole.
        {"a gap the sound did not hear", {{1000, 1024}, {3000, 3100}, {5000, 5010}}, 2, 0.75, 10},
        // 36 s only the uncut film has: its middle is not read, and the offsets after it stay.
        {"a long gap", {{1000, 1024}, {2600, 3500}, {5000, 5010}}, -1, 0.4, 14, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<FramePrint> cut = Without(film, c.gaps);
        SoundMap map = MapOf(c.gaps, int(cut.size()));
        if (c.unheard > 0) {
            map.stretches[size_t(c.unheard) - 1].cutTo = map.stretches[size_t(c.unheard)].cutTo;
            map.stretches.erase(map.stretches.begin() + c.unheard);
        }
        MemoryPrints cutMemory(cut), uncutMemory(film);
        SeekCounting cutSource(cutMemory), uncutSource(uncutMemory);
        const SoundFirstResult r =
            ProposeSoundFirst(cutSource, uncutSource, map, kTimes, {}, nullptr, SoundFirstLimits{3.0, 10.0, 30.0, 1.0});
        ASSERT_EQ(r.status, SoundFirstResult::Done) << r.why;
        EXPECT_EQ(EntriesOf(r.proposal), TrueEntries(c.gaps));
        EXPECT_EQ(EntriesOf(r.proposal), EntriesOf(ProposeWithSound(cut, film, map, kTimes, ProposeCuts(cut, film))));
        EXPECT_LE(double(r.cutRead), c.mostRead * double(cut.size()));
        EXPECT_LE(r.uncutRead, r.cutRead + c.uncutBeyondCut);
        // Each film is read forward: a seek to the far end of each stretch looked into, to each
        // look inside it (every 30 s here) and past each omitted middle, not one per look back
        // or span (19, 46, 13 and 17 seeks when the spans were read after the looks).
        EXPECT_LE(cutSource.seeks, c.seeks);
        EXPECT_LE(uncutSource.seeks, c.seeks);
        int missing = 0;
        for (const ProposedEntry& e : r.proposal.entries) {
            missing += e.missingFrames;
            EXPECT_EQ(e.uncutSync - e.cutSync, missing) << "entry at cut frame " << e.cut;
        }
        for (const ProposalWarning& w : r.proposal.warnings)
            EXPECT_FALSE(LeavesMaterialUnplaced(w) && c.unheard < 0) << WarningText(w, 25.0);
    }
}

// Where the looks back from a stretch's end go on past the first windows they read (pictures
// that do not pin the offset, as beside a still), the pictures from the keyframe those are
// reached from are printed on the way: fewer seeks and pictures decoded than a seek to that
// keyframe for every few windows, and the same pictures counted as read, the same list.
TEST(SoundFirst, ReadsBackFromAKeyframeOnce)
{
    const std::vector<FramePrint> film = Film();
    const struct {
        const char* name;
        Gaps gaps;
        bool fewerSeeks;  // the looks back go past their first windows somewhere
    } cases[] = {{"moving pictures", {{1000, 1024}, {3000, 3100}, {5000, 5010}}, false},
                 {"a gap beside a still", {{1000, 1024}, {2300, 2350}, {4500, 4510}}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<FramePrint> cut = Without(film, c.gaps);
        const SoundMap map = MapOf(c.gaps, int(cut.size()));
        MemoryPrints cutMemory(cut), uncutMemory(film);
        SoundFirstResult r[2];
        int seeks[2] = {0, 0};
        int64_t decoded[2] = {0, 0};
        for (const bool tells : {false, true}) {
            GroupedVideo cutVideo(cutMemory, tells), uncutVideo(uncutMemory, tells);
            r[tells] = ProposeSoundFirst(cutVideo, uncutVideo, map, kTimes);
            ASSERT_EQ(r[tells].status, SoundFirstResult::Done) << r[tells].why;
            seeks[tells] = cutVideo.seeks + uncutVideo.seeks;
            decoded[tells] = cutVideo.decoded + uncutVideo.decoded;
        }
        EXPECT_EQ(EntriesOf(r[1].proposal), EntriesOf(r[0].proposal));
        EXPECT_EQ(EntriesOf(r[1].proposal), TrueEntries(c.gaps));
        EXPECT_EQ(r[1].cutRead, r[0].cutRead);
        EXPECT_EQ(r[1].uncutRead, r[0].uncutRead);
        EXPECT_LE(seeks[1], seeks[0]);
        EXPECT_LE(decoded[1], decoded[0]);
        if (c.fewerSeeks) {
            EXPECT_LT(seeks[1], seeks[0]);
            EXPECT_LT(decoded[1], decoded[0]);
        }
    }
}

// The sound's range for each change is wide (its stretches' ends drawn in by 4 s on both
// sides), and where it would put the change (changeLo..changeHi) is narrow: the pictures are
// read around that place first, and the rest of the range only where the looks beside it
// cannot pin the stretch's offset. Where the sound's place lies a second beside the true change
// (chance hits of the voices), the pictures still decide, and the list stays the true one.
TEST(SoundFirst, ReadsFirstWhereTheSoundPutsTheChange)
{
    const std::vector<FramePrint> film = Film();
    const Gaps gaps = {{1000, 1024}, {3000, 3100}, {5000, 5010}};
    const std::vector<FramePrint> cut = Without(film, gaps);
    constexpr double kDrawnIn = 4.0;  // seconds
    auto mapPlacing = [&](double placedBeside, bool narrow) {
        SoundMap map = MapOf(gaps, int(cut.size()));
        for (size_t j = 1; j < map.stretches.size(); ++j) {
            SoundStretch& s = map.stretches[j];
            const double change = s.cutFrom;
            map.stretches[j - 1].cutTo = change - kDrawnIn;
            s.cutFrom = change + kDrawnIn;
            s.fromLo = change - kDrawnIn;
            s.fromHi = change + kDrawnIn;
            s.changeLo = narrow ? change + placedBeside : s.fromLo;
            s.changeHi = narrow ? change + placedBeside + 0.2 : s.fromHi;
        }
        return map;
    };
    const struct {
        const char* name;
        double placedBeside;  // seconds after the true change
    } cases[] = {{"placed at the change", 0.0}, {"placed a second late", 1.0}, {"placed a second early", -1.2}};
    MemoryPrints cutSource(cut), uncutSource(film);
    const SoundFirstResult wide = ProposeSoundFirst(cutSource, uncutSource, mapPlacing(0.0, false), kTimes);
    ASSERT_EQ(wide.status, SoundFirstResult::Done) << wide.why;
    EXPECT_EQ(EntriesOf(wide.proposal), TrueEntries(gaps));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SoundFirstResult r = ProposeSoundFirst(cutSource, uncutSource, mapPlacing(c.placedBeside, true), kTimes);
        ASSERT_EQ(r.status, SoundFirstResult::Done) << r.why;
        EXPECT_EQ(EntriesOf(r.proposal), TrueEntries(gaps));
        // Each change's span is 8 s narrower in both films.
        EXPECT_LT(r.cutRead + r.uncutRead, wide.cutRead + wide.uncutRead - 2 * 3 * 150);
    }
}

// Still pictures beside a change the sound placed (SplitChanges) are looked past, at windows
// that begin on keyframes, rather than read through until one pins the stretch's offset: the
// true list, the one reading them gives, from fewer pictures decoded. The films' keyframes are
// an encoder's: a broadcast's short groups in the cut film, long ones in the uncut film, and
// one at each scene change (here where the still ends).
TEST(SoundFirst, LooksPastStillPicturesBesideAChangeTheSoundPlaced)
{
    const struct {
        const char* name;
        int stillFrom, stillTo;  // uncut frames
        Gaps gaps;
    } cases[] = {{"a still right after a change", 2000, 2100, {{1000, 1024}, {1970, 1990}, {4500, 4510}}},
                 {"a still right before a change", 2060, 2140, {{1000, 1024}, {2140, 2190}, {4500, 4510}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<FramePrint> film = Film(c.stillFrom, c.stillTo);
        const std::vector<FramePrint> cut = Without(film, c.gaps);
        const SoundMap map = MapOf(c.gaps, int(cut.size()));
        std::vector<SoundSplit> placed(map.stretches.size());
        for (size_t j = 1; j < placed.size(); ++j) {
            const auto at = int32_t(std::lround(map.stretches[j].cutFrom / kTimes.cutFrame));
            placed[j] = {SoundSplit::Placed, at, at, at};
        }
        MemoryPrints cutMemory(cut), uncutMemory(film);
        SoundFirstResult r[2];
        int64_t decoded[2] = {0, 0};
        for (const int probes : {0, 3}) {
            GroupedVideo cutVideo(cutMemory, true, 48), uncutVideo(uncutMemory, true, 250, {c.stillTo});
            SoundFirstLimits limits;
            limits.stillProbes = probes;
            r[probes > 0] = ProposeSoundFirst(cutVideo, uncutVideo, map, kTimes, {}, nullptr, limits, placed);
            ASSERT_EQ(r[probes > 0].status, SoundFirstResult::Done) << r[probes > 0].why;
            decoded[probes > 0] = cutVideo.decoded + uncutVideo.decoded;
        }
        EXPECT_EQ(EntriesOf(r[1].proposal), TrueEntries(c.gaps));
        EXPECT_EQ(EntriesOf(r[1].proposal), EntriesOf(r[0].proposal));
        EXPECT_LT(decoded[1], decoded[0]);
        for (const ProposalWarning& w : r[1].proposal.warnings)
            EXPECT_FALSE(LeavesMaterialUnplaced(w)) << WarningText(w, 25.0);
    }
}

TEST(SoundFirst, LeavesWhatNoCutListSaysToEveryPicture)
{
    const std::vector<FramePrint> film = Film();
    const Gaps gaps = {{1000, 1024}, {3000, 3100}};
    const std::vector<FramePrint> cut = Without(film, gaps);
    MemoryPrints cutSource(cut), uncutSource(film);

    SoundMap twice = MapOf(gaps, int(cut.size()));
    twice.stretches[2].offset = 0.0;  // plays again what the stretch before played
    const SoundFirstResult r = ProposeSoundFirst(cutSource, uncutSource, twice, kTimes);
    EXPECT_EQ(r.status, SoundFirstResult::Declined);
    EXPECT_EQ(r.why, "the sound plays some material twice or out of order");
    EXPECT_EQ(r.cutRead, 0);

    // Changes every few seconds leave nothing worth skipping.
    Gaps many;
    for (int u = 200; u + 10 < kFilmFrames; u += 200) many.push_back({u, u + 5});
    const std::vector<FramePrint> busy = Without(film, many);
    MemoryPrints busySource(busy);
    const SoundFirstResult b = ProposeSoundFirst(busySource, uncutSource, MapOf(many, int(busy.size())), kTimes);
    EXPECT_EQ(b.status, SoundFirstResult::Declined);
    EXPECT_EQ(b.cutRead, 0);

    std::atomic<bool> cancel{true};
    const SoundFirstResult c = ProposeSoundFirst(cutSource, uncutSource, MapOf(gaps, int(cut.size())), kTimes, {},
                                                 &cancel, SoundFirstLimits{3.0, 10.0, 30.0, 1.0});
    EXPECT_EQ(c.status, SoundFirstResult::Cancelled);
    EXPECT_TRUE(c.proposal.entries.empty());
}

}  // namespace
