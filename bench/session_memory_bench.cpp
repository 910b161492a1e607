// Memory of a long session on one script environment, as the desktop program keeps it:
// thousands of frame draws through the bridge and script evaluations on the same Env
// (results that are clips, texts and errors, each text different). Prints the
// resident set size after a short and after a long session and their ratio; a flat
// session has a ratio near 1. No reference program is needed: the short session is it.
//
//   session_memory_bench [draws] [evaluations]     (defaults 10000 and 1000)
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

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

// The value of `text`, or the engine's error text as a string value.
avs::Value Eval(avs::Env& env, const std::string& text)
{
    try {
        return env.Invoke("Eval", {avs::Value(text)});
    } catch (const avs::Error& e) {
        return avs::Value(e.what());
    }
}

// One evaluation of each kind the program's sessions make; `i` makes every text new.
void Evaluate(avs::Env& env, int i)
{
    const std::string n = std::to_string(i);
    Eval(env, "BlankClip(length=" + n + ", width=64, height=48, pixel_type=\"RGB24\")");
    Eval(env, "\"a text that differs each time: " + n + "\"");
    Eval(env, "NoSuchFunction" + n + "()");
}

}  // namespace

int main(int argc, char** argv)
{
    const int draws = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int evaluations = argc > 2 ? std::atoi(argv[2]) : 1000;
    avs::Env env;
    const avs::Value v = Eval(env, "BlankClip(length=1000, width=320, height=240, pixel_type=\"RGB24\")");
    if (!v.isClip()) return 1;
    avs::PClip clip = v.asClip();
    QImage image(320, 240, QImage::Format_BGR888);

    auto session = [&](int from, int toDraws, int fromEval, int toEval) {
        for (int i = from; i < toDraws; ++i) DrawFrame(*clip, i % 1000, image);
        for (int i = fromEval; i < toEval; ++i) Evaluate(env, i);
    };
    session(0, 100, 0, 10);
    const long shortRss = RssKiB();
    session(100, draws, 10, evaluations);
    const long longRss = RssKiB();
    std::printf("after 100 draws + 10 evaluations:    %ld KiB\n", shortRss);
    std::printf("after %d draws + %d evaluations: %ld KiB\n", draws, evaluations, longRss);
    std::printf("ratio long/short: %.3f\n", double(longRss) / double(shortRss));
    return 0;
}
