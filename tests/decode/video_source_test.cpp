// Pictures by number in any order: the same pictures as a decode from the start, whatever
// was asked before; the index's keyframes and times; the index built once and then taken
// from the cache; and a clear failure for what cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/germanreasons.h"
#include "decode/error.h"
#include "decode/index_build.h"
#include "decode/video_source.h"
#include "support/videomedia.h"

namespace {

using fw::decode::VideoSource;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new fwtest::MediaFolder);

constexpr int kFrames = 80;  // fwtest::VideoParams' defaults
constexpr int kWidth = 128;
constexpr int kHeight = 72;

// Numbered pictures of the fwtest::VideoKinds medium `name`, made once per run.
std::string Film(const std::string& name)
{
    for (const fwtest::VideoKind& kind : fwtest::VideoKinds()) {
        if (name != kind.name) continue;
        return fwtest::SharedMedia(kind.name, [&](const std::string& path) {
            // ffmpeg picks the container by the extension, which the temporary path lacks.
            const std::string named = path + "." + kind.name;
            fwtest::MakeNumberedVideo(named, kind.codecArgs);
            if (fwtest::FileExists(named)) std::filesystem::rename(named, path);
        });
    }
    ADD_FAILURE() << "no video kind " << name;
    return {};
}

std::vector<uint8_t> Copy(const VideoSource::Luma& l)
{
    std::vector<uint8_t> rows;
    for (int y = 0; y < l.height; ++y)
        rows.insert(rows.end(), l.data + ptrdiff_t(y) * l.pitch, l.data + ptrdiff_t(y) * l.pitch + l.width);
    return rows;
}

int NumberOn(const VideoSource::Luma& l) { return fwdemo::ReadFrameNumber(l.data, l.width, l.height, l.pitch, 1); }

// Every container and codec the sources meet, MPEG program streams (read in order) among them.
const char* const kKinds[] = {"h264.mkv", "h264.mp4", "h264.ts", "mpeg4.avi", "wmv2.wmv", "vp9.webm", "vp8.webm",
                              "mpeg2.mpg"};

// Picture n asked in a shuffled order is picture n of a decode from the start (a second
// source, read in order), and carries n.
TEST(VideoSource, AnyOrderGivesTheSequentialPictures)
{
    for (const char* name : kKinds) {
        SCOPED_TRACE(name);
        const std::string film = Film(name);
        ASSERT_FALSE(HasFatalFailure());
        std::unique_ptr<VideoSource> inOrder = VideoSource::Open(film);
        ASSERT_EQ(inOrder->frames(), kFrames);
        EXPECT_EQ(inOrder->width(), kWidth);
        EXPECT_EQ(inOrder->height(), kHeight);
        std::vector<std::vector<uint8_t>> sequential;
        for (int n = 0; n < kFrames; ++n) {
            const VideoSource::Luma l = inOrder->LumaOf(n);
            ASSERT_EQ(l.width, kWidth);
            ASSERT_EQ(l.height, kHeight);
            EXPECT_EQ(NumberOn(l), n);
            sequential.push_back(Copy(l));
        }
        std::vector<int> order(kFrames);
        for (int n = 0; n < kFrames; ++n) order[size_t(n)] = n;
        std::mt19937 random(20240611u);
        std::shuffle(order.begin(), order.end(), random);
        // Backwards and onto the same picture twice as well.
        order.insert(order.end(), {kFrames - 1, kFrames - 1, 0, 1, 0});
        std::unique_ptr<VideoSource> seeking = VideoSource::Open(film, 1);
        for (const int n : order) {
            const VideoSource::Luma l = seeking->LumaOf(n);
            EXPECT_EQ(NumberOn(l), n);
            EXPECT_EQ(Copy(l), sequential[size_t(n)]) << "frame " << n;
        }
    }
}

// Where FFmpeg decodes the pictures itself (H.264 in Matroska and MP4), jumps forward across
// groups, short steps and jumps back give FFMS2's own pictures byte for byte, although the
// pictures passed on the way are left undecoded where nothing refers to them (the groups have
// B-pictures), and stepping on to the end never seeks; elsewhere FFMS2 decodes.
TEST(VideoSource, TheDirectRoadGivesFfms2sPictures)
{
    const struct {
        const char* name;
        bool direct;
    } cases[] = {{"h264.mkv", true}, {"h264.mp4", true}, {"h264.ts", false}, {"mpeg2.mpg", false}, {"vp9.webm", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string film = Film(c.name);
        ASSERT_FALSE(HasFatalFailure());
        std::unique_ptr<VideoSource> v = VideoSource::Open(film, 2);
        EXPECT_EQ(v->decodesDirectly(), c.direct);
        if (!c.direct) continue;
        const std::string abs = std::filesystem::absolute(film).lexically_normal().string();
        const fw::decode::CachedIndex ci = fw::decode::ObtainIndex(abs, false);
        std::unique_ptr<VideoSource> ffms = VideoSource::FromIndex(abs, ci, 1, VideoSource::Access::InOrder);
        ASSERT_FALSE(ffms->decodesDirectly());
        std::vector<std::vector<uint8_t>> truth;
        for (int n = 0; n < kFrames; ++n) truth.push_back(Copy(ffms->LumaOf(n)));
        // Across several groups, just past a keyframe, within a group, back, and every picture of
        // a stretch after a jump.
        const int order[] = {30, 31, 32, 33, 75, 13, 14, 26, 27, 2, 79, 0, 50, 62, 63, 64, 65, 66, 67, 68};
        for (const int n : order) EXPECT_EQ(Copy(v->LumaOf(n)), truth[size_t(n)]) << "frame " << n;
        // Stepping on to the last picture after a jump decodes on, also where the demuxer has
        // reached the end and the decoder gives out the pictures it holds: one seek for the
        // jump, none after it.
        EXPECT_EQ(Copy(v->LumaOf(kFrames - 12)), truth[size_t(kFrames - 12)]);
        const int64_t seeks = v->work().seeks;
        EXPECT_GT(seeks, 0);
        for (int n = kFrames - 11; n < kFrames; ++n) EXPECT_EQ(Copy(v->LumaOf(n)), truth[size_t(n)]) << "frame " << n;
        EXPECT_EQ(v->work().seeks, seeks);
    }
}

// The index's keyframes: in order, the first picture among them, each one answering
// IsKeyframe and no other; times rise by the frame duration (25 fps) from the first picture.
TEST(VideoSource, KeyframesAndTimesFromTheIndex)
{
    for (const char* name : kKinds) {
        SCOPED_TRACE(name);
        const std::string film = Film(name);
        ASSERT_FALSE(HasFatalFailure());
        std::unique_ptr<VideoSource> v = VideoSource::Open(film);
        EXPECT_EQ(uint64_t(v->fpsNum()), uint64_t(v->fpsDen()) * 25);
        const std::vector<int32_t> keys = v->Keyframes();
        ASSERT_FALSE(keys.empty());
        EXPECT_EQ(keys.front(), 0);
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
        // Groups of 12 pictures: more than one keyframe in 80 pictures.
        EXPECT_GT(keys.size(), size_t(1));
        for (int n = 0; n < kFrames; ++n)
            EXPECT_EQ(v->IsKeyframe(n), std::binary_search(keys.begin(), keys.end(), n)) << n;
        EXPECT_FALSE(v->IsKeyframe(-1));
        EXPECT_FALSE(v->IsKeyframe(kFrames));
        for (int n = 0; n < kFrames; ++n)
            EXPECT_NEAR(v->TimeOf(n) - v->TimeOf(0), n / 25.0, 0.0015) << n;
        EXPECT_TRUE(std::isnan(v->TimeOf(kFrames)));
    }
}

// The first open indexes the file and tells how far it is; a stop asked for stops it with
// nothing stored; once indexed, an open reads the cache and hears nothing.
TEST(VideoSource, IndexBuiltOnceThenTakenFromTheCache)
{
    const std::string shared = Film("h264.mkv");
    ASSERT_FALSE(HasFatalFailure());
    // A path of its own: no index in the cache yet.
    const std::string film = fwtest::MediaFolder::dir->file("own.mkv");
    std::filesystem::copy_file(shared, film, std::filesystem::copy_options::overwrite_existing);
    int told = 0;
    EXPECT_THROW(VideoSource::Open(film, 2, [&](int64_t, int64_t) { return ++told < 1; }), fw::decode::Cancelled);
    EXPECT_EQ(told, 1);
    int64_t lastDone = -1, lastTotal = -1;
    told = 0;
    const auto count = [&](int64_t done, int64_t total) {
        ++told;
        lastDone = done;
        lastTotal = total;
        return true;
    };
    EXPECT_EQ(VideoSource::Open(film, 2, count)->frames(), kFrames);
    EXPECT_GT(told, 0);
    EXPECT_GT(lastTotal, 0);
    EXPECT_EQ(lastDone, lastTotal);
    told = 0;
    std::unique_ptr<VideoSource> again = VideoSource::Open(film, 2, count);
    EXPECT_EQ(told, 0);
    EXPECT_EQ(NumberOn(again->LumaOf(kFrames / 2)), kFrames / 2);
}

// What cannot be read is refused with the file's name in the reason.
TEST(VideoSource, FailuresNameTheFile)
{
    const std::string missing = fwtest::MediaFolder::dir->file("missing film.mkv");
    const std::string junk = fwtest::MediaFolder::dir->file("junk film.mkv");
    fwtest::WriteFile(junk, "this is not a video");
    for (const std::string& path : {missing, junk}) {
        SCOPED_TRACE(path);
        try {
            VideoSource::Open(path);
            ADD_FAILURE() << "opened";
        } catch (const fw::decode::Cancelled& e) {
            ADD_FAILURE() << "cancelled: " << e.what();
        } catch (const fw::decode::Error& e) {
            EXPECT_NE(std::string(e.what()).find(std::filesystem::path(path).filename().string()), std::string::npos)
                << e.what();
        }
    }
    const std::string film = Film("h264.mkv");
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<VideoSource> v = VideoSource::Open(film);
    for (const int n : {-1, kFrames, kFrames + 1000}) {
        SCOPED_TRACE(n);
        try {
            v->LumaOf(n);
            ADD_FAILURE() << "decoded";
        } catch (const fw::decode::Error& e) {
            // FFMS2's words, and the German they had as FFMS2's, from the kind.
            const std::string number = std::to_string(int64_t(n) + 1);
            EXPECT_EQ(std::string(e.what()), "cannot decode frame " + number + " of \"" + film +
                                                 "\": Out of bounds frame requested");
            EXPECT_EQ(e.Kind(), fw::ErrorKind::CannotDecodeFrame);
            ASSERT_EQ(e.Values().size(), 3u);
            ASSERT_TRUE(e.Values()[2].error);
            EXPECT_EQ(e.Values()[2].error->Kind(), fw::ErrorKind::FrameOutOfBounds);
            EXPECT_EQ(fw::GermanText(e), "Bild " + number + " von „" + film +
                                             "“ kann nicht dekodiert werden: Ein Bild außerhalb des Films wurde angefordert");
        }
    }
    // The source still gives pictures after a refusal.
    EXPECT_EQ(NumberOn(v->LumaOf(3)), 3);
}

}  // namespace
