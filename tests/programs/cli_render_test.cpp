// framewright-cli render: the renderer started from the program folder, run as a program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

using fwtest::ReadFile;
using fwtest::TempDir;
using fwtest::WriteFile;

// Runs the program's render command as a child process and checks its exit status, error text and
// output file. The helper puts the program path and "render" in front of the arguments, so the
// tests pass options alone, and standard output is read but dropped. The tests cover a rendering
// that must copy its source byte for byte, a script that fails, and refused arguments, with files
// in temporary folders.
int Cli(std::vector<std::string> args, std::string* err)
{
    args.insert(args.begin(), {FW_CLI_PROGRAM, "render"});
    std::string out;
    return fwtest::RunProgram(args, &out, err);
}

TEST(CliRender, RendersThroughTheRendererBesideIt)
{
    TempDir dir;
    std::vector<int16_t> samples(2 * 8000);
    // Values start -1000, -963, -926 and stay within -1000 to 999, so swapped channels or shifted
    // frames would change the bytes.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((i * 37) % 2000 - 1000);
    const std::string in = dir.file("in wav $x.wav");
    fwtest::WriteWav16(in, 8000, 2, samples);
    const std::string out = dir.file("out 'put'.wav");
    std::string err;
    ASSERT_EQ(Cli({"--script", "WavSource(^" + in + "^)", "-o", out}, &err), 0) << err;
    EXPECT_EQ(ReadFile(out), ReadFile(in));
}

TEST(CliRender, AFailedRenderingIsStatus1WithTheEnginesText)
{
    TempDir dir;
    const std::string out = dir.file("out.wav");
    WriteFile(out, "previous");
    std::string err;
    EXPECT_EQ(Cli({"--script", "WavSource(^" + dir.file("missing.wav") + "^)", "-o", out}, &err), 1);
    EXPECT_NE(err.find("missing.wav"), std::string::npos) << err;
    // A failed rendering must leave the earlier output as it was.
    EXPECT_EQ(ReadFile(out), "previous");
}

TEST(CliRender, BadArgumentsAreStatus2)
{
    TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"--script", "Tone()"},
        {"-o", dir.file("a.wav")},
        {"--script", "Tone()", "-o"},
        {"--script", "Tone()", "-o", dir.file("a\"b.wav")},
    };
    for (const auto& args : cases) {
        std::string err;
        EXPECT_EQ(Cli(args, &err), 2);
        EXPECT_FALSE(err.empty());
    }
    EXPECT_FALSE(fwtest::FileExists(dir.file("a.wav")));
}

}  // namespace
