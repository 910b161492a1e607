// The sound map: where in the uncut track each part of the cut track plays, over the whole
// length of both, from the bed of music and effects a dub shares with its original
// (match/onsets.h). It is the cut finder's first look: in seconds it says which stretches of
// the cut film keep one offset and where the offset changes, so that pictures need decoding
// only around those places.
//
// Time base: the merge script's, as for the audio witness (match/witness.h). A cut track
// second t stands for t × speed seconds of film, speed = RoundedTicksPerFrame(uncutFps) /
// RoundedTicksPerFrame(cutFps) (3125 / 2997 for a PAL track against 23.976 fps). A stretch's
// offset is where the uncut track plays its sound minus where the film time puts it: cut
// second t plays uncut second t × speed + offset. A cut list entry whose sync pair is cut
// frame c and uncut frame m has offset m × uncutFrame − c × cutFrame × speed, uncutFrame =
// RoundedTicksPerFrame(uncutFps) / TickRate seconds: (m − c) × uncutFrame, a whole number of
// uncut frames when the two tracks start with their pictures.
//
// Plain functions: no widgets, no threads of their own. MapSoundFiles reads the files.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "match/onsets.h"
#include "match/witness.h"

namespace fw::match {

// Envelope points are this many seconds of film apart: fine enough that the hits of a bed meet
// their partners in the other track whatever fraction of a point the offset has (at 10 ms a
// half-point offset halves the correlation).
constexpr double kMapHop = 0.005;

// A stretch of the cut track that plays the uncut track at one offset. Seconds of the cut
// track, `to` not included. Its ends reach only as far as a second and a half of sound there
// stands clear at its offset by itself: where the sound stops fitting (material the map has
// no offset for, a new score) a stretch may end well inside its material, not past it.
struct SoundStretch {
    double cutFrom = 0.0, cutTo = 0.0;
    double offset = 0.0;    // seconds of the uncut track (see above), to about a millisecond
    double strength = 0.0;  // correlation of the two envelopes along it (0..1)
    // Where the change from the stretch before may lie, cut seconds from fromLo to fromHi: where
    // the sound fits both offsets alike (quiet sound, or no onset either way), and any sound
    // fitting neither between them. cutFrom for the first stretch. The stretch before ends at
    // this one's cutFrom or earlier; neither is sure before fromHi or after fromLo.
    double fromLo = 0.0, fromHi = 0.0;
    // Where the sound alone would put that change: every split between the two offsets that
    // fits within a small slack of the best, cut seconds from changeLo to changeHi, inside
    // [fromLo, fromHi]. Narrow, but not sure: quiet sound or the voices' chance hits can put it
    // a second or more beside the true change, so only pictures may take it as the change.
    // cutFrom for the first stretch.
    double changeLo = 0.0, changeHi = 0.0;
};

struct SoundMap {
    enum Status { Ok, NoSharedSound, Cancelled, Failed } status = Failed;
    std::string error;  // with Failed: what went wrong, naming the file
    std::optional<fw::Error> failure;  // the same with its kind (base/error.h)
    // With Ok, in film order, at least one. Between two stretches the cut track may hold sound
    // that fits no offset (material only it has, or sound replaced there).
    std::vector<SoundStretch> stretches;
    double speed = 1.0;
    double cutSeconds = 0.0, uncutSeconds = 0.0;  // the tracks' lengths
    // The share of the cut track whose sound fits an offset (0..1): somewhat more than the
    // stretches claim, whose ends are drawn in (see SoundStretch).
    double covered = 0.0;
};

// Below this share of the cut track covered by shared sound the map is NoSharedSound: a new
// score, music replaced, or two different films.
constexpr double kMinShared = 0.3;

// The map from the envelopes of both whole tracks, both at kMapHop seconds of film per point
// (the cut track's points kMapHop / speed seconds of its own apart), the same band count.
// `cutEnv` point k stands for cut second k × kMapHop / speed, `uncutEnv` point k for uncut
// second k × kMapHop. Stretches shorter than about a second are not told apart, but for the
// last one when the bed has a few hits in it: a cut shortly before the end. Pure;
// `cancel`, when given, is polled now and then (Cancelled, no stretches).
SoundMap MapSound(const Envelopes& cutEnv, const Envelopes& uncutEnv, double speed,
                  const std::atomic<bool>* cancel = nullptr);

// Done so far of the map of two files, 0..1000 (per mille), never falling: reading both
// tracks through for their means to 200, the rest as the map looks again.
using SoundProgress = std::function<void(int perMille)>;

// Reads both WAV files (any format the engine's WAVSource reads, channels averaged) in parts
// of half a minute, makes their envelopes and maps them, with the same result as MapSound on
// the envelopes of both whole tracks. The envelopes are not kept: each track is read once for
// their means, the uncut one once more for the coarse envelopes its far searches look over
// (the only ones kept whole), and then a part is read again wherever the map looks, 24 parts
// (12 minutes of film) of each track kept at a time. Memory is therefore nearly flat with
// the tracks' length: about 15 MB beside the reader's own, plus about 2.5 kB per second of
// film (the coarse envelopes, 1.2 kB; a search over the whole uncut track's correlations;
// the path's back-pointers): some 30 MB beside the reader for two hours, where keeping both
// tracks' envelopes took 650 MB. Reading again costs time: about three times as long as with
// the envelopes kept, some 30 times as long as reading both tracks once (under half a minute
// for two hours on one core; bench/verify_bench map). Failed, naming the file, when one
// cannot be read (also when it cannot be read again later); Failed too for rates without a
// time base or whose speeds differ by more than a factor of two. `cancel` is polled at every
// stage (Cancelled, no stretches). Blocking, no widgets.
SoundMap MapSoundFiles(const std::string& cutWav, const std::string& uncutWav, const WitnessRates& rates,
                       const SoundProgress& progress = {}, const std::atomic<bool>* cancel = nullptr);

// The stretch holding cut second `t`, or nullptr.
const SoundStretch* StretchAt(const SoundMap& map, double t);

}  // namespace fw::match
