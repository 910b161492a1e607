#include "match/picturecheck.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace fw::match {

namespace {

using Frames = std::vector<FramePrint>;

constexpr int kNoCost = std::numeric_limits<int>::max();
// The fewest pictures material hidden between two stretches is looked for in.
constexpr int32_t kMinHidden = 4;

// The mean distance of the window's pictures to the uncut ones at offset d; kNoCost when
// fewer than half of them can be compared (blank, or beyond the uncut film).
int WindowCost(const Frames& cut, const Frames& uncut, int32_t first, int32_t last, int32_t d)
{
    int64_t sum = 0;
    int n = 0;
    for (int32_t c = first; c <= last; ++c) {
        const int64_t u = int64_t(c) + d;
        if (cut[size_t(c)].blank || u < 0 || u >= int64_t(uncut.size())) continue;
        sum += Distance(cut[size_t(c)], uncut[size_t(u)]);
        ++n;
    }
    if (n * 2 < last - first + 1 || n == 0) return kNoCost;
    return int(sum / n);
}

WindowCheck Check(const Frames& cut, const Frames& uncut, int32_t first, int32_t last, int32_t d)
{
    WindowCheck w;
    w.first = first;
    w.last = last;
    w.proposed = d;
    w.kind = WindowCheck::Featureless;
    const int here = WindowCost(cut, uncut, first, last, d);
    if (here == kNoCost) {
        w.kind = WindowCheck::Outside;
        return w;
    }
    // The proposed offset against its neighbours first: most windows of a film end here.
    int rival = kNoCost;
    for (int k : {-2, -1, 1, 2}) rival = std::min(rival, WindowCost(cut, uncut, first, last, d + k));
    if (here <= kWindowMatch && (rival == kNoCost || rival - here >= kPinMargin)) {
        w.kind = WindowCheck::Agrees;
        w.margin = rival == kNoCost ? kMaxDistance : rival - here;
        return w;
    }
    // Otherwise: the offset these pictures do fit, if any fits clearly.
    const int32_t lo = std::max<int32_t>(-first, d - kHiddenReach);
    const int32_t hi = std::min<int32_t>(int32_t(uncut.size()) - 1 - first, d + kHiddenReach);
    int best = kNoCost, second = kNoCost;
    int32_t bestD = d;
    std::vector<int> costs;
    costs.reserve(size_t(std::max(0, hi - lo + 1)));
    for (int32_t e = lo; e <= hi; ++e) costs.push_back(WindowCost(cut, uncut, first, last, e));
    for (int32_t e = lo; e <= hi; ++e) {
        const int cost = costs[size_t(e - lo)];
        if (cost < best) best = cost, bestD = e;
    }
    if (best == kNoCost || best > kWindowMatch) return w;
    for (int32_t e = lo; e <= hi; ++e)
        if (e != bestD) second = std::min(second, costs[size_t(e - lo)]);
    if (second != kNoCost && second - best < kPinMargin) return w;
    // A frame or two apart is the same stretch seen through noise; the stretch as a whole
    // decided between those.
    if (std::abs(bestD - d) > 2 && here - best >= kPinMargin) {
        w.kind = WindowCheck::Disagrees;
        w.found = bestD;
    }
    return w;
}

// Distance at offset d, or the most there is where d leads outside the uncut film.
int At(const Frames& cut, const Frames& uncut, int32_t c, int32_t d)
{
    const int64_t u = int64_t(c) + d;
    if (u < 0 || u >= int64_t(uncut.size())) return kMaxDistance;
    return Distance(cut[size_t(c)], uncut[size_t(u)]);
}

}  // namespace

int64_t StretchMargin(const Frames& cut, const Frames& uncut, const MatchedStretch& s)
{
    auto sum = [&](int32_t d) {
        int64_t total = 0;
        for (int32_t c = s.first; c <= s.last; ++c) total += At(cut, uncut, c, d);
        return total;
    };
    const int64_t here = sum(s.offset);
    int64_t margin = std::numeric_limits<int64_t>::max();
    for (int k : {-2, -1, 1, 2}) margin = std::min(margin, sum(s.offset + k) - here);
    return margin;
}

std::pair<int32_t, int32_t> CutRange(const Frames& cut, const Frames& uncut, const MatchedStretch& prev,
                                     const MatchedStretch& next)
{
    const int32_t first = prev.first + 1, last = next.last;
    // cost(b) = sum of prev's offset over [prev.first, b) + next's over [b, next.last].
    std::vector<int64_t> cost(size_t(last - first + 1));
    int64_t tail = 0;
    for (int32_t c = first; c <= last; ++c) tail += At(cut, uncut, c, next.offset);
    int64_t head = At(cut, uncut, prev.first, prev.offset);
    for (int32_t b = first; b <= last; ++b) {
        cost[size_t(b - first)] = head + tail;
        head += At(cut, uncut, b, prev.offset);
        tail -= At(cut, uncut, b, next.offset);
    }
    const int64_t best = *std::min_element(cost.begin(), cost.end());
    int32_t lo = last, hi = first;
    for (int32_t b = first; b <= last; ++b)
        if (cost[size_t(b - first)] - best <= kCutSlack) lo = std::min(lo, b), hi = std::max(hi, b);
    return {lo, hi};
}

namespace {

// The unpinned pictures around the cut between two neighbouring stretches: after prev's last
// window pinned at its offset, before next's first; {from, to}, both included.
std::pair<int32_t, int32_t> UnpinnedBetween(const std::vector<WindowCheck>& checks, const MatchedStretch& prev,
                                            const MatchedStretch& next)
{
    int32_t from = prev.first, to = next.last;
    for (const WindowCheck& w : checks) {
        if (w.kind != WindowCheck::Agrees) continue;
        if (w.proposed == prev.offset && w.last <= prev.last && w.first >= prev.first) from = std::max(from, w.last + 1);
        if (w.proposed == next.offset && w.first >= next.first && w.last <= next.last && w.first - 1 < to)
            to = w.first - 1;
    }
    return {from, to};
}

// The cheapest split of pictures [0, n) into d1's before b1, e's on [b1, b2) (at least
// kMinHidden of them) and d2's from b2 on, from the prefix sums (n + 1 values) of their
// distances at each offset; `keep` pictures at least stay with d1 and with d2.
struct Split {
    int64_t cost = std::numeric_limits<int64_t>::max();
    int32_t b1 = 0, b2 = 0;
};
Split BestThreeParts(const std::vector<int64_t>& p1, const std::vector<int64_t>& pe, const std::vector<int64_t>& p2,
                     int32_t keep)
{
    const auto n = int32_t(p1.size()) - 1;
    Split best;
    int64_t bestA = std::numeric_limits<int64_t>::max();
    int32_t bestB1 = keep;
    for (int32_t b2 = keep + kMinHidden; b2 <= n - keep; ++b2) {
        const int32_t b1 = b2 - kMinHidden;
        if (p1[size_t(b1)] - pe[size_t(b1)] < bestA) bestA = p1[size_t(b1)] - pe[size_t(b1)], bestB1 = b1;
        const int64_t three = bestA + pe[size_t(b2)] + p2[size_t(n)] - p2[size_t(b2)];
        if (three < best.cost) best = {three, bestB1, b2};
    }
    return best;
}

// Prefix sums of the distances of cut pictures [from, from + n) at offset d.
std::vector<int64_t> DistancePrefix(const Frames& cut, const Frames& uncut, int32_t from, int32_t n, int32_t d)
{
    std::vector<int64_t> p(size_t(n) + 1, 0);
    for (int32_t i = 0; i < n; ++i) p[size_t(i) + 1] = p[size_t(i)] + At(cut, uncut, from + i, d);
    return p;
}

}  // namespace

std::pair<int32_t, int32_t> UnsureRange(const Frames& cut, const Frames& uncut, const std::vector<WindowCheck>& checks,
                                        const MatchedStretch& prev, const MatchedStretch& next)
{
    auto [lo, hi] = CutRange(cut, uncut, prev, next);
    const int32_t d1 = prev.offset, d2 = next.offset;
    if (d2 - d1 < 2) return {lo, hi};
    const auto [from, to] = UnpinnedBetween(checks, prev, next);
    if (to - from + 1 < kWindow / 2) return {lo, hi};
    const int32_t n = to - from + 1;
    const std::vector<int64_t> p1 = DistancePrefix(cut, uncut, from, n, d1), p2 = DistancePrefix(cut, uncut, from, n, d2);
    std::vector<int64_t> pe;
    int64_t two = std::numeric_limits<int64_t>::max();
    for (int32_t b = 0; b <= n; ++b) two = std::min(two, p1[size_t(b)] + p2[size_t(n)] - p2[size_t(b)]);
    // Three parts: d1 before b1, e on [b1, b2), d2 from b2 on, with at least kMinHidden frames at e.
    const int32_t eFirst = d1 + 1, eLast = d2 - 1;
    for (int32_t e = eFirst; e <= eLast; ++e) {
        if (e - d1 > kHiddenReach && d2 - e > kHiddenReach) {
            e = d2 - kHiddenReach - 1;
            continue;
        }
        pe = DistancePrefix(cut, uncut, from, n, e);
        int64_t bestA = std::numeric_limits<int64_t>::max();
        int32_t bestB1 = 0;
        for (int32_t b2 = kMinHidden; b2 <= n; ++b2) {
            const int32_t b1 = b2 - kMinHidden;
            const int64_t a = p1[size_t(b1)] - pe[size_t(b1)];
            if (a < bestA) bestA = a, bestB1 = b1;
            const int64_t three = bestA + pe[size_t(b2)] + p2[size_t(n)] - p2[size_t(b2)];
            if (three <= two + kCutSlack) {
                lo = std::min(lo, from + bestB1);
                hi = std::max(hi, from + b2 - 1);
            }
        }
    }
    return {lo, hi};
}

MatchedStretch HiddenStretch(const Frames& cut, const Frames& uncut, const std::vector<WindowCheck>& checks,
                             const MatchedStretch& prev, const MatchedStretch& next)
{
    constexpr MatchedStretch kNone{0, -1, 0};
    const int32_t d1 = prev.offset, d2 = next.offset;
    if (d2 - d1 <= 2 * kHiddenApart) return kNone;
    // The offset between, on the unpinned pictures.
    const auto [from, to] = UnpinnedBetween(checks, prev, next);
    const int32_t n = to - from + 1;
    if (n < kMinHidden) return kNone;
    const std::vector<int64_t> p1 = DistancePrefix(cut, uncut, from, n, d1), p2 = DistancePrefix(cut, uncut, from, n, d2);
    int64_t two = std::numeric_limits<int64_t>::max();
    for (int32_t b = 0; b <= n; ++b) two = std::min(two, p1[size_t(b)] + p2[size_t(n)] - p2[size_t(b)]);
    int64_t best = two;
    int32_t e = 0;
    for (int32_t d = d1 + kHiddenApart + 1; d < d2 - kHiddenApart; ++d) {
        if (d - d1 > kHiddenReach && d2 - d > kHiddenReach) {
            d = d2 - kHiddenReach - 1;
            continue;
        }
        const Split s = BestThreeParts(p1, DistancePrefix(cut, uncut, from, n, d), p2, 0);
        if (s.cost < best) best = s.cost, e = d;
    }
    if (two - best < kHiddenGain) return kNone;
    // Its ends where the three offsets fit best over both stretches: a window pinned at a
    // neighbour's offset may reach into the hidden material and end the unpinned pictures early.
    const int32_t first = prev.first, m = next.last - first + 1;
    const std::vector<int64_t> q1 = DistancePrefix(cut, uncut, first, m, d1), qe = DistancePrefix(cut, uncut, first, m, e),
                               q2 = DistancePrefix(cut, uncut, first, m, d2);
    const Split s = BestThreeParts(q1, qe, q2, 1);
    if (s.b2 <= s.b1) return kNone;
    // Its pictures must show the material plainly: on average at most half as far from the
    // uncut ones at its offset as at either neighbour's.
    const auto b1 = size_t(s.b1), b2 = size_t(s.b2);
    if (2 * (qe[b2] - qe[b1]) > std::min(q1[b2] - q1[b1], q2[b2] - q2[b1])) return kNone;
    return {first + s.b1, first + s.b2 - 1, e};
}

std::pair<int32_t, int32_t> EdgeRange(const Frames& cut, const Frames& uncut, const std::vector<WindowCheck>& checks,
                                      const MatchedStretch& s, bool tail)
{
    const int32_t d = s.offset;
    // The unpinned pictures at that end of the stretch.
    int32_t from = s.first, to = s.last;
    bool pinned = false;
    for (const WindowCheck& w : checks) {
        if (w.kind != WindowCheck::Agrees || w.proposed != d || w.first < s.first || w.last > s.last) continue;
        if (tail) from = std::max(from, w.last + 1);
        else if (!pinned) to = w.first - 1;
        pinned = true;
    }
    const int32_t none = tail ? s.last + 1 : s.first - 1;
    if (!pinned || to - from + 1 < kWindow / 2) return {none, none};
    const int32_t n = to - from + 1;
    constexpr int32_t kMinHidden = 4;
    // All at d, against d on one side of b and another offset e on the other (the tail: e > d
    // after b; the start: e < d before b), with at least kMinHidden pictures at e.
    const std::vector<int64_t> pd = DistancePrefix(cut, uncut, from, n, d);
    std::vector<int64_t> pe;
    const int64_t all = pd[size_t(n)];
    int32_t lo = none, hi = none;
    for (int32_t k = 1; k <= kHiddenReach; ++k) {
        const int32_t e = tail ? d + k : d - k;
        if (tail ? int64_t(to) + e >= int64_t(uncut.size()) : int64_t(from) + e < 0) break;
        pe = DistancePrefix(cut, uncut, from, n, e);
        for (int32_t b = 0; b <= n; ++b) {
            const int32_t hidden = tail ? n - b : b;
            const int64_t split = tail ? pd[size_t(b)] + pe[size_t(n)] - pe[size_t(b)]
                                       : pe[size_t(b)] + pd[size_t(n)] - pd[size_t(b)];
            if (hidden < kMinHidden || split > all + kCutSlack) continue;
            const int32_t first = tail ? from + b : from, last = tail ? to : from + b - 1;
            lo = lo == none ? first : std::min(lo, first);
            hi = hi == none ? last : std::max(hi, last);
        }
    }
    return {lo, hi};
}

int FrameMargin(const Frames& cut, const Frames& uncut, int32_t c, int32_t d)
{
    const int64_t u = int64_t(c) + d;
    if (c < 0 || c >= int32_t(cut.size()) || u < 0 || u >= int64_t(uncut.size())) return 0;
    const FramePrint& p = cut[size_t(c)];
    if (p.blank || uncut[size_t(u)].blank) return 0;
    const int here = Distance(p, uncut[size_t(u)]);
    int near = kMaxDistance;
    if (u > 0) near = std::min(near, Distance(p, uncut[size_t(u - 1)]));
    if (u + 1 < int64_t(uncut.size())) near = std::min(near, Distance(p, uncut[size_t(u + 1)]));
    return near - here;
}

std::vector<WindowCheck> CheckWindows(const Frames& cut, const Frames& uncut,
                                      const std::vector<MatchedStretch>& stretches, const std::atomic<bool>* cancel)
{
    std::vector<WindowCheck> out;
    for (const MatchedStretch& s : stretches) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return {};
        const int32_t n = s.last - s.first + 1;
        // Whole windows; a short remainder joins the last one.
        const int32_t count = std::max<int32_t>(1, n / kWindow);
        for (int32_t k = 0; k < count; ++k) {
            const int32_t first = s.first + k * kWindow;
            const int32_t last = k + 1 == count ? s.last : first + kWindow - 1;
            out.push_back(Check(cut, uncut, first, last, s.offset));
        }
    }
    return out;
}

}  // namespace fw::match
