// framewright-cli extract and convert: the same files as the audio tool windows' expressions
// rendered (what "Video -> WAV" and "Convert WAV" write), and bad arguments refused with
// nothing written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/filterchain.h"
#include "support/testutil.h"

namespace {

using fwtest::ReadFile;
using fwtest::TempDir;

// The program's path goes in front, so callers list only the arguments. Standard output is
// collected and dropped; the tests judge a run by the returned status, by `err` and by the files
// it leaves.
int Cli(const std::vector<std::string>& given, std::string* err)
{
    std::vector<std::string> args{FW_CLI_PROGRAM};
    args.insert(args.end(), given.begin(), given.end());
    std::string out;
    return fwtest::RunProgram(args, &out, err);
}

// What `render` writes for `expression`: the bytes the windows' rendering writes.
std::string Rendered(const TempDir& dir, const QString& expression)
{
    // The name is fixed, so every call with the same TempDir writes the same file. Callers get the
    // bytes rather than the path, and must not use rendered.wav for an output of their own.
    const std::string out = dir.file("rendered.wav");
    std::string err;
    EXPECT_EQ(Cli({"render", "--script", expression.toStdString(), "-o", out}, &err), 0) << err;
    return ReadFile(out);
}

// Interleaved 16-bit samples that are the same on every run, so two conversions of one source can
// be compared byte for byte.
std::vector<int16_t> Samples(int channels, int frames)
{
    std::vector<int16_t> s(size_t(channels * frames));
    // Values stay within -10000..9999: index 0 gives -10000, 1 gives -2081, and 3 gives 23757 %
    // 20000 - 10000 = -6243. The product is an int, which holds up to about 271,000 samples; the
    // longest track here has 64,000.
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t((int(i) * 7919) % 20000 - 10000);
    return s;
}

TEST(CliAudioTools, ExtractWritesWhatVideoToWavWrites)
{
    TempDir dir;
    // The spaces in the name check that the path survives both as an argument and inside the
    // rendered expression.
    const std::string video = dir.file("film with sound.mkv");
    std::string err;
    ASSERT_EQ(fwtest::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=1",
                                  "-f", "lavfi", "-i", "sine=f=440:r=48000:d=1", "-c:v", "libx264", "-preset",
                                  "ultrafast", "-c:a", "flac", "-fflags", "+bitexact", "-map_metadata", "-1", video},
                                 nullptr, &err),
              0)
        << err;
    const std::string out = dir.file("out.wav");
    ASSERT_EQ(Cli({"extract", video, "-o", out}, &err), 0) << err;
    // Whole files are compared, header included, so extract has to run the same expression as
    // VideoTemplate and not merely produce equal sound.
    EXPECT_EQ(ReadFile(out), Rendered(dir, VideoTemplate(QString::fromStdString(video))));
}

TEST(CliAudioTools, ConvertWritesWhatConvertWavWrites)
{
    TempDir dir;
    const std::string stereo = dir.file("stereo.wav"), six = dir.file("disc 5.1.wav");
    fwtest::WriteWav16(stereo, 48000, 2, Samples(2, 4800));
    fwtest::WriteWav16(six, 48000, 6, Samples(6, 4800));
    // Each row states one conversion twice, as command-line options and as the window's choices,
    // and the two must be changed together.
    const struct Case {
        std::string source;
        std::vector<std::string> options;
        ConvertChoices window;  // the same conversion in the window's choices
    } cases[] = {
        {stereo, {"--channels", "mono", "--rate", "44100", "--speed", "pal-up", "--keep-pitch", "--bits", "16"}, {1, 2, 1, 2, true, true}},
        {stereo, {"--speed", "pal-down"}, {0, 0, 2, 0, true, false}},
        {stereo, {"--bits", "8", "--rate", "22050"}, {0, 1, 0, 1, true, true}},
        {six, {"--channels", "stereo", "--bits", "16"}, {2, 0, 0, 2, true, true}},
    };
    for (const Case& c : cases) {
        // The trace reads options[1], so every row needs at least two options.
        SCOPED_TRACE(c.options.front() + " " + c.options[1]);
        // All rows share out.wav, so from the second row on convert also has to replace an
        // existing output.
        const std::string out = dir.file("out.wav");
        std::vector<std::string> args{"convert", c.source};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-o", out});
        std::string err;
        ASSERT_EQ(Cli(args, &err), 0) << err;
        const QString source = QString::fromStdString(c.source);
        // The expected bytes come from the window's own path: choices to filter chain, chain to
        // template, template to `render`.
        EXPECT_EQ(ReadFile(out), Rendered(dir, WavTemplate(source, BuildFilterChain(c.window))));
    }
    // 24 bits, which the window does not offer.
    const std::string out = dir.file("24.wav");
    std::string err, printed;
    // With no window choice to render for comparison, this result is checked through what `probe`
    // reports about the file.
    ASSERT_EQ(Cli({"convert", six, "--channels", "stereo", "--bits", "24", "-o", out}, &err), 0) << err;
    ASSERT_EQ(fwtest::RunProgram({FW_CLI_PROGRAM, "probe", out}, &printed, &err), 0) << err;
    EXPECT_NE(printed.find("Channels: 2"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Bits: 24"), std::string::npos) << printed;
}

// A disc whose sound is 5.1 float against a 16-bit stereo broadcast: script refuses the pair
// and names the convert command that fixes it; after that command they merge.
TEST(CliAudioTools, AFloatDisc51TrackMergesWithAStereoBroadcastOnceConverted)
{
    TempDir dir;
    // 4 s of sound matches the 100 cut frames at 25 fps passed to script below; the 6 s disc track
    // matches the 150 uncut frames.
    fwtest::WriteWav16(dir.file("cut.wav"), 8000, 2, Samples(2, 4 * 8000));
    std::string err;
    // One sine is copied into all six channels and stored as 32-bit float, so this track differs
    // from the broadcast in both channel count and sample format.
    ASSERT_EQ(fwtest::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "sine=f=300:r=8000:d=6", "-af", "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0",
                                  "-c:a", "pcm_f32le", "-fflags", "+bitexact", "-map_metadata", "-1",
                                  dir.file("disc.wav")},
                                 nullptr, &err),
              0)
        << err;
    ASSERT_EQ(fwtest::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", "1", "-filter_threads", "1",
                                  "-f", "lavfi", "-i", "color=black:s=16x16:r=25", "-t", "6", "-fflags", "+bitexact",
                                  "-flags", "+bitexact", "-c:v", "mpeg4", dir.file("uncut.avi")},
                                 nullptr, &err),
              0)
        << err;
    // Only the uncut audio varies between the two runs. The lambda captures `err` by reference, so
    // the checks after each call read that run's message.
    auto script = [&](const std::string& uncutWav) {
        return Cli({"script", "--cut-audio", dir.file("cut.wav"), "--uncut-audio", uncutWav, "--uncut-video",
                    dir.file("uncut.avi"), "--cut-fps", "25", "--cut-frames", "100", "--uncut-fps", "25",
                    "--uncut-frames", "150", "-o", dir.file("m.avs"), "--wav", dir.file("m.wav")},
                   &err);
    };
    // Status 1 marks a refusal over the files' contents; bad arguments give 2, as the last test
    // shows.
    EXPECT_EQ(script(dir.file("disc.wav")), 1);
    EXPECT_NE(err.find("channels"), std::string::npos) << err;
    // This has to be checked before the second script run, which writes the same m.wav.
    EXPECT_FALSE(fwtest::FileExists(dir.file("m.wav")));

    ASSERT_EQ(Cli({"convert", dir.file("disc.wav"), "--channels", "stereo", "--bits", "16", "-o",
                   dir.file("disc.stereo.wav")},
                  &err),
              0)
        << err;
    ASSERT_EQ(script(dir.file("disc.stereo.wav")), 0) << err;
    std::string printed;
    ASSERT_EQ(fwtest::RunProgram({FW_CLI_PROGRAM, "probe", dir.file("m.wav")}, &printed, &err), 0) << err;
    EXPECT_NE(printed.find("Channels: 2"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Bits: 16"), std::string::npos) << printed;
}

TEST(CliAudioTools, BadArgumentsAreStatus2AndWriteNothing)
{
    TempDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    // The input is a valid WAV, so the refusals below come from the arguments. Its four channels
    // matter only for the downmix at the end.
    fwtest::WriteWav16(in, 8000, 4, Samples(4, 800));
    // Kept because two rows name the input as its own output, and a refusal must leave it
    // untouched.
    const std::string before = ReadFile(in);
    // Rows cover a missing output or source, values out of range or malformed, --keep-pitch
    // without --speed, a repeated option, and output names that are refused. Every row needs at
    // least two elements, since the failure message reads args[1].
    const std::vector<std::vector<std::string>> cases = {
        {"extract", in},
        {"extract", dir.file("missing.mkv"), "-o", out},
        {"extract", in, "-o", in},
        {"convert", "-o", out},
        {"convert", in},
        {"convert", in, "--channels", "5.1", "-o", out},
        {"convert", in, "--bits", "12", "-o", out},
        {"convert", in, "--rate", "44.1k", "-o", out},
        {"convert", in, "--rate", "10", "-o", out},
        {"convert", in, "--speed", "ntsc", "-o", out},
        {"convert", in, "--keep-pitch", "-o", out},
        {"convert", in, "--bits", "8", "--bits", "16", "-o", out},
        {"convert", in, "-o", in},
        {"convert", in, "-o", dir.file("out.mkv")},
        {"convert", in, "-o", dir.file("a\"b.wav")},
    };
    for (const auto& args : cases) {
        std::string err;
        // The size test keeps the message from reading past short rows such as {"convert", in}.
        EXPECT_EQ(Cli(args, &err), 2) << args[1] << " " << (args.size() > 3 ? args[2] + " " + args[3] : "");
        EXPECT_FALSE(err.empty());
    }
    // One check after the loop is enough, because nothing removes out.wav between rows: a file
    // written by any of them would still be there.
    EXPECT_FALSE(fwtest::FileExists(out));
    EXPECT_EQ(ReadFile(in), before);

    // Four channels have no stereo downmix: the engine's refusal, status 1, nothing written.
    std::string err;
    // These arguments are well formed, so the run gets as far as the engine and ends with 1
    // instead of 2.
    EXPECT_EQ(Cli({"convert", in, "--channels", "stereo", "-o", out}, &err), 1);
    EXPECT_NE(err.find("no stereo downmix of 4 channels"), std::string::npos) << err;
    EXPECT_FALSE(fwtest::FileExists(out));
}

}  // namespace
