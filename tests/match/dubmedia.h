// Generated dubbed pairs for a cut finder that hears as well as sees: pictures and sound
// tracks where the pictures alone say little about where a cut is. Each kind of case is
// made with several seeds (colours, paths, which stretches the cut version lacks):
//
//   stillgap  a 1-second gap inside a near-still, sparse picture that is settling, other
//             gaps in moving scenes
//   photopan  slow sub-pixel pans and zooms over photographs (Debian's
//             lomiri-wallpapers-20.04), gaps inside them
//   dark      underexposed scenes: a dark photograph, a dark gradient, a dark fractal, a dim
//             object on black; gaps inside them
//   fades     fade in, cross-fade, fade out to black and in again, a slow dissolve, a final
//             fade out, gaps inside and across all of them; the cut version opens with an
//             ident only it has
//   scenecut  eight hard scene changes, gaps of a few frames right before, right after or
//             across all but one of them
//   unshared  moving scenes with gaps, but the two tracks share no sound at all
//
// Pictures: a lossless 25 fps master (256x144); the uncut version is the master frame for
// frame at 24000/1001 (H.264 in Matroska); the cut version is the master without the
// removed stretches at 25 fps, as a TV recording: MPEG-2 in MPEG-TS, interlaced flags,
// anamorphic 352x288, a logo and grain.
//
// Sound (WAV, 48 kHz, 16-bit stereo): the uncut track is a bed of music and effects
// (support/witnesspair.h, two beds panned apart) with English speech (espeak-ng) at film
// speed, master frame m playing from m × 1001/24000 s. The cut track is the same bed
// following the cut version's frames at PAL speed through witnesspair's CutBed (cut frame i,
// at i/25 s, plays the bed from master frame m on, 25/23.976 times as fast), with German
// speech over it, each German line starting at the cut frame that shows the master frame
// where its English line starts. Under the ident the cut track plays a jingle of its own.
// For "unshared" the cut track follows other beds.
//
// Every file is a function of the case: the same frames and samples on every run
// (dubmedia_test.cpp makes them twice and compares). Made once per run and case through
// support/sharedmedia.h into <testmedia>/match_dub_<kind>_<seed>/, holding master.mkv,
// uncut.mkv, cut.ts, uncut.wav and cut.wav.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/sharedmedia.h"
#include "support/speech.h"
#include "support/testutil.h"
#include "support/witnesspair.h"
#include "tests/match/matchmedia.h"

namespace fwtest::match {

enum class DubKind { StillGap, PhotoPan, Dark, Fades, SceneCut, Unshared };

struct DubCase {
    const char* name;  // the kind's name, as above
    unsigned seed;
    DubKind kind;
};

// Every kind with seeds 1, 2 and 3, kinds in the order above.
inline const std::vector<DubCase>& DubCases()
{
    static const std::vector<DubCase> cases = [] {
        const std::pair<const char*, DubKind> kinds[] = {
            {"stillgap", DubKind::StillGap}, {"photopan", DubKind::PhotoPan}, {"dark", DubKind::Dark},
            {"fades", DubKind::Fades},       {"scenecut", DubKind::SceneCut}, {"unshared", DubKind::Unshared},
        };
        std::vector<DubCase> all;
        for (const auto& [name, kind] : kinds)
            for (unsigned seed : {1u, 2u, 3u}) all.push_back({name, seed, kind});
        return all;
    }();
    return cases;
}

// "stillgap_1": a name for test parameters and folders.
inline std::string DubCaseName(const DubCase& c) { return std::string(c.name) + "_" + std::to_string(c.seed); }

// How gtest shows a case.
inline void PrintTo(const DubCase& c, std::ostream* os) { *os << DubCaseName(c); }

// What a case is made of, before anything is made.
struct DubPlan {
    DubCase dubCase;
    int masterFrames = 0;
    int opening = 0;  // frames of an ident before the film that only the cut version has
    std::vector<std::pair<int, int>> removed;  // master frames [first, end) the cut version lacks
    bool sharedSound = true;
    std::string graph;  // ffmpeg filter graph making the master as [out], masterFrames long
    std::string ident;  // lavfi source of the ident, when `opening`
};

// Photographs of lomiri-wallpapers-20.04: a nuthatch on bark before a blurred background
// (6028x3391) and a night sky over the sea (4096x4096).
inline const char* const kPhotoBird = "/usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg";
inline const char* const kPhotoSea = "/usr/share/backgrounds/Infinite-Sea_by_Aury88.jpg";

namespace dub {

// Numbers in filter expressions, with three decimals and a point whatever the locale.
inline std::string Num(double v)
{
    const long long m = std::llround(v * 1000.0);
    const long long a = m < 0 ? -m : m;
    std::string frac = std::to_string(a % 1000);
    frac.insert(0, 3 - frac.size(), '0');
    return (m < 0 ? "-" : "") + std::to_string(a / 1000) + "." + frac;
}

inline std::string Colour(unsigned rgb)
{
    static const char* digits = "0123456789abcdef";
    std::string s = "0x";
    for (int i = 5; i >= 0; --i) s += digits[(rgb >> (4 * i)) & 15];
    return s;
}

// Draws of a case's generator.
struct Draw {
    witness::Rng rng;
    int operator()(int n) { return int(rng.Next() % uint32_t(n)); }
    double Range(double lo, double hi) { return rng.Range(lo, hi); }
    double Signed(double lo, double hi) { return (rng.Unit() < 0.5 ? -1.0 : 1.0) * rng.Range(lo, hi); }
};

// Each scene is one chain of the master's graph, `frames` long, ending as [label].
inline std::string Finish(const std::string& chain, int frames, const std::string& label, const std::string& extra = {})
{
    return chain + ",trim=end_frame=" + std::to_string(frames) + ",settb=1/25,setpts=N,format=yuv420p,setsar=1" +
           (extra.empty() ? "" : "," + extra) + "[" + label + "];";
}

constexpr const char* kDarken = "lutyuv=y='16+(val-16)*0.2':u='128+(val-128)*0.35':v='128+(val-128)*0.35'";

// A fractal flown over at whole pixels a frame.
inline std::string Mandel(Draw& d, int frames, const std::string& label, bool dark = false)
{
    static const double points[][2] = {{-0.7436, 0.1318}, {-0.75, 0.1}, {-1.2507, 0.0201}, {-0.1011, 0.9563}};
    const auto& p = points[d(4)];
    const double scale = d.Range(0.2, 0.6);
    return Finish("mandelbrot=s=512x288:r=25:start_x=" + Num(p[0]) + ":start_y=" + Num(p[1]) + ":start_scale=" +
                      Num(scale) + ":end_scale=" + Num(scale * 0.8) + ":end_pts=8:maxiter=48,crop=256:144:x='" +
                      std::to_string(10 + d(60)) + "+t*" + std::to_string(8 + d(12)) + "':y='" +
                      std::to_string(5 + d(30)) + "+t*" + std::to_string(3 + d(8)) + "'",
                  frames, label, dark ? kDarken : "");
}

// Game of life, changing all over every frame.
inline std::string Life(Draw& d, int frames, const std::string& label)
{
    return Finish("life=s=64x36:r=25:seed=" + std::to_string(1 + d(100000)) + ":mold=8:life_color=" +
                      Colour(0xc0a040u + unsigned(d(48)) * 0x010101u) + ":death_color=" +
                      Colour(0x203070u + unsigned(d(32)) * 0x010001u) + ",scale=256:144:flags=neighbor",
                  frames, label);
}

inline std::string Cells(Draw& d, int frames, const std::string& label)
{
    static const int rules[] = {30, 45, 110, 150};  // 90 dies out on a ring of 32 cells
    return Finish("cellauto=s=32x18:r=25:rule=" + std::to_string(rules[d(4)]) + ":random_fill_ratio=0.5:random_seed=" +
                      std::to_string(1 + d(100000)) + ",scale=256:144:flags=neighbor",
                  frames, label);
}

// ffmpeg's test picture panned at whole pixels a frame.
inline std::string TestPan(Draw& d, int frames, const std::string& label)
{
    return Finish("testsrc2=s=768x432:r=25,crop=256:144:x='" + std::to_string(d(300)) + "+t*" +
                      std::to_string(10 + d(20)) + "':y='" + std::to_string(d(100)) + "+t*" +
                      std::to_string(5 + d(10)) + "'",
                  frames, label);
}

// A slowly turning two-colour gradient; colours and line are given, since the filter draws
// any it is not given anew on every run.
inline std::string Sky(Draw& d, int frames, const std::string& label, bool dark = false)
{
    const unsigned c0 = dark ? 0x0c0e12u + unsigned(d(8)) * 0x010101u : 0x4060a0u + unsigned(d(32)) * 0x010101u;
    const unsigned c1 = dark ? 0x24262eu + unsigned(d(10)) * 0x010101u : 0xd0c0a0u + unsigned(d(24)) * 0x010100u;
    return Finish("gradients=s=256x144:r=25:speed=" + Num(d.Range(0.01, 0.03)) + ":seed=" + std::to_string(1 + d(1000)) +
                      ":c0=" + Colour(c0) + ":c1=" + Colour(c1) + ":x0=" + std::to_string(d(60)) + ":y0=" +
                      std::to_string(d(40)) + ":x1=" + std::to_string(180 + d(70)) + ":y1=" + std::to_string(100 + d(40)),
                  frames, label);
}

// A small object crossing a flat background at whole pixels.
inline std::string Object(Draw& d, int frames, const std::string& label, bool dark = false)
{
    const unsigned bg = dark ? 0x0e0e12u + unsigned(d(6)) * 0x010101u : 0x304050u + unsigned(d(24)) * 0x010101u;
    const unsigned fg = dark ? 0x44444cu : 0xd8d0c0u;
    return "color=c=" + Colour(bg) + ":s=256x144:r=25[" + label + "bg];color=c=" + Colour(fg) + ":s=10x8:r=25[" +
           label + "o];" +
           Finish("[" + label + "bg][" + label + "o]overlay=x='" + std::to_string(20 + d(40)) + "+t*" +
                      std::to_string(15 + d(15)) + "':y='" + std::to_string(30 + d(60)) + "+t*" + std::to_string(d(7)) +
                      "':shortest=1",
                  frames, label);
}

// A near-still sparse picture that is settling: a flat wall with a frame and a dark panel, a
// small light object creeping across it at a twentieth of a pixel a frame or less (drawn at
// four times the size, then averaged down), and the brightness easing to its final level.
inline std::string Settling(Draw& d, int frames, const std::string& label)
{
    const unsigned wall = 0x505860u + unsigned(d(32)) * 0x010101u;
    const int px = 100 + d(300), py = 80 + d(200);
    const std::string bg = "color=c=" + Colour(wall) + ":s=1024x576:r=25,drawbox=x=" + std::to_string(px) +
                           ":y=" + std::to_string(py) + ":w=360:h=240:color=0x202428:t=fill,drawbox=x=" +
                           std::to_string(560 + d(200)) + ":y=" + std::to_string(60 + d(100)) +
                           ":w=200:h=300:color=0xe0e0d8:t=12[" + label + "bg];";
    const std::string obj = "color=c=0xf0e8d0:s=24x16:r=25[" + label + "o];";
    return bg + obj +
           Finish("[" + label + "bg][" + label + "o]overlay=x='" + std::to_string(100 + d(600)) + "+t*" +
                      Num(d.Range(2.0, 5.0)) + "':y='" + std::to_string(100 + d(300)) + "+t*" + Num(d.Range(-1.5, 1.5)) +
                      "':shortest=1,scale=256:144:flags=area,eq=brightness='" + Num(d.Range(0.05, 0.09)) +
                      "*exp(-t/" + Num(d.Range(1.0, 1.6)) + ")':eval=frame",
                  frames, label);
}

enum class Move { Pan, Zoom };

// A photograph seen through a window gliding over it at fractions of a pixel a frame: the
// photograph brought to 512x288 once, held, and resampled every frame (perspective, cubic)
// from a window whose corners move by sub-pixel steps, then halved.
inline std::string Photo(Draw& d, const char* file, Move move, int frames, const std::string& label, bool dark = false)
{
    const bool sea = std::string(file) == kPhotoSea;
    const std::string crop = sea ? "crop=4096:2304:0:" + std::to_string(900 + d(600)) + "," : "";
    const double half = d.Range(150.0, 190.0);  // the window's half width at the start
    double zoom = 0.0, vx = 0.0, vy = 0.0;      // per frame: relative change of the half width, centre motion
    if (move == Move::Pan) {
        vx = d.Signed(0.15, 0.35);
        vy = d.Signed(0.0, 0.1);
    } else {
        zoom = d.Signed(0.00025, 0.0004);
        vx = d.Signed(0.0, 0.05);
        vy = d.Signed(0.0, 0.05);
    }
    const double n = frames - 1;
    const double widest = half * (1.0 + std::max(0.0, zoom * n));
    // The centre stays far enough from the edges at both ends of its straight path.
    auto centre = [&](double extent, double v, double size) {
        const double lo = extent - std::min(0.0, v * n), hi = size - extent - std::max(0.0, v * n);
        return lo + d.Range(0.0, 1.0) * std::max(0.0, hi - lo);
    };
    const double cx = centre(widest, vx, 512.0), cy = centre(widest * 0.5625, vy, 288.0);
    const std::string X = "(" + Num(cx) + "+on*" + Num(vx) + ")", Y = "(" + Num(cy) + "+on*" + Num(vy) + ")";
    const std::string grow = "(1+on*" + Num(zoom * 1000.0) + "/1000)";  // the zoom per frame needs more decimals
    const std::string HW = "(" + Num(half) + "*" + grow + ")", HH = "(" + Num(half * 0.5625) + "*" + grow + ")";
    const std::string corners = "x0='" + X + "-" + HW + "':y0='" + Y + "-" + HH + "':x1='" + X + "+" + HW + "':y1='" +
                                Y + "-" + HH + "':x2='" + X + "-" + HW + "':y2='" + Y + "+" + HH + "':x3='" + X + "+" +
                                HW + "':y3='" + Y + "+" + HH + "'";
    return Finish("movie=" + std::string(file) + "," + crop + "scale=512:288:flags=lanczos,format=yuv420p,loop=loop=" +
                      std::to_string(frames - 1) + ":size=1,settb=1/25,setpts=N,perspective=" + corners +
                      ":interpolation=cubic:eval=frame,scale=256:144:flags=area",
                  frames, label, dark ? kDarken : "");
}

inline std::string Concat(int n)
{
    std::string g;
    for (int i = 0; i < n; ++i) g += "[s" + std::to_string(i) + "]";
    return g + "concat=n=" + std::to_string(n) + ":v=1:a=0[out]";
}

// One gap of `length` frames starting `from` to `from + spread - 1` frames into a scene.
inline std::pair<int, int> GapIn(Draw& d, int sceneStart, int from, int spread, int minLength, int lengthSpread)
{
    const int a = sceneStart + from + d(spread);
    return {a, a + minLength + d(lengthSpread)};
}

}  // namespace dub

// The plan of case `c`: scenes, removed stretches, ident.
inline DubPlan MakeDubPlan(const DubCase& c)
{
    using namespace dub;
    DubPlan p;
    p.dubCase = c;
    Draw d{witness::Rng(uint64_t(c.kind) * 1000003u + c.seed)};
    p.masterFrames = 600;
    p.removed.push_back({0, 3 + d(6)});  // a lead-in: the uncut version starts earlier
    // Four scenes of 150 frames, a gap inside each.
    auto fourScenes = [&](const std::vector<std::string>& chains) {
        for (const std::string& chain : chains) p.graph += chain;
        p.graph += Concat(4);
        for (int k = 0; k < 4; ++k) p.removed.push_back(GapIn(d, 150 * k, 20, 80, 8, 18));
    };
    switch (c.kind) {
    case DubKind::StillGap: {
        p.graph = Mandel(d, 120, "s0") + Settling(d, 225, "s1") + Life(d, 130, "s2") + TestPan(d, 125, "s3") + Concat(4);
        p.removed.push_back(GapIn(d, 0, 30, 50, 8, 12));
        p.removed.push_back(GapIn(d, 120, 40, 70, 25, 1));  // one second, well settled
        p.removed.push_back(GapIn(d, 345, 20, 60, 6, 15));
        p.removed.push_back(GapIn(d, 475, 15, 50, 10, 20));
        if (const int tail = d(12)) p.removed.push_back({600 - tail, 600});
        break;
    }
    case DubKind::PhotoPan:
        fourScenes({Photo(d, kPhotoBird, Move::Pan, 150, "s0"), Photo(d, kPhotoSea, Move::Zoom, 150, "s1"),
                    Photo(d, kPhotoBird, Move::Zoom, 150, "s2"), Photo(d, kPhotoSea, Move::Pan, 150, "s3")});
        break;
    case DubKind::Dark:
        fourScenes({Photo(d, kPhotoBird, Move::Pan, 150, "s0", true), Sky(d, 150, "s1", true),
                    Mandel(d, 150, "s2", true), Object(d, 150, "s3", true)});
        break;
    case DubKind::Fades: {
        // Master frames: fade in 0-24, cross-fade 135-159, fade out 275-294, black 295-304,
        // fade in 305-324, dissolve 405-454, fade out 550-574.
        p.masterFrames = 575;
        p.graph = Mandel(d, 160, "a") + "[a]fade=t=in:s=0:n=25[a1];" + Photo(d, kPhotoBird, Move::Pan, 160, "b") +
                  "[b]fade=t=out:s=140:n=20[b1];[a1][b1]xfade=transition=fade:duration=1:offset=5.4[ab];" +
                  Finish("color=c=black:s=256x144:r=25", 10, "k") + Sky(d, 150, "c") +
                  "[c]fade=t=in:s=0:n=20[c1];" + Life(d, 170, "e") +
                  "[e]fade=t=out:s=145:n=25[e1];[c1][e1]xfade=transition=fade:duration=2:offset=4[ce];"
                  "[ab][k][ce]concat=n=3:v=1:a=0[out]";
        p.removed.push_back(GapIn(d, 135, 3, 8, 6, 8));     // inside the cross-fade
        p.removed.push_back(GapIn(d, 262, 0, 8, 8, 6));     // up to or into the fade out
        p.removed.push_back({288 + d(4), 308 + d(8)});      // the end of the fade out, the black, the fade in
        p.removed.push_back(GapIn(d, 405, 7, 20, 10, 10));  // inside the dissolve
        p.removed.push_back(GapIn(d, 550, 3, 6, 6, 6));     // inside the last fade out
        p.opening = 20 + d(11);
        p.ident = "cellauto=s=32x18:r=25:rule=18:random_fill_ratio=0.3:random_seed=" + std::to_string(1 + d(1000)) +
                  ",scale=256:144:flags=neighbor";
        break;
    }
    case DubKind::SceneCut: {
        std::vector<int> order = {0, 1, 2, 3, 4, 5, 6, 7};
        for (size_t i = order.size() - 1; i > 0; --i) std::swap(order[i], order[size_t(d(int(i) + 1))]);
        for (int k = 0; k < 8; ++k) {
            const std::string label = "s" + std::to_string(k);
            switch (order[size_t(k)]) {
            case 0: p.graph += Mandel(d, 75, label); break;
            case 1: p.graph += Life(d, 75, label); break;
            case 2: p.graph += TestPan(d, 75, label); break;
            case 3: p.graph += Photo(d, kPhotoBird, Move::Pan, 75, label); break;
            case 4: p.graph += Sky(d, 75, label); break;
            case 5: p.graph += Cells(d, 75, label); break;
            case 6: p.graph += Photo(d, kPhotoSea, Move::Zoom, 75, label); break;
            default: p.graph += Object(d, 75, label); break;
            }
        }
        p.graph += Concat(8);
        const int untouched = 1 + d(7);  // one scene change keeps all its frames
        for (int k = 1; k < 8; ++k) {
            if (k == untouched) continue;
            const int b = 75 * k;
            switch (d(3)) {
            case 0: p.removed.push_back({b - 2 - d(4), b}); break;  // right before the change
            case 1: p.removed.push_back({b, b + 2 + d(4)}); break;  // right after it
            default: p.removed.push_back({b - 1 - d(3), b + 1 + d(3)}); break;
            }
        }
        break;
    }
    case DubKind::Unshared:
        p.sharedSound = false;
        fourScenes({TestPan(d, 150, "s0"), Cells(d, 150, "s1"), Mandel(d, 150, "s2"),
                    Photo(d, kPhotoBird, Move::Pan, 150, "s3")});
        break;
    }
    std::sort(p.removed.begin(), p.removed.end());
    return p;
}

// For each cut frame (0-based) the master frame it shows, -1 under the ident. The uncut
// version is the master frame for frame, so this is also the truth against the uncut one.
inline std::vector<int> DubCutToMaster(const DubPlan& p)
{
    std::vector<int> map(size_t(p.opening), -1);
    for (int n = 0; n < p.masterFrames; ++n) {
        bool gone = false;
        for (const auto& [a, b] : p.removed) gone = gone || (n >= a && n < b);
        if (!gone) map.push_back(n);
    }
    return map;
}

constexpr int kDubRate = 48000;
constexpr int kUncutFrameSamples = 2002;  // 1001/24000 s
constexpr int kCutFrameSamples = 1920;    // 1/25 s

// The beds of a pair, each channel on its own: the uncut track's, the ones the cut track
// follows (the uncut ones when the sound is shared) and the cut track's.
struct DubBeds {
    std::array<std::vector<float>, 2> uncut, followed, cut;
};

// The beds of plan `p`. The cut ones are exactly cut-frames × 1920 samples long, the uncut
// ones master-frames × 2002; under the ident the cut ones hold a jingle.
inline DubBeds MakeDubBeds(const DubPlan& p)
{
    const uint64_t seed = uint64_t(p.dubCase.kind) * 7919u + p.dubCase.seed * 104729u;
    const std::vector<int> map = DubCutToMaster(p);
    const size_t uncutLength = size_t(p.masterFrames) * kUncutFrameSamples;
    const size_t cutLength = map.size() * kCutFrameSamples;
    const double seconds = double(uncutLength) / kDubRate + 1.0;
    // The cut list entries of the truth, as the merge script reads them: one wherever the
    // offset between the versions changes, the first with Cut 1. CutBed counts film frames
    // at 23.976 fps as the script does: 1 ppm off 24000/1001, a sample and a bit by the
    // end of the film, far below anything a finder resolves.
    std::vector<witness::Entry> entries;
    for (size_t i = 0, prev = 0; i < map.size(); ++i) {
        if (map[i] < 0) continue;
        if (entries.empty() || map[prev] < 0 || map[i] != map[prev] + 1 || i != prev + 1)
            entries.push_back({entries.empty() ? 1 : int32_t(i) + 1, int32_t(i) + 1, map[i] + 1});
        prev = i;
    }
    const std::vector<float> jingle = witness::Bed(seed + 99, kDubRate, double(p.opening) / 25.0 + 0.1);
    DubBeds beds;
    for (size_t ch = 0; ch < 2; ++ch) {
        beds.uncut[ch] = witness::Bed(seed + ch, kDubRate, seconds);
        beds.uncut[ch].resize(uncutLength);
        beds.followed[ch] = p.sharedSound ? beds.uncut[ch] : witness::Bed(seed + 50 + ch, kDubRate, seconds);
        beds.followed[ch].resize(uncutLength);
        beds.cut[ch] = witness::CutBed(beds.followed[ch], kDubRate, entries);
        beds.cut[ch].resize(cutLength, 0.0f);
        for (size_t s = 0; s < size_t(p.opening) * kCutFrameSamples; ++s) beds.cut[ch][s] = 0.6f * jingle[s];
    }
    return beds;
}

// Lines of dialogue, English and German.
inline const std::vector<std::pair<const char*, const char*>>& DubLines()
{
    static const std::vector<std::pair<const char*, const char*>> lines = {
        {"I told you not to come back here tonight.", "Ich habe dir gesagt, du sollst heute Nacht nicht zurückkommen."},
        {"The train leaves at seven, and we will be on it.", "Der Zug fährt um sieben, und wir werden drin sitzen."},
        {"Nobody knows where the old captain hid the map.", "Niemand weiß, wo der alte Kapitän die Karte versteckt hat."},
        {"Listen to me, there is still time to change your mind.", "Hör mir zu, du kannst es dir noch anders überlegen."},
        {"The whole village was asleep when the fire started.", "Das ganze Dorf schlief, als das Feuer ausbrach."},
        {"Give me the key and nobody gets hurt.", "Gib mir den Schlüssel, und niemandem passiert etwas."},
        {"We have been walking for hours, and I am cold.", "Wir laufen schon seit Stunden, und mir ist kalt."},
        {"Do you really think she will forgive you?", "Glaubst du wirklich, dass sie dir verzeiht?"},
        {"The radio said the storm would pass by morning.", "Im Radio hieß es, der Sturm zieht bis zum Morgen vorbei."},
        {"Close the door, somebody is coming up the stairs.", "Mach die Tür zu, da kommt jemand die Treppe herauf."},
    };
    return lines;
}

// The voices of plan `p`, mono: English over the uncut track, German over the cut one, as
// long as the beds. Fails the current test when espeak-ng does not run.
inline std::array<std::vector<float>, 2> MakeDubVoices(const DubPlan& p)
{
    const std::vector<int> map = DubCutToMaster(p);
    std::vector<float> english(size_t(p.masterFrames) * kUncutFrameSamples, 0.0f);
    std::vector<float> german(map.size() * kCutFrameSamples, 0.0f);
    dub::Draw d{witness::Rng(uint64_t(p.dubCase.kind) * 31337u + p.dubCase.seed)};
    const int enSpeed = 145 + d(30), enPitch = 35 + d(30), deSpeed = 145 + d(30), dePitch = 35 + d(30);
    const size_t first = size_t(d(int(DubLines().size())));
    const size_t step = d(2) ? 3 : 1;  // both coprime with the number of lines
    auto place = [](std::vector<float>& track, size_t at, const std::vector<float>& line) {
        for (size_t i = 0; i < line.size() && at + i < track.size(); ++i) track[at + i] += line[i];
    };
    double t = d.Range(0.3, 1.0);  // film seconds
    size_t germanEnd = 0;          // cut samples
    for (size_t k = 0; k < DubLines().size(); ++k) {
        const auto& [en, de] = DubLines()[(first + k * step) % DubLines().size()];
        const std::vector<float> a = Speak("en", en, enSpeed, enPitch, kDubRate, 0.4);
        const std::vector<float> b = Speak("de", de, deSpeed, dePitch, kDubRate, 0.4);
        if (a.empty() || b.empty()) return {};
        const auto at = size_t(std::llround(t * kDubRate));
        if (at + a.size() > english.size()) break;
        place(english, at, a);
        // The German line starts with the first cut frame showing the English line's
        // master frame or a later one, and never over the line before it.
        const int master = int(at / kUncutFrameSamples);
        const auto shown = std::find_if(map.begin(), map.end(), [&](int m) { return m >= master; });
        if (shown != map.end()) {
            const size_t cutAt = std::max(size_t(shown - map.begin()) * kCutFrameSamples, germanEnd + kDubRate / 4);
            if (cutAt + b.size() <= german.size()) {
                place(german, cutAt, b);
                germanEnd = cutAt + b.size();
            }
        }
        t += double(std::max(a.size(), b.size())) / kDubRate + d.Range(0.4, 1.5);
    }
    return {english, german};
}

namespace dub {

// Bed and voice as 16-bit stereo: each channel leans towards one of the two beds, the voice
// sits in the middle.
inline void WriteMix(const std::string& path, const std::array<std::vector<float>, 2>& bed, const std::vector<float>& voice)
{
    std::vector<int16_t> out(bed[0].size() * 2);
    for (size_t i = 0; i < bed[0].size(); ++i)
        for (size_t ch = 0; ch < 2; ++ch) {
            const double v = 1.25 * (0.8 * bed[ch][i] + 0.3 * bed[1 - ch][i] + (i < voice.size() ? voice[i] : 0.0f));
            out[2 * i + ch] = int16_t(std::lrint(std::clamp(v, -1.0, 1.0) * 32767.0));
        }
    WriteWav16(path, kDubRate, 2, out);
}

}  // namespace dub

// The files of case `c` made into the folder `dir`: master.mkv, uncut.mkv, cut.ts,
// uncut.wav, cut.wav. Fails the current test when ffmpeg or espeak-ng fails or a
// photograph is missing (scripts/install-deps.sh installs lomiri-wallpapers-20.04).
inline void MakeDubPairFiles(const DubCase& c, const std::string& dir)
{
    const DubPlan p = MakeDubPlan(c);
    for (const char* photo : {kPhotoBird, kPhotoSea})
        ASSERT_TRUE(std::filesystem::exists(photo))
            << photo << " is missing: scripts/install-deps.sh installs it (lomiri-wallpapers-20.04)";
    std::filesystem::create_directories(dir);
    Ffmpeg({"-filter_complex", p.graph, "-map", "[out]", "-c:v", "libx264", "-qp", "0", "-preset", "ultrafast",
            dir + "/master.mkv"});
    if (::testing::Test::HasFatalFailure()) return;
    Ffmpeg({"-i", dir + "/master.mkv", "-vf", "setpts=N/(24000/1001)/TB", "-r", "24000/1001", "-c:v", "libx264",
            "-crf", "20", "-preset", "veryfast", "-bf", "3", dir + "/uncut.mkv"});
    if (::testing::Test::HasFatalFailure()) return;
    std::string keep = "select='not(";
    for (size_t k = 0; k < p.removed.size(); ++k)
        keep += (k ? "+" : "") + std::string("between(n,") + std::to_string(p.removed[k].first) + "," +
                std::to_string(p.removed[k].second - 1) + ")";
    keep += ")',setpts=N/25/TB,format=yuv420p,setsar=1";
    const std::string tv = "setpts=N/25/TB,scale=352:288,drawbox=x=iw-52:y=14:w=40:h=20:color=white@0.85:t=fill,"
                           "noise=alls=6:allf=t:all_seed=" +
                           std::to_string(1000 + c.seed) + ",setfield=tff";
    const std::string graph =
        p.opening ? "[0:v]" + keep + "[film];" + p.ident + ",trim=end_frame=" + std::to_string(p.opening) +
                        ",setpts=N,format=yuv420p,setsar=1[open];[open][film]concat=n=2:v=1:a=0," + tv + "[out]"
                  : "[0:v]" + keep + "," + tv + "[out]";
    Ffmpeg({"-i", dir + "/master.mkv", "-filter_complex", graph, "-map", "[out]", "-r", "25", "-c:v", "mpeg2video",
            "-q:v", "5", "-flags", "+ilme+ildct", "-f", "mpegts", dir + "/cut.ts"});
    if (::testing::Test::HasFatalFailure()) return;
    const DubBeds beds = MakeDubBeds(p);
    const std::array<std::vector<float>, 2> voices = MakeDubVoices(p);
    ASSERT_FALSE(voices[0].empty()) << "no speech for " << DubCaseName(c);
    dub::WriteMix(dir + "/uncut.wav", beds.uncut, voices[0]);
    dub::WriteMix(dir + "/cut.wav", beds.cut, voices[1]);
}

struct DubPairFiles {
    std::string cutVideo, uncutVideo, cutWav, uncutWav;
    // Cut frame i (0-based) shows uncut frame cutToUncut[i], or -1 for material only the
    // cut version has.
    std::vector<int> cutToUncut;
    bool sharedSound = true;  // false: the tracks share no sound at all
};

// The pair of case `c`, made once per run (a failure to make it fails the calling test;
// check HasFatalFailure()).
inline DubPairFiles DubPair(const DubCase& c)
{
    const std::string dir = SharedMedia("match_dub_" + DubCaseName(c),
                                        [&](const std::string& path) { MakeDubPairFiles(c, path); });
    const DubPlan p = MakeDubPlan(c);
    return {dir + "/cut.ts", dir + "/uncut.mkv", dir + "/cut.wav", dir + "/uncut.wav", DubCutToMaster(p),
            p.sharedSound};
}

}  // namespace fwtest::match
