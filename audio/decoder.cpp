#include "audio/decoder.h"

#include <soxr.h>

#include <algorithm>
#include <utility>

namespace audio {

namespace {

constexpr int BlockFrames = 2048;

}  // namespace

std::unique_ptr<Decoder> Decoder::Open(const std::string& path, int outputRate)
{
    soundfile::Reader file = soundfile::Reader::Open(path, nullptr);
    if (!file || outputRate < 1)
        return nullptr;
    const soundfile::Format info = file.format();
    std::unique_ptr<Decoder> d(new Decoder);
    d->file_ = std::move(file);
    d->rate_ = info.rate;
    d->channels_ = info.channels;
    d->frames_ = info.frames;
    if (info.rate != outputRate) {
        // Floats in and out, not normalised: the filter is linear, so the 16-bit scale
        // passes through unchanged. One thread: the decoder thread is the only user.
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_error_t error = nullptr;
        d->resampler_ = soxr_create(double(info.rate), double(outputRate), 2, &error, &io, &quality, &runtime);
        if (d->resampler_ == nullptr || error != nullptr)
            return nullptr;
    }
    d->raw_.resize(size_t(BlockFrames) * size_t(info.channels));
    d->block_.resize(size_t(BlockFrames) * 2);
    return d;
}

Decoder::~Decoder()
{
    if (resampler_ != nullptr)
        soxr_delete(resampler_);
}

void Decoder::Seek(int64_t frame)
{
    frame = std::clamp<int64_t>(frame, 0, frames_);
    file_.Seek(frame);
    if (resampler_ != nullptr)
        soxr_clear(resampler_);  // a fresh start: no history, no delay carried over
    sourceDone_ = false;
    blockAt_ = blockFrames_ = 0;
}

int Decoder::ReadSource(float* out, int max)
{
    const int want = std::min(max, BlockFrames);
    const auto got = int(file_.ReadShorts(raw_.data(), want));
    const int c = channels_;
    for (int i = 0; i < got; ++i) {
        const int16_t* in = raw_.data() + size_t(i) * size_t(c);
        out[2 * i] = float(in[0]);
        out[2 * i + 1] = float(c == 1 ? in[0] : in[1]);
    }
    return std::max(got, 0);
}

int Decoder::Read(float* out, int max)
{
    if (max <= 0)
        return 0;
    if (resampler_ == nullptr)
        return ReadSource(out, max);

    int done = 0;
    while (done < max) {
        if (!sourceDone_ && blockAt_ == blockFrames_) {
            blockAt_ = 0;
            blockFrames_ = ReadSource(block_.data(), BlockFrames);
            sourceDone_ = blockFrames_ == 0;
        }
        // After the file's end, a null input drains what the filter still holds.
        const float* in = sourceDone_ ? nullptr : block_.data() + size_t(blockAt_) * 2;
        const size_t inFrames = sourceDone_ ? 0 : size_t(blockFrames_ - blockAt_);
        size_t taken = 0, made = 0;
        if (soxr_process(resampler_, in, inFrames, &taken, out + size_t(done) * 2, size_t(max - done), &made) != nullptr)
            break;  // out of memory in the filter: end the stream rather than spin
        blockAt_ += int(taken);
        done += int(made);
        if (sourceDone_ && made == 0)
            break;  // drained: the end
    }
    return done;
}

}  // namespace audio
