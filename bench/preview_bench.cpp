// Preview start-up: the time from starting the player to its first picture with sound, for
// the merge script of two two-hour tracks with ten cut entries, against the same for a
// ten-second script, measured in the same run. Budget: under one second, and at most 1.5x
// the ten-second case (the start must not depend on the track's length).
//
//   preview_bench
//   FW_BENCH_DIR=/dev/shm puts the generated files there (default /tmp).
//
// The player runs headless (mpv's null outputs) and says "mpc: first picture with sound"
// on standard error when mpv reports playback begun with the picture and the engine's
// audio (FW_MPC_REPORT=1); the clock stops at that line.
#include <QString>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "avs/filters/wavwriter.h"
#include "editor/cutlist.h"
#include "editor/mergescript.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 7;
constexpr double kGiveUpSeconds = 30;

int RunQuiet(const std::vector<std::string>& args)
{
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int e = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (e != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Seconds from starting the headless player on `script` to its start line; negative when
// it ended, failed or took longer than kGiveUpSeconds. The player is stopped afterwards.
double TimeToFirstPicture(const std::string& script)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    std::vector<std::string> env = {"FW_MPC_HEADLESS=1", "FW_MPC_REPORT=1"};
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program = FW_MPC_PROGRAM, arg = script;
    char* argv[] = {program.data(), arg.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int e = posix_spawn(&pid, argv[0], &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(pipeFds[1]);
    if (e != 0) {
        ::close(pipeFds[0]);
        return -1;
    }
    const std::string marker = "mpc: first picture with sound\n";
    std::string seen;
    double seconds = -1;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, size_t(n));
        if (seen.find(marker) != std::string::npos) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            break;
        }
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() > kGiveUpSeconds) break;
    }
    ::kill(pid, SIGTERM);
    ::close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (seconds < 0) std::fprintf(stderr, "the player did not start:\n%s\n", seen.c_str());
    return seconds;
}

// A 48 kHz stereo 16-bit WAV of the given length, its samples a hole in the file (silence):
// the preview reads only what it plays, so the content does not matter, and the disk is
// spared gigabytes.
void WriteSparseWav(const std::string& path, int64_t frames)
{
    avs::VideoInfo vi;
    vi.audio_samples_per_second = 48000;
    vi.nchannels = 2;
    vi.sample_type = avs::SAMPLE_INT16;
    const avs::WavHeader h = avs::MakeWavHeader(vi, frames);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(h.bytes.data(), std::streamsize(h.bytes.size()));
    }
    fs::resize_file(path, h.bytes.size() + h.dataBytes);
}

// The merge script of a film `seconds` long (cut version 25 fps, uncut 24000/1001) with
// ten cut entries spread over it; the uncut video is a tiny picture of that length.
bool MakeScript(const fs::path& dir, const std::string& name, int seconds, std::string* script)
{
    const std::string cutWav = dir / (name + "_cut.wav"), uncutWav = dir / (name + "_uncut.wav");
    const std::string video = dir / (name + "_uncut.mkv");
    WriteSparseWav(cutWav, int64_t(seconds) * 48000);
    WriteSparseWav(uncutWav, int64_t(seconds) * 48000);
    if (RunQuiet({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=black:s=16x16:r=24000/1001", "-t",
                  std::to_string(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-g", "240", video}) != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return false;
    }
    TVideo cut, uncut;
    cut.AudioFile = QString::fromStdString(cutWav);
    cut.Fps = 25.0;
    cut.FrameCount = seconds * 25;
    uncut.AudioFile = QString::fromStdString(uncutWav);
    uncut.VideoFile = QString::fromStdString(video);
    uncut.Fps = 24000.0 / 1001.0;
    uncut.FrameCount = int32_t(int64_t(seconds) * 24000 / 1001);
    CutList list;
    for (int k = 0; k < 10; ++k) {
        const int32_t cutFrame = 1 + k * (cut.FrameCount / 10);
        const int32_t cutSync = cutFrame + 5;
        const int32_t uncutSync = int32_t(cutSync * (24000.0 / 1001.0) / 25.0) + 2 * k + 2;
        list.append(cutFrame, cutSync, uncutSync);
    }
    *script = dir / (name + ".avs");
    WriteMergeScript(QString::fromStdString(*script), cut, uncut, list);
    // Index the video once (as the editor has done before a preview), and let the first
    // start load the libraries into the page cache.
    return TimeToFirstPicture(*script) >= 0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main()
{
    const char* base = std::getenv("FW_BENCH_DIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/fw-preview-bench-XXXXXX";
    if (!mkdtemp(tmpl.data())) return 1;
    const fs::path dir = tmpl.c_str();

    std::string shortScript, longScript;
    bool ok = MakeScript(dir, "short", 10, &shortScript) && MakeScript(dir, "long", 2 * 3600, &longScript);
    std::vector<double> shortTimes, longTimes;
    for (int round = 0; ok && round < kRounds; ++round) {
        const double s = TimeToFirstPicture(shortScript);
        const double l = TimeToFirstPicture(longScript);
        if (s < 0 || l < 0) ok = false;
        shortTimes.push_back(s);
        longTimes.push_back(l);
    }
    fs::remove_all(dir);
    if (!ok) return 1;

    const double s = Median(shortTimes), l = Median(longTimes);
    std::printf("%-28s %10s %10s\n", "script", "median s", "best s");
    std::printf("%-28s %10.3f %10.3f\n", "10 s, 10 entries", s, *std::min_element(shortTimes.begin(), shortTimes.end()));
    std::printf("%-28s %10.3f %10.3f\n", "2 h, 10 entries", l, *std::min_element(longTimes.begin(), longTimes.end()));
    std::printf("ratio 2 h / 10 s (median): %.2f   (budget: 2 h under 1 s, ratio <= 1.5)\n", l / s);
    std::printf("start = from starting the player to its first picture with sound; %d runs each, alternating\n",
                kRounds);
    return 0;
}
