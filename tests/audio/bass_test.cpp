// The audio output and its thin 2.x form: handles, conversions, the play clock on the null
// backend and on SDL's dummy driver, the fallback without a device and the exact mix (SDL's
// disk output).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/bass.h"
#include "audio/null_backend.h"
#include "audio/output.h"
#include "audio/sdl_backend.h"
#include "support/testutil.h"

namespace {

using namespace audio::bass;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Every test leaves the driver at the test run's dummy output. `out` is a clock without a
// device unless a test opens another output.
class Bass : public ::testing::Test {
protected:
    void TearDown() override
    {
        out.reset();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
    }
    void OpenSdl() { out = std::make_unique<audio::Output>(audio::OpenSdlBackend(44100)); }
    // A WAV of `frames` sample frames: channel c of frame i holds (i * 7 + c * 1000) mod
    // 20000, a value that tells the frame's place.
    std::string Wav(const std::string& name, int rate, int channels, int frames)
    {
        std::vector<int16_t> s(size_t(frames) * size_t(channels));
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                s[size_t(i) * size_t(channels) + size_t(c)] = int16_t((i * 7 + c * 1000) % 20000);
        const std::string path = dir.file(name);
        fwtest::WriteWav16(path, rate, channels, s);
        return path;
    }
    HSTREAM Open(const std::string& path) { return BASS_StreamCreateFile(*out, 0, path.c_str(), 0, 0, 0); }
    double Seconds(HSTREAM h) { return BASS_ChannelBytes2Seconds(*out, h, BASS_ChannelGetPosition(*out, h)); }
    void ExpectRealTimeClock(HSTREAM h);
    void ExpectEveryCallIgnores(DWORD h);

    fwtest::TempDir dir;
    std::unique_ptr<audio::Output> out = std::make_unique<audio::Output>(std::make_unique<audio::NullBackend>(44100));
};

// Least-squares slope of y over x: a rate that a stall at either end of the measurement
// (a late callback on a loaded machine) does not skew.
double Slope(const std::vector<std::pair<double, double>>& xy)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : xy) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const auto n = double(xy.size());
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// Waits until `done` holds or `limit` passes; true when it held.
template <class F>
bool WaitFor(F done, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

void Bass::ExpectEveryCallIgnores(DWORD h)
{
    SCOPED_TRACE(h);
    EXPECT_EQ(BASS_ChannelPlay(*out, h, 0), 0);
    EXPECT_EQ(BASS_ChannelPlay(*out, h, 1), 0);
    EXPECT_EQ(BASS_ChannelStop(*out, h), 0);
    EXPECT_EQ(BASS_ChannelGetPosition(*out, h), 0u);
    EXPECT_EQ(BASS_ChannelSetPosition(*out, h, 4000), 0);
    EXPECT_EQ(BASS_ChannelBytes2Seconds(*out, h, 176400), 0.0);
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(*out, h, 1.0f), 0u);
    EXPECT_EQ(BASS_ChannelSetAttributes(*out, h, -1, 50, -101), 0);
    DWORD freq = 7, volume = 7;
    int pan = 7;
    EXPECT_EQ(BASS_ChannelGetAttributes(*out, h, &freq, &volume, &pan), 0);
    EXPECT_EQ(freq + volume + DWORD(pan), 21u) << "left alone";
    EXPECT_EQ(BASS_StreamFree(*out, h), 0);
}

TEST_F(Bass, HandleZeroUnknownAndFreedHandlesAreIgnored)
{
    ExpectEveryCallIgnores(0);
    ExpectEveryCallIgnores(12345);
    const HSTREAM h = Open(Wav("a.wav", 44100, 2, 4410));
    ASSERT_NE(h, 0u);
    EXPECT_EQ(BASS_ChannelPlay(*out, h, 0), 1);
    EXPECT_EQ(BASS_StreamFree(*out, h), 1);  // freeing a playing stream
    ExpectEveryCallIgnores(h);
    const HSTREAM next = Open(Wav("b.wav", 44100, 2, 4410));
    EXPECT_GT(next, h);  // handles are not reused
}

TEST_F(Bass, StreamsThatCannotBeOpenedAreZero)
{
    const std::string good = Wav("good.wav", 44100, 2, 441);
    fwtest::WriteFile(dir.file("text.wav"), "this is not audio\r\n");
    fwtest::WriteFile(dir.file("empty.wav"), "");
    EXPECT_EQ(Open(dir.file("missing.wav")), 0u);
    EXPECT_EQ(Open(dir.file("text.wav")), 0u);
    EXPECT_EQ(Open(dir.file("empty.wav")), 0u);
    EXPECT_EQ(Open(dir.path()), 0u) << "a folder";
    EXPECT_EQ(BASS_StreamCreateFile(*out, 0, nullptr, 0, 0, 0), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(*out, 1, good.c_str(), 0, 0, 0), 0u) << "memory streams are not offered";
    EXPECT_EQ(BASS_StreamCreateFile(*out, 0, good.c_str(), 44, 0, 0), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(*out, 0, good.c_str(), 0, 100, 0), 0u);
    EXPECT_NE(Open(good), 0u);
}

TEST_F(Bass, BytesAndSecondsFollowTheDecodedForm)
{
    struct Case {
        int rate, channels;
    };
    for (const Case c : {Case{8000, 1}, Case{22050, 1}, Case{44100, 2}, Case{48000, 2}, Case{96000, 6}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        const HSTREAM h = Open(Wav("f" + std::to_string(c.rate) + ".wav", c.rate, c.channels, 100));
        ASSERT_NE(h, 0u);
        const QWORD perSecond = QWORD(c.rate) * QWORD(c.channels) * 2;
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(*out, h, 1.0f), perSecond);
        EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(*out, h, perSecond * 3), 3.0);
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(*out, h, -1.0f), 0u);
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(*out, h, NAN), 0u);
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(*out, h, 0.0f), 0u);
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(*out, h, 1e30f) % QWORD(c.channels * 2), 0u) << "huge stays whole frames";
        // Every millisecond position of the first 8192 s survives the trip through a float,
        // bytes and back: the ends, every value of the first second and of the last, and a
        // sample in between.
        std::vector<int64_t> ms;
        for (int64_t v = 0; v < 1000; ++v) ms.push_back(v);
        for (int64_t v = 8191000; v < 8192000; ++v) ms.push_back(v);
        std::mt19937 rng(uint32_t(c.rate));
        for (int i = 0; i < 20000; ++i) ms.push_back(std::uniform_int_distribution<int64_t>(0, 8191999)(rng));
        int bad = 0;
        for (const int64_t v : ms) {
            const QWORD bytes = BASS_ChannelSeconds2Bytes(*out, h, float(double(v) / 1000.0));
            const double back = std::nearbyint(BASS_ChannelBytes2Seconds(*out, h, bytes) * 1000.0);
            if (bytes % QWORD(c.channels * 2) != 0 || int64_t(back) != v) {
                if (++bad < 5)
                    ADD_FAILURE() << v << " ms -> " << bytes << " bytes -> " << back << " ms";
            }
        }
        EXPECT_EQ(bad, 0);
    }
}

TEST_F(Bass, PositionsAreWholeFramesWithinTheStream)
{
    const HSTREAM h = Open(Wav("a.wav", 44100, 2, 44100));  // 1 s, 176400 bytes
    ASSERT_NE(h, 0u);
    EXPECT_EQ(BASS_ChannelGetPosition(*out, h), 0u);
    struct Case {
        QWORD set, get;
    };
    for (const Case c : {Case{4000, 4000}, Case{4003, 4000}, Case{176399, 176396}, Case{176400, 176400},
                         Case{999999999, 176400}, Case{0, 0}}) {
        EXPECT_EQ(BASS_ChannelSetPosition(*out, h, c.set), 1);
        EXPECT_EQ(BASS_ChannelGetPosition(*out, h), c.get) << c.set;
    }
}

// The clock runs at real-time rate (allow a few percent: a loaded machine delays the
// clock's looks), never goes back, stops where it is and continues from there.
void Bass::ExpectRealTimeClock(HSTREAM h)
{
    ASSERT_EQ(BASS_ChannelSetPosition(*out, h, BASS_ChannelSeconds2Bytes(*out, h, 0.5f)), 1);
    std::this_thread::sleep_for(100ms);  // let the decoder fill ahead
    EXPECT_DOUBLE_EQ(Seconds(h), 0.5) << "a stopped stream stays";
    ASSERT_EQ(BASS_ChannelPlay(*out, h, 0), 1);
    std::this_thread::sleep_for(200ms);
    const auto t0 = Clock::now();
    const double p0 = Seconds(h);
    double last = p0;
    bool monotonic = true;
    std::vector<std::pair<double, double>> samples;
    while (Clock::now() - t0 < 2s) {
        std::this_thread::sleep_for(3ms);
        const double p = Seconds(h);
        samples.emplace_back(std::chrono::duration<double>(Clock::now() - t0).count(), p);
        monotonic = monotonic && p >= last;
        last = p;
    }
    const double p1 = Seconds(h);
    EXPECT_TRUE(monotonic);
    EXPECT_GT(p0, 0.5);
    EXPECT_NEAR(Slope(samples), 1.0, 0.05) << p0 << " .. " << p1 << " in 2 s";

    ASSERT_EQ(BASS_ChannelStop(*out, h), 1);
    const QWORD stopped = BASS_ChannelGetPosition(*out, h);
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(*out, h, stopped), p1, 0.1);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(BASS_ChannelGetPosition(*out, h), stopped) << "a stopped stream keeps its place";
    ASSERT_EQ(BASS_ChannelPlay(*out, h, 0), 1);
    std::this_thread::sleep_for(300ms);
    const double resumed = Seconds(h);
    EXPECT_GT(resumed, BASS_ChannelBytes2Seconds(*out, h, stopped) + 0.1);
    EXPECT_LT(resumed, BASS_ChannelBytes2Seconds(*out, h, stopped) + 0.6) << "continues, does not rewind or jump";
    ASSERT_EQ(BASS_ChannelPlay(*out, h, 1), 1);  // restart
    EXPECT_LT(Seconds(h), 0.1);
}

// On the null backend (the fixture's) and on SDL's dummy driver, which the test run names.
TEST_F(Bass, TheClockRunsAtRealTimeRate)
{
    for (const bool sdl : {false, true}) {
        SCOPED_TRACE(sdl ? "SDL dummy" : "null");
        if (sdl) {
            OpenSdl();
            EXPECT_TRUE(out->device()) << "a driver asked for by name is a device";
        } else {
            EXPECT_FALSE(out->device());
        }
        const HSTREAM h = Open(Wav("a.wav", 44100, 2, 44100 * 4));
        ASSERT_NE(h, 0u);
        ExpectRealTimeClock(h);
    }
}

TEST_F(Bass, AStreamAtAnotherRateRunsInItsOwnTime)
{
    const HSTREAM h = Open(Wav("a.wav", 22050, 1, 22050 * 4));
    ASSERT_NE(h, 0u);
    ExpectRealTimeClock(h);
}

TEST_F(Bass, WithoutASoundDeviceTheClockStillRuns)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    OpenSdl();
    EXPECT_FALSE(out->device());
    EXPECT_EQ(out->rate(), 44100);
    const HSTREAM h = Open(Wav("a.wav", 48000, 2, 48000 * 4));
    ASSERT_NE(h, 0u);
    ExpectRealTimeClock(h);
}

TEST_F(Bass, ANewOutputHasNoStreams)
{
    const HSTREAM h = Open(Wav("a.wav", 44100, 2, 4410));
    ASSERT_NE(h, 0u);
    ASSERT_EQ(BASS_ChannelPlay(*out, h, 0), 1);
    EXPECT_TRUE(WaitFor([&] { return BASS_ChannelGetPosition(*out, h) > 0; }, 2s));
    // Destroyed while a stream plays, and a new one in its place.
    out = std::make_unique<audio::Output>(std::make_unique<audio::NullBackend>(44100));
    ExpectEveryCallIgnores(h);
}

TEST_F(Bass, TheEndStopsThePositionAtTheLength)
{
    for (const int rate : {44100, 32000}) {
        SCOPED_TRACE(rate);
        const int frames = rate / 4;
        const HSTREAM h = Open(Wav("e" + std::to_string(rate) + ".wav", rate, 2, frames));
        ASSERT_NE(h, 0u);
        const QWORD length = QWORD(frames) * 4;
        ASSERT_EQ(BASS_ChannelPlay(*out, h, 0), 1);
        EXPECT_TRUE(WaitFor([&] { return BASS_ChannelGetPosition(*out, h) == length; }, 3s))
            << BASS_ChannelGetPosition(*out, h) << " of " << length;
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(BASS_ChannelGetPosition(*out, h), length);
        // Moving back plays again.
        ASSERT_EQ(BASS_ChannelSetPosition(*out, h, 0), 1);
        EXPECT_TRUE(WaitFor([&] { return BASS_ChannelGetPosition(*out, h) == length; }, 3s));
        // Beyond the end: stays at the length.
        ASSERT_EQ(BASS_ChannelSetPosition(*out, h, length * 2), 1);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(BASS_ChannelGetPosition(*out, h), length);
        BASS_StreamFree(*out, h);
    }
}

int16_t Rint16(int64_t num)  // num / 100 to nearest, halves to even, clamped to 16 bits
{
    int64_t q = num / 100, r = num % 100;
    if (r < 0) {
        r += 100;
        --q;
    }
    if (r > 50 || (r == 50 && (q & 1) != 0))
        ++q;
    return int16_t(std::clamp<int64_t>(q, -32768, 32767));
}

// SDL's disk output writes every mixed sample to a file, in real time: two streams at their
// volumes must give exactly the sum of sample × volume / 100, rounded and clipped.
TEST_F(Bass, TwoStreamsAreMixedExactlyAtTheirVolumes)
{
    const std::string recorded = dir.file("out.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", recorded.c_str(), 1);
    OpenSdl();
    ASSERT_TRUE(out->device()) << "the disk output opens";

    // a: left full-range noise with its first sample non-zero, right silent; b: both
    // channels noise with every right sample well away from 0. Where a is loud, a + 0.3 b
    // clips.
    const int na = 44100 / 4, nb = 44100 / 5;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> any(-32768, 32767), away(300, 32767);
    std::vector<int16_t> a(size_t(na) * 2), b(size_t(nb) * 2);
    for (int i = 0; i < na; ++i) {
        a[size_t(2 * i)] = int16_t(i == 0 ? 12345 : any(rng));
        a[size_t(2 * i + 1)] = 0;
    }
    for (int i = 0; i < nb; ++i) {
        b[size_t(2 * i)] = int16_t(any(rng));
        const int r = away(rng);
        b[size_t(2 * i + 1)] = int16_t(i % 2 ? r : -r);
    }
    fwtest::WriteWav16(dir.file("a.wav"), 44100, 2, a);
    fwtest::WriteWav16(dir.file("b.wav"), 44100, 2, b);
    const HSTREAM ha = Open(dir.file("a.wav")), hb = Open(dir.file("b.wav"));
    ASSERT_NE(ha, 0u);
    ASSERT_NE(hb, 0u);
    const int va = 100, vb = 30;
    EXPECT_EQ(BASS_ChannelSetAttributes(*out, ha, -1, 250, -101), 1);  // clamped to 100
    EXPECT_EQ(BASS_ChannelSetAttributes(*out, hb, -1, vb, -101), 1);
    EXPECT_EQ(BASS_ChannelSetAttributes(*out, hb, -1, -1, -101), 1);   // -1 keeps 30
    DWORD freq = 0, volume = 0;
    int pan = 5;
    EXPECT_EQ(BASS_ChannelGetAttributes(*out, ha, &freq, &volume, &pan), 1);
    EXPECT_EQ(freq, 44100u);
    EXPECT_EQ(volume, 100u);
    EXPECT_EQ(pan, 0);
    EXPECT_EQ(BASS_ChannelGetAttributes(*out, hb, nullptr, &volume, nullptr), 1);
    EXPECT_EQ(volume, 30u);
    std::this_thread::sleep_for(150ms);                          // decoded ahead
    ASSERT_EQ(BASS_ChannelPlay(*out, ha, 0), 1);
    ASSERT_EQ(BASS_ChannelPlay(*out, hb, 0), 1);
    EXPECT_TRUE(WaitFor([&] {
        return BASS_ChannelGetPosition(*out, ha) == QWORD(na) * 4 && BASS_ChannelGetPosition(*out, hb) == QWORD(nb) * 4;
    }, 5s));
    std::this_thread::sleep_for(60ms);
    out.reset();  // closes the file

    const std::string raw = fwtest::ReadFile(recorded);
    ASSERT_EQ(raw.size() % 4, 0u);
    std::vector<int16_t> got(raw.size() / 2);
    std::memcpy(got.data(), raw.data(), raw.size());
    const auto frames = int64_t(got.size() / 2);
    int64_t sa = -1, sb = -1;
    for (int64_t i = 0; i < frames && (sa < 0 || sb < 0); ++i) {
        if (sa < 0 && got[size_t(2 * i)] != 0)
            sa = i;
        if (sb < 0 && got[size_t(2 * i + 1)] != 0)
            sb = i;
    }
    ASSERT_GE(sa, 0);
    ASSERT_GE(sb, sa) << "b was started after a";
    int64_t wrong = 0;
    for (int64_t i = 0; i < frames; ++i) {
        int64_t l = 0, r = 0;
        if (i >= sa && i < sa + na)
            l += int64_t(a[size_t(2 * (i - sa))]) * va;
        if (i >= sb && i < sb + nb) {
            l += int64_t(b[size_t(2 * (i - sb))]) * vb;
            r += int64_t(b[size_t(2 * (i - sb) + 1)]) * vb;
        }
        if (got[size_t(2 * i)] != Rint16(l) || got[size_t(2 * i + 1)] != Rint16(r)) {
            if (++wrong < 5)
                ADD_FAILURE() << "frame " << i << ": " << got[size_t(2 * i)] << ", " << got[size_t(2 * i + 1)]
                              << " instead of " << Rint16(l) << ", " << Rint16(r);
        }
    }
    EXPECT_EQ(wrong, 0) << "a from frame " << sa << ", b from frame " << sb << " of " << frames;
    EXPECT_GE(frames, sb + nb);
}

}  // namespace
