#include "match/soundled.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "editor/mergescript.h"
#include "match/verify.h"

namespace fw::match {

namespace {

using Frames = std::vector<FramePrint>;

// How far beyond the sound's range for a change the pictures may put it (frames): the sound's
// range can miss it by a second where the bed is quiet just before a change.
constexpr int32_t kChangeMargin = 30;
// Where the sync picture is looked for: this many frames from the stretch's first on.
constexpr int32_t kSyncReach = 75;
// The pictures' verdict on an offset is taken over up to this many frames of the stretch.
constexpr int32_t kJudgeFrames = 250;
// Mean distance per frame by which the pictures must prefer another offset to contradict the
// sound's outright; a preference below it (a slow pan, whose neighbouring frames are nearly
// alike) gives way to the sound.
constexpr int64_t kClearPreference = 40;

struct Piece {
    int32_t first = 0, last = 0;  // cut frames, 0-based, `last` included
    int32_t offset = 0;           // uncut frame minus cut frame
    int32_t changeLo = 0, changeHi = 0;  // where the sound puts its first frame
    double strength = 0.0;
};

int64_t SumAt(const Frames& cut, const Frames& uncut, int32_t first, int32_t last, int32_t d)
{
    int64_t total = 0;
    for (int32_t c = first; c <= last; ++c) {
        const int64_t u = int64_t(c) + d;
        total += (c < 0 || c >= int32_t(cut.size()) || u < 0 || u >= int64_t(uncut.size()))
                     ? kMaxDistance
                     : Distance(cut[size_t(c)], uncut[size_t(u)]);
    }
    return total;
}

// The pictures' opinion of offset d over cut frames [first, last]: the neighbouring offset
// (within two frames) they fit best, and by how much per frame better than d (0 when d fits
// best).
struct Opinion {
    int32_t better = 0;  // frames from d; 0 when d fits best
    int64_t perFrame = 0;
};

Opinion PicturesOn(const Frames& cut, const Frames& uncut, int32_t first, int32_t last, int32_t d)
{
    Opinion o;
    const int64_t n = std::max<int64_t>(last - first + 1, 1);
    const int64_t here = SumAt(cut, uncut, first, last, d);
    int64_t best = here;
    for (int k : {-2, -1, 1, 2}) {
        const int64_t s = SumAt(cut, uncut, first, last, d + k);
        if (s < best) {
            best = s;
            o.better = k;
        }
    }
    o.perFrame = (here - best) / n;
    return o;
}

// The cut frame of [from, to] whose picture pins offset d most clearly, and its margin.
std::pair<int32_t, int> SyncPicture(const Frames& cut, const Frames& uncut, int32_t from, int32_t to, int32_t d)
{
    int32_t at = from;
    int best = std::numeric_limits<int>::min();
    for (int32_t c = from; c <= to; ++c) {
        const int m = FrameMargin(cut, uncut, c, d);
        if (m > best) {
            best = m;
            at = c;
        }
    }
    return {at, best};
}

}  // namespace

FrameTimes FrameTimesOf(double cutFps, double uncutFps)
{
    FrameTimes t;
    if (ValidTimeBase(cutFps)) t.cutFrame = double(RoundedTicksPerFrame(cutFps)) / TickRate;
    if (ValidTimeBase(uncutFps)) t.uncutFrame = double(RoundedTicksPerFrame(uncutFps)) / TickRate;
    return t;
}

Proposal ProposeWithSound(const Frames& cut, const Frames& uncut, const SoundMap& map, const FrameTimes& times,
                          const Proposal& pictures, const std::atomic<bool>* cancel)
{
    Proposal out;
    const auto nc = int32_t(cut.size());
    if (nc == 0 || uncut.empty() || times.cutFrame <= 0.0 || times.uncutFrame <= 0.0) return out;
    auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };

    // The sound's stretches in frames; neighbours whose offsets round alike are one.
    std::vector<Piece> pieces;
    for (const SoundStretch& s : map.stretches) {
        Piece p;
        p.first = std::clamp(int32_t(std::ceil(s.cutFrom / times.cutFrame - 1e-6)), 0, nc - 1);
        p.last = std::clamp(int32_t(std::ceil(s.cutTo / times.cutFrame - 1e-6)) - 1, 0, nc - 1);
        p.offset = int32_t(std::lround(s.offset / times.uncutFrame));
        p.changeLo = std::clamp(int32_t(std::floor(s.fromLo / times.cutFrame)), 0, nc - 1);
        p.changeHi = std::clamp(int32_t(std::ceil(s.fromHi / times.cutFrame)), 0, nc - 1);
        p.strength = s.strength;
        if (p.last < p.first) continue;
        if (!pieces.empty() && pieces.back().offset == p.offset) {
            pieces.back().last = p.last;
            continue;
        }
        if (!pieces.empty() && p.offset < pieces.back().offset) {
            out.warnings.push_back({ProposalWarning::Backwards, p.first + 1, p.first + 1, pieces.back().offset - p.offset});
            continue;
        }
        pieces.push_back(p);
    }
    if (pieces.empty()) return out;
    pieces.front().first = 0;
    pieces.back().last = nc - 1;

    // Each change's frame: the pictures' where they show a sharp cut, else where the sound and
    // the pictures' range meet.
    std::vector<int32_t> starts(pieces.size(), 0);
    std::vector<std::pair<int32_t, int32_t>> unsure(pieces.size(), {0, 0});
    for (size_t k = 1; k < pieces.size(); ++k) {
        if (cancelled()) return {};
        Piece& a = pieces[k - 1];
        Piece& b = pieces[k];
        const int32_t lo = std::max(a.first + 1, std::min(b.changeLo, b.first) - kChangeMargin);
        const int32_t hi = std::min(b.last, std::max(b.changeHi, b.first) + kChangeMargin);
        auto [pl, ph] = CutRange(cut, uncut, MatchedStretch{lo - 1, lo - 1, a.offset}, MatchedStretch{hi, hi, b.offset});
        const int32_t sl = std::max(b.changeLo, lo), sh = std::min(std::max(b.changeHi, sl), hi);
        int32_t from = pl, to = ph;
        if (ph > pl) {
            // Still pictures: the sound narrows the range where it overlaps the pictures'.
            const int32_t il = std::max(pl, sl), ih = std::min(ph, sh);
            if (il <= ih) from = il, to = ih;
        }
        starts[k] = from + (to - from) / 2;
        unsure[k] = {from, to};
        a.last = starts[k] - 1;
        b.first = starts[k];
    }

    for (size_t k = 0; k < pieces.size(); ++k) {
        if (cancelled()) return {};
        const Piece& p = pieces[k];
        if (p.last < p.first) continue;
        const int32_t judgeTo = std::min(p.last, p.first + kJudgeFrames - 1);
        const Opinion pic = PicturesOn(cut, uncut, p.first, judgeTo, p.offset);
        auto [sync, margin] = SyncPicture(cut, uncut, p.first + (p.first > 0 ? 1 : 0),
                                          std::min(p.last, p.first + kSyncReach), p.offset);
        if (k > 0 && sync == p.first && p.last > p.first) sync = p.first + 1;

        ProposedEntry e;
        e.cut = k == 0 ? 1 : p.first + 1;
        e.cutSync = sync + 1;
        e.uncutSync = sync + p.offset + 1;
        e.missingFrames = k == 0 ? 0 : p.offset - pieces[k - 1].offset;
        if (e.uncutSync < 1) {
            // The sound puts this stretch before the uncut film's first picture: it is not in it.
            out.warnings.push_back({ProposalWarning::CutOnly, p.first + 1, p.last + 1, 0});
            continue;
        }
        const bool cutSharp = k == 0 || unsure[k].first == unsure[k].second;
        double confidence = 0.95;
        if (pic.better != 0 && pic.perFrame >= kClearPreference) {
            out.warnings.push_back({ProposalWarning::SoundDisagrees, p.first + 1, judgeTo + 1, pic.better});
            confidence = 0.1;
        } else if (pic.better != 0) {
            out.warnings.push_back({ProposalWarning::SoundSync, e.cut, e.cut, pic.better});
            confidence = 0.75;
        } else if (margin <= 0) {
            // Pictures that pin nothing here: the sound alone decides the offset.
            confidence = 0.85;
        }
        if (!cutSharp) {
            const int32_t width = unsure[k].second - unsure[k].first + 1;
            out.warnings.push_back({ProposalWarning::UnsureCut, unsure[k].first + 1, unsure[k].second + 1, width});
            confidence = std::min(confidence, width > kNoteCutRange ? 0.2 : 0.5);
        }
        if (p.strength < 0.3) confidence *= 0.9;
        e.confidence = std::nearbyint(confidence * 100.0) / 100.0;
        if (e.cutSync == e.uncutSync) out.warnings.push_back({ProposalWarning::SameNumbers, e.cut, e.cut, 0});
        out.entries.push_back(e);
        out.stretches.push_back({p.first, p.last, p.offset});
    }

    // Both witnesses on every stretch: pictures that pin another offset inside one.
    const std::vector<WindowCheck> checks = CheckWindows(cut, uncut, out.stretches, cancel);
    if (cancelled()) return {};
    for (size_t i = 0; i < checks.size();) {
        if (checks[i].kind != WindowCheck::Disagrees) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j + 1 < checks.size() && checks[j + 1].kind == WindowCheck::Disagrees && checks[j + 1].found == checks[i].found)
            ++j;
        // A single window beside a change is the change's own blur.
        const bool single = j == i;
        bool nearChange = false;
        for (size_t k = 1; k < pieces.size(); ++k)
            nearChange = nearChange || (checks[i].first <= unsure[k].second + kWindow && checks[j].last >= unsure[k].first - kWindow);
        if (!(single && nearChange))
            out.warnings.push_back({ProposalWarning::Contradicted, checks[i].first + 1, checks[j].last + 1,
                                    checks[i].found - checks[i].proposed});
        i = j + 1;
    }
    // Material the sound does not cover keeps the pictures' own warnings.
    for (const ProposalWarning& w : pictures.warnings) {
        if (w.kind != ProposalWarning::CutOnly && w.kind != ProposalWarning::Unmatched) continue;
        const double from = (w.first - 1) * times.cutFrame, to = w.last * times.cutFrame;
        double covered = 0.0;
        for (const SoundStretch& s : map.stretches) covered += std::max(0.0, std::min(to, s.cutTo) - std::max(from, s.cutFrom));
        if (covered < 0.5 * (to - from)) out.warnings.push_back(w);
    }
    std::sort(out.warnings.begin(), out.warnings.end(),
              [](const ProposalWarning& a, const ProposalWarning& b) { return a.first < b.first; });
    return out;
}

}  // namespace fw::match
