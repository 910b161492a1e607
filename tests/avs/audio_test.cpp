// The audio functions of the engine: lengths, offsets, formats and error texts on small
// generated inputs whose samples encode their own position.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "avs/filters/audio_filters.h"
#include "avs/core/env.h"
#include "base/germanreasons.h"
#include "support/testutil.h"

namespace {

using avs::Env;
using avs::PClip;
using avs::Value;
using avs::VideoInfo;

// A WAV written through libsndfile. `sample(i, ch)` gives the value of frame i, channel ch
// in the units of the format (unsigned for 8-bit, int for 16/24/32, float for float).
template <class F>
void WriteWav(const std::string& path, int format, int rate, int channels, int64_t frames, F sample)
{
    // The struct starts zeroed and gets only the rate, channel count and format, which libsndfile
    // needs to open a file for writing.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // With no handle to ask, the null argument makes sf_strerror report the last failed open.
    // ASSERT_NE leaves only this helper; the calling test runs on and then fails on the file it
    // can't read.
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    if (format == SF_FORMAT_FLOAT) {
        std::vector<float> buf(size_t(frames * channels));
        for (int64_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) buf[size_t(i * channels + c)] = float(sample(i, c));
        sf_writef_float(f, buf.data(), frames);
    } else {
        // libsndfile's int path: full-scale 32-bit values, shifted down exactly by the writer.
        const int shift = format == SF_FORMAT_PCM_U8 ? 24 : format == SF_FORMAT_PCM_16 ? 16 : format == SF_FORMAT_PCM_24 ? 8 : 0;
        // The shift puts a sample's lowest bit where the writer will cut. A 24-bit value is
        // shifted by 8, so its 24 bits fill the top of the int and the low byte, which the writer
        // drops, is zero.
        std::vector<int> buf(size_t(frames * channels));
        for (int64_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) {
                int64_t v = int64_t(sample(i, c));
                // WAV stores 8-bit samples unsigned, but the int path is signed, so the midpoint
                // moves to zero first. A sample of 200 becomes 72 and goes out as 72 << 24; the
                // writer adds the 128 back.
                if (format == SF_FORMAT_PCM_U8) v -= 128;
                // The shift is done on an unsigned value because left-shifting a negative signed
                // one was undefined before C++20. The cast to 32 bits then keeps the two's
                // complement pattern, so -1 in 16 bits becomes 0xFFFF0000.
                buf[size_t(i * channels + c)] = int(uint32_t(uint64_t(v) << shift));
            }
        sf_writef_int(f, buf.data(), frames);
    }
    // Closing completes the header and flushes the data, so the file must not be read before this
    // call.
    sf_close(f);
}

// 16-bit samples that encode their position: channel 0 = i mod 30000, channel 1 its negation.
int16_t Code(int64_t i, int ch) { return int16_t(ch == 0 ? i % 30000 : -(i % 30000)); }

// Each channel after the first gets the negated code, not just channel 1. The code repeats after
// 30000 frames, which keeps both signs inside the 16-bit range; frame 30001 reads as 1 again.
void WriteCoded16(const std::string& path, int rate, int channels, int64_t frames)
{
    std::vector<int16_t> s(size_t(frames * channels));
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) s[size_t(i * channels + c)] = Code(i, c);
    fwtest::WriteWav16(path, rate, channels, s);
}

// Start and count are in sample frames, and the result is interleaved, so reading 4 frames of
// stereo gives 8 values. The range may begin before 0 or run past the end; many tests do this on
// purpose to see the silence there.
template <class T>
std::vector<T> Read(const PClip& c, int64_t start, int64_t count)
{
    const VideoInfo& vi = c->GetVideoInfo();
    // T must match the clip's sample width, since GetAudio writes raw bytes in the clip's own
    // type. EXPECT is used because a gtest ASSERT can't stand in a function that returns a value.
    EXPECT_EQ(size_t(vi.BytesPerChannelSample()), sizeof(T));
    std::vector<T> out(size_t(count * vi.nchannels));
    c->GetAudio(out.data(), start, count);
    return out;
}

// Turns an engine error into its text so that a test can compare it. Only avs::Error is caught;
// another kind of exception passes through and gtest reports the test as failed. The marker
// returned without an error makes a missing refusal show up as a text mismatch.
std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const avs::Error& e) {
        return e.what();
    }
    return "<no error>";
}

// Base of the tests here. gtest builds a new object for each test, so files and script variables
// from one test don't reach another. Members are destroyed in reverse order, so env goes before
// dir.
class AudioTest : public ::testing::Test {
protected:
    // Scripts run in the fixture's one environment, so a variable set with SetVar or by an earlier
    // script can be used in a later one. The script's result must be a clip.
    PClip Eval(const std::string& script) { return env.Evaluate(script).asClip(); }
    // Gives the full path of a file in the test folder as a script string literal. Nothing is
    // escaped, so names must not contain a double quote.
    std::string Quoted(const std::string& name) const { return "\"" + dir.file(name) + "\""; }

    fwtest::TempDir dir;
    Env env;
};

// ---- BlankClip ----

TEST_F(AudioTest, BlankClipDefaultsAndFrames)
{
    PClip c = Eval("BlankClip()");
    const VideoInfo& vi = c->GetVideoInfo();
    EXPECT_EQ(vi.width, 640);
    EXPECT_EQ(vi.height, 480);
    EXPECT_EQ(vi.pixel_type, avs::CS_BGR32);
    EXPECT_EQ(vi.fps_numerator, 24u);
    EXPECT_EQ(vi.fps_denominator, 1u);
    // 240 frames at 24 fps last 10 seconds, which at 44100 Hz gives the 441000 samples checked
    // below.
    EXPECT_EQ(vi.num_frames, 240);
    EXPECT_EQ(vi.audio_samples_per_second, 44100);
    EXPECT_EQ(vi.nchannels, 1);
    EXPECT_EQ(vi.sample_type, avs::SAMPLE_INT16);
    EXPECT_EQ(vi.num_audio_samples, 441000);
    avs::PVideoFrame f = c->GetFrame(17);
    ASSERT_TRUE(f);
    // Four bytes per pixel: 640 × 4 = 2560. The pitch may be larger because of padding, so it only
    // has a lower bound, and the loop below steps through rows by pitch.
    EXPECT_EQ(f->GetRowSize(), 2560);
    EXPECT_EQ(f->GetHeight(), 480);
    EXPECT_GE(f->GetPitch(), 2560);
    // The step of 479 visits just the first and the last row, which is enough to catch a wrong
    // height or pitch without reading the whole frame.
    for (int y = 0; y < 480; y += 479)
        for (int x = 0; x < 2560; ++x) ASSERT_EQ(f->GetReadPtr()[y * f->GetPitch() + x], 0);

    // An odd width shows that the row size is the bare 33 × 3 = 99 bytes, with no rounding up to a
    // multiple of four.
    PClip rgb24 = Eval("BlankClip(width=33, height=7, pixel_type=\"rgb24\")");
    EXPECT_EQ(rgb24->GetFrame(0)->GetRowSize(), 99);
    EXPECT_EQ(rgb24->GetFrame(0)->GetHeight(), 7);
    // YUY2 takes two bytes per pixel and starts with a luma and a chroma byte. Black is therefore
    // 16 and 128, not zero as in RGB.
    PClip yuy2 = Eval("BlankClip(width=32, height=8, pixel_type=\"YUY2\")");
    EXPECT_EQ(yuy2->GetFrame(0)->GetRowSize(), 64);
    EXPECT_EQ(yuy2->GetFrame(0)->GetReadPtr()[0], 16);
    EXPECT_EQ(yuy2->GetFrame(0)->GetReadPtr()[1], 128);

    // A clip as first argument is a template: width, rate and fps come from it, and named
    // arguments override it. With the length cut to 10 frames the audio is worked out anew: 10 ×
    // 8000 / 30 = 2666, truncated.
    PClip tmpl = Eval("BlankClip(BlankClip(width=16, height=16, fps=30, audio_rate=8000), length=10)");
    EXPECT_EQ(tmpl->GetVideoInfo().width, 16);
    EXPECT_EQ(tmpl->GetVideoInfo().num_frames, 10);
    EXPECT_EQ(tmpl->GetVideoInfo().num_audio_samples, 10 * 8000 / 30);
}

TEST_F(AudioTest, BlankClipFpsAndSamples)
{
    // The sample count is frames × rate × den / num, truncated: 2997000 frames at 74925 fps are 40
    // seconds, so 1764000 samples. A fractional fps without a denominator becomes a fraction with
    // a power of two below, so 23.976 is not 24000/1001. With a denominator the fps is rounded
    // first: 23.976 over 1000 becomes 24/1000, reduced to 3/125. The int64_t casts keep the
    // expected products from overflowing int.
    struct Case {
        const char* args;
        unsigned num, den;
        int64_t samples;
    } cases[] = {
        {"length=2997000, fps=74925", 74925, 1, 1764000},
        {"length=3750000, fps=74925, audio_rate=48000", 74925, 1, 2402402},  // truncated
        {"fps=25.0", 25, 1, 240 * 44100 / 25},
        {"fps=23.976", 12570329, 524288, int64_t(240) * 44100 * 524288 / 12570329},
        {"fps=29.97", 31425823, 1048576, int64_t(240) * 44100 * 1048576 / 31425823},
        {"fps=0.5", 1, 2, 240 * 44100 * 2},
        {"fps=24000, fps_denominator=1001", 24000, 1001, int64_t(240) * 44100 * 1001 / 24000},
        {"fps=23.976, fps_denominator=1000", 3, 125, int64_t(240) * 44100 * 125 / 3},
        {"fps=24, audio_rate=0", 24, 1, 0},
        {"length=5, channels=2, sample_type=\"float\"", 24, 1, 5 * 44100 / 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const PClip clip = Eval(std::string("BlankClip(") + c.args + ")");
        const VideoInfo& vi = clip->GetVideoInfo();
        EXPECT_EQ(vi.fps_numerator, c.num);
        EXPECT_EQ(vi.fps_denominator, c.den);
        EXPECT_EQ(vi.num_audio_samples, c.samples);
    }
    PClip f = Eval("BlankClip(length=5, channels=2, sample_type=\"8bit\")");
    // The 20 frames start 3 before the clip, so this covers both the generated silence and the
    // fill outside the clip. In unsigned 8-bit both must be 128; zero would be full negative
    // swing.
    std::vector<uint8_t> a = Read<uint8_t>(f, -3, 20);
    for (uint8_t v : a) EXPECT_EQ(v, 128);
}

// ---- Tone ----

TEST_F(AudioTest, ToneLengthsAndTypes)
{
    PClip t = Eval("Tone()");
    EXPECT_EQ(t->GetVideoInfo().num_audio_samples, 480000);
    EXPECT_EQ(t->GetVideoInfo().nchannels, 2);
    EXPECT_EQ(t->GetVideoInfo().sample_type, avs::SAMPLE_FLOAT);
    EXPECT_FALSE(t->GetVideoInfo().HasVideo());
    // Tone rounds its length to the nearest sample, where BlankClip truncates: 1.25 samples become
    // 1, and 1.75 become 2.
    EXPECT_EQ(Eval("Tone(length=0.00125, samplerate=1000)")->GetVideoInfo().num_audio_samples, 1);
    EXPECT_EQ(Eval("Tone(length=0.00175, samplerate=1000)")->GetVideoInfo().num_audio_samples, 2);

    // 100 Hz at a rate of 1000 gives a period of 10 samples, so the first five are at +level and
    // the next five at -level. The lower-case type name is accepted too.
    PClip sq = Eval("Tone(length=1, frequency=100, samplerate=1000, channels=1, type=\"square\", level=0.5)");
    std::vector<float> s = Read<float>(sq, 0, 10);
    for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(s[size_t(i)], i < 5 ? 0.5f : -0.5f);
    PClip noise = Eval("Tone(length=1, samplerate=1000, channels=1, type=\"Noise\")");
    const std::vector<float> all = Read<float>(noise, 0, 200);
    // Noise has to be a function of the sample position. If a generator simply ran on from call to
    // call, the second read of samples 100 to 149 would differ from the first.
    EXPECT_EQ(Read<float>(noise, 100, 50), std::vector<float>(all.begin() + 100, all.begin() + 150));
    // Invoke calls the function without a script, so the error text can be compared whole. Errors
    // raised while a script is evaluated have the script position added at the end.
    EXPECT_EQ(ErrorOf([&] { env.Invoke("Tone", {Value("Bogus")}, {"type"}); }),
              "Tone: Type must be Sine, Noise, Square, Triangle, Sawtooth or Silence");
}

// ---- WAVSource ----

TEST_F(AudioTest, WavSourceDeliversNativeSampleTypes)
{
    struct Case {
        int format, type;
    } cases[] = {
        {SF_FORMAT_PCM_U8, avs::SAMPLE_INT8},  {SF_FORMAT_PCM_16, avs::SAMPLE_INT16},
        {SF_FORMAT_PCM_24, avs::SAMPLE_INT24}, {SF_FORMAT_PCM_32, avs::SAMPLE_INT32},
        {SF_FORMAT_FLOAT, avs::SAMPLE_FLOAT},
    };
    // 3000 frames are enough for the 8-, 16-, 24- and 32-bit formulas below to wrap, so both signs
    // and the high bytes get used.
    const int64_t n = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // Expected sample for a frame and channel, used both for writing the file and for checking
        // what is read. A double holds each of these values exactly, and the float case uses
        // multiples of 1/4096, so the test can compare with equality rather than a tolerance.
        auto value = [&](int64_t i, int ch) -> double {
            switch (c.format) {
            case SF_FORMAT_PCM_U8: return double((i * 7 + ch * 100) % 256);
            case SF_FORMAT_PCM_16: return double(int16_t(i * 37 - ch * 1000));
            case SF_FORMAT_PCM_24: return double((i * 5417 + ch) % 8388608 - 4194304);
            case SF_FORMAT_PCM_32: return double(int32_t(uint32_t(i) * 2654435761u + uint32_t(ch)));
            default: return double(float(i) / 4096.0f - float(ch));
            }
        };
        const std::string path = dir.file("f.wav");
        WriteWav(path, c.format, 22050, 2, n, value);
        PClip w = Eval("WAVSource(" + Quoted("f.wav") + ")");
        const VideoInfo& vi = w->GetVideoInfo();
        EXPECT_EQ(vi.sample_type, c.type);
        EXPECT_EQ(vi.num_audio_samples, n);
        EXPECT_EQ(vi.audio_samples_per_second, 22050);
        EXPECT_EQ(vi.nchannels, 2);
        EXPECT_FALSE(vi.HasVideo());
        EXPECT_EQ(vi.num_frames, 0);
        // One read from before the start to past the end: silence around the exact samples.
        const int64_t start = -5, count = n + 10;
        // A byte buffer serves all sample widths. BytesPerAudioSample covers all channels of a
        // frame, so 24-bit stereo needs 6 bytes for each of the 3010 frames.
        std::vector<uint8_t> raw(size_t(count * vi.BytesPerAudioSample()));
        w->GetAudio(raw.data(), start, count);
        const int bps = vi.BytesPerChannelSample();
        for (int64_t i = start; i < start + count; ++i)
            for (int ch = 0; ch < 2; ++ch) {
                // The buffer begins at frame -5, so frame 0 lies at index 5. The factor 2 is the
                // channel count and bps is the width of one channel's sample.
                const uint8_t* p = raw.data() + ((i - start) * 2 + ch) * bps;
                double got;
                switch (c.type) {
                case avs::SAMPLE_INT8: got = *p; break;
                case avs::SAMPLE_INT16: { int16_t v; std::memcpy(&v, p, 2); got = v; break; }
                // The three little-endian bytes go into the top of a 32-bit word, and the
                // arithmetic shift back by 8 extends the sign: FF FF FF becomes 0xFFFFFF00 and
                // then -1.
                case avs::SAMPLE_INT24: got = double(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8); break;
                case avs::SAMPLE_INT32: { int32_t v; std::memcpy(&v, p, 4); got = v; break; }
                default: { float v; std::memcpy(&v, p, 4); got = v; break; }
                }
                // Frames outside the file must hold the format's zero level, which for unsigned
                // 8-bit is 128.
                const double want = (i < 0 || i >= n) ? (c.type == avs::SAMPLE_INT8 ? 128.0 : 0.0) : value(i, ch);
                ASSERT_EQ(got, want) << "frame " << i << " channel " << ch;
            }
    }
}

TEST_F(AudioTest, WavSourceJoinsFilesAndReportsErrors)
{
    WriteCoded16(dir.file("a.wav"), 8000, 2, 1000);
    WriteCoded16(dir.file("b.wav"), 8000, 2, 500);
    WriteCoded16(dir.file("mono.wav"), 8000, 1, 500);
    WriteCoded16(dir.file("rate.wav"), 11025, 2, 500);
    PClip j = Eval("WavSource(" + Quoted("a.wav") + ", " + Quoted("b.wav") + ")");
    EXPECT_EQ(j->GetVideoInfo().num_audio_samples, 1500);
    // The read crosses the join: frames 998 and 999 come from the end of a.wav, then frames 0 and
    // 1 from the start of b.wav. Each frame gives a code and its negation.
    std::vector<int16_t> s = Read<int16_t>(j, 998, 4);
    EXPECT_EQ(s, (std::vector<int16_t>{998, -998, 999, -999, 0, 0, 1, -1}));

    // Relative paths are taken from the folder of the script being evaluated.
    EXPECT_EQ(env.Evaluate("WAVSource(\"b.wav\")", "x.avs", dir.path()).asClip()->GetVideoInfo().num_audio_samples, 500);

    const std::string missing = dir.file("missing.wav");
    // The message must contain the path, so that a script with several sources shows which one
    // failed.
    const std::string e = ErrorOf([&] { env.Invoke("WAVSource", {Value(missing)}); });
    EXPECT_NE(e.find(missing), std::string::npos) << e;
    // Unlike the missing file, this one exists and can be opened; only its content is unusable.
    // The error still has to name it.
    fwtest::WriteFile(dir.file("junk.wav"), "this is no sound file");
    EXPECT_NE(ErrorOf([&] { env.Invoke("WAVSource", {Value(dir.file("junk.wav"))}); }).find("junk.wav"), std::string::npos);

    // Several files are joined under the rules of a splice, hence the Splice texts. mono.wav
    // differs from a.wav only in channels and rate.wav only in rate, so each pair trips one check.
    EXPECT_EQ(ErrorOf([&] { env.Invoke("WAVSource", {Value(dir.file("a.wav")), Value(dir.file("mono.wav"))}); }),
              "Splice: The number of audio channels doesn't match");
    EXPECT_EQ(ErrorOf([&] { env.Invoke("WAVSource", {Value(dir.file("a.wav")), Value(dir.file("rate.wav"))}); }),
              "Splice: The audio of the two clips have different samplerates! Use SSRC()/ResampleAudio()");
}

// A FIFO would block libsndfile's open and a device would never end: refused up front.
TEST_F(AudioTest, WavSourceRefusesWhatIsNoRegularFile)
{
    const std::string fifo = dir.file("fifo.wav");
    // The FIFO has no writer. An implementation that opened it for reading before checking the
    // file type would hang here instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The three paths are a device, a FIFO and a directory. Comparing the full text also makes
    // sure the path is quoted in the message.
    for (const std::string& path : {std::string("/dev/zero"), fifo, dir.path()})
        EXPECT_EQ(ErrorOf([&] { env.Invoke("WAVSource", {Value(path)}); }),
                  "WAVSource: \"" + path + "\" is not a regular file");
}

// The other stored forms reach the engine in its own sample types with their values: the
// WAV family's other containers and 5.1 read raw, doubles, byte-swapped, signed 8-bit and
// compressed data converted.
TEST_F(AudioTest, WavSourceReadsEveryStoredForm)
{
    // Here the format includes the container and byte order, unlike in
    // WavSourceDeliversNativeSampleTypes, where WriteWav adds the container. The type is what the
    // engine should report after any conversion: doubles arrive as float, and signed 8-bit as the
    // engine's unsigned 8-bit.
    struct Case {
        const char* name;
        int format, channels, type;
    } cases[] = {
        {"RF64 24-bit 5.1", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 6, avs::SAMPLE_INT24},
        {"W64 8-bit", SF_FORMAT_W64 | SF_FORMAT_PCM_U8, 2, avs::SAMPLE_INT8},
        {"extensible float 5.1", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 6, avs::SAMPLE_FLOAT},
        {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2, avs::SAMPLE_FLOAT},
        {"big-endian 16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 2, avs::SAMPLE_INT16},
        {"big-endian 24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG, 1, avs::SAMPLE_INT24},
        {"big-endian float", SF_FORMAT_WAV | SF_FORMAT_FLOAT | SF_ENDIAN_BIG, 2, avs::SAMPLE_FLOAT},
        {"AIFF signed 8-bit", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 2, avs::SAMPLE_INT8},
        {"FLAC 16-bit", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, avs::SAMPLE_INT16},
    };
    const int64_t n = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mask removes the container and byte order bits, so the comparisons below see only
        // the encoding of the samples.
        const int sub = c.format & SF_FORMAT_SUBMASK;
        const bool isFloat = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
        // The 8 is also what the float encodings get. For them the integer buffer is filled but
        // not written.
        const int bits = sub == SF_FORMAT_PCM_16 ? 16 : sub == SF_FORMAT_PCM_24 ? 24 : 8;
        // Integers signed within the depth; floats that a float holds exactly.
        auto value = [&](int64_t i, int ch) -> double {
            // These are multiples of 1/128, so equality holds after storing as float or double.
            // They run from about -1.95 to beyond 2, so clipping at full scale would show as well.
            if (isFloat) return double(i - 250) / 128.0 + ch / 16.0;
            const int64_t range = int64_t(1) << bits;
            // The product is wrapped into the range and then centred. For 8 bits, frame 1 of
            // channel 0 gives 7919 % 256 = 239, less 128 is 111. The primes make neighbouring
            // frames and channels differ, so a swap is noticed.
            return double((i * 7919 + ch * 104729) % range - range / 2);
        };
        const std::string path = dir.file("f.snd");
        {
            SF_INFO info{};
            info.samplerate = 8000;
            info.channels = c.channels;
            info.format = c.format;
            SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
            ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
            std::vector<double> d(size_t(n * c.channels));
            std::vector<int> v(d.size());
            // k counts interleaved values: dividing by the channel count gives the frame and the
            // remainder gives the channel. With 6 channels, k = 13 is frame 2, channel 1.
            for (size_t k = 0; k < d.size(); ++k) {
                d[k] = value(int64_t(k) / c.channels, int(k % size_t(c.channels)));
                // libsndfile takes the top bits of an int when it stores fewer, so the value is
                // moved up by 32 - bits, through unsigned as in WriteWav.
                v[k] = int(uint32_t(int64_t(d[k]) << (32 - bits)));
            }
            EXPECT_EQ(isFloat ? sf_writef_double(f, d.data(), n) : sf_writef_int(f, v.data(), n), n);
            // The file has to be closed before WAVSource opens it below, because only then are the
            // header and the last data complete.
            sf_close(f);
        }
        PClip w = Eval("WAVSource(" + Quoted("f.snd") + ")");
        const VideoInfo& vi = w->GetVideoInfo();
        // An assertion rather than an expectation, because the decoding below picks its branch by
        // the expected type and would misread the buffer if the clip had another one.
        ASSERT_EQ(vi.sample_type, c.type);
        EXPECT_EQ(vi.nchannels, c.channels);
        EXPECT_EQ(vi.num_audio_samples, n);
        // Two reads, the second from a position the first did not end at.
        for (const int64_t start : {int64_t(0), int64_t(123)}) {
            // Both reads run to the end of the file, so the one from 123 has to seek back from
            // 500. That matters most for FLAC, where a position can't be worked out from a fixed
            // sample size.
            const int64_t count = n - start;
            std::vector<uint8_t> raw(size_t(count * vi.BytesPerAudioSample()));
            w->GetAudio(raw.data(), start, count);
            const int bps = vi.BytesPerChannelSample();
            for (int64_t i = 0; i < count; ++i)
                for (int ch = 0; ch < c.channels; ++ch) {
                    const uint8_t* p = raw.data() + (i * c.channels + ch) * bps;
                    double got;
                    switch (c.type) {
                    // The engine's 8-bit samples are unsigned; taking 128 off brings back the
                    // signed value that was written, so 239 is compared as 111.
                    case avs::SAMPLE_INT8: got = double(*p) - 128; break;
                    case avs::SAMPLE_INT16: { int16_t x; std::memcpy(&x, p, 2); got = x; break; }
                    case avs::SAMPLE_INT24: got = double(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8); break;
                    default: { float x; std::memcpy(&x, p, 4); got = x; break; }
                    }
                    ASSERT_EQ(got, value(start + i, ch)) << "frame " << start + i << " channel " << ch;
                }
        }
    }
}

// Lengths and formats no user could mean are refused when the clip is made, before a
// sample is produced or a buffer allocated.
TEST_F(AudioTest, AbsurdLengthsAndFormatsAreRefused)
{
    // Some cases sit close to a limit so that just one check can fire. Each tone in the splice has
    // 5.76e11 samples, under 2^40 (about 1.1e12), and only the sum is over. Going from 8000 to
    // 2000000 is a factor of 250, within 256, so the rate limit must answer. The long BlankClip
    // would need 2e21 samples, more than 64 bits hold, so the check itself must not overflow.
    const struct {
        const char* script;
        const char* error;  // start of the error text
    } cases[] = {
        {"Tone(length=1000000000.0, samplerate=48000)", "Tone: the audio would be longer than 2^40 samples"},
        {"Tone(channels=100000)", "Tone: at most 255 channels are supported"},
        {"Tone(samplerate=2000000000)", "Tone: samplerate must be at most 1000000"},
        {"Tone(length=1).DelayAudio(1000000000.0)", "DelayAudio: the audio would be longer than 2^40 samples"},
        {"Tone(length=1).DelayAudio(100000000000000000000.0)", "DelayAudio: delay out of range"},
        {"x = Tone(length=3000000.0, samplerate=192000)\nx + x", "Splice: the audio would be longer than 2^40 samples"},
        {"BlankClip(width=100000, height=100000)", "BlankClip: width and height must be at most 8192"},
        {"BlankClip(channels=1000)", "BlankClip: at most 255 channels are supported"},
        {"BlankClip(length=2000000000, fps=1, fps_denominator=1000000, audio_rate=1000000)",
         "BlankClip: the audio would be longer than 2^40 samples"},
        {"Tone(length=1, samplerate=48000).ResampleAudio(1)", "ResampleAudio: the new rate must be within a factor of 256"},
        {"Tone(length=1, samplerate=1000).ResampleAudio(1000000, 1)", "ResampleAudio: the new rate must be within a factor of 256"},
        {"Tone(length=1, samplerate=8000).ResampleAudio(2000000)", "ResampleAudio: rate must be at most 1000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const std::string e = ErrorOf([&] { env.Evaluate(c.script); });
        // rfind from position 0 is a test for the prefix. The script position follows the message,
        // so the whole text is not compared.
        EXPECT_EQ(e.rfind(c.error, 0), 0u) << e;
    }
}

// ---- AudioDub and Trim ----

TEST_F(AudioTest, AudioDubRoles)
{
    WriteCoded16(dir.file("a.wav"), 1000, 1, 5000);
    const std::string wav = "WAVSource(" + Quoted("a.wav") + ")";
    // Both argument orders must give the same clip. BlankClip brings audio of its own at 44100 Hz,
    // so the rate of 1000 below proves that the WAV's track was taken.
    for (const std::string& s : {"AudioDub(BlankClip(length=100, fps=10), " + wav + ")",
                                 "AudioDub(" + wav + ", BlankClip(length=100, fps=10))"}) {
        SCOPED_TRACE(s);
        const PClip clip = Eval(s);
        const VideoInfo& vi = clip->GetVideoInfo();
        EXPECT_EQ(vi.num_frames, 100);
        EXPECT_EQ(vi.fps_numerator, 10u);
        EXPECT_EQ(vi.audio_samples_per_second, 1000);
        EXPECT_EQ(vi.num_audio_samples, 5000);  // unchanged, although the video lasts 10 s
    }
    // Two clips without video, then two without audio: in both cases one of the two roles stays
    // empty.
    EXPECT_EQ(ErrorOf([&] { Eval("AudioDub(" + wav + ", " + wav + ")"); }).rfind("AudioDub: need an audio and a video track", 0), 0u);
    EXPECT_EQ(ErrorOf([&] { Eval("AudioDub(BlankClip(audio_rate=0), BlankClip(audio_rate=0))"); })
                  .rfind("AudioDub: need an audio and a video track", 0),
              0u);
}

TEST_F(AudioTest, TrimFramesAndAudio)
{
    // 100 frames at 10 fps over 5000 samples at 1000 Hz: S(f) = 100 f; audio ends at frame 50.
    WriteCoded16(dir.file("a.wav"), 1000, 1, 5000);
    env.SetVar("c", Eval("AudioDub(BlankClip(length=100, fps=10), WAVSource(" + Quoted("a.wav") + "))"));
    // Offset and count are in samples of the source. An end of 0 means the last frame, and a
    // negative end is a frame count, so "5, -3" takes frames 5 to 7. An end before the start
    // leaves one frame, and both ends are clamped to the clip: "200, 300" is frame 99 alone.
    // Without padding the audio stops at sample 5000, which leaves nothing for a start at frame
    // 60.
    struct Case {
        const char* args;
        int frames;
        int64_t offset, count;
    } cases[] = {
        {"10, 19", 10, 1000, 1000},
        {"0, 0", 100, 0, 10000},
        {"5, -3", 3, 500, 300},
        {"50, 20", 1, 5000, 100},
        {"-7, 9", 10, 0, 1000},
        {"95, 200", 5, 9500, 500},
        {"200, 300", 1, 9900, 100},
        {"40, 59", 20, 4000, 2000},
        {"40, 59, pad=false", 20, 4000, 1000},
        {"60, 70, pad=false", 11, 6000, 0},
        {"40, 59, pad=true", 20, 4000, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        PClip t = Eval(std::string("Trim(c, ") + c.args + ")");
        EXPECT_EQ(t->GetVideoInfo().num_frames, c.frames);
        ASSERT_EQ(t->GetVideoInfo().num_audio_samples, c.count);
        // Ten extra frames on each side show that a trim doesn't let its source through. For "10,
        // 19" sample -1 must be silent, although the source holds code 999 there.
        std::vector<int16_t> s = Read<int16_t>(t, -10, c.count + 20);
        for (int64_t i = -10; i < c.count + 10; ++i) {
            const int64_t src = c.offset + i;
            // Silence is expected before the cut, after it, and inside it wherever the source's
            // audio has already ended.
            const int16_t want = (i < 0 || i >= c.count || src >= 5000) ? 0 : Code(src, 0);
            ASSERT_EQ(s[size_t(i + 10)], want) << "sample " << i;
        }
    }
    EXPECT_EQ(ErrorOf([&] { env.Invoke("Trim", {Value(Eval("Tone()")), Value(0), Value(10)}); }),
              "Trim: Cannot trim if there is no video.");
}

// ---- splices ----

TEST_F(AudioTest, SpliceChecksInOrder)
{
    // Several pairs differ in two ways, and the expected text shows which check comes first: video
    // and audio presence, frame size, pixel format, frame rate, channels, then sample rate. The
    // second clip with width=8 and no audio, for instance, must fail on the audio. 24000/1001 and
    // 23.976 differ by about 0.000024 fps, which is too much to splice.
    struct Case {
        const char* a;
        const char* b;
        const char* error;
    } cases[] = {
        {"BlankClip()", "Tone()", "Splice: one clip has video and the other doesn't (not allowed)"},
        {"BlankClip()", "BlankClip(audio_rate=0, width=8)", "Splice: one clip has audio and the other doesn't (not allowed)"},
        {"BlankClip()", "BlankClip(width=320, channels=2)", "Splice: Frame sizes don't match"},
        {"BlankClip()", "BlankClip(pixel_type=\"RGB24\", fps=25)", "Splice: Video formats don't match"},
        {"BlankClip()", "BlankClip(fps=25, channels=2)", "Splice: Video framerate doesn't match"},
        {"BlankClip(fps=24000, fps_denominator=1001)", "BlankClip(fps=23.976)", "Splice: Video framerate doesn't match"},
        {"BlankClip()", "BlankClip(channels=2, audio_rate=48000)", "Splice: The number of audio channels doesn't match"},
        {"BlankClip()", "BlankClip(audio_rate=48000)",
         "Splice: The audio of the two clips have different samplerates! Use SSRC()/ResampleAudio()"},
        {"Tone(channels=1)", "Tone(channels=2)", "Splice: The number of audio channels doesn't match"},
    };
    for (const Case& c : cases) {
        for (const char* fn : {"UnalignedSplice", "AlignedSplice"}) {
            SCOPED_TRACE(std::string(fn) + " " + c.a + " " + c.b);
            EXPECT_EQ(ErrorOf([&] { env.Invoke(fn, {Value(Eval(c.a)), Value(Eval(c.b))}); }), c.error);
        }
    }
    // Within 0.000001 fps the clips splice.
    EXPECT_NO_THROW(Eval("BlankClip(fps=24) + BlankClip(fps=24.0000001)"));
}

TEST_F(AudioTest, SpliceLengthsAndPositions)
{
    // 3 fps at 1000 Hz: S(1) = 333, S(2) = 666, S(3) = 1000, so aligned splices cut and pad.
    WriteCoded16(dir.file("a.wav"), 1000, 1, 20000);
    // S(f) is f × 1000 / 3, truncated, so frames have 333 or 334 samples depending on where they
    // begin. The lengths noted at the trims follow: S(22) - S(20) = 7333 - 6666 = 667.
    env.SetVar("w", Eval("AudioDub(BlankClip(length=1000, fps=3), WAVSource(" + Quoted("a.wav") + "))"));
    env.SetVar("a", Eval("Trim(w, 0, 1)"));     // 2 frames, audio 0..666
    env.SetVar("b", Eval("Trim(w, 10, 10)"));   // 1 frame, audio 3333..3666 (333 samples)
    env.SetVar("c", Eval("Trim(w, 20, 21)"));   // 2 frames, audio 6666..7333 (667 samples)
    // The delay of -0.1 s removes 99 samples, not 100, because of how DelayAudio rounds negative
    // values. The clip then starts at source sample 10000 + 99 and has 234 samples for a frame
    // that should have 333.
    env.SetVar("s", Eval("Trim(w, 30, 30).DelayAudio(-0.1)"));  // 1 frame, 333 - 99 samples
    // Audio only: no frames to align to, so ++ splices like +.
    WriteCoded16(dir.file("p.wav"), 1000, 1, 300);
    env.SetVar("p", Eval("WAVSource(" + Quoted("p.wav") + ")"));
    env.SetVar("q", Eval("WAVSource(" + Quoted("p.wav") + ").DelayAudio(-0.1)"));  // codes 99..299
    // In "s ++ b" the second clip must begin at S(1) = 333, so 99 samples of silence fill the gap
    // after the 234. The plain + adds no silence, as "(a + b) + (s + c)" shows. In "(s ++ c) ++ s"
    // the first part has 333 + 667 = 1000 samples, exactly S(3), so the second join needs no
    // filling.
    struct Case {
        const char* script;
        int frames;
        std::vector<std::pair<int64_t, int64_t>> runs;  // (source start, length); -1: silence
    } cases[] = {
        {"a + b", 3, {{0, 666}, {3333, 333}}},
        {"UnalignedSplice(a, b, c)", 5, {{0, 666}, {3333, 333}, {6666, 667}}},
        {"a ++ b", 3, {{0, 666}, {3333, 333}}},
        {"s ++ b", 2, {{10099, 234}, {-1, 99}, {3333, 333}}},
        // Folding left puts c at S(3) = 1000; the operator groups right: 666 + S(1) = 999.
        {"AlignedSplice(a, b, c)", 5, {{0, 666}, {3333, 333}, {-1, 1}, {6666, 667}}},
        {"a ++ b ++ c", 5, {{0, 666}, {3333, 333}, {6666, 667}}},
        {"(a + b) + (s + c)", 6, {{0, 666}, {3333, 333}, {10099, 234}, {6666, 667}}},
        {"(s ++ c) ++ s", 4, {{10099, 234}, {-1, 99}, {6666, 667}, {10099, 234}}},
        {"p ++ q", 0, {{0, 300}, {99, 201}}},
        {"AlignedSplice(p, q, p)", 0, {{0, 300}, {99, 201}, {0, 300}}},
        {"p ++ q ++ p", 0, {{0, 300}, {99, 201}, {0, 300}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        PClip p = Eval(c.script);
        EXPECT_EQ(p->GetVideoInfo().num_frames, c.frames);
        // The runs are expanded into the full list of expected samples, and its size also serves
        // as the expected length.
        std::vector<int16_t> want;
        for (auto [src, len] : c.runs)
            for (int64_t i = 0; i < len; ++i) want.push_back(src < 0 ? 0 : Code(src + i, 0));
        ASSERT_EQ(p->GetVideoInfo().num_audio_samples, int64_t(want.size()));
        // Five frames more than the clip holds, so that the silence after the last run is checked
        // as well.
        std::vector<int16_t> got = Read<int16_t>(p, 0, int64_t(want.size()) + 5);
        for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "sample " << i;
        for (size_t i = want.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0);
    }
}

TEST_F(AudioTest, SpliceFramesAndMixedSampleTypes)
{
    env.SetVar("x", Eval("BlankClip(length=4, width=8, height=2)"));
    // x keeps the default 16-bit audio, so the two types differ. The splice is not refused; both
    // sides are converted to float.
    env.SetVar("y", Eval("BlankClip(length=6, width=8, height=2, sample_type=\"8bit\")"));
    PClip p = Eval("x + y");
    EXPECT_EQ(p->GetVideoInfo().num_frames, 10);
    EXPECT_EQ(p->GetVideoInfo().sample_type, avs::SAMPLE_FLOAT);
    // Frames 3 and 4 are the two sides of the join. The numbers -1 and 10 lie outside the clip,
    // and a frame of the usual size is still expected there. A row has 8 × 4 = 32 bytes.
    for (int n : {-1, 0, 3, 4, 9, 10}) EXPECT_EQ(p->GetFrame(n)->GetRowSize(), 32);
    std::vector<float> s = Read<float>(p, 0, p->GetVideoInfo().num_audio_samples);
    for (float v : s) ASSERT_EQ(v, 0.0f);  // 8-bit silence (128) is float silence too
    WriteCoded16(dir.file("a.wav"), 1000, 1, 100);
    WriteWav(dir.file("f.wav"), SF_FORMAT_FLOAT, 1000, 1, 100, [](int64_t i, int) { return double(i) / 256.0; });
    PClip m = Eval("WAVSource(" + Quoted("a.wav") + ", " + Quoted("f.wav") + ")");
    EXPECT_EQ(m->GetVideoInfo().sample_type, avs::SAMPLE_FLOAT);
    // The read spans the join of a 16-bit and a float file. Codes 98 and 99 are scaled by 1/32768,
    // while 0 and 1/256 come unchanged from the float file.
    std::vector<float> v = Read<float>(m, 98, 4);
    EXPECT_EQ(v, (std::vector<float>{98 / 32768.0f, 99 / 32768.0f, 0.0f, 1 / 256.0f}));
}

TEST_F(AudioTest, RandomAccessEqualsSequentialForStructure)
{
    // A merge-script-like chain: ticks at 74925 fps over two coded WAVs, trimmed and spliced.
    WriteCoded16(dir.file("cut.wav"), 48000, 2, 480000);
    WriteCoded16(dir.file("uncut.wav"), 48000, 2, 500000);
    const std::string script =
        "cut=AudioDub(BlankClip(length=749250, fps=74925), WAVSource(" + Quoted("cut.wav") + "))\n"
        "uncut=AudioDub(BlankClip(length=780468, fps=74925), WAVSource(" + Quoted("uncut.wav") + "))\n"
        "clip=Trim(uncut, 0, 15752)\n"
        "clip=clip+Trim(cut, 0, 149849)\n"
        "clip=clip+Trim(uncut, 165603, 197130)\n"
        "clip=clip+Trim(cut, 149850, 749249)\n"
        "clip=clip+Trim(uncut, 781253, 799999)\n"
        "AudioDub(BlankClip(length=100, fps=25), clip)\n";
    // The last AudioDub puts the long audio on a 4-second video. The audio isn't shortened to fit,
    // which the assertion on its length relies on.
    PClip c = Eval(script);
    const int64_t n = c->GetVideoInfo().num_audio_samples;
    ASSERT_GT(n, 500000);
    std::vector<int16_t> seq(size_t(n * 2));
    // The reference is read front to back in blocks of 65536 frames, the last one shorter. The
    // factor 2 turns a frame position into an index in the interleaved stereo buffer.
    for (int64_t pos = 0; pos < n; pos += 65536) c->GetAudio(seq.data() + pos * 2, pos, std::min<int64_t>(65536, n - pos));
    // The first piece is uncut 0..S(15753) = 10092 samples, then cut from 0.
    EXPECT_EQ(seq[2 * 10091], Code(10091, 0));
    // The join is checked on both sides: frame 10091 is the last from uncut.wav, and frames 10092
    // and 10093 are the first two of cut.wav. The length follows from 15753 × 48000 / 74925 =
    // 10092.01, truncated.
    EXPECT_EQ(seq[2 * 10092 + 1], Code(0, 1));
    EXPECT_EQ(seq[2 * 10093], Code(1, 0));
    // A fixed seed makes every run use the same positions, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int k = 0; k < 300; ++k) {
        // Starts range from 1000 frames before the clip to 999 past its end, and counts from 0 to
        // 69999. This includes empty reads, reads wholly outside the clip, and reads across
        // several of the joins.
        const int64_t start = int64_t(rng() % uint32_t(n + 2000)) - 1000;
        const int64_t count = int64_t(rng() % 70000);
        std::vector<int16_t> r = Read<int16_t>(c, start, count);
        for (int64_t i = 0; i < count; ++i) {
            const int64_t p = start + i;
            for (int ch = 0; ch < 2; ++ch) {
                const int16_t want = (p < 0 || p >= n) ? 0 : seq[size_t(p * 2 + ch)];
                ASSERT_EQ(r[size_t(i * 2 + ch)], want) << "start " << start << " i " << i;
            }
        }
    }
}

// ---- DelayAudio ----

// FadeSplice without a fade is the plain splice; what it cannot fade with is refused by name,
// in words the windows can put in German.
TEST_F(AudioTest, FadeSpliceRefusals)
{
    WriteCoded16(dir.file("a.wav"), 48000, 2, 48000);
    const std::string a = "a=AudioDub(BlankClip(length=100, fps=25), WAVSource(" + Quoted("a.wav") + "))\n";
    const PClip plain = Eval(a + "Trim(a, 0, 39) + Trim(a, 60, 99)");
    // The numbers 40 and 60 name the place of the cut in the source: the first frame after Trim(a,
    // 0, 39) and the first frame of Trim(a, 60, 99). The last argument is the fade length.
    const PClip none = Eval(a + "FadeSplice(Trim(a, 0, 39), Trim(a, 60, 99), a, 40, a, 60, 0)");
    ASSERT_EQ(none->GetVideoInfo().num_audio_samples, plain->GetVideoInfo().num_audio_samples);
    EXPECT_EQ(Read<int16_t>(none, 0, 38400), Read<int16_t>(plain, 0, 38400));
    // The negative number stands once as a source frame and once as the fade length, and both give
    // the same message. The third call passes a mono source for a stereo splice.
    struct Case {
        std::string call;
        std::string error;
    } cases[] = {
        {"FadeSplice(Trim(a, 0, 39), Trim(a, 60, 99), a, -1, a, 60, 10)", "FadeSplice: frame numbers must not be negative"},
        {"FadeSplice(Trim(a, 0, 39), Trim(a, 60, 99), a, 40, a, 60, -10)", "FadeSplice: frame numbers must not be negative"},
        {"FadeSplice(Trim(a, 0, 39), Trim(a, 60, 99), ConvertToMono(a), 40, a, 60, 10)",
         "FadeSplice: the sources' audio must have the channels and rate of the splice"},
    };
    for (const Case& c : cases) {
        const std::string error = ErrorOf([&] { Eval(a + c.call); });
        // The added " (" demands that the message ends exactly there and is followed by the script
        // position.
        EXPECT_EQ(error.rfind(c.error + " (", 0), 0u) << error;
        // The translation must not contain the phrase, which is German for "without translation".
        // A new or reworded engine message needs its German text too, or this check fails.
        EXPECT_EQ(fw::GermanEngineText(error).find("ohne Übersetzung"), std::string::npos) << fw::GermanEngineText(error);
    }
    const std::string noVideo = ErrorOf([&] {
        // The source given here is the bare WAV, which has no frames, so a frame number such as 40
        // can't be turned into a time.
        Eval(a + "FadeSplice(Trim(a, 0, 39), Trim(a, 60, 99), WAVSource(" + Quoted("a.wav") + "), 40, a, 60, 10)");
    });
    EXPECT_EQ(noVideo.rfind("FadeSplice: the sources need video, to count their frames (", 0), 0u) << noVideo;
    EXPECT_EQ(fw::GermanEngineText(noVideo).find("ohne Übersetzung"), std::string::npos) << fw::GermanEngineText(noVideo);
}

TEST_F(AudioTest, DelayAudio)
{
    WriteCoded16(dir.file("a.wav"), 44100, 1, 44100);
    env.SetVar("w", Eval("WAVSource(" + Quoted("a.wav") + ")"));
    // The shifts fit seconds × 44100 + 0.5, cut off toward zero. For -0.5 that is -22049.5 and so
    // -22049; for 0.0000114 it is 1.003 and so 1, while the same negative delay gives 0. A delay
    // of -2 removes more than the clip has and leaves it empty.
    struct Case {
        const char* seconds;
        int64_t k;
    } cases[] = {{"0.5", 22050}, {"-0.5", -22049}, {"0.00001", 0}, {"0.0000114", 1}, {"-0.0000114", 0}, {"1", 44100}, {"-2", -44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        PClip d = Eval(std::string("DelayAudio(w, ") + c.seconds + ")");
        const int64_t n = d->GetVideoInfo().num_audio_samples;
        // A positive delay lengthens the clip by the silence put in front, a negative one shortens
        // it, but never below zero.
        EXPECT_EQ(n, std::max<int64_t>(0, 44100 + c.k));
        std::vector<int16_t> s = Read<int16_t>(d, -3, 100);
        for (int64_t i = -3; i < 97; ++i) {
            // Output sample i comes from source sample i - k. With k = -22049 sample 0 carries
            // code 22049; with a positive k the first k samples have no source and must be silent.
            const int64_t src = i - c.k;
            const int16_t want = (i < 0 || i >= n || src < 0 || src >= 44100) ? 0 : Code(src, 0);
            ASSERT_EQ(s[size_t(i + 3)], want) << i;
        }
    }
}

// ---- sample conversions ----

TEST_F(AudioTest, ConvertToMono)
{
    // The pairs cover halves of both signs and both ends of the range. Halves round up: 1 and 2
    // give 2, -1 and -2 give -1, and -32768 with 32767 gives 0. Two samples of 32767 must stay
    // 32767, which needs a sum wider than 16 bits.
    const std::vector<std::pair<int16_t, int16_t>> pairs = {{1, 2}, {-1, -2}, {3, 4}, {-3, 0}, {32767, 32767}, {-32768, -32768}, {-32768, 32767}, {5, -6}};
    std::vector<int16_t> st;
    for (auto [l, r] : pairs) {
        st.push_back(l);
        st.push_back(r);
    }
    fwtest::WriteWav16(dir.file("s.wav"), 8000, 2, st);
    std::vector<int16_t> m = Read<int16_t>(Eval("ConvertToMono(WAVSource(" + Quoted("s.wav") + "))"), 0, int64_t(pairs.size()));
    for (size_t i = 0; i < pairs.size(); ++i)
        EXPECT_EQ(m[i], int16_t(std::floor((pairs[i].first + pairs[i].second + 1) / 2.0))) << i;

    // Three channels: floor((sum × 21845 + 32768) / 65536).
    std::vector<int16_t> three = {100, 200, 301, -100, -200, -301, 32767, 32767, 32767};
    fwtest::WriteWav16(dir.file("t.wav"), 8000, 3, three);
    PClip t = Eval("ConvertToMono(WAVSource(" + Quoted("t.wav") + "))");
    EXPECT_EQ(t->GetVideoInfo().nchannels, 1);
    std::vector<int16_t> tm = Read<int16_t>(t, 0, 3);
    for (int i = 0; i < 3; ++i) {
        // 21845 is 65536 / 3 without its fraction. For 100, 200 and 301 the sum of 601 gives
        // 200.8, so 200. Three times 32767 lands just on 32767, so full scale is not lost to the
        // shortened factor.
        const int64_t sum = three[size_t(3 * i)] + three[size_t(3 * i + 1)] + three[size_t(3 * i + 2)];
        EXPECT_EQ(tm[size_t(i)], int16_t(std::floor((sum * 21845 + 32768) / 65536.0)));
    }

    // Other types become float: the channel sum times 1/channels.
    WriteWav(dir.file("u8.wav"), SF_FORMAT_PCM_U8, 8000, 2, 3, [](int64_t i, int ch) { return double(i * 100 + ch * 20); });
    // The unsigned samples are centred and scaled before they are added. In frame 2 the values 200
    // and 220 become 72/128 and 92/128, and half their sum is 0.640625.
    PClip u = Eval("ConvertToMono(WAVSource(" + Quoted("u8.wav") + "))");
    EXPECT_EQ(u->GetVideoInfo().sample_type, avs::SAMPLE_FLOAT);
    std::vector<float> uf = Read<float>(u, 0, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(uf[size_t(i)], ((i * 100 - 128) / 128.0f + (i * 100 + 20 - 128) / 128.0f) * 0.5f);
    // Mono stays as it is.
    PClip mono = Eval("WAVSource(" + Quoted("s.wav") + ").ConvertToMono().ConvertToMono()");
    EXPECT_EQ(mono->GetVideoInfo().nchannels, 1);
}

TEST_F(AudioTest, ConvertToStereo)
{
    // 5.1 and 7.1 in WAV's order (FL FR FC LFE BL BR [SL SR]): each channel its own value, so
    // a weight on the wrong channel shows; then every channel at full scale, which must not
    // clip.
    const double g = 1.0 / std::sqrt(2.0);
    // Left is FL plus g times the centre and the left back and side channels, divided by the sum
    // of the weights, 1 + 2g for 5.1 and 1 + 3g for 7.1. LFE is left out; its 0.9 would shift the
    // result clearly if it were mixed in. The first case gives 0.3475 / 2.4142 = 0.1439 on the
    // left.
    struct Case {
        int channels;
        std::vector<double> values;
        double left, right;
    } cases[] = {
        {6, {0.1, 0.2, 0.3, 0.9, 0.05, -0.05}, (0.1 + g * 0.3 + g * 0.05) / (1 + 2 * g), (0.2 + g * 0.3 - g * 0.05) / (1 + 2 * g)},
        {8, {0.1, 0.2, 0.3, 0.9, 0.05, -0.05, 0.02, 0.04},
         (0.1 + g * 0.3 + g * (0.05 + 0.02)) / (1 + 3 * g), (0.2 + g * 0.3 + g * (-0.05 + 0.04)) / (1 + 3 * g)},
        {6, {1, 1, 1, 1, 1, 1}, 1.0, 1.0},
        {8, {-1, -1, -1, -1, -1, -1, -1, -1}, -1.0, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        WriteWav(dir.file("m.wav"), SF_FORMAT_FLOAT, 48000, c.channels, 4, [&](int64_t, int ch) { return c.values[size_t(ch)]; });
        PClip st = Eval("WAVSource(" + Quoted("m.wav") + ").ConvertToStereo()");
        ASSERT_EQ(st->GetVideoInfo().nchannels, 2);
        const std::vector<float> out = Read<float>(st, 0, 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(out[size_t(2 * i)], c.left, 1e-6);
            EXPECT_NEAR(out[size_t(2 * i + 1)], c.right, 1e-6);
        }
    }

    // Mono is doubled in its own type; stereo stays as it is.
    fwtest::WriteWav16(dir.file("mono.wav"), 8000, 1, {5, -7, 32767});
    // The result is read as 16-bit, so a conversion to float on the way would fail the width check
    // in Read.
    PClip doubled = Eval("WAVSource(" + Quoted("mono.wav") + ").ConvertToStereo()");
    EXPECT_EQ(Read<int16_t>(doubled, 0, 3), (std::vector<int16_t>{5, 5, -7, -7, 32767, 32767}));
    WriteCoded16(dir.file("st.wav"), 8000, 2, 10);
    EXPECT_EQ(Read<int16_t>(Eval("WAVSource(" + Quoted("st.wav") + ").ConvertToStereo()"), 0, 10),
              Read<int16_t>(Eval("WAVSource(" + Quoted("st.wav") + ")"), 0, 10));

    WriteCoded16(dir.file("quad.wav"), 8000, 4, 10);
    EXPECT_EQ(ErrorOf([&] { Eval("WAVSource(" + Quoted("quad.wav") + ").ConvertToStereo()"); }),
              "ConvertToStereo: no stereo downmix of 4 channels (mono, 5.1 and 7.1 have one) ([script], line 1, "
              "column 42)");
}

TEST_F(AudioTest, ConvertAudioTo8And16And24Bit)
{
    // Values at, beyond and just inside full scale test the clipping, and those around one 16-bit
    // step test the rounding.
    const std::vector<float> floats = {0.0f, 1.0f, -1.0f, 2.0f, -3.0f, 0.99999f, -0.5f / 32768.0f, 0.7f / 32768.0f, -0.004f, 0.5f, -0.5f};
    WriteWav(dir.file("f.wav"), SF_FORMAT_FLOAT, 8000, 1, int64_t(floats.size()), [&](int64_t i, int) { return double(floats[size_t(i)]); });
    std::vector<int16_t> f16 = Read<int16_t>(Eval("ConvertAudioTo16bit(WAVSource(" + Quoted("f.wav") + "))"), 0, int64_t(floats.size()));
    std::vector<uint8_t> f8 = Read<uint8_t>(Eval("ConvertAudioTo8bit(WAVSource(" + Quoted("f.wav") + "))"), 0, int64_t(floats.size()));
    // Float is scaled by 32768, clipped and cut off toward zero: 0.7 of a step gives 0, not 1, and
    // -0.004 is -131.07 and gives -131.
    EXPECT_EQ(f16, (std::vector<int16_t>{0, 32767, -32768, 32767, -32768, 32767, 0, 0, -131, 16384, -16384}));
    // The fraction is dropped before the offset of 128 is added. -0.004 × 128 is -0.512, which
    // becomes 0 and then 128; adding first would give 127.
    EXPECT_EQ(f8, (std::vector<uint8_t>{128, 255, 0, 255, 0, 255, 128, 128, 128, 192, 64}));

    const std::vector<int16_t> s16 = {0, 1, -1, 255, 256, -256, -257, 32767, -32768};
    fwtest::WriteWav16(dir.file("s.wav"), 8000, 1, s16);
    std::vector<uint8_t> s8 = Read<uint8_t>(Eval("ConvertAudioTo8bit(WAVSource(" + Quoted("s.wav") + "))"), 0, 9);
    // From 16 bits the low byte is dropped by a shift that rounds down, then 128 is added. So 255
    // still gives 128, but -1 gives 127 and -257 gives 126, unlike the float path, which cuts
    // toward zero.
    EXPECT_EQ(s8, (std::vector<uint8_t>{128, 128, 127, 128, 129, 127, 126, 255, 0}));

    WriteWav(dir.file("u.wav"), SF_FORMAT_PCM_U8, 8000, 1, 4, [](int64_t i, int) { return double(std::vector<int>{0, 127, 128, 255}[size_t(i)]); });
    // Each value is centred and multiplied by 256: 127 gives -256, and 255 gives 127 × 256 =
    // 32512, so the 8-bit maximum doesn't reach 32767.
    EXPECT_EQ(Read<int16_t>(Eval("ConvertAudioTo16bit(WAVSource(" + Quoted("u.wav") + "))"), 0, 4),
              (std::vector<int16_t>{-32768, -256, 0, 32512}));

    WriteWav(dir.file("24.wav"), SF_FORMAT_PCM_24, 8000, 1, 4, [](int64_t i, int) { return double(std::vector<int>{-1, 255, 256, -8388608}[size_t(i)]); });
    // Going down from 24 bits also rounds down: -1 stays -1, while 255 is still below one 16-bit
    // step and gives 0.
    EXPECT_EQ(Read<int16_t>(Eval("ConvertAudioTo16bit(WAVSource(" + Quoted("24.wav") + "))"), 0, 4),
              (std::vector<int16_t>{-1, 0, 1, -32768}));
    WriteWav(dir.file("32.wav"), SF_FORMAT_PCM_32, 8000, 1, 3, [](int64_t i, int) { return double(std::vector<int>{-1, 65535, 65536}[size_t(i)]); });
    // The same rule with 16 bits dropped: 65535 gives 0 and 65536 gives 1.
    EXPECT_EQ(Read<int16_t>(Eval("ConvertAudioTo16bit(WAVSource(" + Quoted("32.wav") + "))"), 0, 3),
              (std::vector<int16_t>{-1, 0, 1}));

    // 24 bits from every type: the values read back as 24-bit integers.
    auto read24 = [&](const std::string& script, int64_t count) {
        const PClip c = Eval(script);
        EXPECT_EQ(c->GetVideoInfo().sample_type, avs::SAMPLE_INT24);
        // Three packed bytes per sample; the count can serve directly as a frame count because the
        // files used here are mono.
        std::vector<uint8_t> raw(size_t(3 * count));
        c->GetAudio(raw.data(), 0, count);
        std::vector<int32_t> out;
        for (int64_t i = 0; i < count; ++i)
            out.push_back(int32_t(uint32_t(raw[size_t(3 * i)]) << 8 | uint32_t(raw[size_t(3 * i + 1)]) << 16 |
                                  uint32_t(raw[size_t(3 * i + 2)]) << 24) >> 8);
        return out;
    };
    // Only the first six floats are read. The sixth, 0.99999 × 8388608, shows that the extra bits
    // are kept: 8388524 instead of the 16-bit result times 256.
    EXPECT_EQ(read24("ConvertAudioTo24bit(WAVSource(" + Quoted("f.wav") + "))", 6),
              (std::vector<int32_t>{0, 8388607, -8388608, 8388607, -8388608, 8388524}));
    // Widening multiplies by 256 and fills the low byte with zeros, so 1 becomes 256.
    EXPECT_EQ(read24("ConvertAudioTo24bit(WAVSource(" + Quoted("s.wav") + "))", 3), (std::vector<int32_t>{0, 256, -256}));
    EXPECT_EQ(read24("ConvertAudioTo24bit(WAVSource(" + Quoted("u.wav") + "))", 4),
              (std::vector<int32_t>{-8388608, -65536, 0, 8323072}));
    // From 32 bits the low 8 are dropped: 65535 gives 255 and -1 stays -1.
    EXPECT_EQ(read24("ConvertAudioTo24bit(WAVSource(" + Quoted("32.wav") + "))", 3), (std::vector<int32_t>{-1, 255, 256}));

    // Already the type: the clip itself. Silence outside is the new format's zero level.
    PClip w = Eval("WAVSource(" + Quoted("s.wav") + ")");
    EXPECT_EQ(avs::MakeConvertAudioTo16bit(w), w);
    // Frame 8 is the last of nine, where -32768 becomes 0. The two frames after it lie outside the
    // clip and must be 128, not the zero that the 16-bit source uses for silence.
    EXPECT_EQ(Read<uint8_t>(Eval("ConvertAudioTo8bit(WAVSource(" + Quoted("s.wav") + "))"), 8, 3),
              (std::vector<uint8_t>{0, 128, 128}));
}

}  // namespace
