// The sending side of the indexing progress hook (decode/indexing.h).
#pragma once

namespace fw::decode {

// Passes `percent` to the receiver set with SetIndexProgressCallback, if any. What the
// receiver throws reaches the caller.
void ReportIndexProgress(int percent);

}  // namespace fw::decode
