/*
 * Turns a clip's format into byte sizes, sample positions and buffers. An unknown sample type or
 * any pixel type but the two packed RGB ones yields a size of 0, not an error. An over-long track
 * and a failed picture allocation throw.
 */
#include "avs/core/clip.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "avs/core/limits.h"

namespace avs {

int VideoInfo::BytesPerChannelSample() const
{
    switch (sample_type) {
    case SAMPLE_INT8: return 1;
    case SAMPLE_INT16: return 2;
    case SAMPLE_INT24: return 3;
    case SAMPLE_INT32: return 4;
    case SAMPLE_FLOAT: return 4;
    default: return 0;
    }
}

int64_t VideoInfo::AudioSamplesFromFrames(int64_t frames) const
{
    if (!HasVideo() || fps_numerator == 0) return 0;
    // 128-bit: frame count times rate times denominator can pass 2^63.
    __extension__ typedef __int128 wide;
    // Multiplies before dividing, so the fraction is cut once: frame 1 at 30000/1001 fps and 48000
    // Hz gives 1601.6, stored as 1601.
    const wide s = wide(frames) * audio_samples_per_second * fps_denominator / fps_numerator;
    // Saturated, so that a caller's length check sees a too-long track, not a wrapped one.
    if (s > wide(std::numeric_limits<int64_t>::max())) return std::numeric_limits<int64_t>::max();
    if (s < wide(std::numeric_limits<int64_t>::min())) return std::numeric_limits<int64_t>::min();
    return int64_t(s);
}

int64_t CheckAudioLength(int64_t samples, const char* who)
{
    if (samples > kMaxAudioSamples)
        throw Error(std::string(who) + ": the audio would be longer than 2^40 samples (" +
                    std::to_string(samples) + " asked for)");
    return samples;
}

int VideoInfo::RowSize() const
{
    if (pixel_type == CS_BGR24) return width * 3;
    if (pixel_type == CS_BGR32) return width * 4;
    return 0;
}

VideoFrame::VideoFrame(int rowSize, int height) : rowSize_(rowSize), height_(height)
{
    // Rounds up to a multiple of 16: 1926 bytes become 1936.
    pitch_ = (rowSize + 15) & ~15;
    if (pitch_ < 16) pitch_ = 16;
    size_t bytes = size_t(pitch_) * size_t(height > 0 ? height : 1);
    // The size is rounded up to 64 because aligned_alloc wants a multiple of the alignment.
    data_ = static_cast<uint8_t*>(std::aligned_alloc(64, (bytes + 63) & ~size_t(63)));
    if (!data_) throw std::bad_alloc();
}

VideoFrame::~VideoFrame() { std::free(data_); }

void FillSilence(void* buf, int64_t count, const VideoInfo& vi)
{
    if (count <= 0) return;
    const size_t bytes = size_t(count) * size_t(vi.BytesPerAudioSample());
    // Unsigned 8-bit audio is silent at 128; for the other types, float included, zero bytes are
    // zero.
    std::memset(buf, vi.sample_type == SAMPLE_INT8 ? 0x80 : 0, bytes);
}

}  // namespace avs
