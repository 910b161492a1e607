// Progress of indexing a video file for its sources. Opening a file the first time reads it
// once from end to end; the windows show that as a progress bar.
#pragma once

#include <functional>

namespace fw::decode {

// Sets the one process-wide receiver of indexing progress: whole percents 0..100, 0 when
// an indexing pass starts and 100 when it ends, each value at most once per pass and never
// decreasing. Not called when the index comes from the cache. An empty function removes it.
// Called on the thread that opens the source.
void SetIndexProgressCallback(std::function<void(int)> callback);

}  // namespace fw::decode
