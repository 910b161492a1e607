// The editor's step commands against the decoder path alone: time from ">" (one frame on)
// and "<<" (ten frames back) to the repainted frame view, offscreen, on a 1080p H.264 file,
// against DrawFrame alone fetching the same frames from a clip of its own in the same run.
// Goal: the window adds at most a fifth (ratio <= 1.2). The rounds alternate between the
// two paths so that a busy machine weighs on both alike. The file is generated once with
// ffmpeg and kept under the temp folder.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "audio/null_backend.h"
#include "audio/output.h"
#include "editor/window/frameview.h"
#include "editor/window/trackbar.h"
#include "editor/window/uschnitt.h"
#include "frames/bridge.h"
#include "frames/videoinfo.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

QString MakeBenchVideo()
{
    const QString folder = QDir::tempPath() + "/framewright-bench";
    QDir().mkpath(folder);
    const QString path = folder + "/editor_step_1080p_h264.mkv";
    if (QFileInfo(path).size() > 0) return path;
    const QString temp = folder + "/editor_step_1080p_h264.partial.mkv";
    std::printf("generating %s (once)...\n", qPrintable(path));
    std::fflush(stdout);
    const QStringList args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                              "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=24:duration=60",
                              "-c:v", "libx264", "-preset", "ultrafast", "-g", "48", "-bf", "3",
                              "-pix_fmt", "yuv420p", temp};
    if (QProcess::execute("ffmpeg", args) != 0 || !QFile::rename(temp, path)) {
        QFile::remove(temp);
        return {};
    }
    return path;
}

struct Result {
    std::vector<double> window, alone;  // per step, ms
};

double Mean(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / double(v.size());
}

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Report(const char* what, const Result& r)
{
    const double w = Mean(r.window), a = Mean(r.alone);
    std::printf("%-22s window %7.2f ms/step (median %6.2f)  DrawFrame alone %7.2f ms/step (median %6.2f)  "
                "ratio %.3f (median %.3f)  [%zu steps]\n",
                what, w, Median(r.window), a, Median(r.alone), a > 0 ? w / a : 0.0,
                Median(r.alone) > 0 ? Median(r.window) / Median(r.alone) : 0.0, r.window.size());
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString video = MakeBenchVideo();
    if (video.isEmpty()) {
        std::fprintf(stderr, "cannot make the bench video (is ffmpeg installed?)\n");
        return 1;
    }
    TVideo rec;
    QStringList memo;
    if (!ReadVideoInfo(video, memo, rec)) {
        std::fprintf(stderr, "cannot probe %s\n", qPrintable(video));
        return 1;
    }
    std::printf("%s: %dx%d, %d frames\n", qPrintable(video), rec.Width, rec.Height, rec.FrameCount);

    audio::Output audio(std::make_unique<audio::NullBackend>(44100));  // steps play no sound
    TForm5 form(audio);
    form.show();
    form.LoadPair(rec, rec);
    QApplication::processEvents();
    const ScriptEnvironment env;
    AvsClipPtr alone(OpenDisplayClip(env.get(), video));
    QImage picture(rec.Width, rec.Height, QImage::Format_BGR888);

    // Warm both paths up (first decode, caches of the engine and of Qt's painting).
    form.TrackBar1->SetPosition(2);
    DrawFrame(env.get(), alone.get(), 1, picture);

    constexpr int kRounds = 4;
    Result next, back;
    for (int round = 0; round < kRounds; ++round) {
        // ">": 60 steps from a fresh place per round; the reference fetches the same frames.
        const int start = 10 + round * 150;
        form.TrackBar1->SetPosition(start);
        DrawFrame(env.get(), alone.get(), start - 1, picture);
        for (int i = 1; i <= 60; ++i) {
            auto t0 = Clock::now();
            form.Button6Click();
            auto t1 = Clock::now();
            DrawFrame(env.get(), alone.get(), start + i - 1, picture);
            auto t2 = Clock::now();
            next.window.push_back(Ms(t0, t1));
            next.alone.push_back(Ms(t1, t2));
        }
        // "<<": 20 steps back from near the end, a fresh stretch per round.
        const int from = rec.FrameCount - 5 - round * 210;
        form.TrackBar1->SetPosition(from);
        DrawFrame(env.get(), alone.get(), from - 1, picture);
        for (int i = 1; i <= 20; ++i) {
            auto t0 = Clock::now();
            form.Button2Click();
            auto t1 = Clock::now();
            DrawFrame(env.get(), alone.get(), from - 10 * i - 1, picture);
            auto t2 = Clock::now();
            back.window.push_back(Ms(t0, t1));
            back.alone.push_back(Ms(t1, t2));
        }
    }
    if (form.TrackBar1->Position() != rec.FrameCount - 5 - (kRounds - 1) * 210 - 200)
        std::fprintf(stderr, "warning: the window ended at an unexpected position\n");
    // What the window adds by itself: scaling the 1080p picture into the view and repainting.
    std::vector<double> refresh;
    for (int i = 0; i < 50; ++i) {
        auto t0 = Clock::now();
        form.Image1->Refresh();
        refresh.push_back(Ms(t0, Clock::now()));
    }
    std::printf("frame view rescale + repaint alone: %.2f ms (median %.2f)\n", Mean(refresh), Median(refresh));
    Report("\">\" (1 frame on)", next);
    Report("\"<<\" (10 frames back)", back);
    form.ReleasePair();
    return 0;
}
