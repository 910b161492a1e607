// The bridge's thin wrappers over the engine's C interface.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "avs/capi_env.h"
#include "frames/avisynth_c.h"

namespace {

// Five BGR24 pixels make a row of 15 bytes, while the frame's pitch is 16. With a width whose row
// filled the pitch exactly, a wrapper that mixed up row size and pitch would still pass.
class OneFrameClip : public avs::Clip {
public:
    OneFrameClip()
    {
        vi_.width = 5;
        vi_.height = 2;
        vi_.fps_numerator = 25;
        vi_.fps_denominator = 1;
        vi_.num_frames = 1;
        vi_.pixel_type = avs::CS_BGR24;
    }
    const avs::VideoInfo& GetVideoInfo() const override { return vi_; }
    avs::PVideoFrame GetFrame(int) override
    {
        auto f = std::make_shared<avs::VideoFrame>(vi_.RowSize(), vi_.height);
        // Fills pitch times height, not just the picture, because the test later reads byte 15,
        // the first padding byte after the 15 picture bytes.
        std::memset(f->GetWritePtr(), 7, size_t(f->GetPitch() * f->GetHeight()));
        return f;
    }
    void GetAudio(void* buf, int64_t, int64_t count) override { avs::FillSilence(buf, count, vi_); }

private:
    avs::VideoInfo vi_;
};

TEST(AvisynthCWrappers, BuildInvokeTestAndRelease)
{
    AVS_ScriptEnvironment* env = avs_create_script_environment(2);
    ASSERT_NE(env, nullptr);
    std::string seen;
    // One required string and one optional boolean named audio. The lambda holds seen by
    // reference, so seen has to outlive the environment's calls to it.
    avs::EnvOf(env)->AddFunction({"Open", "s[audio]b", [&seen](const std::vector<avs::Value>& a, avs::Env&) {
                                      seen = a[0].asString() + (a[1].asBool() ? "+audio" : "-audio");
                                      return avs::Value(avs::PClip(std::make_shared<OneFrameClip>()));
                                  }});

    const AVS_Value b = avisynth_c::NewBoolean(true);
    // Value types are character codes: 98 is 'b', 115 's', 97 'a' and 101 'e'.
    EXPECT_EQ(b.type, 98);
    EXPECT_EQ(b.d.boolean, 1);
    EXPECT_EQ(avisynth_c::NewBoolean(false).d.boolean, 0);
    const char* path = "/x/clip.mkv";
    const AVS_Value s = avisynth_c::NewString(path);
    EXPECT_EQ(s.type, 115);
    // Compares addresses, not text: the value borrows the caller's string, which must stay alive
    // as long as the value is used.
    EXPECT_EQ(s.d.string, path);

    const AVS_Value args[2] = {s, avisynth_c::NewBoolean(false)};
    const AVS_Value arr = avisynth_c::NewArray(args, 2);
    EXPECT_EQ(arr.type, 97);
    EXPECT_EQ(arr.array_size, 2);
    // Names run parallel to the arguments; a null entry leaves its argument positional.
    const char* names[2] = {nullptr, "audio"};
    const AVS_Value clipValue = avisynth_c::InvokeWithNames(env, "Open", arr, names);
    ASSERT_FALSE(avisynth_c::IsError(clipValue));
    EXPECT_EQ(avisynth_c::ErrorText(clipValue), nullptr);
    EXPECT_EQ(seen, "/x/clip.mkv-audio");

    // Without names the boolean is the positional optional parameter.
    const AVS_Value again = avisynth_c::Invoke(env, "Open", arr);
    EXPECT_EQ(seen, "/x/clip.mkv-audio");
    avisynth_c::ReleaseValue(again);

    const AVS_Value err = avisynth_c::Invoke(env, "Missing", arr);
    EXPECT_TRUE(avisynth_c::IsError(err));
    EXPECT_EQ(err.type, 101);
    EXPECT_STREQ(avisynth_c::ErrorText(err), "Function Not Found");

    // The clip must hold its own reference, since the value it came from is released before the
    // first frame is fetched.
    AVS_Clip* clip = avisynth_c::TakeClip(clipValue, env);
    avisynth_c::ReleaseValue(clipValue);
    ASSERT_NE(clip, nullptr);
    AVS_VideoFrame* frame = avs_get_frame(clip, 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(avisynth_c::FrameRowSize(frame), 15);
    EXPECT_EQ(avisynth_c::FramePitch(frame), 16);
    EXPECT_EQ(avisynth_c::FrameReadPtr(frame), avs_get_read_ptr(frame));
    EXPECT_EQ(avisynth_c::FrameReadPtr(frame)[15], 7);
    avs_release_video_frame(frame);
    avs_release_clip(clip);
    avs_delete_script_environment(env);
}

}  // namespace
