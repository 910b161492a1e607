// Hearing a proposal: the audio witness (match/witness.h) judges each entry the pictures
// proposed, and its verdict raises or lowers the entry's confidence. The command line's
// propose --cut-audio/--uncut-audio and the editor's "Cuts suchen" both run this.
#pragma once

#include <atomic>
#include <string>

#include "match/propose.h"
#include "match/witness_audio.h"

namespace fw::match {

// The confidence of an entry whose pictures gave `pictures` (0..1) once the sound has spoken,
// rounded to two decimals:
//   Agrees:     pictures + (1 - pictures) * v.confidence / 2   (0.60 and 0.80 give 0.76)
//   Disagrees:  pictures * (1 - v.confidence) / 2              (0.90 and 0.80 give 0.09)
//   CannotTell: pictures, unchanged.
double WithWitness(double pictures, const WitnessVerdict& v);

// The witness's verdict on every entry of `run` (an Ok proposal) from the two WAV files, at
// the proposal's rates; each entry's confidence becomes WithWitness of it. The verdicts come
// back, and are kept in run.heard, in the entries' order. On Failed (a file that cannot be read, named in `error`) or
// Cancelled the confidences stay as the pictures gave them. Blocking, no widgets.
ListWitness HearProposal(VideoProposal& run, const std::string& cutWav, const std::string& uncutWav,
                         const std::atomic<bool>* cancel = nullptr);

}  // namespace fw::match
