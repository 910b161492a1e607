// Memory of a long session on one script environment, as the desktop program keeps it:
// thousands of frame draws through the bridge and script evaluations through the C
// interface (results that are clips, texts and errors, each text different). Prints the
// resident set size after a short and after a long session and their ratio; a flat
// session has a ratio near 1. No reference program is needed: the short session is it.
//
//   session_memory_bench [draws] [evaluations]     (defaults 10000 and 1000)
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "frames/avisynth_c.h"
#include "frames/bridge.h"

namespace {

long RssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

AVS_Value Eval(AVS_ScriptEnvironment* env, const std::string& text)
{
    return avs_invoke(env, "Eval", avs_new_value_string(text.c_str()), nullptr);
}

// One evaluation of each kind the program's sessions make; `i` makes every text new.
void Evaluate(AVS_ScriptEnvironment* env, int i)
{
    const std::string n = std::to_string(i);
    AVS_Value clip = Eval(env, "BlankClip(length=" + n + ", width=64, height=48, pixel_type=\"RGB24\")");
    avs_release_value(clip);
    AVS_Value text = Eval(env, "\"a text that differs each time: " + n + "\"");
    avs_release_value(text);
    AVS_Value error = Eval(env, "NoSuchFunction" + n + "()");
    avs_release_value(error);
}

}  // namespace

int main(int argc, char** argv)
{
    const int draws = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int evaluations = argc > 2 ? std::atoi(argv[2]) : 1000;
    const ScriptEnvironment owner;
    AVS_ScriptEnvironment* env = owner.get();
    if (!env) return 1;
    AVS_Value v = Eval(env, "BlankClip(length=1000, width=320, height=240, pixel_type=\"RGB24\")");
    AVS_Clip* clip = avs_take_clip(v, env);
    avs_release_value(v);
    if (!clip) return 1;
    QImage image(320, 240, QImage::Format_BGR888);

    auto session = [&](int from, int toDraws, int fromEval, int toEval) {
        for (int i = from; i < toDraws; ++i) DrawFrame(env, clip, i % 1000, image);
        for (int i = fromEval; i < toEval; ++i) Evaluate(env, i);
    };
    session(0, 100, 0, 10);
    const long shortRss = RssKiB();
    session(100, draws, 10, evaluations);
    const long longRss = RssKiB();
    std::printf("after 100 draws + 10 evaluations:    %ld KiB\n", shortRss);
    std::printf("after %d draws + %d evaluations: %ld KiB\n", draws, evaluations, longRss);
    std::printf("ratio long/short: %.3f\n", double(longRss) / double(shortRss));
    avs_release_clip(clip);
    return 0;
}
