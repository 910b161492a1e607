// The preview player: the bytes it serves to libmpv (the renderer's, at any offset), that
// its sound meets the picture where the renderer's WAV would, and how it ends. The player
// runs headless (mpv's null outputs) through the FW_MPC_* variables of programs/mpc/main.cpp.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "avs/core/env.h"
#include "avs/filters/wavstream.h"
#include "programs/mpc/splices.h"
#include "support/demomedia.h"
#include "support/sharedmedia.h"
#include "support/testutil.h"

namespace {

using fwtest::ReadFile;
using fwtest::TempDir;

constexpr int kTimeoutMs = 120000;

struct Result {
    int status = -1;  // -1: did not run, crashed or timed out
    std::string out, err;
};

// Runs a program with extra environment variables and a timeout; a program that does not
// end in time is killed and fails the test.
Result RunChild(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env = {})
{
    Result r;
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const auto& [k, v] : env) e.insert(QString::fromStdString(k), QString::fromStdString(v));
    p.setProcessEnvironment(e);
    QStringList args;
    for (size_t i = 1; i < argv.size(); ++i) args << QString::fromStdString(argv[i]);
    p.start(QString::fromStdString(argv[0]), args);
    if (!p.waitForStarted(kTimeoutMs)) {
        ADD_FAILURE() << argv[0] << " did not start";
        return r;
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(kTimeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        ADD_FAILURE() << argv[0] << " did not end within " << kTimeoutMs << " ms";
        return r;
    }
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    if (p.exitStatus() == QProcess::NormalExit) r.status = p.exitCode();
    return r;
}

Result RunHeadless(const std::string& script, std::vector<std::pair<std::string, std::string>> env = {})
{
    env.emplace_back("FW_MPC_HEADLESS", "1");
    return RunChild({FW_MPC_PROGRAM, script}, env);
}

// The renderer's output for an expression (^ for ").
std::string Render(const std::string& expression)
{
    const Result r = RunChild({FW_BEPIPE_PROGRAM, "--script", expression});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

std::string Quoted(std::string expression)
{
    std::replace(expression.begin(), expression.end(), '^', '"');
    return expression;
}

// The merge script of the demo pair (cut list cuts.fwc) in `dir`; the pair is made once
// per run.
std::string DemoMergeScript(const TempDir& dir)
{
    const std::string pair = fwtest::SharedDemoPair() + "/pair";
    const std::string script = dir.file("merge.avs");
    const Result r = RunChild({FW_CLI_PROGRAM, "script", "--cut-audio", pair + "/cut.wav", "--cut-video",
                               pair + "/cut.mkv", "--cut-fps", "25", "--uncut-audio", pair + "/uncut.wav",
                               "--uncut-video", pair + "/uncut.mkv", "--cuts", pair + "/cuts.fwc", "-o", script});
    EXPECT_EQ(r.status, 0) << r.err;
    return script;
}

// Small WAVs in every sample format of the engine, and short videos in containers whose
// timestamps do and do not start at zero, with a two-second track to dub them with.
std::string Media()
{
    return fwtest::SharedMedia("mpc_media", [](const std::string& path) {
        std::filesystem::create_directories(path);
        struct Wav {
            const char* name;
            const char* bits;
            const char* channels;
            const char* samples;
        };
        // 8-bit mono with an odd count: the data needs the pad byte.
        const Wav wavs[] = {{"u8.wav", "8", "1", "4801"},    {"s16.wav", "16", "2", "4800"},
                            {"s24.wav", "24", "2", "4799"},  {"s32.wav", "32", "1", "4800"},
                            {"f32.wav", "float", "2", "4800"}, {"s16x6.wav", "16", "6", "2400"}};
        for (const Wav& w : wavs) {
            const Result r = RunChild({FW_DEMO_PROGRAM, "wav", "-o", path + "/" + w.name, "--samples", w.samples,
                                  "--rate", "22050", "--channels", w.channels, "--bits", w.bits});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        Result r = RunChild({FW_DEMO_PROGRAM, "wav", "-o", path + "/track.wav", "--seconds", "2", "--rate", "48000",
                        "--channels", "2", "--bits", "16"});
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char* video : {"v.ts", "v.mkv"}) {
            r = RunChild({FW_DEMO_PROGRAM, "video", "-o", path + "/" + video, "--frames", "50", "--fps", "25",
                     "--codec", "h264", "--bframes", "2"});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        r = RunChild({FW_DEMO_PROGRAM, "video", "-o", path + "/va.ts", "--frames", "50", "--fps", "25", "--codec",
                 "h264", "--bframes", "2", "--audio"});
        ASSERT_EQ(r.status, 0) << r.err;
    });
}

// Everything `stream` serves, read in pieces of `piece` bytes.
std::string ReadAll(avs::WavStream& stream, size_t piece)
{
    std::string all;
    std::string buf(piece, '\0');
    for (uint64_t at = 0;;) {
        const size_t n = stream.Read(at, buf.data(), piece);
        if (n == 0) break;
        all.append(buf.data(), n);
        at += n;
    }
    return all;
}

// ---------------------------------------------------------------- the served bytes

TEST(MpcServedBytes, EqualTheRenderersOutputForEveryFormatAndAfterSeeks)
{
    const std::string m = Media();
    TempDir dir;
    const std::vector<std::string> expressions = {
        "WavSource(^" + m + "/u8.wav^)",
        "WavSource(^" + m + "/s16.wav^)",
        "WavSource(^" + m + "/s24.wav^)",
        "WavSource(^" + m + "/s32.wav^)",
        "WavSource(^" + m + "/f32.wav^)",
        "WavSource(^" + m + "/s16x6.wav^)",
        "Tone(length=0.3, samplerate=44100, channels=1).ConvertAudioTo8bit()",
        // Float samples after a 58-byte header: stored through float pointers, so they
        // must not be asked to land on an odd address.
        "Tone(length=0.3, samplerate=8000, channels=2)",
        "Trim(AudioDub(BlankClip(length=74925, fps=74925), WavSource(^" + m + "/s24.wav^)), 1000, 9999)",
        "Import(^" + DemoMergeScript(dir) + "^)",
    };
    std::mt19937_64 random(20261215);
    for (const std::string& expression : expressions) {
        SCOPED_TRACE(expression);
        const std::string rendered = Render(expression);
        ASSERT_GT(rendered.size(), 44u);

        avs::Env env;
        avs::WavStream stream(env.Evaluate(Quoted(expression)).asClip());
        ASSERT_EQ(stream.Size(), rendered.size());
        // In order, in pieces that cut sample frames and the header apart.
        ASSERT_TRUE(ReadAll(stream, 4099) == rendered);

        // Anywhere, in any order: the header, its border with the samples, the pad byte,
        // the end and beyond.
        const uint64_t size = rendered.size();
        const uint64_t header = stream.Header().bytes.size();
        std::vector<std::pair<uint64_t, size_t>> reads = {
            {0, 3}, {header - 2, 7}, {header, 1}, {size - 1, 10}, {size - 5, 5}, {size, 4}, {size + 100, 4}};
        for (int k = 0; k < 60; ++k) reads.emplace_back(random() % size, size_t(random() % 70000) + 1);
        for (const auto& [offset, length] : reads) {
            std::string got(length, '\x55');
            const size_t n = stream.Read(offset, got.data(), length);
            const std::string want = offset < size ? rendered.substr(size_t(offset), length) : std::string();
            ASSERT_EQ(n, want.size()) << "at " << offset;
            ASSERT_TRUE(got.compare(0, n, want) == 0) << "at " << offset << ", " << length << " bytes";
        }
    }
}

// ---------------------------------------------------------------- playing

TEST(MpcPlays, TheDemoMergeScriptToTheEnd)
{
    TempDir dir;
    const Result r = RunHeadless(DemoMergeScript(dir), {{"FW_MPC_SPEED", "100"}, {"FW_MPC_REPORT", "1"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("mpc: first picture with sound"), std::string::npos) << r.err;
}

// A merge script's joins are the player's chapters, each 2 s before its join, reported
// before playback starts.
TEST(MpcPlays, AMergeScriptWithItsSplicesAsChapters)
{
    TempDir dir;
    const std::string script = DemoMergeScript(dir);
    const std::vector<mpc::Chapter> want = mpc::SpliceChapters(mpc::MergeScriptSplices(ReadFile(script)));
    ASSERT_FALSE(want.empty());
    const Result r = RunHeadless(script, {{"FW_MPC_SPEED", "100"}, {"FW_MPC_REPORT", "1"}});
    EXPECT_EQ(r.status, 0) << r.err;
    const size_t started = r.err.find("mpc: first picture with sound");
    ASSERT_NE(started, std::string::npos) << r.err;
    std::vector<std::pair<double, std::string>> got;
    const std::string tag = "mpc: chapter ";
    for (size_t at = r.err.find(tag); at != std::string::npos; at = r.err.find(tag, at + 1)) {
        EXPECT_LT(at, started) << "a chapter reported after playback started";
        const size_t space = r.err.find(' ', at + tag.size());
        const size_t end = r.err.find('\n', at);
        ASSERT_NE(space, std::string::npos);
        got.emplace_back(std::stod(r.err.substr(at + tag.size(), space - at - tag.size())),
                         r.err.substr(space + 1, end - space - 1));
    }
    ASSERT_EQ(got.size(), want.size()) << r.err;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].first, want[i].seconds, 1e-6) << i;
        EXPECT_EQ(got[i].second, want[i].title) << i;
    }
}

// The chapters are where the track's joins play: after the first picture's time, when a
// file's own timestamps put its first picture after its start.
TEST(MpcPlays, ChaptersMoveWithTheFirstPicture)
{
    const std::string m = Media();
    TempDir dir;
    fwtest::WriteFile(dir.file("cut.wav"), ReadFile(m + "/track.wav"));
    fwtest::WriteFile(dir.file("uncut.wav"), ReadFile(m + "/track.wav"));
    Result r = RunChild({FW_CLI_PROGRAM, "cuts", "--insert", "1,2,3", "--insert", "11,12,16", "--save",
                         dir.file("c.fwc")});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunChild({FW_CLI_PROGRAM, "script", "--cut-audio", dir.file("cut.wav"), "--uncut-audio", dir.file("uncut.wav"),
                  "--uncut-video", m + "/va.ts", "--cut-fps", "25", "--cut-frames", "40", "--uncut-fps", "25",
                  "--uncut-frames", "50", "--cuts", dir.file("c.fwc"), "-o", dir.file("m.avs")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Where the first picture is in the player's timeline, which starts with the earliest stream.
    r = RunChild({"ffprobe", "-v", "error", "-show_entries", "format=start_time:stream=codec_type,start_time", "-of",
                  "flat", m + "/va.ts"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto value = [&](const std::string& key) {
        const size_t at = r.out.find(key + "=\"");
        EXPECT_NE(at, std::string::npos) << key << " in " << r.out;
        return at == std::string::npos ? 0.0 : std::stod(r.out.substr(at + key.size() + 2));
    };
    const std::string type = "streams.stream.0.codec_type=\"video\"";
    const std::string video = r.out.find(type) != std::string::npos ? "streams.stream.0" : "streams.stream.1";
    const double origin = value(video + ".start_time") - value("format.start_time");
    ASSERT_GT(origin, 0.002);

    const std::vector<mpc::Chapter> want =
        mpc::SpliceChapters(mpc::MergeScriptSplices(ReadFile(dir.file("m.avs"))), 2.0, origin);
    ASSERT_FALSE(want.empty());
    r = RunHeadless(dir.file("m.avs"), {{"FW_MPC_REPORT", "1"}, {"FW_MPC_SPEED", "10"}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<double> got;
    const std::string tag = "mpc: chapter ";
    for (size_t at = r.err.find(tag); at != std::string::npos; at = r.err.find(tag, at + 1))
        got.push_back(std::stod(r.err.substr(at + tag.size())));
    ASSERT_EQ(got.size(), want.size()) << r.err;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i].seconds, 0.001) << i;
}

TEST(MpcPlays, AudioAloneAndVideoAlone)
{
    const std::string m = Media();
    TempDir dir;
    const std::vector<std::string> scripts = {
        "Tone(length=2)",
        "WavSource(\"" + m + "/s24.wav\")",
        "DirectShowSource(\"" + m + "/v.mkv\", audio=false)",
    };
    for (const std::string& text : scripts) {
        SCOPED_TRACE(text);
        fwtest::WriteFile(dir.file("s.avs"), text + "\r\n");
        const Result r = RunHeadless(dir.file("s.avs"), {{"FW_MPC_SPEED", "50"}});
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// What reaches mpv's audio output, from the moment the first picture is shown, is the
// renderer's track from its first sample: the picture and the sound start together, also
// when the file's timestamps start elsewhere and its own audio starts before its picture.
TEST(MpcPlays, SoundStartsWithTheFirstPictureInEveryContainer)
{
    const std::string m = Media();
    TempDir dir;
    for (const char* video : {"v.mkv", "v.ts", "va.ts"}) {
        SCOPED_TRACE(video);
        const std::string script = dir.file(std::string(video) + ".avs");
        fwtest::WriteFile(script, "AudioDub(DirectShowSource(\"" + m + "/" + video + "\"), WavSource(\"" + m +
                                      "/track.wav\"))\r\n");
        const std::string rendered = Render("Import(^" + script + "^)");
        ASSERT_GT(rendered.size(), 44u);
        const std::string samples = rendered.substr(44);  // 16-bit stereo: the plain header

        const std::string pcm = dir.file(std::string(video) + ".pcm");
        const Result r = RunHeadless(script, {{"FW_MPC_PCM_FILE", pcm}});
        ASSERT_EQ(r.status, 0) << r.err;
        // A file whose first picture is not at its start is loaded twice; the output keeps
        // what the first load had begun to write, so the check looks at the end.
        const std::string out = ReadFile(pcm);
        ASSERT_GE(out.size(), samples.size());
        EXPECT_TRUE(out.compare(out.size() - samples.size(), samples.size(), samples) == 0)
            << "the sound is shifted against the picture";
    }
}

// ---------------------------------------------------------------- failing

TEST(MpcFails, WithTheEnginesTextAndStatusOne)
{
    const std::string m = Media();
    TempDir dir;
    struct Case {
        std::string script;
        std::string text;  // expected on standard error
    };
    const std::vector<Case> cases = {
        {"Foo()", "There is no function named 'Foo'"},
        {"BlankClip(length=10", "s.avs, line"},
        {"WavSource(\"" + dir.file("missing.wav") + "\")", "missing.wav"},
        {"42", "not a clip"},
        {"BlankClip(length=24)", "made or changed by the script"},
        {"Trim(AudioDub(DirectShowSource(\"" + m + "/v.mkv\"), WavSource(\"" + m + "/track.wav\")), 5, 20)",
         "made or changed by the script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        fwtest::WriteFile(dir.file("s.avs"), c.script + "\r\n");
        const Result r = RunHeadless(dir.file("s.avs"));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
    const Result missing = RunHeadless(dir.file("none.avs"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("none.avs"), std::string::npos) << missing.err;
}

TEST(MpcFails, WithUsageAndStatusTwoForBadArguments)
{
    for (const std::vector<std::string>& argv : {std::vector<std::string>{FW_MPC_PROGRAM},
                                                  std::vector<std::string>{FW_MPC_PROGRAM, "a.avs", "b.avs"},
                                                  std::vector<std::string>{FW_MPC_PROGRAM, ""}}) {
        const Result r = RunChild(argv, {{"FW_MPC_HEADLESS", "1"}});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("usage: mpc"), std::string::npos) << r.err;
    }
}

}  // namespace
