// Helpers shared by the audio clips: range splitting, sample access, a FIFO of produced
// samples. Internal to avs/filters/audio_*.cpp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "avs/core/clip.h"

namespace avs::audio_detail {

// Writes silence for the parts of [start, start+count) outside [0, total) and calls
// read(dst, s, c) once for the part inside (if any), dst pointing at its place in buf.
template <class Read>
void ReadInside(void* buf, int64_t start, int64_t count, int64_t total, const VideoInfo& vi, Read&& read)
{
    if (count <= 0) return;
    const int64_t bps = vi.BytesPerAudioSample();
    auto* out = static_cast<uint8_t*>(buf);
    const int64_t end = start + count;
    const int64_t s = std::clamp<int64_t>(start, 0, std::max<int64_t>(total, 0));
    const int64_t e = std::clamp<int64_t>(end, s, std::max<int64_t>(total, 0));
    if (e <= s) {
        FillSilence(out, count, vi);
        return;
    }
    if (s > start) FillSilence(out, s - start, vi);
    read(out + (s - start) * bps, s, e - s);
    if (end > e) FillSilence(out + (e - start) * bps, end - e, vi);
}

// Clips without pictures report that as an error from GetFrame.
[[noreturn]] void ThrowNoVideo();

inline int32_t Read24(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
}

inline void Write24(uint8_t* p, int32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
}

// Converts `n` single-channel samples of `type` to float.
void ToFloat(const void* src, int type, float* dst, int64_t n);
// The other way: `n` float samples written as `type`, integers rounded to nearest and
// saturated (1.0 is full scale: 32768 for 16-bit, saturated to 32767), floats as they are.
void FromFloat(const float* src, int type, void* dst, int64_t n);

// A FIFO of interleaved float sample frames produced by a stateful processor, addressed by
// the global output position of its first frame.
class FrameFifo {
public:
    explicit FrameFifo(int channels) : ch_(channels) {}
    int64_t begin() const { return begin_; }
    int64_t end() const { return begin_ + count(); }
    int64_t count() const { return int64_t(data_.size() - head_) / ch_; }
    void Reset(int64_t position)
    {
        data_.clear();
        head_ = 0;
        begin_ = position;
    }
    // Space for `frames` more frames at the end; call Commit with how many were written.
    float* Grow(int64_t frames)
    {
        Compact();
        used_ = data_.size();
        data_.resize(used_ + size_t(frames * ch_));
        return data_.data() + used_;
    }
    void Commit(int64_t frames) { data_.resize(used_ + size_t(frames * ch_)); }
    // Drops frames before `position`.
    void DropBefore(int64_t position)
    {
        const int64_t n = std::clamp<int64_t>(position - begin_, 0, count());
        head_ += size_t(n * ch_);
        begin_ += n;
    }
    const float* At(int64_t position) const { return data_.data() + head_ + size_t((position - begin_) * ch_); }

private:
    void Compact()
    {
        if (head_ == 0) return;
        data_.erase(data_.begin(), data_.begin() + std::ptrdiff_t(head_));
        head_ = 0;
    }
    int ch_;
    std::vector<float> data_;
    size_t head_ = 0;
    size_t used_ = 0;
    int64_t begin_ = 0;
};

}  // namespace avs::audio_detail
