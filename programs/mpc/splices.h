// Where the pieces of a merge script join, read from the script's own text, so the preview
// needs no second description of the cut list (editor/mergescript.h writes the text).
#pragma once

#include <string>
#include <vector>

namespace mpc {

struct Splice {
    // Where the join is heard in the script's track, in ticks of its time base (TickRate per
    // second, base/tickrate.h): the sum of the frames of the pieces before it, each counted as the engine's
    // Trim counts it (a first before 0 becomes 0, a last of 0 is the clip's last frame, a
    // last before the first gives one frame).
    long long tick = 0;
    double seconds = 0;  // tick / TickRate
    // Named after the cut list entry it belongs to, counted from 1 in the list's order:
    // "Eintrag 1" for the join after the uncut lead-in of the first entry, "Eintrag N"
    // where entry N's uncut piece begins and "Eintrag N, Ende" where it ends, and
    // "Ende der Cut-Fassung" where the uncut track's remainder follows the cut track.
    std::string title;
};

// The joins of a merge script's text (the whole file; CR LF or LF line ends), in order.
// Empty for any text that is not laid out as a merge script is: the "cut=" and "uncut="
// lines with their BlankClip lengths at TickRate ticks per second, then "clip=Trim(...)" and
// "clip=clip+Trim(...)" (or, crossfaded, "clip=FadeSplice(clip, Trim(...), ...)") lines with
// literal numbers whose pieces alternate between the two tracks; besides these only
// comments, empty lines and the final AudioDub line.
std::vector<Splice> MergeScriptSplices(const std::string& text);

struct Chapter {
    double seconds = 0;
    std::string title;
};

// One chapter per splice, starting `lead` seconds before it (at 0 when the splice is
// nearer the start), then moved by `origin`, the time at which the track's first sample
// plays in the player's timeline. 5 s with lead 2 and origin 0.5 gives 3.5.
std::vector<Chapter> SpliceChapters(const std::vector<Splice>& splices, double lead = 2.0, double origin = 0.0);

}  // namespace mpc
