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
// SoundTouch puts the first sample of each sequence at its nominal time; inside a sequence
// the sound runs at its original speed, so the sequence's middle lands early when slowing
// down and late when speeding up, by L/2 × (1 − t)/t output samples (L: the nominal output
// sequence, t: the stretcher's tempo). The output is shifted by that constant, so that
// middles, not starts, lie at their nominal times: at 48 kHz, t = 0.95904 (25 -> 23.976 fps),
// L = 3216 and the output is delayed by 69 samples (1.4 ms); measured on clicks, the mean
// offset goes from -1.9 ms to under 0.5 ms. What stays is the choice of joins, which on
// noise adds a further -5..+5 ms that depends on the sound and so is not compensated.
//
// Positioning as in ResampleAudio: kept for sequential reads, fed fixed input blocks, a
// backward or far seek restarts a warm-up before the wanted position (from the very start
// when that is near, which reproduces the uninterrupted output exactly).
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <stdexcept>

#include "avs/filters/audio_filters.h"
#include "avs/filters/audio_util.h"
#include "avs/core/limits.h"

namespace avs {

using namespace audio_detail;

namespace {

constexpr int64_t kFeed = 4096;  // input frames per step at normal speeds

class StretchClip final : public Clip {
public:
    StretchClip(PClip child, double tempo, double rate, double pitch, const VideoInfo& vi)
        : vi_(vi), child_(MakeConvertToFloat(child)), fifo_(vi.nchannels), tempo_(tempo), rate_(rate), pitch_(pitch)
    {
        speed_ = (long double)(tempo / 100.0) * (long double)(rate / 100.0);
        // SoundTouch grows its output buffer to the exact size each new sequence needs, copying
        // it every time, so a step whose output is many times its input costs the square of
        // that output (tempo=10 and rate=10 on 15 channels: 38 s for 0.05 s of sound). Such a
        // step is shortened to give about as much output as a step at normal speed; up to
        // twice the input, the step, and so the output, stays as it always was.
        const long double expansion = 1.0L / speed_;
        feed_ = expansion > 2 ? std::max<int64_t>(16, int64_t(2.0L * kFeed / expansion)) : kFeed;
        in_.resize(size_t(kFeed * vi_.nchannels));
        Setup();
        warmup_ = int64_t(vi_.audio_samples_per_second) / 4 + 2 * int64_t(st_.getSetting(SETTING_INITIAL_LATENCY));
        // Sequence middles at their nominal times (see the top of this file). The nominal
        // output sequence is already counted in output samples, whichever side of the
        // stretcher the transposer runs on.
        const double t = (tempo_ / 100.0) / (pitch_ / 100.0);
        const double sequence = double(st_.getSetting(SETTING_NOMINAL_OUTPUT_SEQUENCE));
        shift_ = int64_t(std::llround(sequence * (1.0 - t) / (2.0 * t)));
    }

    const VideoInfo& GetVideoInfo() const override { return vi_; }
    PVideoFrame GetFrame(int n) override { return child_->GetFrame(n); }

    void GetAudio(void* buf, int64_t start, int64_t count) override
    {
        ReadInside(buf, start, count, vi_.num_audio_samples, vi_, [&](uint8_t* dst, int64_t s, int64_t c) {
            const int ch = vi_.nchannels;
            // Output s is SoundTouch's output s - shift_; before its start, silence.
            if (s < shift_) {
                const int64_t quiet = std::min(c, shift_ - s);
                FillSilence(dst, quiet, vi_);
                dst += quiet * ch * int64_t(sizeof(float));
                s += quiet;
                c -= quiet;
            }
            s -= shift_;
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
        child_->GetAudio(in_.data(), inPos_, feed_);
        inPos_ += feed_;
        try {
            st_.putSamples(in_.data(), unsigned(feed_));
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
    int64_t feed_ = kFeed;  // input frames per step
    int64_t inPos_ = 0;
    int64_t shift_ = 0;  // output samples SoundTouch's output is delayed by (negative: advanced)
};

}  // namespace

int64_t StretchedCount(int64_t n, double tempo, double rate)
{
    const double v = double(n) / ((tempo / 100.0) * (rate / 100.0));
    if (!std::isfinite(v) || v < 0) return 0;
    if (v >= 9.2e18) return std::numeric_limits<int64_t>::max();
    return int64_t(v);
}

void CheckStretchParameters(double tempo, double rate, double pitch)
{
    const auto check = [](double v, const char* name) {
        if (!(v >= kStretchMinPercent && v <= kStretchMaxPercent))
        {
            char text[64];
            const auto r = std::to_chars(text, text + sizeof text, v);  // never the user's locale
            throw Error(std::string("TimeStretch: ") + name + " must be between 10 and 1000 (percent), not " +
                        std::string(text, r.ptr));
        }
    };
    check(tempo, "tempo");
    check(rate, "rate");
    check(pitch, "pitch");
    // SoundTouch turns pitch into a rate change of its transposer (rate × pitch) and a
    // tempo change of its stretcher (tempo / pitch); each of those must stay inside the
    // same factor of 10 too, or the stretcher stalls or the transposer's buffers overflow.
    const double transpose = (rate / 100.0) * (pitch / 100.0);
    const double stretch = (tempo / 100.0) / (pitch / 100.0);
    if (!(transpose >= 0.1 && transpose <= 10.0) || !(stretch >= 0.1 && stretch <= 10.0))
        throw Error("TimeStretch: rate*pitch/100 and tempo*100/pitch must each be between 10 and 1000 (percent)");
}

PClip MakeTimeStretch(const PClip& clip, double tempo, double rate, double pitch)
{
    const VideoInfo& cvi = clip->GetVideoInfo();
    if (!cvi.HasAudio()) throw Error("Input clip does not have audio.");
    CheckStretchParameters(tempo, rate, pitch);
    // SoundTouch's anti-alias filter asserts fewer than 16 channels.
    if (cvi.nchannels > 15) throw Error("TimeStretch: at most 15 channels are supported");
    if (cvi.audio_samples_per_second > 192000) throw Error("TimeStretch: at most 192000 Hz are supported");
    if (cvi.audio_samples_per_second < 1000) throw Error("TimeStretch: at least 1000 Hz are needed");
    VideoInfo vi = cvi;
    vi.sample_type = SAMPLE_FLOAT;
    vi.num_audio_samples = CheckAudioLength(StretchedCount(cvi.num_audio_samples, tempo, rate), "TimeStretch");
    return std::make_shared<StretchClip>(clip, tempo, rate, pitch, vi);
}

}  // namespace avs
