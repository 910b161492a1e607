// Small test videos whose every picture carries its own frame number (programs/barcode.h),
// encoded by the ffmpeg program from raw gray frames given on its standard input.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <filesystem>

#include "programs/barcode.h"
#include "support/sharedmedia.h"
#include "support/testutil.h"

namespace fwtest {

// The test program's folder for its generated media, made before the first test and
// removed after the last. The per-user index cache (XDG_CACHE_HOME) points into it, so the
// tests and the programs they start never touch the user's own cache. Register it with
// ::testing::AddGlobalTestEnvironment(new fwtest::MediaFolder); where two files of one test
// program each do, the first one set up owns the one folder and the other does nothing.
class MediaFolder : public ::testing::Environment {
public:
    static inline TempDir* dir = nullptr;
    void SetUp() override
    {
        if (dir) return;
        owner_ = true;
        dir = new TempDir;
        setenv("XDG_CACHE_HOME", dir->file("cache").c_str(), 1);
    }
    void TearDown() override
    {
        if (!owner_) return;
        delete dir;
        dir = nullptr;
        owner_ = false;
    }

private:
    bool owner_ = false;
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
    std::vector<std::string> argv = {"timeout", "300", "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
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

// The formats users bring from television and from modern releases, each with what makes
// picture numbering hard: B-frames, open groups of pictures (leading pictures that cannot
// be decoded after a seek), interlacing, and a recording cut inside a group of pictures.
struct ExactKind {
    const char* name;    // file name, also the shared medium's name
    const char* format;  // ffmpeg's muxer
    std::vector<std::string> codecArgs;
    int cutPackets = 0;  // > 0: that many 188-byte packets are cut off the start
};

inline const std::vector<ExactKind>& ExactKinds()
{
    const auto x265 = [](const char* gop) {
        return std::vector<std::string>{"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                        "-x265-params",
                                        // x265 and SVT-AV1 keep their own thread pools: one thread
                                        // each, so every run makes the same stream.
                                        std::string("log-level=error:pools=1:frame-threads=1:keyint=12:min-keyint=12:scenecut=0:bframes=3:") + gop};
    };
    const std::vector<std::string> av1 = {"-c:v", "libsvtav1", "-preset", "12", "-g", "12", "-pix_fmt", "yuv420p",
                                          "-svtav1-params", "lp=1"};
    const std::vector<std::string> mpeg2i = {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-q:v", "2",
                                             "-flags", "+ilme+ildct", "-top", "1"};
    static const std::vector<ExactKind> kinds = {
        {"hevc_closed.mkv", "matroska", x265("open-gop=0")},
        {"hevc_open.mkv", "matroska", x265("open-gop=1")},
        {"hevc_closed.mp4", "mp4", x265("open-gop=0")},
        {"hevc_open.mp4", "mp4", x265("open-gop=1")},
        {"av1.mkv", "matroska", av1},
        {"av1.webm", "webm", av1},
        {"mpeg2_interlaced.ts", "mpegts", mpeg2i},
        {"h264_interlaced.ts", "mpegts",
         {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "3", "-g", "12", "-pix_fmt", "yuv420p", "-flags",
          "+ildct+ilme", "-x264-params", "interlaced=1:tff=1"}},
        // 40 packets of a few hundred: the cut falls inside the first or second group.
        {"mpeg2_cut.ts", "mpegts", mpeg2i, 40},
    };
    return kinds;
}

// The kind made once per test run (fwtest::SharedMedia): 80 numbered 128x72 pictures at 25
// fps. Fails the current test when ffmpeg fails.
inline std::string SharedExactMedium(const ExactKind& kind)
{
    return SharedMedia(kind.name, [&](const std::string& path) {
        std::vector<std::string> args = kind.codecArgs;
        args.insert(args.end(), {"-f", kind.format});
        const std::string whole = kind.cutPackets > 0 ? path + ".whole" : path;
        MakeNumberedVideo(whole, args);
        if (kind.cutPackets > 0 && FileExists(whole)) {
            WriteFile(path, ReadFile(whole).substr(size_t(kind.cutPackets) * 188));
            std::filesystem::remove(whole);
        }
    });
}

// The numbers carried by the pictures of a sequential decode of `path` by the ffmpeg
// program, in output order; -1 for a picture without a readable number. Empty (with a
// test failure) when ffmpeg fails.
inline std::vector<int> SequentialNumbers(const std::string& path, int width, int height)
{
    std::string out, err;
    const int rc = RunProgram({"timeout", "120", "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i",
                               path, "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", "-"},
                              &out, &err);
    EXPECT_EQ(rc, 0) << "ffmpeg cannot decode " << path << ": " << err;
    std::vector<int> numbers;
    const size_t size = size_t(width) * size_t(height);
    if (rc != 0) return numbers;
    for (size_t at = 0; at + size <= out.size(); at += size)
        numbers.push_back(fwdemo::ReadFrameNumber(reinterpret_cast<const uint8_t*>(out.data()) + at, width, height,
                                                  width, 1));
    return numbers;
}

// The frame number carried by a packed BGR picture stored bottom-up (the clip model).
inline int ReadBottomUpNumber(const uint8_t* data, int pitch, int width, int height, int bytesPerPixel)
{
    const uint8_t* top = data + ptrdiff_t(height - 1) * pitch;
    return fwdemo::ReadFrameNumber(top, width, height, -ptrdiff_t(pitch), bytesPerPixel);
}

}  // namespace fwtest
