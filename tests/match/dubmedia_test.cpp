// The generated dubbed pairs (dubmedia.h) themselves: made again they are the same frame for
// frame and byte for byte, and their files agree with the truth they come with (frame
// counts, track lengths, the picture each cut frame shows, the bed each cut frame plays).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/videomedia.h"
#include "tests/match/dubmedia.h"

namespace {

using fwtest::match::DubCase;
using fwtest::match::DubCases;
using fwtest::match::DubCaseName;
using fwtest::match::DubPair;
using fwtest::match::DubPairFiles;


std::string ParamName(const ::testing::TestParamInfo<DubCase>& info) { return DubCaseName(info.param); }

// One case of every kind: making a pair twice costs as much as making it once.
std::vector<DubCase> OneSeedOfEachKind()
{
    std::vector<DubCase> cases;
    for (const DubCase& c : DubCases())
        if (std::none_of(cases.begin(), cases.end(), [&](const DubCase& k) { return k.kind == c.kind; }))
            cases.push_back(c);
    return cases;
}

class DubMediaRemade : public ::testing::TestWithParam<DubCase> {};

// No outcome of a finder test may depend on which generation of a pair a run got.
TEST_P(DubMediaRemade, IsTheSameFrameForFrameAndByteForByte)
{
    const DubPairFiles shared = DubPair(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    fwtest::TempDir dir;
    fwtest::match::MakeDubPairFiles(GetParam(), dir.path());
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(fwtest::match::FrameChecksums(dir.file("cut.ts")), fwtest::match::FrameChecksums(shared.cutVideo));
    EXPECT_EQ(fwtest::match::FrameChecksums(dir.file("uncut.mkv")), fwtest::match::FrameChecksums(shared.uncutVideo));
    EXPECT_TRUE(fwtest::ReadFile(dir.file("cut.wav")) == fwtest::ReadFile(shared.cutWav)) << "cut.wav differs";
    EXPECT_TRUE(fwtest::ReadFile(dir.file("uncut.wav")) == fwtest::ReadFile(shared.uncutWav)) << "uncut.wav differs";
}

INSTANTIATE_TEST_SUITE_P(Kinds, DubMediaRemade, ::testing::ValuesIn(OneSeedOfEachKind()), ParamName);

struct WavHeader {
    int rate = 0, channels = 0, bits = 0;
    int64_t frames = 0;  // sample frames
};

// The format and length of a canonical PCM WAV file; all zero when it is none.
WavHeader ReadWavHeader(const std::string& bytes)
{
    auto u16 = [&](size_t at) { return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    WavHeader h;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0 ||
        bytes.compare(36, 4, "data") != 0 || u16(20) != 1)
        return {};
    h.channels = int(u16(22));
    h.rate = int(u32(24));
    h.bits = int(u16(34));
    if (h.channels <= 0 || h.bits != 16 || u32(40) != bytes.size() - 44) return {};
    h.frames = int64_t(u32(40)) / (2 * h.channels);
    return h;
}

// The pictures of `video` as 128x72 gray frames, one string of bytes.
std::string GrayFrames(const std::string& video)
{
    std::string out, err;
    const int rc = fwtest::match::RunFor({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", video, "-map", "0:v", "-vf",
                                          "scale=128:72:flags=area,format=gray", "-f", "rawvideo", "-"},
                                         fwtest::match::kTimeoutMs, &out, &err);
    EXPECT_EQ(rc, 0) << err;
    return out;
}

constexpr int kW = 128, kH = 72;

// Mean absolute difference of two gray frames, leaving out the cut version's logo.
double Difference(const uint8_t* a, const uint8_t* b)
{
    int64_t sum = 0, n = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (x >= 100 && y < 14) continue;
            sum += std::abs(int(a[y * kW + x]) - int(b[y * kW + x]));
            ++n;
        }
    return double(sum) / double(n);
}

class DubTruth : public ::testing::TestWithParam<DubCase> {};

TEST_P(DubTruth, FrameCountsAndTrackLengthsMatchIt)
{
    const DubPairFiles p = DubPair(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    const fwtest::match::DubPlan plan = fwtest::match::MakeDubPlan(GetParam());
    EXPECT_EQ(p.sharedSound, GetParam().kind != fwtest::match::DubKind::Unshared);
    const auto lines = [](const std::string& s) { return int64_t(std::count(s.begin(), s.end(), '\n')); };
    const int64_t cutFrames = lines(fwtest::match::FrameChecksums(p.cutVideo));
    const int64_t uncutFrames = lines(fwtest::match::FrameChecksums(p.uncutVideo));
    EXPECT_EQ(cutFrames, int64_t(p.cutToUncut.size()));
    EXPECT_EQ(uncutFrames, plan.masterFrames);
    // Film frames in film order, each shown once, lacking exactly the removed ones.
    int last = -1;
    int64_t shown = 0;
    for (size_t i = 0; i < p.cutToUncut.size(); ++i) {
        const int m = p.cutToUncut[i];
        if (m < 0) continue;
        EXPECT_GT(m, last) << "cut frame " << i;
        EXPECT_LT(m, uncutFrames) << "cut frame " << i;
        last = m;
        ++shown;
    }
    int64_t removed = 0;
    for (const auto& [a, b] : plan.removed) removed += b - a;
    EXPECT_EQ(shown + removed, plan.masterFrames);

    const WavHeader cut = ReadWavHeader(fwtest::ReadFile(p.cutWav));
    const WavHeader uncut = ReadWavHeader(fwtest::ReadFile(p.uncutWav));
    for (const WavHeader& h : {cut, uncut}) {
        EXPECT_EQ(h.rate, 48000);
        EXPECT_EQ(h.channels, 2);
        EXPECT_EQ(h.bits, 16);
    }
    // Within a frame of the video at its rate: 1/25 s for the cut one, 1001/24000 s uncut.
    EXPECT_LT(std::abs(cut.frames - cutFrames * 1920), 1920) << cut.frames << " samples, " << cutFrames << " frames";
    EXPECT_LT(std::abs(uncut.frames - uncutFrames * 2002), 2002) << uncut.frames << " samples, " << uncutFrames
                                                                 << " frames";
}

// Among the uncut frames near the one the truth names, the named one looks most like each
// cut frame, up to what grain and coding leave: on these pairs the named frame is never more
// than 0.2 gray levels further away than the nearest, while a truth one frame off is more
// than 10 levels off somewhere in every pair (a moving picture shows it).
TEST_P(DubTruth, EachCutFrameShowsTheUncutFrameItNames)
{
    const DubPairFiles p = DubPair(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    const std::string cut = GrayFrames(p.cutVideo), uncut = GrayFrames(p.uncutVideo);
    constexpr size_t size = size_t(kW) * kH;
    ASSERT_EQ(cut.size(), p.cutToUncut.size() * size);
    const auto* c = reinterpret_cast<const uint8_t*>(cut.data());
    const auto* u = reinterpret_cast<const uint8_t*>(uncut.data());
    const int uncutFrames = int(uncut.size() / size);
    constexpr int kNear = 12;
    for (size_t i = 0; i < p.cutToUncut.size(); ++i) {
        const int m = p.cutToUncut[i];
        if (m < 0) continue;
        ASSERT_LT(m, uncutFrames);
        const double named = Difference(c + i * size, u + size_t(m) * size);
        double best = named;
        int bestFrame = m;
        for (int j = std::max(0, m - kNear); j <= std::min(uncutFrames - 1, m + kNear); ++j) {
            const double dj = Difference(c + i * size, u + size_t(j) * size);
            if (dj < best) {
                best = dj;
                bestFrame = j;
            }
        }
        EXPECT_LE(named, best + 0.5) << "cut frame " << i << " names uncut frame " << m << " (difference " << named
                                     << ") but looks like " << bestFrame << " (" << best << ")";
    }
}

// Linear interpolation of `bed` at sample position `u`.
double At(const std::vector<float>& bed, double u)
{
    const auto k = size_t(u);
    const double f = u - double(k);
    return (1.0 - f) * bed[k] + f * bed[k + 1];
}

// Halfway through each film frame of the cut version, its bed plays the bed the uncut
// track has halfway through the master frame the truth names, at 23.976 fps as the
// merge script counts (CutBed).
TEST_P(DubTruth, EachCutFramePlaysTheBedOfItsUncutFrame)
{
    const fwtest::match::DubPlan plan = fwtest::match::MakeDubPlan(GetParam());
    const std::vector<int> map = fwtest::match::DubCutToMaster(plan);
    const fwtest::match::DubBeds beds = fwtest::match::MakeDubBeds(plan);
    const double filmFrame = fwtest::witness::kFilmFrame * fwtest::match::kDubRate;
    for (size_t ch = 0; ch < 2; ++ch) {
        ASSERT_EQ(beds.cut[ch].size(), map.size() * 1920);
        ASSERT_EQ(beds.uncut[ch].size(), size_t(plan.masterFrames) * 2002);
        if (plan.sharedSound) {
            EXPECT_TRUE(beds.followed[ch] == beds.uncut[ch]);
        }
        for (size_t i = 0; i < map.size(); ++i) {
            if (map[i] < 0) continue;
            const double u = (map[i] + 0.5) * filmFrame;
            if (u + 1 >= double(beds.followed[ch].size())) continue;
            ASSERT_NEAR(beds.cut[ch][i * 1920 + 960], At(beds.followed[ch], u), 1e-4)
                << "channel " << ch << ", cut frame " << i << ", master frame " << map[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, DubTruth, ::testing::ValuesIn(DubCases()), ParamName);

}  // namespace
