// The C interface: values, invoke, clip and frame lifetimes, audio, the row copier.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "avs/avisynth_c.h"
#include "avs/capi_env.h"

namespace {

using avs::Value;

int g_clipsAlive = 0;

// 4×3 RGB24 video, 10 frames, 16-bit stereo audio whose sample i of channel c is i*2+c.
// Frame n has every byte of row y (counted in memory order) set to n*16 + y. Frame 99 and
// audio from start 1000 fail.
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
        vi_.audio_samples_per_second = 48000;
        vi_.sample_type = avs::SAMPLE_INT16;
        vi_.num_audio_samples = 16016;
        vi_.nchannels = 2;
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
    void GetAudio(void* buf, int64_t start, int64_t count) override
    {
        if (start >= 1000) throw avs::Error("GetAudio: past the test range");
        auto* s = static_cast<int16_t*>(buf);
        for (int64_t i = 0; i < count; ++i)
            for (int c = 0; c < 2; ++c) s[i * 2 + c] = int16_t((start + i) * 2 + c);
    }

private:
    avs::VideoInfo vi_;
};

class CApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_clipsAlive = 0;
        env = avs_create_script_environment(2);
        ASSERT_NE(env, nullptr);
        avs::Env& e = *avs::EnvOf(env);
        e.AddFunction({"TestSource", "s[audio]b", [this](const std::vector<Value>& a, avs::Env&) {
                           lastPath = a[0].asString();
                           lastAudio = a[1].isBool() ? (a[1].asBool() ? "true" : "false") : "unset";
                           return Value(avs::PClip(std::make_shared<TestClip>()));
                       }});
        e.AddFunction({"Pass", "c", [](const std::vector<Value>& a, avs::Env&) { return a[0]; }});
        e.AddFunction({"Fail", "", [](const std::vector<Value>&, avs::Env&) -> Value {
                           throw avs::Error("Fail: as asked");
                       }});
        e.AddFunction({"Echo", ".", [](const std::vector<Value>& a, avs::Env&) { return a[0]; }});
        e.AddFunction({"Pair", "c", [](const std::vector<Value>& a, avs::Env&) {
                           return Value(std::vector<Value>{a[0], Value("second")});
                       }});
    }
    void TearDown() override
    {
        avs_delete_script_environment(env);
        EXPECT_EQ(g_clipsAlive, 0) << "a clip reference leaked";
    }

    AVS_Value Source()
    {
        AVS_Value args[2] = {avs_new_value_string("/videos/a.avi"), avs_new_value_bool(0)};
        const char* names[2] = {nullptr, "audio"};
        return avs_invoke(env, "TestSource", avs_new_value_array(args, 2), names);
    }

    AVS_ScriptEnvironment* env = nullptr;
    std::string lastPath, lastAudio;
};

TEST(CApiLayout, ValueIsATaggedPayload)
{
    EXPECT_EQ(sizeof(AVS_Value().type), 2u);
    EXPECT_EQ(sizeof(AVS_Value().array_size), 2u);
    EXPECT_EQ(offsetof(AVS_Value, type), 0u);
    EXPECT_EQ(offsetof(AVS_Value, array_size), 2u);
    EXPECT_EQ(sizeof(AVS_Value().d), sizeof(void*) > 8 ? sizeof(void*) : 8u);

    EXPECT_EQ(avs_create_script_environment(3), nullptr);
    avs_delete_script_environment(nullptr);  // harmless

    AVS_Value b = avs_new_value_bool(1), s = avs_new_value_string("x"), i = avs_new_value_int(-5),
              f = avs_new_value_float(2.5), v = avs_void();
    EXPECT_EQ(b.type, 'b');
    EXPECT_EQ(b.d.boolean, 1);
    EXPECT_EQ(avs_new_value_bool(0).d.boolean, 0);
    EXPECT_EQ(s.type, 's');
    EXPECT_STREQ(s.d.string, "x");
    EXPECT_EQ(i.d.integer, -5);
    EXPECT_EQ(f.d.floating_pt, 2.5);
    EXPECT_EQ(v.type, 'v');
    AVS_Value arr[2] = {b, s};
    AVS_Value a = avs_new_value_array(arr, 2);
    EXPECT_EQ(a.type, 'a');
    EXPECT_EQ(a.array_size, 2);
    EXPECT_EQ(a.d.array, arr);
    EXPECT_FALSE(avs_is_error(a));
    EXPECT_EQ(avs_as_error(s), nullptr);
    avs_release_value(a);  // owns nothing
    avs_release_value(s);
}

TEST_F(CApiTest, InvokeReportsFailuresAsErrorValues)
{
    struct Case {
        const char* fn;
        AVS_Value args;
        const char* want;
    } cases[] = {
        {"NoSuchFunction", avs_void(), "Function Not Found"},
        {"TestSource", avs_new_value_int(3), "Function Not Found"},  // no signature fits
        {"TestSource", avs_void(), "Function Not Found"},
        {"Fail", avs_void(), "Fail: as asked"},
        {"Eval", avs_new_value_string("x = 1\n  y = nosuch"),
         "I don't know what 'nosuch' means. (Eval, line 2, column 7)"},
        {nullptr, avs_void(), "Function Not Found"},
    };
    std::vector<const char*> texts;
    for (const Case& c : cases) {
        AVS_Value r = avs_invoke(env, c.fn, c.args, nullptr);
        ASSERT_TRUE(avs_is_error(r)) << c.want;
        EXPECT_EQ(r.type, 'e');
        EXPECT_STREQ(avs_as_error(r), c.want);
        EXPECT_STREQ(avs_get_error(env), c.want);
        texts.push_back(avs_as_error(r));
        avs_release_value(r);
    }
    // The texts stay valid while the environment lives.
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_STREQ(texts[i], cases[i].want);

    // An unknown argument name is a signature mismatch too.
    AVS_Value args[2] = {avs_new_value_string("x"), avs_new_value_bool(1)};
    const char* badNames[2] = {nullptr, "sound"};
    EXPECT_STREQ(avs_as_error(avs_invoke(env, "TestSource", avs_new_value_array(args, 2), badNames)),
                 "Function Not Found");
    // An error value passed as an argument passes its text on.
    AVS_Value err = avs_invoke(env, "Fail", avs_void(), nullptr);
    EXPECT_STREQ(avs_as_error(avs_invoke(env, "Echo", err, nullptr)), "Fail: as asked");
    // A string value without text is refused, not followed.
    EXPECT_TRUE(avs_is_error(avs_invoke(env, "Echo", avs_new_value_string(nullptr), nullptr)));
    EXPECT_EQ(avs_invoke(nullptr, "Echo", avs_void(), nullptr).type, 'e');
}

TEST_F(CApiTest, InvokeConvertsValuesBothWays)
{
    struct Case {
        AVS_Value in;
        char type;
    } cases[] = {
        {avs_new_value_bool(1), 'b'},   {avs_new_value_int(42), 'i'}, {avs_new_value_float(0.1), 'f'},
        {avs_new_value_string("Äb"), 's'},
    };
    for (const Case& c : cases) {
        AVS_Value r = avs_invoke(env, "echo", c.in, nullptr);
        ASSERT_EQ(r.type, c.type);
        switch (c.type) {
        case 'b': EXPECT_EQ(r.d.boolean, 1); break;
        case 'i': EXPECT_EQ(r.d.integer, 42); break;
        case 'f': EXPECT_EQ(r.d.floating_pt, 0.1); break;
        case 's':
            EXPECT_STREQ(r.d.string, "Äb");
            EXPECT_NE(r.d.string, c.in.d.string);  // the engine's own copy
            break;
        }
        avs_release_value(r);
    }
    // Script text evaluated through Eval gives the double of the script.
    AVS_Value r = avs_invoke(env, "Eval", avs_new_value_string("(100.0*25.0)/23.976"), nullptr);
    ASSERT_EQ(r.type, 'f');
    EXPECT_EQ(r.d.floating_pt, 104.27093760427094);
    EXPECT_EQ(avs_function_exists(env, "ECHO"), 1);
    EXPECT_EQ(avs_function_exists(env, "nope"), 0);
}

TEST_F(CApiTest, NamedArgumentsAndClipLifetime)
{
    AVS_Value src = Source();
    ASSERT_EQ(src.type, 'c') << avs_as_error(src);
    EXPECT_EQ(lastPath, "/videos/a.avi");
    EXPECT_EQ(lastAudio, "false");
    EXPECT_EQ(g_clipsAlive, 1);

    // The value itself as the whole argument list.
    AVS_Value rgb = avs_invoke(env, "Pass", src, nullptr);
    ASSERT_EQ(rgb.type, 'c');
    avs_release_value(src);
    EXPECT_EQ(g_clipsAlive, 1);  // still held by rgb

    AVS_Clip* clip = avs_take_clip(rgb, env);
    ASSERT_NE(clip, nullptr);
    avs_release_value(rgb);
    EXPECT_EQ(g_clipsAlive, 1);  // the handle keeps it

    const AVS_VideoInfo* vi = avs_get_video_info(clip);
    ASSERT_NE(vi, nullptr);
    EXPECT_EQ(vi->width, 4);
    EXPECT_EQ(vi->height, 3);
    EXPECT_EQ(vi->fps_numerator, 30000u);
    EXPECT_EQ(vi->fps_denominator, 1001u);
    EXPECT_EQ(vi->num_frames, 10);
    EXPECT_EQ(vi->pixel_type, AVS_CS_BGR24);
    EXPECT_EQ(vi->audio_samples_per_second, 48000);
    EXPECT_EQ(vi->sample_type, AVS_SAMPLE_INT16);
    EXPECT_EQ(vi->num_audio_samples, 16016);
    EXPECT_EQ(vi->nchannels, 2);

    // A second handle and a copied value: every reference is dropped once.
    AVS_Value again = avs_new_value_clip(clip);
    AVS_Value copy;
    avs_copy_value(&copy, again);
    avs_release_value(again);
    AVS_Clip* second = avs_take_clip(copy, env);
    avs_release_value(copy);
    avs_release_clip(clip);
    EXPECT_EQ(g_clipsAlive, 1);
    avs_release_clip(second);
    EXPECT_EQ(g_clipsAlive, 0);

    EXPECT_EQ(avs_take_clip(avs_new_value_int(1), env), nullptr);
}

TEST_F(CApiTest, ClipsAndFramesOutliveTheEnvironment)
{
    AVS_Value src = Source();
    AVS_Clip* clip = avs_take_clip(src, env);
    avs_release_value(src);
    AVS_VideoFrame* frame = avs_get_frame(clip, 1);
    avs_delete_script_environment(env);
    env = nullptr;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(avs_get_video_info(clip)->num_frames, 10);
    avs_release_clip(clip);
    EXPECT_EQ(g_clipsAlive, 0);
    EXPECT_EQ(avs_get_read_ptr(frame)[0], 16);  // the frame owns its pixels
    avs_release_video_frame(frame);
}

TEST_F(CApiTest, FramesAndAudio)
{
    AVS_Value src = Source();
    AVS_Clip* clip = avs_take_clip(src, env);
    avs_release_value(src);

    AVS_VideoFrame* f = avs_get_frame(clip, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(avs_clip_get_error(clip), nullptr);
    EXPECT_EQ(avs_get_row_size(f), 12);
    EXPECT_EQ(avs_get_pitch(f), 16);
    EXPECT_EQ(avs_get_height(f), 3);
    EXPECT_EQ(avs_get_read_ptr(f), f->vfb->data + f->offset);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(avs_get_read_ptr(f)[y * 16 + 11], 32 + y);
    avs_release_video_frame(f);

    EXPECT_EQ(avs_get_frame(clip, 99), nullptr);
    EXPECT_STREQ(avs_clip_get_error(clip), "GetFrame: frame 99 is cursed");

    std::vector<int16_t> buf(8, -1);
    EXPECT_EQ(avs_get_audio(clip, buf.data(), 10, 3), 0);
    EXPECT_EQ(avs_clip_get_error(clip), nullptr);  // a success clears the last error
    EXPECT_EQ(buf, (std::vector<int16_t>{20, 21, 22, 23, 24, 25, -1, -1}));
    EXPECT_EQ(avs_get_audio(clip, buf.data(), 1000, 1), -1);
    EXPECT_STREQ(avs_clip_get_error(clip), "GetAudio: past the test range");
    EXPECT_EQ(avs_get_audio(clip, buf.data(), 0, -1), -1);
    EXPECT_EQ(avs_get_audio(clip, nullptr, 0, 0), 0);
    avs_release_clip(clip);
}

TEST_F(CApiTest, ArrayResultsLiveWithTheEnvironment)
{
    AVS_Value src = Source();
    AVS_Value r = avs_invoke(env, "Pair", src, nullptr);
    avs_release_value(src);
    ASSERT_EQ(r.type, 'a');
    ASSERT_EQ(r.array_size, 2);
    EXPECT_EQ(r.d.array[0].type, 'c');
    EXPECT_STREQ(r.d.array[1].d.string, "second");
    AVS_Clip* clip = avs_take_clip(r.d.array[0], env);
    avs_release_value(r);
    EXPECT_EQ(avs_get_video_info(clip)->num_frames, 10);
    avs_release_clip(clip);
    EXPECT_EQ(g_clipsAlive, 1);  // until the environment goes (checked in TearDown)
}

// An environment used for hours keeps its pools bounded: a text stays valid for the next
// 4096 distinct texts (the same text is the same pointer), an array for the next 256 arrays,
// and the clips of an array that left the pool are released with it.
TEST_F(CApiTest, ResultPoolsStayBounded)
{
    const auto echo = [&](const std::string& s) {
        return avs_invoke(env, "Echo", avs_new_value_string(s.c_str()), nullptr).d.string;
    };
    const char* first = echo("text 0");
    EXPECT_EQ(echo("text 0"), first);
    for (int i = 1; i < 4096; ++i) echo("text " + std::to_string(i));
    EXPECT_STREQ(first, "text 0");  // still among the 4096 newest
    EXPECT_EQ(echo("text 0"), first);

    for (int i = 0; i < 300; ++i) {
        AVS_Value src = Source();  // a clip of its own for each array
        AVS_Value r = avs_invoke(env, "Pair", src, nullptr);
        avs_release_value(src);
        ASSERT_EQ(r.type, 'a');
        EXPECT_STREQ(r.d.array[1].d.string, "second");
    }
    EXPECT_EQ(g_clipsAlive, 256);  // one per kept array: the 44 oldest arrays let go of theirs

    // The last error stays readable however many texts follow it.
    avs_release_value(avs_invoke(env, "Fail", avs_void(), nullptr));
    for (int i = 0; i < 5000; ++i) echo("more " + std::to_string(i));
    EXPECT_STREQ(avs_get_error(env), "Fail: as asked");
}

TEST(CApiBitBlt, CopiesRowsWithEitherPitchSign)
{
    // Source: 3 rows of 5 bytes, pitch 8; row y holds 10*y + x.
    std::vector<unsigned char> src(24, 0xEE);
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
        std::vector<unsigned char> dst(18, 0xAA);
        unsigned char* d = c.dstPitch > 0 ? dst.data() : dst.data() + 12;
        const unsigned char* s = c.srcPitch > 0 ? src.data() : src.data() + 16;
        avs_bit_blt(nullptr, d, c.dstPitch, s, c.srcPitch, 5, 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(dst[size_t(y * 6 + x)], 10 * c.wantRows[size_t(y)] + x) << c.dstPitch << " " << c.srcPitch;
            EXPECT_EQ(dst[size_t(y * 6 + 5)], 0xAA);  // the pitch padding is not written
        }
    }
    // Contiguous rows in one go, and nothing for an empty copy.
    std::vector<unsigned char> dst(15, 0);
    avs_bit_blt(nullptr, dst.data(), 5, src.data(), 5, 5, 3);
    EXPECT_TRUE(std::equal(dst.begin(), dst.end(), src.begin()));
    avs_bit_blt(nullptr, dst.data(), 5, nullptr, 5, 5, 3);
    avs_bit_blt(nullptr, dst.data(), 5, src.data(), 5, 0, 3);
}

}  // namespace
