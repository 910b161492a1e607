// Aligning the fingerprints of the cut version with those of the uncut version, and the cut
// list that follows from the alignment.
//
// The cut version is taken to be the uncut one with stretches removed: each of its pictures
// is some uncut picture at a frame offset that only grows along the film. The alignment
// gives every cut picture an offset (or none, for material the uncut version lacks), the
// places where the offset grows become cut entries, and each entry gets a sync pair at a
// picture that pins the offset to the frame (a scene change or visible motion).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "match/fingerprint.h"

namespace fw::match {

// A stretch of the cut version that shows uncut pictures at one offset: cut frame c (0-based)
// shows uncut frame c + offset. `last` is included.
struct MatchedStretch {
    int32_t first = 0, last = 0;
    int32_t offset = 0;
};

// One proposed entry, frame numbers 1-based as in the cut list.
struct ProposedEntry {
    int32_t cut = 0;        // the first cut frame after the missing material (1 for the first entry)
    int32_t cutSync = 0;
    int32_t uncutSync = 0;
    int32_t missingFrames = 0;  // uncut frames the cut version lacks before `cut` (0 for the first entry)
    // 0..1: how well the pictures support the entry: its stretch pinned at its offset
    // throughout, a clear sync picture, a sharp cut. Entries the pictures contradict or do not
    // pin score 0; on the generated test pairs every wrong entry scores below 0.25 and every
    // right one 0.25 or more.
    double confidence = 0.0;
};

// Something the cut list cannot express or the alignment could not decide. Frame numbers of
// the cut version, 1-based, `last` included.
struct ProposalWarning {
    enum Kind {
        CutOnly,       // pictures the uncut version does not have (another opening, a recap, extra credits)
        Unmatched,     // pictures matching nothing at the surrounding offsets
        Backwards,     // the cut version shows earlier uncut material again: no entry can say that
        NoSyncPicture, // a stretch of a single picture: no room for a sync pair after its cut; no entry
        StillSync,     // an entry whose stretch is all still or fading: the sync pair shows the same
                       // picture, but only the stretch's edges pin its offset
        WeakSync,      // an entry whose sync picture is not clearly better than its neighbours
        SameNumbers,   // an entry whose CutSync equals its UncutSync ("Cut einfügen" refuses it)
        Contradicted,  // pictures of an entry's stretch that fit another offset: material is missing
                       // (or doubled) there that no entry places
        Unsupported,   // an entry whose stretch no picture pins: its offset is a guess
        UnsureCut,     // an entry whose cut could lie anywhere in first..last: the pictures there
                       // are still, flat or fading
        SoundSync,     // an entry whose offset the sound decided where the pictures could not
                       // tell neighbouring frames apart (a slow pan); `frames`: the pictures'
                       // weak preference, in frames from the entry's offset
        SoundDisagrees,  // cut frames first..last whose pictures clearly fit an offset `frames`
                         // frames from the one the sound fits
        SoundContradicts,  // cut frames first..last whose sound fits the uncut track `frames`
                           // frames later (earlier) than their entry says, where no picture
                           // pins their offset: material missing there that no entry places
    } kind;
    int32_t first = 0, last = 0;
    // Backwards: how many frames the offset falls back. Contradicted, SoundDisagrees, SoundSync:
    // how many frames later (negative: earlier) in the uncut film the pictures fit than the
    // entry says.
    int32_t frames = 0;
};

// An UnsureCut range up to this many frames is a note: the audio there is at worst this many
// frames off for that long. A longer one leaves material unplaced.
constexpr int32_t kNoteCutRange = 25;

struct Proposal {
    std::vector<ProposedEntry> entries;       // in list order; empty when nothing matched
    std::vector<ProposalWarning> warnings;    // in film order
    std::vector<MatchedStretch> stretches;    // the alignment itself, in film order
    bool cancelled = false;
};

// The entry whose cut lies in the UnsureCut range `w` (an index from 1 on), or
// p.entries.size() when none does; `tail` tells then whether the range lies after the last
// entry's sync picture, at the film's end, where material may be missing that no entry
// places yet.
size_t EntryInRange(const Proposal& p, const ProposalWarning& w, bool& tail);

// Whether cut picture `c` (between `cb` before it and `ca` after it) is one a stretch syncs on
// at once where it shows uncut picture `u` (between `ub` and `ua`): it matches `u` within the
// sync pictures' bound, the uncut pictures beside `u` are farther from it by a clear margin,
// and neither `c` nor `u` is blank or fading. ProposeCuts syncs each stretch on such a picture
// of its pinned windows or on an earlier one: a reader of only some of the pictures who has
// met one after a cut has read the stretch's sync picture.
bool ClearSync(const FramePrint& cb, const FramePrint& c, const FramePrint& ca, const FramePrint& ub,
               const FramePrint& u, const FramePrint& ua);

// Aligns and proposes. `cancel`, when given, is polled now and then; a cancelled proposal is
// empty. Pure: no files, no FFMS2.
Proposal ProposeCuts(const std::vector<FramePrint>& cut, const std::vector<FramePrint>& uncut,
                     const std::atomic<bool>* cancel = nullptr);

}  // namespace fw::match
