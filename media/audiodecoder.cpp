/*
 * Decodes a sound file to interleaved stereo floats in 16-bit units, one block at a time. When the
 * rates agree, Read passes ReadSource's frames straight to the caller. Otherwise it scales them
 * down, feeds them to the SDL stream until enough output is waiting or the source ends, and scales
 * the result back up. Seek resets file position and resampler together, so the next Read starts
 * cleanly there.
 */
#include "media/audiodecoder.h"

#include <SDL.h>
#include <sndfile.h>

#include <algorithm>

namespace {

constexpr int BlockFrames = 2048;
// Floats cross the resampler normalised (SDL expects -1 … 1); 32768 is a power of two, so
// the scaling itself is exact.
constexpr float Scale = 32768.0f;

}  // namespace

std::unique_ptr<AudioDecoder> AudioDecoder::Open(const std::string& path, int outputRate)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return nullptr;
    std::unique_ptr<AudioDecoder> d(new AudioDecoder);
    d->file_ = file;  // owned from here on
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0)
        return nullptr;
    d->rate_ = info.samplerate;
    d->channels_ = info.channels;
    d->frames_ = info.frames;
    if (info.samplerate != outputRate) {
        d->resampler_ = SDL_NewAudioStream(AUDIO_F32SYS, 2, info.samplerate, AUDIO_F32SYS, 2, outputRate);
        if (d->resampler_ == nullptr)
            return nullptr;
    }
    d->raw_.resize(size_t(BlockFrames) * size_t(info.channels));
    d->block_.resize(size_t(BlockFrames) * 2);
    return d;
}

AudioDecoder::~AudioDecoder()
{
    if (resampler_ != nullptr)
        SDL_FreeAudioStream(resampler_);
    if (file_ != nullptr)
        sf_close(file_);
}

void AudioDecoder::Seek(int64_t frame)
{
    frame = std::clamp<int64_t>(frame, 0, frames_);
    sf_seek(file_, sf_count_t(frame), SEEK_SET);
    // Input still buffered belongs to the old position and would be heard after the jump.
    if (resampler_ != nullptr)
        SDL_AudioStreamClear(resampler_);
    sourceDone_ = false;
}

int AudioDecoder::ReadSource(float* out, int max)
{
    // raw_ holds one block, so at the file's own rate a request for 5000 frames yields at most
    // 2048; a short count is not the end.
    const int want = std::min(max, BlockFrames);
    const auto got = int(sf_readf_short(file_, raw_.data(), want));
    const int c = channels_;
    for (int i = 0; i < got; ++i) {
        const int16_t* in = raw_.data() + size_t(i) * size_t(c);
        out[2 * i] = float(in[0]);
        // Mono goes to both sides; of more than two channels only the first two are kept.
        out[2 * i + 1] = float(c == 1 ? in[0] : in[1]);
    }
    return std::max(got, 0);
}

int AudioDecoder::Read(float* out, int max)
{
    if (max <= 0)
        return 0;
    if (resampler_ == nullptr)
        return ReadSource(out, max);

    // Eight bytes per stereo frame: 100 frames ask for 800 bytes.
    const int wantBytes = max * 2 * int(sizeof(float));
    while (!sourceDone_ && SDL_AudioStreamAvailable(resampler_) < wantBytes) {
        const int got = ReadSource(block_.data(), BlockFrames);
        if (got == 0) {
            // The resampler holds back a tail while it expects more input; without the flush the
            // last frames would never come out.
            SDL_AudioStreamFlush(resampler_);
            sourceDone_ = true;
            break;
        }
        for (int i = 0; i < 2 * got; ++i)
            block_[size_t(i)] /= Scale;
        if (SDL_AudioStreamPut(resampler_, block_.data(), got * 2 * int(sizeof(float))) != 0) {
            sourceDone_ = true;  // out of memory: end the stream rather than spin
            break;
        }
    }
    const int bytes = SDL_AudioStreamGet(resampler_, out, wantBytes);
    const int frames = bytes > 0 ? bytes / (2 * int(sizeof(float))) : 0;
    for (int i = 0; i < 2 * frames; ++i)
        out[i] *= Scale;
    return frames;
}
