// ResampleAudio through libsoxr (very high quality, linear phase).
//
// libsoxr compensates its own filter delay: output sample 0 of a fresh stream lies at input
// time 0, so output m lies at input time m × in/out. The processor is kept positioned for
// sequential reads and fed fixed input blocks, so a stream's output does not depend on how
// it is read. A backward or far seek restarts the stream a warm-up before the wanted
// position, at an output position m0 whose input time m0 × in/out is a whole sample; the
// restarted stream is then in the same phase as an uninterrupted one and differs from it
// only by what the filter saw before the restart point (nothing after the warm-up).
// The stream never ends: past the input's end the child reads as silence, and the output is
// cut at the exact count.
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "avs/filters/audio_filters.h"
#include "avs/filters/audio_util.h"
#include "avs/core/limits.h"

namespace avs {

using namespace audio_detail;

namespace {

struct SoxrDeleter {
    void operator()(soxr_t s) const { soxr_delete(s); }
};
using SoxrPtr = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

class ResampleClip final : public Clip {
public:
    ResampleClip(PClip child, int64_t inRate, int64_t outRate, const VideoInfo& vi)
        : vi_(vi), child_(MakeConvertToFloat(child)), fifo_(vi.nchannels)
    {
        const int64_t g = std::gcd(inRate, outRate);
        inBlock_ = inRate / g;
        outBlock_ = outRate / g;
        const int ch = vi_.nchannels;
        soxr_error_t err = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
        soxr_.reset(soxr_create(double(inRate), double(outRate), unsigned(ch), &err, &io, &q, nullptr));
        if (!soxr_ || err) throw Error(std::string("ResampleAudio: ") + (err ? err : "cannot create the resampler"));

        // Input fed per step: about 16K output frames' worth, at least 64 input frames.
        feed_ = std::clamp<int64_t>(int64_t(16384.0 * double(inRate) / double(outRate)), 64, 65536);
        in_.resize(size_t(feed_ * ch));

        // The warm-up after a restart covers the filter several times over. The filter's
        // length shows as the stream's delay once some input has gone in.
        Feed();
        const double delay = soxr_delay(soxr_.get());
        warmup_ = int64_t(std::ceil(delay)) * 4 + 4096;
        Restart(0);
    }

    const VideoInfo& GetVideoInfo() const override { return vi_; }
    PVideoFrame GetFrame(int n) override { return child_->GetFrame(n); }

    void GetAudio(void* buf, int64_t start, int64_t count) override
    {
        ReadInside(buf, start, count, vi_.num_audio_samples, vi_, [&](uint8_t* dst, int64_t s, int64_t c) {
            const int ch = vi_.nchannels;
            while (c > 0) {
                Position(s);
                while (fifo_.end() <= s) Feed();
                const int64_t n = std::min(c, fifo_.end() - s);
                const float* src = fifo_.At(s);
                if (vi_.sample_type == SAMPLE_INT16) {
                    auto* out = reinterpret_cast<int16_t*>(dst);
                    for (int64_t i = 0; i < n * ch; ++i) {
                        const float v = std::nearbyint(src[i] * 32768.0f);
                        out[i] = int16_t(std::isnan(v) ? 0.0f : std::clamp(v, -32768.0f, 32767.0f));
                    }
                } else {
                    std::memcpy(dst, src, size_t(n * ch) * sizeof(float));
                }
                fifo_.DropBefore(s + n);
                dst += n * vi_.BytesPerAudioSample();
                s += n;
                c -= n;
            }
        });
    }

private:
    // Makes the FIFO able to deliver output frame `s` by continuing, skipping ahead or
    // restarting.
    void Position(int64_t s)
    {
        if (s >= fifo_.begin() && s < fifo_.end()) return;
        if (s >= fifo_.begin() && s - fifo_.end() <= 2 * warmup_ + 65536) {
            while (fifo_.end() <= s) {
                fifo_.DropBefore(fifo_.end());
                Feed();
            }
            fifo_.DropBefore(s);
            return;
        }
        Restart(s);
        while (fifo_.end() <= s) {
            fifo_.DropBefore(fifo_.end());
            Feed();
        }
        fifo_.DropBefore(s);
    }

    // A fresh stream starting at the output position on the phase grid a warm-up before s.
    void Restart(int64_t s)
    {
        soxr_clear(soxr_.get());
        int64_t m0 = s - warmup_;
        m0 = m0 <= 0 ? 0 : m0 / outBlock_ * outBlock_;
        fifo_.Reset(m0);
        inPos_ = m0 / outBlock_ * inBlock_;
    }

    // Feeds one input block and appends what comes out.
    void Feed()
    {
        child_->GetAudio(in_.data(), inPos_, feed_);
        inPos_ += feed_;
        size_t offset = 0;
        const size_t total = size_t(feed_);
        const int ch = vi_.nchannels;
        // Room for the block's share of output plus what the filter still held.
        const int64_t room = int64_t(double(feed_) * double(outBlock_) / double(inBlock_)) + 8192;
        while (offset < total) {
            float* out = fifo_.Grow(room);
            size_t idone = 0, odone = 0;
            soxr_error_t err = soxr_process(soxr_.get(), in_.data() + offset * size_t(ch), total - offset, &idone,
                                            out, size_t(room), &odone);
            fifo_.Commit(int64_t(odone));
            if (err) throw Error(std::string("ResampleAudio: ") + err);
            offset += idone;
            if (idone == 0 && odone == 0) break;
        }
    }

    VideoInfo vi_;
    PClip child_;
    SoxrPtr soxr_;
    FrameFifo fifo_;
    std::vector<float> in_;
    int64_t inBlock_ = 1, outBlock_ = 1;
    int64_t feed_ = 4096;
    int64_t warmup_ = 0;
    int64_t inPos_ = 0;
};

}  // namespace

int64_t ResampledCount(int64_t n, int64_t rate, int64_t den, int64_t oldRate)
{
    __extension__ typedef __int128 wide;
    const wide d = wide(den) * oldRate;
    return int64_t((wide(2) * n * rate + d) / (2 * d));
}

PClip MakeResampleAudio(const PClip& clip, int rate, int den)
{
    const VideoInfo& cvi = clip->GetVideoInfo();
    if (!cvi.HasAudio()) return clip;
    if (den <= 0) throw Error("ResampleAudio: denominator must be greater than 0");
    if (rate <= 0) throw Error("ResampleAudio: rate must be greater than 0");
    const int newRate = int((int64_t(rate) + den / 2) / den);
    if (newRate == cvi.audio_samples_per_second && den == 1) return clip;
    if (newRate <= 0) throw Error("ResampleAudio: rate must be greater than 0");
    if (newRate > kMaxSampleRate)
        throw Error("ResampleAudio: rate must be at most " + std::to_string(kMaxSampleRate));
    // Beyond a factor of 256 either way the filter libsoxr builds grows without bound in
    // time and memory; no conversion between real sample rates needs more.
    const long double ratio = (long double)rate / den / cvi.audio_samples_per_second;
    if (ratio > 256.0L || ratio < 1.0L / 256.0L)
        throw Error("ResampleAudio: the new rate must be within a factor of 256 of the old one");
    VideoInfo vi = cvi;
    vi.audio_samples_per_second = newRate;
    vi.num_audio_samples = CheckAudioLength(
        ResampledCount(cvi.num_audio_samples, rate, den, cvi.audio_samples_per_second), "ResampleAudio");
    vi.sample_type = cvi.sample_type == SAMPLE_INT16 ? SAMPLE_INT16 : SAMPLE_FLOAT;
    if (vi.num_audio_samples == cvi.num_audio_samples && vi.audio_samples_per_second == cvi.audio_samples_per_second)
        return clip;
    return std::make_shared<ResampleClip>(clip, int64_t(cvi.audio_samples_per_second) * den, rate, vi);
}

}  // namespace avs
