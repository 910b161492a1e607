// The merged track as FLAC: integer tracks bit-exact at their own depth, floating point
// rounded once to 24 bits, nothing left behind by a failure.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "base/germanreasons.h"
#include "render/flacfile.h"
#include "render/tracksamples.h"
#include "support/sharedmedia.h"
#include "support/testutil.h"

namespace {

using fwtest::FileExists;
using fwtest::ReadFile;
using fwtest::TempDir;

// Half a second of the demo's sound at every depth the renderer writes.
std::string Media()
{
    // The lambda fills the folder it is handed, and callers use the returned string as that
    // folder. ASSERT_EQ needs a function returning void, which the lambda is and Media is not.
    return fwtest::SharedMedia("flac_media", [](const std::string& path) {
        std::filesystem::create_directories(path);
        for (const char* bits : {"8", "16", "24", "32", "float"}) {
            std::string err;
            // 24001 is one frame more than half a second at 48000, so a writer that dropped an odd
            // remainder would change the frame count.
            ASSERT_EQ(fwtest::RunProgram({FW_DEMO_PROGRAM, "wav", "-o", path + "/t" + bits + ".wav", "--samples",
                                          "24001", "--rate", "48000", "--channels", "2", "--bits", bits},
                                         nullptr, &err),
                      0)
                << err;
        }
    });
}

struct Audio {
    // libsndfile wants the format to be zero when it opens a file for reading.
    SF_INFO info{};
    std::vector<int32_t> ints;     // left-aligned, as libsndfile reads integers
    std::vector<double> doubles;   // as stored, for floating-point files
};

// Uses expectations, not assertions, because it returns a value. A file that will not open gives
// empty vectors and has already failed the test.
Audio ReadAudio(const std::string& path)
{
    Audio a;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &a.info);
    EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    if (!f) return a;
    const size_t n = size_t(a.info.frames) * size_t(a.info.channels);
    a.ints.resize(n);
    a.doubles.resize(n);
    EXPECT_EQ(sf_readf_int(f, a.ints.data(), a.info.frames), a.info.frames);
    // The first read ends behind the last frame; without this rewind the second one would return 0
    // frames.
    sf_seek(f, 0, SEEK_SET);
    EXPECT_EQ(sf_readf_double(f, a.doubles.data(), a.info.frames), a.info.frames);
    sf_close(f);
    return a;
}

void ExpectNoPartFiles(const std::string& dir)
{
    for (const auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().rfind(".framewright-", 0), std::string::npos) << e.path();
}

TEST(FloatSampleTo24, RoundsToNearestTiesToEvenAndClips)
{
    // One step of a 24-bit sample: full scale 1.0 is 8388608 steps, so 0.25 becomes 2097152.
    const double lsb = 1.0 / 8388608.0;
    struct Case {
        double in;
        int32_t out;
    };
    // Halves go to the even neighbour: 0.5 steps to 0, but 1.5 and 2.5 both to 2. The range is
    // lopsided, so 1.0 would be 8388608 and is clipped to 8388607, while -1.0 fits as -8388608.
    // NaN becomes silence and infinity the upper limit.
    const Case cases[] = {
        {0.0, 0},           {0.5 * lsb, 0},      {1.5 * lsb, 2},         {2.5 * lsb, 2},
        {-0.5 * lsb, 0},    {-2.5 * lsb, -2},    {0.49 * lsb, 0},        {0.51 * lsb, 1},
        {0.25, 2097152},    {-0.25, -2097152},   {1.0, 8388607},         {-1.0, -8388608},
        {1.7, 8388607},     {-3.0, -8388608},    {std::nan(""), 0},      {HUGE_VAL, 8388607},
        {8388606.5 * lsb, 8388606},              {-8388607.5 * lsb, -8388608},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatSampleTo24(c.in), c.out) << c.in;
}

// What the track reader refuses, each in words that have a German form.
TEST(TrackSamples, RefusalsSayWhatIsWrong)
{
    TempDir dir;
    // Opening a FIFO for reading normally waits for a writer, so the kind of file has to be
    // checked before the open or this test would hang.
    const std::string fifo = dir.file("fifo.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fwtest::WriteFile(dir.file("text.wav"), "this is no sound file");
    for (const auto& [name, format] : {std::pair{"32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
                                       std::pair{"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW}}) {
        // Tiny but valid files, so that the sample format is the one ground for refusing them.
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = format;
        SNDFILE* f = sf_open(dir.file(name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        const short s[3] = {1, 2, 3};
        sf_writef_short(f, s, 3);
        sf_close(f);
    }
    const struct {
        std::string path, error;
    } cases[] = {
        {dir.file("missing.wav"),
         "Cannot read the audio file " + dir.file("missing.wav") + ": System error : No such file or directory."},
        {fifo, "The track " + fifo + " is not a regular file (a FIFO, a device or a folder)."},
        {dir.path(), "The track " + dir.path() + " is not a regular file (a FIFO, a device or a folder)."},
        {dir.file("text.wav"), "Cannot read the audio file " + dir.file("text.wav") + ": "},
        {dir.file("32.wav"), "The audio file " + dir.file("32.wav") +
                                 " holds 32-bit integer samples; FLAC stores at most 24 bits, so it cannot hold them unchanged."},
        {dir.file("ulaw.wav"),
         "The audio file " + dir.file("ulaw.wav") + " is not PCM or floating point; only those can be stored as FLAC."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TrackSamples t;
        std::string error;
        EXPECT_FALSE(t.Open(c.path, &error));
        // A trailing space marks the expected text as a prefix: rfind(x, 0) gives 0 only if the
        // message starts with x. The other texts must match whole.
        if (c.error.back() == ' ')  // followed by libsndfile's own words
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        else
            EXPECT_EQ(error, c.error);
        EXPECT_EQ(fw::GermanEngineText(error).rfind("Meldung ohne", 0), std::string::npos) << error;
    }
}

TEST(WriteFlacFile, StoresIntegerTracksBitExactAtTheirDepth)
{
    const std::string m = Media();
    TempDir dir;
    struct Case {
        const char* bits;
        int subtype;
    };
    // The subtype is spelled out instead of taken from the input because 8-bit WAV samples are
    // unsigned and FLAC's are signed.
    for (const Case c : {Case{"8", SF_FORMAT_PCM_S8}, Case{"16", SF_FORMAT_PCM_16}, Case{"24", SF_FORMAT_PCM_24}}) {
        SCOPED_TRACE(c.bits);
        const std::string wav = m + "/t" + c.bits + ".wav", flac = dir.file("t.flac");
        // Starts as the opposite of the expected value, so a call that never sets it fails the
        // test.
        bool rounded = true;
        std::string error;
        std::vector<int> progress;
        ASSERT_TRUE(WriteFlacFile(wav, flac, &rounded, &error, [&](int p) { progress.push_back(p); })) << error;
        EXPECT_FALSE(rounded);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 100);
        // Both files are read left-aligned in 32 bits, so equal samples give equal integers
        // whatever the container. All rounds write the same t.flac, each replacing the one before.
        const Audio in = ReadAudio(wav), out = ReadAudio(flac);
        EXPECT_EQ(out.info.format, SF_FORMAT_FLAC | c.subtype);
        EXPECT_EQ(out.info.channels, in.info.channels);
        EXPECT_EQ(out.info.samplerate, in.info.samplerate);
        EXPECT_EQ(out.info.frames, in.info.frames);
        EXPECT_TRUE(out.ints == in.ints) << "the samples differ";
    }
}

TEST(WriteFlacFile, StoresAFloatTrackAs24BitRoundedOnce)
{
    const std::string m = Media();
    TempDir dir;
    const std::string wav = m + "/tfloat.wav", flac = dir.file("t.flac");
    bool rounded = false;
    std::string error;
    ASSERT_TRUE(WriteFlacFile(wav, flac, &rounded, &error)) << error;
    EXPECT_TRUE(rounded);
    const Audio in = ReadAudio(wav), out = ReadAudio(flac);
    EXPECT_EQ(out.info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    // Has to stop the test, as the loop below indexes both vectors by one length.
    ASSERT_EQ(out.ints.size(), in.doubles.size());
    size_t differing = 0;
    // The file gives 24-bit samples in the upper bits of 32, hence the shift: 0.25 rounds to
    // 2097152 and is read as 536870912. The shift is done unsigned because shifting a negative int
    // left was undefined before C++20. Mismatches are counted to give one failure instead of
    // thousands.
    for (size_t i = 0; i < in.doubles.size(); ++i)
        if (out.ints[i] != int32_t(uint32_t(FloatSampleTo24(in.doubles[i])) << 8)) ++differing;
    EXPECT_EQ(differing, 0u);
}

TEST(WriteFlacFile, AFailureLeavesNoFileAndThePreviousOneUnchanged)
{
    const std::string m = Media();
    TempDir dir;
    const std::string wav = dir.file("t.wav"), out = dir.file("out.flac");
    // A private copy, since one case names the input as its output and the shared media must stay
    // whole.
    fwtest::WriteFile(wav, ReadFile(m + "/t16.wav"));
    fwtest::WriteFile(dir.file("junk.wav"), "RIFF but nothing else");
    std::atomic<bool> cancelled{true};
    struct Case {
        const char* name;
        std::string input, output;
        const std::atomic<bool>* cancel = nullptr;
    };
    // The first output differs from the input as text but names the same file, so comparing
    // strings would not catch it.
    const std::vector<Case> cases = {
        {"output is the input", wav, dir.path() + "/./t.wav"},
        {"32-bit integers", m + "/t32.wav", out},
        {"missing input", dir.file("missing.wav"), out},
        {"no audio file", dir.file("junk.wav"), out},
        {"output folder missing", wav, dir.file("no/out.flac")},
        {"output is a folder", wav, dir.path()},
        {"cancelled", wav, out, &cancelled},
    };
    const std::string wavBytes = ReadFile(wav);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so the check below holds also where the output goes
        // elsewhere.
        fwtest::WriteFile(out, "previous");
        // A failed call must reset this to false, not leave the caller's value.
        bool rounded = true;
        std::string error;
        EXPECT_FALSE(WriteFlacFile(c.input, c.output, &rounded, &error, {}, c.cancel));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(rounded);
        EXPECT_EQ(ReadFile(out), "previous");
        EXPECT_EQ(ReadFile(wav), wavBytes);
        EXPECT_FALSE(FileExists(dir.file("no/out.flac")));
        ExpectNoPartFiles(dir.path());
    }
}

}  // namespace
