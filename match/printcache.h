// The cut finder's prints of a video as an entry beside the video's index in the index cache
// (decode/index_cache.h, which checks the entry's checksum and key).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "match/videoprints.h"

namespace fw::match {

// The entry at `cachePath` into `out`, accepted only when it describes the video as it is
// now: its layout is this build's and its picture size, rate and frame count are `expect`'s
// (the stream's), whatever else its header claims. False, `out` untouched, otherwise.
bool LoadPrintCache(const std::string& cachePath, const VideoPrints& expect, VideoPrints& out);

// The owner's bytes of an entry (what the cache holds between its tag and its hash), read in
// memory as LoadPrintCache reads them: never outside [data, data + size), false with `out`
// untouched for a layout of another build, a wrong record size, a length other than the
// header's frame count of records, or a header that is not `expect`'s. The area is taken as
// stored (MakePrint copes with any).
bool ParsePrintCache(const uint8_t* data, size_t size, const VideoPrints& expect, VideoPrints& out);

// The owner's bytes for `vp`, which ParsePrintCache reads back as `vp` (given `vp` as expect).
std::vector<uint8_t> SerializePrintCache(const VideoPrints& vp);

// Whether an entry is at `cachePath` (its checksum holding), whatever video it describes.
bool HasPrintCacheEntry(const std::string& cachePath);

// Stores `vp` at `cachePath` (nothing when it is empty). Best effort: an entry that cannot be
// written costs only the next call's time.
void StorePrintCache(const std::string& cachePath, const VideoPrints& vp);

}  // namespace fw::match
