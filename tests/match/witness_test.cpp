// The audio witness on generated pairs whose tracks share a bed under different voices: a
// true list agrees everywhere, moved entries disagree and name the right uncut frame, tracks
// with no sound in common never disagree; with the cut track at PAL speed and slowed down
// again with and without keeping its pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>

#include "avs/filters/audio_filters.h"
#include "match/witness.h"
#include "support/witnesspair.h"

namespace {

using fw::match::TrackExcerpt;
using fw::match::WitnessEntry;
using fw::match::WitnessRates;
using fw::match::WitnessVerdict;
using namespace fwtest::witness;

constexpr int kRate = 24000;
constexpr double kUncutSeconds = 60.0;
// The uncut film at 23.976 fps is 1438 frames long; the cut one lacks 30 frames before the
// first entry's sync picture, then 70, 50 and 40 frames before the other entries.
const std::vector<Entry> kTrueList = {{1, 50, 80}, {300, 340, 440}, {600, 620, 770}, {900, 1000, 1190}};

enum class CutSpeed { Pal, SlowedDown, SlowedPitchKept };

const char* Name(CutSpeed s)
{
    switch (s) {
    case CutSpeed::Pal: return "PAL speed";
    case CutSpeed::SlowedDown: return "slowed down";
    case CutSpeed::SlowedPitchKept: return "slowed down, pitch kept";
    }
    return "?";
}

// Float mono samples as an engine clip, for the engine's own speed changers.
class SampleClip final : public avs::Clip {
public:
    SampleClip(std::vector<float> s, int rate) : s_(std::move(s))
    {
        vi_.audio_samples_per_second = rate;
        vi_.sample_type = avs::SAMPLE_FLOAT;
        vi_.nchannels = 1;
        vi_.num_audio_samples = int64_t(s_.size());
    }
    const avs::VideoInfo& GetVideoInfo() const override { return vi_; }
    avs::PVideoFrame GetFrame(int) override { throw avs::Error("no video"); }
    void GetAudio(void* buf, int64_t start, int64_t count) override
    {
        auto* out = static_cast<float*>(buf);
        for (int64_t i = 0; i < count; ++i) {
            const int64_t k = start + i;
            out[i] = k >= 0 && k < int64_t(s_.size()) ? s_[size_t(k)] : 0.0f;
        }
    }

private:
    std::vector<float> s_;
    avs::VideoInfo vi_;
};

// The cut track slowed from 25 to 23.976 fps by the engine's TimeStretch: with `rate` the
// pitch falls with the speed, with `tempo` it stays.
std::vector<float> SlowDown(std::vector<float> pal, bool keepPitch)
{
    const double percent = 100.0 * 2997.0 / 3125.0;
    auto clip = avs::MakeTimeStretch(std::make_shared<SampleClip>(std::move(pal), kRate), keepPitch ? percent : 100.0,
                                     keepPitch ? 100.0 : percent, 100.0);
    std::vector<float> out(size_t(clip->GetVideoInfo().num_audio_samples));
    clip->GetAudio(out.data(), 0, int64_t(out.size()));
    return out;
}

struct Pair {
    std::vector<float> cut, uncut;
    WitnessRates rates;
};

// The pair for `speed`; with `shared` false the cut track's bed is another one, so the two
// tracks have no sound in common. Made once per variant.
const Pair& MakePair(CutSpeed speed, bool shared = true)
{
    static std::map<std::pair<int, bool>, Pair> made;
    auto [it, fresh] = made.try_emplace({int(speed), shared});
    Pair& p = it->second;
    if (!fresh) return p;
    const std::vector<float> bed = Bed(11, kRate, kUncutSeconds);
    p.uncut = Mix(bed, Voice(21, kRate, kUncutSeconds));
    const std::vector<float> cutBed = CutBed(shared ? bed : Bed(12, kRate, kUncutSeconds), kRate, kTrueList);
    const std::vector<float> pal = Mix(cutBed, Voice(22, kRate, double(cutBed.size()) / kRate));
    p.rates = {25.0, 23.976};
    if (speed != CutSpeed::Pal) {
        p.cut = SlowDown(pal, speed == CutSpeed::SlowedPitchKept);
        p.rates = {23.976, 23.976};
    } else {
        p.cut = pal;
    }
    return p;
}

TrackExcerpt Whole(const std::vector<float>& s) { return {s.data(), int64_t(s.size()), 0, kRate}; }

TSchnitt ToEntry(const Entry& e)
{
    TSchnitt t;
    t.Cut = e.cut;
    t.CutSync = e.cutSync;
    t.UncutSync = e.uncutSync;
    return t;
}

int32_t NextCut(const std::vector<Entry>& list, size_t i) { return i + 1 < list.size() ? list[i + 1].cut : 0; }

std::string Describe(const Entry& e, const WitnessVerdict& v)
{
    std::ostringstream s;
    s << "Cut " << e.cut << " [" << e.cutSync << " = " << e.uncutSync << "]: " << fw::match::WitnessText(v)
      << " (error " << v.errorMs << " ms, psr " << v.peakToSidelobe << ", r " << v.correlation << ", confidence "
      << v.confidence << ")";
    return s.str();
}

class WitnessSpeed : public ::testing::TestWithParam<CutSpeed> {};

TEST_P(WitnessSpeed, TrueListAgreesWithinFiveMilliseconds)
{
    const Pair& p = MakePair(GetParam());
    for (size_t i = 0; i < kTrueList.size(); ++i) {
        const WitnessVerdict v =
            WitnessEntry(Whole(p.cut), Whole(p.uncut), p.rates, ToEntry(kTrueList[i]), NextCut(kTrueList, i));
        SCOPED_TRACE(Describe(kTrueList[i], v));
        EXPECT_EQ(v.kind, WitnessVerdict::Agrees);
        // With the pitch kept, TimeStretch's joins still move the sound by a few milliseconds
        // (avs/filters/audio_stretch.cpp); here up to 4.4 ms.
        EXPECT_LE(std::abs(v.errorMs), 5.0);
        EXPECT_EQ(v.fittingUncutSync, kTrueList[i].uncutSync);
        EXPECT_EQ(v.frameDifference, 0);
        EXPECT_GT(v.confidence, 0.0);
    }
}

TEST_P(WitnessSpeed, MovedEntryDisagreesAndNamesTheTrueUncutFrame)
{
    const Pair& p = MakePair(GetParam());
    // Moving UncutSync by d leaves the sound at the true UncutSync; moving CutSync by d moves
    // the uncut frame the sound fits by d too.
    for (const bool moveCutSync : {false, true}) {
        for (const int d : {2, 5, 12, -2, -5, -12}) {
            for (size_t i = 0; i < kTrueList.size(); ++i) {
                Entry moved = kTrueList[i];
                (moveCutSync ? moved.cutSync : moved.uncutSync) += d;
                const int32_t expected = kTrueList[i].uncutSync + (moveCutSync ? d : 0);
                const WitnessVerdict v =
                    WitnessEntry(Whole(p.cut), Whole(p.uncut), p.rates, ToEntry(moved), NextCut(kTrueList, i));
                SCOPED_TRACE(Describe(moved, v));
                EXPECT_EQ(v.kind, WitnessVerdict::Disagrees);
                EXPECT_LE(std::abs(v.fittingUncutSync - expected), 1);
                EXPECT_EQ(v.frameDifference, v.fittingUncutSync - moved.uncutSync);
            }
        }
    }
}

TEST_P(WitnessSpeed, NoSharedSoundCannotTellAndNeverDisagrees)
{
    const Pair& p = MakePair(GetParam(), false);
    const std::vector<float> silence(p.cut.size(), 0.0f);
    for (const std::vector<float>* cut : {&p.cut, &silence}) {
        for (const int d : {0, 5, -12}) {
            for (size_t i = 0; i < kTrueList.size(); ++i) {
                Entry e = kTrueList[i];
                e.uncutSync += d;
                const WitnessVerdict v = WitnessEntry(Whole(*cut), Whole(p.uncut), p.rates, ToEntry(e), NextCut(kTrueList, i));
                SCOPED_TRACE(Describe(e, v));
                EXPECT_EQ(v.kind, WitnessVerdict::CannotTell);
                EXPECT_EQ(v.confidence, 0.0);
                EXPECT_EQ(v.fittingUncutSync, e.uncutSync);
            }
        }
    }
}

// What cannot be judged: rates without a time base or of no two versions of one film, a
// stretch too short, silence, no samples at all.
TEST(Witness, CannotTellWithoutRatesStretchOrSound)
{
    const Pair& p = MakePair(CutSpeed::Pal);
    const std::vector<float> silence(p.uncut.size(), 0.0f);
    const TSchnitt e = ToEntry(kTrueList[1]);
    const struct {
        const char* what;
        TrackExcerpt cut, uncut;
        WitnessRates rates;
        int32_t nextCut;
    } cases[] = {
        {"a rate rounding to 0", Whole(p.cut), Whole(p.uncut), {0.0004, 23.976}, 0},
        {"speeds three times apart", Whole(p.cut), Whole(p.uncut), {75.0, 23.976}, 0},
        {"a stretch of 10 frames", Whole(p.cut), Whole(p.uncut), p.rates, e.Cut + 10},
        {"a silent cut track", Whole(silence), Whole(p.uncut), p.rates, 0},
        {"a silent uncut track", Whole(p.cut), Whole(silence), p.rates, 0},
        {"no samples", TrackExcerpt{}, TrackExcerpt{}, p.rates, 0},
    };
    for (const auto& c : cases) {
        const WitnessVerdict v = WitnessEntry(c.cut, c.uncut, c.rates, e, c.nextCut);
        EXPECT_EQ(v.kind, WitnessVerdict::CannotTell) << c.what;
        EXPECT_EQ(v.fittingUncutSync, e.UncutSync) << c.what;
        EXPECT_EQ(fw::match::WitnessText(v), "cannot tell") << c.what;
    }
}

TEST(Witness, VerdictTexts)
{
    WitnessVerdict v;
    v.kind = WitnessVerdict::Agrees;
    for (const auto& [ms, text] : std::vector<std::pair<double, std::string>>{
             {1.24, "agrees, +1.2 ms"}, {-3.05, "agrees, -3.0 ms"}, {-0.04, "agrees, +0.0 ms"}, {0.0, "agrees, +0.0 ms"}}) {
        v.errorMs = ms;
        EXPECT_EQ(fw::match::WitnessText(v), text) << ms;
    }
    v.kind = WitnessVerdict::Disagrees;
    for (const auto& [d, text] : std::vector<std::pair<int, std::string>>{
             {5, "disagrees: the sound fits UncutSync 205 (+5 frames)"},
             {-1, "disagrees: the sound fits UncutSync 199 (-1 frame)"}}) {
        v.fittingUncutSync = 200 + d;
        v.frameDifference = d;
        EXPECT_EQ(fw::match::WitnessText(v), text);
    }
}

// Only the spans WitnessSpanOf names are needed: excerpts of them give the whole tracks' verdicts.
TEST(Witness, ExcerptsOfTheSpansGiveTheVerdictsOfTheWholeTracks)
{
    const Pair& p = MakePair(CutSpeed::Pal);
    for (size_t i = 0; i < kTrueList.size(); ++i) {
        Entry moved = kTrueList[i];
        moved.uncutSync += 5;
        for (const Entry& e : {kTrueList[i], moved}) {
            const fw::match::WitnessSpan span = fw::match::WitnessSpanOf(ToEntry(e), NextCut(kTrueList, i), p.rates);
            auto cut = [&](const std::vector<float>& s, double from, double to) {
                // Before the track's start the whole track is silent too.
                const auto a = std::max<int64_t>(int64_t(std::floor(from * kRate)), 0);
                const auto b = int64_t(std::ceil(to * kRate));
                EXPECT_LE(b, int64_t(s.size()));
                return TrackExcerpt{s.data() + a, b - a, a, kRate};
            };
            const WitnessVerdict whole =
                WitnessEntry(Whole(p.cut), Whole(p.uncut), p.rates, ToEntry(e), NextCut(kTrueList, i));
            const WitnessVerdict part = WitnessEntry(cut(p.cut, span.cutFrom, span.cutTo),
                                                     cut(p.uncut, span.uncutFrom, span.uncutTo), p.rates, ToEntry(e),
                                                     NextCut(kTrueList, i));
            SCOPED_TRACE(Describe(e, whole) + " / " + Describe(e, part));
            EXPECT_EQ(part.kind, whole.kind);
            EXPECT_EQ(part.fittingUncutSync, whole.fittingUncutSync);
            EXPECT_NEAR(part.errorMs, whole.errorMs, 0.01);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Witness, WitnessSpeed,
                         ::testing::Values(CutSpeed::Pal, CutSpeed::SlowedDown, CutSpeed::SlowedPitchKept),
                         [](const auto& info) {
                             std::string n = Name(info.param);
                             n.erase(std::remove_if(n.begin(), n.end(), [](char c) { return !std::isalnum(c); }), n.end());
                             return n;
                         });

}  // namespace
