// The clip model: video info, frames and random-access audio, as the frame server has them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "avs/core/value.h"

namespace avs {

// Sample types, with the frame server's values.
enum SampleType : int {
    SAMPLE_INT8 = 1,   // unsigned, 128 is zero
    SAMPLE_INT16 = 2,
    SAMPLE_INT24 = 4,  // packed 3 bytes, little-endian
    SAMPLE_INT32 = 8,
    SAMPLE_FLOAT = 16,
};

// Pixel types, with the frame server's values.
enum PixelType : int {
    CS_BGR = 1 << 28,
    CS_YUV = 1 << 29,
    CS_INTERLEAVED = 1 << 2,
    CS_PLANAR = 1 << 3,
    CS_BGR24 = 1 << 0 | CS_BGR | CS_INTERLEAVED,
    CS_BGR32 = 1 << 1 | CS_BGR | CS_INTERLEAVED,
    CS_YUY2 = 1 << 2 | CS_YUV | CS_INTERLEAVED,
    CS_YV12 = 1 << 3 | CS_YUV | CS_PLANAR,
};

struct VideoInfo {
    int width = 0;
    int height = 0;
    unsigned fps_numerator = 0;
    unsigned fps_denominator = 0;
    int num_frames = 0;
    int pixel_type = 0;
    int audio_samples_per_second = 0;
    int sample_type = 0;
    int64_t num_audio_samples = 0;
    int nchannels = 0;

    bool HasVideo() const { return width != 0; }
    bool HasAudio() const { return audio_samples_per_second != 0; }
    // Bytes of one sample of one channel (0 without audio).
    int BytesPerChannelSample() const;
    // Bytes of one sample frame: all channels.
    int BytesPerAudioSample() const { return BytesPerChannelSample() * nchannels; }
    // S(f): audio samples before frame f; 0 without video or with fps_numerator 0.
    int64_t AudioSamplesFromFrames(int64_t frames) const;
    // Bytes per pixel row of packed RGB formats (3 or 4 times width), 0 otherwise.
    int RowSize() const;
};

// One picture. Packed RGB is stored bottom-up: the first row in memory is the bottom row.
// The buffer is owned by the frame; the pitch is the row size rounded up to 16 or more.
class VideoFrame {
public:
    VideoFrame(int rowSize, int height);
    ~VideoFrame();
    VideoFrame(const VideoFrame&) = delete;
    VideoFrame& operator=(const VideoFrame&) = delete;

    int GetPitch() const { return pitch_; }
    int GetRowSize() const { return rowSize_; }
    int GetHeight() const { return height_; }
    const uint8_t* GetReadPtr() const { return data_; }
    uint8_t* GetWritePtr() { return data_; }

private:
    int rowSize_;
    int height_;
    int pitch_;
    uint8_t* data_;
};
using PVideoFrame = std::shared_ptr<VideoFrame>;

// Where a clip's picture comes from when it is a video file's own, unchanged: frame n of
// the clip is the n-th picture, in presentation order, of the file's first video track, at
// the file's own frame rate. A player can then show the file itself beside the clip's audio.
struct VideoFileOrigin {
    std::string path;  // absolute; empty: the engine makes, trims, joins or retimes the picture
};

// A clip. Threading: the calls on one clip (and on the clips it was made from) come from
// one thread at a time; a caller that shares a clip between threads serialises its calls
// itself (the preview player's audio protocol holds a lock for that). This is the one rule
// for every clip; an implementation that locks more inside gives callers no more than it.
class Clip {
public:
    virtual ~Clip() = default;
    virtual const VideoInfo& GetVideoInfo() const = 0;
    // Frame n; n outside [0, num_frames) gives the nearest frame. Throws avs::Error,
    // also for a clip without video.
    virtual PVideoFrame GetFrame(int n) = 0;
    // Writes `count` sample frames from `start`, channels interleaved, in the clip's own
    // sample type. Positions outside [0, num_audio_samples) read as the format's zero
    // level. Throws avs::Error.
    virtual void GetAudio(void* buf, int64_t start, int64_t count) = 0;
    // The file whose video this clip shows unchanged, or an empty path (the default: any
    // clip that makes, trims, joins or retimes pictures). Cheap: opens nothing.
    virtual VideoFileOrigin VideoOrigin() { return {}; }
};

// Writes `count` sample frames of silence (the format's zero level) for `vi`.
void FillSilence(void* buf, int64_t count, const VideoInfo& vi);

// Base for clips that only change some of their child's properties.
class FilterClip : public Clip {
public:
    explicit FilterClip(PClip child) : child_(std::move(child)), vi_(child_->GetVideoInfo()) {}
    const VideoInfo& GetVideoInfo() const override { return vi_; }
    PVideoFrame GetFrame(int n) override { return child_->GetFrame(n); }
    void GetAudio(void* buf, int64_t start, int64_t count) override { child_->GetAudio(buf, start, count); }
    // The child's origin while this clip keeps the child's frames and their timing (a
    // filter that changes them must override GetFrame and this).
    VideoFileOrigin VideoOrigin() override
    {
        const VideoInfo& c = child_->GetVideoInfo();
        if (c.num_frames != vi_.num_frames || c.fps_numerator != vi_.fps_numerator ||
            c.fps_denominator != vi_.fps_denominator || c.width != vi_.width || c.height != vi_.height)
            return {};
        return child_->VideoOrigin();
    }

protected:
    PClip child_;
    VideoInfo vi_;
};

}  // namespace avs
