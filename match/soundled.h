// The cut list with the sound as second witness. The pictures' proposal (match/align.h) stands
// wherever a window of pictures pins an offset; the sound map of the two tracks (match/
// soundmap.h) speaks where the pictures cannot:
//
// - an entry whose pictures cannot tell neighbouring frames apart (a slow pan) takes the
//   sound's offset when it is one frame away and the pictures do not clearly prefer theirs,
//   and says so in a note (SoundSync);
// - a cut the pictures leave open inside still, flat or fading pictures is placed where the
//   sound changes from the one entry's offset to the next's, when the sound's change is that
//   narrow (within two frames) and the pictures between the two places do not plainly show
//   which side they belong to (a slow pan whose frames no window pins may still do so);
// - a stretch of sound at another offset than its entry's, where no picture pins the offset
//   and the pictures do not plainly fit the entry's offset better, is material missing that
//   no entry places (SoundContradicts, a warning); where the sound runs on past a change
//   into such pictures, its stretch reaches further than it can place; where pictures pin
//   their offset and the sound clearly another (two frames or more), the two disagree
//   (SoundDisagrees, a warning).
//
// The sound never overrides what the pictures pin: a thin bed under loud voices maps only part
// of a film, and a wrong stretch of the map then costs a warning, not a wrong entry.
//
// Pure: no files, no FFMS2.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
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

// What the sound says of each of `cutFrames` cut frames: the offset, in uncut frames
// (UncutSync − CutSync), of the stretch of `map` holding it, rounded to the nearest frame;
// kNotHeard for frames outside every stretch and where a change from or to a neighbouring
// stretch could lie (SoundStretch::fromLo .. fromHi).
constexpr int32_t kNotHeard = std::numeric_limits<int32_t>::min();
std::vector<int32_t> HeardOffsets(const SoundMap& map, const FrameTimes& times, int32_t cutFrames);

// `pictures` (ProposeCuts of the same prints) as the sound map `map` (status Ok) corrects and
// warns about it, see above; warnings in film order. Confidences are the pictures' (the audio
// witness weighs them after, match/hearing.h), except: a cut the sound placed scores at least
// 0.8, an offset the sound gave at most 0.75, an entry whose stretch the sound contradicts at
// most 0.1. Polls `cancel` (an empty proposal when set).
Proposal ProposeWithSound(const std::vector<FramePrint>& cut, const std::vector<FramePrint>& uncut,
                          const SoundMap& map, const FrameTimes& times, const Proposal& pictures,
                          const std::atomic<bool>* cancel = nullptr);

}  // namespace fw::match
