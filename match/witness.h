// The audio witness: whether the sound of the two tracks confirms a cut list entry.
//
// A dub usually keeps the original music and effects under its new voices, so the two tracks
// share a bed of sound. Around an entry the witness compares onset envelopes of both tracks
// (rises of broad band energies: clicks, hits, chord and note starts) and finds where, within
// kWitnessSearchSeconds of the place the entry names, the cut track's envelope fits the uncut
// one best. Envelopes of wide bands neither move nor change much when the pitch moves by a
// few percent, and different voices over the bed only add noise to the match, so the witness
// does not care whether the cut track was sped up to PAL or slowed down again, with or
// without keeping its pitch: only its speed matters, and the frame rates give that.
//
// Time base: the merge script's (editor/mergescript.h), so that "agrees" means the merge
// script puts the cut track's sound where the uncut track has it. A cut frame number n stands
// at n × RoundedTicksPerFrame(cutFps) / TickRate seconds of the cut track, an uncut frame
// number m at m × RoundedTicksPerFrame(uncutFps) / TickRate seconds of the uncut track. One
// cut frame of sound covers as much film as one uncut frame, so near an entry one second of
// the cut track holds RoundedTicksPerFrame(uncutFps) / RoundedTicksPerFrame(cutFps) seconds
// of the uncut track (3125 / 2997 = 1.0427 for a PAL track, 25 against 23.976 fps; 1 when both
// run at the same speed). An entry's stretch of the cut track starts at its Cut (tick
// (Cut − 1) × RoundedTicksPerFrame(cutFps)) and ends at the next entry's Cut, as in the script.
//
// Plain functions: no files, no threads, no widgets. match/witness_audio.h reads the samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/cutlist.h"
#include "match/onsets.h"

namespace fw::match {

// How far from the entry's offset the witness looks, either way, in seconds of the uncut track.
constexpr double kWitnessSearchSeconds = 1.5;

// The frame rates the merge script is written with (TVideo::Fps of each version).
struct WitnessRates {
    double cutFps = 0.0;
    double uncutFps = 0.0;
};

struct WitnessVerdict {
    enum Kind { Agrees, Disagrees, CannotTell } kind = CannotTell;
    // Where the sound puts the entry's CutSync picture in the uncut track, minus where the
    // entry puts it (UncutSync), in milliseconds of the uncut track: positive when the sound
    // sits later. 0 with CannotTell.
    double errorMs = 0.0;
    // The uncut frame number the sound puts at CutSync: the error added to UncutSync's tick
    // and divided by RoundedTicksPerFrame(uncutFps), rounded to nearest (ties to even).
    // UncutSync with CannotTell.
    int32_t fittingUncutSync = 0;
    // fittingUncutSync − UncutSync; 0 exactly when the verdict is Agrees.
    int32_t frameDifference = 0;
    // 0..1: how clearly one offset stands out from every other one within the search. 0 with
    // CannotTell below kWitnessMinPeakToSidelobe; Agrees and Disagrees have at least 0.
    double confidence = 0.0;
    // How many standard deviations the best fit stands above the fits elsewhere in the search
    // (its peak-to-sidelobe ratio), and its correlation (−1..1). Both 0 without sound.
    double peakToSidelobe = 0.0;
    double correlation = 0.0;
};

// Below this peak-to-sidelobe ratio, or below kWitnessMinCorrelation, the verdict is
// CannotTell; so it is when fewer than half of the parts (about 4 s each) of the analysed
// stretch, each judged alone, fit best at the same offset. Generated tracks with no sound in
// common stay below both thresholds; the weakest shared beds (a cut track slowed down with
// its pitch kept, whose tempo change moves single events by up to 10 ms) sit just above.
constexpr double kWitnessMinPeakToSidelobe = 8.0;
constexpr double kWitnessMinCorrelation = 0.19;

// How far the best fit must stand above every other peak in reach, as a fraction of its own
// height (see StandsClear). Sound that repeats within the search (a click every N frames, a
// beat, a jingle in a loop) fits every repeat about alike, and which repeat comes out best is
// chance: which of the bed's events the different voices over it happen to cover. On
// generated pairs under dubbed voices the best repeat stood up to 0.46 of its height above
// the next (ten clicks, 1.2 s apart, in the analysed stretch), while beds that do not repeat
// led by 0.63 or more, even with the cut track slowed down and its pitch kept. Half lies
// between: the runner-up may reach at most half the best. The price is paid by weak fits:
// the highest chance peak of a search stands about 5 standard deviations above the rest, so
// a fit needs about 10 of them rather than kWitnessMinPeakToSidelobe.
constexpr double kWitnessMinPeakLead = 0.5;

// Whether the best of `rho` (correlations, one per lag; `best` the index of the highest)
// stands clearly above every other local peak farther than `exclusion` lags from it: each
// such peak at most (1 − kWitnessMinPeakLead) times as high as the best one. A peak's height
// is the top of the symmetric triangle through its lag and its two neighbours, so that a
// sharp peak falling between two lags counts about as high as one falling on a lag (which of
// two repeats falls nearer a lag must not decide which is higher); a peak cut off by either
// end of `rho` counts with its value at the end. Lags within `exclusion` of `best` are the
// best peak's own slopes and are not looked at: choose it as wide as the main lobe (the
// witness: 0.1 s; sound that repeats faster than that passes unseen). False for an empty
// `rho`, `best` outside it, a negative `exclusion`, a best height not above 0, and when
// another peak is too high; true when no other peak is in reach. Examples, exclusion 2:
//   {0, 0.2, 1.0, 0.2, 0, 0, 0.1, 0.3, 0.1, 0}, best 2 -> true  (0.3 against 1.0)
//   {0, 0.2, 1.0, 0.2, 0, 0, 0.2, 0.6, 0.2, 0}, best 2 -> false (0.6 against 1.0)
//   {0, 0.2, 1.0, 0.2, 0, 0, 0.1, 0.4, 0.4, 0}, best 2 -> false (0.6 against 1.0: the top of
//                                                    the peak between the two lags of 0.4)
bool StandsClear(const std::vector<double>& rho, int best, int exclusion);

// The seconds of each track WitnessEntry reads for `entry` (`from` included, `to` not; either
// may lie outside the track, which then reads as silence). `nextCut` is the Cut of the entry
// after it in the list, where the merge script ends its stretch of the cut track, or 0 for
// the last entry (a nextCut at or before the entry's Cut counts as 0). All zero for rates
// without a time base (ValidTimeBase) or whose speeds differ by more than a factor of two
// (no two versions of one film do), and when the entry's stretch is too short to judge.
struct WitnessSpan {
    double cutFrom = 0.0, cutTo = 0.0;
    double uncutFrom = 0.0, uncutTo = 0.0;
};
WitnessSpan WitnessSpanOf(const TSchnitt& entry, int32_t nextCut, const WitnessRates& rates);

// The verdict on one entry from the sound of the two tracks: `cut` must hold the cut track's
// WitnessSpanOf(...).cutFrom .. cutTo and `uncut` the uncut track's uncutFrom .. uncutTo
// (whole tracks do too; what is missing counts as silence). The entry's own CutFps and
// UncutFps are not read. CannotTell for the rates WitnessSpanOf refuses, when the entry's stretch
// is shorter than half a second, when either track is silent there, when no offset within the
// search stands out (see the thresholds above), and when another offset in reach fits nearly
// as well (StandsClear): sound that repeats within kWitnessSearchSeconds fits an entry a
// repeat off as well as the true one. Sound that repeats only farther apart cannot be told
// from sound that does not repeat. Costs a few milliseconds per
// second of the spans; never throws for any input.
WitnessVerdict WitnessEntry(const TrackExcerpt& cut, const TrackExcerpt& uncut, const WitnessRates& rates,
                            const TSchnitt& entry, int32_t nextCut = 0);

// The verdict as words, "." as the decimal separator, no locale:
// "agrees, +1.2 ms", "disagrees: the sound fits UncutSync 205 (+5 frames)", "cannot tell".
std::string WitnessText(const WitnessVerdict& v);

}  // namespace fw::match
