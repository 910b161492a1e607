// A track's length against its video's at the merge rate: the tolerance, the direction, the
// rate suggested, and the two texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "match/trackfit.h"

namespace {

using fw::match::JudgeTrackFit;
using fw::match::TrackFit;

// Judges hand-worked pairs of track length and frame count, then reads the judgement back as
// English and German text. JudgeTrackFit's result is passed on to both text functions, which are
// expected to stay empty for a fit, so the table covers verdict, rate, percentage and silence
// together. The second test pins the exact wording for one longer, one shorter and one unexplained
// track.
constexpr double kNtsc = 24000.0 / 1001.0;

TEST(TrackFit, JudgesLengthsAndSuggestsTheRateThatFits)
{
    // Either tolerance is enough. 4000 frames at 25 fps last 160.0 s, so 156.1 s is 2.4 % short
    // and fits, while 155.9 s is 2.6 % and 4.1 s short and fails. 50 frames last 2.0 s, so 3.9 s
    // passes on the 2 s limit although it is 95 % longer.
    struct Case {
        const char* what;
        double wavSeconds;
        int64_t frames;
        double mergeFps, videoFps;
        bool fits;
        double suggested;  // 0: none
    } cases[] = {
        {"the same length", 160.0, 4000, 25, 25, true, 0},
        {"slowed to 23.976 but merged at 25", 4000 / kNtsc, 4000, 25, 25, false, kNtsc},
        {"at PAL speed but merged at 23.976", 160.0, 4000, kNtsc, kNtsc, false, 25},
        {"at PAL speed but merged at 24", 160.0, 4000, 24, 24, false, 25},
        {"24 against 23.976 is within 2.5 %", 100000 / 24.0, 100000, kNtsc, kNtsc, true, 0},
        {"just within 2.5 %", 156.1, 4000, 25, 25, true, 0},
        {"just beyond 2.5 %, no rate fits", 155.9, 4000, 25, 25, false, 0},
        {"short: 1.9 s off is within 2 s", 3.9, 50, 25, 25, true, 0},
        {"short: 2.1 s off is not", 4.1, 50, 25, 25, false, 0},
        {"the video's own rate fits", 3000 / (30000.0 / 1001.0), 3000, 25, 30000.0 / 1001.0, false, 30000.0 / 1001.0},
        {"an unknown own rate adds no suggestion", 100.0, 3000, 25, 0, false, 0},
        {"an empty track", 0.0, 4000, 25, 25, false, 0},
        {"no frames: nothing to judge", 10.0, 0, 25, 25, true, 0},
        {"no rate: nothing to judge", 10.0, 250, 0, 25, true, 0},
        {"no length: nothing to judge", std::numeric_limits<double>::quiet_NaN(), 250, 25, 25, true, 0},
    };
    for (const Case& c : cases) {
        const TrackFit fit = JudgeTrackFit(c.wavSeconds, c.frames, c.mergeFps, c.videoFps);
        EXPECT_EQ(fit.fits, c.fits) << c.what;
        // Compared without tolerance: the suggestion has to be the listed rate itself, not a rate
        // measured from the two lengths.
        EXPECT_EQ(fit.suggestedFps, c.suggested) << c.what;
        EXPECT_EQ(fw::match::TrackFitText(fit, "cut").empty(), c.fits) << c.what;
        EXPECT_EQ(fw::match::TrackFitTextGerman(fit, "cut").empty(), c.fits) << c.what;
        // The percentage is signed, -100 for the empty track. Rows without frames or a rate count
        // as fits, which keeps them out of this division.
        if (!c.fits) {
            const double videoSeconds = double(c.frames) / c.mergeFps;
            EXPECT_NEAR(fit.percent, (c.wavSeconds / videoSeconds - 1.0) * 100.0, 1e-9) << c.what;
        }
    }
}

TEST(TrackFit, TextsNameSideDirectionAndRate)
{
    // 4000 / 23.976 = 166.8 s, and 166.8 / 160.0 gives 4.3 %.
    const TrackFit slowed = JudgeTrackFit(4000 / kNtsc, 4000, 25, 25);
    EXPECT_EQ(fw::match::TrackFitText(slowed, "cut"),
              "the cut track is 4.3 % longer than the cut video at 25 fps (166.8 s against 160.0 s): slowed down? "
              "give --cut-fps 23.976");
    EXPECT_EQ(fw::match::TrackFitTextGerman(slowed, "cut"),
              "Die Cut-Tonspur ist 4,3 % länger als das Cut-Video bei 25 fps (166,8 s statt 160,0 s): verlangsamt? "
              "Bildrate 23,976 angeben");

    // The reverse ratio, 160.0 / 166.8, gives 4.1 % rather than 4.3 %; the sign turns into the
    // word "shorter".
    const TrackFit sped = JudgeTrackFit(160.0, 4000, kNtsc, kNtsc);
    EXPECT_EQ(fw::match::TrackFitText(sped, "uncut"),
              "the uncut track is 4.1 % shorter than the uncut video at 23.976 fps (160.0 s against 166.8 s): sped "
              "up? give --uncut-fps 25");
    EXPECT_EQ(fw::match::TrackFitTextGerman(sped, "uncut"),
              "Die Uncut-Tonspur ist 4,1 % kürzer als das Uncut-Video bei 23,976 fps (160,0 s statt 166,8 s): "
              "beschleunigt? Bildrate 25 angeben");

    // 200 s for 4000 frames would mean 20 fps, which is not suggested, so the text ends after the
    // lengths.
    const TrackFit unknown = JudgeTrackFit(200.0, 4000, 25, 25);
    EXPECT_EQ(fw::match::TrackFitText(unknown, "cut"),
              "the cut track is 25.0 % longer than the cut video at 25 fps (200.0 s against 160.0 s)");
    EXPECT_EQ(fw::match::TrackFitTextGerman(unknown, "cut"),
              "Die Cut-Tonspur ist 25,0 % länger als das Cut-Video bei 25 fps (200,0 s statt 160,0 s)");
}

}  // namespace
