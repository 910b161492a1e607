// Building FFMS2's index of a media file, or taking it from the index cache.
#pragma once

#include <string>

#include "decode/index_cache.h"

namespace fw::decode {

// Indexes `path` (all video tracks; audio tracks when `withAudio`), reporting progress
// through the hook of decode/indexing.h: 0 first, 100 last, rising in between. Throws
// decode::Error "cannot open \"path\": <reason>" (or "cannot read ...") when FFMS2 cannot;
// what the progress receiver throws cancels the indexing and is rethrown here unchanged.
CachedIndex BuildIndex(const std::string& path, bool withAudio);

// The index of `path` from the cache when it is there and enough for the request (video
// only, or audio indexed, or no audio track at all); such an entry is not opened by FFMS2
// yet. Otherwise built. `stale` tells whether the entry should be (re)written once the
// caller knows more.
CachedIndex GetIndex(const std::string& path, bool withAudio, bool& stale);

}  // namespace fw::decode
