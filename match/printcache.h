// The cut finder's prints of a video as an entry beside the video's index in the index cache
// (decode/index_cache.h, which checks the entry's checksum and key).
#pragma once

#include <string>

#include "match/videoprints.h"

namespace fw::match {

// The entry at `cachePath` into `out`, accepted only when it describes the video as it is
// now: its layout is this build's and its picture size, rate and frame count are `expect`'s
// (the stream's), whatever else its header claims. False, `out` untouched, otherwise.
bool LoadPrintCache(const std::string& cachePath, const VideoPrints& expect, VideoPrints& out);

// Whether an entry is at `cachePath` (its checksum holding), whatever video it describes.
bool HasPrintCacheEntry(const std::string& cachePath);

// Stores `vp` at `cachePath` (nothing when it is empty). Best effort: an entry that cannot be
// written costs only the next call's time.
void StorePrintCache(const std::string& cachePath, const VideoPrints& vp);

}  // namespace fw::match
