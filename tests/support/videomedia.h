// Small test videos whose every picture carries its own frame number (programs/barcode.h),
// encoded by the ffmpeg program from raw gray frames given on its standard input.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "programs/barcode.h"
#include "support/testutil.h"

namespace fwtest {

// The test program's folder for its generated media, made before the first test and
// removed after the last. The per-user index cache (XDG_CACHE_HOME) points into it, so the
// tests and the programs they start never touch the user's own cache. Register once per
// test program: ::testing::AddGlobalTestEnvironment(new fwtest::MediaFolder).
class MediaFolder : public ::testing::Environment {
public:
    static inline TempDir* dir = nullptr;
    void SetUp() override
    {
        dir = new TempDir;
        setenv("XDG_CACHE_HOME", dir->file("cache").c_str(), 1);
    }
    void TearDown() override
    {
        delete dir;
        dir = nullptr;
    }
};

struct VideoKind {
    const char* name;       // file name, its extension picks the container
    std::vector<std::string> codecArgs;
};

// Every container/codec pair the tests cover, with short GOPs so that a short file has
// many keyframes to seek around, and B-frames wherever the codec has them.
inline const std::vector<VideoKind>& VideoKinds()
{
    static const std::vector<VideoKind> kinds = {
        {"h264.mkv", {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "3", "-g", "12", "-pix_fmt", "yuv420p"}},
        {"h264.mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "3", "-g", "12", "-pix_fmt", "yuv420p"}},
        {"h264.ts", {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "3", "-g", "12", "-pix_fmt", "yuv420p"}},
        {"mpeg4.avi", {"-c:v", "mpeg4", "-bf", "2", "-g", "12", "-q:v", "2"}},
        {"wmv2.wmv", {"-c:v", "wmv2", "-g", "12", "-q:v", "2"}},
        {"vp9.webm", {"-c:v", "libvpx-vp9", "-g", "12", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "400k"}},
        {"vp8.webm", {"-c:v", "libvpx", "-g", "12", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "400k",
                      "-auto-alt-ref", "1", "-lag-in-frames", "8"}},
        {"mpeg2.mpg", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-q:v", "2", "-f", "vob"}},
    };
    return kinds;
}

struct VideoParams {
    int frames = 80;
    int width = 128;
    int height = 72;
    std::string rate = "25";       // ffmpeg rate text, e.g. "30000/1001"
    bool audio = false;            // a 48 kHz stereo tone as a second track
    std::string audioCodec = "aac";
};

// Encodes a numbered video into `path`; fails the current test when ffmpeg fails.
inline void MakeNumberedVideo(const std::string& path, const std::vector<std::string>& codecArgs,
                              const VideoParams& params = {})
{
    std::string raw(size_t(params.width) * size_t(params.height) * size_t(params.frames), '\0');
    for (int i = 0; i < params.frames; ++i) {
        auto* top = reinterpret_cast<uint8_t*>(raw.data()) + size_t(i) * size_t(params.width) * size_t(params.height);
        fwdemo::DrawFrameNumber(top, params.width, params.height, params.width, 1, uint32_t(i));
    }
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                     "-f", "rawvideo", "-pix_fmt", "gray", "-s",
                                     std::to_string(params.width) + "x" + std::to_string(params.height),
                                     "-r", params.rate, "-i", "pipe:0"};
    if (params.audio) {
        argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3",
                                 "-ac", "2", "-c:a", params.audioCodec});
    }
    argv.insert(argv.end(), codecArgs.begin(), codecArgs.end());
    argv.push_back(path);
    std::string err;
    const int rc = RunProgram(argv, nullptr, &err, raw);
    ASSERT_EQ(rc, 0) << "ffmpeg failed for " << path << ": " << err;
}

// The frame number carried by a packed BGR picture stored bottom-up (the clip model).
inline int ReadBottomUpNumber(const uint8_t* data, int pitch, int width, int height, int bytesPerPixel)
{
    const uint8_t* top = data + ptrdiff_t(height - 1) * pitch;
    return fwdemo::ReadFrameNumber(top, width, height, -ptrdiff_t(pitch), bytesPerPixel);
}

}  // namespace fwtest
