// Frame view and probe timings on a 10-minute 1280x720 H.264 file with a keyframe every
// 10 s and B-frames: the display path (OpenDisplayClip + DrawFrame through the C interface)
// against FFMS2 alone fetching the same frames in the same run, and the probe's second open
// against its first. The file is generated once with ffmpeg and kept under /tmp.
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
#include <random>
#include <vector>

#include "media/bridge.h"
#include "media/tvideo.h"
#include "media/videoinfo.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

QString MakeBenchVideo()
{
    const QString folder = QDir::tempPath() + "/framewright-bench";
    QDir().mkpath(folder);
    const QString path = folder + "/frame_bench_720p_h264.mkv";
    if (QFileInfo(path).size() > 0) return path;
    const QString temp = folder + "/frame_bench_720p_h264.partial.mkv";
    std::printf("generating %s (once)...\n", qPrintable(path));
    std::fflush(stdout);
    const QStringList args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                              "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=24:duration=600",
                              "-c:v", "libx264", "-preset", "ultrafast", "-g", "240", "-bf", "3",
                              "-x264-params", "scenecut=0", "-pix_fmt", "yuv420p", temp};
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

}  // namespace

int main()
{
    const QString video = MakeBenchVideo();
    if (video.isEmpty()) {
        std::fprintf(stderr, "cannot generate the benchmark video with ffmpeg\n");
        return 1;
    }
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());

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
        return 1;
    }
    const double probeFirst = Ms(t0, t1), probeSecond = Ms(t1, t2);
    std::printf("%s\n", qPrintable(memo.join(" | ")));

    AvsClipPtr clip(OpenDisplayClip(video));
    const AVS_VideoInfo* vi = avs_get_video_info(clip.get());
    QImage image(vi->width, vi->height, QImage::Format_BGR888);
    FfmsAlone alone(QFile::encodeName(video));
    if (!alone.video) {
        std::fprintf(stderr, "FFMS2 alone: %s\n", alone.buf);
        return 1;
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
                oursRandom.Add(timed([&] { DrawFrame(ScriptEnv, clip.get(), r, image); }));
                for (int k = 1; k <= kSteps; ++k)
                    oursNext.Add(timed([&] { DrawFrame(ScriptEnv, clip.get(), r + k, image); }));
                oursBack.Add(timed([&] { DrawFrame(ScriptEnv, clip.get(), r + kSteps - 10, image); }));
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
    std::printf("ours: random / FFMS2 random = %.3f (goal <= 1.2)\n", oursRandom.Mean() / ffRandom.Mean());
    std::printf("probe: first %.1f ms, second %.2f ms = %.2f%% (goal <= 5%%)\n", probeFirst, probeSecond,
                100.0 * probeSecond / probeFirst);
    return 0;
}
