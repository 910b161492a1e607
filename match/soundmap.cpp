#include "match/soundmap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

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

// Envelope points of a track made or copied this many at a time (30 s of film).
constexpr int kPartPoints = 6000;
// Parts of each track kept at a time (12 minutes of film, 3.5 MB): the places the map looks at
// together (a block, the uncut points at every offset still in play there, a whole stretch
// between two cuts of a two-hour film) fit in them.
constexpr size_t kKeptParts = 24;

// The raw envelope points [first, first + n) of one track, every band, into `out`: the same
// values for the same points every time.
using PartSource = std::function<void(int64_t first, int n, Envelopes& out)>;

// One track's envelopes made comparable point by point: each band less its mean, over its
// standard deviation, so that a product of two is a correlation term. Only a few parts are
// kept at a time; a part looked at again is made again from `source` (for a file: read and
// its envelopes made again), so the memory does not grow with the track's length.
class StdTrack {
public:
    StdTrack(size_t bands, int64_t points, PartSource source)
        : bands_(bands), points_(points), source_(std::move(source)), mean_(bands, 0.0), sd_(bands, 1.0),
          scratch_(bands)
    {
        parts_.reserve(kKeptParts);
    }
    size_t bands() const { return bands_; }
    int64_t points() const { return points_; }

    // Every part once in order, for the bands' means and deviations (added point by point in
    // order, as over one whole band). `done` is told the points read so far; false stops it
    // (false returned).
    bool Measure(const std::function<bool(int64_t)>& done)
    {
        std::vector<double> sum(bands_, 0.0), sum2(bands_, 0.0);
        Envelopes raw;
        for (int64_t first = 0; first < points_; first += kPartPoints) {
            const int n = int(std::min<int64_t>(kPartPoints, points_ - first));
            source_(first, n, raw);
            for (size_t b = 0; b < bands_; ++b)
                for (float v : raw[b]) {
                    sum[b] += v;
                    sum2[b] += double(v) * v;
                }
            if (done && !done(first + n)) return false;
        }
        for (size_t b = 0; b < bands_; ++b) {
            if (points_ == 0) continue;
            mean_[b] = sum[b] / double(points_);
            sd_[b] = std::sqrt(std::max(sum2[b] / double(points_) - mean_[b] * mean_[b], 1e-12));
        }
        return true;
    }

    // Points [from, from + count) of band b, 0 <= from, from + count <= points(): valid until
    // the next call on this track.
    const float* Span(size_t b, int64_t from, int64_t count)
    {
        if (count <= 0) return nullptr;
        const int64_t p0 = from / kPartPoints, p1 = (from + count - 1) / kPartPoints;
        if (p0 == p1) return Get(p0).values[b].data() + (from - p0 * kPartPoints);
        std::vector<float>& out = scratch_[b];
        out.resize(size_t(count));
        for (int64_t p = p0; p <= p1; ++p) {
            const std::vector<float>& v = Get(p).values[b];
            const int64_t a = std::max(from, p * kPartPoints), e = std::min(from + count, (p + 1) * kPartPoints);
            std::copy(v.begin() + (a - p * kPartPoints), v.begin() + (e - p * kPartPoints), out.begin() + (a - from));
        }
        return out.data();
    }

    float At(size_t b, int64_t k)
    {
        const int64_t p = k / kPartPoints;
        if (p != lastIndex_) {
            last_ = &Get(p);
            lastIndex_ = p;
        } else {
            last_->used = ++clock_;
        }
        return last_->values[b][size_t(k - p * kPartPoints)];
    }

private:
    struct Part {
        int64_t index = -1;
        uint64_t used = 0;
        Envelopes values;
    };

    Part& Get(int64_t index)
    {
        Part* slot = nullptr;
        for (Part& part : parts_)
            if (part.index == index) {
                part.used = ++clock_;
                return part;
            }
        if (parts_.size() < kKeptParts) {
            slot = &parts_.emplace_back();
        } else {
            slot = &*std::min_element(parts_.begin(), parts_.end(),
                                      [](const Part& x, const Part& y) { return x.used < y.used; });
        }
        lastIndex_ = -1;
        const int64_t first = index * kPartPoints;
        const int n = int(std::min<int64_t>(kPartPoints, points_ - first));
        source_(first, n, raw_);
        slot->values.resize(bands_);
        for (size_t b = 0; b < bands_; ++b) {
            slot->values[b].resize(size_t(n));
            for (int i = 0; i < n; ++i) slot->values[b][size_t(i)] = float((raw_[b][size_t(i)] - mean_[b]) / sd_[b]);
        }
        slot->index = index;
        slot->used = ++clock_;
        return *slot;
    }

    size_t bands_;
    int64_t points_;
    PartSource source_;
    std::vector<double> mean_, sd_;
    std::vector<Part> parts_;  // at most kKeptParts, reserved: parts stay where they are
    uint64_t clock_ = 0;
    int64_t lastIndex_ = -1;
    Part* last_ = nullptr;
    Envelopes raw_;
    std::vector<std::vector<float>> scratch_;
};

// Envelopes held whole in memory, points from `origin` on, read as a StdTrack is.
struct HeldTrack {
    const Envelopes& env;
    size_t bands() const { return env.size(); }
    int64_t origin = 0;
    int64_t points = 0;
    const float* Span(size_t b, int64_t from, int64_t count) const
    {
        return count > 0 ? env[b].data() + (from - origin) : nullptr;
    }
};

// Every kCoarse-th point of the envelopes smoothed with a triangle as wide as two groups: an
// onset a point or two wide still meets its partner whatever the phase of the groups. Coarse
// points [from, from + count) of a track of `points` full-resolution points into `out`.
template <class Track>
void CoarseOf(Track& track, int64_t points, int64_t from, int64_t count, Envelopes& out)
{
    constexpr int factor = kCoarse;
    out.resize(track.bands());
    // Full-resolution points [lo, hi) are the ones the coarse points read.
    const int64_t lo = std::max<int64_t>(0, from * factor + factor / 2 - factor + 1);
    const int64_t hi = std::min<int64_t>(points, (from + count - 1) * factor + factor / 2 + factor);
    for (size_t b = 0; b < track.bands(); ++b) {
        out[b].assign(size_t(std::max<int64_t>(count, 0)), 0.0f);
        if (count <= 0 || hi <= lo) continue;
        const float* v = track.Span(b, lo, hi - lo);
        for (int64_t k = from; k < from + count; ++k) {
            const int64_t c = k * factor + factor / 2;
            float acc = 0.0f;
            for (int64_t i = -factor + 1; i < factor; ++i)
                if (c + i >= 0 && c + i < points) acc += float(factor - std::abs(i)) * v[size_t(c + i - lo)];
            out[b][size_t(k - from)] = acc;
        }
    }
}

// Running sums of one track's bands and their squares, for the correlation's denominators:
// kept only every kPrefixStep points, the sums at any point are the same additions continued
// from the kept one before it (the same values a sum kept at every point would hold).
constexpr int64_t kPrefixStep = 256;
struct Prefix {
    std::vector<std::vector<double>> sum, sum2;  // band b's sums of points [0, i × kPrefixStep)

    // Adds the kept sums of a track of `points` points up to those at `upTo` or the track's
    // end, reading each point once, in order, every band in each piece (so that a track made
    // a part at a time is read once).
    template <class Track>
    void Extend(Track& track, int64_t points, int64_t upTo)
    {
        sum.resize(track.bands());
        sum2.resize(track.bands());
        running.resize(track.bands(), 0.0);
        running2.resize(track.bands(), 0.0);
        for (; next <= points && next <= upTo; next += kPrefixStep) {
            const int64_t n = std::min(kPrefixStep, points - next);
            for (size_t b = 0; b < track.bands(); ++b) {
                sum[b].push_back(running[b]);
                sum2[b].push_back(running2[b]);
                const float* v = track.Span(b, next, n);
                for (int64_t j = 0; j < n; ++j) {
                    running[b] += v[j];
                    running2[b] += double(v[j]) * v[j];
                }
            }
        }
    }

    std::vector<double> running, running2;
    int64_t next = 0;
};

// Band b's sums of points [0, a) and of their squares, for a = from, ..., from + count − 1.
template <class Track>
void SumsAt(Track& track, const Prefix& p, size_t b, int64_t from, int64_t count, std::vector<double>& s,
            std::vector<double>& s2)
{
    s.resize(size_t(count));
    s2.resize(size_t(count));
    const int64_t base = from / kPrefixStep * kPrefixStep;
    const float* v = track.Span(b, base, from + count - 1 - base);
    double a = p.sum[b][size_t(from / kPrefixStep)], a2 = p.sum2[b][size_t(from / kPrefixStep)];
    for (int64_t x = base; x < from; ++x) {
        a += v[x - base];
        a2 += double(v[x - base]) * v[x - base];
    }
    for (int64_t i = 0; i < count; ++i) {
        s[size_t(i)] = a;
        s2[size_t(i)] = a2;
        if (i + 1 < count) {
            const float u = v[from + i - base];
            a += u;
            a2 += double(u) * u;
        }
    }
}

// A dot product of float points as Dot (below) adds it up, fed a piece at a time: eight running
// sums taking the points in turn, then what is left past the last whole eight.
struct PiecewiseDot {
    float acc[8] = {};
    float tail = 0.0f;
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

// A correlation looks at this many uncut points at a time at most: lags are taken in runs
// that fit, and a block of cut points too long for that (a whole stretch) a piece of kPiece
// points at a time (a multiple of eight, so that Dot's running sums take the same points).
constexpr int64_t kMostAtOnce = 65536;
constexpr int64_t kPiece = 8192;
constexpr int64_t kPieceLags = 64;

// Pearson correlation of cut points [first, first + n) with the uncut points `lag` further,
// averaged over the bands, for every lag in [lagLo, lagHi]; lags that reach outside the
// uncut track (of `un` points) give 0.
template <class CutTrack, class UncutTrack>
std::vector<double> Correlations(CutTrack& cut, int64_t first, int n, UncutTrack& uncut, int64_t un, const Prefix& up,
                                 int64_t lagLo, int64_t lagHi)
{
    std::vector<double> rho(size_t(std::max<int64_t>(lagHi - lagLo + 1, 0)), 0.0);
    const size_t bands = cut.bands();
    std::vector<float> centred;
    std::vector<double> loS, loS2, hiS, hiS2;
    std::vector<PiecewiseDot> dots;
    // Only lags whose points lie inside the uncut track: one run of them.
    const int64_t lagFrom = std::max(lagLo, -first), lagTo = std::min(lagHi, un - n - first);
    const int64_t lags = std::max<int64_t>(lagTo - lagFrom + 1, 0);
    // What lags [l0, l0 + count) of `lags` add to rho, given their dot products.
    auto add = [&](size_t b, int64_t l0, int64_t count, double norm, auto&& dotAt) {
        SumsAt(uncut, up, b, first + lagFrom + l0, count, loS, loS2);
        SumsAt(uncut, up, b, first + lagFrom + l0 + n, count, hiS, hiS2);
        for (int64_t l = 0; l < count; ++l) {
            const double s = hiS[size_t(l)] - loS[size_t(l)];
            const double var = (hiS2[size_t(l)] - loS2[size_t(l)]) - s * s / n;
            if (var <= 1e-9) continue;
            const float dot = dotAt(l);
            rho[size_t(lagFrom + l0 + l - lagLo)] += double(dot) / std::sqrt(norm * var) / double(bands);
        }
    };
    for (size_t b = 0; b < bands; ++b) {
        double mean = 0.0, norm = 0.0;
        if (2 * int64_t(n) <= kMostAtOnce) {
            centred.resize(size_t(n));
            const float* c = cut.Span(b, first, n);
            for (int k = 0; k < n; ++k) mean += c[k];
            mean /= n;
            for (int k = 0; k < n; ++k) {
                centred[size_t(k)] = float(c[k] - mean);
                norm += double(centred[size_t(k)]) * centred[size_t(k)];
            }
            if (norm <= 1e-9) continue;
            const int64_t run = kMostAtOnce - n;
            for (int64_t l0 = 0; l0 < lags; l0 += run) {
                const int64_t count = std::min(run, lags - l0);
                const float* u = nullptr;
                add(b, l0, count, norm, [&](int64_t l) {
                    if (!u) u = uncut.Span(b, first + lagFrom + l0, n + count - 1);  // after the sums' reads
                    return Dot(centred.data(), u + l, n);
                });
            }
            continue;
        }
        // Too many points for one look: the same sums, a piece at a time.
        for (int64_t k0 = 0; k0 < n; k0 += kPiece) {
            const int64_t m = std::min<int64_t>(kPiece, n - k0);
            const float* c = cut.Span(b, first + k0, m);
            for (int64_t k = 0; k < m; ++k) mean += c[k];
        }
        mean /= n;
        const int64_t whole = int64_t(n) / 8 * 8;
        centred.resize(size_t(kPiece));
        // Lags a few at a time (each run over the pieces again, the same sums every time).
        for (int64_t l0 = 0; l0 == 0 || l0 < lags; l0 += kPieceLags) {
            const int64_t count = std::min(kPieceLags, lags - l0);
            dots.assign(size_t(std::max<int64_t>(count, 0)), PiecewiseDot{});
            norm = 0.0;
            for (int64_t k0 = 0; k0 < n; k0 += kPiece) {
                const int64_t m = std::min<int64_t>(kPiece, n - k0);
                const float* c = cut.Span(b, first + k0, m);
                for (int64_t k = 0; k < m; ++k) {
                    centred[size_t(k)] = float(c[k] - mean);
                    norm += double(centred[size_t(k)]) * centred[size_t(k)];
                }
                if (count <= 0) continue;
                const float* u = uncut.Span(b, first + lagFrom + l0 + k0, m + count - 1);
                const int64_t inEights = std::clamp<int64_t>(whole - k0, 0, m);
                for (int64_t l = 0; l < count; ++l) {
                    PiecewiseDot& d = dots[size_t(l)];
                    const float* ul = u + l;
                    for (int64_t k = 0; k < inEights; k += 8)
                        for (int i = 0; i < 8; ++i) d.acc[i] += centred[size_t(k + i)] * ul[k + i];
                    for (int64_t k = inEights; k < m; ++k) d.tail += centred[size_t(k)] * ul[k];
                }
            }
            if (norm <= 1e-9 || count <= 0) break;
            add(b, l0, count, norm, [&](int64_t l) {
                float dot = dots[size_t(l)].tail;
                for (float v : dots[size_t(l)].acc) dot += v;
                return dot;
            });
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

// Per-mille progress of the whole map, told forward only; nothing without a receiver.
struct Progress {
    const SoundProgress* to = nullptr;
    int reported = -1;
    void operator()(int perMille)
    {
        if (to && *to && perMille > reported) (*to)(reported = perMille);
    }
    // `done` of `all` through the stage that runs from `from` to `upTo` per mille.
    void Stage(int from, int upTo, int64_t done, int64_t all)
    {
        (*this)(from + int(int64_t(upTo - from) * std::clamp<int64_t>(done, 0, all) / std::max<int64_t>(all, 1)));
    }
};

// Where each stage of the map ends, per mille of the whole (about what each costs: every
// stage but the searches between blocks reads one or both tracks through).
constexpr int kMeasured = 200, kMapped = 300, kSearched = 550, kBetween = 600, kPathed = 800;

class Mapper {
public:
    // Reads every point of the uncut track once more, for its coarse envelopes and sums.
    // Stops early when `cancel` is set (then looks at nothing: the map is not made).
    Mapper(StdTrack& cut, StdTrack& uncut, Progress& progress, const std::atomic<bool>* cancel)
        : cut_(&cut), uncut_(&uncut)
    {
        // A part at a time, the sums and the coarse points both, so that the track is read once.
        const int64_t points = uncut.points(), coarsePoints = points / kCoarse;
        uncutC_.assign(uncut.bands(), std::vector<float>(size_t(coarsePoints)));
        Envelopes piece;
        for (int64_t from = 0; from < coarsePoints; from += kPartPoints / kCoarse) {
            progress.Stage(kMeasured, kMapped, from, coarsePoints);
            if (cancel && cancel->load(std::memory_order_relaxed)) return;
            const int64_t n = std::min<int64_t>(kPartPoints / kCoarse, coarsePoints - from);
            up_.Extend(uncut, points, (from + n) * kCoarse);
            CoarseOf(uncut, points, from, n, piece);
            for (size_t b = 0; b < uncut.bands(); ++b) std::copy(piece[b].begin(), piece[b].end(), uncutC_[b].begin() + from);
        }
        up_.Extend(uncut, points, points);
        HeldTrack held{uncutC_, 0, coarsePoints};
        upC_.Extend(held, coarsePoints, coarsePoints);
    }

    // The lag of cut points [start, start + n) searched in [lo, hi] (full-resolution lags),
    // coarsely when the reach is wide.
    Peak Search(int64_t start, int n, int64_t lo, int64_t hi) const
    {
        if (hi - lo <= 4 * kNearReach) return ClearPeak(Correlate(start, n, lo, hi), lo, kExclusion);
        const int64_t cs = start / kCoarse;
        const int cn = n / kCoarse;
        const int64_t clo = lo / kCoarse - 1, chi = hi / kCoarse + 1;
        CoarseOf(*cut_, cut_->points(), cs, cn, cutC_);
        HeldTrack cutC{cutC_, cs, 0}, uncutC{uncutC_, 0, int64_t(uncutC_.empty() ? 0 : uncutC_[0].size())};
        const Peak coarse = ClearPeak(Correlations(cutC, cs, cn, uncutC, uncutC.points, upC_, clo, chi), clo,
                                      std::max(2, kExclusion / kCoarse), true);
        if (!coarse.vote) return {};
        // The coarse lag joins points cs × kCoarse to (cs + lag) × kCoarse; the full resolution
        // around it decides.
        const int64_t centre = coarse.lag * kCoarse + (start - cs * kCoarse);
        return ClearPeak(Correlate(start, n, centre - kNearReach, centre + kNearReach), centre - kNearReach, kExclusion);
    }

    // Correlations at full resolution.
    std::vector<double> Correlate(int64_t first, int64_t n, int64_t lagLo, int64_t lagHi) const
    {
        return Correlations(*cut_, first, int(n), *uncut_, uncut_->points(), up_, lagLo, lagHi);
    }

private:
    StdTrack* cut_;
    StdTrack* uncut_;
    Prefix up_;
    Envelopes uncutC_;  // the only envelopes kept whole: far searches look over all of them
    Prefix upC_;
    mutable Envelopes cutC_;  // the coarse points of the block searched
};

// Lags the blocks of the cut track fit, searched near the last fit first.
std::vector<Found> FindBlocks(const Mapper& m, int64_t cutPoints, int64_t uncutPoints, int block, int hop,
                              const std::atomic<bool>* cancel, Progress& progress)
{
    std::vector<Found> out;
    bool have = false;
    int64_t last = 0;
    bool hasTentative = false;
    int64_t tentative = 0;
    int lost = 0;
    for (int64_t s = 0; s + block <= cutPoints; s += hop) {
        progress.Stage(kMapped, kSearched, s, cutPoints);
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
    StdTrack& cut;
    StdTrack& uncut;
    double operator()(int64_t k, int64_t lag) const
    {
        const int64_t u = k + lag;
        if (u < 0 || u >= uncut.points()) return 0.0;
        // Onsets only (quiet meeting quiet proves nothing, and would favour whichever offset
        // is quiet where the cut track is), clipped so that one loud hit meeting another by
        // chance cannot outweigh a second of the bed fitting.
        double s = 0.0;
        for (size_t b = 0; b < cut.bands(); ++b)
            s += std::clamp(double(cut.At(b, k)), 0.0, kClip) * std::clamp(double(uncut.At(b, u)), 0.0, kClip);
        return s / double(cut.bands());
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

// The best path through the candidates, a candidate for each group of kCoarse points of
// `points` (-1: no candidate fits), by dynamic programming. Each point scores its candidate's product; a point fitting none scores 0. The
// offset only grows along the film (the cut version lacks material, it does not repeat it):
// after candidate j only candidates of larger lag follow, at kSwitchCost each, and sound that
// fits nothing may lie between two points of one candidate at no cost. `cands` are sorted by
// lag.
std::vector<int> BestPath(const Scorer& score, const std::vector<Candidate>& cands, int64_t points, Progress& progress)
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
    // For each candidate and group: the state its matched state came from (-1: itself), and
    // whether its none state came from its matched one. Kept only for the groups of the
    // candidate's zone (its matched state is never reached outside it) and the group after
    // it (its none state can come from the matched one only there): the memory grows with
    // the zones' lengths, not with the film's length times the number of candidates.
    struct Trail {
        int64_t from = 0, to = 0;  // groups [from, to) of the zone
        std::vector<int32_t> came;
        std::vector<uint8_t> noneFromMatched;  // groups [from, to + 1)
    };
    std::vector<Trail> trails(n);
    for (size_t j = 0; j < n; ++j) {
        Trail& t = trails[j];
        // Group g's points [g × kCoarse, (g + 1) × kCoarse) lie inside [zoneFrom, zoneTo).
        const int64_t zoneFrom = cands[j].zoneFrom, zoneTo = cands[j].zoneTo;
        t.from = std::max<int64_t>(0, zoneFrom >= 0 ? (zoneFrom + kCoarse - 1) / kCoarse : -(-zoneFrom / kCoarse));
        t.to = std::min<int64_t>(groups, zoneTo >= kCoarse ? zoneTo / kCoarse : 0);
        if (t.to < t.from) t.to = t.from;
        t.came.assign(size_t(t.to - t.from), -1);
        t.noneFromMatched.assign(size_t(std::min(t.to + 1, groups) - t.from), 0);
    }
    for (int64_t g = 0; g < groups; ++g) {
        if (g % 1024 == 0) progress.Stage(kBetween, kPathed, g, groups);
        double bestEarlier = total[2 * n];
        int32_t bestEarlierState = int32_t(2 * n);
        for (size_t j = 0; j < n; ++j) {
            const Candidate& c = cands[j];
            Trail& t = trails[j];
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
            if (g >= t.from && g < t.to) t.came[size_t(g - t.from)] = from;
            next[2 * j] = e <= kNever ? kNever : in + e;
            if (total[2 * j] > total[2 * j + 1]) t.noneFromMatched[size_t(g - t.from)] = 1;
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
    std::vector<int> path(size_t(groups), -1);  // per group
    size_t st = size_t(std::max_element(total.begin(), total.end()) - total.begin());
    for (int64_t g = groups - 1; g >= 0 && st != 2 * n; --g) {
        const size_t j = st / 2;
        const Trail& t = trails[j];
        if (st % 2 == 1) {
            if (g >= t.from && g - t.from < int64_t(t.noneFromMatched.size()) && t.noneFromMatched[size_t(g - t.from)])
                st = 2 * j;
            continue;
        }
        path[size_t(g)] = int(j);
        const int32_t from = t.came[size_t(g - t.from)];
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

// The map of two tracks of the same band count (speed > 0). Throws what the tracks' sources
// throw.
SoundMap MapTracks(StdTrack& cut, StdTrack& uncut, double speed, const std::atomic<bool>* cancel, Progress& progress)
{
    SoundMap map;
    map.speed = speed;
    auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
    const int64_t cutPoints = cut.points(), uncutPoints = uncut.points();
    map.cutSeconds = double(cutPoints) * kMapHop / speed;
    map.uncutSeconds = double(uncutPoints) * kMapHop;
    const Mapper mapper(cut, uncut, progress, cancel);

    std::vector<Found> found = FindBlocks(mapper, cutPoints, uncutPoints, kBlock, kBlockHop, cancel, progress);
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
        progress.Stage(kSearched, kBetween, int64_t(i), int64_t(longBlocks));
        if (std::abs(found[i + 1].lag - found[i].lag) <= kSameLag) continue;
        const std::vector<Found> more =
            FindBetween(mapper, found[i].start, found[i + 1].start + kBlock, found[i].lag, found[i + 1].lag);
        found.insert(found.end(), more.begin(), more.end());
    }
    std::vector<Candidate> cands = Candidates(found);
    const Scorer score{cut, uncut};
    const std::vector<int> groupPath = BestPath(score, cands, cutPoints, progress);
    // The candidate at cut point k (-1: none; the points after the last whole group fit none).
    auto path = [&](int64_t k) { return k / kCoarse < int64_t(groupPath.size()) ? groupPath[size_t(k / kCoarse)] : -1; };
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
        while (e < cutPoints && path(e) == path(k)) ++e;
        if (path(k) >= 0 && e - k >= kMinStretch) runs.push_back({k, e, path(k)});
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
                                  const Peak p = ClearPeak(mapper.Correlate(first, n, lag - kNearReach, lag + kNearReach),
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
                mapper.Correlate(first, kShortBlock, lag - kNearReach, lag + kNearReach),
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
        progress.Stage(kPathed, 1000, int64_t(i), int64_t(runs.size()));
        const Run& r = runs[i];
        const int64_t lag = cands[size_t(r.cand)].lag;
        const int n = int(r.to - r.from);
        const std::vector<double> rho = mapper.Correlate(r.from, n, lag - 3, lag + 3);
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
    if (cancelled()) {
        map.stretches.clear();
        map.status = SoundMap::Cancelled;
        return map;
    }
    map.covered = cutPoints > 0 ? double(coveredPoints) / double(cutPoints) : 0.0;
    map.status = map.covered >= kMinShared ? SoundMap::Ok : SoundMap::NoSharedSound;
    return map;
}

}  // namespace

SoundMap MapSound(const Envelopes& cutEnv, const Envelopes& uncutEnv, double speed, const std::atomic<bool>* cancel)
{
    if (cutEnv.empty() || cutEnv.size() != uncutEnv.size() || speed <= 0.0) {
        SoundMap map;
        map.speed = speed;
        map.status = SoundMap::NoSharedSound;
        return map;
    }
    auto held = [](const Envelopes& env) {
        return [&env](int64_t first, int n, Envelopes& out) {
            out.resize(env.size());
            for (size_t b = 0; b < env.size(); ++b)
                out[b].assign(env[b].begin() + first, env[b].begin() + first + n);
        };
    };
    StdTrack cut(cutEnv.size(), int64_t(cutEnv[0].size()), held(cutEnv));
    StdTrack uncut(uncutEnv.size(), int64_t(uncutEnv[0].size()), held(uncutEnv));
    cut.Measure({});
    uncut.Measure({});
    Progress none;
    return MapTracks(cut, uncut, speed, cancel, none);
}

const SoundStretch* StretchAt(const SoundMap& map, double t)
{
    for (const SoundStretch& s : map.stretches)
        if (t >= s.cutFrom && t < s.cutTo) return &s;
    return nullptr;
}

namespace {

// Seconds of film each envelope point covers.
constexpr double kEnvelopeWidth = 0.01;

// The envelope points of a track whose points are `step` track seconds apart, read from it a
// part at a time.
PartSource TrackPart(WitnessTrack& track, double step, int bands)
{
    return [&track, step, bands, samples = std::vector<float>()](int64_t k0, int n, Envelopes& out) mutable {
        const double t0 = double(k0) * step;
        const double pad = 2.0 * step + kEnvelopeWidth + 0.05;
        const TrackExcerpt x = track.Read(t0 - pad, t0 + double(n) * step + pad, samples);
        bool silent = false;
        out = OnsetEnvelope(x, t0, step, n, kEnvelopeWidth * step / kMapHop, bands, silent);
    };
}

}  // namespace

SoundMap MapSoundFiles(const std::string& cutWav, const std::string& uncutWav, const WitnessRates& rates,
                       const SoundProgress& progress, const std::atomic<bool>* cancel)
{
    SoundMap map;
    auto fail = [&map](const fw::Error& e) {
        map.error = e.what();
        map.failure = e;
        return map;
    };
    if (!ValidTimeBase(rates.cutFps) || !ValidTimeBase(rates.uncutFps))
        return fail(fw::Error(fw::ErrorKind::NoTimeBase, {}));
    const double speed = double(RoundedTicksPerFrame(rates.uncutFps)) / double(RoundedTicksPerFrame(rates.cutFps));
    if (speed < 0.5 || speed > 2.0) return fail(fw::Error(fw::ErrorKind::RatesTooFarApart, {}));
    std::optional<fw::Error> failure;
    std::unique_ptr<WitnessTrack> cutTrack = WitnessTrack::Open(cutWav, failure);
    if (!cutTrack) return fail(*failure);
    std::unique_ptr<WitnessTrack> uncutTrack = WitnessTrack::Open(uncutWav, failure);
    if (!uncutTrack) return fail(*failure);
    const int bands = std::min(BandsFor(cutTrack->rate()), BandsFor(uncutTrack->rate()));
    if (bands <= 0) {
        // As when reading was cancelled: nothing to compare.
        map.status = SoundMap::Cancelled;
        return map;
    }
    const double cutSeconds = double(cutTrack->frames()) / cutTrack->rate();
    const double uncutSeconds = double(uncutTrack->frames()) / uncutTrack->rate();
    const auto cutPoints = int64_t(cutSeconds * speed / kMapHop);
    const auto uncutPoints = int64_t(uncutSeconds / kMapHop);
    // Both tracks are read once for their means, then the uncut one again for what the far
    // searches look at; what the map looks at after that is read again where it looks.
    Progress told{&progress};
    auto done = [&](int64_t points) {
        told.Stage(0, kMeasured, points, cutPoints + uncutPoints);
        return !(cancel && cancel->load(std::memory_order_relaxed));
    };
    StdTrack cut(size_t(bands), cutPoints, TrackPart(*cutTrack, kMapHop / speed, bands));
    StdTrack uncut(size_t(bands), uncutPoints, TrackPart(*uncutTrack, kMapHop, bands));
    try {
        if (!cut.Measure(done) || !uncut.Measure([&](int64_t k) { return done(cutPoints + k); })) {
            map.status = SoundMap::Cancelled;
            return map;
        }
        SoundMap out = MapTracks(cut, uncut, speed, cancel, told);
        if (out.status != SoundMap::Cancelled) told(1000);
        return out;
    } catch (const std::exception& e) {
        map = {};
        return fail(fw::ErrorOf(e));
    }
}

}  // namespace fw::match
