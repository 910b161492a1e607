#include "match/soundsplit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace fw::match {

namespace {

// The bed is compared below about 3.4 kHz, at about 8000 samples a second: voices and codecs
// differ most above, and a frame's waveform needs no more.
constexpr int kTargetRate = 8000;
constexpr int kTaps = 63;
// How far the sound may sit from the pictures' whole-frame offset, either way, in seconds.
constexpr double kLagReach = 0.025;
// Known frames on each side needed to measure an offset's fine lag and the frames' noise.
constexpr int32_t kMinKnown = 12;
// Known frames looked at on each side, at most.
constexpr int32_t kMaxKnown = 50;
// The fit of a known stretch's waveform below which its offset does not play there.
constexpr double kMinFit = 0.15;
// How many times the frames' own noise the best split must lead by.
constexpr double kLead = 2.0;
// The least lead, in frame preferences, of the best split over any other.
constexpr double kFloor = 0.6;
// The share of the known frames' mean preference that the known frames next to the range
// must show.
constexpr double kNearShare = 0.25;
// The widest range of near-best splits the split still answers with its best (Bounded).
constexpr int32_t kMaxBound = 12;
// How many times better a stretch must fit its offset than the offsets a frame beside it.
constexpr double kNeighbourLead = 1.5;

// Low-passed and decimated samples of one track: sample i at second (first + i) / rate.
struct Signal {
    std::vector<float> x;
    int64_t first = 0;
    double rate = 0.0;
};

// Seconds [from, to) of `track`, low-passed and decimated.
Signal ReadSignal(WitnessTrack& track, double from, double to)
{
    const int rate = track.rate();
    const int q = std::max(1, rate / kTargetRate);
    Signal s;
    s.rate = double(rate) / q;
    const double pad = double(kTaps) / rate;
    std::vector<float> raw;
    const TrackExcerpt e = track.Read(from - pad, to + pad, raw);
    if (e.count <= kTaps) return s;
    // A windowed sinc, cut off at 85 % of the decimated rate's half.
    std::vector<float> h(kTaps);
    const double fc = 0.85 * 0.5 / q;  // cycles per input sample
    double sum = 0.0;
    for (int k = 0; k < kTaps; ++k) {
        const double m = k - (kTaps - 1) / 2.0;
        const double sinc = m == 0.0 ? 2.0 * fc : std::sin(2.0 * std::numbers::pi * fc * m) / (std::numbers::pi * m);
        const double w = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * k / (kTaps - 1)) +
                         0.08 * std::cos(4.0 * std::numbers::pi * k / (kTaps - 1));
        h[size_t(k)] = float(sinc * w);
        sum += sinc * w;
    }
    for (float& v : h) v = float(v / sum);
    const int64_t half = (kTaps - 1) / 2;
    // Output sample j stands for input sample frame (s.first + j) × q.
    s.first = (e.firstSample + half + q - 1) / q;
    for (int64_t j = s.first;; ++j) {
        const int64_t centre = j * q - e.firstSample;
        if (centre + half >= e.count) break;
        double acc = 0.0;
        for (int k = 0; k < kTaps; ++k) acc += double(h[size_t(k)]) * e.samples[centre - half + k];
        s.x.push_back(float(acc));
    }
    return s;
}

struct Fit {
    double dot = 0.0, xx = 0.0, yy = 0.0;
    double Ncc() const { return xx > 0.0 && yy > 0.0 ? dot / std::sqrt(xx * yy) : 0.0; }
};

// The cut track's samples against the uncut track's at one whole-frame offset.
struct AtOffset {
    const Signal& cut;
    Signal uncut;
    double cf = 0.0, uf = 0.0;
    int32_t d = 0;

    AtOffset(const Signal& cutSignal, WitnessTrack& uncutTrack, const FrameTimes& times, int32_t offset, int32_t from,
             int32_t to)
        : cut(cutSignal), cf(times.cutFrame), uf(times.uncutFrame), d(offset)
    {
        uncut = ReadSignal(uncutTrack, (from + d) * uf - 2 * kLagReach, (to + 1 + d) * uf + 2 * kLagReach);
    }

    // Over cut frames [a, b), the uncut samples `lag` seconds later than the offset says; every
    // `stride`-th cut sample. The uncut position runs linearly with the cut sample.
    Fit Over(double lag, int32_t a, int32_t b, int stride = 1) const
    {
        Fit f;
        const auto size = int64_t(cut.x.size());
        const int64_t from = std::clamp<int64_t>(int64_t(std::ceil(a * cf * cut.rate)) - cut.first, 0, size);
        const int64_t to = std::clamp<int64_t>(int64_t(std::ceil(b * cf * cut.rate)) - cut.first, 0, size);
        const double speed = uf / cf;
        const double step = speed * uncut.rate / cut.rate * stride;
        const double end = double(uncut.x.size()) - 1.0;
        double p = (double(cut.first + from) / cut.rate * speed + d * uf + lag) * uncut.rate - double(uncut.first);
        for (int64_t i = from; i < to; i += stride, p += step) {
            double y = 0.0;
            if (p >= 0.0 && p < end) {
                const auto k = size_t(p);
                y = uncut.x[k] + (p - double(k)) * (uncut.x[k + 1] - uncut.x[k]);
            }
            const double x = cut.x[size_t(i)];
            f.dot += x * y;
            f.xx += x * x;
            f.yy += y * y;
        }
        return f;
    }

    // The fine lag that fits cut frames [a, b) best, and how well.
    std::pair<double, double> BestLag(int32_t a, int32_t b) const
    {
        // Every third lag over every second sample, then the best and the lags beside it over
        // every sample: the bed's waveform below 3.4 kHz does not turn between them.
        const double step = 1.0 / uncut.rate;
        double coarse = 0.0, top = -2.0;
        for (double l = -kLagReach; l <= kLagReach; l += 3 * step) {
            const double r = Over(l, a, b, 2).Ncc();
            if (r > top) {
                top = r;
                coarse = l;
            }
        }
        std::pair<double, double> best{0.0, -2.0};
        for (const double l : {coarse - step, coarse, coarse + step}) {
            const double r = Over(l, a, b).Ncc();
            if (r > best.second) best = {l, r};
        }
        return best;
    }
};

}  // namespace

bool PlaysAt(WitnessTrack& cutTrack, WitnessTrack& uncutTrack, const FrameTimes& times, int32_t first, int32_t last,
             int32_t d)
{
    if (last - first + 1 < kMinKnown || first < 0 || times.cutFrame <= 0.0 || times.uncutFrame <= 0.0) return false;
    try {
        const Signal cut = ReadSignal(cutTrack, first * times.cutFrame, (last + 1) * times.cutFrame);
        if (cut.x.empty()) return false;
        double fit[3];
        for (int j = -1; j <= 1; ++j) {
            const AtOffset at(cut, uncutTrack, times, d + j, first, last);
            if (at.uncut.x.empty()) return false;
            fit[j + 1] = at.BestLag(first, last + 1).second;
        }
        return fit[1] >= kMinFit && fit[1] >= kNeighbourLead * std::max(fit[0], fit[2]);
    } catch (const std::exception&) {
        return false;
    }
}

int32_t OffsetPlayed(WitnessTrack& cutTrack, WitnessTrack& uncutTrack, const FrameTimes& times, int32_t first, int32_t last,
                     int32_t lo, int32_t hi)
{
    if (hi < lo || last - first + 1 < kMinKnown || first < 0 || times.cutFrame <= 0.0 || times.uncutFrame <= 0.0)
        return kNotHeard;
    try {
        const Signal cut = ReadSignal(cutTrack, first * times.cutFrame, (last + 1) * times.cutFrame);
        if (cut.x.empty()) return kNotHeard;
        std::vector<double> fit;  // offsets lo - 1 .. hi + 1
        for (int32_t d = lo - 1; d <= hi + 1; ++d) {
            const AtOffset at(cut, uncutTrack, times, d, first, last);
            fit.push_back(at.uncut.x.empty() ? 0.0 : at.BestLag(first, last + 1).second);
        }
        const auto best = size_t(std::max_element(fit.begin() + 1, fit.end() - 1) - fit.begin());
        for (size_t j = 0; j < fit.size(); ++j)
            if (j != best && fit[best] < kNeighbourLead * fit[j]) return kNotHeard;
        return fit[best] >= kMinFit ? lo - 1 + int32_t(best) : kNotHeard;
    } catch (const std::exception&) {
        return kNotHeard;
    }
}

SoundSplit SplitBySound(WitnessTrack& cutTrack, WitnessTrack& uncutTrack, const FrameTimes& times, int32_t before,
                        int32_t first, int32_t last, int32_t after, int32_t d0, int32_t d1)
{
    SoundSplit none;
    if (d0 == d1 || last < first || times.cutFrame <= 0.0 || times.uncutFrame <= 0.0) return none;
    before = std::max(before, first - kMaxKnown);
    after = std::min(after, last + kMaxKnown);
    if (first - before < kMinKnown || after - last < kMinKnown || before < 0) return none;
    const double cf = times.cutFrame;
    try {
        const Signal cut = ReadSignal(cutTrack, before * cf, (after + 1) * cf);
        if (cut.x.empty()) return none;
        const AtOffset side[2] = {AtOffset(cut, uncutTrack, times, d0, before, after),
                                  AtOffset(cut, uncutTrack, times, d1, before, after)};
        if (side[0].uncut.x.empty() || side[1].uncut.x.empty()) return none;

        // Each offset's fine lag, where it is known to play.
        double lag[2] = {0.0, 0.0};
        for (int h = 0; h < 2; ++h) {
            const auto [l, fit] = h == 0 ? side[0].BestLag(before, first) : side[1].BestLag(last + 1, after + 1);
            if (fit < kMinFit) return none;
            lag[h] = l;
        }

        // Each frame's preference for d1 over d0, and the known frames' noise about their side.
        const int32_t n = after - before + 1;
        std::vector<double> pref(static_cast<size_t>(n));
        for (int32_t c = before; c <= after; ++c)
            pref[size_t(c - before)] = side[1].Over(lag[1], c, c + 1).Ncc() - side[0].Over(lag[0], c, c + 1).Ncc();
        double mean = 0.0, wrong = 0.0;
        int knownFrames = 0;
        for (int32_t c = before; c <= after; ++c) {
            if (c >= first && c <= last) continue;
            const double v = c < first ? -pref[size_t(c - before)] : pref[size_t(c - before)];
            mean += v;
            wrong += std::min(v, 0.0) * std::min(v, 0.0);
            ++knownFrames;
        }
        mean /= knownFrames;
        // The frames' noise: how far known frames lean the wrong way, as the spread of a
        // noise that does so half the time.
        const double sigma = std::sqrt(2.0 * wrong / knownFrames);
        if (mean <= 0.0) return none;
        // The known frames next to the range lean their own way too: known frames that hold
        // the other offset there (a change just outside the range) would pass the whole
        // stretch's fit and put the best split at the range's edge.
        double nearBefore = 0.0, nearAfter = 0.0;
        for (int32_t c = first - kMinKnown; c < first; ++c) nearBefore -= pref[size_t(c - before)];
        for (int32_t c = last + 1; c <= last + kMinKnown; ++c) nearAfter += pref[size_t(c - before)];
        if (nearBefore < kNearShare * mean * kMinKnown || nearAfter < kNearShare * mean * kMinKnown) return none;

        // The split s (first frame at d1) that fits best: the frames before it prefer d0,
        // the frames from it on d1. score(s) = -sum(pref[first, s)) + sum(pref[s, last]).
        std::vector<double> score(size_t(last - first + 2));
        double total = 0.0;
        for (int32_t c = first; c <= last; ++c) total += pref[size_t(c - before)];
        double prefix = 0.0;
        for (int32_t s = first; s <= last + 1; ++s) {
            score[size_t(s - first)] = total - 2.0 * prefix;
            if (s <= last) prefix += pref[size_t(s - before)];
        }
        const auto bestAt = int32_t(std::max_element(score.begin(), score.end()) - score.begin());
        int32_t lo = std::max(bestAt - 1, 0), hi = std::min(bestAt + 1, int32_t(score.size()) - 1);
        for (int32_t s = 0; s < int32_t(score.size()); ++s) {
            const int32_t away = std::abs(s - bestAt);
            if (away > 1 && score[size_t(bestAt)] - score[size_t(s)] < kLead * 2.0 * sigma * std::sqrt(double(away)) + kFloor) {
                lo = std::min(lo, s);
                hi = std::max(hi, s);
            }
        }
        if (hi - lo > kMaxBound) return none;
        // Both sides of the split play their own offset rather than the other: frames between
        // that fit neither (a third offset, material only one track has) leave the best split
        // a matter of chance.
        const int32_t at = first + bestAt;
        for (int h = 0; h < 2; ++h) {
            const int32_t a = h == 0 ? first : at, b = h == 0 ? at : last + 1;
            if (b - a < kMinKnown / 2) continue;
            const double own = side[h].Over(lag[h], a, b).Ncc(), other = side[1 - h].Over(lag[1 - h], a, b).Ncc();
            if (own < kMinFit || own - other < kMinFit) return none;
        }
        return {hi - lo <= 2 ? SoundSplit::Placed : SoundSplit::Bounded, at, first + lo, first + hi};
    } catch (const std::exception&) {
        return none;
    }
}

}  // namespace fw::match
