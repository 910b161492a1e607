// Generated pairs where the pictures say little: an underexposed scene, a slowly turning
// sky gradient, a small object on a flat background, a pan of one pixel a frame, a slow zoom
// with a cross-fade into it, and a near-still picture with grain that fades out. A seed
// varies the colours, the paths and which stretches the cut version lacks; the cut version is
// a TV recording of it (25 fps MPEG-2, interlaced, anamorphic, a logo, grain) against an
// H.264 uncut version at 24000/1001. Made once per run and seed (support/sharedmedia.h).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/match/matchmedia.h"

namespace fwtest::match {

constexpr int kHardFrames = 575;
// First master frame of each scene; the cross-fade into the zoom spans 375-399.
constexpr int kHardScenes[] = {0, 100, 200, 300, 400, 475};

struct HardPair {
    unsigned seed;
    std::vector<std::pair<int, int>> removed;  // master frames [first, end) the cut version lacks
};

// A small deterministic generator, so a seed means the same pair on every machine.
inline unsigned HardRandom(unsigned& s)
{
    s = s * 1103515245u + 12345u;
    return (s >> 16) & 0x7fff;
}

inline HardPair MakeHardPair(unsigned seed)
{
    HardPair p{seed, {{0, 5}}};  // a lead-in: the uncut version starts earlier
    unsigned s = seed * 7919u + 17u;
    for (size_t k = 0; k + 1 < std::size(kHardScenes); ++k) {
        const int first = kHardScenes[k] + 25 + int(HardRandom(s) % 40);
        const int length = 8 + int(HardRandom(s) % 24);
        p.removed.push_back({first, first + length});
    }
    const int last = kHardScenes[5] + 20 + int(HardRandom(s) % 30);
    p.removed.push_back({last, last + 10 + int(HardRandom(s) % 15)});
    return p;
}

inline std::vector<int> HardCutToMaster(const HardPair& p)
{
    std::vector<int> map;
    for (int n = 0; n < kHardFrames; ++n) {
        bool gone = false;
        for (const auto& [a, b] : p.removed) gone = gone || (n >= a && n < b);
        if (!gone) map.push_back(n);
    }
    return map;
}

inline std::string Hex(unsigned v)
{
    static const char* digits = "0123456789abcdef";
    std::string s = "0x";
    for (int i = 5; i >= 0; --i) s += digits[(v >> (4 * i)) & 15];
    return s;
}

// The master, the uncut version and the cut version of `p`, made into `dir`.
inline void MakeHardPairFiles(const HardPair& p, const std::string& dir)
{
    std::filesystem::create_directories(dir);
    unsigned s = p.seed * 104729u + 3u;
    auto r = [&s](int n) { return int(HardRandom(s) % unsigned(n)); };
    const std::string sz = "256x144";
    const std::string sky0 = Hex(0x4060a0u + unsigned(r(32)) * 0x010101u);
    const std::string sky1 = Hex(0xb0c8e0u + unsigned(r(24)) * 0x010100u);
    const std::vector<std::string> scenes = {
        "mandelbrot=s=768x432:r=25:start_scale=1.5:end_scale=1.2:end_pts=4:maxiter=48,crop=256:144:x='" +
            std::to_string(200 + r(100)) + "+t*20':y='" + std::to_string(120 + r(60)) +
            "+t*8',format=yuv420p,lutyuv=y='16+(val-16)*0.22':u='128+(val-128)*0.3':v='128+(val-128)*0.3'",
        "gradients=s=" + sz + ":r=25:speed=0.02:seed=" + std::to_string(p.seed) + ":c0=" + sky0 + ":c1=" + sky1 +
            ":x0=0:y0=0:x1=" + std::to_string(40 + r(60)) + ":y1=140",
        "color=c=" + Hex(0x202830u + unsigned(r(16)) * 0x010101u) + ":s=" + sz + ":r=25[bg];color=c=0xd0d0d0:s=10x8:r=25[o];"
            "[bg][o]overlay=x='" + std::to_string(20 + r(40)) + "+t*" + std::to_string(25 + r(20)) + "':y='" +
            std::to_string(30 + r(60)) + "+t*6':shortest=1[out0]",
        "mandelbrot=s=768x432:r=25:start_x=-0.75:start_y=0.1:start_scale=0.6:end_scale=0.6:maxiter=64,crop=256:144:x='" +
            std::to_string(60 + r(80)) + "+n':y='" + std::to_string(100 + r(60)) + "'",
        "testsrc2=s=512x288:r=25,trim=end_frame=1,loop=loop=120:size=1,zoompan=z='1+0.003*on':d=1:s=256x144:fps=25:"
        "x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)'",
        "mandelbrot=s=256x144:r=25:start_x=-1.2:start_y=0.2:start_scale=0.4:end_scale=0.399:end_pts=4:maxiter=40,"
        "noise=alls=2:allf=t",
    };
    std::vector<std::string> args;
    for (const std::string& scene : scenes) args.insert(args.end(), {"-f", "lavfi", "-t", "4", "-i", scene});
    std::string graph;
    for (size_t i = 0; i < scenes.size(); ++i) {
        graph += "[" + std::to_string(i) + ":v]format=yuv420p,setsar=1";
        if (i == 4) graph += ",settb=1/25,setpts=N";
        if (i == 5) graph += ",fade=t=out:s=80:n=20";
        graph += "[v" + std::to_string(i) + "];";
    }
    graph += "[v3][v4]xfade=transition=fade:duration=1:offset=3[x34];[v0][v1][v2][x34][v5]concat=n=5:v=1:a=0[out]";
    args.insert(args.end(), {"-filter_complex", graph, "-map", "[out]", "-c:v", "libx264", "-qp", "0", "-preset",
                             "ultrafast", dir + "/master.mkv"});
    Ffmpeg(args);
    Ffmpeg({"-i", dir + "/master.mkv", "-vf", "setpts=N/(24000/1001)/TB", "-r", "24000/1001", "-c:v", "libx264",
            "-crf", "20", "-preset", "veryfast", "-bf", "3", dir + "/uncut.mkv"});
    std::string keep = "select='not(";
    for (size_t k = 0; k < p.removed.size(); ++k)
        keep += (k ? "+" : "") + std::string("between(n,") + std::to_string(p.removed[k].first) + "," +
                std::to_string(p.removed[k].second - 1) + ")";
    keep += ")',setpts=N/25/TB,scale=352:288,drawbox=x=iw-52:y=14:w=40:h=20:color=white@0.85:t=fill,"
            "noise=alls=6:allf=t,setfield=tff";
    Ffmpeg({"-i", dir + "/master.mkv", "-vf", keep, "-r", "25", "-c:v", "mpeg2video", "-q:v", "5", "-flags",
            "+ilme+ildct", "-f", "mpegts", dir + "/cut.ts"});
}

// The folder of pair `p`, holding master.mkv, uncut.mkv and cut.ts.
inline std::string HardPairFolder(const HardPair& p)
{
    return SharedMedia("match_hard_" + std::to_string(p.seed),
                       [&](const std::string& dir) { MakeHardPairFiles(p, dir); });
}

}  // namespace fwtest::match
