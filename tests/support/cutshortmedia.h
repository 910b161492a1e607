// Recordings cut short: small files of the codecs and containers users bring, cut after a
// given number of bytes, as a recording that stopped early or a download that broke off.
// The whole files carry a 440 Hz tone where their container usually has audio. Every file
// is bit-identical each time it is made.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/sharedmedia.h"
#include "support/testutil.h"

namespace fwtest {

struct CutShortKind {
    const char* name;  // file name: the extension is the container's usual one
    std::vector<std::string> args;
};

// 2 s of 64x48 pictures at 25 fps. The Matroska MJPEG file has irregular timestamps in
// milliseconds and declares no frame rate at all (no default duration, no codec timing).
inline const std::vector<CutShortKind>& CutShortKinds()
{
    static const std::vector<CutShortKind> kinds = {
        {"mpeg2.ts", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}},
        {"h264.ts", {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mpegts"}},
        {"h264.mkv",
         {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "matroska"}},
        {"mpeg2.mpg", {"-an", "-c:v", "mpeg2video", "-f", "vob"}},
        {"mpeg4.avi", {"-an", "-c:v", "mpeg4", "-f", "avi"}},
        {"mjpeg_vfr.mkv",
         {"-an", "-vf", "settb=1/1000,setpts=N*N*3+N*40", "-fps_mode", "passthrough", "-enc_time_base", "1/1000",
          "-r", "1000", "-c:v", "mjpeg", "-f", "matroska"}},
    };
    return kinds;
}

// The first `bytes` bytes of kind `name` (all of it when 0), made once per test run. Fails
// the current test when ffmpeg fails.
inline std::string CutShortVideo(const std::string& name, size_t bytes)
{
    const auto kind = std::find_if(CutShortKinds().begin(), CutShortKinds().end(),
                                   [&](const CutShortKind& k) { return name == k.name; });
    EXPECT_NE(kind, CutShortKinds().end()) << name;
    if (kind == CutShortKinds().end()) return {};
    const std::string whole = SharedMedia("cutshort_whole_" + name, [&](const std::string& path) {
        std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", "1",
                                         "-filter_threads", "1", "-f", "lavfi", "-i",
                                         "testsrc=size=64x48:rate=25:duration=2", "-f", "lavfi", "-i",
                                         "sine=frequency=440:sample_rate=48000:duration=2"};
        argv.insert(argv.end(), kind->args.begin(), kind->args.end());
        argv.insert(argv.end(), {"-threads", "1", "-fflags", "+bitexact", "-flags", "+bitexact", path});
        std::string err;
        ASSERT_EQ(RunProgram(argv, nullptr, &err), 0) << err;
    });
    if (bytes == 0) return whole;
    return SharedMedia("cutshort_" + std::to_string(bytes) + "_" + name, [&](const std::string& path) {
        WriteFile(path, ReadFile(whole).substr(0, bytes));
    });
}

}  // namespace fwtest
