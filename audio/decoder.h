// One audio file decoded for the output: soundfile::Reader reads it as 16-bit samples, which
// are mapped to stereo and, when the file's rate differs from the output's, resampled by
// libsoxr.
//
// Rate conversion is exact in length: the first n frames of the file become the first
// n × outputRate / fileRate frames of the output (soxr's delay is compensated), however the
// reads are split. So output frame k is heard at file frame k × fileRate / outputRate, and a
// position derived that way keeps its place over any length of playing.
//
// Not thread-safe: after construction one thread at a time uses it (the output's decoder
// thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "soundfile/reader.h"

struct soxr;

namespace audio {

class Decoder {
public:
    // nullptr when `path` cannot be opened or decoded as audio (also for a FIFO, a device or
    // a folder, no channels, no rate, or rates the resampler refuses).
    static std::unique_ptr<Decoder> Open(const std::string& path, int outputRate);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    int rate() const { return rate_; }
    int channels() const { return channels_; }
    int64_t frames() const { return frames_; }  // length in the file's sample frames

    // Next decoding starts at the file's sample frame `frame` (clamped to 0 … frames()),
    // as if the file began there.
    void Seek(int64_t frame);
    // Up to `max` output frames (interleaved stereo, in 16-bit sample units: -32768 …
    // 32767, not normalised; resampled values may overshoot that range and are clipped by
    // the mix) into `out`; 0 only at the end of the file. At the file's own rate every value
    // is exactly the file's 16-bit sample.
    int Read(float* out, int max);

private:
    Decoder() = default;
    int ReadSource(float* out, int max);  // stereo frames at the file's rate

    soundfile::Reader file_;
    soxr* resampler_ = nullptr;  // only when the rates differ
    int rate_ = 0;
    int channels_ = 0;
    int64_t frames_ = 0;
    bool sourceDone_ = false;    // the file's end was reached: the resampler is being drained
    std::vector<int16_t> raw_;   // one block of the file's frames
    std::vector<float> block_;   // the same block as stereo floats
    int blockAt_ = 0;            // frames of block_ the resampler has taken
    int blockFrames_ = 0;        // frames in block_
};

}  // namespace audio
