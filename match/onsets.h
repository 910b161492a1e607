// Onset envelopes of sound: how sharply the energy of broad frequency bands rises, point by
// point. Clicks, hits, chord and note starts give peaks; the same bed of music and effects
// gives the same peaks in two tracks whatever voices lie over it and whether its pitch moved
// by a few percent. The audio witness (match/witness.h) and the whole-track sound map
// (match/soundmap.h) compare tracks by them.
#pragma once

#include <cstdint>
#include <vector>

namespace fw::match {

// Mono samples of a stretch of one track: samples[i] is the track's sample frame
// firstSample + i. Not owned. Sample frames outside the stretch count as silence.
struct TrackExcerpt {
    const float* samples = nullptr;
    int64_t count = 0;
    int64_t firstSample = 0;
    int rate = 0;  // sample frames per second; 0 or less: no sound at all
};

// One envelope per band, each a point per step.
using Envelopes = std::vector<std::vector<float>>;

// How many bands a track at `rate` can hold (up to 6; fewer at low rates). Two tracks are
// compared on the bands both hold: the smaller count.
int BandsFor(int rate);

// The onset envelopes of `x` at the `n` track times t0 + k × step (seconds), one per band
// (the first `bands`): the rise of log energy (over `width` seconds around each point) from
// the point before, rises only. Bands are kept apart rather than summed, so that a voice's
// onset in the middle bands does not pass for a hit of the bed. Sets `silent` (and gives all
// zeros) when the excerpt holds next to no sound there (below −100 dBFS). Costs about 40
// multiplications per sample of the excerpt read; never throws for n >= 0 beyond bad_alloc.
Envelopes OnsetEnvelope(const TrackExcerpt& x, double t0, double step, int n, double width, int bands, bool& silent);

}  // namespace fw::match
