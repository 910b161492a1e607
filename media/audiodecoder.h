// One audio file decoded for the output: libsndfile reads it as 16-bit samples, which are
// mapped to stereo and, when the file's rate differs from the output's, resampled.
// Not thread-safe: after construction one thread at a time uses it (the mixer's decoder
// thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sf_private_tag;
struct _SDL_AudioStream;

class AudioDecoder {
public:
    // nullptr when `path` cannot be opened or decoded as audio (also for no channels, no
    // rate, or a rate or channel count the resampler refuses).
    static std::unique_ptr<AudioDecoder> Open(const std::string& path, int outputRate);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    int rate() const { return rate_; }
    int channels() const { return channels_; }
    int64_t frames() const { return frames_; }  // length in the file's sample frames

    // Next decoding starts at the file's sample frame `frame` (0 … frames()).
    void Seek(int64_t frame);
    // Up to `max` output frames (interleaved stereo, in 16-bit sample units: -32768 …
    // 32767, not normalised) into `out`; 0 only at the end of the file. At the file's own
    // rate every value is exactly the file's 16-bit sample.
    int Read(float* out, int max);

private:
    AudioDecoder() = default;
    int ReadSource(float* out, int max);  // stereo frames at the file's rate
    sf_private_tag* file_ = nullptr;
    _SDL_AudioStream* resampler_ = nullptr;  // only when the rates differ
    int rate_ = 0;
    int channels_ = 0;
    int64_t frames_ = 0;
    bool sourceDone_ = false;                // resampler flushed after the file's end
    std::vector<int16_t> raw_;               // one block of the file's frames
    std::vector<float> block_;               // the same block as stereo floats
};
