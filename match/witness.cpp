#include "match/witness.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <system_error>
#include <vector>

#include "editor/mergescript.h"
#include "match/onsets.h"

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

struct Fit {
    bool found = false;
    double offset = 0.0;  // seconds of the uncut track, from the entry's offset
    double correlation = 0.0;
    double peakToSidelobe = 0.0;
    bool clear = false;  // StandsClear: no other offset in reach fits nearly as well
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
    fit.clear = StandsClear(rho, best, exclusion);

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

bool StandsClear(const std::vector<double>& rho, int best, int exclusion)
{
    if (rho.size() > size_t(std::numeric_limits<int>::max())) return false;
    const int count = int(rho.size());
    if (best < 0 || best >= count || exclusion < 0) return false;
    // A peak's height: the top of the symmetric triangle through its lag and both neighbours,
    // its value plus half the difference of theirs. A sharp peak (a click's is two or three
    // lags wide) that falls between two lags shows at both well below its top, and which of
    // two repeats falls nearer a lag would otherwise decide which is higher. A peak cut off by
    // either end of the search is at least as high as the end.
    auto height = [&](int l) {
        if (l == 0 || l == count - 1) return rho[size_t(l)];
        return rho[size_t(l)] + std::abs(rho[size_t(l - 1)] - rho[size_t(l + 1)]) / 2.0;
    };
    const double top = height(best);
    if (!(top > 0.0) || !std::isfinite(top)) return false;
    for (int l = 0; l < count; ++l) {
        if (std::abs(l - best) <= exclusion) continue;
        const double at = rho[size_t(l)];
        const bool peak = (l == 0 || at >= rho[size_t(l - 1)]) && (l == count - 1 || at >= rho[size_t(l + 1)]);
        if (peak && !(top - height(l) >= kWitnessMinPeakLead * top)) return false;
    }
    return true;
}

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
    if (fit.peakToSidelobe < kWitnessMinPeakToSidelobe || fit.correlation < kWitnessMinCorrelation || !fit.clear ||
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
