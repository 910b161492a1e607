// The sending side of the indexing progress hook (avs/indexing.h). Internal to avs/.
#pragma once

namespace avs {

// Passes `percent` to the receiver set with SetIndexProgressCallback, if any. What the
// receiver throws reaches the caller.
void ReportIndexProgress(int percent);

}  // namespace avs
