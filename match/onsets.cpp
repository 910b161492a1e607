#include "match/onsets.h"

#include <algorithm>
#include <cmath>
#include <iterator>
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

    // The input the filter reads, silence outside the excerpt: input i is track sample
    // inFirst + i, read where the excerpt has it rather than copied whole.
    const int64_t inFirst = first - half;
    const int64_t inCount = m * factor + 2 * half;
    const int64_t inA = x.samples != nullptr ? std::max(inFirst, x.firstSample) - inFirst : 0;
    const int64_t inB = x.samples != nullptr ? std::min(inFirst + inCount, x.firstSample + x.count) - inFirst : 0;
    auto in = [&](int64_t i) { return i >= inA && i < inB ? x.samples[inFirst + i - x.firstSample] : 0.0f; };
    // Silent when the power, the samples' squares added in order (the silence around the
    // excerpt adds nothing), is below kSilence per input. Added in eight running sums first,
    // which need not wait for each other: the squares are exact and none is negative, so
    // either sum lies within a relative 1e-9 of the true one for any excerpt shorter than a
    // million seconds, and only a power within a relative 1e-6 of the threshold is added again
    // in order to decide.
    {
        const double threshold = kSilence * double(std::max<int64_t>(inCount, 1));
        double lanes[8] = {};
        int64_t i = inA;
        for (; i + 8 <= inB; i += 8)
            for (int l = 0; l < 8; ++l) {
                const double v = x.samples[inFirst + i + l - x.firstSample];
                lanes[l] += v * v;
            }
        double quick = 0.0;
        for (; i < inB; ++i) quick += double(in(i)) * in(i);
        for (double v : lanes) quick += v;
        if (quick < threshold * (1.0 - 1e-6)) return outs;
        if (quick <= threshold * (1.0 + 1e-6)) {
            double power = 0.0;
            for (int64_t k = inA; k < inB; ++k) power += double(in(k)) * in(k);
            if (power / double(std::max<int64_t>(inCount, 1)) < kSilence) return outs;
        }
    }
    silent = false;

    // Decimated sample j is the filter's taps i = 0, 1, ... times input j × factor + i, added
    // in that order. Taken a tap at a time over a block of outputs, from the input split into
    // its `factor` phases so that each tap reads its inputs one after another: the same sums
    // in the same order, no output waiting for another.
    std::vector<float> y(static_cast<size_t>(m));
    {
        constexpr int64_t kBlock = 1024;
        const auto taps = int64_t(lowpass.size());
        const int64_t reach = kBlock + (taps + factor - 1) / factor;
        std::vector<float> phases(size_t(factor * reach), 0.0f);
        std::vector<float> block(static_cast<size_t>(kBlock));
        for (int64_t j0 = 0; j0 < m; j0 += kBlock) {
            const int64_t nb = std::min(kBlock, m - j0);
            // Past the last output the phases read silence; those sums are not kept.
            for (int64_t r = 0; r < factor; ++r)
                for (int64_t q = 0; q < reach; ++q) {
                    const int64_t at = (j0 + q) * factor + r;
                    phases[size_t(r * reach + q)] = q < nb + (taps + factor - 1) / factor && at < inCount ? in(at) : 0.0f;
                }
            float* __restrict out = block.data();
            std::fill(out, out + kBlock, 0.0f);
            for (int64_t i = 0; i < taps; ++i) {
                const float h = lowpass[size_t(i)];
                const float* __restrict src = phases.data() + (i % factor) * reach + i / factor;
                for (int64_t q = 0; q < kBlock; ++q) out[q] += h * src[q];
            }
            std::copy(out, out + nb, y.begin() + j0);
        }
    }

    // Fractional decimated index of track time t.
    auto index = [&](double t) { return (t * x.rate - double(first)) / factor; };
    // Each point's energy is the band's running sum of squares at the two ends of its window,
    // read between the sums at two neighbouring decimated indexes. Only those sums are kept,
    // as the running sums pass them, so that all bands run side by side through the samples
    // (their filters independent chains) without a sum per sample each.
    auto below = [&](double u) { return std::min<int64_t>(int64_t(u), m - 1); };
    struct Window {
        double lo = 0.0, hi = 0.0;
        size_t atLo = 0, atHi = 0;  // where in `kept` the sums at below(lo), below(hi) lie
    };
    std::vector<Window> windows(size_t(n + 1));
    std::vector<int64_t> need;
    need.reserve(4 * windows.size());
    for (int k = -1; k < n; ++k) {
        const double t = t0 + double(k) * step;
        Window& w = windows[size_t(k + 1)];
        w.lo = std::clamp(index(t - width / 2), 0.0, double(m));
        w.hi = std::clamp(index(t + width / 2), 0.0, double(m));
        for (double u : {w.lo, w.hi}) {
            need.push_back(below(u));
            need.push_back(below(u) + 1);
        }
    }
    std::sort(need.begin(), need.end());
    need.erase(std::unique(need.begin(), need.end()), need.end());
    for (Window& w : windows) {
        w.atLo = size_t(std::lower_bound(need.begin(), need.end(), below(w.lo)) - need.begin());
        w.atHi = size_t(std::lower_bound(need.begin(), need.end(), below(w.hi)) - need.begin());
    }

    // Band-pass biquads, 0 dB at each centre.
    constexpr int kMost = int(std::size(kBandCentres));
    double b0[kMost] = {}, b2[kMost] = {}, a1[kMost] = {}, a2[kMost] = {}, y1[kMost] = {}, y2[kMost] = {};
    double run[kMost] = {};
    for (int bi = 0; bi < bands; ++bi) {
        const double w0 = 2.0 * std::numbers::pi * kBandCentres[bi] / featureRate;
        const double alpha = std::sin(w0) / (2.0 * kBandQ);
        const double a0 = 1.0 + alpha;
        b0[bi] = alpha / a0;
        b2[bi] = -alpha / a0;
        a1[bi] = -2.0 * std::cos(w0) / a0;
        a2[bi] = (1.0 - alpha) / a0;
    }
    std::vector<double> kept(need.size() * size_t(bands));
    size_t next = 0;
    auto keep = [&](int64_t at) {
        if (next < need.size() && need[next] == at) {
            std::copy(run, run + bands, kept.begin() + ptrdiff_t(next * size_t(bands)));
            ++next;
        }
    };
    keep(0);
    double x1 = 0, x2 = 0;
    // Every band's filter runs (those past `bands` with no taps, their sums unread), so that
    // the loop below has a fixed length the compiler can lay out in registers.
    for (int64_t j = 0; j < m; ++j) {
        const double v = y[size_t(j)];
        for (int bi = 0; bi < kMost; ++bi) {
            const double o = b0[bi] * v + b2[bi] * x2 - a1[bi] * y1[bi] - a2[bi] * y2[bi];
            y2[bi] = y1[bi];
            y1[bi] = o;
            run[bi] = run[bi] + o * o;
        }
        x2 = x1;
        x1 = v;
        keep(j + 1);
    }

    std::vector<double> energy(size_t(n + 1));
    for (int bi = 0; bi < bands; ++bi) {
        std::vector<float>& out = outs[size_t(bi)];
        auto sum = [&](size_t at) { return kept[at * size_t(bands) + size_t(bi)]; };
        auto at = [&](double u, size_t where) {
            const double f = u - double(below(u));
            return sum(where) + f * (sum(where + 1) - sum(where));
        };
        double mean = 0.0;
        for (size_t k = 0; k < windows.size(); ++k) {
            const Window& w = windows[k];
            energy[k] = w.hi > w.lo ? (at(w.hi, w.atHi) - at(w.lo, w.atLo)) / (w.hi - w.lo) : 0.0;
            mean += energy[k];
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
