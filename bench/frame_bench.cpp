// Frame view and probe timings on three 10-minute files: 1280x720 H.264 and HEVC (a
// keyframe every 10 s, B-frames, HEVC with open groups of pictures) and a 720x576 interlaced
// MPEG-2 transport stream as DVB recordings are. For each: the display path (OpenDisplayClip
// + DrawFrame through the C interface) against FFMS2 alone fetching the same frames in the
// same run (FFMS2's own seeking, which is not frame-exact on HEVC and transport streams),
// and the probe's second open against its first. The files are generated once with ffmpeg
// and kept under the temporary folder; FW_BENCH_SECONDS shortens them (for a loaded machine),
// FW_BENCH_ONLY picks some.
#include <ffms.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "frames/bridge.h"
#include "frames/videoinfo.h"
#include "probe/tvideo.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

struct BenchFile {
    const char* label;
    const char* name;  // without the duration and extension
    const char* extension;
    const char* source;  // lavfi source without the duration
    QStringList codec;
};

int BenchSeconds()
{
    const char* env = std::getenv("FW_BENCH_SECONDS");
    const int s = env ? std::atoi(env) : 0;
    return s > 0 ? s : 600;
}

QString MakeBenchVideo(const BenchFile& file)
{
    const QString folder = QDir::tempPath() + "/framewright-bench";
    QDir().mkpath(folder);
    const int seconds = BenchSeconds();
    const QString stem = QString("%1/frame_bench_%2").arg(folder, file.name);
    const QString path = (seconds == 600 ? stem : QString("%1_%2s").arg(stem).arg(seconds)) + file.extension;
    if (QFileInfo(path).size() > 0) return path;
    // ffmpeg picks the container by the extension, so the partial file keeps it.
    const QString temp = QString(path).insert(path.size() - int(std::strlen(file.extension)), ".partial");
    std::printf("generating %s (once)...\n", qPrintable(path));
    std::fflush(stdout);
    QStringList args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                        "-i", QString("%1:duration=%2").arg(file.source).arg(seconds)};
    args << file.codec << temp;
    if (QProcess::execute("ffmpeg", args) != 0 || !QFile::rename(temp, path)) {
        QFile::remove(temp);
        return {};
    }
    return path;
}

// FFMS2 on its own, set up as the source does: normal seeking, two decoder threads,
// packed BGR24 at the coded size.
struct FfmsAlone {
    FFMS_Index* index = nullptr;
    FFMS_VideoSource* video = nullptr;
    char buf[1024];
    FFMS_ErrorInfo err{0, 0, sizeof(buf), buf};

    explicit FfmsAlone(const QByteArray& path)
    {
        FFMS_Init(0, 0);
        FFMS_Indexer* indexer = FFMS_CreateIndexer(path.constData(), &err);
        if (!indexer) return;
        index = FFMS_DoIndexing2(indexer, FFMS_IEH_STOP_TRACK, &err);
        if (!index) return;
        const int track = FFMS_GetFirstTrackOfType(index, FFMS_TYPE_VIDEO, &err);
        video = FFMS_CreateVideoSource(path.constData(), track, index, 2, FFMS_SEEK_NORMAL, &err);
        if (!video) return;
        const FFMS_Frame* f = FFMS_GetFrame(video, 0, &err);
        const int formats[] = {FFMS_GetPixFmt("bgr24"), -1};
        FFMS_SetOutputFormatV2(video, formats, f->EncodedWidth, f->EncodedHeight, FFMS_RESIZER_BICUBIC, &err);
    }
    ~FfmsAlone()
    {
        if (video) FFMS_DestroyVideoSource(video);
        if (index) FFMS_DestroyIndex(index);
    }
    void Get(int n) { FFMS_GetFrame(video, n, &err); }
};

struct Stat {
    double total = 0;
    int count = 0;
    void Add(double ms) { total += ms, ++count; }
    double Mean() const { return count ? total / count : 0; }
};



bool RunFile(const BenchFile& file)
{
    const QString video = MakeBenchVideo(file);
    if (video.isEmpty()) {
        std::fprintf(stderr, "cannot generate the benchmark video with ffmpeg\n");
        return false;
    }
    std::printf("\n== %s: %s\n", file.label, qPrintable(video));

    // Probe: first open indexes into the empty cache, the second reads the cache.
    QStringList memo;
    TVideo rec;
    auto t0 = Clock::now();
    const bool ok1 = ReadVideoInfo(video, memo, rec);
    auto t1 = Clock::now();
    const bool ok2 = ReadVideoInfo(video, memo, rec);
    auto t2 = Clock::now();
    if (!ok1 || !ok2) {
        std::fprintf(stderr, "probe failed\n");
        return false;
    }
    const double probeFirst = Ms(t0, t1), probeSecond = Ms(t1, t2);
    std::printf("%s\n", qPrintable(memo.join(" | ")));

    const ScriptEnvironment env;
    AvsClipPtr clip(OpenDisplayClip(env.get(), video));
    const AVS_VideoInfo* vi = avs_get_video_info(clip.get());
    QImage image(vi->width, vi->height, QImage::Format_BGR888);
    FfmsAlone alone(QFile::encodeName(video));
    if (!alone.video) {
        std::fprintf(stderr, "FFMS2 alone: %s\n", alone.buf);
        return false;
    }
    // Each round: a random frame, fifteen next frames, then ten back; ours and FFMS2 alone
    // on the same frames.
    constexpr int kRounds = 32, kSteps = 15;
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> pick(0, vi->num_frames - kSteps - 1);
    Stat oursRandom, oursNext, oursBack, ffRandom, ffNext, ffBack;
    auto timed = [](auto&& f) {
        const auto a = Clock::now();
        f();
        return Ms(a, Clock::now());
    };
    for (int round = 0; round < kRounds; ++round) {
        const int r = pick(rng);
        // Who goes first alternates, so neither side always meets the other's leftovers in
        // the CPU caches.
        for (int side = 0; side < 2; ++side) {
            if ((side + round) % 2 == 0) {
                oursRandom.Add(timed([&] { DrawFrame(env.get(), clip.get(), r, image); }));
                for (int k = 1; k <= kSteps; ++k)
                    oursNext.Add(timed([&] { DrawFrame(env.get(), clip.get(), r + k, image); }));
                oursBack.Add(timed([&] { DrawFrame(env.get(), clip.get(), r + kSteps - 10, image); }));
            } else {
                ffRandom.Add(timed([&] { alone.Get(r); }));
                for (int k = 1; k <= kSteps; ++k) ffNext.Add(timed([&] { alone.Get(r + k); }));
                ffBack.Add(timed([&] { alone.Get(r + kSteps - 10); }));
            }
        }
    }

    std::printf("\n%-26s %12s %12s %10s\n", "operation (mean)", "ours ms", "FFMS2 ms", "ours/FFMS");
    auto row = [](const char* name, const Stat& a, const Stat& b) {
        std::printf("%-26s %12.3f %12.3f %10.3f\n", name, a.Mean(), b.Mean(), a.Mean() / b.Mean());
    };
    row("next frame (n+1)", oursNext, ffNext);
    row("ten frames back (n-10)", oursBack, ffBack);
    row("random frame", oursRandom, ffRandom);
    std::printf("\nours: random / ten back = %.1fx (goal >= 5x)\n", oursRandom.Mean() / oursBack.Mean());
    std::printf("ours: random / FFMS2 random = %.3f (goal <= 1.5)\n", oursRandom.Mean() / ffRandom.Mean());
    std::printf("ours: next / FFMS2 next = %.3f (goal <= 1.2)\n", oursNext.Mean() / ffNext.Mean());
    std::printf("probe: first %.1f ms, second %.2f ms = %.2f%% (goal <= 5%%)\n", probeFirst, probeSecond,
                100.0 * probeSecond / probeFirst);
    return true;
}

}  // namespace

int main()
{
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    const BenchFile files[] = {
        {"H.264 720p", "720p_h264", ".mkv", "testsrc2=size=1280x720:rate=24",
         {"-c:v", "libx264", "-preset", "ultrafast", "-g", "240", "-bf", "3", "-x264-params", "scenecut=0",
          "-pix_fmt", "yuv420p"}},
        {"HEVC 720p", "720p_hevc", ".mkv", "testsrc2=size=1280x720:rate=24",
         {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
          "keyint=240:min-keyint=240:scenecut=0:bframes=3:log-level=error", "-pix_fmt", "yuv420p"}},
        {"MPEG-2 576i TS", "576i_mpeg2", ".ts", "testsrc2=size=720x576:rate=25",
         {"-c:v", "mpeg2video", "-b:v", "6M", "-g", "12", "-bf", "2", "-flags", "+ilme+ildct", "-top", "1",
          "-f", "mpegts"}},
    };
    bool ok = true;
    // FW_BENCH_ONLY=<part of a name> (e.g. hevc) measures only the matching files.
    const char* only = std::getenv("FW_BENCH_ONLY");
    for (const BenchFile& f : files)
        if (!only || std::strstr(f.name, only)) ok = RunFile(f) && ok;
    return ok ? 0 : 1;
}
