#include "match/soundmap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "editor/mergescript.h"
#include "match/witness_audio.h"

namespace fw::match {

namespace {

// Blocks of the cut track whose offset is searched alone: long enough that a bed's hits and
// chords make a pattern no other offset repeats, short enough that most fall inside one
// stretch between two cuts.
constexpr int kBlock = 400;     // points (2 s of film)
constexpr int kBlockHop = 200;  // points
// Short blocks looked at where the offset changes, for stretches the long ones straddle.
constexpr int kShortBlock = 300;
constexpr int kShortHop = 100;
// Wide searches run on envelopes smoothed and taken every this many points (20 ms): sixteen
// times cheaper, and a hit still lands in one point; the best coarse lag is then judged again
// at full resolution.
constexpr int kCoarse = 4;
// How far a search reaches: around the offset found last, either way (points, 1.5 s as the
// witness searches), and forward from it (points of film). A far search looks at a longer
// block. Over the whole track only when the sound has been lost for kLostBlocks blocks; while
// lost, only every kLostStride-th block is searched far.
constexpr int kNearReach = 300;
constexpr int kForwardReach = 120000;  // ten minutes
constexpr int kWideBlock = 1600;       // points (8 s)
constexpr int kLostBlocks = 15;
constexpr int kLostStride = 4;
// With no block fitting anywhere in this much of the cut track (film seconds), the tracks
// share no sound.
constexpr double kGiveUpSeconds = 600.0;
// A block fits at a lag when its correlation there is at least kMinCorrelation, stands
// kMinPeakToSidelobe standard deviations above the rest of the search, and every other peak
// farther than kExclusion points is at most half as high (the witness's rule, StandsClear): a
// bed whose hits repeat (a beat, a loop) fits several lags alike and so fits none. A wide
// search first looks at coarse envelopes, where a true fit stands out less; it passes the
// rough thresholds to be looked at closely.
constexpr double kMinCorrelation = 0.15;
constexpr double kMinPeakToSidelobe = 6.0;
constexpr double kRoughPeakToSidelobe = 4.0;
constexpr double kRoughLead = 0.1;
constexpr int kExclusion = 20;
// Offsets within this many points count as one.
constexpr int kSameLag = 4;
// Stretches whose offsets differ by less than a frame (40 ms at 25 fps) are one stretch.
constexpr int kSameOffset = 6;
// How far in time (points) from the blocks that found it an offset may be taken: beyond, a
// repeat of the bed elsewhere in the film could pass for it.
constexpr int kLagZone = 1000;
// The price, in summed per-point scores, of changing offset: a change must pay for itself by
// fitting the sound better over about half a second.
constexpr double kSwitchCost = 6.0;
// What a point that fits no candidate scores: sound that fits its offset only a little
// better than nothing stays with it, rather than every dull moment counting as unmatched.
constexpr double kNoneCost = 0.1;
// Standardised envelope values are clipped to this for the per-point scores.
constexpr double kClip = 3.0;
// The most points of a stretch its clarity is judged on (20 s).
constexpr int64_t kJudgePoints = 4000;
// A point whose score at a stretch's offset reaches this proves the offset there (an onset of
// the one track meeting one of the other).
constexpr double kEvidence = 0.5;
// Runs of one offset shorter than this (points) count as fitting nothing.
constexpr int kMinStretch = 100;
// Where a change could lie: every split whose summed score is within this of the best.
constexpr double kChangeSlack = 2.0;
// Steps (points) by which a run's ends are drawn in until a block there stands clear.
constexpr int kEdgeStep = 50;
// A last piece after a cut near the track's end (FindTail): at least this long (points, 0.2
// s), gaining at least this over no cut, looked for when the last stretch ends within this
// many points of the end, and this far back into it.
constexpr int kMinTail = 40;
constexpr double kTailGain = 3.0;
constexpr int kTailReach = 300;

// Envelopes made comparable point by point: each band less its mean, over its standard
// deviation, so that a product of two is a correlation term.
Envelopes Standardised(const Envelopes& env)
{
    Envelopes out = env;
    for (std::vector<float>& band : out) {
        if (band.empty()) continue;
        double sum = 0.0, sum2 = 0.0;
        for (float v : band) {
            sum += v;
            sum2 += double(v) * v;
        }
        const double mean = sum / double(band.size());
        const double sd = std::sqrt(std::max(sum2 / double(band.size()) - mean * mean, 1e-12));
        for (float& v : band) v = float((v - mean) / sd);
    }
    return out;
}

// Every factor-th point of the envelopes smoothed with a triangle as wide as two groups: an
// onset a point or two wide still meets its partner whatever the phase of the groups.
Envelopes Coarse(const Envelopes& env, int factor)
{
    Envelopes out(env.size());
    for (size_t b = 0; b < env.size(); ++b) {
        const auto n = int64_t(env[b].size());
        out[b].assign(size_t(n / factor), 0.0f);
        for (int64_t k = 0; k < int64_t(out[b].size()); ++k) {
            const int64_t c = k * factor + factor / 2;
            float acc = 0.0f;
            for (int64_t i = -factor + 1; i < factor; ++i)
                if (c + i >= 0 && c + i < n) acc += float(factor - std::abs(i)) * env[b][size_t(c + i)];
            out[b][size_t(k)] = acc;
        }
    }
    return out;
}

// Prefix sums of one track's bands and their squares, for the correlation's denominators.
struct Prefix {
    std::vector<std::vector<double>> sum, sum2;
    explicit Prefix(const Envelopes& env) : sum(env.size()), sum2(env.size())
    {
        for (size_t b = 0; b < env.size(); ++b) {
            sum[b].assign(env[b].size() + 1, 0.0);
            sum2[b].assign(env[b].size() + 1, 0.0);
            for (size_t j = 0; j < env[b].size(); ++j) {
                sum[b][j + 1] = sum[b][j] + env[b][j];
                sum2[b][j + 1] = sum2[b][j] + double(env[b][j]) * env[b][j];
            }
        }
    }
};

float Dot(const float* a, const float* b, int n)
{
    // Eight running sums: independent chains the compiler can keep in vector registers.
    float acc[8] = {};
    int k = 0;
    for (; k + 8 <= n; k += 8)
        for (int i = 0; i < 8; ++i) acc[i] += a[k + i] * b[k + i];
    float s = 0.0f;
    for (; k < n; ++k) s += a[k] * b[k];
    for (float v : acc) s += v;
    return s;
}

// Pearson correlation of cut points [first, first + n) with the uncut points `lag` further,
// averaged over the bands, for every lag in [lagLo, lagHi]; lags that reach outside the
// uncut track give 0.
std::vector<double> Correlations(const Envelopes& cut, int64_t first, int n, const Envelopes& uncut,
                                 const Prefix& up, int64_t lagLo, int64_t lagHi)
{
    std::vector<double> rho(size_t(std::max<int64_t>(lagHi - lagLo + 1, 0)), 0.0);
    const size_t bands = cut.size();
    const auto un = int64_t(uncut.empty() ? 0 : uncut[0].size());
    std::vector<float> centred(static_cast<size_t>(n));
    for (size_t b = 0; b < bands; ++b) {
        double mean = 0.0;
        for (int k = 0; k < n; ++k) mean += cut[b][size_t(first + k)];
        mean /= n;
        double norm = 0.0;
        for (int k = 0; k < n; ++k) {
            centred[size_t(k)] = float(cut[b][size_t(first + k)] - mean);
            norm += double(centred[size_t(k)]) * centred[size_t(k)];
        }
        if (norm <= 1e-9) continue;
        for (int64_t lag = lagLo; lag <= lagHi; ++lag) {
            const int64_t a = first + lag;
            if (a < 0 || a + n > un) continue;
            const double s = up.sum[b][size_t(a + n)] - up.sum[b][size_t(a)];
            const double var = (up.sum2[b][size_t(a + n)] - up.sum2[b][size_t(a)]) - s * s / n;
            if (var <= 1e-9) continue;
            const float dot = Dot(centred.data(), uncut[b].data() + a, n);
            rho[size_t(lag - lagLo)] += double(dot) / std::sqrt(norm * var) / double(bands);
        }
    }
    return rho;
}

struct Peak {
    bool clear = false;  // stands clear by the full rule
    bool vote = false;   // passes the rough thresholds: a lag worth a second look
    int64_t lag = 0;
    double correlation = 0.0;
};

// The best lag of `rho` (lags from lagLo), and whether it stands clear of every other: at least
// kMinCorrelation, kMinPeakToSidelobe standard deviations above the rest of the search, and
// every other peak in reach at most half its height, as the audio witness requires
// (StandsClear). A `rough` look (the coarse envelopes of a wide search) asks less, and its
// answer is confirmed at full resolution.
Peak ClearPeak(const std::vector<double>& rho, int64_t lagLo, int exclusion, bool rough = false)
{
    Peak p;
    if (rho.size() < size_t(4 * exclusion)) return p;
    const size_t best = size_t(std::max_element(rho.begin(), rho.end()) - rho.begin());
    p.lag = lagLo + int64_t(best);
    p.correlation = rho[best];
    if (best == 0 || best + 1 == rho.size() || rho[best] < kMinCorrelation) return p;
    double sum = 0.0, sum2 = 0.0, second = -1.0;
    size_t count = 0;
    for (size_t l = 0; l < rho.size(); ++l) {
        if ((l > best ? l - best : best - l) <= size_t(exclusion)) continue;
        sum += rho[l];
        sum2 += rho[l] * rho[l];
        ++count;
        second = std::max(second, rho[l]);
    }
    if (count < 10) return p;
    const double mean = sum / double(count);
    const double sd = std::sqrt(std::max(sum2 / double(count) - mean * mean, 1e-12));
    const double psr = (rho[best] - mean) / sd;
    p.vote = psr >= kRoughPeakToSidelobe && rho[best] - second >= kRoughLead * rho[best];
    p.clear = !rough && psr >= kMinPeakToSidelobe && StandsClear(rho, int(best), exclusion);
    return p;
}

struct Found {
    int64_t start = 0;  // cut point of the block
    int length = 0;
    int64_t lag = 0;    // full-resolution points
    bool clear = false;  // the block's lag stands clear alone
};

class Mapper {
public:
    Mapper(const Envelopes& cut, const Envelopes& uncut)
        : cut_(cut), uncut_(uncut), up_(uncut), cutC_(Coarse(cut, kCoarse)), uncutC_(Coarse(uncut, kCoarse)),
          upC_(uncutC_)
    {
    }

    // The lag of cut points [start, start + n) searched in [lo, hi] (full-resolution lags),
    // coarsely when the reach is wide.
    Peak Search(int64_t start, int n, int64_t lo, int64_t hi) const
    {
        if (hi - lo <= 4 * kNearReach) return ClearPeak(Correlations(cut_, start, n, uncut_, up_, lo, hi), lo, kExclusion);
        const int64_t cs = start / kCoarse;
        const int cn = n / kCoarse;
        const int64_t clo = lo / kCoarse - 1, chi = hi / kCoarse + 1;
        const Peak coarse = ClearPeak(Correlations(cutC_, cs, cn, uncutC_, upC_, clo, chi), clo,
                                      std::max(2, kExclusion / kCoarse), true);
        if (!coarse.vote) return {};
        // The coarse lag joins points cs × kCoarse to (cs + lag) × kCoarse; the full resolution
        // around it decides.
        const int64_t centre = coarse.lag * kCoarse + (start - cs * kCoarse);
        return ClearPeak(Correlations(cut_, start, n, uncut_, up_, centre - kNearReach, centre + kNearReach),
                         centre - kNearReach, kExclusion);
    }

    const Envelopes& cut_;
    const Envelopes& uncut_;
    Prefix up_;
    Envelopes cutC_, uncutC_;
    Prefix upC_;
};

// Lags the blocks of the cut track fit, searched near the last fit first.
std::vector<Found> FindBlocks(const Mapper& m, int64_t cutPoints, int64_t uncutPoints, int block, int hop,
                              const std::atomic<bool>* cancel)
{
    std::vector<Found> out;
    bool have = false;
    int64_t last = 0;
    bool hasTentative = false;
    int64_t tentative = 0;
    int lost = 0;
    for (int64_t s = 0; s + block <= cutPoints; s += hop) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return {};
        Peak p;
        int length = block;
        // A lag found far off but not yet confirmed is looked at first.
        if (hasTentative) p = m.Search(s, block, tentative - kNearReach, tentative + kNearReach);
        if (!p.vote && have) p = m.Search(s, block, last - kNearReach, last + kNearReach);
        // Tracks that share nothing are told after a while, not after every block of a film.
        if (out.empty() && double(s) * kMapHop > kGiveUpSeconds) return {};
        if (!p.vote && lost % kLostStride == 0) {
            // Searched far, a short block's fit drowns among chance peaks: a longer one is
            // looked at there, ahead of the offset found last or, once the sound has been lost
            // for a while, over the whole track.
            length = int(std::min<int64_t>(kWideBlock, cutPoints - s));
            if (have && lost < kLostBlocks) {
                p = m.Search(s, length, last - kNearReach, last + kForwardReach);
            } else {
                p = m.Search(s, length, -s, uncutPoints - s - length);
                lost = 0;
            }
        }
        if (!p.vote) {
            hasTentative = false;
            ++lost;
            continue;
        }
        // A lag is followed once it stands clear alone or the next block finds it too.
        const bool confirmed = p.clear || (hasTentative && std::abs(tentative - p.lag) <= kSameLag);
        out.push_back({s, length, p.lag, p.clear});
        hasTentative = false;
        if (confirmed) {
            last = p.lag;
            have = true;
            lost = 0;
        } else {
            tentative = p.lag;
            hasTentative = true;
            ++lost;
        }
    }
    return out;
}

// Short blocks between two long ones that fit different lags, searched between those lags.
std::vector<Found> FindBetween(const Mapper& m, int64_t from, int64_t to, int64_t lagA, int64_t lagB)
{
    std::vector<Found> out;
    const int64_t lo = std::min(lagA, lagB) - kNearReach, hi = std::max(lagA, lagB) + kNearReach;
    for (int64_t s = std::max<int64_t>(from, 0); s + kShortBlock <= to; s += kShortHop) {
        const Peak p = m.Search(s, kShortBlock, lo, hi);
        if (p.vote) out.push_back({s, kShortBlock, p.lag, p.clear});
    }
    return out;
}

// The per-point score of cut point k at `lag`: the bands' products of standardised
// envelopes, averaged; 0 outside the uncut track.
struct Scorer {
    const Envelopes& cut;
    const Envelopes& uncut;
    double operator()(int64_t k, int64_t lag) const
    {
        const int64_t u = k + lag;
        if (u < 0 || u >= int64_t(uncut[0].size())) return 0.0;
        // Onsets only (quiet meeting quiet proves nothing, and would favour whichever offset
        // is quiet where the cut track is), clipped so that one loud hit meeting another by
        // chance cannot outweigh a second of the bed fitting.
        double s = 0.0;
        for (size_t b = 0; b < cut.size(); ++b)
            s += std::clamp(double(cut[b][size_t(k)]), 0.0, kClip) * std::clamp(double(uncut[b][size_t(u)]), 0.0, kClip);
        return s / double(cut.size());
    }
};

struct Candidate {
    int64_t lag = 0;
    int64_t zoneFrom = 0, zoneTo = 0;  // cut points where it may be taken
};

std::vector<Candidate> Candidates(std::vector<Found> found)
{
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.lag < b.lag; });
    std::vector<Candidate> out;  // sorted by lag
    for (size_t i = 0; i < found.size();) {
        size_t j = i;
        int64_t from = found[i].start, to = found[i].start + found[i].length;
        std::vector<int64_t> lags;
        bool clear = false;
        while (j < found.size() && found[j].lag - found[i].lag <= kSameLag) {
            from = std::min(from, found[j].start);
            to = std::max(to, found[j].start + found[j].length);
            lags.push_back(found[j].lag);
            clear = clear || found[j].clear;
            ++j;
        }
        // A lag no block finds clearly is taken when two find it; one block alone may straddle
        // a change and fit neither side quite. Whether a candidate stands clear along its
        // stretch is judged once the stretch is known.
        if (lags.size() >= 2 || clear) {
            std::nth_element(lags.begin(), lags.begin() + ptrdiff_t(lags.size() / 2), lags.end());
            out.push_back({lags[lags.size() / 2], from - kLagZone, to + kLagZone});
        }
        i = j;
    }
    return out;
}

// The best path through the candidates, point by point (-1: no candidate fits), by dynamic
// programming. Each point scores its candidate's product; a point fitting none scores 0. The
// offset only grows along the film (the cut version lacks material, it does not repeat it):
// after candidate j only candidates of larger lag follow, at kSwitchCost each, and sound that
// fits nothing may lie between two points of one candidate at no cost. `cands` are sorted by
// lag.
std::vector<int> BestPath(const Scorer& score, const std::vector<Candidate>& cands, int64_t points)
{
    // Decided on groups of kCoarse points: the path's memory is a quarter, and ChangeRange
    // finds each change to the point afterwards.
    const int64_t groups = points / kCoarse;
    const size_t n = cands.size();
    constexpr double kNever = -1e300;
    // State 2j: on candidate j; 2j + 1: fitting nothing, candidate j the last one; 2n: fitting
    // nothing before any candidate.
    const size_t states = 2 * n + 1;
    std::vector<double> total(states, kNever), next(states);
    total[2 * n] = 0.0;
    // For each group and candidate: the state its matched state came from (-1: itself), and
    // whether its none state came from its matched one.
    std::vector<int32_t> came(size_t(groups) * n, -1);
    std::vector<uint8_t> noneFromMatched(size_t(groups) * n, 0);
    for (int64_t g = 0; g < groups; ++g) {
        double bestEarlier = total[2 * n];
        int32_t bestEarlierState = int32_t(2 * n);
        for (size_t j = 0; j < n; ++j) {
            const Candidate& c = cands[j];
            const int64_t k = g * kCoarse;
            double e = 0.0;
            if (k < c.zoneFrom || k + kCoarse > c.zoneTo)
                e = kNever;
            else
                for (int i = 0; i < kCoarse; ++i) e += score(k + i, c.lag);
            double in = total[2 * j];
            int32_t from = -1;
            if (total[2 * j + 1] > in) {
                in = total[2 * j + 1];
                from = int32_t(2 * j + 1);
            }
            if (bestEarlier - kSwitchCost > in) {
                in = bestEarlier - kSwitchCost;
                from = bestEarlierState;
            }
            came[size_t(g) * n + j] = from;
            next[2 * j] = e <= kNever ? kNever : in + e;
            noneFromMatched[size_t(g) * n + j] = total[2 * j] > total[2 * j + 1] ? 1 : 0;
            next[2 * j + 1] = std::max(total[2 * j + 1], total[2 * j]) - kNoneCost * kCoarse;
            for (size_t st : {2 * j, 2 * j + 1})
                if (total[st] > bestEarlier) {
                    bestEarlier = total[st];
                    bestEarlierState = int32_t(st);
                }
        }
        next[2 * n] = total[2 * n] - kNoneCost * kCoarse;
        total.swap(next);
    }
    std::vector<int> path(size_t(points), -1);
    size_t st = size_t(std::max_element(total.begin(), total.end()) - total.begin());
    for (int64_t g = groups - 1; g >= 0 && st != 2 * n; --g) {
        const size_t j = st / 2;
        if (st % 2 == 1) {
            if (noneFromMatched[size_t(g) * n + j]) st = 2 * j;
            continue;
        }
        for (int i = 0; i < kCoarse; ++i) path[size_t(g * kCoarse + i)] = int(j);
        const int32_t from = came[size_t(g) * n + j];
        if (from >= 0) st = size_t(from);
    }
    return path;
}

// Where between stretches a and b (adjacent, b following) the change lies: every first
// point of b whose split fits within kChangeSlack of the best, {lo, hi}.
std::pair<int64_t, int64_t> ChangeRange(const Scorer& score, int64_t aFrom, int64_t aLag, int64_t split, int64_t bTo,
                                        int64_t bLag)
{
    const int64_t from = std::max(aFrom + 1, split - 3 * kBlock), to = std::min(bTo - 1, split + 3 * kBlock);
    if (to <= from) return {split, split};
    // total(t) = sum of a's scores before t + sum of b's from t on, up to a constant.
    std::vector<double> total(size_t(to - from + 1), 0.0);
    double run = 0.0;
    for (int64_t t = from; t <= to; ++t) {
        total[size_t(t - from)] = run;
        run += score(t, aLag) - score(t, bLag);
    }
    const double best = *std::max_element(total.begin(), total.end());
    int64_t lo = to, hi = from;
    for (int64_t t = from; t <= to; ++t)
        if (total[size_t(t - from)] >= best - kChangeSlack) {
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
    return {lo, hi};
}

// A last stretch too short for the blocks to find (under about a second): material missing
// shortly before the track's end, after which the path stays on the offset before it.
struct Tail {
    bool found = false;
    int64_t from = 0;  // cut point
    int64_t lag = 0;
};

// Whether cut points [from, end) end on a later offset than `lag`: each later lag within the
// witness's reach is tried for a last piece, and scores what the best split gains over `lag`
// throughout, less the price of a change. A lag is taken when it gains at least kTailGain
// over at least kMinTail points and stands clear of every other by the witness's rule: a bed
// that repeats gains alike at several lags and yields nothing.
Tail FindTail(const Scorer& score, int64_t from, int64_t end, int64_t lag)
{
    Tail tail;
    const int64_t n = end - from;
    const int64_t lo = lag + kSameOffset + 1, hi = lag + kNearReach;
    if (n < kMinTail) return tail;
    auto prefix = [&](int64_t l) {
        std::vector<double> p(size_t(n + 1), 0.0);
        for (int64_t i = 0; i < n; ++i) p[size_t(i + 1)] = p[size_t(i)] + score(from + i, l);
        return p;
    };
    const std::vector<double> before = prefix(lag);
    std::vector<double> gain(size_t(hi - lo + 1), 0.0);
    std::vector<int64_t> split(gain.size(), n);
    for (int64_t l = lo; l <= hi; ++l) {
        const std::vector<double> after = prefix(l);
        double best = before[size_t(n)];
        for (int64_t t = 0; t + kMinTail <= n; ++t) {
            const double v = before[size_t(t)] + after[size_t(n)] - after[size_t(t)];
            if (v > best) {
                best = v;
                split[size_t(l - lo)] = t;
            }
        }
        gain[size_t(l - lo)] = std::max(best - before[size_t(n)] - kSwitchCost, 0.0);
    }
    const auto at = int(std::max_element(gain.begin(), gain.end()) - gain.begin());
    if (gain[size_t(at)] < kTailGain || !StandsClear(gain, at, kExclusion)) return tail;
    tail.found = true;
    tail.from = from + split[size_t(at)];
    tail.lag = lo + at;
    return tail;
}

}  // namespace

SoundMap MapSound(const Envelopes& cutEnv, const Envelopes& uncutEnv, double speed, const std::atomic<bool>* cancel)
{
    SoundMap map;
    map.speed = speed;
    auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
    if (cutEnv.empty() || cutEnv.size() != uncutEnv.size() || speed <= 0.0) {
        map.status = SoundMap::NoSharedSound;
        return map;
    }
    const auto cutPoints = int64_t(cutEnv[0].size()), uncutPoints = int64_t(uncutEnv[0].size());
    map.cutSeconds = double(cutPoints) * kMapHop / speed;
    map.uncutSeconds = double(uncutPoints) * kMapHop;
    const Envelopes cut = Standardised(cutEnv), uncut = Standardised(uncutEnv);
    const Mapper mapper(cut, uncut);

    std::vector<Found> found = FindBlocks(mapper, cutPoints, uncutPoints, kBlock, kBlockHop, cancel);
    if (cancelled()) {
        map.status = SoundMap::Cancelled;
        return map;
    }
    if (found.empty()) {
        map.status = SoundMap::NoSharedSound;
        return map;
    }
    // Where neighbouring blocks disagree, short blocks between them find stretches too short
    // for a block of their own.
    const size_t longBlocks = found.size();
    for (size_t i = 0; i + 1 < longBlocks; ++i) {
        if (std::abs(found[i + 1].lag - found[i].lag) <= kSameLag) continue;
        const std::vector<Found> more =
            FindBetween(mapper, found[i].start, found[i + 1].start + kBlock, found[i].lag, found[i + 1].lag);
        found.insert(found.end(), more.begin(), more.end());
    }
    std::vector<Candidate> cands = Candidates(found);
    const Scorer score{cut, uncut};
    const std::vector<int> path = BestPath(score, cands, cutPoints);
    if (cancelled()) {
        map.status = SoundMap::Cancelled;
        return map;
    }

    // Runs of one candidate; too short ones count as fitting nothing.
    struct Run {
        int64_t from, to;
        int cand;
    };
    std::vector<Run> runs;
    for (int64_t k = 0; k < cutPoints;) {
        int64_t e = k;
        while (e < cutPoints && path[size_t(e)] == path[size_t(k)]) ++e;
        if (path[size_t(k)] >= 0 && e - k >= kMinStretch) runs.push_back({k, e, path[size_t(k)]});
        k = e;
    }
    // Runs of one offset with only unfitting sound between them are one stretch; offsets less
    // than a frame apart are one offset (blocks that straddle a change find such in-betweens).
    std::vector<Run> merged;
    for (const Run& r : runs) {
        if (!merged.empty() &&
            std::abs(cands[size_t(merged.back().cand)].lag - cands[size_t(r.cand)].lag) <= kSameOffset) {
            Run& m = merged.back();
            if (r.to - r.from > m.to - m.from) m.cand = r.cand;
            m.to = r.to;
            continue;
        }
        merged.push_back(r);
    }
    runs = merged;
    // A run reaches only as far as sound proves its offset: the path stays on an offset through
    // quiet sound for free, so its ends may lie past a change into sound that fits neither.
    for (Run& r : runs) {
        const int64_t lag = cands[size_t(r.cand)].lag;
        while (r.from < r.to && score(r.from, lag) < kEvidence) ++r.from;
        while (r.to > r.from && score(r.to - 1, lag) < kEvidence) --r.to;
    }
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const Run& r) { return r.to - r.from < kMinStretch; }),
               runs.end());

    // Each stretch must stand clear on its own, by the witness's rule, within the search's
    // reach around its offset: a bed that repeats fits several offsets alike and places
    // nothing. Judged on at most kJudgePoints from its middle.
    runs.erase(std::remove_if(runs.begin(), runs.end(),
                              [&](const Run& r) {
                                  const int64_t lag = cands[size_t(r.cand)].lag;
                                  const int64_t n = std::min<int64_t>(r.to - r.from, kJudgePoints);
                                  const int64_t first = r.from + (r.to - r.from - n) / 2;
                                  const Peak p = ClearPeak(Correlations(cut, first, int(n), uncut, mapper.up_,
                                                                        lag - kNearReach, lag + kNearReach),
                                                           lag - kNearReach, kExclusion);
                                  return !p.clear || std::abs(p.lag - lag) > kSameLag;
                              }),
               runs.end());

    // How much of the track shares sound with the other is told by the runs as the path found
    // them; what each run may claim is drawn in below.
    int64_t coveredPoints = 0;
    for (const Run& r : runs) coveredPoints += r.to - r.from;

    // A run's ends as far as a block there stands clear at its offset by itself: chance hits at
    // the lag (voices over the bed meeting onsets of the other track) carry a run far past
    // where its sound stops fitting, over material the map has no offset for. Where a run meets
    // the next one, a block straddling their change is not clear either: there the change's
    // own range (ChangeRange) decides, unless the sound stops fitting for longer than a block.
    std::vector<uint8_t> meets(runs.size(), 0);  // run i ends where run i + 1 begins
    for (size_t i = 0; i + 1 < runs.size(); ++i) meets[i] = runs[i].to == runs[i + 1].from;
    for (size_t i = 0; i < runs.size(); ++i) {
        Run& r = runs[i];
        const int64_t lag = cands[size_t(r.cand)].lag;
        auto clearAt = [&](int64_t first) {
            const Peak p = ClearPeak(
                Correlations(cut, first, kShortBlock, uncut, mapper.up_, lag - kNearReach, lag + kNearReach),
                lag - kNearReach, kExclusion);
            return p.clear && std::abs(p.lag - lag) <= kSameLag;
        };
        int64_t from = r.from, to = r.to;
        while (to - from >= 2 * kShortBlock && !clearAt(from)) from += kEdgeStep;
        while (to - from >= 2 * kShortBlock && !clearAt(to - kShortBlock)) to -= kEdgeStep;
        // A block stands clear with part of it past the stretch's end: an end drawn in stops
        // half a block further in.
        const bool afterRun = i > 0 && meets[i - 1], beforeRun = meets[i];
        if (from != r.from && (!afterRun || from - r.from > kShortBlock)) r.from = from + kShortBlock / 2;
        if (to != r.to && (!beforeRun || r.to - to > kShortBlock)) r.to = to - kShortBlock / 2;
    }
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const Run& r) { return r.to - r.from < kMinStretch; }),
               runs.end());

    // A last piece too short for any block, after a cut shortly before the end.
    if (!runs.empty() && cutPoints - runs.back().to <= kTailReach) {
        Run& last = runs.back();
        const Tail tail = FindTail(score, std::max(last.from, last.to - kTailReach), cutPoints, cands[size_t(last.cand)].lag);
        if (tail.found && tail.from - last.from >= kMinStretch) {
            cands.push_back({tail.lag, tail.from, cutPoints});
            last.to = std::min(last.to, tail.from);
            runs.push_back({tail.from, cutPoints, int(cands.size() - 1)});
        }
    }

    for (size_t i = 0; i < runs.size(); ++i) {
        const Run& r = runs[i];
        const int64_t lag = cands[size_t(r.cand)].lag;
        const int n = int(r.to - r.from);
        const std::vector<double> rho = Correlations(cut, r.from, n, uncut, mapper.up_, lag - 3, lag + 3);
        const size_t best = size_t(std::max_element(rho.begin(), rho.end()) - rho.begin());
        double shift = 0.0;
        if (best > 0 && best + 1 < rho.size()) {
            const double a = rho[best - 1], b = rho[best], c = rho[best + 1];
            const double curve = a - 2.0 * b + c;
            if (curve < 0.0) shift = std::clamp(0.5 * (a - c) / curve, -0.5, 0.5);
        }
        SoundStretch s;
        s.cutFrom = double(r.from) * kMapHop / speed;
        s.cutTo = double(r.to) * kMapHop / speed;
        s.offset = (double(lag - 3 + int64_t(best)) + shift) * kMapHop;
        s.strength = rho[best];
        s.fromLo = s.fromHi = s.changeLo = s.changeHi = s.cutFrom;
        if (i > 0) {
            const Run& p = runs[i - 1];
            // Where quiet sound ends the one stretch, the path stays on it until the next onset:
            // the change may lie anywhere back to where the two offsets last fit differently.
            // Sound fitting neither between them widens the range by itself.
            const auto [lo, hi] = ChangeRange(score, p.from, cands[size_t(p.cand)].lag, r.from, r.to, lag);
            s.fromLo = double(std::min(lo, p.to)) * kMapHop / speed;
            s.fromHi = double(std::max(hi, r.from)) * kMapHop / speed;
            s.changeLo = std::clamp(double(lo) * kMapHop / speed, s.fromLo, s.fromHi);
            s.changeHi = std::clamp(double(hi) * kMapHop / speed, s.changeLo, s.fromHi);
        }
        map.stretches.push_back(s);
    }
    map.covered = cutPoints > 0 ? double(coveredPoints) / double(cutPoints) : 0.0;
    map.status = map.covered >= kMinShared ? SoundMap::Ok : SoundMap::NoSharedSound;
    return map;
}

const SoundStretch* StretchAt(const SoundMap& map, double t)
{
    for (const SoundStretch& s : map.stretches)
        if (t >= s.cutFrom && t < s.cutTo) return &s;
    return nullptr;
}

namespace {

// Seconds of film each envelope point covers, and of the track read per part.
constexpr double kEnvelopeWidth = 0.01;
constexpr int kPartPoints = 6000;

// The envelopes of a whole track whose points are `step` track seconds apart.
Envelopes TrackEnvelopes(WitnessTrack& track, double step, int bands, int64_t points, const std::function<bool(int64_t)>& done)
{
    Envelopes env(static_cast<size_t>(bands));
    for (auto& b : env) b.reserve(size_t(points));
    std::vector<float> samples;
    for (int64_t k0 = 0; k0 < points; k0 += kPartPoints) {
        const int n = int(std::min<int64_t>(kPartPoints, points - k0));
        const double t0 = double(k0) * step;
        const double pad = 2.0 * step + kEnvelopeWidth + 0.05;
        const TrackExcerpt x = track.Read(t0 - pad, t0 + double(n) * step + pad, samples);
        bool silent = false;
        const Envelopes part = OnsetEnvelope(x, t0, step, n, kEnvelopeWidth * step / kMapHop, bands, silent);
        for (size_t b = 0; b < env.size(); ++b) env[b].insert(env[b].end(), part[b].begin(), part[b].end());
        if (!done(k0 + n)) return {};
    }
    return env;
}

}  // namespace

SoundMap MapSoundFiles(const std::string& cutWav, const std::string& uncutWav, const WitnessRates& rates,
                       const SoundProgress& progress, const std::atomic<bool>* cancel)
{
    SoundMap map;
    if (!ValidTimeBase(rates.cutFps) || !ValidTimeBase(rates.uncutFps)) {
        map.error = "the frame rates have no time base";
        return map;
    }
    const double speed = double(RoundedTicksPerFrame(rates.uncutFps)) / double(RoundedTicksPerFrame(rates.cutFps));
    if (speed < 0.5 || speed > 2.0) {
        map.error = "the two frame rates are too far apart for two versions of one film";
        return map;
    }
    std::string error;
    std::unique_ptr<WitnessTrack> cutTrack = WitnessTrack::Open(cutWav, error);
    if (!cutTrack) {
        map.error = error;
        return map;
    }
    std::unique_ptr<WitnessTrack> uncutTrack = WitnessTrack::Open(uncutWav, error);
    if (!uncutTrack) {
        map.error = error;
        return map;
    }
    const int bands = std::min(BandsFor(cutTrack->rate()), BandsFor(uncutTrack->rate()));
    const double cutSeconds = double(cutTrack->frames()) / cutTrack->rate();
    const double uncutSeconds = double(uncutTrack->frames()) / uncutTrack->rate();
    const auto cutPoints = int64_t(cutSeconds * speed / kMapHop);
    const auto uncutPoints = int64_t(uncutSeconds / kMapHop);
    const int64_t all = std::max<int64_t>(cutPoints + uncutPoints, 1);
    int reported = -1;
    auto done = [&](int64_t points) {
        const int perMille = int(points * 1000 / all);
        if (progress && perMille > reported) progress(reported = perMille);
        return !(cancel && cancel->load(std::memory_order_relaxed));
    };
    Envelopes cutEnv, uncutEnv;
    try {
        cutEnv = TrackEnvelopes(*cutTrack, kMapHop / speed, bands, cutPoints, done);
        if (!cutEnv.empty())
            uncutEnv = TrackEnvelopes(*uncutTrack, kMapHop, bands, uncutPoints,
                                      [&](int64_t k) { return done(cutPoints + k); });
    } catch (const std::exception& e) {
        map.error = e.what();
        return map;
    }
    if (cutEnv.empty() || uncutEnv.empty()) {
        map.status = SoundMap::Cancelled;
        return map;
    }
    return MapSound(cutEnv, uncutEnv, speed, cancel);
}

}  // namespace fw::match
