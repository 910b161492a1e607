// The player's reading of a merge script's joins (the chapters of the preview) on arbitrary
// text: a script file is outside input. It either finds joins or none, and every join it
// finds lies in the track's time, after the one before (every piece is at least a frame
// long); a comment line before the text changes nothing.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/tickrate.h"
#include "programs/mpc/splices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<mpc::Splice> splices = mpc::MergeScriptSplices(text);
    long long last = 0;
    for (const mpc::Splice& s : splices) {
        if (s.tick <= last || s.title.empty()) std::abort();
        if (s.seconds != double(s.tick) / double(TickRate)) std::abort();
        last = s.tick;
    }
    const std::vector<mpc::Splice> noted = mpc::MergeScriptSplices("# a note\r\n" + text);
    if (noted.size() != splices.size()) std::abort();
    for (size_t i = 0; i < noted.size(); ++i)
        if (noted[i].tick != splices[i].tick || noted[i].title != splices[i].title) std::abort();
    const std::vector<mpc::Chapter> chapters = mpc::SpliceChapters(splices, 2.0, 0.5);
    if (chapters.size() != splices.size()) std::abort();
    for (const mpc::Chapter& c : chapters)
        if (!std::isfinite(c.seconds) || c.seconds < 0.5) std::abort();
    return 0;
}
