/*
 * Turns a track length and a frame count into a verdict, and that verdict into one line of English
 * or German. JudgeTrackFit fills a TrackFit, and both text functions only read it, so the two
 * languages report the same stored numbers. One tolerance test serves the merge rate first and
 * then each candidate rate. No state is kept between calls.
 */
#include "match/trackfit.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace fw::match {

namespace {

bool Within(double wavSeconds, double videoSeconds)
{
    // The two limits meet at 80 s of video. At 160 s the share allows 4 s, so a track of 166.833 s
    // fails.
    return std::abs(wavSeconds - videoSeconds) <= std::max(kTrackFitShare * videoSeconds, kTrackFitSeconds);
}

// Fixed decimals without the locale; `trim` drops trailing zeros (and a bare point).
std::string Number(double v, int decimals, bool trim, char point)
{
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return "?";
    std::string s(buf, end);
    // Without a point the zeros belong to the number: "120" must not become "12".
    if (trim && s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // Comes last because the trimming above looks for '.'.
    std::replace(s.begin(), s.end(), '.', point);
    return s;
}

std::string Rate(double fps, char point) { return Number(fps, 3, true, point); }

}  // namespace

TrackFit JudgeTrackFit(double wavSeconds, int64_t videoFrames, double mergeFps, double videoFps)
{
    TrackFit fit;
    fit.wavSeconds = wavSeconds;
    fit.mergeFps = mergeFps;
    // Returning the defaults here (fits true) keeps both texts empty, and the division below never
    // sees a zero rate.
    if (videoFrames <= 0 || !std::isfinite(wavSeconds) || wavSeconds < 0.0 || !std::isfinite(mergeFps) ||
        mergeFps <= 0.0)
        return fit;
    fit.videoSeconds = double(videoFrames) / mergeFps;
    if (Within(wavSeconds, fit.videoSeconds)) return fit;
    fit.fits = false;
    fit.percent = (wavSeconds / fit.videoSeconds - 1.0) * 100.0;

    double best = 0.0;
    for (const double c : {25.0, 24000.0 / 1001.0, 24.0, videoFps}) {
        if (!std::isfinite(c) || c <= 0.0 || std::abs(c - mergeFps) < 0.001) continue;
        const double seconds = double(videoFrames) / c;
        if (!Within(wavSeconds, seconds)) continue;
        // A suggestedFps of 0 means no candidate yet, so best is not compared before it is set.
        // For 4000 frames and 166.833 s, 24 fps also fits (166.667 s) but is further off than
        // 24000/1001, which stays.
        if (fit.suggestedFps == 0.0 || std::abs(wavSeconds - seconds) < best) {
            fit.suggestedFps = c;
            best = std::abs(wavSeconds - seconds);
        }
    }
    return fit;
}

std::string TrackFitText(const TrackFit& fit, const std::string& side)
{
    if (fit.fits) return {};
    const bool longer = fit.percent > 0.0;
    std::string text = "the " + side + " track is " + Number(std::abs(fit.percent), 1, false, '.') + " % " +
                       (longer ? "longer" : "shorter") + " than the " + side + " video at " + Rate(fit.mergeFps, '.') +
                       " fps (" + Number(fit.wavSeconds, 1, false, '.') + " s against " +
                       Number(fit.videoSeconds, 1, false, '.') + " s)";
    if (fit.suggestedFps > 0.0)
        text += std::string(": ") + (longer ? "slowed down?" : "sped up?") + " give --" + side + "-fps " +
                Rate(fit.suggestedFps, '.');
    return text;
}

std::string TrackFitTextGerman(const TrackFit& fit, const std::string& side)
{
    if (fit.fits) return {};
    const bool longer = fit.percent > 0.0;
    std::string name = side;
    // The cast matters: toupper is undefined for negative char values.
    if (!name.empty()) name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
    std::string text = "Die " + name + "-Tonspur ist " + Number(std::abs(fit.percent), 1, false, ',') + " % " +
                       (longer ? "länger" : "kürzer") + " als das " + name + "-Video bei " + Rate(fit.mergeFps, ',') +
                       " fps (" + Number(fit.wavSeconds, 1, false, ',') + " s statt " +
                       Number(fit.videoSeconds, 1, false, ',') + " s)";
    if (fit.suggestedFps > 0.0)
        text += std::string(": ") + (longer ? "verlangsamt?" : "beschleunigt?") + " Bildrate " +
                Rate(fit.suggestedFps, ',') + " angeben";
    return text;
}

}  // namespace fw::match
