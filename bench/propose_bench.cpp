// Finding the cuts: how fast the fingerprints of a 1080p H.264 video and of a 576i MPEG-2
// broadcast recording are made, against real time and against FFMS2 decoding the same file
// alone; and how long the alignment of two two-hour films' fingerprints takes. Beside it,
// what decoding only the reference pictures costs against decoding every one, with
// libavcodec alone.
//
//   build/bench/propose_bench [SECONDS] [MATCH_MINUTES]
//   build/bench/propose_bench film [MINUTES]
//
// SECONDS (default 8) of generated video of each kind at 25 fps are fingerprinted;
// MATCH_MINUTES (default 120) of synthetic fingerprints at 25 fps are aligned with a copy that
// lacks a dozen stretches. The machine may be shared: each figure is the best of three runs.
//
// `film` (default 5 minutes): a film-length pair, 1080p25 H.264 with grain (the cut version
// another encoding, six stretches of 1 to 30 s removed) and two dub-like WAVs sharing a bed;
// each run with cold caches (the files dropped from the page cache, no index or prints
// cached) and two decoder threads: ffmpeg decoding both films, `propose` comparing every
// picture, `propose` with the WAVs, and reading the four files once (the physical floor).
// Each `propose` runs in a child process of its own, for its peak memory.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <spawn.h>
#include <string>
#include <utility>
#include <vector>

#include "decode/ffms_loader.h"
#include "decode/libav_loader.h"
#include "bench/benchfiles.h"
#include "match/align.h"
#include "match/propose.h"
#include "match/videoprints.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// CPU seconds of this process, all threads: on a shared machine the wall clock says more
// about the neighbours than about the code.
double CpuSeconds()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + 1e-6 * double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}

int Run(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// FFMS2 alone: index and decode every frame in its own format, no scaling.
double DecodeOnly(const std::string& path, int threads, double& cpu)
{
    const double c0 = CpuSeconds();
    const fw::decode::FfmsApi& f = fw::decode::Ffms();
    char buf[1024];
    FFMS_ErrorInfo err{FFMS_ERROR_SUCCESS, FFMS_ERROR_SUCCESS, sizeof buf, buf};
    const auto t0 = Clock::now();
    FFMS_Indexer* ix = f.FFMS_CreateIndexer(path.c_str(), &err);
    FFMS_Index* index = f.FFMS_DoIndexing2(ix, FFMS_IEH_STOP_TRACK, &err);
    const int track = f.FFMS_GetFirstIndexedTrackOfType(index, FFMS_TYPE_VIDEO, &err);
    FFMS_VideoSource* v = f.FFMS_CreateVideoSource(path.c_str(), track, index, threads, FFMS_SEEK_NORMAL, &err);
    const int frames = f.FFMS_GetVideoProperties(v)->NumFrames;
    for (int n = 0; n < frames; ++n) f.FFMS_GetFrame(v, n, &err);
    const double s = Since(t0);
    cpu = CpuSeconds() - c0;
    f.FFMS_DestroyVideoSource(v);
    f.FFMS_DestroyIndex(index);
    return s;
}

// libavcodec alone on the first video stream: every picture, or with `referencesOnly` only
// the pictures others are predicted from (skip_frame = nonref), the first pass a cut finder
// could make before decoding every picture around its candidate cuts. Returns the pictures
// decoded; -1 when the file cannot be read.
int LibavDecode(const std::string& path, int threads, bool referencesOnly, double& cpu)
{
    const double c0 = CpuSeconds();
    const fw::decode::LibavApi& av = fw::decode::Libav();
    AVFormatContext* fmt = nullptr;
    if (av.avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return -1;
    int stream = -1;
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (stream < 0 && fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) stream = int(i);
    const AVCodec* decoder = stream >= 0 ? av.avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id) : nullptr;
    AVCodecContext* codec = decoder ? av.avcodec_alloc_context3(decoder) : nullptr;
    int pictures = -1;
    if (codec && av.avcodec_parameters_to_context(codec, fmt->streams[stream]->codecpar) >= 0) {
        codec->thread_count = threads;
        codec->skip_frame = referencesOnly ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        AVPacket* packet = av.av_packet_alloc();
        AVFrame* frame = av.av_frame_alloc();
        if (packet && frame && av.avcodec_open2(codec, decoder, nullptr) >= 0) {
            pictures = 0;
            auto drain = [&] {
                while (av.avcodec_receive_frame(codec, frame) == 0) {
                    ++pictures;
                    av.av_frame_unref(frame);
                }
            };
            while (av.av_read_frame(fmt, packet) >= 0) {
                if (packet->stream_index == stream) {
                    av.avcodec_send_packet(codec, packet);
                    drain();
                }
                av.av_packet_unref(packet);
            }
            av.avcodec_send_packet(codec, nullptr);
            drain();
        }
        av.av_frame_free(&frame);
        av.av_packet_free(&packet);
    }
    av.avcodec_free_context(&codec);
    av.avformat_close_input(&fmt);
    cpu = CpuSeconds() - c0;
    return pictures;
}

// Synthetic fingerprints: scenes of 1 to 8 seconds, each a random picture that drifts a
// little every frame (motion), now and then a still or a fade to black.
std::vector<fw::match::FramePrint> SyntheticFilm(int frames, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.f, 1.f);
    std::uniform_int_distribution<int> sceneLen(25, 200);
    std::vector<fw::match::FramePrint> out;
    out.reserve(size_t(frames));
    float grid[fw::match::kGridColumns * fw::match::kGridRows];
    while (int(out.size()) < frames) {
        for (float& g : grid) g = 128.f + 50.f * noise(rng);
        const int len = sceneLen(rng);
        const int kind = int(rng() % 10);  // 0: still, 1: fade out at the end
        for (int t = 0; t < len && int(out.size()) < frames; ++t) {
            if (kind != 0)
                for (float& g : grid) g += 4.f * noise(rng);
            float shown[std::size(grid)];
            const float fade = (kind == 1 && t > len - 12) ? float(len - t) / 12.f : 1.f;
            for (size_t i = 0; i < std::size(grid); ++i) shown[i] = grid[i] * fade;
            out.push_back(fw::match::PrintFromGrid(shown));
        }
    }
    return out;
}

// The same film as another encoding would give it: noise and a brightness shift on the grid.
// Rebuilt from the stored cells, which is close enough for timing.
std::vector<fw::match::FramePrint> Reencoded(const std::vector<fw::match::FramePrint>& film, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.f, 2.f);
    std::vector<fw::match::FramePrint> out;
    out.reserve(film.size());
    float grid[fw::match::kGridColumns * fw::match::kGridRows];
    for (const fw::match::FramePrint& p : film) {
        int k = 0;
        for (int r = 0; r < fw::match::kGridRows; ++r)
            for (int c = 0; c < fw::match::kGridColumns; ++c) {
                const bool corner = (c < fw::match::kCornerColumns || c >= fw::match::kGridColumns - fw::match::kCornerColumns) &&
                                    (r < fw::match::kCornerRows || r >= fw::match::kGridRows - fw::match::kCornerRows);
                const float v = corner ? 128.f : float(p.cells[k++]);
                const float level = p.blank ? float(p.mean) : p.mean + (v - 128.f) * (p.spread16 / 16.f) / 32.f;
                grid[r * fw::match::kGridColumns + c] = level * 1.04f + 6.f + noise(rng);
            }
        out.push_back(fw::match::PrintFromGrid(grid));
    }
    return out;
}

// Fingerprints `video` with nothing cached (three times, the best of each figure), and FFMS2
// indexing and decoding it alone beside each run. Returns false when fingerprinting fails.
bool BenchPrints(const fs::path& dir, const std::string& video, const std::string& what, int threads)
{
    double best = 1e9, bestDecode = 1e9, bestCpu = 1e9, bestDecodeCpu = 1e9;
    size_t frames = 0;
    bool onePass = true;
    for (int run = 0; run < 3; ++run) {
        fs::remove_all(dir / "cache");
        fw::match::VideoPrints vp;
        const auto t0 = Clock::now();
        const double c0 = CpuSeconds();
        const fw::match::PrintOutcome r = fw::match::FingerprintVideo(video, vp, {}, threads);
        const double s = Since(t0);
        bestCpu = std::min(bestCpu, CpuSeconds() - c0);
        if (r.status != fw::match::PrintOutcome::Ok) {
            std::cerr << "fingerprinting failed: " << r.error << "\n";
            return false;
        }
        onePass = onePass && r.onePass;
        frames = vp.frames.size();
        best = std::min(best, s);
        double cpu = 0.0;
        bestDecode = std::min(bestDecode, DecodeOnly(video, threads, cpu));
        bestDecodeCpu = std::min(bestDecodeCpu, cpu);
    }
    fw::match::VideoPrints cached;
    const auto tc = Clock::now();
    const fw::match::PrintOutcome again = fw::match::FingerprintVideo(video, cached, {}, threads);
    const double cachedSeconds = Since(tc);
    const double fps = double(frames) / best;
    const double cpuFps = double(frames) / bestCpu;
    std::cout << "fingerprints of " << what << ": " << frames << " frames in " << best << " s wall = " << fps / 25.0
              << "x real time (" << threads << " decoder threads; goal >= 4x on two cores), "
              << (onePass ? "index and prints in one read" : "indexed, then decoded") << "\n"
              << "  CPU time " << bestCpu << " s = " << cpuFps << " frames per CPU second: " << cpuFps / 25.0
              << "x real time on one idle core, about " << 2.0 * cpuFps / 25.0 << "x on two\n"
              << "  FFMS2 indexing and decoding alone (no scaling): " << bestDecode << " s wall, " << bestDecodeCpu
              << " s CPU; fingerprinting costs " << bestCpu / bestDecodeCpu << "x its CPU time\n"
              << "  second run from the cache: " << cachedSeconds << " s, " << again.framesDecoded
              << " frames decoded\n";
    return true;
}

// ---- the film-length pair

struct FilmRun {
    double seconds = 0.0;
    long peakMb = 0;
    bool ok = false;
};

// `work` in a child process, timed from the parent, with the child's peak memory.
template <class Work>
FilmRun InChild(Work&& work)
{
    std::cout.flush();
    const auto t0 = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool ok = work();
        std::cout.flush();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    struct rusage ru {};
    FilmRun r;
    if (pid > 0 && ::wait4(pid, &status, 0, &ru) == pid) {
        r.seconds = Since(t0);
        r.peakMb = ru.ru_maxrss / 1024;
        r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return r;
}

std::string EntriesText(const fw::match::Proposal& p)
{
    std::string s;
    for (const fw::match::ProposedEntry& e : p.entries)
        s += std::to_string(e.cut) + ":" + std::to_string(e.uncutSync - e.cutSync) + " ";
    return s;
}

int FilmBench(double minutes)
{
    // FW_FILM_BENCH_DIR keeps the pair between runs (made once for that length).
    const char* kept = std::getenv("FW_FILM_BENCH_DIR");
    const fs::path dir = kept ? fs::path(kept) / ("scenes-" + std::to_string(minutes))
                              : fs::temp_directory_path() / ("fw-film-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path cache = dir / "cache";
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const auto uncutFrames = int64_t(minutes * 60.0 * 25.0);
    // Six stretches the cut version lacks, 1 to 30 s, spread over the film.
    const int lengths[] = {25, 240, 37, 750, 60, 125};
    std::vector<std::pair<int64_t, int64_t>> gaps;
    for (int k = 0; k < 6; ++k) {
        const int64_t at = uncutFrames * (2 * k + 1) / 13;
        gaps.push_back({at, at + lengths[k]});
    }
    std::string select = "not(";
    for (size_t k = 0; k < gaps.size(); ++k)
        select += (k ? "+" : "") + std::string("between(n\\,") + std::to_string(gaps[k].first) + "\\," +
                  std::to_string(gaps[k].second - 1) + ")";
    select += ")";
    // Scenes of 6 to 14 s from FFmpeg's generators (cellular automata, zooms into the
    // Mandelbrot set, a panned test card), made at 480x270 and scaled up, with grain. The cut
    // version is encoded again from the uncut one's pictures, as a broadcast would be.
    std::vector<std::string> inputs;
    std::string graph;
    {
        int64_t made = 0;
        for (int k = 0; made < uncutFrames; ++k) {
            const int seconds = 6 + (k * 5) % 9;
            const std::string n = std::to_string(k);
            std::string src;
            switch (k % 4) {
            case 0:
                src = "life=s=160x90:r=25:seed=" + std::to_string(11 + k) + ":ratio=0.35:mold=6:life_color=#f0d060:"
                      "death_color=#203070,scale=480:270:flags=neighbor";
                break;
            case 1:
                src = "mandelbrot=s=480x270:r=25:maxiter=64:start_scale=" + std::to_string(1.0 + 0.2 * (k % 5)) +
                      ":end_scale=" + std::to_string(0.05 + 0.01 * (k % 3)) + ":end_pts=" + std::to_string(seconds);
                break;
            case 2:
                src = "cellauto=s=160x90:r=25:rule=" + std::to_string(k % 8 < 4 ? 30 : 110) +
                      ":random_fill_ratio=0.5:random_seed=" + std::to_string(k) + ",scale=480:270:flags=neighbor";
                break;
            default:
                src = "testsrc2=s=1440x810:r=25,crop=480:270:x='" + std::to_string(40 + 13 * k % 300) + "+t*" +
                      std::to_string(25 + k % 40) + "':y='" + std::to_string(20 + 7 * k % 200) + "+t*14'";
                break;
            }
            inputs.insert(inputs.end(), {"-f", "lavfi", "-t", std::to_string(seconds), "-i", src});
            graph += "[" + n + ":v]format=yuv420p,setsar=1[v" + n + "];";
            made += int64_t(seconds) * 25;
        }
        const size_t scenes = inputs.size() / 6;
        for (size_t k = 0; k < scenes; ++k) graph += "[v" + std::to_string(k) + "]";
        graph += "concat=n=" + std::to_string(scenes) + ":v=1:a=0,trim=end_frame=" + std::to_string(uncutFrames) +
                 ",scale=1920:1080:flags=bicubic,noise=alls=8:allf=t[out]";
    }
    const std::string uncut = (dir / "uncut.mkv").string(), cut = (dir / "cut.mkv").string();
    std::cout << "making a " << minutes << "-minute 1080p25 H.264 pair with grain ...\n";
    std::vector<std::string> makeUncut = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    makeUncut.insert(makeUncut.end(), inputs.begin(), inputs.end());
    makeUncut.insert(makeUncut.end(), {"-filter_complex", graph, "-map", "[out]", "-c:v", "libx264", "-preset", "veryfast",
                                       "-b:v", "8M", "-maxrate", "10M", "-bufsize", "20M", "-g", "250", "-pix_fmt",
                                       "yuv420p", uncut});
    if (kept && fs::exists(cut) && fs::exists(uncut)) {
        std::cout << "  (kept from an earlier run in " << dir.string() << ")\n";
    } else if (Run(makeUncut) != 0 ||
               Run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", uncut, "-vf",
                    "select='" + select + "',setpts=N/25/TB", "-c:v", "libx264", "-preset", "veryfast", "-b:v", "6M",
                    "-maxrate", "8M", "-bufsize", "16M", "-g", "200", "-pix_fmt", "yuv420p", cut}) != 0) {
        std::cerr << "ffmpeg failed\n";
        return 1;
    }
    // The tracks: a bed both share, under voices of their own; the cut one follows the gaps.
    const std::string uncutWav = (dir / "uncut.wav").string(), cutWav = (dir / "cut.wav").string();
    {
        constexpr double kTile = 300.0;
        const std::vector<float> voiceU = fwtest::witness::Voice(2, fwbench::kWavRate, kTile);
        const std::vector<float> voiceC = fwtest::witness::Voice(3, fwbench::kWavRate, kTile);
        const auto tile = int64_t(voiceU.size());
        auto wrap = [&](const std::vector<float>& v, int64_t i) { return v[size_t(i % tile)]; };
        constexpr int64_t kPerFrame = fwbench::kWavRate / 25;
        fwbench::TiledBed bedU(kTile), bedC(kTile);
        fwbench::WriteWav(uncutWav, uncutFrames * kPerFrame, [&](int64_t i) { return bedU(i) + wrap(voiceU, i); });
        int64_t cutFrames = uncutFrames;
        for (const auto& [a, b] : gaps) cutFrames -= b - a;
        size_t g = 0;
        int64_t missing = 0;
        fwbench::WriteWav(cutWav, cutFrames * kPerFrame, [&](int64_t i) {
            while (g < gaps.size() && i / kPerFrame + missing >= gaps[g].first) {
                missing += gaps[g].second - gaps[g].first;
                ++g;
            }
            return bedC(i + missing * kPerFrame) + wrap(voiceC, i);
        });
    }
    const std::vector<std::string> files = {cut, uncut, cutWav, uncutWav};
    auto cold = [&] {
        fs::remove_all(cache);
        for (const std::string& f : files) fwbench::DropFromCache(f);
    };
    std::string truth = "1:0 ";
    {
        int64_t missing = 0;
        for (const auto& [a, b] : gaps) {
            missing += b - a;
            truth += std::to_string(a - (missing - (b - a)) + 1) + ":" + std::to_string(missing) + " ";
        }
    }

    cold();
    double floor = 0.0;
    for (const std::string& f : files) floor += fwbench::ReadAll(f);
    cold();
    const FilmRun decode = InChild([&] {
        return Run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-threads", "2", "-i", cut, "-map",
                    "0:v", "-f", "null", "-"}) == 0 &&
               Run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-threads", "2", "-i", uncut, "-map",
                    "0:v", "-f", "null", "-"}) == 0;
    });
    auto propose = [&](bool withSound) {
        return [&, withSound] {
            const fw::match::VideoProposal run =
                withSound ? fw::match::ProposeCutsForVideos(cut, uncut, 0.0, fw::match::SoundTracks{cutWav, uncutWav})
                          : fw::match::ProposeCutsForVideos(cut, uncut, 0.0);
            if (run.status != fw::match::VideoProposal::Ok) {
                std::cout << "  propose failed: " << run.error << "\n";
                return false;
            }
            const std::string entries = EntriesText(run.proposal);
            std::cout << "  " << (withSound ? "with the WAVs:    " : "every picture:    ") << entries
                      << (entries == truth ? "(the true list)" : "(NOT the true list " + truth + ")") << "\n";
            if (withSound) std::cout << "  " << fw::match::SoundUseText(run) << "\n";
            return true;
        };
    };
    cold();
    const FilmRun every = InChild(propose(false));
    cold();
    const FilmRun sound = InChild(propose(true));
    std::cout << "film pair, " << minutes << " minutes, 1080p25 H.264, cold caches, two decoder threads:\n"
              << "  reading the four files once (the floor): " << floor << " s\n"
              << "  ffmpeg decoding both films:              " << decode.seconds << " s\n"
              << "  propose, every picture:                  " << every.seconds << " s = "
              << every.seconds / decode.seconds << "x the decoding, peak " << every.peakMb << " MB\n"
              << "  propose with the WAVs:                   " << sound.seconds << " s = "
              << sound.seconds / decode.seconds << "x the decoding (goal <= 0.2x), peak " << sound.peakMb << " MB\n";
    if (!kept) fs::remove_all(dir);
    return decode.ok && every.ok && sound.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "film") return FilmBench(argc > 2 ? std::max(0.5, std::atof(argv[2])) : 5.0);
    const int seconds = argc > 1 ? std::max(0, std::atoi(argv[1])) : 8;  // 0: matching only
    const int minutes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 120;

    // ---- fingerprinting
    if (seconds > 0) {
    const fs::path dir = fs::temp_directory_path() / ("fw-propose-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    const std::string video = (dir / "hd.mkv").string();
    std::cout << "making " << seconds << " s of 1080p25 H.264 ...\n";
    if (Run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             "testsrc2=size=1920x1080:rate=25,noise=alls=6:allf=t", "-t", std::to_string(seconds), "-c:v",
             "libx264", "-preset", "veryfast", "-b:v", "8M", "-maxrate", "10M", "-bufsize", "20M", "-g", "250",
             "-pix_fmt", "yuv420p", video}) != 0) {
        std::cerr << "ffmpeg failed\n";
        return 1;
    }
    const int threads = 2;
    if (!BenchPrints(dir, video, "1080p25 H.264 in Matroska", threads)) return 1;
    // A broadcast recording's kind: interlaced MPEG-2 in a transport stream, 576i.
    const std::string broadcast = (dir / "sd.ts").string();
    std::cout << "making " << seconds << " s of 576i25 MPEG-2 in a transport stream ...\n";
    if (Run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             "testsrc2=size=720x576:rate=25,noise=alls=6:allf=t", "-t", std::to_string(seconds), "-c:v",
             "mpeg2video", "-b:v", "5M", "-maxrate", "9M", "-bufsize", "1835k", "-g", "12", "-bf", "2", "-flags",
             "+ilme+ildct", "-top", "1", "-f", "mpegts", broadcast}) != 0) {
        std::cerr << "ffmpeg failed\n";
        return 1;
    }
    if (!BenchPrints(dir, broadcast, "576i25 MPEG-2 in a transport stream", threads)) return 1;
    // How far a first pass over the reference pictures alone would get.
    for (const auto& [file, what] : {std::pair{video, "the 1080p film"}, std::pair{broadcast, "the recording"}}) {
        double bestAll = 1e9, bestRefs = 1e9;
        int allPictures = 0, refPictures = 0;
        for (int run = 0; run < 3; ++run) {
            double cpu = 0.0;
            allPictures = LibavDecode(file, threads, false, cpu);
            bestAll = std::min(bestAll, cpu);
            refPictures = LibavDecode(file, threads, true, cpu);
            bestRefs = std::min(bestRefs, cpu);
        }
        std::cout << "libavcodec alone on " << what << ": every picture (" << allPictures << ") " << bestAll
                  << " s CPU; reference pictures only (skip_frame nonref, " << refPictures << ") " << bestRefs
                  << " s CPU = " << bestRefs / bestAll << "x\n";
    }
    fs::remove_all(dir);
    }

    // ---- matching
    const int filmFrames = minutes * 60 * 25;
    std::cout << "making two synthetic " << minutes << "-minute fingerprint sequences ...\n";
    const std::vector<fw::match::FramePrint> uncut = SyntheticFilm(filmFrames, 7);
    std::vector<fw::match::FramePrint> cutSource;
    std::vector<int> truth;  // offset of each kept stretch
    {
        std::mt19937 rng(11);
        const int gaps = 12;
        int pos = 0, offset = 0;
        for (int g = 0; g < gaps; ++g) {
            const int keep = filmFrames / (gaps + 1) - 25 * 60;
            const int drop = 25 + int(rng() % (25 * 120));
            for (int i = 0; i < keep; ++i) cutSource.push_back(uncut[size_t(pos + i)]);
            pos += keep + drop;
            offset += drop;
            truth.push_back(offset);
        }
        while (pos < filmFrames) cutSource.push_back(uncut[size_t(pos++)]);
    }
    const std::vector<fw::match::FramePrint> cut = Reencoded(cutSource, 3);
    double bestMatch = 1e9, bestMatchCpu = 1e9;
    fw::match::Proposal p;
    for (int run = 0; run < 3; ++run) {
        const auto t0 = Clock::now();
        const double c0 = CpuSeconds();
        p = fw::match::ProposeCuts(cut, uncut);
        bestMatch = std::min(bestMatch, Since(t0));
        bestMatchCpu = std::min(bestMatchCpu, CpuSeconds() - c0);
    }
    int kinds[10] = {};
    for (const fw::match::ProposalWarning& w : p.warnings) ++kinds[size_t(w.kind) % 10];
    std::cout << "  warnings by kind (cut-only, unmatched, backwards, no sync, still sync, weak sync, same numbers,"
                 " contradicted, unsupported, unsure cut):";
    for (int k : kinds) std::cout << " " << k;
    std::cout << "\n";
    int right = 0;
    for (size_t k = 1; k < p.entries.size() && k - 1 < truth.size(); ++k)
        if (p.entries[k].uncutSync - p.entries[k].cutSync == truth[k - 1]) ++right;
    std::cout << "matching: " << cut.size() << " against " << uncut.size() << " frames in " << bestMatch
              << " s wall, " << bestMatchCpu << " s CPU (one thread; goal < 1 s); " << p.entries.size() << " entries (12 cuts + the start), " << right
              << " of 12 cuts at the true offset, " << p.warnings.size() << " warnings\n";
    return 0;
}
