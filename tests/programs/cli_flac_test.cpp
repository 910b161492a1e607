// FLAC from framewright-cli render -o and script --wav: the rendered WAV's samples exactly
// for integer tracks, a floating-point track as 24 bits with a note on standard error.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "render/tracksamples.h"
#include "support/testutil.h"

namespace {

using fwtest::TempDir;

// `err` is handed back because the note about rounding a floating-point track appears there, even
// when the run succeeds with status 0.
int Cli(const std::vector<std::string>& given, std::string* err)
{
    std::vector<std::string> args{FW_CLI_PROGRAM};
    args.insert(args.end(), given.begin(), given.end());
    std::string out;
    return fwtest::RunProgram(args, &out, err);
}

// The samples of a file as ffmpeg decodes them, in `format` (s32le, f32le).
std::string Decoded(const std::string& file, const char* format)
{
    // The output is bare samples without a header, four bytes each in both formats used here. A
    // failed decode is recorded but does not stop the test, so callers must guard against
    // comparing two empty strings.
    std::string out, err;
    EXPECT_EQ(fwtest::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-f", format, "-"}, &out, &err), 0)
        << err;
    return out;
}

// `entry` may list several fields separated by commas. The csv form prints only their values and a
// line end, for example "flac,24" and a newline.
std::string Probe(const std::string& file, const char* entry)
{
    std::string out, err;
    EXPECT_EQ(fwtest::RunProgram({"ffprobe", "-v", "error", "-show_entries", std::string("stream=") + entry, "-of",
                                  "csv=p=0", file},
                                 &out, &err),
              0)
        << err;
    return out;
}

TEST(CliFlac, RenderStoresIntegerTracksExactlyAndRoundsAFloatTrackWithANote)
{
    TempDir dir;
    std::string err;
    // The names become t16.wav, t24.wav and tfloat.wav, which the expressions below refer to.
    for (const char* bits : {"16", "24", "float"}) {
        ASSERT_EQ(fwtest::RunProgram({FW_DEMO_PROGRAM, "wav", "-o", dir.file(std::string("t") + bits + ".wav"),
                                      "--seconds", "1", "--rate", "44100", "--channels", "2", "--bits", bits},
                                     nullptr, &err),
                  0)
            << err;
    }
    struct Case {
        const char* name;
        std::string expression;
        const char* bits;  // of the FLAC
        // True means both that the note is expected and that the wanted samples are computed from
        // the WAV's floats.
        bool rounded;
    };
    // The time-stretched row starts from the 16-bit file yet expects 24 bits and the note: what
    // counts is the format of the rendered track, not that of its source.
    const std::vector<Case> cases = {
        {"16-bit", "WavSource(^" + dir.file("t16.wav") + "^)", "16", false},
        {"24-bit", "WavSource(^" + dir.file("t24.wav") + "^)", "24", false},
        {"float", "WavSource(^" + dir.file("tfloat.wav") + "^)", "24", true},
        {"time-stretched", "TimeStretch(WavSource(^" + dir.file("t16.wav") + "^), tempo=96)", "24", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The upper-case extension checks that FLAC is chosen whatever the case of the letters.
        const std::string wav = dir.file("out.wav"), flac = dir.file("out.FLAC");
        ASSERT_EQ(Cli({"render", "--script", c.expression, "-o", wav}, &err), 0) << err;
        ASSERT_EQ(Cli({"render", "--script", c.expression, "-o", flac}, &err), 0) << err;
        // `err` must be read here, straight after the FLAC run, since the calls before it share
        // the variable.
        EXPECT_EQ(err.find("floating-point") != std::string::npos, c.rounded) << err;
        EXPECT_EQ(Probe(flac, "codec_name,bits_per_raw_sample"), std::string("flac,") + c.bits + "\n");
        std::string want;
        if (c.rounded) {
            const std::string floats = Decoded(wav, "f32le");
            for (size_t at = 0; at + 4 <= floats.size(); at += 4) {
                float f;
                // Copying the bytes avoids reading a float through a char pointer, which alignment
                // and aliasing rules do not allow.
                std::memcpy(&f, floats.data() + at, 4);
                // A 24-bit sample decoded as s32le sits in the upper three bytes. Converting to
                // unsigned before the shift keeps negative values well defined: -1 becomes
                // 0xFFFFFF00, which reads as -256.
                const uint32_t v = uint32_t(FloatSampleTo24(f)) << 8;
                want.append(reinterpret_cast<const char*>(&v), 4);
            }
        } else {
            want = Decoded(wav, "s32le");
        }
        const std::string got = Decoded(flac, "s32le");
        // Without this, two empty decodes would count as equal.
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(got.size(), want.size());
        // Comparing inside EXPECT_TRUE keeps a failure from printing the whole binary track.
        EXPECT_TRUE(got == want) << "the FLAC's samples differ from the WAV's";
    }
}

TEST(CliFlac, ScriptWavWritesTheMergedTrackAsFlac)
{
    TempDir dir;
    std::vector<int16_t> cut(4 * 8000), uncut(6 * 8000);
    // The subtraction is unsigned and wraps for remainders below 2000; narrowing to int16_t brings
    // the negative value back, so index 0 gives -2000. Values run from -2000 to 1999.
    for (size_t i = 0; i < cut.size(); ++i) cut[i] = int16_t((i * 37) % 4000 - 2000);
    for (size_t i = 0; i < uncut.size(); ++i) uncut[i] = int16_t((i * 91) % 6000 - 3000);
    fwtest::WriteWav16(dir.file("cut.wav"), 8000, 1, cut);
    fwtest::WriteWav16(dir.file("uncut.wav"), 8000, 1, uncut);
    std::string err;
    ASSERT_EQ(fwtest::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", "1", "-filter_threads", "1",
                                  "-f", "lavfi", "-i", "color=black:s=16x16:r=25", "-t", "6", "-fflags", "+bitexact",
                                  "-flags", "+bitexact", "-c:v", "mpeg4", dir.file("uncut.avi")},
                                 nullptr, &err),
              0)
        << err;
    // Everything but --wav is shared, so both runs merge the same inputs and differ only in the
    // output's extension.
    const std::vector<std::string> common = {"script", "--cut-audio", dir.file("cut.wav"), "--uncut-audio",
                                             dir.file("uncut.wav"), "--uncut-video", dir.file("uncut.avi"),
                                             "--cut-fps", "25", "--cut-frames", "100", "--uncut-fps", "25",
                                             "--uncut-frames", "150", "-o", dir.file("m.avs")};
    for (const char* out : {"m.wav", "m.flac"}) {
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--wav", dir.file(out)});
        ASSERT_EQ(Cli(args, &err), 0) << err;
        // Both tracks are 16-bit integers, so neither format may report rounding.
        EXPECT_EQ(err.find("floating-point"), std::string::npos) << err;
    }
    EXPECT_EQ(Probe(dir.file("m.flac"), "codec_name"), "flac\n");
    const std::string want = Decoded(dir.file("m.wav"), "s32le");
    // The merged track lasts as long as the uncut one: 6 s at 8000 Hz, mono, four bytes a sample,
    // 192,000 bytes. This also rules out an empty comparison below.
    ASSERT_EQ(want.size(), 6u * 8000 * 4);
    EXPECT_TRUE(Decoded(dir.file("m.flac"), "s32le") == want);
}

}  // namespace
