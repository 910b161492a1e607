/* The engine's C interface: the interface-version-2 subset of the frame server's C calls
 * that Framewright uses. Usable from C and C++. No call throws; failures are reported
 * through error values, null results or -1, with their text as described per call.
 *
 * Ownership in short:
 *  - A clip value ('c') holds one reference to its clip: release it once with
 *    avs_release_value. Values of other types own nothing and need no release (releasing
 *    them is harmless).
 *  - avs_take_clip gives a clip handle with a reference of its own: avs_release_clip.
 *  - Strings, error texts and arrays that the engine returns are kept in bounded pools, so
 *    that an environment used for hours does not grow: a returned text stays valid until
 *    4096 further distinct texts have been returned (the same text again is the same
 *    pointer and counts as new), an array until 256 further arrays have been returned,
 *    and at most until the environment is deleted. Copy what must live longer. Strings
 *    passed in are copied during the call.
 *  - Frames from avs_get_frame: avs_release_video_frame.
 * Clips and frames stay usable after their environment is deleted.
 */
#ifndef FRAMEWRIGHT_AVS_AVISYNTH_C_H
#define FRAMEWRIGHT_AVS_AVISYNTH_C_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AVISYNTH_INTERFACE_VERSION 2

enum {
    AVS_SAMPLE_INT8 = 1,
    AVS_SAMPLE_INT16 = 2,
    AVS_SAMPLE_INT24 = 4,
    AVS_SAMPLE_INT32 = 8,
    AVS_SAMPLE_FLOAT = 16
};

enum {
    AVS_CS_BGR = 1 << 28,
    AVS_CS_YUV = 1 << 29,
    AVS_CS_INTERLEAVED = 1 << 2,
    AVS_CS_PLANAR = 1 << 3,
    AVS_CS_BGR24 = 1 << 0 | AVS_CS_BGR | AVS_CS_INTERLEAVED,
    AVS_CS_BGR32 = 1 << 1 | AVS_CS_BGR | AVS_CS_INTERLEAVED,
    AVS_CS_YUY2 = 1 << 2 | AVS_CS_YUV | AVS_CS_INTERLEAVED,
    AVS_CS_YV12 = 1 << 3 | AVS_CS_YUV | AVS_CS_PLANAR
};

typedef struct AVS_ScriptEnvironment AVS_ScriptEnvironment;
typedef struct AVS_Clip AVS_Clip;

/* A tagged value. `type` is one of the characters
 *   'v' void, 'c' clip, 'b' bool, 'i' int, 'f' float, 's' string, 'a' array, 'e' error;
 * `array_size` counts the elements of an array. On 64-bit systems the payload is 8 bytes
 * (a pointer), the whole value 16. Floats are carried as doubles, as the script has them. */
typedef struct AVS_Value {
    short type;
    short array_size;
    union {
        void* clip;                    /* 'c': the engine's clip reference */
        char boolean;                  /* 'b': 0 false, 1 true */
        int integer;                   /* 'i' */
        double floating_pt;            /* 'f' */
        const char* string;            /* 's', and 'e' (the error text) */
        const struct AVS_Value* array; /* 'a': array_size contiguous values */
    } d;
} AVS_Value;

typedef struct AVS_VideoInfo {
    int width, height;  /* 0 width: no video */
    unsigned fps_numerator, fps_denominator;
    int num_frames;
    int pixel_type;     /* AVS_CS_... */
    int audio_samples_per_second;  /* 0: no audio */
    int sample_type;    /* AVS_SAMPLE_... */
    int64_t num_audio_samples;
    int nchannels;
} AVS_VideoInfo;

typedef struct AVS_VideoFrameBuffer {
    unsigned char* data;
    int data_size;
} AVS_VideoFrameBuffer;

/* One frame: the pixels start at vfb->data + offset; rows are `pitch` bytes apart (packed
 * RGB is stored bottom-up) and `row_size` bytes long. Read through the accessors below. */
typedef struct AVS_VideoFrame {
    AVS_VideoFrameBuffer* vfb;
    int offset, pitch, row_size, height;
} AVS_VideoFrame;

/* -- environment -- */

/* A new environment, or null when `version` is above AVISYNTH_INTERFACE_VERSION or the
 * engine cannot start. */
AVS_ScriptEnvironment* avs_create_script_environment(int version);
/* Deletes the environment; texts it returned become invalid. Null is ignored. */
void avs_delete_script_environment(AVS_ScriptEnvironment* env);
/* The text of the environment's last failure (not cleared by success), or null. Valid
 * until the next failure or the environment's deletion. */
const char* avs_get_error(AVS_ScriptEnvironment* env);
/* 1 when a function of that name (any case) exists, else 0. */
int avs_function_exists(AVS_ScriptEnvironment* env, const char* name);

/* Calls a function. `args` is the one argument, or an array value holding the arguments
 * ('v' alone: no arguments). `arg_names` is null (all positional) or holds one entry per
 * argument, null marking a positional one. Unknown function or arguments that fit no
 * signature: an 'e' value with the text "Function Not Found"; any other failure: an 'e'
 * value with the failure's text. */
AVS_Value avs_invoke(AVS_ScriptEnvironment* env, const char* name, AVS_Value args, const char** arg_names);

/* -- values -- */

AVS_Value avs_void(void);
AVS_Value avs_new_value_bool(int v);
AVS_Value avs_new_value_int(int v);
AVS_Value avs_new_value_float(double v);
/* Keeps the pointer: the text must stay valid while the value is used. */
AVS_Value avs_new_value_string(const char* v);
/* Keeps the pointer: the elements must stay valid while the value is used. */
AVS_Value avs_new_value_array(const AVS_Value* v, int size);
/* A clip value with a reference of its own (release it with avs_release_value). */
AVS_Value avs_new_value_clip(AVS_Clip* clip);
/* Copies `src` into `*dest`, adding a reference for a clip value. */
void avs_copy_value(AVS_Value* dest, AVS_Value src);
/* Drops the reference a clip value holds; other types hold nothing. Array values do not
 * release their elements: each element is released by whoever made it. */
void avs_release_value(AVS_Value v);

int avs_is_error(AVS_Value v);
/* The error text of an 'e' value, else null. */
const char* avs_as_error(AVS_Value v);

/* -- clips -- */

/* A clip handle from a clip value, with a reference of its own; null for another type
 * (the environment's error text says why). */
AVS_Clip* avs_take_clip(AVS_Value v, AVS_ScriptEnvironment* env);
void avs_release_clip(AVS_Clip* clip);
/* Owned by the clip. */
const AVS_VideoInfo* avs_get_video_info(AVS_Clip* clip);
/* The text of the clip's last failed call, or null when its last call succeeded. */
const char* avs_clip_get_error(AVS_Clip* clip);
/* Frame n, or null on failure (avs_clip_get_error). */
AVS_VideoFrame* avs_get_frame(AVS_Clip* clip, int n);
void avs_release_video_frame(AVS_VideoFrame* frame);
/* `count` sample frames from `start`, channels interleaved, in the clip's sample type:
 * 0, or -1 on failure (avs_clip_get_error). */
int avs_get_audio(AVS_Clip* clip, void* buf, int64_t start, int64_t count);

/* -- frames -- */

int avs_get_pitch(const AVS_VideoFrame* frame);
int avs_get_row_size(const AVS_VideoFrame* frame);
int avs_get_height(const AVS_VideoFrame* frame);
const unsigned char* avs_get_read_ptr(const AVS_VideoFrame* frame);

/* Copies `height` rows of `row_size` bytes, stepping each pointer by its pitch (negative
 * pitches walk upwards). The areas must not overlap. */
void avs_bit_blt(AVS_ScriptEnvironment* env, unsigned char* dst, int dst_pitch, const unsigned char* src,
                 int src_pitch, int row_size, int height);

#ifdef __cplusplus
}
#endif

#endif
