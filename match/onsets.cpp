#include "match/onsets.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fw::match {

namespace {

// Samples are decimated by an integer factor to a rate of at least this before band filtering.
constexpr double kFeatureRate = 11025.0;
// Band centres (Hz), each about an octave and a half wide: wide enough that a PAL pitch (4 %)
// moves little energy between bands; the top band is skipped where the rate cannot hold it.
constexpr double kBandCentres[] = {150.0, 300.0, 600.0, 1200.0, 2400.0, 4200.0};
constexpr double kBandQ = 2.0;
// A band's log energy is taken above this fraction of its mean, so that a band that is all
// but silent adds no noise of its own.
constexpr double kBandFloor = 1e-3;
// Mean square below which a track counts as silent (−100 dBFS).
constexpr double kSilence = 1e-10;

// Windowed-sinc low-pass for decimation by `factor`, 4 × factor taps either side.
std::vector<float> DecimationFilter(int factor)
{
    const int half = 4 * factor;
    std::vector<float> h(size_t(2 * half + 1));
    const double cutoff = 0.45 / factor;  // cycles per input sample
    double sum = 0.0;
    for (int i = -half; i <= half; ++i) {
        const double x = 2.0 * cutoff * i;
        const double sinc = i == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double window = 0.42 + 0.5 * std::cos(std::numbers::pi * i / (half + 1)) +
                              0.08 * std::cos(2.0 * std::numbers::pi * i / (half + 1));
        h[size_t(i + half)] = float(2.0 * cutoff * sinc * window);
        sum += h[size_t(i + half)];
    }
    for (float& v : h) v = float(v / sum);
    return h;
}

}  // namespace

int BandsFor(int rate)
{
    const int factor = std::max(1, int(std::floor(rate / kFeatureRate)));
    const double featureRate = double(rate) / factor;
    int bands = 0;
    for (double centre : kBandCentres)
        if (centre <= 0.4 * featureRate) ++bands;
    return bands;
}

Envelopes OnsetEnvelope(const TrackExcerpt& x, double t0, double step, int n, double width, int bands, bool& silent)
{
    Envelopes outs(size_t(bands), std::vector<float>(size_t(std::max(n, 0)), 0.0f));
    silent = true;
    if (n <= 0 || x.rate <= 0) return outs;

    const int factor = std::max(1, int(std::floor(x.rate / kFeatureRate)));
    const double featureRate = double(x.rate) / factor;
    const std::vector<float> lowpass = factor > 1 ? DecimationFilter(factor) : std::vector<float>{1.0f};
    const int half = int(lowpass.size() / 2);

    // Decimated sample j stands for track sample first + j × factor.
    const double tFrom = t0 - step - width;
    const double tTo = t0 + double(n) * step + width;
    const int64_t first = int64_t(std::floor(tFrom * x.rate)) - factor;
    const int64_t m = int64_t(std::ceil((tTo - tFrom) * x.rate)) / factor + 4;

    // The input the filter reads, silence outside the excerpt.
    const int64_t inFirst = first - half;
    const int64_t inCount = m * factor + 2 * half;
    std::vector<float> in(size_t(inCount), 0.0f);
    {
        const int64_t a = std::max(inFirst, x.firstSample);
        const int64_t b = std::min(inFirst + inCount, x.firstSample + x.count);
        if (b > a && x.samples != nullptr)
            std::copy(x.samples + (a - x.firstSample), x.samples + (b - x.firstSample), in.begin() + (a - inFirst));
    }
    double power = 0.0;
    for (float v : in) power += double(v) * v;
    if (power / double(std::max<int64_t>(inCount, 1)) < kSilence) return outs;
    silent = false;

    std::vector<float> y(static_cast<size_t>(m));
    for (int64_t j = 0; j < m; ++j) {
        const float* p = in.data() + j * factor;
        float acc = 0.0f;
        for (size_t i = 0; i < lowpass.size(); ++i) acc += lowpass[i] * p[i];
        y[size_t(j)] = acc;
    }

    // Fractional decimated index of track time t.
    auto index = [&](double t) { return (t * x.rate - double(first)) / factor; };
    std::vector<double> prefix(static_cast<size_t>(m + 1));
    auto energyAt = [&](double t) {
        const double lo = std::clamp(index(t - width / 2), 0.0, double(m));
        const double hi = std::clamp(index(t + width / 2), 0.0, double(m));
        auto at = [&](double u) {
            const auto i = std::min<int64_t>(int64_t(u), m - 1);
            const double f = u - double(i);
            return prefix[size_t(i)] + f * (prefix[size_t(i + 1)] - prefix[size_t(i)]);
        };
        return hi > lo ? (at(hi) - at(lo)) / (hi - lo) : 0.0;
    };

    std::vector<double> energy(size_t(n + 1));
    for (int bi = 0; bi < bands; ++bi) {
        const double centre = kBandCentres[bi];
        std::vector<float>& out = outs[size_t(bi)];
        // Band-pass biquad, 0 dB at the centre.
        const double w0 = 2.0 * std::numbers::pi * centre / featureRate;
        const double alpha = std::sin(w0) / (2.0 * kBandQ);
        const double a0 = 1.0 + alpha;
        const double b0 = alpha / a0, b2 = -alpha / a0;
        const double a1 = -2.0 * std::cos(w0) / a0, a2 = (1.0 - alpha) / a0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        prefix[0] = 0.0;
        for (int64_t j = 0; j < m; ++j) {
            const double v = y[size_t(j)];
            const double o = b0 * v + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = o;
            prefix[size_t(j + 1)] = prefix[size_t(j)] + o * o;
        }
        double mean = 0.0;
        for (int k = -1; k < n; ++k) {
            energy[size_t(k + 1)] = energyAt(t0 + double(k) * step);
            mean += energy[size_t(k + 1)];
        }
        mean /= double(n + 1);
        const double floor = kBandFloor * mean + 1e-20;
        double before = std::log(energy[0] + floor);
        for (int k = 0; k < n; ++k) {
            const double now = std::log(energy[size_t(k + 1)] + floor);
            if (now > before) out[size_t(k)] += float(now - before);
            before = now;
        }
    }
    return outs;
}


}  // namespace fw::match
