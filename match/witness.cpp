#include "match/witness.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <system_error>
#include <vector>

#include "editor/mergescript.h"

namespace fw::match {

namespace {

// Envelope points are kHop seconds of the uncut track apart; the cut track's points are as
// far apart in film, so kHop / speed seconds of the cut track.
constexpr double kHop = 0.005;
// Each point is the energy of a window this wide (film seconds) around it.
constexpr double kWindow = 0.010;
// The analysed stretch of the cut track reaches this far either side of the sync picture (film
// seconds), stays this far from the stretch's splices, and must be at least this long.
constexpr double kHalfRegion = 8.0;
constexpr double kEdgeMargin = 0.08;
constexpr double kMinRegion = 0.5;
// Offsets farther than this from the best one are its sidelobes.
constexpr double kExclusion = 0.1;
// The analysed stretch is also judged in parts of about this length (at most kMaxBlocks),
// each of which must fit best within kBlockTolerance points of the whole stretch's best fit.
constexpr double kBlockSeconds = 4.0;
constexpr int kMaxBlocks = 4;
constexpr int kBlockTolerance = 2;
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

// Tracks whose speeds differ more than this are not taken for versions of one film.
constexpr double kMinSpeed = 0.5, kMaxSpeed = 2.0;

struct TimeBase {
    double cutFrame = 0.0;    // seconds of the cut track per cut frame
    double uncutFrame = 0.0;  // seconds of the uncut track per uncut frame
    double speed = 1.0;       // seconds of uncut track per second of cut track
};

bool TimeBaseOf(const WitnessRates& rates, TimeBase& tb)
{
    if (!ValidTimeBase(rates.cutFps) || !ValidTimeBase(rates.uncutFps)) return false;
    const int64_t cutTicks = RoundedTicksPerFrame(rates.cutFps);
    const int64_t uncutTicks = RoundedTicksPerFrame(rates.uncutFps);
    if (cutTicks <= 0 || uncutTicks <= 0) return false;
    tb.cutFrame = double(cutTicks) / TickRate;
    tb.uncutFrame = double(uncutTicks) / TickRate;
    tb.speed = double(uncutTicks) / double(cutTicks);
    return tb.speed >= kMinSpeed && tb.speed <= kMaxSpeed;
}

// The analysed part of an entry's stretch, in film seconds from the sync picture (seconds of
// the uncut track), and where the sync picture sits in each track.
struct Region {
    double cutSync = 0.0, uncutSync = 0.0;  // seconds of each track
    double from = 0.0, to = 0.0;
    bool usable = false;
};

Region RegionOf(const TSchnitt& e, int32_t nextCut, const TimeBase& tb)
{
    Region r;
    r.cutSync = double(e.CutSync) * tb.cutFrame;
    r.uncutSync = double(e.UncutSync) * tb.uncutFrame;
    const double stretchFrom = (double(e.Cut) - 1.0) * tb.cutFrame;
    r.from = std::max((stretchFrom - r.cutSync) * tb.speed + kEdgeMargin, -kHalfRegion);
    r.to = kHalfRegion;
    if (nextCut > e.Cut) {
        const double stretchTo = (double(nextCut) - 1.0) * tb.cutFrame;
        r.to = std::min((stretchTo - r.cutSync) * tb.speed - kEdgeMargin, kHalfRegion);
    }
    r.usable = r.to - r.from >= kMinRegion;
    return r;
}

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

using Envelopes = std::vector<std::vector<float>>;

// How many of kBandCentres a track at `rate` can hold.
int BandsFor(int rate)
{
    const int factor = std::max(1, int(std::floor(rate / kFeatureRate)));
    const double featureRate = double(rate) / factor;
    int bands = 0;
    for (double centre : kBandCentres)
        if (centre <= 0.4 * featureRate) ++bands;
    return bands;
}

// The onset envelopes of `x` at the `n` track times t0 + k × step, one per band (the first
// `bands` of kBandCentres): the rise of log energy (over `width` seconds around each point)
// from the point before, rises only. Kept apart rather than summed, so that a voice's onset
// in the middle bands does not pass for a hit of the bed. Sets `silent` when the excerpt holds
// next to no sound there.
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

struct Fit {
    bool found = false;
    double offset = 0.0;  // seconds of the uncut track, from the entry's offset
    double correlation = 0.0;
    double peakToSidelobe = 0.0;
    int blocks = 0, blocksAgreeing = 0;
};

// Correlation (Pearson) of cut[first, last) with the uncut points as far from each other,
// for each of the 2 × lags + 1 lags; `sum`, `sum2`: prefix sums of the uncut points and
// their squares.
std::vector<double> Correlate(const std::vector<float>& cut, size_t first, size_t last, const std::vector<float>& uncut,
                              const std::vector<double>& sum, const std::vector<double>& sum2, int lags)
{
    const size_t n = last - first;
    std::vector<double> rho(size_t(2 * lags + 1), 0.0);
    if (n < 2) return rho;
    double mean = 0.0;
    for (size_t k = first; k < last; ++k) mean += cut[k];
    mean /= double(n);
    std::vector<float> centred(n);
    double cutNorm = 0.0;
    for (size_t k = 0; k < n; ++k) {
        centred[k] = float(cut[first + k] - mean);
        cutNorm += double(centred[k]) * centred[k];
    }
    if (cutNorm <= 0.0) return rho;
    for (size_t l = 0; l < rho.size(); ++l) {
        const float* u = uncut.data() + first + l;
        float dot = 0.0f;
        for (size_t k = 0; k < n; ++k) dot += centred[k] * u[k];
        const size_t a = first + l, b = a + n;
        const double s = sum[b] - sum[a];
        const double var = (sum2[b] - sum2[a]) - s * s / double(n);
        rho[l] = var > 1e-12 ? double(dot) / std::sqrt(cutNorm * var) : 0.0;
    }
    return rho;
}

// Where `cuts` (n points a band) fit best in `uncuts` (n + 2 × lags points a band), by the
// bands' correlations averaged: the offset in points from the middle, with sub-point
// precision, its correlation and its peak-to-sidelobe ratio, and how many parts of the
// stretch on their own fit best at that offset too.
Fit BestFit(const Envelopes& cuts, const Envelopes& uncuts, int lags)
{
    Fit fit;
    if (cuts.empty() || cuts.size() != uncuts.size()) return fit;
    const size_t n = cuts[0].size();
    const int count = 2 * lags + 1;
    if (n < 2 || uncuts[0].size() != n + size_t(2 * lags)) return fit;

    const size_t bands = cuts.size();
    std::vector<std::vector<double>> sums(bands), sums2(bands);
    for (size_t bi = 0; bi < bands; ++bi) {
        const std::vector<float>& uncut = uncuts[bi];
        std::vector<double>& sum = sums[bi];
        std::vector<double>& sum2 = sums2[bi];
        sum.assign(uncut.size() + 1, 0.0);
        sum2.assign(uncut.size() + 1, 0.0);
        for (size_t j = 0; j < uncut.size(); ++j) {
            sum[j + 1] = sum[j] + uncut[j];
            sum2[j + 1] = sum2[j] + double(uncut[j]) * uncut[j];
        }
    }
    auto correlate = [&](size_t first, size_t last) {
        std::vector<double> mean(size_t(count), 0.0);
        for (size_t bi = 0; bi < bands; ++bi) {
            const std::vector<double> r = Correlate(cuts[bi], first, last, uncuts[bi], sums[bi], sums2[bi], lags);
            for (size_t l = 0; l < r.size(); ++l) mean[l] += r[l] / double(bands);
        }
        return mean;
    };
    const std::vector<double> rho = correlate(0, n);

    const int best = int(std::max_element(rho.begin(), rho.end()) - rho.begin());
    // A best fit at the edge of the search may belong to an offset beyond it.
    if (best == 0 || best == count - 1) return fit;
    const int exclusion = int(std::lround(kExclusion / kHop));
    double sideSum = 0.0, sideSum2 = 0.0;
    int sideCount = 0;
    for (int l = 0; l < count; ++l) {
        if (std::abs(l - best) <= exclusion) continue;
        sideSum += rho[size_t(l)];
        sideSum2 += rho[size_t(l)] * rho[size_t(l)];
        ++sideCount;
    }
    if (sideCount < 10) return fit;

    const double sideMean = sideSum / sideCount;
    const double sideStd = std::sqrt(std::max(sideSum2 / sideCount - sideMean * sideMean, 1e-12));

    const double a = rho[size_t(best - 1)], b = rho[size_t(best)], c = rho[size_t(best + 1)];
    const double curve = a - 2.0 * b + c;
    const double shift = curve < 0.0 ? std::clamp(0.5 * (a - c) / curve, -0.5, 0.5) : 0.0;

    fit.found = true;
    fit.offset = (double(best - lags) + shift) * kHop;
    fit.correlation = b;
    fit.peakToSidelobe = (b - sideMean) / sideStd;

    const int blocks = std::clamp(int(double(n) * kHop / kBlockSeconds + 0.5), 1, kMaxBlocks);
    fit.blocks = blocks;
    for (int k = 0; k < blocks; ++k) {
        const std::vector<double> part = correlate(n * size_t(k) / size_t(blocks), n * size_t(k + 1) / size_t(blocks));
        const int partBest = int(std::max_element(part.begin(), part.end()) - part.begin());
        if (std::abs(partBest - best) <= kBlockTolerance) ++fit.blocksAgreeing;
    }
    return fit;
}

std::string Fixed(double v, int decimals)
{
    char buf[64];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("?");
}

std::string Signed(int64_t v) { return (v > 0 ? "+" : "") + std::to_string(v); }

}  // namespace

WitnessSpan WitnessSpanOf(const TSchnitt& entry, int32_t nextCut, const WitnessRates& rates)
{
    WitnessSpan span;
    TimeBase tb;
    if (!TimeBaseOf(rates, tb)) return span;
    const Region r = RegionOf(entry, nextCut, tb);
    if (!r.usable) return span;
    // Room for the energy windows, the first difference and the decimation filter.
    const double pad = kWindow + 2.0 * kHop + 0.01;
    span.cutFrom = r.cutSync + r.from / tb.speed - pad;
    span.cutTo = r.cutSync + r.to / tb.speed + pad;
    span.uncutFrom = r.uncutSync + r.from - kWitnessSearchSeconds - pad;
    span.uncutTo = r.uncutSync + r.to + kWitnessSearchSeconds + pad;
    return span;
}

WitnessVerdict WitnessEntry(const TrackExcerpt& cut, const TrackExcerpt& uncut, const WitnessRates& rates,
                            const TSchnitt& entry, int32_t nextCut)
{
    WitnessVerdict v;
    v.fittingUncutSync = entry.UncutSync;
    TimeBase tb;
    if (!TimeBaseOf(rates, tb)) return v;
    const Region r = RegionOf(entry, nextCut, tb);
    if (!r.usable) return v;

    const int n = int(std::floor((r.to - r.from) / kHop)) + 1;
    const int lags = int(std::lround(kWitnessSearchSeconds / kHop));
    bool cutSilent = true, uncutSilent = true;
    const int bands = std::min(BandsFor(cut.rate), BandsFor(uncut.rate));
    const Envelopes cutEnv =
        OnsetEnvelope(cut, r.cutSync + r.from / tb.speed, kHop / tb.speed, n, kWindow / tb.speed, bands, cutSilent);
    if (cutSilent) return v;
    const Envelopes uncutEnv =
        OnsetEnvelope(uncut, r.uncutSync + r.from - lags * kHop, kHop, n + 2 * lags, kWindow, bands, uncutSilent);
    if (uncutSilent) return v;

    const Fit fit = BestFit(cutEnv, uncutEnv, lags);
    if (!fit.found) return v;
    v.correlation = fit.correlation;
    v.peakToSidelobe = fit.peakToSidelobe;
    if (fit.peakToSidelobe < kWitnessMinPeakToSidelobe || fit.correlation < kWitnessMinCorrelation ||
        2 * fit.blocksAgreeing < fit.blocks)
        return v;

    const long double frames = static_cast<long double>(fit.offset) / tb.uncutFrame;
    const long double fitting = std::nearbyint(static_cast<long double>(entry.UncutSync) + frames);
    if (fitting < std::numeric_limits<int32_t>::min() || fitting > std::numeric_limits<int32_t>::max()) return v;
    v.fittingUncutSync = int32_t(fitting);
    v.frameDifference = int32_t(int64_t(v.fittingUncutSync) - entry.UncutSync);
    v.errorMs = fit.offset * 1000.0;
    v.kind = v.frameDifference == 0 ? WitnessVerdict::Agrees : WitnessVerdict::Disagrees;
    // From 0 at the threshold to 1 at twice it.
    v.confidence = std::clamp(fit.peakToSidelobe / kWitnessMinPeakToSidelobe - 1.0, 0.0, 1.0);
    return v;
}

std::string WitnessText(const WitnessVerdict& v)
{
    switch (v.kind) {
    case WitnessVerdict::Agrees: {
        // Rounded first, so that nothing below 0.05 ms shows as "-0.0".
        const double shown = std::nearbyint(v.errorMs * 10.0) / 10.0;
        return "agrees, " + std::string(shown < 0.0 ? "" : "+") + Fixed(shown == 0.0 ? 0.0 : shown, 1) + " ms";
    }
    case WitnessVerdict::Disagrees:
        return "disagrees: the sound fits UncutSync " + std::to_string(v.fittingUncutSync) + " (" +
               Signed(v.frameDifference) + (std::abs(v.frameDifference) == 1 ? " frame)" : " frames)");
    case WitnessVerdict::CannotTell: break;
    }
    return "cannot tell";
}

}  // namespace fw::match
