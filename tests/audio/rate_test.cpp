// Playing keeps its rate: clicks on a grid in a file at another rate than the output come out
// on the same grid, in the resampler itself and in what the output really plays (recorded
// through SDL's disk driver while two streams play, as both panes of the editor do).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/decoder.h"
#include "audio/output.h"
#include "audio/sdl_backend.h"
#include "support/clicks.h"
#include "support/testutil.h"

namespace {

constexpr double kSpacing = 0.5;  // seconds between the clicks of the grid
constexpr int kLevel = 16000;     // a click: 2 ms at this level; found at half of it

// A stereo WAV of `seconds` at `rate` with a click every kSpacing seconds on `channel` and
// silence on the other, each click starting on the sample frame nearest to its grid time.
void WriteClicks(const std::string& path, int rate, int seconds, int channel)
{
    std::vector<int16_t> s(size_t(rate) * size_t(seconds) * 2, 0);
    const int length = rate / 500;
    for (int k = 0; k * kSpacing < seconds - 0.01; ++k) {
        const auto start = int64_t(std::nearbyint(k * kSpacing * rate));
        for (int64_t i = start; i < start + length && i < int64_t(rate) * seconds; ++i)
            s[size_t(i * 2 + channel)] = kLevel;
    }
    fwtest::WriteWav16(path, rate, 2, s);
}

struct Fit {
    double ppm = 0;        // (grid spacing / spacing of the onsets − 1) × 10⁶; above 0: early
    double scatter = 0;    // largest distance of an interval from the measured one, in seconds
    size_t clicks = 0;
    size_t intervals = 0;  // between neighbouring clicks, dropouts left out
    size_t dropouts = 0;
};

// The rate of the onsets against the grid, from the intervals between neighbouring clicks.
// An interval more than 1 % off the grid's spacing holds a dropout (a loaded machine kept
// the mixer waiting for decoded audio, and silence was played): it says nothing about the
// rate and is left out. The kept intervals add up to the time between their clicks, so the
// rounding of the onsets to whole samples does not add up over them.
Fit FitGrid(const std::vector<double>& onsets, int rate)
{
    Fit f;
    f.clicks = onsets.size();
    const double spacing = kSpacing * rate;
    double sum = 0;
    std::vector<double> kept;
    for (size_t k = 0; k + 1 < onsets.size(); ++k) {
        const double d = std::nearbyint((onsets[k + 1] - onsets[k]) * rate);
        if (std::abs(d - spacing) > spacing / 100) {
            ++f.dropouts;
            continue;
        }
        kept.push_back(d);
        sum += d;
    }
    f.intervals = kept.size();
    if (kept.empty())
        return f;
    const double measured = sum / double(kept.size());
    f.ppm = (spacing / measured - 1.0) * 1e6;
    for (const double d : kept)
        f.scatter = std::max(f.scatter, std::abs(d - measured) / rate);
    return f;
}

// One channel's onsets in interleaved stereo.
std::vector<double> Onsets(const std::vector<int16_t>& stereo, int channel, int rate)
{
    const size_t frames = stereo.size() / 2;
    if (frames == 0)
        return {};
    return fwtest::FindClicks(stereo.data() + channel, frames - size_t(channel), 2, rate, kLevel / 2);
}

// The resampler alone, read in uneven pieces: each click lands on its grid time, within the
// resolution of the two rates, over half a minute; the length is the file's length in output
// frames.
TEST(Rate, TheResamplerKeepsTheGrid)
{
    fwtest::TempDir dir;
    struct Case {
        int from, to;
    };
    for (const Case c : {Case{48000, 44100}, Case{44100, 48000}, Case{22050, 44100}, Case{32000, 44100}}) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        const int seconds = 30;
        const std::string path = dir.file(std::to_string(c.from) + ".wav");
        WriteClicks(path, c.from, seconds, 0);
        auto d = audio::Decoder::Open(path, c.to);
        ASSERT_NE(d, nullptr);
        // From the start, and after a seek between two clicks.
        for (const int64_t from : {int64_t(0), int64_t(c.from) * 10 + c.from / 4}) {
            d->Seek(from);
            std::vector<int16_t> out;
            std::vector<float> piece(size_t(5000) * 2);
            for (int i = 0;; ++i) {
                const int n = d->Read(piece.data(), 1 + (i * 997) % 5000);
                if (n == 0)
                    break;
                for (int j = 0; j < 2 * n; ++j)
                    out.push_back(int16_t(std::clamp(std::nearbyint(piece[size_t(j)]), -32768.0f, 32767.0f)));
            }
            const double ratio = double(c.to) / double(c.from);
            EXPECT_NEAR(double(out.size() / 2), double(int64_t(c.from) * seconds - from) * ratio, 1.0);
            const std::vector<double> onsets = Onsets(out, 0, c.to);
            const double first = std::ceil(double(from) / c.from / kSpacing) * kSpacing;  // grid time of the first click
            ASSERT_EQ(onsets.size(), size_t(std::lround((seconds - first) / kSpacing)));
            for (size_t k = 0; k < onsets.size(); ++k) {
                const double grid = first + double(k) * kSpacing - double(from) / c.from;
                // A step's half-level crossing lies half a source sample before it; the
                // output finds it within one of its own samples.
                EXPECT_NEAR(onsets[k], grid, 0.5 / c.from + 1.0 / c.to) << "click " << k;
            }
        }
    }
}

// What the output plays, recorded: two 48 kHz streams on the 44.1 kHz output, one click
// track on each channel, in real time through SDL's disk driver.
TEST(Rate, PlayingKeepsTheRateOfTwoStreams)
{
    fwtest::TempDir dir;
    const std::string raw = dir.file("out.raw");
    struct DiskDriver {  // for this test only, whatever happens in it
        explicit DiskDriver(const std::string& file)
        {
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        }
        ~DiskDriver()
        {
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            unsetenv("SDL_DISKAUDIOFILE");
        }
    } disk(raw);
    const int seconds = 10;
    {
        audio::Output out(audio::OpenSdlBackend(44100));
        ASSERT_TRUE(out.device()) << "the disk output opens";
        uint32_t h[2] = {};
        for (int t = 0; t < 2; ++t) {
            const std::string path = dir.file("t" + std::to_string(t) + ".wav");
            WriteClicks(path, 48000, seconds, t);
            h[t] = out.Create(path);
            ASSERT_NE(h[t], 0u);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // decoded ahead
        ASSERT_TRUE(out.Play(h[0], false));
        ASSERT_TRUE(out.Play(h[1], false));
        int64_t at = 0;
        for (int i = 0; i < 200 && out.Position(h[0], &at) && at < int64_t(48000) * seconds; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }  // closes the file

    const std::string bytes = fwtest::ReadFile(raw);
    std::vector<int16_t> got(bytes.size() / 4 * 2);
    std::memcpy(got.data(), bytes.data(), got.size() * 2);
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        const Fit f = FitGrid(Onsets(got, t, 44100), 44100);
        std::printf("track %d: %zu clicks, %zu intervals, %zu dropouts, %+.2f ppm early, scatter %.4f ms\n", t,
                    f.clicks, f.intervals, f.dropouts, f.ppm, f.scatter * 1000.0);
        EXPECT_EQ(f.clicks, size_t(seconds / kSpacing));
        EXPECT_GE(f.intervals, f.clicks / 2) << "enough of them to measure";
        EXPECT_LT(std::abs(f.ppm), 20.0);
        EXPECT_LT(f.scatter, 0.0001) << "a tenth of a millisecond";
    }
}

}  // namespace
