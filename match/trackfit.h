// Whether a WAV track runs as long as its video at the frame rate a merge script will use.
// A track slowed down from 25 to 23.976 fps (or sped up the other way) but merged at the
// other rate drifts by seconds per minute; its length against the video's shows it before
// anything is heard or rendered. Pure arithmetic: the callers read the lengths (the WAV's
// header, the video's frame count) and print the texts.
#pragma once

#include <cstdint>
#include <string>

namespace fw::match {

// The tolerance: the track may differ from the video at the merge rate by 2.5 % of the
// video's length, or by 2 s where that is more. A WAV track often starts or ends a second away
// from its video's pictures (a broadcast recording's sound runs on past its last picture); a
// speed change of 25 against 23.976 fps is 4.3 %, and 25 against 24 fps 4.2 %, so either shows
// in any video longer than about 50 s. 24 against 23.976 fps (0.1 %) is never told apart.
constexpr double kTrackFitShare = 0.025;
constexpr double kTrackFitSeconds = 2.0;

struct TrackFit {
    bool fits = true;           // within the tolerance, or nothing to judge
    double wavSeconds = 0.0;    // the inputs, as JudgeTrackFit was given them
    double videoSeconds = 0.0;  // the video's frames at mergeFps
    double mergeFps = 0.0;
    double percent = 0.0;       // how much longer (> 0) or shorter (< 0) the track is than videoSeconds
    double suggestedFps = 0.0;  // a rate at which the track fits; 0 when none does
};

// Judges a track of `wavSeconds` against a video of `videoFrames` frames merged at
// `mergeFps`. `videoFps` is the video's own rate (0 when not known). When the track does not
// fit, the suggestion is the one of 25, 24000/1001, 24 and `videoFps` (any that differs from
// `mergeFps` by at least a thousandth of a frame per second) at which it fits with the
// smallest difference, else 0. Nothing to judge (fits, percent 0) when `videoFrames` is 0 or
// less or a value is not finite, `mergeFps` not positive, `wavSeconds` negative.
// Example: 4000 frames at 25 fps are 160 s; a track of 166.833 s is 4.3 % longer and fits at
// 24000/1001 (4000 frames in 166.833 s), so suggestedFps is 23.976...
TrackFit JudgeTrackFit(double wavSeconds, int64_t videoFrames, double mergeFps, double videoFps);

// Empty when `fit.fits`; else one line without a prefix, `side` being "cut" or "uncut":
//   "the cut track is 4.3 % longer than the cut video at 25 fps (166.8 s against 160.0 s):
//    slowed down? give --cut-fps 23.976"
// "shorter" and "sped up?" the other way round; without a suggestion the line ends after the
// lengths. Rates are written with up to three decimals ("23.976", "25"), "." as separator.
std::string TrackFitText(const TrackFit& fit, const std::string& side);

// The same in German for the editor, decimal commas, "Cut"/"Uncut" for the side:
//   "Die Cut-Tonspur ist 4,3 % länger als das Cut-Video bei 25 fps (166,8 s statt 160,0 s):
//    verlangsamt? Bildrate 23,976 angeben"
// ("kürzer", "beschleunigt?" the other way round). UTF-8.
std::string TrackFitTextGerman(const TrackFit& fit, const std::string& side);

}  // namespace fw::match
