// The expressions of the two audio tools, built by plain functions.
#include <gtest/gtest.h>

#include <QFile>

#include "render/filterchain.h"
#include "support/testutil.h"

namespace {

// Each expected text is compared whole, so the row with everything chosen also fixes the order:
// channels, sample rate, speed, then bit depth.
TEST(FilterChain, FixedOrderOneFragmentPerGroup)
{
    // A zero adds nothing for its group. For the speed, the third number picks the ratio and a
    // flag picks the argument: in these rows 1 goes by the first flag and 2 by the second, true
    // giving tempo= and false rate=, so {0, 0, 2, 0, true, false} yields rate=.
    const struct {
        ConvertChoices c;
        const char* expected;
    } cases[] = {
        {{}, ""},
        {{1, 2, 1, 2, true, true},
         ".ConvertToMono().ResampleAudio(44100).TimeStretch(tempo=(100.0*25.0)/23.976).ConvertAudioTo16bit()"},
        {{0, 0, 2, 0, true, false}, ".TimeStretch(rate=(100.0*23.976)/25)"},
        {{0, 0, 2, 0, false, true}, ".TimeStretch(tempo=(100.0*23.976)/25)"},
        {{0, 0, 1, 0, true, false}, ".TimeStretch(tempo=(100.0*25.0)/23.976)"},
        {{0, 0, 1, 0, false, true}, ".TimeStretch(rate=(100.0*25.0)/23.976)"},
        {{0, 0, 0, 0, false, false}, ""},  // the boxes alone change nothing
        {{0, 1, 0, 1, true, true}, ".ResampleAudio(22050).ConvertAudioTo8bit()"},
        {{0, 3, 0, 0, true, true}, ".ResampleAudio(48000)"},
        {{1, 0, 0, 0, true, true}, ".ConvertToMono()"},
        {{2, 0, 0, 0, true, true}, ".ConvertToStereo()"},
        {{3, 4, 3, 3, true, true}, ""},  // out of range: unchanged
    };
    for (const auto& x : cases) EXPECT_EQ(BuildFilterChain(x.c).toStdString(), x.expected) << x.expected;
}

TEST(FilterChain, Templates)
{
    // The path stands between carets and the chain follows the closing parenthesis, so an empty
    // chain leaves the bare source call.
    EXPECT_EQ(WavTemplate("/a b/x.wav", ".ConvertToMono()"), "WavSource(^/a b/x.wav^).ConvertToMono()");
    EXPECT_EQ(WavTemplate("/x.wav", ""), "WavSource(^/x.wav^)");
    EXPECT_EQ(VideoTemplate("/v/film 100%.mkv"), "DirectShowSource(^/v/film 100%.mkv^).DelayAudio(0.000)");
}

TEST(FilterChain, ChangeFileExt)
{
    // Only a dot in the last path part counts: /a.b/track gains .wav, and archive.tar.gz loses
    // just .gz.
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/v/film.mkv", "/v/film.wav"},
        {"/a.b/track", "/a.b/track.wav"},
        {"/x/song.wav", "/x/song.wav"},
        {"/x/archive.tar.gz", "/x/archive.tar.wav"},
        {"film", "film.wav"},
        {"", ".wav"},
    };
    for (const auto& c : cases) EXPECT_EQ(ChangeFileExt(c.path, ".wav").toStdString(), c.expected) << c.path;
}

TEST(FilterChain, SameFileByIdentity)
{
    fwtest::TempDir dir;
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav"), hard = dir.file("hard.wav"), sym = dir.file("sym.wav");
    fwtest::WriteFile(a, "x");
    // b gets the same byte as a, so equal contents must not pass for the same file.
    fwtest::WriteFile(b, "x");
    ASSERT_EQ(::link(a.c_str(), hard.c_str()), 0);
    ASSERT_TRUE(QFile::link(QString::fromStdString(a), QString::fromStdString(sym)));
    auto Q = [](const std::string& s) { return QString::fromStdString(s); };
    EXPECT_TRUE(IsSameFile(Q(a), Q(a)));
    EXPECT_TRUE(IsSameFile(Q(a), Q(hard)));
    EXPECT_TRUE(IsSameFile(Q(a), Q(sym)));
    EXPECT_TRUE(IsSameFile(Q(a), Q(dir.path() + "/./a.wav")));
    EXPECT_FALSE(IsSameFile(Q(a), Q(b)));
    EXPECT_FALSE(IsSameFile(Q(a), Q(dir.file("none.wav"))));
    // Equal strings are not enough: an empty name stands for no file.
    EXPECT_FALSE(IsSameFile("", ""));
}

}  // namespace
