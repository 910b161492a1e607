// Thin wrappers over the engine's C interface, in the forms the bridge uses: value
// builders and tests, invoke with and without argument names, frame fields. They add no
// ownership of their own: every rule of avs/avisynth_c.h applies unchanged.
#pragma once

#include "avs/avisynth_c.h"

namespace avisynth_c {

// avs_release_value.
void ReleaseValue(AVS_Value v);
// avs_take_clip: a handle with its own reference (avs_release_clip).
AVS_Clip* TakeClip(AVS_Value v, AVS_ScriptEnvironment* env);
// avs_invoke with a name list: one entry per element of `args` (an array value), null
// marking a positional argument.
AVS_Value InvokeWithNames(AVS_ScriptEnvironment* env, const char* name, AVS_Value args, const char** names);
// avs_invoke without names: every argument positional.
AVS_Value Invoke(AVS_ScriptEnvironment* env, const char* name, AVS_Value args);

// Bytes from one row in memory to the next.
int FramePitch(const AVS_VideoFrame* frame);
// Bytes of pixels in one row.
int FrameRowSize(const AVS_VideoFrame* frame);
// The frame buffer's data plus the frame's offset.
const unsigned char* FrameReadPtr(const AVS_VideoFrame* frame);

// Type code 'e' (101).
bool IsError(AVS_Value v);
// The payload text of an error value, else null.
const char* ErrorText(AVS_Value v);

// 'b' (98) with the first payload byte 0 or 1.
AVS_Value NewBoolean(bool v);
// 's' (115) pointing at `text`, which must stay valid while the value is used.
AVS_Value NewString(const char* text);
// 'a' (97) pointing at `count` contiguous values, which must stay valid while it is used.
AVS_Value NewArray(const AVS_Value* values, int count);

}  // namespace avisynth_c
