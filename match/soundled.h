// The cut list when the sound leads and the pictures decide. The sound map (match/soundmap.h)
// says which stretches of the cut film keep one offset, to a millisecond, and roughly where
// each changes; the pictures then fix the frame of each change and confirm each offset:
//
// - a change whose pictures show a sharp cut takes that frame; where the pictures are still,
//   flat or fading around it, the sound's place decides, to the frame when it is that narrow;
// - an entry's offset is the sound's; pictures that pin a neighbouring offset only weakly
//   (a slow pan) give way, and the entry says so in a note; pictures that clearly pin another
//   offset make a warning naming the cut frames;
// - every stretch is checked window by window against the pictures as ProposeCuts checks its
//   own (match/verify.h), so material missing inside a stretch that the sound missed is still
//   warned about; material only the cut version has, where no sound fits, keeps the warnings
//   the pictures alone give.
//
// Pure: no files, no FFMS2.
#pragma once

#include <atomic>
#include <vector>

#include "match/align.h"
#include "match/fingerprint.h"
#include "match/soundmap.h"

namespace fw::match {

// Seconds of each track per frame, as the merge script counts them
// (RoundedTicksPerFrame(fps) / TickRate).
struct FrameTimes {
    double cutFrame = 0.0, uncutFrame = 0.0;
};
FrameTimes FrameTimesOf(double cutFps, double uncutFps);

// The proposal from the prints of both films, the sound map of their tracks (status Ok) and
// the proposal of the pictures alone (whose warnings on material the sound does not cover are
// kept). Entries' confidences: 0.95 where sound and pictures agree on a sharp cut; less where
// one of them alone decides; below 0.25 where they disagree.
Proposal ProposeWithSound(const std::vector<FramePrint>& cut, const std::vector<FramePrint>& uncut,
                          const SoundMap& map, const FrameTimes& times, const Proposal& pictures,
                          const std::atomic<bool>* cancel = nullptr);

}  // namespace fw::match
