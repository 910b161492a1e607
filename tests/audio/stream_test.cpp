// audio::Stream, the owned stream the editor plays: who frees the output's stream and when,
// a stream that holds nothing, and its positions and volume in the output's own terms.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/null_backend.h"
#include "audio/output.h"
#include "audio/stream.h"
#include "support/testutil.h"

namespace {

// Runs the owned stream against a real output on a null backend at 44.1 kHz, so ownership shows
// through the output's own bookkeeping. Each test writes its WAV files into `dir`, opens them
// through `out`, and asks `out` by handle what became of the stream. `out` is declared after `dir`
// and so is destroyed first, while the files still exist.
class Stream : public ::testing::Test {
protected:
    // One second of silence at `rate`, stereo.
    std::string Wav(const std::string& name, int rate)
    {
        const std::string path = dir.file(name);
        // Two samples make a frame, so the file holds exactly `rate` frames and its end is frame
        // `rate`.
        fwtest::WriteWav16(path, rate, 2, std::vector<int16_t>(size_t(rate) * 2, 0));
        return path;
    }
    // Whether the output still has a stream of that number.
    bool Alive(uint32_t handle) const
    {
        int64_t frame = 0;
        // The frame is thrown away; the answer is whether Position knows the handle.
        return out->Position(handle, &frame);
    }
    int64_t Frame(const audio::Stream& s) const
    {
        // No expected frame is negative, so a Position that fails and writes nothing cannot pass
        // for frame 0.
        int64_t frame = -1;
        out->Position(s.Handle(), &frame);
        return frame;
    }

    fwtest::TempDir dir;
    std::unique_ptr<audio::Output> out = std::make_unique<audio::Output>(std::make_unique<audio::NullBackend>(44100));
};

TEST_F(Stream, TheOwnerFreesTheOutputsStream)
{
    const std::string wav = Wav("a.wav", 44100);
    uint32_t gone = 0;
    {
        audio::Stream s = audio::Stream::Open(*out, wav);
        ASSERT_TRUE(s.Holds());
        // The bare number outlives `s`, so the output can still be asked about it after the scope
        // ends.
        gone = s.Handle();
        EXPECT_TRUE(Alive(gone));
    }
    EXPECT_FALSE(Alive(gone)) << "destroyed";

    audio::Stream a = audio::Stream::Open(*out, wav);
    const uint32_t first = a.Handle();
    audio::Stream b = std::move(a);
    EXPECT_FALSE(a.Holds());
    EXPECT_EQ(a.Handle(), 0u);
    EXPECT_EQ(b.Handle(), first);
    EXPECT_TRUE(Alive(first)) << "moved, not freed";
    // The right side is opened before the assignment frees the old stream, so both exist for a
    // moment and their handles differ.
    b = audio::Stream::Open(*out, wav);
    EXPECT_FALSE(Alive(first)) << "replaced";
    const uint32_t second = b.Handle();
    EXPECT_NE(second, first);
    b.Reset();
    b.Reset();
    EXPECT_FALSE(b.Holds());
    EXPECT_FALSE(Alive(second)) << "reset";
}

TEST_F(Stream, OneThatHoldsNothingDoesNothing)
{
    fwtest::WriteFile(dir.file("text.wav"), "this is not audio\r\n");
    const std::string good = Wav("good.wav", 44100);
    // An open stream beside the empty ones: a call with handle 0 that reached it would show in its
    // volume or position below.
    audio::Stream other = audio::Stream::Open(*out, good);
    for (const std::string& path : {dir.file("missing.wav"), dir.file("text.wav"), dir.path()}) {
        SCOPED_TRACE(path);
        audio::Stream s = audio::Stream::Open(*out, path);
        EXPECT_FALSE(s.Holds());
        EXPECT_EQ(s.Handle(), 0u);
        s.MoveTo(0.5f);
        s.Play();
        s.SetVolume(30);
        s.Stop();
        EXPECT_EQ(s.Seconds(), 0.0);
    }
    audio::Stream none;
    none.MoveTo(0.25f);
    EXPECT_EQ(none.Seconds(), 0.0);
    int volume = -1;
    ASSERT_TRUE(out->Volume(other.Handle(), &volume));
    EXPECT_EQ(volume, 100) << "another stream is left alone";
    EXPECT_EQ(Frame(other), 0);
}

// Positions are the nearest sample frame of the file's own rate; volumes are clamped.
TEST_F(Stream, PositionsAndVolumeInTheOutputsTerms)
{
    struct Case {
        int rate;
        float seconds;
        int64_t frame;
        double back;
    };
    // 0.033f lies just under 0.033, so times 48000 it is about 1583.99999: rounding gives 1584,
    // cutting off would give 1583. Seconds() must then return 1584 / 48000, not the float passed
    // in.
    const Case cases[] = {
        {44100, 0.5f, 22050, 0.5},
        {48000, 0.033f, 1584, 0.033},
        {22050, -1.0f, 0, 0.0},    // before the start: the start
        {8000, 5.0f, 8000, 1.0},   // beyond the end: the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        audio::Stream s = audio::Stream::Open(*out, Wav(std::to_string(c.rate) + ".wav", c.rate));
        ASSERT_TRUE(s.Holds());
        s.MoveTo(c.seconds);
        EXPECT_EQ(Frame(s), c.frame);
        EXPECT_DOUBLE_EQ(s.Seconds(), c.back);
    }
    audio::Stream s = audio::Stream::Open(*out, Wav("v.wav", 44100));
    // One stream takes these in order, which matters for -1: it keeps the 70 set before it, while
    // -20 goes to 0.
    const std::pair<int, int> volumes[] = {{70, 70}, {-1, 70}, {150, 100}, {0, 0}, {-20, 0}};
    for (const auto& [set, expected] : volumes) {
        s.SetVolume(set);
        int v = -5;
        ASSERT_TRUE(out->Volume(s.Handle(), &v));
        EXPECT_EQ(v, expected) << set;
    }
}

}  // namespace
