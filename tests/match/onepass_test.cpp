// The fingerprints made in one read of a file (FFmpeg decoding while FFMS2 indexes) against
// those FFMS2 makes from the cached index: equal byte for byte on every kind of generated
// medium, one read where it must work, and a cancelled read leaving nothing that spoils the
// next.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "decode/index_cache.h"
#include "match/videoprints.h"
#include "support/videomedia.h"
#include "tests/match/hardmedia.h"
#include "tests/match/matchmedia.h"

namespace {

using namespace fw::match;

struct Medium {
    std::string name;
    std::function<std::string()> path;  // made once per run
    bool onePass;                       // must be fingerprinted in one read
    // Pictures FFMS2 converts (RGB, 10-bit) or numbers otherwise (AV1), or a recording that
    // starts inside a group of pictures, whose first pictures the decoder skips: the read
    // must give up before or within its first pictures, not decode the film twice.
    bool givesUpEarly = false;
};

std::string Numbered(const fwtest::VideoKind& kind)
{
    return fwtest::SharedMedia(kind.name, [&](const std::string& path) {
        // ffmpeg picks the container by the extension, which the temporary path lacks.
        const std::string named = path + "." + kind.name;
        fwtest::MakeNumberedVideo(named, kind.codecArgs);
        if (fwtest::FileExists(named)) std::filesystem::rename(named, path);
    });
}

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

const std::vector<Medium>& Media()
{
    static const std::vector<Medium> media = [] {
        std::vector<Medium> m;
        // Matroska, MP4, program and transport streams with B-pictures, WMV, VP8 with hidden
        // pictures; VP9 in RGB (which FFMS2 converts) and MPEG-4 with B-pictures packed into
        // AVI's frames (whose keyframes are not read alone) are not served.
        for (const fwtest::VideoKind& k : fwtest::VideoKinds())
            m.push_back({k.name, [&k] { return Numbered(k); },
                         IsOneOf(k.name, {"h264.mkv", "h264.mp4", "h264.ts", "mpeg2.mpg", "vp8.webm", "wmv2.wmv"}),
                         k.name == std::string("vp9.webm")});
        m.push_back({"hevc10.mkv",
                     [] {
                         return Numbered({"hevc10.mkv",
                                          {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le",
                                           "-x265-params", "log-level=error:pools=1:frame-threads=1:keyint=12"}});
                     },
                     false, true});
        // HEVC with open and closed groups of pictures, AV1 (whose first picture FFMS2 gives
        // twice), interlaced transport streams and one cut in the middle of a group of pictures.
        for (const fwtest::ExactKind& k : fwtest::ExactKinds())
            m.push_back({k.name, [&k] { return fwtest::SharedExactMedium(k); },
                         IsOneOf(k.name, {"hevc_closed.mkv", "hevc_open.mkv", "hevc_closed.mp4", "hevc_open.mp4",
                                          "mpeg2_interlaced.ts", "h264_interlaced.ts"}),
                         k.cutPackets > 0 || IsOneOf(k.name, {"av1.mkv", "av1.webm"})});
        // The cut finder's own: 23.976 fps H.264, black bars, a logo, MPEG-4 in AVI (with and
        // without B-pictures), MPEG-2 interlaced in a transport stream.
        m.push_back({"uncut.mkv", [] { return fwtest::match::UncutVideo(); }, true});
        for (const fwtest::match::CutCase& c : fwtest::match::CutCases())
            m.push_back({std::string("cut_") + c.name + "." + c.ext, [&c] { return fwtest::match::CutVideo(c); },
                         std::string(c.name) != "encoder"});
        m.push_back({"hard_cut.ts", [] {
                         return fwtest::match::HardPairFolder(fwtest::match::MakeHardPair(1)) + "/cut.ts";
                     },
                     true});
        return m;
    }();
    return media;
}

void ExpectSamePrints(const VideoPrints& a, const VideoPrints& b)
{
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.fpsNum, b.fpsNum);
    EXPECT_EQ(a.fpsDen, b.fpsDen);
    EXPECT_EQ(a.area, b.area);
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (size_t i = 0; i < a.frames.size(); ++i) ASSERT_TRUE(a.frames[i] == b.frames[i]) << "frame " << i;
}

// A copy of its own in a fresh folder: nothing of it is cached yet.
std::string FreshCopy(const fwtest::TempDir& dir, const std::string& source)
{
    const std::string video = dir.file("film" + std::filesystem::path(source).extension().string());
    std::filesystem::copy_file(source, video);
    return video;
}

class OnePass : public ::testing::TestWithParam<size_t> {};

TEST_P(OnePass, GivesThePrintsOfTheCachedIndex)
{
    const Medium& m = Media()[GetParam()];
    const std::string source = m.path();
    ASSERT_FALSE(HasFatalFailure());
    fwtest::TempDir dir;
    const std::string video = FreshCopy(dir, source);
    const std::string abs = std::filesystem::absolute(video).string();

    VideoPrints once, indexed;
    const PrintOutcome a = FingerprintVideo(video, once);
    ASSERT_EQ(a.status, PrintOutcome::Ok) << a.error;
    EXPECT_FALSE(a.fromCache);
    if (m.onePass) {
        EXPECT_TRUE(a.onePass) << m.name;
    }
    if (m.givesUpEarly) {
        EXPECT_FALSE(a.onePass);
        // FFMS2's pass and the keyframes looked at twice for the area, little more.
        EXPECT_LE(a.framesDecoded, int64_t(once.frames.size()) + 2 * 24 + 16);
    }
    std::printf("%s: %s\n", m.name.c_str(), a.onePass ? "one read" : "FFMS2 after indexing");
    EXPECT_TRUE(fwtest::FileExists(fw::decode::FfmsIndexCachePath(abs)));

    // The index stays cached: FFMS2 decodes, as when the editor has opened the file.
    std::filesystem::remove(PrintCachePath(abs));
    const PrintOutcome b = FingerprintVideo(video, indexed);
    ASSERT_EQ(b.status, PrintOutcome::Ok) << b.error;
    EXPECT_FALSE(b.fromCache);
    EXPECT_FALSE(b.onePass);
    ExpectSamePrints(once, indexed);
}

INSTANTIATE_TEST_SUITE_P(Media, OnePass, ::testing::Range(size_t(0), Media().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = Media()[info.param].name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Cancelled in the middle of the read, the call stops both readers and stores nothing: the
// next call reads the file once again, whole.
TEST(OnePassCancel, LeavesNothingBehind)
{
    const std::string source = fwtest::match::UncutVideo();
    ASSERT_FALSE(HasFatalFailure());
    fwtest::TempDir dir;
    const std::string video = FreshCopy(dir, source);
    const std::string abs = std::filesystem::absolute(video).string();
    VideoPrints vp;
    int64_t lastDone = 0;
    const PrintOutcome r = FingerprintVideo(video, vp, [&](int64_t done, int64_t) {
        lastDone = done;
        return done < 64;
    });
    EXPECT_EQ(r.status, PrintOutcome::Cancelled);
    EXPECT_EQ(lastDone, 64);
    EXPECT_TRUE(vp.frames.empty());
    EXPECT_FALSE(fwtest::FileExists(PrintCachePath(abs)));
    EXPECT_FALSE(fwtest::FileExists(fw::decode::FfmsIndexCachePath(abs)));

    const PrintOutcome again = FingerprintVideo(video, vp);
    ASSERT_EQ(again.status, PrintOutcome::Ok) << again.error;
    EXPECT_TRUE(again.onePass);
    EXPECT_EQ(vp.frames.size(), size_t(fwtest::match::kMasterFrames));
}

}  // namespace
