// TimeStretch through SoundTouch with its default settings.
//
// Alignment: SoundTouch 2.x starts a stream so that output sample 0 lies at input time 0 (the
// rate transposer is pre-filled with its own latency, the tempo changer skips its initial
// overlap). The pre-fill is sized for the channel count the transposer had when it was
// cleared, so the processor is cleared once more after the channels are set; without that,
// mono output lags by 33 samples and six channels lead by 22. With only rate or pitch
// changed, output m then lies at input time m × speed to a few hundredths of a millisecond.
// With tempo changed, the tempo changer copies whole sequences (about 70 ms) and chooses
// their joins by correlation inside its seek window, so single events move by up to about
// half that window (±10 ms) around their ideal time; that is the algorithm, not drift.
//
// Positioning as in ResampleAudio: kept for sequential reads, fed fixed input blocks, a
// backward or far seek restarts a warm-up before the wanted position (from the very start
// when that is near, which reproduces the uninterrupted output exactly).
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "avs/audio_filters.h"
#include "avs/audio_util.h"

namespace avs {

using namespace audio_detail;

namespace {

constexpr int64_t kFeed = 4096;  // input frames per step

class StretchClip final : public Clip {
public:
    StretchClip(PClip child, double tempo, double rate, double pitch, const VideoInfo& vi)
        : vi_(vi), child_(MakeConvertToFloat(child)), fifo_(vi.nchannels), tempo_(tempo), rate_(rate), pitch_(pitch)
    {
        speed_ = (long double)(tempo / 100.0) * (long double)(rate / 100.0);
        in_.resize(size_t(kFeed * vi_.nchannels));
        Setup();
        warmup_ = int64_t(vi_.audio_samples_per_second) / 4 + 2 * int64_t(st_.getSetting(SETTING_INITIAL_LATENCY));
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
                std::memcpy(dst, fifo_.At(s), size_t(n * ch) * sizeof(float));
                fifo_.DropBefore(s + n);
                dst += n * ch * int64_t(sizeof(float));
                s += n;
                c -= n;
            }
        });
    }

private:
    void Setup()
    {
        try {
            st_.setSampleRate(unsigned(vi_.audio_samples_per_second));
            st_.setChannels(unsigned(vi_.nchannels));
            st_.setTempo(tempo_ / 100.0);
            st_.setRate(rate_ / 100.0);
            st_.setPitch(pitch_ / 100.0);
            st_.clear();  // re-primes the transposer for the channel count just set
        } catch (const std::exception& e) {
            throw Error(std::string("TimeStretch: ") + e.what());
        }
        fifo_.Reset(0);
        inPos_ = 0;
    }

    void Position(int64_t s)
    {
        if (s >= fifo_.begin() && s < fifo_.end()) return;
        if (!(s >= fifo_.begin() && s - fifo_.end() <= 2 * warmup_ + 65536)) Restart(s);
        while (fifo_.end() <= s) {
            fifo_.DropBefore(fifo_.end());
            Feed();
        }
        fifo_.DropBefore(s);
    }

    void Restart(int64_t s)
    {
        st_.clear();
        int64_t m0 = s - warmup_;
        if (m0 <= 0) {
            fifo_.Reset(0);
            inPos_ = 0;
            return;
        }
        // Output m0 lies at input time m0 × speed; start the input at the nearest sample.
        fifo_.Reset(m0);
        inPos_ = int64_t(std::nearbyint((long double)m0 * speed_));
    }

    void Feed()
    {
        child_->GetAudio(in_.data(), inPos_, kFeed);
        inPos_ += kFeed;
        try {
            st_.putSamples(in_.data(), unsigned(kFeed));
            for (;;) {
                const unsigned avail = st_.numSamples();
                if (avail == 0) break;
                float* out = fifo_.Grow(avail);
                const unsigned got = st_.receiveSamples(out, avail);
                fifo_.Commit(got);
                if (got == 0) break;
            }
        } catch (const std::exception& e) {
            throw Error(std::string("TimeStretch: ") + e.what());
        }
    }

    VideoInfo vi_;
    PClip child_;
    soundtouch::SoundTouch st_;
    FrameFifo fifo_;
    double tempo_, rate_, pitch_;
    long double speed_ = 1;
    std::vector<float> in_;
    int64_t warmup_ = 0;
    int64_t inPos_ = 0;
};

}  // namespace

int64_t StretchedCount(int64_t n, double tempo, double rate)
{
    const double v = double(n) / ((tempo / 100.0) * (rate / 100.0));
    if (!std::isfinite(v) || v < 0) return 0;
    return int64_t(v);
}

PClip MakeTimeStretch(const PClip& clip, double tempo, double rate, double pitch)
{
    const VideoInfo& cvi = clip->GetVideoInfo();
    if (!cvi.HasAudio()) throw Error("Input clip does not have audio.");
    if (!(tempo > 0) || !(rate > 0) || !(pitch > 0) || !std::isfinite(tempo) || !std::isfinite(rate) ||
        !std::isfinite(pitch))
        throw Error("TimeStretch: tempo, rate and pitch must be greater than 0");
    if (cvi.nchannels > 16) throw Error("TimeStretch: at most 16 channels are supported");
    if (cvi.audio_samples_per_second > 192000) throw Error("TimeStretch: at most 192000 Hz are supported");
    VideoInfo vi = cvi;
    vi.sample_type = SAMPLE_FLOAT;
    vi.num_audio_samples = StretchedCount(cvi.num_audio_samples, tempo, rate);
    return std::make_shared<StretchClip>(clip, tempo, rate, pitch, vi);
}

}  // namespace avs
