// FadeSplice: a splice whose join is an equal-power crossfade made from each side's own
// neighbouring material, so that every sample outside the fade stays where the plain splice
// puts it and the length is the plain splice's.
#include <cmath>
#include <numbers>
#include <vector>

#include "avs/filters/audio_filters.h"
#include "avs/filters/audio_util.h"

namespace avs {

namespace {

using audio_detail::FromFloat;
using audio_detail::ToFloat;

class FadeSpliceClip final : public Clip {
public:
    // The fade covers output samples [join - before, join + after).
    FadeSpliceClip(PClip joined, PClip aSource, int64_t aFrom, PClip bSource, int64_t bTo, int64_t join, int64_t before,
                   int64_t after)
        : joined_(std::move(joined)), aSource_(std::move(aSource)), bSource_(std::move(bSource)), aFrom_(aFrom),
          bTo_(bTo), join_(join), before_(before), after_(after)
    {
    }
    const VideoInfo& GetVideoInfo() const override { return joined_->GetVideoInfo(); }
    PVideoFrame GetFrame(int n) override { return joined_->GetFrame(n); }
    void GetAudio(void* buf, int64_t start, int64_t count) override
    {
        joined_->GetAudio(buf, start, count);
        const int64_t from = std::max(start, join_ - before_), to = std::min(start + count, join_ + after_);
        if (to <= from) return;
        const VideoInfo& vi = joined_->GetVideoInfo();
        const int ch = vi.nchannels;
        const int64_t n = to - from;
        // The plain splice's samples, and the other side's: the first piece's source going on
        // past the join, the second's leading up to it.
        auto* out = static_cast<uint8_t*>(buf) + (from - start) * vi.BytesPerAudioSample();
        std::vector<float> plain(size_t(n * ch)), other(size_t(n * ch));
        ToFloat(out, vi.sample_type, plain.data(), n * ch);
        const int64_t leading = std::clamp<int64_t>(join_ - from, 0, n);
        ReadFloat(bSource_, bTo_ - (join_ - from), leading, other.data());
        ReadFloat(aSource_, aFrom_ + std::max<int64_t>(from - join_, 0), n - leading, other.data() + leading * ch);
        const double width = double(before_ + after_);
        for (int64_t i = 0; i < n; ++i) {
            const double p = (double(from + i - (join_ - before_)) + 0.5) / width;
            const float fadingOut = float(std::cos(p * std::numbers::pi / 2.0));
            const float fadingIn = float(std::sin(p * std::numbers::pi / 2.0));
            const bool first = from + i < join_;  // the plain splice still plays the first piece
            for (int c = 0; c < ch; ++c) {
                const float x = plain[size_t(i * ch + c)], y = other[size_t(i * ch + c)];
                plain[size_t(i * ch + c)] = first ? fadingOut * x + fadingIn * y : fadingOut * y + fadingIn * x;
            }
        }
        FromFloat(plain.data(), vi.sample_type, out, n * ch);
    }

private:
    // `count` samples of `clip` from `at` as float.
    static void ReadFloat(const PClip& clip, int64_t at, int64_t count, float* dst)
    {
        if (count <= 0) return;
        const VideoInfo& vi = clip->GetVideoInfo();
        std::vector<uint8_t> raw(size_t(count * vi.BytesPerAudioSample()));
        clip->GetAudio(raw.data(), at, count);
        ToFloat(raw.data(), vi.sample_type, dst, count * vi.nchannels);
    }

    PClip joined_, aSource_, bSource_;
    int64_t aFrom_;  // the sample of aSource the plain splice's first piece ends before
    int64_t bTo_;    // the sample of bSource the plain splice's second piece starts at
    int64_t join_;   // the first sample of the second piece in the splice
    int64_t before_, after_;
};

}  // namespace

PClip MakeFadeSplice(const PClip& a, const PClip& b, const PClip& aSource, int aEnd, const PClip& bSource, int bStart,
                     int half)
{
    PClip joined = MakeSplice(a, b, false);
    const VideoInfo& vi = joined->GetVideoInfo();
    if (half < 0 || aEnd < 0 || bStart < 0) throw Error("FadeSplice: frame numbers must not be negative");
    if (!vi.HasAudio() || half == 0) return joined;
    for (const PClip* s : {&aSource, &bSource}) {
        const VideoInfo& si = (*s)->GetVideoInfo();
        if (!si.HasVideo()) throw Error("FadeSplice: the sources need video, to count their frames");
        if (!si.HasAudio() || si.nchannels != vi.nchannels || si.audio_samples_per_second != vi.audio_samples_per_second)
            throw Error("FadeSplice: the sources' audio must have the channels and rate of the splice");
    }
    const int64_t join = a->GetVideoInfo().num_audio_samples;
    const int64_t aFrom = aSource->GetVideoInfo().AudioSamplesFromFrames(aEnd);
    const int64_t bTo = bSource->GetVideoInfo().AudioSamplesFromFrames(bStart);
    // Centred where both sides have material of their own; where one has none (a track's
    // start or end), the fade lies on the other side of the join, so nothing fades into
    // silence.
    const int64_t h = vi.AudioSamplesFromFrames(half);
    const int64_t leadIn = std::min(bTo, join), goOn = std::min(aSource->GetVideoInfo().num_audio_samples - aFrom,
                                                               b->GetVideoInfo().num_audio_samples);
    int64_t before = std::clamp<int64_t>(leadIn, 0, h), after = std::clamp<int64_t>(goOn, 0, h);
    if (before < h) after = std::clamp<int64_t>(goOn, 0, 2 * h - before);
    if (after < h) before = std::clamp<int64_t>(leadIn, 0, 2 * h - after);
    if (before + after <= 0) return joined;
    return std::make_shared<FadeSpliceClip>(joined, aSource, aFrom, bSource, bTo, join, before, after);
}

}  // namespace avs
