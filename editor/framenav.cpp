/*
 * Computes target positions, label texts and frame rates from plain numbers and keeps no state.
 * Relative steps are formed in 64 bits and then saturated, and both label texts go through one
 * padding helper.
 */
#include "editor/framenav.h"

#include <algorithm>
#include <limits>

namespace {

int32_t Saturate(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// printf's "%.6d": at least six digits, the sign before them.
QString Padded(int32_t v)
{
    const int64_t wide = v;
    // Widened first because -2147483648 has no positive counterpart in 32 bits, so negating it
    // there would overflow.
    QString digits = QString::number(wide < 0 ? -wide : wide);
    // 42 has two digits, so four zeros go in front: 000042.
    if (digits.size() < 6) digits = QString(6 - digits.size(), QLatin1Char('0')) + digits;
    return wide < 0 ? QLatin1Char('-') + digits : digits;
}

}  // namespace

int32_t StepTarget(FrameStep step, int32_t position, int32_t maximum)
{
    switch (step) {
    case FrameStep::First: return 1;
    case FrameStep::Back10: return Saturate(int64_t(position) - 10);
    case FrameStep::Next: return Saturate(int64_t(position) + 1);
    case FrameStep::Next10: return Saturate(int64_t(position) + 10);
    // The maximum is handed back as given, even when it is 0 or below the position.
    case FrameStep::Last: return maximum;
    }
    return position;
}

QString PositionText(int32_t position, int32_t maximum)
{
    return Padded(position) + QStringLiteral(" / ") + Padded(maximum);
}

QString CutMarkText(int32_t cutMark) { return QLatin1Char('[') + Padded(cutMark) + QLatin1Char(']'); }

std::optional<double> FpsForChoice(int index, double sourceFps)
{
    switch (index) {
    case 0: return sourceFps;
    case 1: return 23.976;
    case 2: return 24.0;
    case 3: return 25.0;
    case 4: return 29.97;
    default: return std::nullopt;
    }
}
