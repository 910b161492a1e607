/*
 * Converts between seconds, milliseconds and track bar positions without keeping state. Integer
 * results pass through one helper that rounds and clamps.
 */
#include "editor/playtime.h"

#include <algorithm>
#include <cmath>

namespace {

int32_t RoundToInt32(long double v)
{
    const long double r = std::nearbyint(v);
    if (std::isnan(r))
        return 0;
    // Clamping comes before the cast because converting an out-of-range value to int32_t is
    // undefined; infinities end at the limits.
    return int32_t(std::clamp<long double>(r, INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t PlayPositionMs(double seconds) { return RoundToInt32(static_cast<long double>(seconds) * 1000.0L); }

float PlayPositionSeconds(int32_t ms) { return float(static_cast<long double>(ms) / 1000.0L); }

bool CanPlayAt(double fps) { return std::isfinite(fps) && fps > 0.0; }

int32_t FrameStartMs(int32_t position, double fps)
{
    if (!CanPlayAt(fps))
        return 0;
    // Position 0 is not refused: at 25 fps it gives -40.
    return RoundToInt32((static_cast<long double>(position) - 1.0L) / static_cast<long double>(fps) * 1000.0L);
}

int32_t PositionAtMs(int32_t ms, double fps)
{
    if (!CanPlayAt(fps))
        return 0;
    return RoundToInt32(static_cast<long double>(ms) / 1000.0L * static_cast<long double>(fps));
}

PlayButtonStates PlayButtonsFor(bool cutTimerOn, bool uncutTimerOn, bool bothTimerOn)
{
    return {!cutTimerOn && !uncutTimerOn, !bothTimerOn};
}
