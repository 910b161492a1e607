/*
 * Makes small video files whose pictures carry a visible frame number, opens them through the FFMS
 * source and checks that the frame asked for is the frame delivered. Most tests follow one path: a
 * helper generates or reuses a file, OpenVideo or OpenFfmsSource indexes it, and NumberOf reads
 * the number back from the pixels. The cache tests add a progress receiver, because an open that
 * reports no progress took its index from the cache entry on disk. Files in the common media
 * folder outlive a single test, so tests that count indexing runs use a file name of their own.
 * The last test feeds the cache parser from memory, without media.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "avs/core/env.h"
#include "decode/index_cache.h"
#include "decode/progress.h"
#include "avs/filters/source_ffms.h"
#include "avs/filters/video_convert.h"
#include "support/cutshortmedia.h"
#include "support/testutil.h"
#include "support/videomedia.h"

namespace {

using avs::FfmsSourceOptions;
using avs::OpenFfmsSource;

// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the registered environment, so nothing here may delete the
// pointer.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new fwtest::MediaFolder);

// Made once per test run, on first use (fwtest::SharedMedia).
std::string MediaFile(const fwtest::VideoKind& kind)
{
    // The callback writes to the path it is handed, and the kind's name is the key under which the
    // file is shared. Two kinds with the same name would therefore get the same file.
    return fwtest::SharedMedia(kind.name, [&](const std::string& path) {
        // ffmpeg picks the container by the extension, which the temporary path lacks.
        const std::string named = path + "." + kind.name;
        fwtest::MakeNumberedVideo(named, kind.codecArgs);
        // std::filesystem::rename throws when its source is missing. The check keeps a failed
        // ffmpeg run from ending in that exception; the target is then simply absent and callers
        // stop at their HasFatalFailure check.
        if (fwtest::FileExists(named)) std::filesystem::rename(named, path);
    });
}

// Works on 24-bit frames only: the final 3 is the number of bytes per pixel, and the rows are read
// bottom-up with the frame's own pitch. A 32-bit clip has to pass through ConvertToRGB24 first.
int NumberOf(const avs::PVideoFrame& f, int width, int height)
{
    return fwtest::ReadBottomUpNumber(f->GetReadPtr(), f->GetPitch(), width, height, 3);
}

// Audio is switched off, so an entry written by this open cannot serve a later request for audio.
// The default progress is an empty function, which means that nobody listens.
avs::PClip OpenVideo(const std::string& path, const fw::decode::IndexProgress& progress = {})
{
    FfmsSourceOptions o;
    o.audio = false;
    o.progress = progress;
    return OpenFfmsSource(path, o);
}

// A receiver of indexing progress that keeps it as percents.
fw::decode::IndexProgress Percents(std::vector<int>& out)
{
    // The vector is captured by reference and must outlive the open that reports to it. Percents
    // are cut down by integer division, so 1 of 3 gives 33, and a total of zero is recorded as 0
    // instead of dividing by it. Returning true lets the indexing go on; false would cancel it.
    return [&out](int64_t done, int64_t total) {
        out.push_back(total > 0 ? int(done * 100 / total) : 0);
        return true;
    };
}

// Carries no state of its own. It ties the test body to the video kinds, so each kind runs as a
// separate test and one broken format does not hide the others.
class FrameExactness : public ::testing::TestWithParam<fwtest::VideoKind> {};

// Each order on a fresh source, so the frame cache of one order does not hide the seeks
// of the next.
TEST_P(FrameExactness, ForwardBackwardRandomAndAroundKeyframes)
{
    const std::string path = MediaFile(GetParam());
    // A fatal assertion inside a helper only leaves that helper. Without this check the test would
    // go on with a file that was not made and report misleading errors.
    ASSERT_FALSE(HasFatalFailure());
    const int frames = 80;

    std::vector<int> forward(frames);
    std::iota(forward.begin(), forward.end(), 0);
    std::vector<int> backward(forward.rbegin(), forward.rend());
    std::vector<int> random = forward;
    // The fixed seed makes a failing order repeatable with the same standard library.
    std::shuffle(random.begin(), random.end(), std::mt19937(12345));
    // A far jump before every frame: each fetch is a real seek, keyframes' neighbours too.
    std::vector<int> jumps;
    // With 80 frames the list runs 40, 0, 41, 1 and so on up to 39, 79, which is 160 fetches. The
    // distance is half the clip in each step, and the modulo wraps the far target back to the
    // start once n reaches 40.
    for (int n = 0; n < frames; ++n) {
        jumps.push_back((n + frames / 2) % frames);
        jumps.push_back(n);
    }

    const std::pair<const char*, std::vector<int>*> orders[] = {
        {"forward", &forward}, {"backward", &backward}, {"random", &random}, {"jumps", &jumps}};
    for (const auto& [name, order] : orders) {
        avs::PClip clip = OpenVideo(path);
        const avs::VideoInfo& vi = clip->GetVideoInfo();
        ASSERT_EQ(vi.num_frames, frames);
        ASSERT_EQ(vi.width, 128);
        ASSERT_EQ(vi.height, 72);
        ASSERT_EQ(vi.pixel_type, avs::CS_BGR24);
        ASSERT_EQ(vi.fps_numerator, 25u);
        ASSERT_EQ(vi.fps_denominator, 1u);
        int wrong = 0;
        for (int n : *order) {
            avs::PVideoFrame f = clip->GetFrame(n);
            ASSERT_EQ(f->GetRowSize(), 128 * 3);
            ASSERT_GE(f->GetPitch(), f->GetRowSize());
            // Rows are padded to a multiple of 16 bytes. At this width the row is 384 bytes,
            // already 24 times 16, so the smallest pitch allowed here is the row size itself.
            ASSERT_EQ(f->GetPitch() % 16, 0);
            const int got = NumberOf(f, vi.width, vi.height);
            // The counter rises only on a mismatch, because the right side of the && is skipped
            // otherwise. The first five wrong frames are printed one by one and the rest are only
            // counted, which keeps a completely shifted clip from flooding the log; the total is
            // checked after the loop.
            if (got != n && ++wrong <= 5) ADD_FAILURE() << name << " order: asked for " << n << ", got " << got;
        }
        EXPECT_EQ(wrong, 0) << name << " order";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FrameExactness, ::testing::ValuesIn(fwtest::VideoKinds()),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so a name such as h264.mkv becomes h264_mkv.
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

// Frame n is the n-th picture of a sequential decode of the same file by the ffmpeg program,
// in every order of access, and after reopening from the index cache (every order but the
// first opens the file anew, from the entry the first open wrote).
class ExactPictures : public ::testing::TestWithParam<fwtest::ExactKind> {};

TEST_P(ExactPictures, EveryOrderGivesTheSequentialDecodesPicture)
{
    const std::string path = fwtest::SharedExactMedium(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    // The expected numbers come from decoding the file, not from counting, since a file with
    // packets cut off may begin at a later picture. If the list began with 12 and 13, frame 0
    // would have to show 12 and frame 1 would have to show 13.
    const std::vector<int> reference = fwtest::SequentialNumbers(path, 128, 72);
    ASSERT_GE(reference.size(), 40u);
    // Strictly rising numbers prove that the reference has no repeated, swapped or misread
    // picture. Gaps are allowed, as a cut may lose pictures.
    for (size_t i = 1; i < reference.size(); ++i)
        ASSERT_GT(reference[i], reference[i - 1]) << "the sequential decode itself is not numbered at " << i;
    const int frames = int(reference.size());
    // Only a file with no packets cut must begin with picture 0; for the others the first number
    // is left open.
    if (GetParam().cutPackets == 0) {
        EXPECT_EQ(reference.front(), 0);
    }

    std::vector<int> forward(frames);
    std::iota(forward.begin(), forward.end(), 0);
    std::vector<int> backward(forward.rbegin(), forward.rend());
    std::vector<int> random = forward;
    std::shuffle(random.begin(), random.end(), std::mt19937(4321));
    std::vector<int> jumps;
    for (int n = 0; n < frames; ++n) {
        jumps.push_back((n + frames / 2) % frames);
        jumps.push_back(n);
    }
    const std::pair<const char*, std::vector<int>*> orders[] = {
        {"forward", &forward}, {"backward", &backward}, {"random", &random}, {"jumps", &jumps}};
    for (const auto& [name, order] : orders) {
        avs::PClip clip = OpenVideo(path);
        const avs::VideoInfo& vi = clip->GetVideoInfo();
        // This has to be fatal: the orders were built from the length of the reference, so a clip
        // of another length would make each later comparison meaningless.
        ASSERT_EQ(vi.num_frames, frames) << name;
        ASSERT_EQ(vi.width, 128);
        ASSERT_EQ(vi.height, 72);
        EXPECT_EQ(vi.fps_numerator, 25u);
        EXPECT_EQ(vi.fps_denominator, 1u);
        int wrong = 0;
        for (int n : *order) {
            const int got = NumberOf(clip->GetFrame(n), vi.width, vi.height);
            if (got != reference[size_t(n)] && ++wrong <= 5)
                ADD_FAILURE() << name << " order: frame " << n << " shows " << got << ", the sequential decode "
                              << reference[size_t(n)];
        }
        EXPECT_EQ(wrong, 0) << name << " order";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExactPictures, ::testing::ValuesIn(fwtest::ExactKinds()),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

// Requests outside the clip are clamped instead of refused: -5 gives frame 0 and 1000 gives the
// last frame. The frame number in the picture shows which one was really delivered.
TEST(FfmsSource, OutOfRangeGivesNearestFrame)
{
    avs::PClip clip = OpenVideo(MediaFile(fwtest::VideoKinds()[0]));
    const auto& vi = clip->GetVideoInfo();
    EXPECT_EQ(NumberOf(clip->GetFrame(-5), vi.width, vi.height), 0);
    EXPECT_EQ(NumberOf(clip->GetFrame(1000), vi.width, vi.height), vi.num_frames - 1);
}

TEST(FfmsSource, RecentFramesComeFromTheCache)
{
    avs::PClip clip = OpenVideo(MediaFile(fwtest::VideoKinds()[0]));
    avs::PVideoFrame first = clip->GetFrame(30);
    for (int n = 31; n <= 40; ++n) clip->GetFrame(n);
    // Comparing the pointers proves that the frame was not decoded again. The variable first keeps
    // the frame alive during the ten fetches in between, so a newly decoded frame could not land
    // at the same address and pass by accident.
    EXPECT_EQ(clip->GetFrame(30).get(), first.get());
}

// Covers two ways to fail: a path that does not exist, and a file that exists but holds 5000 equal
// letters instead of media. Both must throw avs::Error with the full path in its text, so that a
// user with several sources can tell which one failed.
TEST(FfmsSource, MissingOrBrokenFileNamesTheFile)
{
    const std::string missing = fwtest::MediaFolder::dir->file("no such file.mkv");
    const std::string junk = fwtest::MediaFolder::dir->file("junk.avi");
    fwtest::WriteFile(junk, std::string(5000, 'x'));
    for (const std::string& path : {missing, junk}) {
        try {
            OpenVideo(path);
            ADD_FAILURE() << "opened " << path;
        } catch (const avs::Error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
}

// Numerator and denominator are compared separately, so a close approximation such as 2997/100
// fails although it differs from 30000/1001 by far less than a frame per minute.
TEST(FfmsSource, FrameRateIsTheReducedStreamFraction)
{
    const std::string path = fwtest::MediaFolder::dir->file("ntsc.mkv");
    fwtest::VideoParams params;
    params.frames = 30;
    params.rate = "30000/1001";
    fwtest::MakeNumberedVideo(path, fwtest::VideoKinds()[0].codecArgs, params);
    ASSERT_FALSE(HasFatalFailure());
    avs::PClip clip = OpenVideo(path);
    EXPECT_EQ(clip->GetVideoInfo().fps_numerator, 30000u);
    EXPECT_EQ(clip->GetVideoInfo().fps_denominator, 1001u);
    EXPECT_EQ(clip->GetVideoInfo().num_frames, 30);
}

// Recordings cut short after a picture or two: the rate comes from the pictures'
// timestamps where there are two pictures, else from what the stream declares (an MPEG-2
// sequence header, H.264 timing, a Matroska default duration, the AVI header), else it is
// 0/1, "none". Never from the time base (90000 in a transport stream, 1000 in Matroska),
// which is what the timestamps of a single picture give. The second open comes from the
// index cache and must tell the same.
TEST(FfmsSource, CutShortRecordingsGetTheirRateOrNone)
{
    // A row with rate 0/0 must fail to open, while 0/1 means that the clip opens but has no known
    // rate. If a 0/0 file did open, the checks below would contradict each other, at least one
    // frame against at most zero, and the test would fail. For the files with variable timing,
    // 500/23 amounts to 46 ms per picture and 1000/187 to 187 ms.
    const struct {
        const char* kind;
        size_t bytes;  // 0: the whole file
        unsigned num, den;  // 0, 0: no video can be read
        int pictures;       // the clip's frames at most
    } cases[] = {
        {"mpeg2.ts", 1316, 25, 1, 1},  {"mpeg2.ts", 2068, 25, 1, 1},  {"mpeg2.ts", 3000, 25, 1, 2},
        {"mpeg2.ts", 0, 25, 1, 50},    {"h264.ts", 1316, 25, 1, 1},   {"h264.ts", 2068, 25, 1, 1},
        {"h264.ts", 3000, 25, 1, 2},   {"h264.mkv", 1316, 0, 0, 0},   {"h264.mkv", 3000, 25, 1, 1},
        {"h264.mkv", 6000, 25, 1, 5},  {"mpeg2.mpg", 1316, 25, 1, 1}, {"mpeg2.mpg", 2068, 25, 1, 2},
        {"mpeg4.avi", 3000, 0, 0, 0},  {"mpeg4.avi", 6000, 25, 1, 1}, {"mjpeg_vfr.mkv", 3000, 0, 1, 1},
        {"mjpeg_vfr.mkv", 6000, 500, 23, 3}, {"mjpeg_vfr.mkv", 0, 1000, 187, 50},
    };
    for (const auto& c : cases) {
        const std::string path = fwtest::CutShortVideo(c.kind, c.bytes);
        ASSERT_FALSE(HasFatalFailure());
        const std::string name = std::string(c.kind) + " cut at " + std::to_string(c.bytes);
        for (int open = 0; open < 2; ++open) {
            try {
                avs::PClip clip = OpenVideo(path);
                const auto& vi = clip->GetVideoInfo();
                EXPECT_EQ(vi.fps_numerator, c.num) << name;
                EXPECT_EQ(vi.fps_denominator, c.den) << name;
                EXPECT_GE(vi.num_frames, 1) << name;
                // The picture count is an upper limit, since the point is the rate and not how
                // much of a torn last picture can be decoded. The mpeg2.ts row cut at 3000 bytes
                // accepts one or two frames.
                EXPECT_LE(vi.num_frames, c.pictures) << name;
                EXPECT_NE(clip->GetFrame(vi.num_frames - 1), nullptr) << name;
            } catch (const avs::Error& e) {
                // An exception is right only in the rows marked 0/0. For any other row this check
                // fails and prints the reason the open gave.
                EXPECT_EQ(c.den, 0u) << name << ": " << e.what();
            }
        }
    }
    // A rate given to the source stands in for the missing one.
    FfmsSourceOptions o;
    o.audio = false;
    o.fps = 25;
    avs::PClip clip = OpenFfmsSource(fwtest::CutShortVideo("mjpeg_vfr.mkv", 3000), o);
    EXPECT_EQ(clip->GetVideoInfo().fps_numerator, 25u);
    EXPECT_EQ(clip->GetVideoInfo().fps_denominator, 1u);
}

// ---------------------------------------------------------------- audio

struct AudioCase {
    // Serves both as the test's name and as the name of the file, so its extension picks the
    // container. Two cases with the same name would overwrite each other's file.
    const char* name;
    std::vector<std::string> args;
    int sampleType;
    // Chooses how samples are compared: byte for byte when false, within a small tolerance when
    // true.
    bool lossy = false;
};

class FfmsAudio : public ::testing::TestWithParam<AudioCase> {};

TEST_P(FfmsAudio, SampleExactRandomAccessAndSilenceOutside)
{
    const std::string path = fwtest::MediaFolder::dir->file(GetParam().name);
    fwtest::VideoParams params;
    params.frames = 25;
    params.audio = true;
    fwtest::MakeNumberedVideo(path, GetParam().args, params);
    ASSERT_FALSE(HasFatalFailure());

    avs::PClip clip = OpenFfmsSource(path, FfmsSourceOptions{});
    const avs::VideoInfo& vi = clip->GetVideoInfo();
    ASSERT_TRUE(vi.HasAudio());
    EXPECT_EQ(vi.audio_samples_per_second, 48000);
    EXPECT_EQ(vi.nchannels, 2);
    EXPECT_EQ(vi.sample_type, GetParam().sampleType);
    // A 3-second tone; lossy codecs may pad by up to a few blocks.
    EXPECT_GE(vi.num_audio_samples, 3 * 48000 - 2048);
    EXPECT_LE(vi.num_audio_samples, 3 * 48000 + 4096);

    // The length is taken from the clip, within the accepted range of 141952 to 148096 samples,
    // because padding makes it differ between codecs. The edges for the silence checks below
    // follow from it.
    const int64_t total = vi.num_audio_samples;
    // Counts the bytes of both channels together, so 16-bit stereo gives 4. Buffer sizes and
    // offsets below are multiples of it.
    const size_t bpf = size_t(vi.BytesPerAudioSample());
    // One read from start to end is the reference for all random reads. The test thus shows that a
    // sample does not depend on where the read began.
    std::vector<uint8_t> whole(size_t(total) * bpf);
    clip->GetAudio(whole.data(), 0, total);

    float maxDiff = 0;
    std::mt19937 rng(7);
    for (int i = 0; i < 40; ++i) {
        // Both ends of the ranges are included, so reads may begin up to 500 samples before the
        // clip or after its end, and may run across either edge. A start of -200 with a count of
        // 1000 must give 200 samples of silence and then samples 0 to 799.
        const int64_t start = std::uniform_int_distribution<int64_t>(-500, total + 500)(rng);
        const int64_t count = std::uniform_int_distribution<int64_t>(1, 3000)(rng);
        // The filler is neither 0 nor 0x80, so bytes that GetAudio leaves untouched outside the
        // clip cannot pass for silence.
        std::vector<uint8_t> part(size_t(count) * bpf, 0x55);
        clip->GetAudio(part.data(), start, count);
        for (int64_t k = 0; k < count; ++k) {
            const int64_t s = start + k;
            const uint8_t* got = part.data() + size_t(k) * bpf;
            if (s < 0 || s >= total) {
                // Unsigned 8-bit audio has its zero level in the middle of the range, at 0x80. In
                // the other sample types used here silence is all zero bytes, floating point
                // included.
                const uint8_t zero = vi.sample_type == avs::SAMPLE_INT8 ? 0x80 : 0;
                for (size_t b = 0; b < bpf; ++b) ASSERT_EQ(got[b], zero) << "silence at " << s;
            } else if (!GetParam().lossy) {
                ASSERT_EQ(std::memcmp(got, whole.data() + size_t(s) * bpf, bpf), 0)
                    << "sample " << s << " read from " << start;
            } else {
                // A lossy decoder restarted at a seek point settles within its overlap window;
                // a sample off by one position would differ by far more (the tone moves
                // about 0.007 per sample).
                auto value = [&](const uint8_t* p, int c) {
                    // Scales 16-bit samples to the range of the float ones, so one tolerance fits
                    // both. The lossy cases in the list deliver only these two types, which is why
                    // the rest is read as a 4-byte float. The copies through memcpy avoid reading
                    // a byte buffer through a pointer of another type.
                    if (vi.sample_type == avs::SAMPLE_INT16) {
                        int16_t v;
                        std::memcpy(&v, p + 2 * c, 2);
                        return float(v) / 32768.0f;
                    }
                    float v;
                    std::memcpy(&v, p + 4 * c, 4);
                    return v;
                };
                for (int c = 0; c < vi.nchannels; ++c)
                    maxDiff = std::max(maxDiff, std::abs(value(got, c) - value(whole.data() + size_t(s) * bpf, c)));
            }
        }
    }
    // In the lossless cases the maximum stays 0 and this passes trivially, as they were compared
    // exactly above. For the lossy ones 0.002 is about 65 steps of 16-bit audio, well below the
    // change that a shift by one sample would cause.
    EXPECT_LT(maxDiff, 0.002f);
}

// The expected sample type is what the source hands out, not what the file stores: 64-bit floating
// point audio is expected as SAMPLE_FLOAT. That case is still compared exactly, because both reads
// go through the same conversion.
INSTANTIATE_TEST_SUITE_P(Formats, FfmsAudio,
                         ::testing::Values(
                             AudioCase{"pcm16.mkv", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le"},
                                       avs::SAMPLE_INT16},
                             AudioCase{"pcmu8.avi", {"-c:v", "mpeg4", "-c:a", "pcm_u8"}, avs::SAMPLE_INT8},
                             AudioCase{"pcm32.mkv", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_s32le"},
                                       avs::SAMPLE_INT32},
                             AudioCase{"aac.mp4", {"-c:v", "libx264", "-preset", "ultrafast"}, avs::SAMPLE_FLOAT, true},
                             AudioCase{"f64.mkv", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_f64le"},
                                       avs::SAMPLE_FLOAT},
                             // What television recordings and releases carry.
                             AudioCase{"aac.mkv", {"-c:v", "libx264", "-preset", "ultrafast"}, avs::SAMPLE_FLOAT, true},
                             AudioCase{"ac3.mkv", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "ac3"},
                                       avs::SAMPLE_FLOAT, true},
                             AudioCase{"ac3.mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "ac3"},
                                       avs::SAMPLE_FLOAT, true},
                             AudioCase{"aac.ts", {"-c:v", "libx264", "-preset", "ultrafast"}, avs::SAMPLE_FLOAT, true},
                             AudioCase{"mp2.ts", {"-c:v", "mpeg2video", "-c:a", "mp2"}, avs::SAMPLE_INT16, true},
                             AudioCase{"ac3.ts", {"-c:v", "mpeg2video", "-c:a", "ac3"}, avs::SAMPLE_FLOAT, true}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

// The default options ask for audio. A file that has none still opens as a plain video clip
// instead of failing.
TEST(FfmsSource, VideoOnlyFileWithAudioAskedHasNoAudio)
{
    avs::PClip clip = OpenFfmsSource(MediaFile(fwtest::VideoKinds()[0]), FfmsSourceOptions{});
    EXPECT_TRUE(clip->GetVideoInfo().HasVideo());
    EXPECT_FALSE(clip->GetVideoInfo().HasAudio());
}

// ---------------------------------------------------------------- index cache

TEST(FfmsIndexCache, SecondOpenReusesTheIndexAudioRequestsReindexOnce)
{
    const std::string path = fwtest::MediaFolder::dir->file("cached.mkv");
    fwtest::VideoParams params;
    params.frames = 25;
    params.audio = true;
    fwtest::MakeNumberedVideo(path, {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le"}, params);
    ASSERT_FALSE(HasFatalFailure());

    std::vector<int> progress;
    // Clearing the list first makes it describe the latest open alone: an empty list afterwards
    // means that nothing was indexed. The checks on it must therefore come before the next call.
    auto open = [&](bool audio) {
        progress.clear();
        FfmsSourceOptions o;
        o.audio = audio;
        o.progress = Percents(progress);
        return OpenFfmsSource(path, o);
    };

    const std::string cacheFile = fw::decode::FfmsIndexCachePath(path);
    ASSERT_FALSE(cacheFile.empty());
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // cache file's path begins with the cache folder.
    EXPECT_EQ(cacheFile.rfind(fw::decode::FfmsIndexCacheFolder(), 0), 0u);
    // Asking for the path must not create the file, and no earlier test may have left an entry.
    // Otherwise the next open would find one and report no progress.
    EXPECT_FALSE(fwtest::FileExists(cacheFile));

    open(false);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_TRUE(fwtest::FileExists(cacheFile));

    open(false);
    EXPECT_TRUE(progress.empty()) << "video-only reopen indexed again";

    // The video-only index has no audio: an audio request indexes once more, then not again,
    // and the richer index serves video-only requests too.
    EXPECT_TRUE(open(true)->GetVideoInfo().HasAudio());
    EXPECT_FALSE(progress.empty());
    EXPECT_TRUE(open(true)->GetVideoInfo().HasAudio());
    EXPECT_TRUE(progress.empty());
    open(false);
    EXPECT_TRUE(progress.empty());

    // A damaged cache entry is rebuilt, not trusted.
    fwtest::WriteFile(cacheFile, "FWIDX001 garbage");
    EXPECT_EQ(open(false)->GetVideoInfo().num_frames, 25);
    EXPECT_FALSE(progress.empty());
    open(false);
    EXPECT_TRUE(progress.empty());
}

TEST(FfmsIndexCache, ChangedFileGetsAFreshEntry)
{
    const std::string path = fwtest::MediaFolder::dir->file("changing.mkv");
    const auto& args = fwtest::VideoKinds()[0].codecArgs;
    fwtest::VideoParams params;
    params.frames = 20;
    fwtest::MakeNumberedVideo(path, args, params);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(OpenVideo(path)->GetVideoInfo().num_frames, 20);
    // Taken while the 20-frame file is still in place. The same name is then overwritten with 30
    // frames, and the cache path has to change with the content; otherwise the old index would be
    // applied to the new file.
    const std::string before = fw::decode::FfmsIndexCachePath(path);
    params.frames = 30;
    fwtest::MakeNumberedVideo(path, args, params);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(fw::decode::FfmsIndexCachePath(path), before);
    EXPECT_EQ(OpenVideo(path)->GetVideoInfo().num_frames, 30);
}

// ---------------------------------------------------------------- script functions

TEST(FfmsFunctions, ConvertToRGB24KeepsRgb24AndDropsAlpha)
{
    const std::string path = MediaFile(fwtest::VideoKinds()[0]);
    avs::PClip rgb24 = OpenVideo(path);
    // A clip that is already RGB24 is handed back as the same object, without a filter around it.
    EXPECT_EQ(avs::ConvertToRGB24(rgb24).get(), rgb24.get());

    FfmsSourceOptions o;
    o.audio = false;
    o.rgb32 = true;
    avs::PClip rgb32 = OpenFfmsSource(path, o);
    ASSERT_EQ(rgb32->GetVideoInfo().pixel_type, avs::CS_BGR32);
    avs::PClip converted = avs::ConvertToRGB24(rgb32);
    const auto& vi = converted->GetVideoInfo();
    EXPECT_EQ(vi.pixel_type, avs::CS_BGR24);
    // First, middle and last frame of the 80. The number shows that the right picture was
    // converted, and the byte comparison shows that dropping the fourth byte gives the same pixels
    // as opening the file as RGB24 directly.
    for (int n : {0, 17, 79}) {
        avs::PVideoFrame a = converted->GetFrame(n);
        avs::PVideoFrame b = rgb24->GetFrame(n);
        EXPECT_EQ(a->GetRowSize(), vi.width * 3);
        EXPECT_EQ(NumberOf(a, vi.width, vi.height), n);
        // Rows are compared one at a time because the two frames may have different pitches, and
        // the padding after the 384 pixel bytes has no defined content.
        for (int y = 0; y < vi.height; ++y)
            ASSERT_EQ(std::memcmp(a->GetReadPtr() + y * a->GetPitch(), b->GetReadPtr() + y * b->GetPitch(),
                                  size_t(vi.width) * 3), 0) << "row " << y << " of frame " << n;
    }
}

TEST(FfmsFunctions, ConvertToRGB24OfABlankClip)
{
    avs::Env env;
    if (!env.FunctionExists("BlankClip")) GTEST_SKIP() << "evaluator not available";
    avs::PClip blank = env.Invoke("BlankClip", {avs::Value(10)}, {"length"}).asClip();
    ASSERT_EQ(blank->GetVideoInfo().pixel_type, avs::CS_BGR32);
    avs::PClip rgb = env.Invoke("ConvertToRGB24", {avs::Value(blank)}).asClip();
    const auto& vi = rgb->GetVideoInfo();
    EXPECT_EQ(vi.pixel_type, avs::CS_BGR24);
    EXPECT_EQ(vi.width, 640);
    EXPECT_EQ(vi.num_frames, 10);
    // The conversion concerns the picture only, so the audio properties must come through
    // unchanged.
    EXPECT_EQ(vi.num_audio_samples, blank->GetVideoInfo().num_audio_samples);
    EXPECT_EQ(vi.audio_samples_per_second, blank->GetVideoInfo().audio_samples_per_second);
    avs::PVideoFrame f = rgb->GetFrame(3);
    EXPECT_EQ(f->GetRowSize(), 640 * 3);
    EXPECT_EQ(f->GetPitch() % 16, 0);
    EXPECT_GE(f->GetPitch(), 640 * 3);
    EXPECT_EQ(f->GetHeight(), 480);
}

TEST(FfmsFunctions, ScriptCallsResolveAndCheckArguments)
{
    avs::Env env;
    if (!env.FunctionExists("DirectShowSource")) GTEST_SKIP() << "evaluator not available";
    const std::string path = MediaFile(fwtest::VideoKinds()[0]);
    // The list of names runs parallel to the values; an empty name marks a positional argument.
    // Here the path is positional and false belongs to audio.
    avs::Value v = env.Invoke("DirectShowSource", {avs::Value(path), avs::Value(false)}, {"", "audio"});
    EXPECT_EQ(v.asClip()->GetVideoInfo().num_frames, 80);
    // A relative name is taken from the script's folder.
    v = env.Evaluate("DirectShowSource(\"h264.mkv\", audio=false)", "[test]", fwtest::SharedMediaDir());
    EXPECT_EQ(v.asClip()->GetVideoInfo().num_frames, 80);
    v = env.Invoke("AviSource", {avs::Value(path)});
    EXPECT_EQ(env.Invoke("ConvertToRGB24", {v}).asClip()->GetVideoInfo().pixel_type, avs::CS_BGR24);
    EXPECT_THROW(env.Invoke("DirectShowSource", {avs::Value(path), avs::Value(false), avs::Value(false)},
                            {"", "audio", "video"}),
                 avs::Error);
}

// A float frame rate becomes the same fraction wherever a script gives one.
TEST(FfmsFunctions, FloatFpsIsTheFractionBlankClipMakes)
{
    avs::Env env;
    if (!env.FunctionExists("BlankClip")) GTEST_SKIP() << "evaluator not available";
    const std::string path = MediaFile(fwtest::VideoKinds()[0]);
    // No fraction is written down here: BlankClip is the reference and the source must agree with
    // it. Both terms are compared, so equal rates in different forms, such as 50/2 and 25/1, would
    // count as a difference.
    for (double fps : {29.97, 23.976, 25.0, 59.94}) {
        SCOPED_TRACE(fps);
        avs::PClip blank = env.Invoke("BlankClip", {avs::Value(10), avs::Value(fps)}, {"length", "fps"}).asClip();
        avs::PClip source = env.Invoke("DirectShowSource", {avs::Value(path), avs::Value(fps), avs::Value(false)},
                                       {"", "fps", "audio"})
                                .asClip();
        EXPECT_EQ(source->GetVideoInfo().fps_numerator, blank->GetVideoInfo().fps_numerator);
        EXPECT_EQ(source->GetVideoInfo().fps_denominator, blank->GetVideoInfo().fps_denominator);
    }
}

// Each kind of damage is caught at open: the entry is rebuilt by indexing again, the clip
// still decodes the right pictures, and the rewritten entry is trusted by the next open.
TEST(FfmsIndexCache, DamagedEntriesAreRebuiltAndValidAgain)
{
    const std::string path = fwtest::MediaFolder::dir->file("damaged.mkv");
    fwtest::VideoParams params;
    params.frames = 25;
    fwtest::MakeNumberedVideo(path, fwtest::VideoKinds()[0].codecArgs, params);
    ASSERT_FALSE(HasFatalFailure());

    std::vector<int> progress;
    auto open = [&] {
        progress.clear();
        return OpenVideo(path, Percents(progress));
    };
    const std::string cacheFile = fw::decode::FfmsIndexCachePath(path);
    open();
    ASSERT_TRUE(fwtest::FileExists(cacheFile));
    // Every case damages this good entry, so one case's outcome cannot hide the next one's.
    const std::string good = fwtest::ReadFile(cacheFile);
    ASSERT_GT(good.size(), 124u);
    ASSERT_EQ(good.substr(0, 8), "FWIDX006");

    // Entry layout: an 8-byte tag, then 32-bit version, flags and names length, the video's
    // properties from byte 20 (width, height, rate, frame count at 36, skipped pictures at
    // 40, stream, table size at 48, the timestamps' time base at 52), the audio slots, the
    // index length at 108 and the hash at 116, the names from 124, the picture table, the
    // index bytes at the end.
    auto flip = [](std::string& e, size_t at) { e[at] = char(e[at] ^ 0x04); };
    // Offset 108 is not a multiple of 8, so the 64-bit length is copied out instead of being read
    // through a pointer. The index is the last part of the entry; with a length of 1000, going
    // back 500 bytes from the end lands in its middle.
    auto indexLength = [](const std::string& e) {
        uint64_t n = 0;
        std::memcpy(&n, e.data() + 108, sizeof n);
        return size_t(n);
    };
    const std::pair<const char*, std::function<void(std::string&)>> damages[] = {
        {"truncated", [](std::string& e) { e.resize(e.size() - 7); }},
        {"index byte flipped", [&](std::string& e) { flip(e, e.size() - indexLength(e) / 2); }},
        {"frame count flipped", [&](std::string& e) { flip(e, 36); }},
        {"width flipped", [&](std::string& e) { flip(e, 20); }},
        {"older format tag", [](std::string& e) { e[7] = '5'; }},
        {"skipped pictures flipped", [&](std::string& e) { flip(e, 40); }},
        {"table size flipped", [&](std::string& e) { flip(e, 48); }},
        {"time base flipped", [&](std::string& e) { flip(e, 56); }},
        {"a timestamp flipped", [&](std::string& e) { flip(e, 124 + 20); }},
    };
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        std::string entry = good;
        damage(entry);
        ASSERT_NE(entry, good);
        fwtest::WriteFile(cacheFile, entry);

        avs::PClip clip = open();
        // Must be read before the second open below, which clears the list. Reported progress is
        // the proof that the damaged entry was refused and the file indexed again.
        EXPECT_FALSE(progress.empty()) << "damaged entry was trusted";
        const avs::VideoInfo& vi = clip->GetVideoInfo();
        EXPECT_EQ(vi.num_frames, 25);
        EXPECT_EQ(vi.width, 128);
        EXPECT_EQ(vi.height, 72);
        // A decoding error is caught here so that it counts against this kind of damage alone and
        // the remaining kinds still run.
        try {
            for (int n : {0, 13, 24, 7})
                EXPECT_EQ(NumberOf(clip->GetFrame(n), vi.width, vi.height), n) << "frame " << n;
        } catch (const avs::Error& e) {
            ADD_FAILURE() << e.what();
        }

        EXPECT_EQ(open()->GetVideoInfo().num_frames, 25);
        EXPECT_TRUE(progress.empty()) << "rebuilt entry not trusted";
        EXPECT_EQ(fwtest::ReadFile(cacheFile).substr(0, 8), "FWIDX006");
    }
}

// A receiver that throws stops the indexing: the exception reaches the caller unchanged
// (not through FFMS2's C frames), no entry is written, and the next open indexes normally.
// One that returns false stops it the same way, with the source's error.
TEST(FfmsIndexCache, ThrowingProgressReceiverCancelsIndexing)
{
    const std::string path = fwtest::MediaFolder::dir->file("cancelled.mkv");
    fwtest::VideoParams params;
    params.frames = 25;
    fwtest::MakeNumberedVideo(path, fwtest::VideoKinds()[0].codecArgs, params);
    ASSERT_FALSE(HasFatalFailure());
    // An empty local type unrelated to std::exception or avs::Error. EXPECT_THROW can see it only
    // if the original exception arrives, not a translated one.
    struct Stop {};
    // With 0 the very first report stops the indexing, as any percentage reaches it. With 1 the
    // reports at 0 percent pass and the stop comes once work is under way.
    for (int at : {0, 1}) {
        SCOPED_TRACE(at);
        EXPECT_THROW(OpenVideo(path,
                               [at](int64_t done, int64_t total) {
                                   if ((total > 0 ? done * 100 / total : 0) >= at) throw Stop{};
                                   return true;
                               }),
                     Stop);
        // Checked after each attempt, because an entry written from an incomplete index would be
        // picked up by the next open, which would then miss frames.
        EXPECT_FALSE(fwtest::FileExists(fw::decode::FfmsIndexCachePath(path)));
    }
    for (int at : {0, 1}) {
        SCOPED_TRACE(at);
        try {
            // The same two moments as above, told by the return value: with 0 the first answer is
            // already false, with 1 it is true until the first full percent.
            OpenVideo(path, [at](int64_t done, int64_t total) { return (total > 0 ? done * 100 / total : 0) < at; });
            ADD_FAILURE() << "the open went on";
        } catch (const avs::Error& e) {
            EXPECT_NE(std::string(e.what()).find("cancelled"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fwtest::FileExists(fw::decode::FfmsIndexCachePath(path)));
    }
    EXPECT_EQ(OpenVideo(path)->GetVideoInfo().num_frames, 25);
    EXPECT_TRUE(fwtest::FileExists(fw::decode::FfmsIndexCachePath(path)));
}

// The cache reader on buffers, as a fuzzer calls it: a written entry reads back whole; every
// truncation and every single flipped byte is refused, never read past.
TEST(FfmsIndexCache, ParserRefusesEveryTruncationAndFlippedByte)
{
    // Fills the entry by hand with values that differ from the defaults, so a field lost in
    // writing or reading shows up in the comparison below.
    fw::decode::CachedIndex ci;
    ci.indexBytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ci.codec = "hevc";
    ci.format = "matroska,webm";
    ci.hasVideoTrack = true;
    ci.video.known = true;
    ci.video.width = 1280;
    ci.video.height = 720;
    ci.video.fpsNum = 24;
    ci.video.fpsDen = 1;
    ci.video.frames = 5;
    ci.video.skipped = 1;
    ci.video.exact = true;
    ci.video.stream = 0;
    // Six timestamps match the 5 frames plus 1 skipped picture set above. The list includes a
    // negative value and a gap between 2 and 4, so neither may be lost or evened out on the way
    // through the bytes.
    ci.video.table = {{-3, 0, 1, 2, 4, 5}, {1, 4}, {1, 90000}};
    ci.audio[fw::decode::kDelayTimeZero] = {true, 48000, 2, 2, 480000};
    const std::vector<uint8_t> entry = fw::decode::SerializeIndexCache(ci);
    ASSERT_FALSE(entry.empty());

    fw::decode::CachedIndex back;
    ASSERT_TRUE(fw::decode::ParseIndexCache(entry.data(), entry.size(), back));
    EXPECT_EQ(back.indexBytes, ci.indexBytes);
    EXPECT_EQ(back.codec, "hevc");
    EXPECT_EQ(back.format, "matroska,webm");
    EXPECT_TRUE(back.video.known);
    EXPECT_EQ(back.video.frames, 5);
    EXPECT_EQ(back.video.skipped, 1);
    EXPECT_TRUE(back.video.exact);
    EXPECT_EQ(back.video.table.pts, ci.video.table.pts);
    EXPECT_EQ(back.video.table.keyframes, ci.video.table.keyframes);
    EXPECT_EQ(back.video.table.timeBase.num, 1);
    EXPECT_EQ(back.video.table.timeBase.den, 90000);
    EXPECT_EQ(back.audio[fw::decode::kDelayTimeZero].samples, 480000);
    // Only one of the audio slots was filled. The others must come back as unknown, not as a track
    // with zero samples.
    EXPECT_FALSE(back.audio[fw::decode::kDelayFirstVideo].known);

    // Stops one byte short of the full entry, the one length that is valid. It begins at 0, where
    // a null pointer is passed, so the parser has to check the size before it touches the data.
    for (size_t n = 0; n < entry.size(); ++n) {
        // A copy of exactly n bytes, so that AddressSanitizer sees any read past the end.
        std::vector<uint8_t> part(entry.begin(), entry.begin() + ptrdiff_t(n));
        fw::decode::CachedIndex out;
        EXPECT_FALSE(fw::decode::ParseIndexCache(part.empty() ? nullptr : part.data(), n, out)) << n << " bytes";
    }
    // Visits each position in turn, the tag, the lengths and the stored hash included. A field
    // left out of the integrity check would show up here as a byte whose change is accepted.
    for (size_t at = 0; at < entry.size(); ++at) {
        std::vector<uint8_t> damaged = entry;
        damaged[at] ^= 0x10;
        fw::decode::CachedIndex out;
        EXPECT_FALSE(fw::decode::ParseIndexCache(damaged.data(), damaged.size(), out)) << "byte " << at;
    }
}

}  // namespace
