#include "match/soundlook.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "editor/cutlist.h"
#include "match/picturecheck.h"
#include "match/soundsplit.h"

namespace fw::match {

namespace {

// Frames before a contradicted stretch of sound where its change may lie, and after.
constexpr int32_t kChangeBefore = 75;
constexpr int32_t kChangeAfter = 12;
// The film's last frames the witness hears for a later offset at the end.
constexpr int32_t kTailFrames = 50;
// The frames of a range the sound is heard on at a time where it narrows the range.
constexpr int32_t kBlock = 25;
// A third offset inside a range is looked for only up to this many frames from its sides'
// (ten seconds), in this many blocks at most.
constexpr int32_t kMiddleReach = 250;
constexpr int kMiddleLooks = 16;
// Frames known on each side that the waveform split measures its offsets on, at least.
constexpr int32_t kKnown = 12;
// Confidences: a cut or entry the sound placed to the frame, or only bounded to a few; an
// offset only the sound pins.
constexpr double kPlacedConfidence = 0.8;
constexpr double kBoundedConfidence = 0.6;
constexpr double kHeardConfidence = 0.5;

struct Listener {
    WitnessTrack& cut;
    WitnessTrack& uncut;
    const WitnessRates& rates;
    FrameTimes times;
    int32_t nc = 0;

    // The offset (uncut frames) the witness hears along 0-based cut frames [a, b], looked for
    // around offset d; kNotHeard where it cannot tell.
    int32_t Heard(int32_t a, int32_t b, int32_t d)
    {
        TSchnitt e;
        e.Cut = a + 1;
        e.CutSync = (a + b) / 2 + 1;
        e.UncutSync = e.CutSync + d;
        const int32_t nextCut = b + 1 < nc ? b + 2 : 0;
        const WitnessSpan span = WitnessSpanOf(e, nextCut, rates);
        if (span.cutTo <= span.cutFrom) return kNotHeard;
        try {
            std::vector<float> cs, us;
            const TrackExcerpt c = cut.Read(span.cutFrom, span.cutTo, cs);
            const TrackExcerpt u = uncut.Read(span.uncutFrom, span.uncutTo, us);
            const WitnessVerdict v = WitnessEntry(c, u, rates, e, nextCut);
            if (v.kind == WitnessVerdict::CannotTell) return kNotHeard;
            return d + v.frameDifference;
        } catch (const std::runtime_error&) {
            return kNotHeard;
        }
    }

    // Whether cut frames [a, b] play offset `mine` clearly and not `other`.
    bool PlaysOnly(int32_t a, int32_t b, int32_t mine, int32_t other)
    {
        return PlaysAt(cut, uncut, times, a, b, mine) && !PlaysAt(cut, uncut, times, a, b, other);
    }

    // SplitBySound, and where too few frames beside the range can be measured: blocks of the
    // range's own that play one offset clearly and not the other become known frames, from
    // its start while they play d0 and from its end while they play d1. A block holding the
    // cut near its edge plays both; one holding it a frame or two from its edge may pass, so
    // an answer at the edge of what is left is no answer.
    SoundSplit SplitWithin(int32_t before, int32_t first, int32_t last, int32_t after, int32_t d0, int32_t d1)
    {
        SoundSplit split = SplitBySound(cut, uncut, times, before, first, last, after, d0, d1);
        if (split.kind != SoundSplit::Open) return split;
        int32_t a = first, b = last;
        while (b - a + 1 >= 2 * kBlock && PlaysOnly(a, a + kBlock - 1, d0, d1)) a += kBlock;
        while (b - a + 1 >= 2 * kBlock && PlaysOnly(b - kBlock + 1, b, d1, d0)) b -= kBlock;
        if (a == first && b == last) return split;
        split = SplitBySound(cut, uncut, times, before, a, b, after, d0, d1);
        if ((a != first && split.lo < a + 2) || (b != last && split.hi > b - 1)) split.kind = SoundSplit::Open;
        return split;
    }
};

int32_t OffsetOf(const ProposedEntry& e) { return e.uncutSync - e.cutSync; }

// The 0-based first and last cut frame of entry k's stretch.
int32_t StartOf(const Proposal& p, size_t k) { return std::max(p.entries[k].cut - 1, 0); }
int32_t EndOf(const Proposal& p, size_t k, int32_t nc)
{
    return k + 1 < p.entries.size() ? p.entries[k + 1].cut - 2 : nc - 1;
}

// The entry whose stretch holds 1-based cut frame `c`.
size_t EntryAt(const Proposal& p, int32_t c)
{
    size_t k = 0;
    while (k + 1 < p.entries.size() && p.entries[k + 1].cut <= c) ++k;
    return k;
}

// A new entry from 0-based cut frame `at` at offset d1, after entry k (offset d0), its sync
// picture `sync` (0-based); the stretches and the next entry's missing frames follow.
void InsertEntry(Proposal& p, size_t k, int32_t at, int32_t sync, int32_t d1)
{
    const int32_t d0 = OffsetOf(p.entries[k]);
    ProposedEntry e{at + 1, sync + 1, sync + 1 + d1, d1 - d0, kPlacedConfidence};
    if (k + 1 < p.entries.size()) p.entries[k + 1].missingFrames = OffsetOf(p.entries[k + 1]) - d1;
    p.entries.insert(p.entries.begin() + ptrdiff_t(k + 1), e);
    for (size_t m = 0; m < p.stretches.size(); ++m) {
        MatchedStretch& s = p.stretches[m];
        if (s.first < at && at <= s.last) {
            const MatchedStretch rest{at, s.last, d1};
            s.last = at - 1;
            p.stretches.insert(p.stretches.begin() + ptrdiff_t(m + 1), rest);
            break;
        }
        if (s.first == at) {
            s.offset = d1;
            break;
        }
    }
}

// Erases the warnings from about 1-based cut frame `first` (a window before it, where the
// pictures' looks may begin) to `last` that offset d1 explains: the pictures or the sound
// there fitting d1 where the entry before said d0. Returns how many of them stood before
// index `before`, for a loop over the warnings to keep its place.
size_t EraseExplained(Proposal& p, int32_t first, int32_t last, int32_t d0, int32_t d1, size_t before = 0)
{
    size_t erasedBefore = 0;
    for (size_t i = 0; i < p.warnings.size();) {
        const ProposalWarning& w = p.warnings[i];
        const bool inside = w.first >= first - kWindow && w.first <= last;
        if (inside && (w.kind == ProposalWarning::Contradicted || w.kind == ProposalWarning::SoundContradicts) &&
            d0 + w.frames == d1) {
            erasedBefore += i < before;
            p.warnings.erase(p.warnings.begin() + ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    return erasedBefore;
}

// Moves entry k's cut to 0-based cut frame `at` (its sync picture along when the cut passes
// it), the stretches beside it within cut frames lo..hi with it, and erases what the frames
// it crosses heard or showed at the offset of the entry they belong to now. Returns how many
// erased warnings stood before index `before`.
size_t MoveCut(Proposal& p, size_t k, int32_t at, int32_t lo, int32_t hi, size_t before = 0)
{
    ProposedEntry& e = p.entries[k];
    const int32_t was = e.cut, d0 = OffsetOf(p.entries[k - 1]), d1 = OffsetOf(e);
    e.cut = at + 1;
    if (e.cutSync < e.cut) {
        e.cutSync = e.cut;
        e.uncutSync = e.cut + d1;
    }
    e.confidence = std::max(e.confidence, kPlacedConfidence);
    for (MatchedStretch& m : p.stretches) {
        if (m.offset == d0 && m.first < at && m.last >= lo - 1) m.last = at - 1;
        if (m.offset == d1 && m.first <= hi + 1 && m.last >= at) m.first = at;
    }
    if (e.cut > was) return EraseExplained(p, was, e.cut - 1, d1, d0, before);
    if (e.cut < was) return EraseExplained(p, e.cut, was - 1, d0, d1, before);
    return 0;
}

}  // namespace

Proposal ListenCloser(const Proposal& p, WitnessTrack& cut, WitnessTrack& uncut, const WitnessRates& rates,
                      int32_t cutFrames, int32_t uncutFrames, const std::atomic<bool>* cancel)
{
    Proposal out = p;
    if (out.entries.empty() || cutFrames <= 0 || uncutFrames <= 0) return out;
    Listener ear{cut, uncut, rates, FrameTimesOf(rates.cutFps, rates.uncutFps), cutFrames};
    if (ear.times.cutFrame <= 0.0 || ear.times.uncutFrame <= 0.0) return out;
    auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
    const int32_t nc = cutFrames;
    std::vector<int32_t> placed;  // 1-based cuts the waveform placed
    // A cut the waveform could only bound is placed at its best split, with a note over the
    // near-best ones, added once every question is answered.
    std::vector<ProposalWarning> notes;
    auto bound = [&](const SoundSplit& split) {
        if (split.kind != SoundSplit::Bounded) return;
        notes.push_back({ProposalWarning::UnsureCut, split.lo + 1, split.hi + 1, split.hi - split.lo + 1});
        for (ProposedEntry& e : out.entries)
            if (e.cut == split.at + 1) e.confidence = kBoundedConfidence;
    };

    // Sound at another offset than its entry's: a change the pictures did not see.
    for (size_t w = 0; w < out.warnings.size() && !cancelled();) {
        const ProposalWarning heard = out.warnings[w];
        if (heard.kind != ProposalWarning::SoundContradicts) {
            ++w;
            continue;
        }
        const size_t k = EntryAt(out, heard.first);
        const int32_t d0 = OffsetOf(out.entries[k]), d1 = d0 + heard.frames;
        const int32_t f0 = heard.first - 1, end = heard.last - 1;
        // Listened to closely, the sound there may play the entry's offset after all.
        if (ear.Heard(f0, end, d0) == d0) {
            out.warnings.erase(out.warnings.begin() + ptrdiff_t(w));
            continue;
        }
        const int32_t first = std::max(StartOf(out, k) + 2 * kKnown, f0 - kChangeBefore);
        const int32_t last = std::min(f0 + kChangeAfter, end - kKnown);
        if (last < first) {
            ++w;
            continue;
        }
        const SoundSplit split = SplitBySound(cut, uncut, ear.times, StartOf(out, k), first, last, end, d0, d1);
        const int32_t sync = std::max(split.at, f0);
        if (split.kind == SoundSplit::Open || sync + d1 < 0 || sync + d1 >= uncutFrames) {
            ++w;
            continue;
        }
        if (k + 1 < out.entries.size() && OffsetOf(out.entries[k + 1]) == d1) {
            // The next entry's own offset, heard before its cut: the pictures put that cut late.
            MoveCut(out, k + 1, split.at, split.at, out.entries[k + 1].cut - 1);
        } else {
            const int32_t next = EndOf(out, k, nc);
            InsertEntry(out, k, split.at, sync, d1);
            EraseExplained(out, split.at + 1, next + 1, d0, d1);
        }
        placed.push_back(split.at + 1);
        bound(split);
        w = 0;
    }

    // Cuts the pictures leave open: between two entries, or at the film's end.
    for (size_t w = 0; w < out.warnings.size() && !cancelled();) {
        const ProposalWarning range = out.warnings[w];
        if (range.kind != ProposalWarning::UnsureCut) {
            ++w;
            continue;
        }
        bool tail = false;
        size_t k = EntryInRange(out, range, tail);
        if (k >= out.entries.size() && !tail) {
            ++w;
            continue;
        }
        const size_t before = tail ? out.entries.size() - 1 : k - 1;
        const int32_t d0 = OffsetOf(out.entries[before]);
        const int32_t first = std::max(range.first - 1, out.entries[before].cutSync);
        if (tail) {
            // The film's last second tells the later offset, if any.
            const int32_t a = nc - kTailFrames, last = nc - 1 - kTailFrames / 2;
            const int32_t d1 = a > first ? ear.Heard(a, nc - 1, d0) : kNotHeard;
            if (d1 == kNotHeard || d1 == d0) {
                ++w;
                continue;
            }
            const SoundSplit split = SplitBySound(cut, uncut, ear.times, StartOf(out, before), first, last, nc - 1, d0, d1);
            const int32_t sync = std::min(split.at + kKnown, nc - 1);
            if (split.kind == SoundSplit::Open || split.at > last || sync + d1 >= uncutFrames || sync + d1 < 0) {
                ++w;
                continue;
            }
            InsertEntry(out, before, split.at, sync, d1);
            placed.push_back(split.at + 1);
            bound(split);
        } else {
            const int32_t d1 = OffsetOf(out.entries[k]);
            const int32_t last = range.last - 1;
            SoundSplit split = ear.SplitWithin(StartOf(out, before), first, last, EndOf(out, k, nc), d0, d1);
            if (split.kind == SoundSplit::Open) {
                // A third offset between the two, heard in a block of the range that plays it
                // and neither of theirs: two cuts, each placed between its two offsets. Each
                // offset between costs a lag search, so only near ones are looked for, in the
                // first blocks of the range.
                const bool near = std::abs(d1 - d0) <= kMiddleReach;
                for (int32_t x = first + kKnown, n = 0; near && n < kMiddleLooks && x + kTailFrames - 1 <= last - kKnown;
                     x += kBlock, ++n) {
                    const int32_t y = x + kTailFrames - 1;
                    const int32_t dm = OffsetPlayed(cut, uncut, ear.times, x, y, std::min(d0, d1) + 1, std::max(d0, d1) - 1);
                    if (dm == kNotHeard) continue;
                    const SoundSplit into = ear.SplitWithin(StartOf(out, before), first, x - 1, y, d0, dm);
                    const SoundSplit outOf = ear.SplitWithin(x, y + 1, last, EndOf(out, k, nc), dm, d1);
                    if (into.kind == SoundSplit::Open || outOf.kind == SoundSplit::Open) break;
                    InsertEntry(out, before, into.at, std::max(into.at, x), dm);
                    placed.push_back(into.at + 1);
                    bound(into);
                    ++k;
                    split = outOf;
                    break;
                }
            }
            if (split.kind == SoundSplit::Open) {
                ++w;
                continue;
            }
            // The range goes first: what the move erases may stand before it.
            out.warnings.erase(out.warnings.begin() + ptrdiff_t(w));
            w -= MoveCut(out, k, split.at, first, last, w);
            placed.push_back(split.at + 1);
            bound(split);
            continue;
        }
        out.warnings.erase(out.warnings.begin() + ptrdiff_t(w));
    }

    // Whether cut frames [a, b] play offset d throughout, heard a block at a time.
    auto playsAlong = [&](int32_t a, int32_t b, int32_t d) {
        if (b - a + 1 < kKnown) return false;
        for (int32_t x = a; x <= b; x += kTailFrames) {
            const int32_t y = b - x + 1 < 2 * kTailFrames ? b : x + kTailFrames - 1;
            if (!PlaysAt(cut, uncut, ear.times, x, y, d)) return false;
            x = y + 1 - kTailFrames;
        }
        return true;
    };
    auto placedCut = [&](int32_t c) { return std::find(placed.begin(), placed.end(), c) != placed.end(); };

    // A range whose cuts the waveform placed, or a range at the film's end without one, is
    // answered where the sound plays each entry's offset along the rest of it; pieces shorter
    // than a block beside a placed cut lie within the frames its split measured its offsets on.
    for (size_t w = 0; w < out.warnings.size() && !cancelled();) {
        const ProposalWarning range = out.warnings[w];
        std::vector<int32_t> cuts;  // 1-based
        bool open = range.kind != ProposalWarning::UnsureCut;
        for (size_t k = 1; k < out.entries.size() && !open; ++k) {
            const int32_t c = out.entries[k].cut;
            if (c < range.first || c > range.last) continue;
            open = !placedCut(c);
            cuts.push_back(c);
        }
        const bool tail = !open && cuts.empty() && range.first > out.entries.back().cut && range.last >= nc;
        if (open || (cuts.empty() && !tail)) {
            ++w;
            continue;
        }
        cuts.push_back(range.last + 1);
        int32_t a = range.first - 1;  // 0-based
        for (const int32_t c : cuts) {
            const int32_t b = c - 2, d = OffsetOf(out.entries[EntryAt(out, a + 1)]);
            const bool besidePlaced = placedCut(a + 1) || placedCut(b + 2);
            if (!(besidePlaced && b - a + 1 < kTailFrames) && !playsAlong(a, b, d)) open = true;
            a = c - 1;
        }
        if (open) {
            ++w;
            continue;
        }
        out.warnings.erase(out.warnings.begin() + ptrdiff_t(w));
    }

    // Pictures that fit another offset in a stretch whose sound plays the entry's own around
    // them, and not theirs: a chance likeness (dark or flat pictures, a scene change), not
    // missing material.
    for (size_t w = 0; w < out.warnings.size() && !cancelled();) {
        const ProposalWarning odd = out.warnings[w];
        const size_t k = EntryAt(out, odd.first);
        const int32_t d = OffsetOf(out.entries[k]), start = StartOf(out, k), end = EndOf(out, k, nc);
        const int32_t a = std::max(start, odd.first - 1 - kTailFrames / 2), b = std::min(end, odd.last - 1 + kTailFrames / 2);
        const int32_t own = std::clamp(odd.first - 1 - (kKnown - kWindow) / 2, start, std::max(start, end - kKnown + 1));
        if (odd.kind != ProposalWarning::Contradicted || b - a + 1 < kTailFrames / 2 || own + kKnown - 1 > end ||
            PlaysAt(cut, uncut, ear.times, own, own + kKnown - 1, d + odd.frames) || !playsAlong(a, b, d)) {
            ++w;
            continue;
        }
        out.warnings.erase(out.warnings.begin() + ptrdiff_t(w));
    }

    // Stretches no picture pins: the sound may.
    for (size_t w = 0; w < out.warnings.size() && !cancelled();) {
        const ProposalWarning stretch = out.warnings[w];
        const size_t k = EntryAt(out, stretch.first);
        if (stretch.kind != ProposalWarning::Unsupported || EndOf(out, k, nc) < stretch.last - 1) {
            ++w;
            continue;
        }
        const int32_t d = OffsetOf(out.entries[k]);
        if (ear.Heard(stretch.first - 1, stretch.last - 1, d) != d && !playsAlong(stretch.first - 1, stretch.last - 1, d)) {
            ++w;
            continue;
        }
        ProposedEntry& e = out.entries[k];
        e.confidence = std::max(e.confidence, kHeardConfidence);
        out.warnings.erase(out.warnings.begin() + ptrdiff_t(w));
    }

    out.warnings.insert(out.warnings.end(), notes.begin(), notes.end());
    std::stable_sort(out.warnings.begin(), out.warnings.end(),
                     [](const ProposalWarning& a, const ProposalWarning& b) { return a.first < b.first; });
    return out;
}

}  // namespace fw::match
