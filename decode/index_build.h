// Building FFMS2's index of a media file, or taking it from the index cache.
#pragma once

#include <string>

#include "decode/index_cache.h"
#include "decode/progress.h"

namespace fw::decode {

// Indexes `path` (all video tracks; audio tracks when `withAudio`) in one pass over the file,
// telling `progress` how far it is (decode/progress.h). Throws decode::Error "cannot open
// \"path\": <reason>" (or "cannot read ...") when FFMS2 cannot, decode::Cancelled "indexing
// \"path\" was cancelled" when `progress` returned false, and what `progress` threw unchanged.
CachedIndex BuildIndex(const std::string& path, bool withAudio, const IndexProgress& progress = {});

// The index of `path` from the cache when it is there and enough for the request (video
// only, or audio indexed, or no audio track at all); such an entry is not opened by FFMS2
// yet. Otherwise built as BuildIndex does. `stale` tells whether the entry should be
// (re)written once the caller knows more.
CachedIndex GetIndex(const std::string& path, bool withAudio, bool& stale, const IndexProgress& progress = {});

// Makes `ci.index` FFMS2's opened index of `path`: from `ci.indexBytes` (a cache entry's,
// which are then dropped) when FFMS2 takes them as this file's; otherwise, when FFMS2 rejects
// them although the entry's own checks passed (the file rewritten in place with its size and
// time kept), built anew as BuildIndex does, with audio as `ci.audioIndexed` says, and the
// cache entry replaced. Nothing to do when `ci.index` is set. Throws as BuildIndex.
void OpenIndex(const std::string& path, CachedIndex& ci, const IndexProgress& progress = {});

}  // namespace fw::decode
