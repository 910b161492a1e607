// The sound's closer look: where the pictures and the sound map leave a cut open, an entry's
// stretch unpinned, or a stretch of sound at another offset than its entry, the two WAV
// tracks themselves are listened to there. The pictures' proposal comes first (match/
// propose.h; where every picture was compared, after the pictures' own closer look, match/
// finelook.h, which otherwise looks at what this pass leaves open); this pass only answers
// the questions its warnings ask, each from the sound around it:
//
// - UnsureCut between two entries: the cut goes where the waveform of the bed moves from the
//   one offset to the other (match/soundsplit.h), when it says so to the frame, or to a few
//   frames (the cut at the best of them, a note over them). Where a block of the range plays
//   an offset between the two and neither of theirs (sides up to ten seconds apart), the
//   range holds two cuts: a new entry at that offset, each cut placed between its two
//   offsets.
// - UnsureCut at the film's end (material may be missing there that no entry places): the
//   witness (match/witness.h) hears the film's last two seconds; where they clearly play
//   another offset, and the waveform places the change, a new last entry. A range at the end
//   whose sound plays its entry's offset throughout, heard two seconds at a time, is answered.
// - SoundContradicts (the map hears another offset than the entry's where no picture pins
//   one): where the witness, listening there, hears the entry's own offset, the warning goes;
//   where the waveform places the change into the sound's offset, a new entry there, and the
//   entry's Contradicted warnings that the new offset explains go with it.
// - Contradicted (pictures of an entry's stretch fit another offset): where the sound around
//   them plays the entry's offset and theirs not, a chance likeness; the warning goes.
// - A range whose cuts the sound placed is answered where the rest of it plays each entry's
//   offset.
// - Unsupported (no picture pins an entry's offset): the witness on the entry's stretch;
//   where it agrees, the warning goes (the sound pins the offset).
//
// Whatever stays unanswered keeps its warning. Tracks that share no sound answer nothing: the
// waveform split needs the bed to fit each offset where the pictures pinned it, and the
// witness a clear peak.
//
// Plain functions: no widgets, no threads of their own.
#pragma once

#include <atomic>
#include <cstdint>

#include "match/align.h"
#include "match/soundled.h"
#include "match/witness.h"
#include "match/witness_audio.h"

namespace fw::match {

// `p` with its open places answered by the sound of `cut` and `uncut` (tracks of the two
// films, which have `cutFrames` and `uncutFrames` pictures), as above; warnings in film
// order. A cut the sound placed, or an entry it added, scores at least 0.8; an entry whose
// offset only the sound pins at most 0.75. Reads a few seconds of both tracks per question;
// a track that cannot be read leaves its question open (never throws). Polls `cancel` between
// questions (the proposal as it stands then).
Proposal ListenCloser(const Proposal& p, WitnessTrack& cut, WitnessTrack& uncut, const WitnessRates& rates,
                      int32_t cutFrames, int32_t uncutFrames, const std::atomic<bool>* cancel = nullptr);

}  // namespace fw::match
