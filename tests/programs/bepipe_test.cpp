// The renderer program: the WAV stream it writes for each sample format, and what it does
// when the script fails, has no audio or its reader goes away.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sndfile.h>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/testutil.h"
#include "support/videomedia.h"

extern char** environ;

namespace {

using fwtest::ReadFile;
using fwtest::RunProgram;
using fwtest::TempDir;
using fwtest::WriteFile;

uint32_t U32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}
uint16_t U16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

int Render(const std::string& expression, std::string* out, std::string* err = nullptr)
{
    return RunProgram({FW_BEPIPE_PROGRAM, "--script", expression}, out, err);
}

struct SfInfo {
    bool ok = false;
    SF_INFO info{};
};

// How libsndfile, an independent reader, sees the stream.
SfInfo Inspect(const std::string& path)
{
    SfInfo r;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &r.info);
    if (f) {
        r.ok = true;
        sf_close(f);
    }
    return r;
}

TEST(Bepipe, Pcm16StereoComesBackByteForByte)
{
    TempDir dir;
    std::vector<int16_t> samples;
    for (int i = 0; i < 3 * 48000; ++i) {  // 3 s: several blocks
        samples.push_back(int16_t(9000 * std::sin(i * 0.01)));
        samples.push_back(int16_t(-7000 * std::sin(i * 0.02)));
    }
    fwtest::WriteWav16(dir.file("in.wav"), 48000, 2, samples);
    std::string out;
    ASSERT_EQ(Render("WavSource(^" + dir.file("in.wav") + "^)", &out), 0);
    EXPECT_EQ(out, ReadFile(dir.file("in.wav")));
}

TEST(Bepipe, HeadersForEachFormat)
{
    struct Case {
        const char* expression;
        uint16_t format, channels, bits;
        uint32_t rate, frames;
        int sfSubtype;
    };
    const Case cases[] = {
        // float: format 3, cbSize 0, fact chunk
        {"Tone(length=0.5, samplerate=8000, channels=2)", 3, 2, 32, 8000, 4000, SF_FORMAT_FLOAT},
        // 8-bit unsigned, an odd data size: pad byte
        {"BlankClip(length=10, audio_rate=8000, sample_type=^8bit^)", 1, 1, 8, 8000, 3333, SF_FORMAT_PCM_U8},
        {"BlankClip(length=24, audio_rate=44100, channels=2, sample_type=^24bit^)", 1, 2, 24, 44100, 44100,
         SF_FORMAT_PCM_24},
        {"BlankClip(length=24, audio_rate=22050, channels=1, sample_type=^32bit^)", 1, 1, 32, 22050, 22050,
         SF_FORMAT_PCM_32},
        // more than two channels: extensible
        {"BlankClip(length=24, audio_rate=48000, channels=6, sample_type=^24bit^)", 0xFFFE, 6, 24, 48000, 48000,
         SF_FORMAT_PCM_24},
        {"Tone(length=1.0, samplerate=16000, channels=3)", 0xFFFE, 3, 32, 16000, 16000, SF_FORMAT_FLOAT},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        std::string out, err;
        ASSERT_EQ(Render(c.expression, &out, &err), 0) << err;
        ASSERT_GE(out.size(), 44u);
        EXPECT_EQ(out.substr(0, 4), "RIFF");
        EXPECT_EQ(U32(out, 4), out.size() - 8);
        EXPECT_EQ(out.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(U16(out, 20), c.format);
        EXPECT_EQ(U16(out, 22), c.channels);
        EXPECT_EQ(U32(out, 24), c.rate);
        EXPECT_EQ(U16(out, 32), c.channels * c.bits / 8);
        EXPECT_EQ(U16(out, 34), c.bits);
        const size_t data = out.find("data", 36);
        ASSERT_NE(data, std::string::npos);
        const uint32_t dataBytes = U32(out, data + 4);
        EXPECT_EQ(dataBytes, c.frames * c.channels * c.bits / 8);
        EXPECT_EQ(out.size(), data + 8 + dataBytes + (dataBytes & 1));
        if (c.bits == 8) {
            // Silence of unsigned 8-bit is 128; the pad byte after it is 0.
            EXPECT_EQ(out.substr(data + 8, dataBytes), std::string(dataBytes, '\x80'));
            EXPECT_EQ(out.back(), '\0');
        }
        WriteFile(dir.file("out.wav"), out);
        const SfInfo sf = Inspect(dir.file("out.wav"));
        ASSERT_TRUE(sf.ok) << sf_strerror(nullptr);
        EXPECT_EQ(sf.info.frames, sf_count_t(c.frames));
        EXPECT_EQ(sf.info.channels, c.channels);
        EXPECT_EQ(sf.info.samplerate, int(c.rate));
        EXPECT_EQ(sf.info.format & SF_FORMAT_SUBMASK, c.sfSubtype);
    }
}

TEST(Bepipe, FailuresWriteNothingToStandardOutput)
{
    struct Case {
        const char* expression;
        const char* text;  // part of the error text
    };
    const Case cases[] = {
        {"NoSuchFunction(1)", "There is no function named 'NoSuchFunction'"},
        {"WavSource(^/nonexistent/folder/in.wav^)", "in.wav"},
        {"Tone(", "[script]"},
        {"1 + 2", "not a clip"},
        {"BlankClip(audio_rate=0)", "no audio"},
        // Crashed or hung SoundTouch, or asked for outputs thousands of times the input.
        {"TimeStretch(Tone(0.05, 440, 8000, 1), pitch=0.0001)", "TimeStretch: pitch must be between 10 and 1000"},
        {"TimeStretch(Tone(0.05, 440, 8000, 2), rate=0.0001)", "TimeStretch: rate must be between 10 and 1000"},
        {"TimeStretch(Tone(0.05, 440, 8000, 6), pitch=0.0001)", "TimeStretch: pitch must be between 10 and 1000"},
        {"TimeStretch(Tone(0.05, 440, 8000, 1), tempo=0.1)", "TimeStretch: tempo must be between 10 and 1000"},
        {"TimeStretch(Tone(0.05, 440, 8000, 1), pitch=100000.0)", "TimeStretch: pitch must be between 10 and 1000"},
        {"TimeStretch(Tone(0.05, 440, 8000, 1), pitch=0.001)", "TimeStretch: pitch must be between 10 and 1000"},
        {"Tone(10).TimeStretch(tempo=0.0001)", "TimeStretch: tempo must be between 10 and 1000"},
        {"Tone(1).DelayAudio(100000000.0)", "the audio would be longer than 2^40 samples"},
        {"Import(^/dev/zero^)", "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        std::string out, err;
        EXPECT_EQ(Render(c.expression, &out, &err), 1);
        EXPECT_TRUE(out.empty());
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
    }
}

TEST(Bepipe, BadArgumentsAreUsageErrors)
{
    const std::vector<std::vector<std::string>> cases = {
        {FW_BEPIPE_PROGRAM},
        {FW_BEPIPE_PROGRAM, "--script"},
        {FW_BEPIPE_PROGRAM, "--script", "Tone()", "extra"},
    };
    for (const auto& argv : cases) {
        std::string out, err;
        EXPECT_EQ(RunProgram(argv, &out, &err), 2);
        EXPECT_TRUE(out.empty());
        EXPECT_NE(err.find("usage"), std::string::npos);
    }
}

TEST(Bepipe, ProgressIsWholePercentLinesOnlyWhenTheyChange)
{
    std::string out, err;
    ASSERT_EQ(Render("Tone(length=10.0, samplerate=48000, channels=2)", &out, &err), 0);
    std::vector<int> percents;
    size_t at = 0;
    while (at < err.size()) {
        const size_t nl = err.find('\n', at);
        ASSERT_NE(nl, std::string::npos) << "unterminated line";
        const std::string line = err.substr(at, nl - at);
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '%') << line;
        percents.push_back(std::stoi(line));
        at = nl + 1;
    }
    ASSERT_GT(percents.size(), 3u);
    // A percent repeats only when a second passed without a change.
    for (size_t i = 1; i < percents.size(); ++i) EXPECT_GE(percents[i], percents[i - 1]);
    EXPECT_EQ(percents.back(), 100);
}

TEST(Bepipe, AReaderThatGoesAwayEndsItWithStatus1)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = FW_BEPIPE_PROGRAM;
    std::string a1 = "--script", a2 = "Tone(length=600.0)";  // ~230 MB if read to the end
    char* argv[] = {program.data(), a1.data(), a2.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    char buf[4096];
    ASSERT_GT(::read(fds[0], buf, sizeof buf), 0);
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// However long the output, the header and the first samples come at once and progress
// follows: here 100 times three minutes of stereo float (6.9 GB), of which the test reads
// the start.
TEST(Bepipe, ALongOutputStartsAtOnceAndReportsProgress)
{
    int outPipe[2], errPipe[2];
    ASSERT_EQ(::pipe(outPipe), 0);
    ASSERT_EQ(::pipe(errPipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    std::string program = FW_BEPIPE_PROGRAM;
    std::string a1 = "--script", a2 = "Tone(length=180.0, samplerate=48000).TimeStretch(tempo=10, rate=10)";
    char* argv[] = {program.data(), a1.data(), a2.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    // Read until the header, some samples and a progress line are there, or give up after
    // a minute (a guard against a hang, not a measure of speed).
    std::string out, err;
    char buf[65536];
    for (int waited = 0; waited < 600 && (out.size() < 4096 || err.find('%') == std::string::npos); ++waited) {
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        ::poll(fds, 2, 100);
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(outPipe[0], buf, sizeof buf);
            if (n > 0) out.append(buf, size_t(n));
        }
        if (fds[1].revents & POLLIN) {
            const ssize_t n = ::read(errPipe[0], buf, sizeof buf);
            if (n > 0) err.append(buf, size_t(n));
        }
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    ASSERT_GE(out.size(), 4096u);
    EXPECT_EQ(out.substr(0, 4), "RF64");  // past 4 GiB: the RF64 header comes first
    EXPECT_NE(err.find("%\n"), std::string::npos) << err;
}

// A script that needs only a video's properties is rendered from the index cache alone on
// the second run: the renderer then never loads FFMS2 (nor FFmpeg behind it), and the
// output does not change. The dynamic loader's own trace (LD_DEBUG) tells what was loaded.
TEST(Bepipe, CachedVideoPropertiesNeedNoFfms)
{
    TempDir dir;
    const char* oldCache = std::getenv("XDG_CACHE_HOME");
    const std::string savedCache = oldCache ? oldCache : "";
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    const std::string video = dir.file("clip.mkv");
    fwtest::VideoParams params;
    params.frames = 10;
    fwtest::MakeNumberedVideo(video, fwtest::VideoKinds()[0].codecArgs, params);
    const std::string script = "AudioDub(DirectShowSource(^" + video + "^, audio=false), Tone(length=0.1))";

    std::string first, second, firstErr, err;
    if (!HasFatalFailure()) {
        setenv("LD_DEBUG", "files", 1);
        const int firstStatus = Render(script, &first, &firstErr);
        const int status = Render(script, &second, &err);
        unsetenv("LD_DEBUG");
        EXPECT_EQ(firstStatus, 0) << firstErr;
        EXPECT_EQ(status, 0) << err;
        // The first run indexes, so the trace must show FFMS2 there, or it proves nothing.
        EXPECT_NE(firstErr.find("libffms2"), std::string::npos) << "no loader trace captured";
        EXPECT_EQ(err.find("libffms2"), std::string::npos) << "FFMS2 was loaded";
        EXPECT_GT(first.size(), 44u);
        EXPECT_TRUE(first == second) << "outputs differ";
    }
    if (oldCache) setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");
}

}  // namespace
