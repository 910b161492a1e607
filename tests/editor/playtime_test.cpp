// Play clock conversions: frame start times, track bar positions from audio times, the
// millisecond position of a stream, and the play button table.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/stream.h"
#include "audio/null_backend.h"
#include "audio/output.h"
#include "editor/playtime.h"
#include "support/testutil.h"

namespace {

const double Ntsc = 30000.0 / 1001.0;

TEST(PlayTime, FrameStartTimes)
{
    struct Case {
        int32_t position;
        double fps;
        int32_t ms;
    };
    const Case cases[] = {
        {1, 25.0, 0},          {2, 25.0, 40},          {101, 25.0, 4000},
        {2, Ntsc, 33},         // 33.367
        {3, Ntsc, 67},         // 66.733
        {1001, Ntsc, 33367},   // 33366.67
        {30001, Ntsc, 1001000},
        {2, 16.0, 62},         // 62.5: the even neighbour
        {4, 16.0, 188},        // 187.5
        {2, 24.0, 42},         // 41.667
        {0, 25.0, -40},
        {INT32_MAX, 0.001, INT32_MAX},  // clamped
        {5, 0.0, 0}, {5, -25.0, 0}, {5, NAN, 0}, {5, INFINITY, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameStartMs(c.position, c.fps), c.ms) << c.position << " at " << c.fps;
}

TEST(PlayTime, TrackBarPositionsFromAudioTimes)
{
    struct Case {
        int32_t ms;
        double fps;
        int32_t position;
    };
    const Case cases[] = {
        {0, 25.0, 0},     {19, 25.0, 0},    {20, 25.0, 0},  // 0.5: even
        {21, 25.0, 1},    {59, 25.0, 1},    {60, 25.0, 2},  // 1.5: even, the first redraw
        {4000, 25.0, 100}, {4019, 25.0, 100}, {4020, 25.0, 100},  // 100.5: even
        {4021, 25.0, 101}, {4060, 25.0, 102},
        {33, Ntsc, 1},    {50, Ntsc, 1},    {51, Ntsc, 2},
        {1001000, Ntsc, 30000},
        {-100, 25.0, -2},
        {1000, 0.0, 0}, {1000, NAN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PositionAtMs(c.ms, c.fps), c.position) << c.ms << " ms at " << c.fps;
}

// While playing from the start of a frame, the track bar is never ahead of the audio's
// frame and at most one behind it: position p shows frame index p - 1.
TEST(PlayTime, ThePictureIsAtMostOneFrameBehind)
{
    for (const double fps : {25.0, Ntsc, 24.0, 50.0, 23.976}) {
        for (int32_t ms = 0; ms < 120000; ms += 7) {
            const int32_t shownIndex = PositionAtMs(ms, fps) - 1;
            const auto audioIndex = int32_t(std::floor(static_cast<long double>(ms) / 1000.0L * fps));
            ASSERT_LE(shownIndex, audioIndex) << ms << " ms at " << fps;
            ASSERT_GE(shownIndex, audioIndex - 1) << ms << " ms at " << fps;
        }
        // Playing from track bar position p starts at p's start time, whose position is one
        // back: the first tick moves the track bar from p to p - 1.
        for (int32_t p = 1; p < 100000; p += 13)
            ASSERT_EQ(PositionAtMs(FrameStartMs(p, fps), fps), p - 1) << p << " at " << fps;
    }
}

TEST(PlayTime, PlayButtonTable)
{
    struct Case {
        bool cut, uncut, both;
        bool bothPanes, singlePanes;
    };
    const Case cases[] = {
        {false, false, false, true, true},
        {true, false, false, false, true},
        {false, true, false, false, true},
        {true, true, false, false, true},
        {false, false, true, true, false},
    };
    for (const Case& c : cases) {
        const PlayButtonStates s = PlayButtonsFor(c.cut, c.uncut, c.both);
        EXPECT_EQ(s.bothPanes, c.bothPanes) << c.cut << c.uncut << c.both;
        EXPECT_EQ(s.singlePanes, c.singlePanes) << c.cut << c.uncut << c.both;
    }
}

// A stream's position set from milliseconds and read back as the playback handlers do it,
// through the audio layer's conversions (on a clock without a device).
TEST(PlayTime, MillisecondPositionsOfAStreamRoundTrip)
{
    audio::Output out(std::make_unique<audio::NullBackend>(44100));
    const auto get = [&](const audio::Stream& s) { return PlayPositionMs(s.Seconds()); };
    const auto set = [&](audio::Stream& s, int32_t ms) { s.MoveTo(PlayPositionSeconds(ms)); };
    audio::Stream none;
    EXPECT_EQ(get(none), 0);
    set(none, 1000);  // nothing happens
    fwtest::TempDir dir;
    for (const int rate : {44100, 48000, 22050, 8000}) {
        SCOPED_TRACE(rate);
        // Long enough for every position tested: a header claiming a long data chunk is not
        // needed, the positions are clamped to the length, so the file must really be long.
        const int seconds = 70;
        const std::string path = dir.file(std::to_string(rate) + ".wav");
        fwtest::WriteWav16(path, rate, 1, std::vector<int16_t>(size_t(rate) * seconds, 0));
        audio::Stream h = audio::Stream::Open(out, path);
        ASSERT_TRUE(h.Holds());
        std::mt19937 rng{uint32_t(rate)};
        std::vector<int32_t> values = {0, 1, 33, 40, 999, 4000, 69999, seconds * 1000};
        for (int i = 0; i < 2000; ++i)
            values.push_back(std::uniform_int_distribution<int32_t>(0, seconds * 1000)(rng));
        for (const int32_t ms : values) {
            set(h, ms);
            ASSERT_EQ(get(h), ms);
        }
        set(h, seconds * 1000 + 500);
        EXPECT_EQ(get(h), seconds * 1000) << "beyond the end: at the end";
        set(h, -40);
        EXPECT_EQ(get(h), 0);
    }
}

}  // namespace
