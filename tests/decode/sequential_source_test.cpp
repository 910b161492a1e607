// The script engine's road to pictures (VideoSource::OpenSequential): frame n is the n-th
// picture of a sequential decode, as packed BGR stored bottom-up; what the first open learns
// goes into the cache entry, and an open from a stored entry that numbers pictures by their
// timestamps needs no index; a track that no longer fits its entry is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decode/error.h"
#include "decode/index_build.h"
#include "decode/video_source.h"
#include "support/videomedia.h"

namespace {

using fw::decode::CachedIndex;
using fw::decode::VideoSource;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new fwtest::MediaFolder);

constexpr int kWidth = 128;  // fwtest::VideoParams' defaults
constexpr int kHeight = 72;

std::string Absolute(const std::string& path) { return std::filesystem::absolute(path).lexically_normal().string(); }

// The fwtest::VideoKinds or fwtest::ExactKinds medium `name`, made once per run.
std::string Film(const std::string& name)
{
    for (const fwtest::ExactKind& kind : fwtest::ExactKinds())
        if (name == kind.name) return Absolute(fwtest::SharedExactMedium(kind));
    for (const fwtest::VideoKind& kind : fwtest::VideoKinds()) {
        if (name != kind.name) continue;
        return Absolute(fwtest::SharedMedia(kind.name, [&](const std::string& path) {
            // ffmpeg picks the container by the extension, which the temporary path lacks.
            const std::string named = path + "." + kind.name;
            fwtest::MakeNumberedVideo(named, kind.codecArgs);
            if (fwtest::FileExists(named)) std::filesystem::rename(named, path);
        }));
    }
    ADD_FAILURE() << "no video kind " << name;
    return {};
}

// The cache entry of `path` as a first open finds it: built, or read from the cache and not
// opened yet.
CachedIndex Entry(const std::string& path)
{
    bool stale = false;
    return fw::decode::GetIndex(path, false, stale);
}

// The entry `ci` as a later run reads it back from the cache: FFMS2's index not opened.
CachedIndex StoredAndReadBack(const std::string& path, const CachedIndex& ci)
{
    const std::string entry = fw::decode::FfmsIndexCachePath(path);
    fw::decode::StoreIndexCache(entry, ci);
    CachedIndex back;
    EXPECT_TRUE(fw::decode::LoadIndexCache(entry, back));
    return back;
}

struct Picture {
    std::vector<uint8_t> bytes;
    int pitch;
};

Picture BgrOf(VideoSource& v, int n, int bytesPerPixel)
{
    Picture p{{}, v.width() * bytesPerPixel + 16};
    p.bytes.assign(size_t(p.pitch) * size_t(v.height()), 0xAB);
    v.BgrInto(n, p.bytes.data(), p.pitch);
    return p;
}

int NumberOn(const Picture& p, int width, int height, int bytesPerPixel)
{
    return fwtest::ReadBottomUpNumber(p.bytes.data(), p.pitch, width, height, bytesPerPixel);
}

// Every kind of road: FFmpeg by timestamps (transport streams, Matroska, MP4; a recording cut
// inside a group, whose leading pictures are skipped; WMV), FFMS2 seeking normally (AVI, with
// MPEG-4 part 2 walked into keyframes) and forward only (MPEG program streams). Each picture in
// a shuffled order carries the number of the same picture of ffmpeg's sequential decode, and
// an open from the stored entry gives the same properties and the same bytes, without opening
// the index where the pictures are numbered by timestamps.
TEST(SequentialSource, PicturesOfASequentialDecodeAlsoFromTheStoredEntry)
{
    const struct {
        const char* name;
        bool exact;
        bool skips;  // leading pictures a sequential decode does not output
    } cases[] = {
        {"h264.ts", true, false},       {"h264.mkv", true, false},        {"hevc_open.mp4", true, false},
        {"mpeg2_cut.ts", true, true},   {"wmv2.wmv", true, false},        {"mpeg4.avi", false, false},
        {"mpeg2.mpg", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string film = Film(c.name);
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<int> reference = fwtest::SequentialNumbers(film, kWidth, kHeight);
        ASSERT_GE(reference.size(), 40u);

        CachedIndex ci = Entry(film);
        std::unique_ptr<VideoSource> first = VideoSource::OpenSequential(film, ci, false, 2);
        ASSERT_NE(first, nullptr);
        const fw::decode::VideoProps& v = ci.video;
        ASSERT_TRUE(v.known);
        EXPECT_FALSE(v.none);
        EXPECT_EQ(v.exact, c.exact);
        EXPECT_EQ(v.skipped > 0, c.skips) << v.skipped;
        EXPECT_EQ(v.frames, int32_t(reference.size()));
        EXPECT_EQ(v.width, kWidth);
        EXPECT_EQ(v.height, kHeight);
        EXPECT_EQ(v.fpsNum, 25u);
        EXPECT_EQ(v.fpsDen, 1u);
        EXPECT_EQ(first->frames(), v.frames);
        EXPECT_EQ(first->skipped(), v.skipped);
        EXPECT_EQ(first->decodesDirectly(), c.exact);

        std::vector<int> order(reference.size());
        for (size_t n = 0; n < order.size(); ++n) order[n] = int(n);
        std::shuffle(order.begin(), order.end(), std::mt19937(977u));
        std::vector<Picture> pictures(reference.size());
        for (const int n : order) {
            pictures[size_t(n)] = BgrOf(*first, n, 3);
            EXPECT_EQ(NumberOn(pictures[size_t(n)], kWidth, kHeight, 3), reference[size_t(n)]) << "frame " << n;
        }

        CachedIndex back = StoredAndReadBack(film, ci);
        const std::vector<uint8_t> indexBytes = back.indexBytes;
        std::unique_ptr<VideoSource> again = VideoSource::OpenSequential(film, back, false, 2);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(back.index == nullptr, c.exact);
        if (c.exact) {
            EXPECT_EQ(back.indexBytes, indexBytes);
        }
        EXPECT_EQ(back.video.frames, v.frames);
        EXPECT_EQ(back.video.skipped, v.skipped);
        EXPECT_EQ(again->frames(), first->frames());
        EXPECT_EQ(again->width(), first->width());
        EXPECT_EQ(again->fpsNum(), first->fpsNum());
        EXPECT_EQ(again->fpsDen(), first->fpsDen());
        std::reverse(order.begin(), order.end());
        for (const int n : order) EXPECT_EQ(BgrOf(*again, n, 3).bytes, pictures[size_t(n)].bytes) << "frame " << n;
    }
}

// BGRA carries the same blue, green and red as BGR24, and an opaque alpha, on both roads.
TEST(SequentialSource, BgraIsBgrWithOpaqueAlpha)
{
    for (const char* name : {"h264.ts", "mpeg4.avi"}) {
        SCOPED_TRACE(name);
        const std::string film = Film(name);
        ASSERT_FALSE(HasFatalFailure());
        CachedIndex three = Entry(film), four = Entry(film);
        std::unique_ptr<VideoSource> bgr = VideoSource::OpenSequential(film, three, false, 1);
        std::unique_ptr<VideoSource> bgra = VideoSource::OpenSequential(film, four, true, 1);
        ASSERT_NE(bgr, nullptr);
        ASSERT_NE(bgra, nullptr);
        for (const int n : {0, 17, 5}) {
            const Picture p3 = BgrOf(*bgr, n, 3), p4 = BgrOf(*bgra, n, 4);
            EXPECT_EQ(NumberOn(p4, kWidth, kHeight, 4), n);
            int wrong = 0;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const uint8_t* a = &p3.bytes[size_t(y) * size_t(p3.pitch) + size_t(x) * 3];
                    const uint8_t* b = &p4.bytes[size_t(y) * size_t(p4.pitch) + size_t(x) * 4];
                    if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2] || b[3] != 255) ++wrong;
                }
            }
            EXPECT_EQ(wrong, 0) << "frame " << n;
        }
    }
}

// An entry that no longer fits the file (its track has other pictures, or none) is refused
// with the file's name; a file without video gives no source and says so in its entry; a
// source answers only in its own kind of picture.
TEST(SequentialSource, WhatDoesNotFitIsRefused)
{
    const std::string avi = Film("mpeg4.avi");
    ASSERT_FALSE(HasFatalFailure());
    const std::string sound = fwtest::MediaFolder::dir->file("sound only.mka");
    std::string err;
    ASSERT_EQ(fwtest::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "sine=frequency=440:sample_rate=48000:duration=1", "-c:a", "flac", sound},
                                 nullptr, &err),
              0)
        << err;

    CachedIndex none = Entry(sound);
    EXPECT_EQ(VideoSource::OpenSequential(sound, none, false, 1), nullptr);
    EXPECT_TRUE(none.video.none);
    EXPECT_FALSE(none.video.known);

    const struct {
        const char* what;
        std::string path;
        int32_t frames;
    } changed[] = {{"other pictures", avi, 79}, {"no video", sound, 80}};
    for (const auto& c : changed) {
        SCOPED_TRACE(c.what);
        CachedIndex ci = Entry(c.path);
        ci.video.known = true;
        ci.video.none = false;
        ci.video.exact = false;
        ci.video.width = kWidth;
        ci.video.height = kHeight;
        ci.video.frames = c.frames;
        try {
            VideoSource::OpenSequential(c.path, ci, false, 1);
            ADD_FAILURE() << "opened";
        } catch (const fw::decode::Error& e) {
            EXPECT_EQ(std::string(e.what()), "\"" + c.path + "\" changed while it was open");
        }
    }

    CachedIndex ci = Entry(avi);
    std::unique_ptr<VideoSource> engine = VideoSource::OpenSequential(avi, ci, false, 1);
    ASSERT_NE(engine, nullptr);
    EXPECT_THROW(engine->LumaOf(0), fw::decode::Error);
    std::unique_ptr<VideoSource> finder = VideoSource::Open(avi);
    std::vector<uint8_t> buffer(size_t(kWidth) * 3 * kHeight);
    EXPECT_THROW(finder->BgrInto(0, buffer.data(), kWidth * 3), fw::decode::Error);
    // Both still give their pictures.
    EXPECT_EQ(fwtest::ReadBottomUpNumber(BgrOf(*engine, 9, 3).bytes.data(), kWidth * 3 + 16, kWidth, kHeight, 3), 9);
    const VideoSource::Luma l = finder->LumaOf(9);
    EXPECT_EQ(fwdemo::ReadFrameNumber(l.data, l.width, l.height, l.pitch, 1), 9);
}

}  // namespace
