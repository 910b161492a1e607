// The picture check: an alignment checked against the pictures, window by window (the sound
// check of a cut list is match/witness.h). A proposal is only as good as the pictures that
// pin each of its offsets. A stretch whose pictures fit another offset better, or that no
// picture pins at all, must not be passed off as right.
//
// The film is looked at in windows of kWindow cut frames. A window is pinned at offset d when
// its pictures, on average, match the uncut pictures at d clearly better (by kPinMargin) than
// at every other offset tried: d's neighbours, and, where d is not the proposed offset, the
// proposed one. Still, flat or fading windows pin nothing; they neither support nor refute.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "match/align.h"
#include "match/fingerprint.h"

namespace fw::match {

constexpr int kWindow = 8;
// Mean distance (Distance units) by which a window's best offset must beat the others.
constexpr int kPinMargin = 6;
// A window whose best match is worse than this on average matches nothing.
constexpr int kWindowMatch = 1200;
// How far beyond the proposed offsets a window that does not fit its own stretch is searched
// for the offset it does fit (frames): hidden gaps shorter than this are found.
constexpr int kHiddenReach = 400;

struct WindowCheck {
    int32_t first = 0, last = 0;  // cut frames, 0-based, `last` included
    enum Kind {
        Agrees,       // pinned at the proposed offset
        Disagrees,    // pinned at another offset (`found`)
        Featureless,  // pins nothing
        Outside,      // not in a matched stretch (lead-in, gap, tail) or blank
    } kind = Outside;
    int32_t proposed = 0;  // the stretch's offset
    int32_t found = 0;     // Disagrees: the offset the pictures fit, more than 2 frames away
    int margin = 0;        // Agrees: by how much the proposed offset wins (mean per frame)
};

// Checks every window of the cut film against `stretches` (film order, as ProposeCuts makes
// them). Pure; polls `cancel` now and then (an empty result when cancelled).
std::vector<WindowCheck> CheckWindows(const std::vector<FramePrint>& cut, const std::vector<FramePrint>& uncut,
                                      const std::vector<MatchedStretch>& stretches,
                                      const std::atomic<bool>* cancel = nullptr);

// How clearly a whole stretch pins its offset, its edges included: the least by which the
// summed distance at a neighbouring offset (up to 2 frames away) exceeds the one at the
// stretch's own. A still shot between two scene changes is pinned by them alone.
int64_t StretchMargin(const std::vector<FramePrint>& cut, const std::vector<FramePrint>& uncut,
                      const MatchedStretch& s);

// Summed distance within which another cut position counts as fitting as well.
constexpr int kCutSlack = 60;

// Where the cut between two stretches may lie: the first cut frames b (0-based, prev.first <
// b <= next.last) for which showing prev's offset before b and next's from b on fits the
// pictures within kCutSlack of the best; {lo, hi}, both included.
std::pair<int32_t, int32_t> CutRange(const std::vector<FramePrint>& cut, const std::vector<FramePrint>& uncut,
                                     const MatchedStretch& prev, const MatchedStretch& next);

// Where the material missing between two neighbouring stretches may lie. Besides the plain
// cut (CutRange), the pictures between the last window that pins prev's offset and the first
// that pins next's may fit an offset between the two just as well: part of the material may
// then be missing inside them, which no single entry can say. {lo, hi} (0-based cut frames,
// both included) covers every such place; lo == hi for a sharp cut with nothing hidden.
std::pair<int32_t, int32_t> UnsureRange(const std::vector<FramePrint>& cut, const std::vector<FramePrint>& uncut,
                                        const std::vector<WindowCheck>& checks, const MatchedStretch& prev,
                                        const MatchedStretch& next);

// Material hidden between two neighbouring stretches that the pictures show plainly though no
// window pins it (a slow pan inside a fade, whose neighbouring frames look nearly alike): the
// middle of the best split of the unpinned pictures between them (see UnsureRange) into
// prev's offset, one between, and next's. Found when that split fits the pictures better
// than any single cut by kHiddenGain in sum, its offset lies more than kHiddenApart frames
// from both, and its pictures are on average at most half as far from the uncut ones at its
// offset as at either neighbour's. Returns the stretch (first..last, 0-based, both included,
// at least 4 frames), or one with last < first when there is none.
constexpr int kHiddenGain = 800;
constexpr int32_t kHiddenApart = 2;
MatchedStretch HiddenStretch(const std::vector<FramePrint>& cut, const std::vector<FramePrint>& uncut,
                             const std::vector<WindowCheck>& checks, const MatchedStretch& prev,
                             const MatchedStretch& next);

// The same question at the ends of the film: whether the unpinned pictures after the last
// window that pins stretch s (`tail`) or before its first (the start) fit, in part, an offset
// further along (before: earlier) just as well, so that material could be missing among them.
// {lo, hi}: the pictures that could be out of place; lo == hi == one past that end of the
// stretch when there are none.
std::pair<int32_t, int32_t> EdgeRange(const std::vector<FramePrint>& cut, const std::vector<FramePrint>& uncut,
                                      const std::vector<WindowCheck>& checks, const MatchedStretch& s, bool tail);

// How clearly cut frame c pins offset d on its own: the distance to the uncut pictures
// beside c + d less the distance to c + d itself (<= 0 when it does not pin it; a blank or
// out-of-range picture gives 0).
int FrameMargin(const std::vector<FramePrint>& cut, const std::vector<FramePrint>& uncut, int32_t c, int32_t d);

}  // namespace fw::match
