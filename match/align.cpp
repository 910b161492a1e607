#include "match/align.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "match/picturecheck.h"

namespace fw::match {

namespace {

using Frames = std::vector<FramePrint>;

// Costs, in Distance units (hundredths of a grey step per cell).
constexpr int kCandidate = 1200;    // a hash candidate closer than this votes for its offset
constexpr int kMaxBucket = 64;      // fuller hash buckets are stills or black: no votes from them
constexpr int kMinVotes = 3;
constexpr int kNearTie = 100;      // candidates this close to the best one vote too
constexpr int kMaxOffsets = 4000;   // the offsets with most votes, should a film have more
constexpr int kReach = 750;         // frames an offset stays available beyond its votes
constexpr int64_t kUnmatched = 1500;  // what a picture matching nothing costs per frame
constexpr int64_t kCutPenalty = 6000;
constexpr int64_t kGapPenalty = 3000;
constexpr int64_t kBackPenalty = 8000;
constexpr int kMinWarnFrames = 3;   // shorter unmatched stretches are noise, not material
constexpr int kSyncMatch = 1000;    // a sync picture must match at least this well
constexpr int kGoodMargin = 800;    // a margin that pins the offset beyond doubt
// A sync picture this clear is clear enough: the first one after a cut is taken, whatever
// clearer ones come later (well above the margin at which an entry's clarity is full).
constexpr int kClearSync = 300;

constexpr int64_t kInf = std::numeric_limits<int64_t>::max() / 4;

struct Offset {
    int32_t d = 0;
    int32_t votes = 0;
    int32_t firstVote = 0, lastVote = 0;
    int32_t lo = 0, hi = -1;  // cut frames where the offset is available
};

// Offsets supported by hash candidates that are the best of their neighbours.
std::vector<Offset> CandidateOffsets(const Frames& cut, const Frames& uncut, const std::atomic<bool>* cancel)
{
    constexpr int kBands = 4;
    const int nu = int(uncut.size()), nc = int(cut.size());
    std::vector<int32_t> start(size_t(kBands) * 65537, 0);
    auto key = [](uint64_t h, int b) { return int((h >> (16 * b)) & 0xFFFF); };
    for (int u = 0; u < nu; ++u) {
        if (uncut[size_t(u)].blank) continue;
        for (int b = 0; b < kBands; ++b) ++start[size_t(b) * 65537 + size_t(key(uncut[size_t(u)].hash, b)) + 1];
    }
    for (int b = 0; b < kBands; ++b)
        for (int k = 0; k < 65536; ++k) start[size_t(b) * 65537 + size_t(k) + 1] += start[size_t(b) * 65537 + size_t(k)];
    std::vector<int32_t> entries(size_t(kBands) * size_t(nu));
    {
        std::vector<int32_t> fill(start);
        for (int u = 0; u < nu; ++u) {
            if (uncut[size_t(u)].blank) continue;
            for (int b = 0; b < kBands; ++b) {
                const size_t slot = size_t(b) * 65537 + size_t(key(uncut[size_t(u)].hash, b));
                entries[size_t(b) * size_t(nu) + size_t(fill[slot]++)] = u;
            }
        }
    }

    std::unordered_map<int32_t, Offset> votes;
    std::vector<int32_t> cands;
    std::vector<int> dists;
    for (int c = 0; c < nc; ++c) {
        if (cancel && (c & 4095) == 0 && cancel->load()) return {};
        const FramePrint& p = cut[size_t(c)];
        if (p.blank) continue;
        cands.clear();
        for (int b = 0; b < kBands; ++b) {
            const size_t slot = size_t(b) * 65537 + size_t(key(p.hash, b));
            const int32_t s = start[slot], e = start[slot + 1];
            if (e - s > kMaxBucket) continue;
            for (int32_t i = s; i < e; ++i) cands.push_back(entries[size_t(b) * size_t(nu) + size_t(i)]);
        }
        std::sort(cands.begin(), cands.end());
        cands.erase(std::unique(cands.begin(), cands.end()), cands.end());
        // Only the best candidates vote (near-ties too: a picture shown twice in the film): in
        // a slow scene every picture around the right one is close, and would vote for its
        // own offset.
        dists.clear();
        int bestDist = kCandidate;
        for (int32_t u : cands) {
            const int dist = Distance(p, uncut[size_t(u)]);
            dists.push_back(dist);
            bestDist = std::min(bestDist, dist);
        }
        for (size_t k = 0; k < cands.size(); ++k) {
            const int32_t u = cands[k];
            const int dist = dists[k];
            if (dist >= kCandidate || dist > bestDist + kNearTie) continue;
            if (u > 0 && Distance(p, uncut[size_t(u - 1)]) < dist) continue;
            if (u + 1 < nu && Distance(p, uncut[size_t(u + 1)]) < dist) continue;
            Offset& o = votes[u - c];
            if (o.votes == 0) {
                o.d = u - c;
                o.firstVote = c;
            }
            ++o.votes;
            o.lastVote = c;
        }
    }
    std::vector<Offset> out;
    for (auto& [d, o] : votes)
        if (o.votes >= kMinVotes) out.push_back(o);
    if (out.size() > size_t(kMaxOffsets)) {
        std::nth_element(out.begin(), out.begin() + kMaxOffsets, out.end(),
                         [](const Offset& a, const Offset& b) { return a.votes > b.votes; });
        out.resize(size_t(kMaxOffsets));
    }
    for (Offset& o : out) {
        o.lo = std::max({0, o.firstVote - kReach, -o.d});
        o.hi = std::min({nc - 1, o.lastVote + kReach, nu - 1 - o.d});
    }
    out.erase(std::remove_if(out.begin(), out.end(), [](const Offset& o) { return o.hi < o.lo; }), out.end());
    std::sort(out.begin(), out.end(), [](const Offset& a, const Offset& b) { return a.d < b.d; });
    return out;
}

// States of the alignment: per offset i "match" (2i) and "gap" (2i + 1, pictures matching
// nothing while the offset holds), the lead-in before any match and the tail after the last.
constexpr int32_t kLeadIn = -2;
constexpr int32_t kTail = -3;

struct Step {
    int32_t offset;       // index into the offsets
    int32_t fromMatch;    // predecessor state of the match state
    int32_t fromGap;      // predecessor state of the gap state
};

// The cheapest labelling of the cut frames with states (Viterbi): staying costs nothing,
// moving to a larger offset kCutPenalty, to a smaller one kBackPenalty, into a gap
// kGapPenalty; a match costs its distance, a gap, lead-in or tail kUnmatched a frame.
std::vector<int32_t> Label(const Frames& cut, const Frames& uncut, const std::vector<Offset>& offs,
                           const std::atomic<bool>* cancel)
{
    const int nc = int(cut.size());
    const size_t no = offs.size();
    std::vector<int64_t> costM(no, kInf), costG(no, kInf);
    std::vector<int64_t> nextM(no), nextG(no);
    int64_t lead = 0, tail = kInf;
    std::vector<Step> steps;
    {
        size_t total = 0;  // one step per offset and frame where it is available
        for (const Offset& o : offs) total += size_t(o.hi - o.lo + 1);
        steps.reserve(total);
    }
    std::vector<size_t> stepStart(size_t(nc) + 1, 0);
    std::vector<int32_t> tailFrom(size_t(nc), kTail);

    std::vector<int32_t> byLo(no);
    for (size_t i = 0; i < no; ++i) byLo[i] = int32_t(i);
    std::sort(byLo.begin(), byLo.end(), [&](int32_t a, int32_t b) { return offs[size_t(a)].lo < offs[size_t(b)].lo; });
    size_t nextLo = 0;
    std::vector<int32_t> active;  // offset indices, ascending offset (the offsets are sorted)
    std::vector<int64_t> prefix, suffix;
    std::vector<int32_t> prefixArg, suffixArg;

    for (int c = 0; c < nc; ++c) {
        if (cancel && (c & 4095) == 0 && cancel->load()) return {};
        // Offsets starting here join; those that ended before this frame still serve as
        // predecessors once more and leave after it.
        bool added = false;
        while (nextLo < no && offs[size_t(byLo[nextLo])].lo <= c) {
            const int32_t i = byLo[nextLo++];
            if (offs[size_t(i)].hi >= c) {
                active.push_back(i);
                added = true;
            }
        }
        if (added) std::sort(active.begin(), active.end());

        const size_t na = active.size();
        prefix.assign(na + 1, kInf);
        prefixArg.assign(na + 1, kLeadIn);
        suffix.assign(na + 1, kInf);
        suffixArg.assign(na + 1, kTail);
        // prefix[k]: the cheapest state among active[0..k) (match or gap), before this frame.
        for (size_t k = 0; k < na; ++k) {
            const int32_t i = active[k];
            int64_t best = prefix[k];
            int32_t arg = prefixArg[k];
            if (costM[size_t(i)] < best) best = costM[size_t(i)], arg = 2 * i;
            if (costG[size_t(i)] < best) best = costG[size_t(i)], arg = 2 * i + 1;
            prefix[k + 1] = best;
            prefixArg[k + 1] = arg;
        }
        for (size_t k = na; k-- > 0;) {
            const int32_t i = active[k];
            int64_t best = suffix[k + 1];
            int32_t arg = suffixArg[k + 1];
            if (costM[size_t(i)] < best) best = costM[size_t(i)], arg = 2 * i;
            if (costG[size_t(i)] < best) best = costG[size_t(i)], arg = 2 * i + 1;
            suffix[k] = best;
            suffixArg[k] = arg;
        }
        // The tail: from itself or from any state.
        int64_t tailNext = tail;
        int32_t tailArg = kTail;
        if (c > 0 && prefix[na] + kGapPenalty < tailNext) tailNext = prefix[na] + kGapPenalty, tailArg = prefixArg[na];

        stepStart[size_t(c)] = steps.size();
        for (size_t k = 0; k < na; ++k) {
            const int32_t i = active[k];
            const Offset& o = offs[size_t(i)];
            if (o.hi < c) continue;
            // Match.
            int64_t m = costM[size_t(i)];
            int32_t mArg = 2 * i;
            if (costG[size_t(i)] < m) m = costG[size_t(i)], mArg = 2 * i + 1;
            if (lead < m) m = lead, mArg = kLeadIn;
            if (prefix[k] + kCutPenalty < m) m = prefix[k] + kCutPenalty, mArg = prefixArg[k];
            if (suffix[k + 1] + kBackPenalty < m) m = suffix[k + 1] + kBackPenalty, mArg = suffixArg[k + 1];
            const int dist = Distance(cut[size_t(c)], uncut[size_t(c + o.d)]);
            nextM[size_t(i)] = m + dist;
            // Gap.
            int64_t g = costG[size_t(i)];
            int32_t gArg = 2 * i + 1;
            if (costM[size_t(i)] + kGapPenalty < g) g = costM[size_t(i)] + kGapPenalty, gArg = 2 * i;
            nextG[size_t(i)] = g >= kInf ? kInf : g + kUnmatched;
            steps.push_back({i, mArg, gArg});
        }
        for (size_t k = 0; k < na; ++k) {
            const int32_t i = active[k];
            const bool gone = offs[size_t(i)].hi < c;
            costM[size_t(i)] = gone ? kInf : std::min(nextM[size_t(i)], kInf);
            costG[size_t(i)] = gone ? kInf : std::min(nextG[size_t(i)], kInf);
        }
        active.erase(std::remove_if(active.begin(), active.end(), [&](int32_t i) { return offs[size_t(i)].hi < c; }),
                     active.end());
        lead += kUnmatched;
        tail = tailNext >= kInf ? kInf : tailNext + kUnmatched;
        tailFrom[size_t(c)] = tailArg;
    }
    stepStart[size_t(nc)] = steps.size();

    // The cheapest final state.
    int32_t state = kLeadIn;
    int64_t best = lead;
    if (tail < best) best = tail, state = kTail;
    for (int32_t i : active) {
        if (costM[size_t(i)] < best) best = costM[size_t(i)], state = 2 * i;
        if (costG[size_t(i)] < best) best = costG[size_t(i)], state = 2 * i + 1;
    }
    std::vector<int32_t> label(static_cast<size_t>(nc));
    for (int c = nc - 1; c >= 0; --c) {
        label[size_t(c)] = state;
        if (state == kLeadIn) continue;
        if (state == kTail) {
            state = tailFrom[size_t(c)];
            continue;
        }
        const int32_t i = state / 2;
        for (size_t s = stepStart[size_t(c)]; s < stepStart[size_t(c) + 1]; ++s)
            if (steps[s].offset == i) {
                state = (state % 2 == 0) ? steps[s].fromMatch : steps[s].fromGap;
                break;
            }
    }
    return label;
}

struct Run {
    int32_t first, last, state;
};

std::vector<Run> Runs(const std::vector<int32_t>& label)
{
    std::vector<Run> runs;
    for (int32_t c = 0; c < int32_t(label.size()); ++c) {
        if (!runs.empty() && runs.back().state == label[size_t(c)])
            runs.back().last = c;
        else
            runs.push_back({c, c, label[size_t(c)]});
    }
    return runs;
}

// Whether picture p and its neighbour q differ as a fade's pictures do: in brightness or
// contrast, not in what they show.
bool FadesTo(const FramePrint& p, const FramePrint& q)
{
    return std::abs(int(p.mean) - int(q.mean)) > 3 || std::abs(int(p.spread16) - int(q.spread16)) * 100 > 6 * int(p.spread16);
}

bool Fading(const Frames& f, int c)
{
    for (int n : {c - 1, c + 1})
        if (n >= 0 && n < int(f.size()) && FadesTo(f[size_t(c)], f[size_t(n)])) return true;
    return false;
}

}  // namespace

bool ClearSync(const FramePrint& cb, const FramePrint& c, const FramePrint& ca, const FramePrint& ub,
               const FramePrint& u, const FramePrint& ua)
{
    if (c.blank || u.blank || FadesTo(c, cb) || FadesTo(c, ca) || FadesTo(u, ub) || FadesTo(u, ua)) return false;
    const int here = Distance(c, u);
    return here <= kSyncMatch && std::min(Distance(c, ub), Distance(c, ua)) - here >= kClearSync;
}

namespace {

struct SyncChoice {
    int32_t c = -1;
    int margin = 0;
    bool still = false;  // no picture pins the offset: the best match of a still or fading stretch
};

// The sync picture of a stretch at offset d among cut frames [lo, hi]: a picture of a window
// that pins the offset, whose own match is clearly better than the uncut pictures beside it
// (a scene change or visible motion). Of the pictures nearly as clear as the clearest, the
// one nearest after lo, so the user sees it right after the cut.
SyncChoice PickSync(const Frames& cut, const Frames& uncut, const std::vector<WindowCheck>& checks, int32_t d,
                    int32_t lo, int32_t hi)
{
    std::vector<SyncChoice> clear;
    int bestMargin = 0;
    for (const WindowCheck& w : checks) {
        if (w.kind != WindowCheck::Agrees || w.proposed != d || w.last < lo || w.first > hi) continue;
        for (int32_t c = std::max(lo, w.first); c <= std::min(hi, w.last); ++c) {
            const int u = c + d;
            if (Distance(cut[size_t(c)], uncut[size_t(u)]) > kSyncMatch) continue;
            const int margin = FrameMargin(cut, uncut, c, d);
            if (margin <= 0 || Fading(cut, c) || Fading(uncut, u)) continue;
            clear.push_back({c, margin});
            bestMargin = std::max(bestMargin, margin);
        }
    }
    const int enough = std::min(kClearSync, bestMargin * 3 / 4);
    for (const SyncChoice& s : clear)
        if (s.margin >= enough) return s;
    // Nothing pins it: the picture that matches best, the earliest of equals.
    SyncChoice still;
    int bestDist = std::numeric_limits<int>::max();
    const int nu = int(uncut.size());
    for (int32_t c = lo; c <= hi; ++c) {
        const int u = c + d;
        if (u < 0 || u >= nu) continue;
        const int dist = Distance(cut[size_t(c)], uncut[size_t(u)]) + (cut[size_t(c)].blank ? kMaxDistance : 0);
        if (dist < bestDist) bestDist = dist, still = {c, 0, true};
    }
    return still;
}

// The stretches and the warnings about material outside them, from a labelling.
void Assemble(const std::vector<int32_t>& label, const std::vector<Offset>& offs, Proposal& out)
{
    out.stretches.clear();
    out.warnings.clear();
    for (const Run& r : Runs(label)) {
        if (r.state == kLeadIn || r.state == kTail) {
            out.warnings.push_back({ProposalWarning::CutOnly, r.first + 1, r.last + 1, 0});
            continue;
        }
        const int32_t d = offs[size_t(r.state / 2)].d;
        const bool gap = r.state % 2 == 1;
        if (gap && r.last - r.first + 1 >= kMinWarnFrames)
            out.warnings.push_back({ProposalWarning::Unmatched, r.first + 1, r.last + 1, 0});
        if (!out.stretches.empty() && out.stretches.back().offset == d) {
            if (!gap) out.stretches.back().last = r.last;
            continue;
        }
        if (!gap) out.stretches.push_back({r.first, r.last, d});
    }
}

// Offsets the votes missed, made available around where they are wanted: `d` for cut frames
// [first - kNearReach, last + kNearReach]. An offset already there widens its range.
constexpr int kNearReach = 50;
void AddOffset(std::vector<Offset>& offs, int32_t d, int32_t first, int32_t last, int nc, int nu)
{
    const int32_t lo = std::max({0, first - kNearReach, -d});
    const int32_t hi = std::min({nc - 1, last + kNearReach, nu - 1 - d});
    if (hi < lo) return;
    auto it = std::lower_bound(offs.begin(), offs.end(), d, [](const Offset& o, int32_t v) { return o.d < v; });
    if (it != offs.end() && it->d == d) {
        it->lo = std::min(it->lo, lo);
        it->hi = std::max(it->hi, hi);
        return;
    }
    Offset o;
    o.d = d;
    o.lo = lo;
    o.hi = hi;
    offs.insert(it, o);
}

// Summed distance by which a stretch without a pinned window must beat its neighbouring
// offsets to count as pinned by its edges.
constexpr int64_t kStretchPin = 200;

// Moves each stretch to the offset within 2 frames of its own that its pictures fit best
// in sum (its own on a tie), and keeps that offset available for a later labelling.
void Settle(const Frames& cut, const Frames& uncut, std::vector<Offset>& offs, std::vector<MatchedStretch>& stretches)
{
    const int nc = int(cut.size()), nu = int(uncut.size());
    for (MatchedStretch& s : stretches) {
        int64_t best = std::numeric_limits<int64_t>::max();
        int32_t bestD = s.offset;
        for (int k : {0, -1, 1, -2, 2}) {
            const int32_t d = s.offset + k;
            int64_t sum = 0;
            for (int32_t c = s.first; c <= s.last; ++c) {
                const int64_t u = int64_t(c) + d;
                sum += u < 0 || u >= nu ? kMaxDistance : Distance(cut[size_t(c)], uncut[size_t(u)]);
            }
            if (sum < best) best = sum, bestD = d;
        }
        if (bestD != s.offset) {
            s.offset = bestD;
            AddOffset(offs, bestD, s.first, s.last, nc, nu);
        }
    }
}

struct WindowSummary {
    int agree = 0, disagree = 0;
    int64_t marginSum = 0;
    int32_t firstAgree = -1, lastAgree = -1;  // cut frames: start of the first, end of the last
};

WindowSummary Summarise(const std::vector<WindowCheck>& checks, const MatchedStretch& s)
{
    WindowSummary w;
    for (const WindowCheck& c : checks) {
        if (c.first < s.first || c.last > s.last) continue;
        if (c.kind == WindowCheck::Agrees) {
            ++w.agree;
            w.marginSum += c.margin;
            if (w.firstAgree < 0) w.firstAgree = c.first;
            w.lastAgree = c.last;
        } else if (c.kind == WindowCheck::Disagrees) {
            ++w.disagree;
        }
    }
    return w;
}

}  // namespace

Proposal ProposeCuts(const Frames& cut, const Frames& uncut, const std::atomic<bool>* cancel)
{
    Proposal out;
    const int nc = int(cut.size()), nu = int(uncut.size());
    if (nc == 0 || uncut.empty()) {
        if (nc > 0) out.warnings.push_back({ProposalWarning::CutOnly, 1, nc, 0});
        return out;
    }
    auto stopped = [&] { return cancel && cancel->load(); };
    std::vector<Offset> offs = CandidateOffsets(cut, uncut, cancel);
    if (stopped()) return Proposal{{}, {}, {}, true};
    Assemble(Label(cut, uncut, offs, cancel), offs, out);
    if (stopped()) return Proposal{{}, {}, {}, true};

    // Every stretch may be a frame or two off where the pictures change slowly: its
    // neighbouring offsets compete over its whole length.
    Settle(cut, uncut, offs, out.stretches);
    std::vector<WindowCheck> checks = CheckWindows(cut, uncut, out.stretches, cancel);

    // Second pass: pictures that fit an offset no stretch has show a gap the votes missed.
    bool added = false;
    for (const WindowCheck& w : checks)
        if (w.kind == WindowCheck::Disagrees) {
            AddOffset(offs, w.found, w.first, w.last, nc, nu);
            added = true;
        }
    if (added) {
        Assemble(Label(cut, uncut, offs, cancel), offs, out);
        if (stopped()) return Proposal{{}, {}, {}, true};
        Settle(cut, uncut, offs, out.stretches);
        checks = CheckWindows(cut, uncut, out.stretches, cancel);
    }
    if (stopped()) return Proposal{{}, {}, {}, true};
    // Material between two stretches that no window pins but the pictures show plainly (a slow
    // pan inside a fade): the labelling's price of a cut outweighs its few frames.
    std::vector<int32_t> hiddenAt;  // first frames of the stretches found so
    for (size_t k = 1; k < out.stretches.size(); ++k) {
        MatchedStretch& prev = out.stretches[k - 1];
        const MatchedStretch& next = out.stretches[k];
        if (prev.last + 1 != next.first || next.offset <= prev.offset) continue;
        const MatchedStretch h = HiddenStretch(cut, uncut, checks, prev, next);
        if (h.last < h.first || h.first <= prev.first || h.last >= next.last) continue;
        prev.last = h.first - 1;
        out.stretches[k].first = h.last + 1;
        out.stretches.insert(out.stretches.begin() + ptrdiff_t(k), h);
        ++k;
        hiddenAt.push_back(h.first);
    }
    if (!hiddenAt.empty()) checks = CheckWindows(cut, uncut, out.stretches, cancel);
    if (stopped()) return Proposal{{}, {}, {}, true};
    for (const WindowCheck& w : checks)
        if (w.kind == WindowCheck::Disagrees)
            out.warnings.push_back({ProposalWarning::Contradicted, w.first + 1, w.last + 1, w.found - w.proposed});

    // Entries: the first at cut frame 1, then one wherever the offset grows.
    int32_t prevOffset = 0;
    const MatchedStretch* prevStretch = nullptr;
    for (size_t k = 0; k < out.stretches.size(); ++k) {
        const MatchedStretch& s = out.stretches[k];
        const bool first = out.entries.empty();
        if (!first && s.offset < prevOffset) {
            out.warnings.push_back({ProposalWarning::Backwards, s.first + 1, s.last + 1, prevOffset - s.offset});
            prevOffset = s.offset;
            prevStretch = &s;
            continue;
        }
        if (!first && s.offset == prevOffset) {  // resumed after a gap
            prevStretch = &s;
            continue;
        }
        const int32_t cutFrame = first ? 0 : s.first;
        const int32_t lo = std::max(cutFrame + 1, s.first);
        const SyncChoice sync = PickSync(cut, uncut, checks, s.offset, lo, s.last);
        if (sync.c < 0) {
            out.warnings.push_back({ProposalWarning::NoSyncPicture, s.first + 1, s.last + 1, 0});
            continue;
        }
        ProposedEntry e;
        e.cut = cutFrame + 1;
        e.cutSync = sync.c + 1;
        e.uncutSync = sync.c + s.offset + 1;
        e.missingFrames = first ? 0 : s.offset - prevOffset;

        const WindowSummary sum = Summarise(checks, s);
        int32_t unsure = 0;
        if (!first && prevStretch && prevStretch->last + 1 == s.first) {
            const auto [cutLo, cutHi] = UnsureRange(cut, uncut, checks, *prevStretch, s);
            unsure = cutHi - cutLo;
            if (unsure > kWindow)
                out.warnings.push_back({ProposalWarning::UnsureCut, cutLo + 1, cutHi + 1, unsure + 1});
        }
        // A hidden stretch is pinned against its neighbours' offsets, not always against its
        // own neighbouring frames.
        const bool hidden = std::find(hiddenAt.begin(), hiddenAt.end(), s.first) != hiddenAt.end();
        const bool pinned = sum.agree > 0 || hidden || StretchMargin(cut, uncut, s) >= kStretchPin;
        if (!pinned)
            out.warnings.push_back({ProposalWarning::Unsupported, s.first + 1, s.last + 1, 0});
        else if (hidden && sum.agree == 0)
            out.warnings.push_back({ProposalWarning::WeakSync, e.cutSync, e.cutSync, 0});
        else if (sync.still)
            out.warnings.push_back({ProposalWarning::StillSync, s.first + 1, s.last + 1, 0});
        else if (sync.margin < kGoodMargin / 8)
            out.warnings.push_back({ProposalWarning::WeakSync, e.cutSync, e.cutSync, 0});
        if (e.cutSync == e.uncutSync) out.warnings.push_back({ProposalWarning::SameNumbers, e.cut, e.cut, 0});

        // Confidence: pinned throughout, clearly, with a clear sync picture and a sharp cut.
        double conf = 0.0;
        if (pinned) {
            const double consistency = double(sum.agree + 1) / double(sum.agree + 1 + 3 * sum.disagree);
            const double support = sum.agree > 0 ? std::min(1.0, double(sum.marginSum) / sum.agree / 40.0) : 0.3;
            const double clarity = sync.still ? 0.0 : std::min(1.0, double(sync.margin) / 100.0);
            const double sharp = std::clamp(1.0 - double(std::max(0, unsure - 4)) / 40.0, 0.0, 1.0);
            conf = consistency * consistency * (0.3 + 0.7 * support) * (0.6 + 0.4 * clarity) * sharp;
        }
        e.confidence = std::nearbyint(std::clamp(conf, 0.0, 1.0) * 100.0) / 100.0;
        out.entries.push_back(e);
        prevOffset = s.offset;
        prevStretch = &s;
    }
    // The ends of the film: unpinned pictures there may hide material too.
    if (!out.entries.empty()) {
        const MatchedStretch& head = out.stretches.front();
        const MatchedStretch& tail = out.stretches.back();
        for (const bool atTail : {false, true}) {
            const MatchedStretch& s = atTail ? tail : head;
            const auto [lo, hi] = EdgeRange(cut, uncut, checks, s, atTail);
            if (lo < s.first || lo > s.last) continue;
            out.warnings.push_back({ProposalWarning::UnsureCut, lo + 1, hi + 1, hi - lo + 1});
            ProposedEntry& e = atTail ? out.entries.back() : out.entries.front();
            e.confidence = std::nearbyint(e.confidence * std::clamp(1.0 - double(hi - lo) / 40.0, 0.0, 1.0) * 100.0) / 100.0;
        }
    }
    // A contradiction inside an entry's stretch makes the entry wrong, whatever else it has.
    for (const ProposalWarning& w : out.warnings) {
        if (w.kind != ProposalWarning::Contradicted) continue;
        for (size_t k = 0; k < out.entries.size(); ++k) {
            const int32_t end = k + 1 < out.entries.size() ? out.entries[k + 1].cut - 1 : nc;
            if (w.first >= out.entries[k].cut && w.first <= end) out.entries[k].confidence = 0.0;
        }
    }
    std::stable_sort(out.warnings.begin(), out.warnings.end(),
                     [](const ProposalWarning& a, const ProposalWarning& b) { return a.first < b.first; });
    return out;
}

size_t EntryInRange(const Proposal& p, const ProposalWarning& w, bool& tail)
{
    size_t k = 1;
    while (k < p.entries.size() && !(w.first <= p.entries[k].cut && p.entries[k].cut <= w.last)) ++k;
    tail = k >= p.entries.size() && !p.entries.empty() && w.first > p.entries.back().cutSync;
    return k;
}

}  // namespace fw::match
