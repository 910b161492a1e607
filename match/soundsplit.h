// Where, to the frame, the sound moves from one offset to the next. The sound map and the
// audio witness compare onset envelopes, which say which offset a stretch plays, but a cut
// that falls between two onsets of the bed can lie anywhere between them. The waveform of the
// bed (sustained notes, the tails of hits, room tone) runs on between its onsets: compared
// frame by frame with the uncut track's at both offsets, it says which frames play which, as
// long as the two tracks share the samples themselves (the same bed, sped up or slowed down
// by resampling; coded with a lossy codec is fine below a few kHz). Where the cut track's
// pitch was kept while its speed changed, the bed's waveform is cut up and joined again, and
// the split answers Open rather than a wrong frame.
//
// Time base: the sound map's (match/soundmap.h). Cut frame c (0-based) covers cut seconds
// c × cutFrame .. (c + 1) × cutFrame; at offset d (uncut frames, UncutSync − CutSync) cut
// second t plays uncut second t × uncutFrame / cutFrame + d × uncutFrame, give or take a fine
// lag (the sound's own delay against the pictures, up to half a frame) that the split finds
// for each offset where that offset is known to play.
//
// Plain functions: no widgets, no threads; reads through match/witness_audio.h.
#pragma once

#include <cstdint>

#include "match/soundled.h"
#include "match/witness_audio.h"

namespace fw::match {

struct SoundSplit {
    // Placed: the sound tells the frame, give or take one. Bounded: splits a few frames
    // apart fit nearly as well (quiet bed there), `at` the best of them. Open: no answer.
    enum Kind { Placed, Bounded, Open } kind = Open;
    // With Placed and Bounded: the first cut frame (0-based) that plays offset d1, and the
    // near-best splits around it, lo <= at <= hi (hi - lo <= 2 with Placed, at most 12 with
    // Bounded).
    int32_t at = 0, lo = 0, hi = 0;
};

// Where in cut frames [first, last + 1] the sound changes from offset `d0` to offset `d1`:
// `at` is the first frame at d1, first <= at <= last + 1. Cut frames [before, first) must be
// known to play at d0 and (last, after] at d1 (the pictures or the map pinned them): there the
// fine lag of each offset is measured, and how clearly single frames tell the two offsets
// apart. A split is near-best unless it fits worse than the best by four times the frames' own
// noise (measured on those known frames) grown with the square root of its distance, plus 0.6
// (a frame that plays one offset and not the other prefers it by about 1).
// Open also: when either known stretch is shorter than half a second; when its sound does not
// fit its offset (no shared bed, silence, a pitch-kept tempo change); when the twelve known
// frames next to the range on either side lean their own way by less than a quarter of what
// the known frames do on average (the other offset reaches into them: a change outside the
// range); when a side of the best split fits the other offset as well as its own (a third
// offset between, material only one track has); for d0 == d1 or an empty range; and when a
// track cannot be read (never throws). Reads about the frames from `before` to `after` of the
// cut track and the same of the uncut one at each offset; costs a few milliseconds per second
// read.
SoundSplit SplitBySound(WitnessTrack& cut, WitnessTrack& uncut, const FrameTimes& times, int32_t before, int32_t first,
                        int32_t last, int32_t after, int32_t d0, int32_t d1);

// Whether cut frames [first, last] play offset `d`: their waveform fits the uncut track's at
// d (within the fine lag) and fits it clearly better than the offsets a frame either side.
// False for fewer than half a second of frames, where the bed is silent or not shared, and
// when a track cannot be read (never throws). Stretches at another offset in part fit d less
// well by as much; one of a few seconds that holds a change fits neither side clearly.
bool PlaysAt(WitnessTrack& cut, WitnessTrack& uncut, const FrameTimes& times, int32_t first, int32_t last, int32_t d);

// The one offset in [lo, hi] that cut frames [first, last] play: the offset whose waveform
// fit (as PlaysAt measures it) is at least 1.5 times that of every other offset from lo − 1
// to hi + 1; kNotHeard where none stands out so, for fewer than half a second of frames and
// where a track cannot be read (never throws). Costs about as much as PlaysAt per offset.
int32_t OffsetPlayed(WitnessTrack& cut, WitnessTrack& uncut, const FrameTimes& times, int32_t first, int32_t last,
                     int32_t lo, int32_t hi);

}  // namespace fw::match
