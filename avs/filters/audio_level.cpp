// AmplifydB: one gain for every channel, the level match of the merged track's uncut pieces.
#include <cmath>
#include <vector>

#include "avs/filters/audio_filters.h"
#include "avs/filters/audio_util.h"

namespace avs {

namespace {

using audio_detail::FromFloat;
using audio_detail::ToFloat;

// Scales the child's audio inside the caller's buffer: the child fills it in its own sample type,
// the samples pass through floats_ for the multiplication, and are written back over themselves,
// so format and length stay the child's.
class GainClip final : public FilterClip {
public:
    GainClip(PClip child, float factor) : FilterClip(std::move(child)), factor_(factor) {}
    void GetAudio(void* buf, int64_t start, int64_t count) override
    {
        child_->GetAudio(buf, start, count);
        const int64_t n = count * vi_.nchannels;
        // An empty request stops here; a negative n cast to size_t would ask resize for a huge
        // buffer.
        if (n <= 0) return;
        floats_.resize(size_t(n));
        ToFloat(buf, vi_.sample_type, floats_.data(), n);
        for (float& v : floats_) v *= factor_;
        FromFloat(floats_.data(), vi_.sample_type, buf, n);
    }

private:
    float factor_;
    std::vector<float> floats_;
};

}  // namespace

PClip MakeAmplifydB(const PClip& clip, double db)
{
    if (!std::isfinite(db) || std::fabs(db) > 100.0) throw Error("AmplifydB: the gain must be within -100 and 100 dB");
    if (!clip->GetVideoInfo().HasAudio() || db == 0.0) return clip;
    // Amplitude decibels, so -20 dB gives a factor of 0.1 and 6 dB about 1.995.
    return std::make_shared<GainClip>(clip, float(std::pow(10.0, db / 20.0)));
}

}  // namespace avs
