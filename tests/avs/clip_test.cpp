// What the windows' bridge relies on in the engine's C++ interface: named arguments reach
// the function, clips and frames outlive the environment that made them, and the row copier.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "avs/core/clip.h"
#include "avs/core/env.h"

namespace {

using avs::Value;

int g_clipsAlive = 0;

// 4×3 RGB24 video, 10 frames. Frame n has every byte of row y (counted in memory order) set
// to n*16 + y. Frame 99 fails.
class TestClip : public avs::Clip {
public:
    TestClip()
    {
        ++g_clipsAlive;
        vi_.width = 4;
        vi_.height = 3;
        vi_.fps_numerator = 30000;
        vi_.fps_denominator = 1001;
        vi_.num_frames = 10;
        vi_.pixel_type = avs::CS_BGR24;
    }
    ~TestClip() override { --g_clipsAlive; }
    const avs::VideoInfo& GetVideoInfo() const override { return vi_; }
    avs::PVideoFrame GetFrame(int n) override
    {
        if (n == 99) throw avs::Error("GetFrame: frame 99 is cursed");
        auto f = std::make_shared<avs::VideoFrame>(vi_.RowSize(), vi_.height);
        for (int y = 0; y < vi_.height; ++y)
            std::memset(f->GetWritePtr() + y * f->GetPitch(), n * 16 + y, size_t(f->GetRowSize()));
        return f;
    }
    void GetAudio(void*, int64_t, int64_t) override { throw avs::Error("no audio"); }

private:
    avs::VideoInfo vi_;
};

TEST(EnvClips, NamedArgumentsAndLifetimes)
{
    g_clipsAlive = 0;
    std::string lastPath, lastAudio;
    avs::PClip clip;
    avs::PVideoFrame frame;
    {
        avs::Env env;
        env.AddFunction({"TestSource", "s[audio]b", [&](const std::vector<Value>& a, avs::Env&) {
                             lastPath = a[0].asString();
                             lastAudio = a[1].isBool() ? (a[1].asBool() ? "true" : "false") : "unset";
                             return Value(avs::PClip(std::make_shared<TestClip>()));
                         }});
        env.AddFunction({"Pass", "c", [](const std::vector<Value>& a, avs::Env&) { return a[0]; }});
        const Value source = env.Invoke("TestSource", {Value("/videos/a.avi"), Value(false)}, {"", "audio"});
        EXPECT_EQ(lastPath, "/videos/a.avi");
        EXPECT_EQ(lastAudio, "false");
        // The value itself as the whole argument list.
        const Value passed = env.Invoke("Pass", {source});
        ASSERT_TRUE(passed.isClip());
        clip = passed.asClip();
        EXPECT_EQ(g_clipsAlive, 1);
        frame = clip->GetFrame(1);
        try {
            clip->GetFrame(99);
            ADD_FAILURE() << "no exception";
        } catch (const avs::Error& e) {
            EXPECT_STREQ(e.what(), "GetFrame: frame 99 is cursed");
        }
    }
    // The environment is gone; its clip and frame are not.
    EXPECT_EQ(clip->GetVideoInfo().num_frames, 10);
    EXPECT_EQ(clip->GetFrame(2)->GetReadPtr()[0], 32);
    clip.reset();
    EXPECT_EQ(g_clipsAlive, 0);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetReadPtr()[0], 16);  // the frame owns its pixels
}

TEST(BitBlt, CopiesRowsWithEitherPitchSign)
{
    // Source: 3 rows of 5 bytes, pitch 8; row y holds 10*y + x.
    std::vector<uint8_t> src(24, 0xEE);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) src[size_t(y * 8 + x)] = static_cast<unsigned char>(10 * y + x);

    struct Case {
        int dstPitch;  // negative: start at the last row of the destination
        int srcPitch;
        std::vector<int> wantRows;  // source row found in destination row 0, 1, 2
    } cases[] = {
        {6, 8, {0, 1, 2}},
        {-6, 8, {2, 1, 0}},
        {-6, -8, {0, 1, 2}},
        {6, -8, {2, 1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> dst(18, 0xAA);
        uint8_t* d = c.dstPitch > 0 ? dst.data() : dst.data() + 12;
        const uint8_t* s = c.srcPitch > 0 ? src.data() : src.data() + 16;
        avs::BitBlt(d, c.dstPitch, s, c.srcPitch, 5, 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(dst[size_t(y * 6 + x)], 10 * c.wantRows[size_t(y)] + x) << c.dstPitch << " " << c.srcPitch;
            EXPECT_EQ(dst[size_t(y * 6 + 5)], 0xAA);  // the pitch padding is not written
        }
    }
    // Contiguous rows in one go, and nothing for an empty copy.
    std::vector<uint8_t> dst(15, 0);
    avs::BitBlt(dst.data(), 5, src.data(), 5, 5, 3);
    EXPECT_TRUE(std::equal(dst.begin(), dst.end(), src.begin()));
    avs::BitBlt(dst.data(), 5, nullptr, 5, 5, 3);
    avs::BitBlt(dst.data(), 5, src.data(), 5, 0, 3);
}

}  // namespace
