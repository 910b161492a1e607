#include "match/soundled.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "editor/mergescript.h"
#include "match/picturecheck.h"

namespace fw::match {

namespace {

using Frames = std::vector<FramePrint>;

// The pictures' verdict on an offset is taken over up to this many frames of the stretch.
constexpr int32_t kJudgeFrames = 250;
// Mean distance per frame by which the pictures must prefer another offset to contradict the
// sound's outright; a preference below it (a slow pan, whose neighbouring frames are nearly
// alike) gives way to the sound.
constexpr int64_t kClearPreference = 40;
// Confidences: an entry whose offset the sound gave against the pictures' weak preference; an
// entry whose stretch the sound contradicts.
constexpr double kSoundSyncConfidence = 0.75;
constexpr double kContradictedConfidence = 0.1;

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

// Whether the pictures of cut frames [first, last] plainly fit offset `better` rather than
// `worse`: by kClearPreference a frame or more on average.
bool PlainlyPrefer(const Frames& cut, const Frames& uncut, int32_t first, int32_t last, int32_t better, int32_t worse)
{
    if (last < first) return false;
    const int64_t margin = SumAt(cut, uncut, first, last, worse) - SumAt(cut, uncut, first, last, better);
    return margin / (last - first + 1) >= kClearPreference;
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

}  // namespace

FrameTimes FrameTimesOf(double cutFps, double uncutFps)
{
    FrameTimes t;
    if (ValidTimeBase(cutFps)) t.cutFrame = double(RoundedTicksPerFrame(cutFps)) / TickRate;
    if (ValidTimeBase(uncutFps)) t.uncutFrame = double(RoundedTicksPerFrame(uncutFps)) / TickRate;
    return t;
}

std::vector<int32_t> HeardOffsets(const SoundMap& map, const FrameTimes& times, int32_t cutFrames)
{
    std::vector<int32_t> heard(size_t(std::max(cutFrames, 0)), kNotHeard);
    if (times.cutFrame <= 0.0 || times.uncutFrame <= 0.0) return heard;
    for (size_t k = 0; k < map.stretches.size(); ++k) {
        const SoundStretch& st = map.stretches[k];
        const double end = k + 1 < map.stretches.size() ? std::min(st.cutTo, map.stretches[k + 1].fromLo) : st.cutTo;
        const int32_t from = std::clamp(int32_t(std::ceil(std::max(st.cutFrom, st.fromHi) / times.cutFrame)), 0, cutFrames);
        const int32_t to = std::clamp(int32_t(std::floor(end / times.cutFrame)), 0, cutFrames);
        const auto d = int32_t(std::lround(st.offset / times.uncutFrame));
        for (int32_t c = from; c < to; ++c) heard[size_t(c)] = d;
    }
    return heard;
}

Proposal ProposeWithSound(const Frames& cut, const Frames& uncut, const SoundMap& map, const FrameTimes& times,
                          const Proposal& pictures, const std::atomic<bool>* cancel)
{
    Proposal out = pictures;
    const auto nc = int32_t(cut.size());
    if (nc == 0 || uncut.empty() || times.cutFrame <= 0.0 || times.uncutFrame <= 0.0 || out.entries.empty()) return out;
    auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };

    // What each cut frame's sound says and what its pictures pin (a window of them fitting one
    // offset).
    constexpr int32_t kNone = kNotHeard;  // neither heard nor pinned
    const std::vector<int32_t> heard = HeardOffsets(map, times, nc);
    std::vector<int32_t> pinned(size_t(nc), kNone);
    for (const WindowCheck& w : CheckWindows(cut, uncut, pictures.stretches, cancel)) {
        if (w.kind != WindowCheck::Agrees && w.kind != WindowCheck::Disagrees) continue;
        for (int32_t c = std::max(w.first, 0); c <= std::min(w.last, nc - 1); ++c)
            pinned[size_t(c)] = w.kind == WindowCheck::Agrees ? w.proposed : w.found;
    }
    if (cancelled()) return {};

    // The entry each cut frame belongs to (made again once the sound has moved a cut), and its
    // offset.
    std::vector<int32_t> entryOf(size_t(nc), -1);
    auto assign = [&] {
        for (size_t k = 0; k < out.entries.size(); ++k) {
            const int32_t from = k == 0 ? 0 : out.entries[k].cut - 1;
            const int32_t to = k + 1 < out.entries.size() ? out.entries[k + 1].cut - 1 : nc;
            for (int32_t c = std::max(from, 0); c < std::min(to, nc); ++c) entryOf[size_t(c)] = int32_t(k);
        }
    };
    assign();
    auto offsetOf = [&](size_t k) { return out.entries[k].uncutSync - out.entries[k].cutSync; };

    // An entry whose pictures cannot tell neighbouring frames apart takes the sound's offset
    // when it is one frame away and the pictures do not clearly prefer theirs.
    for (size_t k = 0; k < out.entries.size(); ++k) {
        ProposedEntry& e = out.entries[k];
        const int32_t c = e.cutSync - 1;
        if (c < 0 || c >= nc || heard[size_t(c)] == kNone) continue;
        const int32_t d = offsetOf(k), s = heard[size_t(c)];
        if (std::abs(s - d) != 1) continue;
        const int32_t to = std::min(nc - 1, c + kJudgeFrames / 2), from = std::max(0, c - kJudgeFrames / 2);
        const Opinion pic = PicturesOn(cut, uncut, from, to, s);
        if (pic.better != d - s || pic.perFrame >= kClearPreference) continue;
        e.uncutSync += s - d;
        e.confidence = std::min(e.confidence, kSoundSyncConfidence);
        out.warnings.push_back({ProposalWarning::SoundSync, e.cut, e.cut, d - s});
        for (MatchedStretch& m : out.stretches)
            if (m.first <= c && c <= m.last && m.offset == d) m.offset = s;
        for (int32_t x = 0; x < nc; ++x)
            if (entryOf[size_t(x)] == int32_t(k) && pinned[size_t(x)] == d) pinned[size_t(x)] = kNone;
    }

    // Where the pictures left a cut's place open (still, flat or fading pictures) and the sound
    // changes from the one entry's offset to the next's within a frame or two, the sound
    // places it.
    for (const SoundStretch& st : map.stretches) {
        const int32_t lo = int32_t(std::floor(st.fromLo / times.cutFrame)), hi = int32_t(std::ceil(st.fromHi / times.cutFrame));
        if (hi - lo > 2 || lo < 1 || hi >= nc) continue;
        for (size_t k = 1; k < out.entries.size(); ++k) {
            ProposedEntry& e = out.entries[k];
            auto w = std::find_if(out.warnings.begin(), out.warnings.end(), [&](const ProposalWarning& x) {
                return x.kind == ProposalWarning::UnsureCut && x.first <= e.cut && e.cut <= x.last;
            });
            if (w == out.warnings.end() || lo + 1 < w->first || hi + 1 > w->last) continue;
            const int32_t before = lo - 1, after = hi + 1;
            if (before < 0 || after >= nc || heard[size_t(before)] != offsetOf(k - 1) || heard[size_t(after)] != offsetOf(k))
                continue;
            // Not where the pictures between the two places plainly show the side they are on.
            const int32_t d = offsetOf(k), placed = (lo + hi) / 2 + 1;
            const int32_t a = std::min(placed, e.cut) - 1, b = std::max(placed, e.cut) - 2;
            const int32_t side = placed > e.cut ? d : offsetOf(k - 1), moved = placed > e.cut ? offsetOf(k - 1) : d;
            if (PlainlyPrefer(cut, uncut, a, b, side, moved)) continue;
            e.cut = placed;
            if (e.cutSync < e.cut) {
                e.cutSync = e.cut;
                e.uncutSync = e.cut + d;
            }
            e.confidence = std::max(e.confidence, 0.8);
            out.warnings.erase(w);
            break;
        }
    }

    assign();

    // The sound against the entries: a stretch of sound at another offset than its entry's,
    // where the pictures pin nothing, is material missing (or doubled) that no entry places;
    // where the pictures pin their offset and the sound clearly another, the two disagree.
    for (int32_t c = 0; c < nc;) {
        const int32_t k = entryOf[size_t(c)];
        const int32_t s = heard[size_t(c)];
        if (k < 0 || s == kNone || s == offsetOf(size_t(k)) || (pinned[size_t(c)] != kNone && std::abs(s - pinned[size_t(c)]) < 2)) {
            ++c;
            continue;
        }
        const bool against = pinned[size_t(c)] != kNone;
        int32_t e = c;
        while (e < nc && entryOf[size_t(e)] == k && heard[size_t(e)] == s && (pinned[size_t(e)] != kNone) == against &&
               (!against || std::abs(s - pinned[size_t(e)]) >= 2))
            ++e;
        // Where no window pins, the pictures may still plainly prefer the entry's offset to the
        // sound's (a slow pan): the sound's stretch then reaches past a change it cannot place.
        const bool picturesRefute = !against && PlainlyPrefer(cut, uncut, c, e - 1, offsetOf(size_t(k)), s);
        if (e - c >= kWindow && !picturesRefute) {
            out.warnings.push_back({against ? ProposalWarning::SoundDisagrees : ProposalWarning::SoundContradicts, c + 1, e,
                                    against ? pinned[size_t(c)] - s : s - offsetOf(size_t(k))});
            ProposedEntry& x = out.entries[size_t(k)];
            x.confidence = std::min(x.confidence, kContradictedConfidence);
        }
        c = e;
    }
    std::stable_sort(out.warnings.begin(), out.warnings.end(),
                     [](const ProposalWarning& a, const ProposalWarning& b) { return a.first < b.first; });
    return out;
}

}  // namespace fw::match
