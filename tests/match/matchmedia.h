// Generated pairs for the cut finder: one master film made of different generated scenes
// (moving fractals, cellular automata, a panning test picture, gradients, a still, a fade out
// and a fade in), an uncut version of it and cut versions that lack known stretches and
// differ from the uncut one in the ways a TV recording does. Made once per run
// (support/sharedmedia.h), each in a folder of its own.
#pragma once

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/sharedmedia.h"
#include "support/testutil.h"

namespace fwtest::match {

// Runs a program with a time limit (killed when it is exceeded); -1 when it did not run to
// its end.
inline int RunFor(const std::vector<std::string>& argv, int timeoutMs, std::string* out = nullptr,
                  std::string* err = nullptr)
{
    const std::vector<std::string> run = fwtest::BitExactFfmpeg(argv);
    QProcess p;
    QStringList args;
    for (size_t i = 1; i < run.size(); ++i) args << QString::fromStdString(run[i]);
    p.start(QString::fromStdString(run[0]), args);
    if (!p.waitForStarted(10000)) return -1;
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    if (out) *out = p.readAllStandardOutput().toStdString();
    if (err) *err = p.readAllStandardError().toStdString();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

constexpr int kTimeoutMs = 240000;
constexpr int kMasterFrames = 925;

// Master frames [first, end) that the cut versions lack. The first is a lead-in, the last a
// tail; the others each become an entry. Scenes (master frames): testsrc2 0-99, life
// 100-199, mandelbrot 200-299, a still 300-349, cellauto 350-449, gradients 450-549 fading
// out over 530-549, a panning test picture 550-649, another mandelbrot 650-749, life fading
// in over 750-764 to 849, cellauto 850-924.
inline const std::vector<std::pair<int, int>>& Removed()
{
    static const std::vector<std::pair<int, int>> r = {
        {0, 12},     // lead-in: the uncut version starts earlier
        {40, 65},    // one second inside a moving scene
        {100, 200},  // a whole scene
        {270, 300},  // right before the still
        {350, 370},  // right after the still
        {505, 530},  // right before the fade out
        {550, 575},  // right after the fade out
        {620, 700},  // across a scene change
        {735, 750},  // right before the fade in
        {900, 925},  // tail
    };
    return r;
}

// Master frame shown by each frame of a cut version (0-based).
inline std::vector<int> CutToMaster()
{
    std::vector<int> map;
    for (int n = 0; n < kMasterFrames; ++n) {
        bool gone = false;
        for (const auto& [a, b] : Removed()) gone = gone || (n >= a && n < b);
        if (!gone) map.push_back(n);
    }
    return map;
}

inline void Ffmpeg(std::vector<std::string> args)
{
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
    std::string err;
    const int rc = RunFor(args, kTimeoutMs, nullptr, &err);
    ASSERT_EQ(rc, 0) << "ffmpeg failed: " << err;
}

// The master, made into the folder `dir`: lossless, 256x144, 25 fps.
inline void MakeMaster(const std::string& dir)
{
    std::filesystem::create_directories(dir);
    const std::string s = "256x144";
    const std::vector<std::pair<std::string, std::string>> scenes = {
        {"4", "testsrc2=s=" + s + ":r=25"},
        {"4", "life=s=64x36:r=25:seed=11:mold=8:life_color=#f0d060:death_color=#303080,scale=256:144:flags=neighbor"},
        {"4", "mandelbrot=s=768x432:r=25:start_scale=2.0:end_scale=1.4:end_pts=4:maxiter=64,"
               "crop=256:144:x='200+t*60':y='120+t*30'"},
        {"2", "smptehdbars=s=" + s + ":r=25"},
        {"4", "cellauto=s=32x18:r=25:rule=30:random_fill_ratio=0.4:random_seed=3,scale=256:144:flags=neighbor"},
        // The colours and the line are given: left "random", they are drawn anew on every
        // run whatever the seed.
        {"4", "gradients=s=" + s + ":r=25:speed=0.2:seed=5:c0=0x3a5a8c:c1=0xd8c8a0:x0=30:y0=20:x1=220:y1=120"},
        {"4", "testsrc2=s=768x432:r=25,crop=256:144:x='20+t*60':y='10+t*35'"},
        {"4", "mandelbrot=s=768x432:r=25:start_x=-0.745:start_y=0.11:start_scale=0.3:end_scale=0.3:end_pts=4:"
               "maxiter=100,crop=256:144:x='300-t*50':y='150+t*20'"},
        {"4", "life=s=64x36:r=25:seed=77:ratio=0.5:life_color=#ffffff:death_color=#401010,scale=256:144:flags=neighbor"},
        {"3", "cellauto=s=32x18:r=25:rule=110:random_fill_ratio=0.5:random_seed=9,scale=256:144:flags=neighbor"},
    };
    std::vector<std::string> args;
    std::string graph;
    for (size_t i = 0; i < scenes.size(); ++i) {
        args.insert(args.end(), {"-f", "lavfi", "-t", scenes[i].first, "-i", scenes[i].second});
        std::string chain = "[" + std::to_string(i) + ":v]format=yuv420p,setsar=1";
        if (i == 5) chain += ",fade=t=out:s=80:n=20";
        if (i == 8) chain += ",fade=t=in:s=0:n=15";
        graph += chain + "[v" + std::to_string(i) + "];";
    }
    for (size_t i = 0; i < scenes.size(); ++i) graph += "[v" + std::to_string(i) + "]";
    graph += "concat=n=" + std::to_string(scenes.size()) + ":v=1:a=0[out]";
    args.insert(args.end(), {"-filter_complex", graph, "-map", "[out]", "-c:v", "libx264", "-qp", "0",
                             "-preset", "ultrafast", dir + "/master.mkv"});
    Ffmpeg(args);
}

inline std::string MasterFolder() { return SharedMedia("match_master", MakeMaster); }

// The uncut version of `master`, made into the folder `dir`: at 24000/1001 fps, H.264.
inline void MakeUncut(const std::string& master, const std::string& dir)
{
    std::filesystem::create_directories(dir);
    Ffmpeg({"-i", master, "-vf", "setpts=N/(24000/1001)/TB", "-r", "24000/1001", "-c:v", "libx264", "-crf", "18",
            "-preset", "veryfast", "-bf", "3", dir + "/uncut.mkv"});
}

inline std::string UncutVideo()
{
    const std::string master = MasterFolder() + "/master.mkv";
    return SharedMedia("match_uncut", [&](const std::string& dir) { MakeUncut(master, dir); }) + "/uncut.mkv";
}

// The select expression keeping what the cut versions keep.
inline std::string KeepFilter()
{
    std::string e = "select='not(";
    bool first = true;
    for (const auto& [a, b] : Removed()) {
        e += (first ? "" : "+") + std::string("between(n,") + std::to_string(a) + "," + std::to_string(b - 1) + ")";
        first = false;
    }
    return e + ")',setpts=N/25/TB";
}

struct CutCase {
    const char* name;
    std::string filters;             // after the select, empty for none
    std::vector<std::string> codec;  // encoder arguments
    const char* ext;
    bool opening = false;            // a foreign opening of kOpening frames before the film
};

constexpr int kOpening = 50;

inline const std::vector<std::string>& H264()
{
    static const std::vector<std::string> c = {"-c:v", "libx264", "-crf", "22", "-preset", "veryfast"};
    return c;
}

inline const std::vector<CutCase>& CutCases()
{
    static const std::vector<CutCase> cases = {
        {"plain", "", H264(), "mkv"},
        {"encoder", "", {"-c:v", "mpeg4", "-q:v", "9", "-bf", "2"}, "avi"},
        {"letterbox", "scale=320:180,pad=320:240:0:30", H264(), "mkv"},
        {"pillarbox", "scale=200:150,pad=268:150:34:0", H264(), "mkv"},
        {"crop", "crop=iw-4:ih-2", H264(), "mkv"},
        {"logo", "drawbox=x=iw-44:y=6:w=36:h=18:color=white@0.9:t=fill", H264(), "mkv"},
        {"colour", "eq=brightness=0.05:contrast=1.1:saturation=1.4,hue=h=12", H264(), "mkv"},
        {"noise", "noise=alls=14:allf=t", H264(), "mkv"},
        {"interlaced", "scale=352:288,setfield=tff",
         {"-c:v", "mpeg2video", "-q:v", "6", "-flags", "+ilme+ildct", "-f", "mpegts"}, "ts"},
        {"together",
         "crop=iw-4:ih-2,eq=brightness=-0.04:saturation=0.8,noise=alls=8:allf=t,"
         "drawbox=x=8:y=6:w=30:h=16:color=yellow@0.9:t=fill,scale=320:180",
         {"-c:v", "mpeg4", "-q:v", "7"}, "avi"},
        {"opening", "", H264(), "mkv", true},
    };
    return cases;
}

// The cut version `c` of `master`, made into the folder `dir` as cut.<ext>.
inline void MakeCut(const CutCase& c, const std::string& master, const std::string& dir)
{
    std::filesystem::create_directories(dir);
    std::string chain = KeepFilter();
    if (!c.filters.empty()) chain += "," + c.filters;
    std::vector<std::string> args;
    if (c.opening) {
        args = {"-i", master, "-f", "lavfi", "-t", "2", "-i",
                "cellauto=s=32x18:r=25:rule=18:random_fill_ratio=0.3:random_seed=5,scale=256:144:flags=neighbor",
                "-filter_complex",
                "[0:v]" + chain + ",format=yuv420p,setsar=1[film];[1:v]format=yuv420p,setsar=1[open];"
                "[open][film]concat=n=2:v=1:a=0,setpts=N/25/TB[out]",
                "-map", "[out]", "-r", "25"};
    } else {
        args = {"-i", master, "-vf", chain, "-r", "25"};
    }
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    args.push_back(dir + "/cut." + c.ext);
    Ffmpeg(args);
}

// The path of cut version `c`, made once per run.
inline std::string CutVideo(const CutCase& c)
{
    const std::string master = MasterFolder() + "/master.mkv";
    return SharedMedia(std::string("match_cut_") + c.name,
                       [&](const std::string& dir) { MakeCut(c, master, dir); }) +
           "/cut." + c.ext;
}

// The decoded pictures of `video` as ffmpeg's framemd5 lines (checksums only), or a test
// failure.
inline std::string FrameChecksums(const std::string& video)
{
    std::string out, err;
    const int rc = RunFor({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", video, "-map", "0:v", "-f", "framemd5",
                           "-"},
                          kTimeoutMs, &out, &err);
    EXPECT_EQ(rc, 0) << err;
    std::string sums;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') sums += line.substr(line.rfind(',') + 1) + "\n";
    return sums;
}

}  // namespace fwtest::match
