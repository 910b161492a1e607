// One read for the pictures and the index: every picture in order with its timestamp, the
// index of the same file beside it, whether the caller reads every picture or stops early,
// and nothing but the caller's own exception when the caller gives up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "decode/error.h"
#include "decode/ffms_handles.h"
#include "decode/linear_pass.h"
#include "support/videomedia.h"

namespace {

using fw::decode::DecodedPicture;
using fw::decode::LinearPass;

constexpr int kFrames = 80;  // fwtest::VideoParams' default

// Numbered pictures of one of fwtest::VideoKinds (by default H.264 with B-pictures in
// Matroska), made once per run.
std::string Film(size_t kindIndex = 0)
{
    const fwtest::VideoKind& kind = fwtest::VideoKinds()[kindIndex];
    return fwtest::SharedMedia(kind.name, [&](const std::string& path) {
        // ffmpeg picks the container by the extension, which the temporary path lacks.
        const std::string named = path + "." + kind.name;
        fwtest::MakeNumberedVideo(named, kind.codecArgs);
        if (fwtest::FileExists(named)) std::filesystem::rename(named, path);
    });
}

// The number of frames FFMS2's index of the pass holds for the pass's stream.
int IndexedFrames(const LinearPass::Outcome& r, int stream)
{
    if (!r.index.index) return -1;
    return fw::decode::Ffms().FFMS_GetNumFrames(fw::decode::Ffms().FFMS_GetTrackFromIndex(r.index.index.get(), stream));
}

TEST(LinearPass, EveryPictureInOrderBesideTheIndex)
{
    const std::string film = Film();
    ASSERT_FALSE(HasFatalFailure());
    LinearPass pass(film, 2);
    std::vector<int> numbers;
    std::vector<int64_t> pts;
    const LinearPass::Outcome r = pass.Run([&](const DecodedPicture& p) {
        numbers.push_back(fwdemo::ReadFrameNumber(p.plane0, p.width, p.height, p.pitch, 1));
        pts.push_back(p.pts);
        return true;
    });
    EXPECT_TRUE(r.complete) << r.stopped;
    ASSERT_EQ(numbers.size(), size_t(kFrames));
    for (int n = 0; n < kFrames; ++n) EXPECT_EQ(numbers[size_t(n)], n);
    ASSERT_EQ(IndexedFrames(r, pass.Stream()), kFrames);
    FFMS_Track* track = fw::decode::Ffms().FFMS_GetTrackFromIndex(r.index.index.get(), pass.Stream());
    for (int n = 0; n < kFrames; ++n)
        EXPECT_EQ(fw::decode::Ffms().FFMS_GetFrameInfo(track, n)->PTS, pts[size_t(n)]) << n;
}

// A caller that stops taking pictures still gets the whole index; one that throws gets its
// exception back, after both readers have stopped.
TEST(LinearPass, StoppingEarlyStillIndexesAndThrowingStopsBoth)
{
    const std::string film = Film();
    ASSERT_FALSE(HasFatalFailure());
    {
        LinearPass pass(film, 2);
        int taken = 0;
        const LinearPass::Outcome r = pass.Run([&](const DecodedPicture&) { return ++taken < 10; });
        EXPECT_FALSE(r.complete);
        EXPECT_FALSE(r.stopped.empty());
        EXPECT_EQ(taken, 10);
        EXPECT_EQ(IndexedFrames(r, pass.Stream()), kFrames);
    }
    {
        LinearPass pass(film, 2);
        int taken = 0;
        EXPECT_THROW(pass.Run([&](const DecodedPicture&) -> bool {
            if (++taken == 5) throw std::length_error("enough");
            return true;
        }),
                     std::length_error);
        EXPECT_EQ(taken, 5);
    }
}

const fwtest::ExactKind* ExactKind(const std::string& name)
{
    for (const fwtest::ExactKind& k : fwtest::ExactKinds())
        if (name == k.name) return &k;
    return nullptr;
}

size_t VideoKind(const std::string& name)
{
    const auto& kinds = fwtest::VideoKinds();
    for (size_t i = 0; i < kinds.size(); ++i)
        if (name == kinds[i].name) return i;
    return 0;
}

// Program and transport streams: FFMS2 counts their packets, so every packet must give one
// picture, in order; a recording cut inside a group of pictures, whose first pictures the
// decoder skips, stops at once, and its index is made all the same.
TEST(LinearPass, MpegStreamsGiveOnePicturePerPacketOrStopAtOnce)
{
    struct Case {
        const char* name;
        bool cut;  // an ExactKinds medium cut inside a group of pictures
    };
    for (const Case c : {Case{"h264.ts", false}, Case{"mpeg2.mpg", false}, Case{"mpeg2_cut.ts", true}}) {
        SCOPED_TRACE(c.name);
        const std::string film = c.cut ? fwtest::SharedExactMedium(*ExactKind(c.name)) : Film(VideoKind(c.name));
        ASSERT_FALSE(HasFatalFailure());
        LinearPass pass(film, 2);
        EXPECT_TRUE(pass.CountsPackets());
        std::vector<int> numbers;
        const LinearPass::Outcome r = pass.Run([&](const DecodedPicture& p) {
            numbers.push_back(fwdemo::ReadFrameNumber(p.plane0, p.width, p.height, p.pitch, 1));
            return true;
        });
        const int indexed = IndexedFrames(r, pass.Stream());
        if (c.cut) {
            EXPECT_FALSE(r.complete);
            EXPECT_NE(r.stopped.find("skipped"), std::string::npos) << r.stopped;
            EXPECT_LT(r.packetDts.size(), size_t(16));
            EXPECT_GT(indexed, 60);
            continue;
        }
        EXPECT_TRUE(r.complete) << r.stopped;
        ASSERT_EQ(numbers.size(), size_t(kFrames));
        for (int n = 0; n < kFrames; ++n) EXPECT_EQ(numbers[size_t(n)], n);
        ASSERT_EQ(indexed, kFrames);
        ASSERT_EQ(r.packetDts.size(), size_t(kFrames));
        // The index dates these pictures by their packets' decoding timestamps.
        FFMS_Track* track = fw::decode::Ffms().FFMS_GetTrackFromIndex(r.index.index.get(), pass.Stream());
        std::vector<int64_t> dates;
        for (int n = 0; n < kFrames; ++n) dates.push_back(fw::decode::Ffms().FFMS_GetFrameInfo(track, n)->PTS);
        std::vector<int64_t> sent = r.packetDts;
        std::sort(sent.begin(), sent.end());
        std::sort(dates.begin(), dates.end());
        EXPECT_EQ(sent, dates);
    }
}

TEST(LinearPass, WhatIsNoVideoIsNamed)
{
    fwtest::TempDir dir;
    const std::string junk = dir.file("junk.mkv");
    fwtest::WriteFile(junk, "this is not a video");
    try {
        LinearPass pass(junk, 2);
        ADD_FAILURE() << "opened";
    } catch (const fw::decode::Error& e) {
        EXPECT_NE(std::string(e.what()).find("junk.mkv"), std::string::npos) << e.what();
    }
}

}  // namespace
