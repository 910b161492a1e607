/*
 * Forwards to the engine's C calls or reads fields of its structs directly, keeping no state, so
 * callers manage the lifetime of values, clips and frames themselves.
 */
#include "frames/avisynth_c.h"

namespace avisynth_c {

void ReleaseValue(AVS_Value v) { avs_release_value(v); }

AVS_Clip* TakeClip(AVS_Value v, AVS_ScriptEnvironment* env) { return avs_take_clip(v, env); }

AVS_Value InvokeWithNames(AVS_ScriptEnvironment* env, const char* name, AVS_Value args, const char** names)
{
    return avs_invoke(env, name, args, names);
}

AVS_Value Invoke(AVS_ScriptEnvironment* env, const char* name, AVS_Value args)
{
    return avs_invoke(env, name, args, nullptr);
}

int FramePitch(const AVS_VideoFrame* frame) { return frame->pitch; }

int FrameRowSize(const AVS_VideoFrame* frame) { return frame->row_size; }

// The buffer may begin before this frame's pixels; the offset leads to its first row in memory,
// and FramePitch steps on from there.
const unsigned char* FrameReadPtr(const AVS_VideoFrame* frame) { return frame->vfb->data + frame->offset; }

bool IsError(AVS_Value v) { return v.type == 'e'; }

// The type is tested first because d holds other payloads for other types.
const char* ErrorText(AVS_Value v) { return v.type == 'e' ? v.d.string : nullptr; }

AVS_Value NewBoolean(bool v) { return avs_new_value_bool(v ? 1 : 0); }

AVS_Value NewString(const char* text) { return avs_new_value_string(text); }

AVS_Value NewArray(const AVS_Value* values, int count) { return avs_new_value_array(values, count); }

}  // namespace avisynth_c
