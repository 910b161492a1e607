// Duration text of every summary.
#pragma once

#include <QString>

// Seconds as "<h>h:<m>m:<s>s:<ms>ms": hours, minutes and seconds without leading zeros,
// milliseconds zero-padded to three digits; 60.0 gives "0h:1m:0s:000ms". Hours are not
// wrapped into days. The fraction is truncated, not rounded. A negative duration carries a
// minus sign on each of the four parts. Not-a-number gives the text of zero; values beyond
// the 64-bit range are clamped to it.
QString FormatDuration(double seconds);
