#include "match/soundfirst.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "match/picturecheck.h"

namespace fw::match {

namespace {

// Cut frames [first, end).
struct Span {
    int32_t first = 0, end = 0;
    int32_t size() const { return end - first; }
};

// Each print asked for decoded once: the looks into a stretch read pictures that a span may
// read again. Pictures printed ahead (Ahead) are kept aside and count as read only once they
// are asked for, so that what is read is what the looks and spans ask for, whatever order the
// decoders are spared by.
class Prints {
public:
    Prints(PrintSource& source, int64_t& decoded) : source_(source), decoded_(decoded), keyframes_(source.Keyframes())
    {
    }
    int32_t frames() const { return source_.frames(); }
    const FramePrint& At(int32_t n)
    {
        if (const auto it = memo_.find(n); it != memo_.end()) return it->second;
        ++decoded_;
        if (const auto it = aside_.find(n); it != aside_.end()) {
            const FramePrint& p = memo_.emplace(n, it->second).first->second;
            aside_.erase(it);
            return p;
        }
        return memo_.emplace(n, source_.PrintOf(n)).first->second;
    }
    // Frames [first, end), clamped to the film, in order: a decoder reads on from where it
    // stands but seeks back to a keyframe for every picture asked for out of order.
    // False when `stop` (polled between pictures) asked to stop.
    bool Fill(int32_t first, int32_t end, const std::function<bool()>& stop)
    {
        for (int32_t n = std::max(first, 0); n < std::min(end, frames()); ++n) {
            if (stop()) return false;
            At(n);
        }
        return true;
    }
    // Frames [first, end) printed ahead, in order, where a decoder passes them anyway on its
    // way to pictures asked for next, so that those asked for later are not reached by another
    // seek. A picture that cannot be had ends it: At throws for it if it is asked for.
    void Ahead(int32_t first, int32_t end, const std::function<bool()>& stop)
    {
        try {
            for (int32_t n = std::max(first, 0); n < std::min(end, frames()) && !stop(); ++n)
                if (!memo_.count(n) && !aside_.count(n)) aside_.emplace(n, source_.PrintOf(n));
        } catch (const std::runtime_error&) {
        }
    }
    bool HasKeyframes() const { return !keyframes_.empty(); }
    // The first keyframe at or after frame n; -1 when the source names none there.
    int32_t KeyframeFrom(int32_t n) const
    {
        const auto it = std::lower_bound(keyframes_.begin(), keyframes_.end(), n);
        return it == keyframes_.end() ? -1 : *it;
    }
    // The keyframe a decoder seeks to for frame n; n itself when the source names none.
    int32_t KeyframeFor(int32_t n) const
    {
        const auto it = std::upper_bound(keyframes_.begin(), keyframes_.end(), n);
        return it == keyframes_.begin() ? (keyframes_.empty() ? n : 0) : *(it - 1);
    }

private:
    PrintSource& source_;
    int64_t& decoded_;
    const std::vector<int32_t> keyframes_;
    std::unordered_map<int32_t, FramePrint> memo_;  // references stay valid as it grows
    std::unordered_map<int32_t, FramePrint> aside_;
};

// What a few pictures of a stretch say about the sound's offset there.
enum class Seen { Agrees, Featureless, Otherwise };

// kWindow cut pictures from c against the uncut ones at offset d and its neighbours (up to kSide
// frames away), by CheckWindows' rule: pinned at d; still, flat or fading (Featureless); or
// pinned elsewhere, matching nothing, or beyond the uncut film (Otherwise).
constexpr int kSide = 2;

// Cut frames read on each side of a change the bed's waveform places (or bounds): a window,
// the look back from the stretch before ending right before it, so that its offset is pinned
// up to the change; after it, on until a picture to sync on (ReadOnToSync).
constexpr int32_t kPlacedMargin = kWindow;
// The least uncut material only the uncut film has worth skipping beside such a change.
constexpr int32_t kPlacedOmission = 2 * kWindow;

Seen LookAt(Prints& cut, Prints& uncut, int32_t c, int32_t d)
{
    if (c < 0 || c + kWindow > cut.frames() || c + d - kSide < 0 || c + d + kWindow + kSide > uncut.frames())
        return Seen::Otherwise;
    int cost[2 * kSide + 1];
    for (int k = -kSide; k <= kSide; ++k) {
        int64_t sum = 0;
        int n = 0;
        for (int32_t i = 0; i < kWindow; ++i) {
            const FramePrint& p = cut.At(c + i);
            if (p.blank) continue;
            sum += Distance(p, uncut.At(c + i + d + k));
            ++n;
        }
        if (n * 2 < kWindow) return Seen::Featureless;
        cost[k + kSide] = int(sum / n);
    }
    const int here = cost[kSide];
    int rival = std::numeric_limits<int>::max();
    for (int k = 0; k <= 2 * kSide; ++k)
        if (k != kSide) rival = std::min(rival, cost[k]);
    if (here > kWindowMatch || rival + kPinMargin <= here) return Seen::Otherwise;
    return rival - here >= kPinMargin ? Seen::Agrees : Seen::Featureless;
}

// The part of cut frames [first, end) that may be skipped at offset d: it begins after the
// first window from `first` pinned at d and ends before the last one pinned at d, which, as
// offsets only grow along a cut list, holds d between them; every look between the two
// (about `every` frames apart) must not say otherwise. Empty when no such part is found, or
// when no window within `reach` frames of an end pins anything (the stretch is then read
// whole rather than looked at picture by picture).
// `lead` (`tail`), when given, says the sound placed the change at the stretch's start (end):
// where the first (last) window pins nothing, up to `probes` windows at keyframes are looked at
// instead of reading on, and where one pins d, the pictures between it and that window go to
// `lead` (`tail`), to be skipped as well.
Span Skippable(Prints& cut, Prints& uncut, const Span& s, int32_t firstLook, int32_t d, int32_t every, int32_t reach,
               int probes, Span* lead, Span* tail, const std::function<bool()>& stop)
{
    int32_t from = -1, to = -1;
    for (int32_t c = firstLook; c + kWindow <= std::min(s.end, s.first + reach) && !stop(); c += kWindow) {
        // The uncut pictures of the window, which LookAt leaves unread beside blank cut ones:
        // the small pair takes them later all the same, and here the decoder is passing.
        uncut.Ahead(c + d - kSide, c + kWindow + d + kSide, stop);
        const Seen seen = LookAt(cut, uncut, c, d);
        if (seen == Seen::Otherwise) return {};
        if (seen == Seen::Agrees) {
            from = c + kWindow;
            break;
        }
        if (lead && c == firstLook && uncut.HasKeyframes()) {
            // Still pictures after a change the sound placed: rather than read on through
            // them, windows whose uncut pictures begin at keyframes of the uncut film, which
            // cost no decoding on the way to them.
            const int32_t end = std::min(s.end, s.first + reach);
            for (int32_t key = uncut.KeyframeFrom(c + kWindow + d - kSide), n = 0; key >= 0 && n < probes; ++n) {
                const int32_t p = key - d + kSide;
                if (p + kWindow > end) break;
                const Seen probed = LookAt(cut, uncut, p, d);
                if (probed == Seen::Otherwise) return {};
                if (probed == Seen::Agrees) {
                    *lead = {c + kWindow, p};
                    from = p + kWindow;
                    break;
                }
                key = uncut.KeyframeFrom(key + 1);
            }
            if (from >= 0) break;
        }
    }
    if (from < 0) return {};
    // From the end back: the last window alone first, which pins the offset in most stretches,
    // then a few windows' pictures read forward at a time.
    constexpr int32_t kWindowsRead = 4;
    const int32_t lowest = std::max(from, s.end - reach);
    for (int32_t c = s.end - kWindow; to < 0 && c >= lowest && !stop();) {
        const int32_t windows = c + kWindow < s.end ? kWindowsRead : 1;
        const int32_t first = std::max(lowest, c - (windows - 1) * kWindow);
        // What lies between the keyframe these windows are reached from and them is printed on
        // the way, so that the windows before them need no seek of their own to that keyframe:
        // before the last window too, though it alone pins most stretches, as a look that goes
        // on past it would decode them all again (in a long group of pictures, hundreds).
        // Before a change the sound placed, where still pictures are looked past at keyframes
        // of the cut film instead, its last window alone is read first.
        if (!tail || windows > 1) cut.Ahead(std::max(lowest, cut.KeyframeFor(first)), c + kWindow, stop);
        const int32_t u = first + d - kSide;
        uncut.Ahead(std::max(lowest + d - kSide, uncut.KeyframeFor(u)), c + kWindow + d + kSide, stop);
        if (!cut.Fill(first, c + kWindow, stop) || !uncut.Fill(first + d - kSide, c + kWindow + d + kSide, stop))
            return {};
        for (; c >= first; c -= kWindow) {
            const Seen seen = LookAt(cut, uncut, c, d);
            if (seen == Seen::Otherwise) return {};
            if (seen == Seen::Agrees) {
                to = c;
                break;
            }
        }
        if (to < 0 && tail && windows == 1 && cut.HasKeyframes()) {
            // Still pictures before a change the sound placed: rather than read back through
            // them, windows at keyframes of the cut film, latest first. Their uncut pictures
            // were printed on the way to the last window where the uncut film's groups are
            // long; elsewhere a window is looked at only where the uncut decoder's way to it
            // and back to the change is short.
            const int32_t printed = std::max(lowest + d - kSide, uncut.KeyframeFor(c + d - kSide));
            auto shortWay = [&](int32_t u) { return u - uncut.KeyframeFor(u) <= kWindowsRead * kWindow; };
            for (int32_t key = cut.KeyframeFor(s.end - 2 * kWindow), n = 0; key >= lowest && n < probes; ++n) {
                if (key + d - kSide < printed && !(shortWay(key + d - kSide) && shortWay(s.end + d))) break;
                const Seen probed = LookAt(cut, uncut, key, d);
                if (probed == Seen::Otherwise) return {};
                if (probed == Seen::Agrees) {
                    *tail = {key + kWindow, s.end - kWindow};
                    to = key;
                    break;
                }
                if (key == 0) break;
                key = cut.KeyframeFor(key - 1);
            }
        }
    }
    if (to <= from) return {};
    for (int32_t c = from + every; c + kWindow <= to && !stop(); c += every)
        if (LookAt(cut, uncut, c, d) == Seen::Otherwise) return {};
    return {from, to};
}

// After a change the bed's waveform placed, `span` (read up to its end) reaches on, a window
// at a time up to cut frame `most`, until a cut picture from `from` on is one to sync on at
// offset d (ClearSync): the stretch's sync picture then lies among those read, and a moving
// scene needs no second and a half of pictures beyond its cut. A window of still pictures
// ends it: the stretch's offset is pinned beyond them (Skippable).
void ReadOnToSync(Prints& cut, Prints& uncut, Span& span, int32_t from, int32_t most, int32_t d,
                  const std::function<bool()>& stop)
{
    from = std::max(from, 1);
    for (int32_t c = from;; ++c) {
        if (c + 1 >= span.end) {
            if (span.end >= most || stop()) return;
            const int32_t end = std::min(most, span.end + kWindow);
            if (!cut.Fill(span.end, end, stop)) return;
            const int32_t read = span.end;
            span.end = end;
            if (end - read == kWindow && LookAt(cut, uncut, read, d) == Seen::Featureless) return;
        }
        if (c + d < 1 || c + d + 1 >= uncut.frames() || c + 1 >= cut.frames()) return;
        if (!uncut.Fill(c + d - 1, c + d + 2, stop)) return;
        if (ClearSync(cut.At(c - 1), cut.At(c), cut.At(c + 1), uncut.At(c + d - 1), uncut.At(c + d), uncut.At(c + d + 1)))
            return;
    }
}

}  // namespace

// Seconds beside a true change within which the sound map may hear the offset of the stretch
// on the other side (its stretches' ends and change ranges are drawn from envelopes of onsets).
constexpr double kMapBlur = 0.6;

std::vector<SoundSplit> SplitChanges(WitnessTrack& cut, WitnessTrack& uncut, const SoundMap& map,
                                     const FrameTimes& times)
{
    std::vector<SoundSplit> out(map.stretches.size());
    if (map.status != SoundMap::Ok || times.cutFrame <= 0.0 || times.uncutFrame <= 0.0) return out;
    const std::vector<SoundStretch>& st = map.stretches;
    for (size_t j = 1; j < st.size(); ++j) {
        const auto d0 = int32_t(std::lround(st[j - 1].offset / times.uncutFrame));
        const auto d1 = int32_t(std::lround(st[j].offset / times.uncutFrame));
        // Each stretch holds its offset from where its change may end to where the next may
        // begin, but for the map's blur beside a true change.
        const double cf = times.cutFrame;
        const auto before = int32_t(std::ceil((std::max(st[j - 1].cutFrom, st[j - 1].fromHi) + kMapBlur) / cf));
        const auto first = int32_t(std::floor((std::min(st[j].fromLo, st[j].changeLo) - kMapBlur) / cf));
        const auto last = int32_t(std::ceil((std::max(st[j].fromHi, st[j].changeHi) + kMapBlur) / cf));
        const double nextFrom = j + 1 < st.size() ? std::min(st[j + 1].fromLo, st[j + 1].changeLo) : st[j].cutTo;
        const auto after = int32_t(std::floor((nextFrom - kMapBlur) / cf)) - 1;
        if (before < 0 || first <= before || after <= last) continue;
        out[j] = SplitBySound(cut, uncut, times, before, first, last, after, d0, d1);
    }
    return out;
}

SoundFirstResult ProposeSoundFirst(PrintSource& cut, PrintSource& uncut, const SoundMap& map, const FrameTimes& times,
                                   const SoundFirstProgress& progress, const std::atomic<bool>* cancel,
                                   const SoundFirstLimits& limits, const std::vector<SoundSplit>& placed)
{
    SoundFirstResult r;
    auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
    const int32_t nc = cut.frames(), nu = uncut.frames();
    if (map.status != SoundMap::Ok || map.stretches.empty() || nc <= 0 || nu <= 0 || times.cutFrame <= 0.0 ||
        times.uncutFrame <= 0.0) {
        r.why = "the sound map has nothing to go by";
        return r;
    }
    const std::vector<SoundStretch>& st = map.stretches;
    auto frameOf = [&](double seconds) { return seconds / times.cutFrame; };
    const auto margin = int32_t(std::ceil(limits.aroundChange / times.cutFrame));
    const auto shortestSkip = int32_t(std::ceil(limits.shortestSkip / times.cutFrame));

    // Each stretch's offset in uncut frames; a cut list only ever skips material.
    std::vector<int32_t> offsets;
    for (const SoundStretch& s : st) {
        offsets.push_back(int32_t(std::lround(s.offset / times.uncutFrame)));
        if (offsets.size() > 1 && offsets.back() < offsets[offsets.size() - 2]) {
            r.why = "the sound plays some material twice or out of order";
            return r;
        }
    }

    // Where the sound would put the change into stretch j (j >= 1), in cut frames, inside its
    // whole range for that change (from where the stretch before may end to where this one
    // surely holds). Only there are the pictures read at first: the rest of the range lies in
    // the stretches beside it, where the looks below must pin each stretch's offset before any
    // of it is skipped; where they cannot, that stretch is read whole.
    auto rangeFrom = [&](size_t j) { return frameOf(std::min({st[j - 1].cutTo, st[j].fromLo, st[j].cutFrom})); };
    auto rangeTo = [&](size_t j) { return frameOf(std::max(st[j].cutFrom, st[j].fromHi)); };
    // Where the bed's waveform places the change (SplitChanges), that place instead: the
    // pictures before it need only pin the offset there, those after it hold the sync picture.
    auto split = [&](size_t j) -> const SoundSplit* {
        if (j >= placed.size() || placed[j].kind == SoundSplit::Open) return nullptr;
        const SoundSplit& p = placed[j];
        return p.lo <= p.at && p.at <= p.hi && rangeFrom(j) <= p.lo && p.hi <= rangeTo(j) + 1.0 ? &p : nullptr;
    };
    auto changeFrom = [&](size_t j) {
        const SoundSplit* p = split(j);
        return p ? double(p->lo) : std::clamp(frameOf(st[j].changeLo), rangeFrom(j), rangeTo(j));
    };
    auto changeTo = [&](size_t j) {
        const SoundSplit* p = split(j);
        return p ? double(p->hi) : std::clamp(frameOf(st[j].changeHi), changeFrom(j), rangeTo(j));
    };
    // Pictures read on each side of change j: after a placed one, on until a sync picture.
    auto marginAt = [&](size_t j) { return split(j) ? kPlacedMargin : margin; };
    // Where stretch j's offset holds by the sound's own account: from its change to the next.
    auto stretchFrom = [&](size_t j) { return j == 0 ? frameOf(std::max(st[j].cutFrom, st[j].fromHi)) : changeTo(j); };
    auto stretchTo = [&](size_t j) { return j + 1 < st.size() ? changeFrom(j + 1) : frameOf(st[j].cutTo); };

    // Where the offset changes, with the film's start and end: the pictures there are read.
    std::vector<Span> changes;
    auto around = [&](double lo, double hi, int32_t before, int32_t after) {
        changes.push_back({std::clamp(int32_t(std::floor(lo)) - before, 0, nc),
                           std::clamp(int32_t(std::ceil(hi)) + after + 1, 0, nc)});
    };
    // The film's ends: where the sound's first stretch surely holds and where its last one
    // ends lie within the map's blur of the truth; a window beyond that pins the offset.
    const auto endMargin = std::min(margin, int32_t(std::ceil(kMapBlur / times.cutFrame)) + kWindow);
    around(0.0, stretchFrom(0), margin, endMargin);
    for (size_t j = 1; j < st.size(); ++j) around(changeFrom(j), changeTo(j), marginAt(j), marginAt(j));
    around(frameOf(st.back().cutTo), double(nc), endMargin, margin);
    std::sort(changes.begin(), changes.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
    std::vector<Span> merged;
    for (const Span& s : changes) {
        if (!merged.empty() && s.first - merged.back().end < shortestSkip)
            merged.back().end = std::max(merged.back().end, s.end);
        else
            merged.push_back(s);
    }
    changes = std::move(merged);
    changes.front().first = 0;
    changes.back().end = nc;
    auto tooMuch = [&](const std::vector<Span>& spans) {
        int64_t n = 0;
        for (const Span& s : spans) n += s.size();
        return double(n) > limits.mostRead * nc;
    };
    if (tooMuch(changes)) {
        r.why = "the sound changes its offset in too many places";
        return r;
    }

    // Long material only the uncut film has, where the sound's offset grows by more than the
    // pictures read around the change need: only its two ends are read. Every cut picture
    // there shows material at one of the two offsets, or material the pictures will not find
    // at either, which stays a warning as it would with the middle read.
    std::vector<Span> omittable;  // uncut frames, in order
    for (size_t j = 1; j < st.size(); ++j) {
        const auto lo = int32_t(std::floor(changeFrom(j)));
        const auto hi = int32_t(std::ceil(changeTo(j)));
        const Span o{hi + offsets[j - 1] + marginAt(j), lo + offsets[j] - marginAt(j)};
        const int32_t worth = split(j) ? kPlacedOmission : shortestSkip;
        if (o.size() >= worth && (omittable.empty() || omittable.back().end <= o.first)) omittable.push_back(o);
    }

    int reported = -1;
    auto report = [&](int perMille) {
        if (perMille > reported && progress) progress(perMille);
        reported = std::max(reported, perMille);
    };
    auto stop = [&] { return cancelled(); };

    // Between them, each inside one stretch of the sound, the part whose pictures confirm its
    // offset is skipped.
    Prints cutPrints(cut, r.cutRead), uncutPrints(uncut, r.uncutRead);
    const auto every = limits.lookEvery > 0.0
                           ? std::max<int32_t>(kWindow, int32_t(std::lround(limits.lookEvery / times.cutFrame)))
                           : std::numeric_limits<int32_t>::max() / 2;
    std::vector<Span> skipped;
    std::vector<int32_t> skippedOffset;
    int64_t reading = 0;  // frames the spans read so far: the changes and the gaps not skipped
    for (const Span& s : changes) reading += s.size();
    // Both films are read forward as far as can be: the pictures around each change, those
    // the looks from both ends of the next stretch need, then the next change. What the small
    // pair takes from them below is then already read.
    int32_t offsetBefore = 0;  // the offset of the stretch before change i, as the sound has it
    for (size_t i = 0; i + 1 < changes.size(); ++i) {
        size_t j = 0;
        while (j < st.size() && !(stretchFrom(j) <= changes[i].end && changes[i + 1].first <= stretchTo(j))) ++j;
        cutPrints.Fill(changes[i].first, changes[i].end, stop);
        if (j < st.size()) {
            int32_t first = changes[i].first + offsetBefore;
            const int32_t end = changes[i].end + offsets[j] - kSide;
            for (const Span& o : omittable)
                if (first <= o.first && o.end <= end) {
                    uncutPrints.Fill(first, o.first, stop);
                    first = o.end;
                }
            uncutPrints.Fill(first, end, stop);
            if (split(j)) {
                const auto from = int32_t(std::ceil(changeTo(j))) + 1;
                const int32_t was = changes[i].end;
                ReadOnToSync(cutPrints, uncutPrints, changes[i], from,
                             std::min(from + margin, changes[i + 1].first - shortestSkip), offsets[j], stop);
                reading += changes[i].end - was;
                uncutPrints.Fill(end, changes[i].end + offsets[j] - kSide, stop);
            }
            offsetBefore = offsets[j];
            const Span gap{changes[i].end, changes[i + 1].first};
            // The change the gap ends at, where its span is the one around a change the sound
            // placed.
            const bool placedAfter =
                j + 1 < st.size() && split(j + 1) &&
                changes[i + 1].first == std::clamp(int32_t(std::floor(changeFrom(j + 1))) - kPlacedMargin, 0, nc);
            Span lead, tail;
            // After a change the sound placed, the look for a window pinning the stretch's
            // offset begins with the last window read after it.
            const int32_t firstLook =
                split(j) ? std::clamp(int32_t(std::ceil(changeTo(j))) + 1, gap.first - kWindow, gap.first) : gap.first;
            const Span k = Skippable(cutPrints, uncutPrints, gap, firstLook, offsets[j], every, 4 * margin,
                                     limits.stillProbes, split(j) ? &lead : nullptr, placedAfter ? &tail : nullptr,
                                     stop);
            if (k.size() >= shortestSkip) {
                // Still pictures beside a change the sound placed, up to a window of the
                // stretch that pins its offset, are skipped however short: they cost no seek.
                for (const Span& x : {lead, k, tail}) {
                    if (x.size() <= 0) continue;
                    skipped.push_back(x);
                    skippedOffset.push_back(offsets[j]);
                }
            }
        }
        const Span gap{changes[i].end, changes[i + 1].first};
        reading += gap.size();
        for (size_t x = skipped.size(); x-- > 0 && skipped[x].first >= gap.first;) reading -= skipped[x].size();
        if (double(reading) > limits.mostRead * nc) {
            r.why = "the pictures confirm too little of the sound's offsets";
            return r;
        }
        if (cancelled()) {
            r.status = SoundFirstResult::Cancelled;
            return r;
        }
        report(int(800 * (i + 1) / changes.size()));
    }
    std::vector<Span> read;
    int32_t from = 0;
    for (const Span& k : skipped) {
        read.push_back({from, k.first});
        from = k.end;
    }
    read.push_back({from, nc});
    if (tooMuch(read)) {
        r.why = "the pictures confirm too little of the sound's offsets";
        return r;
    }

    // The uncut spans beside them: from where the stretch before a cut span leaves off to where
    // the one after it takes up; the uncut film's start and end with the cut film's.
    std::vector<Span> uncutRead;
    for (size_t i = 0; i < read.size(); ++i) {
        const int32_t first = i == 0 ? 0 : read[i].first + skippedOffset[i - 1];
        const int32_t end = i + 1 == read.size() ? nu : read[i].end + skippedOffset[i];
        if (first < (uncutRead.empty() ? 0 : uncutRead.back().end) || end < first || end > nu) {
            r.why = "the sound's offsets lead outside the uncut film";
            return r;
        }
        uncutRead.push_back({first, end});
    }

    // The omitted middles that lie inside one uncut span; any other is read after all.
    std::vector<Span> omitted;  // uncut frames, in order
    for (const Span& o : omittable)
        if (std::any_of(uncutRead.begin(), uncutRead.end(),
                        [&](const Span& u) { return u.first <= o.first && o.end <= u.end; }))
            omitted.push_back(o);
    std::vector<Span> uncutPieces;  // uncutRead without the omitted middles
    std::vector<std::pair<int32_t, int32_t>> omittedAt;  // (small uncut frame, frames omitted there)
    int32_t smallUncut = 0;
    for (const Span& u : uncutRead) {
        int32_t first = u.first;
        for (const Span& o : omitted)
            if (u.first <= o.first && o.end <= u.end) {
                uncutPieces.push_back({first, o.first});
                smallUncut += o.first - first;
                omittedAt.emplace_back(smallUncut, o.size());
                first = o.end;
            }
        uncutPieces.push_back({first, u.end});
        smallUncut += u.end - first;
    }

    // The small pair.
    int64_t total = 0, done = 0;
    for (const Span& s : read) total += s.size();
    for (const Span& s : uncutPieces) total += s.size();
    std::vector<FramePrint> cutSmall, uncutSmall;
    auto readSpans = [&](Prints& prints, const std::vector<Span>& spans, std::vector<FramePrint>& into) {
        for (const Span& s : spans)
            for (int32_t n = s.first; n < s.end; ++n) {
                into.push_back(prints.At(n));
                if (++done % 16 == 0) {
                    if (cancelled()) return false;
                    report(800 + int(done * 200 / std::max<int64_t>(total, 1)));
                }
            }
        return true;
    };
    if (!readSpans(cutPrints, read, cutSmall) || !readSpans(uncutPrints, uncutPieces, uncutSmall)) {
        r.status = SoundFirstResult::Cancelled;
        return r;
    }

    // Cut frame positions between the whole film and the small one: a skipped frame counts as
    // the first frame after its middle.
    auto toSmall = [&](double f) {
        double skippedBefore = 0.0;
        for (const Span& s : skipped) {
            if (f <= s.first) break;
            skippedBefore += std::min<double>(f, s.end) - s.first;
        }
        return f - skippedBefore;
    };
    auto toWhole = [&](int32_t c) {  // 0-based frame of the small film
        int32_t smallFirst = 0;
        for (const Span& s : read) {
            if (c < smallFirst + s.size()) return s.first + (c - smallFirst);
            smallFirst += s.size();
        }
        return c - smallFirst + read.back().end;  // one past the end stays one past
    };
    // Uncut frames omitted before small uncut frame u (0-based).
    auto omittedBefore = [&](int32_t u) {
        int32_t n = 0;
        for (const auto& [at, size] : omittedAt)
            if (at <= u) n += size;
        return n;
    };
    // The skipped middles have the same length in both films, so an offset changes only by the
    // uncut material omitted before it.
    SoundMap small = map;
    auto seconds = [&](double t) { return toSmall(frameOf(t)) * times.cutFrame; };
    for (size_t j = 0; j < small.stretches.size(); ++j) {
        SoundStretch& s = small.stretches[j];
        s.cutFrom = seconds(s.cutFrom);
        s.cutTo = seconds(s.cutTo);
        s.fromLo = seconds(s.fromLo);
        s.fromHi = seconds(s.fromHi);
        s.changeLo = seconds(s.changeLo);
        s.changeHi = seconds(s.changeHi);
        for (const Span& o : omitted)
            if (o.end <= frameOf(map.stretches[j].cutFrom) + offsets[j]) s.offset -= o.size() * times.uncutFrame;
    }
    const double skippedFrames = double(nc) - toSmall(double(nc));
    int32_t omittedFrames = 0;
    for (const Span& o : omitted) omittedFrames += o.size();
    small.cutSeconds = map.cutSeconds - skippedFrames * times.cutFrame;
    small.uncutSeconds = map.uncutSeconds - (skippedFrames + omittedFrames) * times.uncutFrame;

    const Proposal pictures = ProposeCuts(cutSmall, uncutSmall, cancel);
    if (pictures.cancelled || cancelled()) {
        r.status = SoundFirstResult::Cancelled;
        return r;
    }
    Proposal p = ProposeWithSound(cutSmall, uncutSmall, small, times, pictures, cancel);
    if (cancelled()) {
        r.status = SoundFirstResult::Cancelled;
        return r;
    }
    auto whole1 = [&](int32_t oneBased) { return toWhole(oneBased - 1) + 1; };
    // A warning that names another offset than its entry's counts the uncut frames between
    // the two, omitted ones too: the entry's offset is the whole films' as below (by its
    // sync pair), the other one's by where it puts the warning's first frame.
    for (ProposalWarning& w : p.warnings) {
        if (w.kind != ProposalWarning::Contradicted && w.kind != ProposalWarning::SoundDisagrees &&
            w.kind != ProposalWarning::SoundSync && w.kind != ProposalWarning::SoundContradicts)
            continue;
        const ProposedEntry* e = nullptr;
        for (const ProposedEntry& x : p.entries)
            if (x.cut <= w.first) e = &x;
        if (!e) continue;
        const int32_t other = w.first - 1 + e->uncutSync - e->cutSync + w.frames;
        w.frames += omittedBefore(other) - omittedBefore(e->uncutSync - 1);
    }
    int32_t omittedBeforeLast = 0;
    for (ProposedEntry& e : p.entries) {
        const int32_t omittedHere = omittedBefore(e.uncutSync - 1);
        const int32_t offset = e.uncutSync - e.cutSync + omittedHere;
        e.cut = whole1(e.cut);
        e.cutSync = whole1(e.cutSync);
        e.uncutSync = e.cutSync + offset;
        if (&e != &p.entries.front()) e.missingFrames += omittedHere - omittedBeforeLast;
        omittedBeforeLast = omittedHere;
    }
    for (ProposalWarning& w : p.warnings) {
        const int32_t first = w.first, last = w.last;
        w.first = whole1(first);
        w.last = whole1(last);
        if (w.kind != ProposalWarning::UnsureCut) continue;
        // A cut the pictures leave open beside skipped pictures may lie among them too: no
        // picture there was looked at.
        if (first > 1 && whole1(first - 1) < w.first - 1) w.first = whole1(first - 1) + 1;
        if (last < int32_t(cutSmall.size()) && whole1(last + 1) > w.last + 1) w.last = whole1(last + 1) - 1;
    }
    for (MatchedStretch& m : p.stretches) {
        m.offset += omittedBefore(m.first + m.offset);
        m.first = toWhole(m.first);
        m.last = toWhole(m.last);
    }
    r.proposal = std::move(p);
    r.status = SoundFirstResult::Done;
    report(1000);
    return r;
}

}  // namespace fw::match
