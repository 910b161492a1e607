// ResampleAudio and TimeStretch: exact lengths, formats, alignment of events in time, and
// that reading order does not change what comes out.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "avs/filters/audio_filters.h"
#include "avs/core/env.h"
#include "support/testutil.h"

namespace {

using avs::Env;
using avs::PClip;
using avs::Value;
using avs::VideoInfo;

std::vector<float> ReadFloat(const PClip& c, int64_t start, int64_t count)
{
    EXPECT_EQ(c->GetVideoInfo().sample_type, avs::SAMPLE_FLOAT);
    std::vector<float> out(size_t(count * c->GetVideoInfo().nchannels));
    c->GetAudio(out.data(), start, count);
    return out;
}

// Reads the whole clip front to back in blocks of `block`.
std::vector<float> ReadAll(const PClip& c, int64_t block)
{
    const int64_t n = c->GetVideoInfo().num_audio_samples;
    const int ch = c->GetVideoInfo().nchannels;
    std::vector<float> out(size_t(n * ch));
    for (int64_t pos = 0; pos < n; pos += block) c->GetAudio(out.data() + pos * ch, pos, std::min(block, n - pos));
    return out;
}

// A 16-bit WAV of silence with single-sample clicks of 30000 on every channel, every
// `spacing` samples from `first`; returns the click positions.
std::vector<int64_t> WriteClicks(const std::string& path, int rate, int channels, int64_t frames, int64_t first, int64_t spacing)
{
    std::vector<int16_t> s(size_t(frames * channels), 0);
    std::vector<int64_t> at;
    for (int64_t t = first; t < frames; t += spacing) {
        at.push_back(t);
        for (int c = 0; c < channels; ++c) s[size_t(t * channels + c)] = 30000;
    }
    fwtest::WriteWav16(path, rate, channels, s);
    return at;
}

struct Alignment {
    double maxAbsMs = 0, meanMs = 0;
    int found = 0;
};

// For each click expected at input sample t, the strongest output sample of channel `ch`
// within ±25 ms of t / speed, and its distance from there.
Alignment Measure(const std::vector<float>& out, int channels, int ch, int rate, const std::vector<int64_t>& clicks,
                  double speed)
{
    Alignment a;
    const int64_t frames = int64_t(out.size()) / channels;
    const int64_t window = rate / 40;
    double sum = 0;
    for (int64_t t : clicks) {
        const double ideal = double(t) / speed;
        const int64_t lo = int64_t(ideal) - window, hi = int64_t(ideal) + window;
        if (lo < 0 || hi >= frames) continue;
        int64_t best = lo;
        for (int64_t i = lo; i <= hi; ++i)
            if (std::fabs(out[size_t(i * channels + ch)]) > std::fabs(out[size_t(best * channels + ch)])) best = i;
        if (std::fabs(out[size_t(best * channels + ch)]) < 0.3f) continue;
        const double ms = (double(best) - ideal) * 1000.0 / rate;
        a.maxAbsMs = std::max(a.maxAbsMs, std::fabs(ms));
        sum += ms;
        ++a.found;
    }
    a.meanMs = a.found ? sum / a.found : 0;
    return a;
}

class AudioProcessTest : public ::testing::Test {
protected:
    PClip Eval(const std::string& script) { return env.Evaluate(script).asClip(); }
    std::string Quoted(const std::string& name) const { return "\"" + dir.file(name) + "\""; }

    fwtest::TempDir dir;
    Env env;
};

// ---- ResampleAudio ----

TEST_F(AudioProcessTest, ResampleCountsRatesAndFormats)
{
    struct Case {
        const char* script;
        int rate;
        int64_t samples;
        int type;
    } cases[] = {
        {"Tone(length=1, samplerate=48000).ResampleAudio(44100)", 44100, 44100, avs::SAMPLE_FLOAT},
        {"Tone(length=1, samplerate=48000).ConvertAudioTo16bit().ResampleAudio(44100)", 44100, 44100, avs::SAMPLE_INT16},
        {"Tone(length=1, samplerate=48000).ConvertAudioTo8bit().ResampleAudio(22050)", 22050, 22050, avs::SAMPLE_FLOAT},
        {"Tone(length=0.0208541, samplerate=48000).ResampleAudio(44100)", 44100, 920, avs::SAMPLE_FLOAT},  // 1001 → 919.66
        {"Tone(length=0.000375, samplerate=8000).ResampleAudio(4000)", 4000, 2, avs::SAMPLE_FLOAT},        // 3 → 1.5, half up
        {"Tone(length=1, samplerate=48000).ResampleAudio(441000, 10)", 44100, 44100, avs::SAMPLE_FLOAT},
        {"Tone(length=1, samplerate=48000).ResampleAudio(88201, 2)", 44101, 44101, avs::SAMPLE_FLOAT},
        {"Tone(length=2, samplerate=44100).ResampleAudio(48000)", 48000, 96000, avs::SAMPLE_FLOAT},
        {"Tone(length=1, samplerate=44100).ResampleAudio(44100)", 44100, 44100, avs::SAMPLE_FLOAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const PClip clip = Eval(c.script);
        const VideoInfo& vi = clip->GetVideoInfo();
        EXPECT_EQ(vi.audio_samples_per_second, c.rate);
        EXPECT_EQ(vi.num_audio_samples, c.samples);
        EXPECT_EQ(vi.sample_type, c.type);
    }
    EXPECT_EQ(avs::ResampledCount(1001, 44100, 1, 48000), 920);
    PClip t = Eval("Tone(length=1, samplerate=44100)");
    EXPECT_EQ(avs::MakeResampleAudio(t, 44100, 1), t);
    PClip b = Eval("BlankClip(audio_rate=0)");
    EXPECT_EQ(avs::MakeResampleAudio(b, 44100, 1), b);
}

TEST_F(AudioProcessTest, ResampledSineAndClicksStayInPlace)
{
    // A 1 kHz sine: the output is the same sine at the new rate, in phase.
    PClip r = Eval("Tone(length=1, frequency=1000, samplerate=48000, channels=1, level=0.5).ResampleAudio(44100)");
    std::vector<float> s = ReadAll(r, 65536);
    double maxErr = 0;
    for (int64_t i = 2000; i < 42000; ++i)
        maxErr = std::max(maxErr, std::fabs(s[size_t(i)] - 0.5 * std::sin(2 * std::numbers::pi * 1000.0 * double(i) / 44100.0)));
    EXPECT_LT(maxErr, 1e-4);

    // Clicks: the output peak lies where t × 44100 / 48000 falls (within one output sample).
    const std::vector<int64_t> clicks = WriteClicks(dir.file("c.wav"), 48000, 2, 48000 * 3, 5000, 17777);
    PClip rc = Eval("WAVSource(" + Quoted("c.wav") + ").ResampleAudio(44100)");
    EXPECT_EQ(rc->GetVideoInfo().sample_type, avs::SAMPLE_INT16);
    const int64_t n = rc->GetVideoInfo().num_audio_samples;
    EXPECT_EQ(n, 44100 * 3);
    std::vector<int16_t> out(size_t(n * 2));
    rc->GetAudio(out.data(), 0, n);
    std::vector<float> f(out.begin(), out.end());
    const Alignment a = Measure(f, 2, 1, 44100, clicks, 48000.0 / 44100.0);
    EXPECT_EQ(a.found, int(clicks.size()));
    EXPECT_LT(a.maxAbsMs, 1000.0 / 44100.0);
}

TEST_F(AudioProcessTest, ResampleReadOrderDoesNotMatter)
{
    PClip r = Eval("Tone(length=4, frequency=440, samplerate=48000, channels=2, type=\"Noise\", level=0.5)"
                   ".ResampleAudio(44100)");
    const std::vector<float> a = ReadAll(r, 65536);
    EXPECT_EQ(ReadAll(r, 1000), a);   // continuing a stream: exactly the same
    EXPECT_EQ(ReadAll(r, 44100), a);
    // Far and backward seeks restart the stream ahead of the wanted position.
    for (int64_t start : {150000, 90000, 3, 176390, 20000}) {
        const std::vector<float> part = ReadFloat(r, start, 200);
        double maxDiff = 0;
        for (size_t i = 0; i < part.size(); ++i) {
            const int64_t p = start * 2 + int64_t(i);
            const float want = p < int64_t(a.size()) ? a[size_t(p)] : 0.0f;
            maxDiff = std::max(maxDiff, double(std::fabs(part[i] - want)));
        }
        EXPECT_LT(maxDiff, 1e-5) << start;
    }
    // Silence outside the track.
    for (float v : ReadFloat(r, -10, 10)) EXPECT_EQ(v, 0.0f);
    for (float v : ReadFloat(r, 176400, 10)) EXPECT_EQ(v, 0.0f);
}

// ---- TimeStretch ----

TEST_F(AudioProcessTest, TimeStretchCountsAndErrors)
{
    struct Case {
        const char* args;
        int64_t samples;
    } cases[] = {
        {"tempo=(100.0*25.0)/23.976", 460339},
        {"tempo=(100.0*23.976)/25", 500500},
        {"rate=(100.0*25.0)/23.976", 460339},
        {"rate=(100.0*23.976)/25", 500500},
        {"pitch=120", 480000},
        {"tempo=50, rate=200", 480000},
        {"", 480000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        PClip t = Eval(std::string("Tone(length=10, samplerate=48000, channels=1).ConvertAudioTo16bit().TimeStretch(") + c.args + ")");
        EXPECT_EQ(t->GetVideoInfo().num_audio_samples, c.samples);
        EXPECT_EQ(t->GetVideoInfo().sample_type, avs::SAMPLE_FLOAT);
        EXPECT_EQ(t->GetVideoInfo().audio_samples_per_second, 48000);
    }
    EXPECT_EQ(avs::StretchedCount(480000, 100.0, (100.0 * 23.976) / 25), 500500);
    try {
        env.Invoke("TimeStretch", {Value(Eval("BlankClip(audio_rate=0)"))});
        ADD_FAILURE() << "no error";
    } catch (const avs::Error& e) {
        EXPECT_STREQ(e.what(), "Input clip does not have audio.");
    }
}

// Scripts that crashed SoundTouch (wild writes in its interpolation, an assertion in its
// anti-alias filter) or made it spin for minutes and gigabytes: all refused up front.
TEST_F(AudioProcessTest, TimeStretchRefusesWhatSoundTouchCannotTake)
{
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"TimeStretch(Tone(0.05, 440, 8000, 1), pitch=0.0001)", "TimeStretch: pitch must be between 10 and 1000 (percent), not 1e-04"},
        {"TimeStretch(Tone(0.05, 440, 8000, 2), rate=0.0001)", "TimeStretch: rate must be between 10 and 1000 (percent), not 1e-04"},
        {"TimeStretch(Tone(0.05, 440, 8000, 6), pitch=0.0001)", "TimeStretch: pitch must be between"},
        {"TimeStretch(Tone(0.05, 440, 8000, 1), tempo=0.1)", "TimeStretch: tempo must be between 10 and 1000 (percent), not 0.1"},
        {"TimeStretch(Tone(0.05, 440, 8000, 1), pitch=100000.0)", "TimeStretch: pitch must be between"},
        {"TimeStretch(Tone(0.05, 440, 8000, 1), pitch=0.001)", "TimeStretch: pitch must be between"},
        {"Tone(1).TimeStretch(tempo=0.0001)", "TimeStretch: tempo must be between"},
        {"Tone(1).TimeStretch(tempo=0)", "TimeStretch: tempo must be between"},
        {"Tone(1).TimeStretch(rate=-100)", "TimeStretch: rate must be between"},
        {"Tone(1).TimeStretch(tempo=1001)", "TimeStretch: tempo must be between"},
        {"Tone(1).TimeStretch(pitch=1000, rate=1000)", "TimeStretch: rate*pitch/100 and tempo*100/pitch"},
        {"Tone(1).TimeStretch(pitch=10, tempo=1000)", "TimeStretch: rate*pitch/100 and tempo*100/pitch"},
        {"Tone(1, channels=16).TimeStretch(rate=10)", "TimeStretch: at most 15 channels are supported"},
        {"Tone(1, samplerate=999).TimeStretch(rate=110)", "TimeStretch: at least 1000 Hz are needed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        std::string e = "(no error)";
        try {
            env.Evaluate(c.script);
        } catch (const avs::Error& err) {
            e = err.what();
        }
        EXPECT_EQ(e.rfind(c.error, 0), 0u) << e;
    }
}

// The corners of the accepted range run to the end, with the exact length and no sample
// that is not finite (under AddressSanitizer this also shows SoundTouch stays in bounds).
TEST_F(AudioProcessTest, TimeStretchWorksAtTheCornersOfItsRange)
{
    const char* const args[] = {
        "tempo=10",           "tempo=1000",           "rate=10",           "rate=1000",
        "pitch=10",           "pitch=1000",           "tempo=10, rate=10", "tempo=1000, rate=1000",
        "pitch=10, rate=1000", "pitch=1000, tempo=1000", "pitch=1000, rate=10, tempo=100",
    };
    for (int channels : {1, 2, 6, 15}) {
        for (const char* a : args) {
            const std::string script = "Tone(length=0.05, samplerate=8000, channels=" + std::to_string(channels) +
                                       ").TimeStretch(" + a + ")";
            SCOPED_TRACE(script);
            const PClip t = Eval(script);
            const int64_t n = t->GetVideoInfo().num_audio_samples;
            ASSERT_GT(n, 0);
            std::vector<float> out(size_t((n + 100) * channels));
            t->GetAudio(out.data(), 0, n + 100);
            for (float v : out) ASSERT_TRUE(std::isfinite(v));
        }
    }
}

TEST_F(AudioProcessTest, TimeStretchRateKeepsClicksInPlace)
{
    struct Case {
        int rate, channels;
        const char* args;
        double speed;
    } cases[] = {
        {48000, 1, "rate=(100.0*23.976)/25", 0.95904},
        {48000, 2, "rate=(100.0*23.976)/25", 0.95904},
        {44100, 6, "rate=(100.0*23.976)/25", 0.95904},
        {44100, 2, "rate=(100.0*25.0)/23.976", 25.0 / 23.976},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch, " + c.args);
        const std::vector<int64_t> clicks = WriteClicks(dir.file("c.wav"), c.rate, c.channels, int64_t(c.rate) * 8, 500, c.rate * 37 / 100);
        PClip t = Eval("WAVSource(" + Quoted("c.wav") + ").TimeStretch(" + c.args + ")");
        const std::vector<float> out = ReadAll(t, 65536);
        const Alignment a = Measure(out, c.channels, c.channels - 1, c.rate, clicks, c.speed);
        EXPECT_GE(a.found, int(clicks.size()) - 1);
        EXPECT_LT(a.maxAbsMs, 0.5);
    }
}

TEST_F(AudioProcessTest, TimeStretchTempoKeepsClicksNearTheirPlace)
{
    // Clicks in silence give the tempo changer nothing to choose joins by, so they show its
    // placement of sequences alone: sequence middles at their nominal times put the clicks
    // within 1 ms on average and each within 2.5 ms (placing sequence starts there gave
    // -1.9 ms and +1.7 ms on average and up to 3.2 ms). No drift.
    for (const char* args : {"tempo=(100.0*23.976)/25", "tempo=(100.0*25.0)/23.976"}) {
        SCOPED_TRACE(args);
        const double speed = std::string(args).find("23.976)/25") != std::string::npos ? 0.95904 : 25.0 / 23.976;
        const std::vector<int64_t> clicks = WriteClicks(dir.file("c.wav"), 48000, 2, 48000 * 8, 500, 17777);
        PClip t = Eval("WAVSource(" + Quoted("c.wav") + ").TimeStretch(" + args + ")");
        const std::vector<float> out = ReadAll(t, 65536);
        const Alignment a = Measure(out, 2, 0, 48000, clicks, speed);
        EXPECT_GE(a.found, int(clicks.size()) - 1);
        EXPECT_LT(a.maxAbsMs, 2.5);
        EXPECT_LT(std::fabs(a.meanMs), 1.0);
    }
}

TEST_F(AudioProcessTest, ConversionChainOfTheWavTool)
{
    // Every conversion of the WAV tool at once, in the tool's order.
    std::vector<int16_t> s(size_t(48000 * 2 * 2));
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t((i * 2654435761u) >> 20);
    fwtest::WriteWav16(dir.file("in.wav"), 48000, 2, s);
    PClip c = Eval("WavSource(" + Quoted("in.wav") +
                   ").ConvertToMono().ResampleAudio(44100).TimeStretch(tempo=(100.0*25.0)/23.976).ConvertAudioTo16bit()");
    const VideoInfo& vi = c->GetVideoInfo();
    EXPECT_EQ(vi.nchannels, 1);
    EXPECT_EQ(vi.audio_samples_per_second, 44100);
    EXPECT_EQ(vi.sample_type, avs::SAMPLE_INT16);
    EXPECT_EQ(vi.num_audio_samples, int64_t(88200 / ((100.0 * 25.0) / 23.976 / 100.0)));
    std::vector<int16_t> out(size_t(vi.num_audio_samples));
    c->GetAudio(out.data(), 0, vi.num_audio_samples);
    double energy = 0;
    for (int16_t v : out) energy += double(v) * v;
    EXPECT_GT(energy / double(out.size()), 1e5);  // sound, not silence
}

TEST_F(AudioProcessTest, TimeStretchReadOrder)
{
    PClip t = Eval("Tone(length=6, frequency=330, samplerate=48000, channels=2, level=0.5)"
                   ".TimeStretch(tempo=(100.0*25.0)/23.976)");
    const std::vector<float> a = ReadAll(t, 65536);
    EXPECT_EQ(ReadAll(t, 1000), a);
    const int64_t n = t->GetVideoInfo().num_audio_samples;
    // Near the start a seek replays the stream from the beginning: exactly the same.
    std::vector<float> early = ReadFloat(t, 5000, 300);
    EXPECT_EQ(early, std::vector<float>(a.begin() + 5000 * 2, a.begin() + 5300 * 2));
    // A far seek restarts ahead of the position: a sine of the same level again.
    std::vector<float> far = ReadFloat(t, 200000, 4800);
    double energy = 0;
    for (float v : far) energy += double(v) * v;
    EXPECT_NEAR(std::sqrt(energy / double(far.size())), 0.5 / std::sqrt(2.0), 0.05);
    for (float v : ReadFloat(t, n, 10)) EXPECT_EQ(v, 0.0f);
    for (float v : ReadFloat(t, -10, 10)) EXPECT_EQ(v, 0.0f);
}

}  // namespace
