// Renderer throughput and memory: a merge script over two long WAV files rendered by the
// renderer program, against `cat` copying the same number of bytes in the same run.
// The budget: at least half the copy speed, and peak memory that does not grow with the
// track's length (compare the 10-minute and 30-minute rows).
//
//   render_bench [minutes...]     (default: 10 30)
//   FW_BENCH_KEEP=1 keeps the generated files of the last size, for profiling.
//   FW_BENCH_DIR=/dev/shm puts the files there (default /tmp): on a RAM file system the
//   disk's write-back, which makes both timings noisy, stays out of the comparison.
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "avs/filters/wavwriter.h"
#include "editor/cutlist.h"
#include "editor/mergescript.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 5;

struct RunResult {
    int status = -1;
    double seconds = 0;
    long maxRssKb = 0;
};

// Runs argv with standard output into `outPath` (no shell) and measures it.
RunResult Run(const std::vector<std::string>& args, const std::string& outPath)
{
    RunResult r;
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int e = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (e != 0) return r;
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.maxRssKb = ru.ru_maxrss;
    return r;
}

// A 48 kHz stereo 16-bit WAV of noise, written in blocks.
void WriteNoiseWav(const std::string& path, int64_t frames)
{
    avs::VideoInfo vi;
    vi.audio_samples_per_second = 48000;
    vi.nchannels = 2;
    vi.sample_type = avs::SAMPLE_INT16;
    const avs::WavHeader h = avs::MakeWavHeader(vi, frames);
    std::ofstream out(path, std::ios::binary);
    out.write(h.bytes.data(), std::streamsize(h.bytes.size()));
    std::vector<int16_t> block(1 << 20);
    uint32_t x = 2463534242u;
    for (auto& s : block) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        s = int16_t(x >> 20);  // quiet noise
    }
    uint64_t left = h.dataBytes;
    while (left > 0) {
        const uint64_t n = std::min<uint64_t>(left, block.size() * 2);
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n));
        left -= n;
    }
}

struct Row {
    int minutes;
    uint64_t bytes;
    RunResult render, copy, videoOpen;
};

bool Measure(const fs::path& dir, int minutes, Row* row)
{
    const int64_t frames = int64_t(minutes) * 60 * 48000;
    const std::string cutWav = dir / "cut.wav", uncutWav = dir / "uncut.wav";
    const std::string video = dir / "uncut.mkv";
    WriteNoiseWav(cutWav, frames);
    WriteNoiseWav(uncutWav, frames);
    // A tiny video of the uncut length, for the script's last line.
    const RunResult v = Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                             "color=black:s=16x16:r=24000/1001", "-t", std::to_string(minutes * 60), "-c:v",
                             "libx264", "-preset", "ultrafast", "-g", "240", video},
                            "/dev/null");
    if (v.status != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return false;
    }

    TVideo cut, uncut;
    cut.AudioFile = QString::fromStdString(cutWav);
    cut.Fps = 25.0;
    cut.FrameCount = minutes * 60 * 25;
    uncut.AudioFile = QString::fromStdString(uncutWav);
    uncut.VideoFile = QString::fromStdString(video);
    uncut.Fps = 24000.0 / 1001.0;
    uncut.FrameCount = int32_t(int64_t(minutes) * 60 * 24000 / 1001);
    CutList list;
    // Ten cuts spread over the film, each missing a few seconds.
    for (int k = 0; k < 10; ++k) {
        const int32_t cutFrame = 1 + k * (cut.FrameCount / 10);
        const int32_t cutSync = cutFrame + 50;
        const int32_t uncutSync = int32_t(cutSync * (24000.0 / 1001.0) / 25.0) + 100 * k + 20;
        list.append(cutFrame, cutSync, uncutSync);
    }
    const std::string script = dir / "temp.avs";
    WriteMergeScript(QString::fromStdString(script), cut, uncut, list);

    // Index the video once, so the timing is the rendering's. Its peak memory is what
    // opening the video costs (the index grows with the frame count); the rendering's
    // memory beyond it is the audio path's.
    const std::vector<std::string> openVideo = {FW_BEPIPE_PROGRAM, "--script",
                                                "AudioDub(DirectShowSource(^" + video + "^), Tone(length=0.1))"};
    Run(openVideo, "/dev/null");
    row->videoOpen = Run(openVideo, "/dev/null");

    // Both timings are noisy with the page cache's write-back: each run starts after a
    // sync, with no dirty pages left by the other side; the best of kRounds each, alternating.
    const std::string out = dir / "out.wav", copy = dir / "copy.wav";
    row->minutes = minutes;
    for (int round = 0; round < kRounds; ++round) {
        fs::remove(out);
        ::sync();
        const RunResult r = Run({FW_BEPIPE_PROGRAM, "--script", "Import(^" + script + "^)"}, out);
        if (r.status != 0) {
            std::fprintf(stderr, "the renderer failed\n");
            return false;
        }
        fs::remove(copy);
        ::sync();
        const RunResult c = Run({"cat", out}, copy);
        if (round == 0 || r.seconds < row->render.seconds) row->render = r;
        if (round == 0 || c.seconds < row->copy.seconds) row->copy = c;
        row->bytes = fs::file_size(out);
    }
    if (!std::getenv("FW_BENCH_KEEP"))
        for (const auto& f : {cutWav, uncutWav, video, script, out, copy}) fs::remove(f);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> minutes;
    for (int i = 1; i < argc; ++i) minutes.push_back(std::atoi(argv[i]));
    if (minutes.empty()) minutes = {10, 30};

    const char* base = std::getenv("FW_BENCH_DIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/fw-render-bench-XXXXXX";
    if (!mkdtemp(tmpl.data())) return 1;
    const fs::path dir = tmpl.c_str();
    // The renderer's fixed cost: starting the process (it loads the decoder libraries) and
    // rendering a few samples. Reported so the per-byte rate can be told from it.
    double startup = 0;
    for (int round = 0; round < 3; ++round) {
        const RunResult r = Run({FW_BEPIPE_PROGRAM, "--script", "Tone(length=0.001)"}, "/dev/null");
        if (round == 0 || r.seconds < startup) startup = r.seconds;
    }
    std::vector<Row> rows;
    bool ok = true;
    for (int m : minutes) {
        Row row{};
        if (!Measure(dir, m, &row)) {
            ok = false;
            break;
        }
        rows.push_back(row);
    }
    if (std::getenv("FW_BENCH_KEEP")) std::printf("files kept in %s\n", dir.c_str());
    else fs::remove_all(dir);

    std::printf("%-8s %9s %9s %9s %7s %14s %12s %12s %10s\n", "minutes", "MB", "render s", "copy s", "ratio",
                "ratio-startup", "render RSS", "video RSS", "copy RSS");
    for (const Row& r : rows) {
        const double mb = double(r.bytes) / 1e6;
        const double steady = r.render.seconds > startup ? r.copy.seconds / (r.render.seconds - startup) : 0;
        std::printf("%-8d %9.1f %9.3f %9.3f %7.2f %14.2f %9ld KB %9ld KB %7ld KB\n", r.minutes, mb,
                    r.render.seconds, r.copy.seconds, r.copy.seconds / r.render.seconds, steady, r.render.maxRssKb,
                    r.videoOpen.maxRssKb, r.copy.maxRssKb);
    }
    std::printf("renderer start-up (a 1 ms tone to /dev/null): %.3f s\n", startup);
    std::printf("video RSS: the renderer opening only the script's video (its index grows with the frames)\n");
    std::printf("ratio = render throughput / copy throughput (budget >= 0.5); ratio-startup leaves the\n"
                "renderer's fixed start-up time out of its side. Best of %d runs each.\n", kRounds);
    return ok ? 0 : 1;
}
