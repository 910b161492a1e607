// The cut finder led by the sound: the sound map (match/soundmap.h) says where the offset
// between the two films changes, and only the pictures around those places are read (where
// the sound would put each change, changeLo..changeHi, or where the bed's waveform places it
// to the frame, SplitChanges below, a window either side of that and on to a picture to sync
// on; the rest of its range for the change belongs to the stretches beside it and is read as
// they need). A stretch between them is skipped once windows of its pictures pin the sound's
// offset at both of its ends (offsets only grow along a cut list), else read whole; still
// pictures beside a change the waveform placed are skipped up to a window that pins the offset
// (SoundFirstLimits::stillProbes). Of long material only the uncut film has, only both ends
// are read. Both films are read forward, seeking once per skipped stretch or omitted middle;
// the looks back from a stretch's end print the pictures from the keyframe (PrintSource::
// Keyframes) that their windows are reached from on the way, so that one seek serves them all
// where they must go on past the first windows they read, and the uncut pictures beside blank
// cut ones, which the small pair takes later, are printed while the decoder passes them. The
// films read that way form a small pair of their own (each read span of the cut film beside
// the uncut span that the sound says it shows, the skipped middles of a stretch the same
// length in both), on which the pictures' proposal and the sound's corrections run as on
// whole films (match/align.h, match/soundled.h); the result is given in the whole films'
// frame numbers; a cut left open beside skipped pictures is left open over them too.
//
// It declines, and the caller compares every picture, wherever it cannot be sure of that
// small pair: the sound puts material out of order, the pictures looked at in a stretch do
// not show what the sound says there, the places to read would be most of the film.
//
// Plain functions: no widgets, no threads of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "match/align.h"
#include "match/soundled.h"
#include "match/soundmap.h"
#include "match/soundsplit.h"
#include "match/videoprints.h"

namespace fw::match {

// How much is read: the defaults suit films; tests of short pairs read less.
struct SoundFirstLimits {
    // Seconds of pictures read on each side of a place where the sound's offset changes (or
    // may).
    double aroundChange = 1.5;
    // A stretch between two such places shorter than this (seconds) is read whole: skipping
    // it saves less than the seek costs.
    double shortestSkip = 10.0;
    // The pictures of a skipped stretch are also looked at about this many seconds apart
    // between its two pinned ends; 0: not at all. Each look costs a seek in both films, and
    // offsets only grow along a cut list, so the pinned ends alone hold the offset between
    // them; what looks inside would add is material replaced by other material of exactly
    // the same length.
    double lookEvery = 0.0;
    // With more than this share of the cut film to read, it declines: reading it all in order
    // is cheaper than seeking.
    double mostRead = 0.5;
    // Still pictures beside a change the waveform placed (see `placed` below), which pin no
    // offset, are looked past at up to this many windows that begin at keyframes (the uncut
    // film's after the change, the cut film's before it, whose uncut pictures were decoded on
    // the way), rather than read through until a window pins the stretch's offset; what lies
    // between is skipped as the sound's. 0: read through them.
    int stillProbes = 3;
};

struct SoundFirstResult {
    enum Status { Done, Declined, Cancelled } status = Declined;
    std::string why;    // Declined: why every picture must be compared, in English, one clause
    Proposal proposal;  // Done: frame numbers of the whole films
    // Pictures asked for from each film (their looks and spans); those printed on a decoder's
    // way (above) count only once they are asked for.
    int64_t cutRead = 0, uncutRead = 0;
};

// Done so far, 0..1000 (per mille), never falling.
using SoundFirstProgress = std::function<void(int perMille)>;

// The proposal for `cut` and `uncut` from `map` (status Ok, at the rates `times` gives) and
// the pictures around its changes; see above. ProposeWithSound's rules hold for the result,
// as if every picture had been compared, for the pictures read. PrintOf's exceptions pass
// through. `cancel`, when given, is polled between pictures.
// `placed` (SplitChanges of the same map, or empty): where element j is Placed or Bounded
// and lies inside the range of the change into stretch j, the cut pictures read there run
// from a window before its `lo` to a window after its `hi`, and on, a window at a time
// and aroundChange seconds at most, until one of them is a picture to sync on (ClearSync,
// match/align.h); the uncut pictures only the uncut film has between the two offsets are
// skipped when they are two windows or more (not only when shortestSkip long); elsewhere,
// and for Open elements, the map's changeLo..changeHi as above. The entries and warnings are those without `placed`;
// a sync picture may come a few frames earlier in its stretch, where the pictures no longer
// read held clearer ones.
SoundFirstResult ProposeSoundFirst(PrintSource& cut, PrintSource& uncut, const SoundMap& map, const FrameTimes& times,
                                   const SoundFirstProgress& progress = {}, const std::atomic<bool>* cancel = nullptr,
                                   const SoundFirstLimits& limits = {}, const std::vector<SoundSplit>& placed = {});

// Where the bed's waveform places each change of `map` (status Ok, at the rates `times`
// gives; otherwise all Open): element j for the change into stretch j, SplitBySound
// (match/soundsplit.h) over cut frames fromLo..fromHi (changeLo..changeHi where wider) and
// 0.6 s either side, at the two stretches' offsets rounded to whole uncut frames, with the
// frames each stretch holds (from where its own change may end to where the next may begin,
// each 0.6 s further in) as the known ones: beside a true change the map may hear the other
// side's offset for that long.
// One element per stretch; element 0, and a change with no frames known before or after it,
// Open. Never throws (a track that cannot be read gives Open). Reads some ten seconds of each
// track per change; a few milliseconds each. Example: stretches at 0 and 1.0 s (25 uncut
// frames at 25 fps) whose change may lie in 21.8..25.1 s, a cut at 23.04 s in a quiet bed:
// element 1 Bounded, at 576, lo 574, hi 577.
std::vector<SoundSplit> SplitChanges(WitnessTrack& cut, WitnessTrack& uncut, const SoundMap& map,
                                     const FrameTimes& times);

}  // namespace fw::match
