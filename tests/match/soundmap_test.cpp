// The sound map on generated tracks that share a bed under different voices: every stretch
// of a cut list is found with its offset to the millisecond and its change where the list
// puts it, short stretches between two cuts or after the last one included; a bed that
// repeats, or tracks that share nothing, give no map at all.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "editor/mergescript.h"
#include "match/soundmap.h"
#include "support/testutil.h"
#include "support/witnesspair.h"

namespace {

using fw::match::Envelopes;
using fw::match::kMapHop;
using fw::match::SoundMap;
using fw::match::TrackExcerpt;
using namespace fwtest::witness;

constexpr int kRate = 24000;

Envelopes EnvelopesOf(const std::vector<float>& s, double step, int64_t points)
{
    const TrackExcerpt x{s.data(), int64_t(s.size()), 0, kRate};
    bool silent = false;
    return fw::match::OnsetEnvelope(x, 0.0, step, int(points), 0.01 * step / kMapHop, fw::match::BandsFor(kRate),
                                    silent);
}

SoundMap Map(const std::vector<float>& cut, const std::vector<float>& uncut, double speed)
{
    const auto cutPoints = int64_t(double(cut.size()) / kRate * speed / kMapHop);
    const auto uncutPoints = int64_t(double(uncut.size()) / kRate / kMapHop);
    return fw::match::MapSound(EnvelopesOf(cut, kMapHop / speed, cutPoints), EnvelopesOf(uncut, kMapHop, uncutPoints),
                               speed);
}

std::string Describe(const SoundMap& m)
{
    std::ostringstream o;
    o << "status " << int(m.status) << ", covered " << m.covered << "\n";
    for (const auto& s : m.stretches)
        o << "  cut s " << s.cutFrom << "-" << s.cutTo << " (change " << s.fromLo << "-" << s.fromHi << ") offset "
          << s.offset * 1000.0 << " ms, strength " << s.strength << "\n";
    return o.str();
}

struct MapCase {
    const char* name;
    uint64_t seed;
    std::vector<Entry> list;  // at PAL speed against 23.976 fps
    int cutFrames = 0;        // where the cut track ends (frames at PAL speed); 0: with the bed
    double seconds = 60.0;    // of the bed
};

// Entries' offsets in uncut frames: UncutSync − CutSync.
TEST(SoundMap, FindsEveryStretchOfAList)
{
    const MapCase cases[] = {
        {"four entries", 3, {{1, 50, 80}, {300, 340, 440}, {600, 620, 770}, {900, 1000, 1190}}},
        // A stretch of 84 cut frames (3.4 s) between two gaps, and a one-second gap.
        {"short stretch between gaps", 5, {{1, 10, 10}, {400, 420, 444}, {484, 500, 668}, {1000, 1010, 1200}}},
        {"gap of two frames", 9, {{1, 20, 25}, {500, 520, 527}}},
        // Ten frames (0.4 s) after the last cut the track ends: too short for a block of its
        // own, and the stretch before must not run on over it. Found by the bed's hits in
        // those ten frames alone, so only where the bed has a few.
        {"cut just before the end", 12, {{1, 20, 25}, {1300, 1310, 1322}}, 1309},
        // Eight minutes: more than the map keeps of a track at a time, so what it looks at
        // again is made again, and a first stretch of six minutes, longer than one look.
        {"longer than what the map keeps", 21, {{1, 50, 80}, {9000, 9010, 9200}, {10500, 10520, 10760}}, 0, 480.0},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> bed = Bed(c.seed, kRate, c.seconds);
        const std::vector<float> uncut = Mix(bed, Voice(c.seed + 100, kRate, c.seconds));
        std::vector<float> cut = CutBed(bed, kRate, c.list);
        cut = Mix(cut, Voice(c.seed + 200, kRate, c.seconds));
        if (c.cutFrames) cut.resize(size_t(std::llround(c.cutFrames * kPalFrame * kRate)));
        const double speed = kFilmFrame / kPalFrame;
        const SoundMap m = Map(cut, uncut, speed);
        ASSERT_EQ(m.status, SoundMap::Ok) << Describe(m);
        ASSERT_EQ(m.stretches.size(), c.list.size()) << Describe(m);
        for (size_t i = 0; i < c.list.size(); ++i) {
            const Entry& e = c.list[i];
            const double offset = (e.uncutSync - e.cutSync) * kFilmFrame;
            EXPECT_NEAR(m.stretches[i].offset, offset, 0.004) << i << "\n" << Describe(m);
            if (i == 0) continue;
            // The pictures look for each change up to 30 frames (1.2 s) beyond the sound's range.
            const double change = (e.cut - 1) * kPalFrame;
            EXPECT_LE(m.stretches[i].fromLo, change + 1.2) << i << "\n" << Describe(m);
            EXPECT_GE(m.stretches[i].fromHi, change - 1.2) << i << "\n" << Describe(m);
        }
    }
}

TEST(SoundMap, NothingSharedGivesNoMap)
{
    const std::vector<float> uncut = Mix(Bed(1, kRate, 40.0), Voice(2, kRate, 40.0));
    const std::vector<float> cut = Mix(Bed(3, kRate, 38.0), Voice(4, kRate, 38.0));
    const SoundMap m = Map(cut, uncut, kFilmFrame / kPalFrame);
    EXPECT_EQ(m.status, SoundMap::NoSharedSound) << Describe(m);
}

// The map of two files tells its progress forward only, to the end, and stops where it is
// told to, at any stage of it.
TEST(SoundMap, FilesTellProgressForwardAndStopWhenCancelled)
{
    const std::vector<Entry> list = {{1, 50, 80}, {300, 340, 440}, {600, 620, 770}, {900, 1000, 1190}};
    const std::vector<float> bed = Bed(3, kRate, 60.0);
    const std::vector<float> uncut = Mix(bed, Voice(103, kRate, 60.0));
    const std::vector<float> cut = Mix(CutBed(bed, kRate, list), Voice(203, kRate, 60.0));
    fwtest::TempDir dir;
    auto write = [&](const std::string& name, const std::vector<float>& s) {
        std::vector<int16_t> pcm(s.size());
        for (size_t i = 0; i < s.size(); ++i) pcm[i] = int16_t(std::clamp(std::lround(s[i] * 16384.0), -32768L, 32767L));
        const std::string path = dir.path() + "/" + name;
        fwtest::WriteWav16(path, kRate, 1, pcm);
        return path;
    };
    const std::string cutWav = write("cut.wav", cut), uncutWav = write("uncut.wav", uncut);
    const fw::match::WitnessRates rates{25.0, 24000.0 / 1001.0};

    std::vector<int> told;
    const SoundMap m = fw::match::MapSoundFiles(cutWav, uncutWav, rates, [&](int p) { told.push_back(p); });
    ASSERT_EQ(m.status, SoundMap::Ok) << Describe(m);
    EXPECT_EQ(m.stretches.size(), list.size()) << Describe(m);
    ASSERT_FALSE(told.empty());
    EXPECT_GE(told.front(), 0);
    EXPECT_EQ(told.back(), 1000);
    for (size_t i = 1; i < told.size(); ++i) EXPECT_GT(told[i], told[i - 1]) << i;

    for (int stopAt : {100, 250, 450, 700, 900}) {
        SCOPED_TRACE(stopAt);
        std::atomic<bool> cancel{false};
        int last = -1;
        const SoundMap c = fw::match::MapSoundFiles(
            cutWav, uncutWav, rates,
            [&](int p) {
                last = p;
                if (p >= stopAt) cancel = true;
            },
            &cancel);
        EXPECT_EQ(c.status, SoundMap::Cancelled) << Describe(c);
        EXPECT_TRUE(c.stretches.empty());
        EXPECT_LT(last, 1000);
    }
}

}  // namespace
