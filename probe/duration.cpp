#include "probe/duration.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// The low 32 bits of v as a signed number; the wrap is explicit so that it is defined.
int32_t Low32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// Decimal with at least `digits` digits, zero-padded after the sign.
QString Padded(int32_t v, int digits)
{
    const int64_t wide = v;
    QString text = QString::number(wide < 0 ? -wide : wide);
    if (text.size() < digits) text.prepend(QString(digits - text.size(), QLatin1Char('0')));
    if (wide < 0) text.prepend(QLatin1Char('-'));
    return text;
}

}  // namespace

QString FormatDuration(double seconds)
{
    if (std::isnan(seconds)) seconds = 0.0;
    // Truncation toward zero into 64 bits; the limits keep the conversion defined.
    const double truncated = std::trunc(seconds);
    int64_t whole;
    if (truncated >= 9223372036854775808.0)
        whole = std::numeric_limits<int64_t>::max();
    else if (truncated < -9223372036854775808.0)
        whole = std::numeric_limits<int64_t>::min();
    else
        whole = int64_t(truncated);

    const int64_t hours = whole / 3600;
    const int64_t minutes = (whole / 60) % 60;
    const int64_t secs = whole % 60;
    // The fraction carries the sign of the seconds; the product is held in extended
    // precision and truncated, so 0.29 (just below 0.29 as a double) shows 289 ms.
    const double fraction = std::isinf(seconds) ? 0.0 : seconds - truncated;
    const int64_t ms = int64_t(std::trunc(static_cast<long double>(fraction) * 1000.0L));

    return Padded(Low32(hours), 1) + QLatin1String("h:") + Padded(Low32(minutes), 1) +
           QLatin1String("m:") + Padded(Low32(secs), 1) + QLatin1String("s:") +
           Padded(Low32(ms), 3) + QLatin1String("ms");
}
