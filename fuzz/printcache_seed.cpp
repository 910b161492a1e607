// Writes seed entries of the cut finder's prints to the folder given, by the cache's own
// writer so they follow its layout: the owner's bytes of a short film with black bars, the
// same as a whole entry (tag and hash), and one of a single blank picture.
#include <cstdio>
#include <fstream>
#include <string>

#include "match/printcache.h"

namespace {

void Write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: printcache_seed FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    fw::match::VideoPrints vp;
    vp.width = 720;
    vp.height = 576;
    vp.fpsNum = 25;
    vp.fpsDen = 1;
    vp.area = {0, 72, 720, 504};
    vp.frames.resize(3);
    for (size_t n = 0; n < vp.frames.size(); ++n) {
        fw::match::FramePrint& fp = vp.frames[n];
        fp.hash = 0x0123456789abcdefull * (n + 1);
        fp.spread16 = uint16_t(300 + n);
        fp.mean = uint8_t(90 + n);
        fp.blank = 0;
        for (int c = 0; c < fw::match::kStoredCells; ++c) fp.cells[c] = uint8_t((c * 7 + n * 13) % 256);
    }
    Write(dir + "/three_frames", fw::match::SerializePrintCache(vp));
    fw::match::StorePrintCache(dir + "/three_frames_entry", vp);
    vp = {};
    vp.width = 32;
    vp.height = 24;
    vp.fpsNum = 24000;
    vp.fpsDen = 1001;
    vp.frames.resize(1);
    Write(dir + "/one_blank", fw::match::SerializePrintCache(vp));
    return 0;
}
