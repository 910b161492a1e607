/*
 * Opens two WAV files as mono float tracks and judges each entry of a cut list by the sound around
 * it. For each entry, WitnessSpanOf names the seconds needed, Read fetches them from both tracks,
 * and WitnessEntry turns the two excerpts into a verdict. The sample buffers belong to the caller
 * of Read, so an excerpt stays valid until its buffer is next read into. Failures on opening come
 * back as values, while a failing Read throws and WitnessCutList turns that into its error text.
 */
#include "match/witness_audio.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "avs/filters/audio_filters.h"
#include "avs/core/clip.h"

namespace fw::match {

struct WitnessTrack::Impl {
    avs::PClip mono;  // float, one channel
    int rate = 0;
    int64_t frames = 0;
};

WitnessTrack::WitnessTrack(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WitnessTrack::~WitnessTrack() = default;

std::unique_ptr<WitnessTrack> WitnessTrack::Open(const std::string& path, std::string& error)
{
    std::optional<fw::Error> failure;
    std::unique_ptr<WitnessTrack> track = Open(path, failure);
    // On success `error` keeps whatever the caller had in it, so the returned pointer is what
    // tells success from failure.
    if (failure) error = failure->what();
    return track;
}

std::unique_ptr<WitnessTrack> WitnessTrack::Open(const std::string& path, std::optional<fw::Error>& failure)
{
    try {
        auto impl = std::make_unique<Impl>();
        // Mono keeps a mono file's own sample type, so the float conversion comes last.
        impl->mono = avs::MakeConvertToFloat(avs::MakeConvertToMono(avs::MakeWavSource(path)));
        const avs::VideoInfo& vi = impl->mono->GetVideoInfo();
        impl->rate = vi.audio_samples_per_second;
        impl->frames = vi.num_audio_samples;
        if (impl->rate <= 0) {
            failure = fw::Error(fw::ErrorKind::HoldsNoAudio, {path});
            return nullptr;
        }
        return std::unique_ptr<WitnessTrack>(new WitnessTrack(std::move(impl)));
    } catch (const std::exception& e) {
        failure = fw::ErrorOf(e);
        return nullptr;
    }
}

int WitnessTrack::rate() const { return impl_->rate; }
int64_t WitnessTrack::frames() const { return impl_->frames; }

TrackExcerpt WitnessTrack::Read(double from, double to, std::vector<float>& samples)
{
    TrackExcerpt x;
    x.rate = impl_->rate;
    samples.clear();
    // Written as !(to > from) so that NaN is caught too; infinities must go before the casts to
    // int64_t below, which could not hold them.
    if (!(to > from) || !std::isfinite(from) || !std::isfinite(to)) return x;
    const auto first = int64_t(std::floor(from * impl_->rate));
    const auto last = int64_t(std::ceil(to * impl_->rate));
    // After the clear() above, this sets every sample to zero, which supplies the silence outside
    // the file; without it a reused buffer would keep sound of the previous entry.
    samples.resize(size_t(last - first));
    // Only the part inside the file is read: the engine reads the rest as silence too, but a
    // window far outside would cost as much as one inside.
    const int64_t a = std::max<int64_t>(first, 0), b = std::min(last, impl_->frames);
    // At rate 48000, from -0.5 to 1.0 gives first = -24000 and 72000 samples; the file's frame 0
    // then lands at index 24000.
    if (b > a) impl_->mono->GetAudio(samples.data() + (a - first), a, b - a);
    x.samples = samples.data();
    x.count = int64_t(samples.size());
    x.firstSample = first;
    return x;
}

ListWitness WitnessCutList(const std::string& cutWav, const std::string& uncutWav, const CutList& list,
                           const WitnessRates& rates, const WitnessProgress& progress,
                           const std::atomic<bool>* cancel)
{
    // The status starts as Failed, so the early returns need only the error text.
    ListWitness out;
    std::unique_ptr<WitnessTrack> cut = WitnessTrack::Open(cutWav, out.error);
    if (!cut) return out;
    std::unique_ptr<WitnessTrack> uncut = WitnessTrack::Open(uncutWav, out.error);
    if (!uncut) return out;

    // Two buffers, because both excerpts must be alive together in WitnessEntry.
    std::vector<float> cutSamples, uncutSamples;
    const int n = list.count();
    try {
        for (int i = 0; i < n; ++i) {
            // Looked at before each entry, so a cancel that arrives during the last one still ends
            // with Ok.
            if (cancel && cancel->load()) {
                out.status = ListWitness::Cancelled;
                out.verdicts.clear();
                return out;
            }
            const TSchnitt& e = list.at(i);
            const int32_t nextCut = i + 1 < n ? list.at(i + 1).Cut : 0;
            // A refused span is all zero and reads as no samples; the entry still gets its
            // verdict, which keeps verdicts and entries at the same index.
            const WitnessSpan span = WitnessSpanOf(e, nextCut, rates);
            const TrackExcerpt c = cut->Read(span.cutFrom, span.cutTo, cutSamples);
            const TrackExcerpt u = uncut->Read(span.uncutFrom, span.uncutTo, uncutSamples);
            out.verdicts.push_back(WitnessEntry(c, u, rates, e, nextCut));
            if (progress) progress(i + 1, n);
        }
    } catch (const std::exception& e) {
        // Verdicts already reached are dropped, so a failed run never passes for a shorter list.
        out.verdicts.clear();
        out.error = e.what();
        return out;
    }
    out.status = ListWitness::Ok;
    return out;
}

}  // namespace fw::match
