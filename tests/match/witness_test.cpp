// The audio witness on generated pairs whose tracks share a bed under different voices: a
// true list agrees everywhere, moved entries disagree and name the right uncut frame, tracks
// with no sound in common never disagree; with the cut track at PAL speed and slowed down
// again with and without keeping its pitch. Beds that repeat (clicks, a beat, a loop) give no
// verdict, not even at the truth, and never a wrong one under a bed that does not repeat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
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

// The rule that keeps repeats apart, on correlations made by hand (exclusion 2 lags).
TEST(Witness, StandsClearOnlyAboveEveryOtherPeakInReach)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        std::vector<double> rho;
        int best, exclusion;
        bool clear;
    } cases[] = {
        {"one peak, chance ones far below it", {0, 0.2, 1.0, 0.2, 0, 0, 0.1, 0.3, 0.1, 0}, 2, 2, true},
        {"a repeat at 0.8", {0, 0.2, 1.0, 0.2, 0, 0, 0.2, 0.8, 0.2, 0}, 2, 2, false},
        {"a runner-up just below half the best", {0, 0.2, 1.0, 0.2, 0, 0, 0.1, 0.48, 0.1, 0}, 2, 2, true},
        {"a runner-up just above half the best", {0, 0.2, 1.0, 0.2, 0, 0, 0.1, 0.52, 0.1, 0}, 2, 2, false},
        // Its top lies between the two lags of 0.4, at 0.6.
        {"a runner-up between two lags", {0, 0.2, 1.0, 0.2, 0, 0, 0.1, 0.4, 0.4, 0}, 2, 2, false},
        {"a high shoulder within the exclusion", {0, 0, 1.0, 0.3, 0.9, 0, 0, 0, 0, 0}, 2, 2, true},
        {"the same shoulder one lag farther out", {0, 0, 1.0, 0.3, 0.3, 0.9, 0, 0, 0, 0}, 2, 2, false},
        {"the main lobe's slopes beyond the exclusion",
         {0.1, 0.2, 0.4, 0.7, 1.0, 0.7, 0.4, 0.2, 0.1, 0.05}, 4, 2, true},
        {"a peak cut off by the end", {0, 0.2, 1.0, 0.2, 0, 0, 0, 0.1, 0.2, 0.6}, 2, 2, false},
        {"a peak cut off by the start", {0.6, 0.2, 0.1, 0, 0, 0, 0, 0.2, 1.0, 0.2}, 8, 2, false},
        {"nothing else in reach", {0.2, 1.0, 0.2}, 1, 2, true},
        {"a best below 0", {-0.5, -0.2, -0.1, -0.2, -0.5, -0.5, -0.5}, 2, 2, false},
        {"no correlation at all", {0, 0, 0, 0, 0, 0, 0}, 3, 2, false},
        {"a best that is no number", {0, 0.2, nan, 0.2, 0, 0, 0}, 2, 2, false},
        {"a best before the start", {0, 0.2, 1.0, 0.2, 0}, -1, 2, false},
        {"a best past the end", {0, 0.2, 1.0, 0.2, 0}, 5, 2, false},
        {"a negative exclusion", {0, 0.2, 1.0, 0.2, 0}, 2, -1, false},
        {"no lags", {}, 0, 2, false},
    };
    for (const auto& c : cases) EXPECT_EQ(fw::match::StandsClear(c.rho, c.best, c.exclusion), c.clear) << c.what;
}

// Beds whose every sound comes back after a period: clicks every N frames, a steady beat, a
// jingle played in a loop. Under the two tracks' different voices, the cut track fits the
// uncut one about as well a period off as at the truth, and which of the repeats comes out
// best is chance.

// `sound` (a sample value for each second from its start) played at every multiple of
// `period` seconds of the uncut film, each time for `length` seconds, added to what still
// sounds.
template <class Sound>
std::vector<float> EveryPeriod(double period, double length, Sound&& sound)
{
    std::vector<float> out(size_t(kUncutSeconds * kRate), 0.0f);
    for (int k = 0; k * period < kUncutSeconds; ++k) {
        const auto at = size_t(std::nearbyint(k * period * kRate));
        for (size_t i = 0; i < size_t(length * kRate) && at + i < out.size(); ++i)
            out[at + i] += float(sound(double(i) / kRate));
    }
    return out;
}

// The same burst of noise every time: with a short decay a click, with a longer one a hi-hat.
std::vector<float> Burst(uint64_t seed, double seconds, double decay, double level)
{
    Rng rng(seed);
    std::vector<float> b(size_t(seconds * kRate));
    for (size_t i = 0; i < b.size(); ++i) b[i] = float(level * std::exp(-double(i) / kRate / decay) * rng.Noise());
    return b;
}

float At(const std::vector<float>& s, double seconds)
{
    const auto i = size_t(seconds * kRate);
    return i < s.size() ? s[i] : 0.0f;
}

std::vector<float> Clicks(int everyFrames)
{
    const std::vector<float> click = Burst(31, 0.003, 1.0, 0.3);
    return EveryPeriod(everyFrames * kFilmFrame, 0.003, [&](double s) { return At(click, s); });
}

// A kick drum on the beat, a hi-hat half a beat later.
std::vector<float> Beat(double period)
{
    const std::vector<float> hat = Burst(32, 0.1, 0.02, 0.15);
    return EveryPeriod(period, 0.5 * period + 0.1, [&](double s) {
        return 0.3 * std::exp(-s / 0.06) * std::sin(2.0 * std::numbers::pi * 60.0 * (s + 0.01 * std::exp(-s / 0.02))) +
               (s >= 0.5 * period ? At(hat, s - 0.5 * period) : 0.0f);
    });
}

// A jingle `period` seconds long, played over and over: notes of three harmonics starting
// at uneven times, and a thump at its start.
std::vector<float> Jingle(double period)
{
    struct Note {
        double start, length, hz, level;
    };
    std::vector<Note> notes;
    Rng rng(33);
    for (double t = 0.0; t < period - 0.15;) {
        const double length = std::min(rng.Range(0.1, 0.35), period - t);
        notes.push_back({t, length, 440.0 * std::pow(2.0, (int(rng.Unit() * 24) - 12) / 12.0), rng.Range(0.05, 0.1)});
        t += length + rng.Range(0.0, 0.1);
    }
    return EveryPeriod(period, period, [&](double s) {
        double v = s < 0.25 ? 0.25 * std::exp(-s / 0.05) * std::sin(2.0 * std::numbers::pi * 70.0 * s) : 0.0;
        for (const Note& n : notes) {
            const double u = s - n.start;
            if (u < 0.0 || u >= n.length) continue;
            const double env = std::min(1.0, u / 0.01) * std::min(1.0, (n.length - u) / 0.02) * std::exp(-u / 0.3);
            for (int h = 1; h <= 3; ++h) v += n.level * env * std::sin(2.0 * std::numbers::pi * n.hz * h * u) / h;
        }
        return v;
    });
}

// A PAL-speed pair on `bed` after kTrueList, with the voices of MakePair.
Pair PairOn(const std::vector<float>& bed)
{
    Pair p;
    p.uncut = Mix(bed, Voice(21, kRate, kUncutSeconds));
    const std::vector<float> cutBed = CutBed(bed, kRate, kTrueList);
    p.cut = Mix(cutBed, Voice(22, kRate, double(cutBed.size()) / kRate));
    p.rates = {25.0, 23.976};
    return p;
}

struct Repeating {
    const char* what;
    double period;  // seconds of film
    std::vector<float> bed;
};

// Each entry of kTrueList, and each moved by one period either way (in whole frames).
template <class Check>
void ForEachEntryAndRepeat(const Repeating& r, Check&& check)
{
    const Pair p = PairOn(r.bed);
    const int period = int(std::lround(r.period / kFilmFrame));
    for (const int d : {0, period, -period}) {
        for (size_t i = 0; i < kTrueList.size(); ++i) {
            Entry e = kTrueList[i];
            e.uncutSync += d;
            const WitnessVerdict v =
                WitnessEntry(Whole(p.cut), Whole(p.uncut), p.rates, ToEntry(e), NextCut(kTrueList, i));
            SCOPED_TRACE(std::string(r.what) + ": " + Describe(e, v));
            check(d, kTrueList[i], v);
        }
    }
}

// Periods from a click every 5 frames to one every 29 (1.2 s: about ten in the analysed
// stretch, where chance decides most), and some that fall between the envelope's points.
TEST(Witness, RepeatingSoundCannotTellEvenAtTheTruth)
{
    const Repeating cases[] = {
        {"clicks every 5 frames", 5 * kFilmFrame, Clicks(5)},
        {"clicks every 12 frames", 12 * kFilmFrame, Clicks(12)},
        {"clicks every 29 frames", 29 * kFilmFrame, Clicks(29)},
        {"a beat at 120 bpm", 0.5, Beat(0.5)},
        {"a beat at 84 bpm", 60.0 / 84.0, Beat(60.0 / 84.0)},
        {"a jingle of 0.9 s in a loop", 0.9, Jingle(0.9)},
        {"a jingle of 1.3 s in a loop", 1.3, Jingle(1.3)},
    };
    for (const Repeating& c : cases) {
        ForEachEntryAndRepeat(c, [](int, const Entry&, const WitnessVerdict& v) {
            EXPECT_EQ(v.kind, WitnessVerdict::CannotTell);
            EXPECT_EQ(v.confidence, 0.0);
            EXPECT_EQ(v.frameDifference, 0);
        });
    }
}

// Under a bed that does not repeat, the repeats no longer fit as well as the truth: where a
// verdict comes it names the truth, and with the beat at half the bed's level one comes
// everywhere.
TEST(Witness, RepeatingSoundOverABedThatDoesNotIsNeverMisread)
{
    const std::vector<float> bed = Bed(11, kRate, kUncutSeconds);
    std::vector<float> softBeat = Beat(0.5);
    for (float& v : softBeat) v *= 0.5f;
    const struct {
        Repeating r;
        bool always;
    } cases[] = {
        {{"the bed and a beat at 120 bpm", 0.5, Mix(bed, Beat(0.5))}, false},
        {{"the bed and a beat at 120 bpm at half its level", 0.5, Mix(bed, softBeat)}, true},
        {{"the bed and a jingle of 1.3 s in a loop", 1.3, Mix(bed, Jingle(1.3))}, false},
    };
    for (const auto& c : cases) {
        ForEachEntryAndRepeat(c.r, [&](int d, const Entry& truth, const WitnessVerdict& v) {
            if (c.always) {
                EXPECT_NE(v.kind, WitnessVerdict::CannotTell);
            }
            if (v.kind == WitnessVerdict::CannotTell) return;
            EXPECT_EQ(v.kind, d == 0 ? WitnessVerdict::Agrees : WitnessVerdict::Disagrees);
            EXPECT_LE(std::abs(v.fittingUncutSync - truth.uncutSync), 1);
        });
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
