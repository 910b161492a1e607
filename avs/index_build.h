// Building FFMS2's index of a media file. Internal to the sources in avs/.
#pragma once

#include <string>

#include "avs/index_cache.h"

namespace avs {

// Indexes `path` (all video tracks; audio tracks when `withAudio`), reporting progress
// through the hook of avs/indexing.h: 0 first, 100 last, rising in between. Throws
// avs::Error "<function>: cannot open/read \"path\": <reason>" when FFMS2 cannot; what the
// progress receiver throws cancels the indexing and is rethrown here unchanged.
CachedIndex BuildIndex(const std::string& path, bool withAudio, const std::string& function);

// The index of `path` from the cache when it is there and enough for the request (video
// only, or audio indexed, or no audio track at all); such an entry is not opened by FFMS2
// yet. Otherwise built. `stale` tells whether the entry should be (re)written once the clip
// knows more.
CachedIndex GetIndex(const std::string& path, bool withAudio, const std::string& function, bool& stale);

}  // namespace avs
