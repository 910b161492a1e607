// Building FFMS2's index of a media file, or taking it from the index cache.
#pragma once

#include <functional>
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

// Makes an index where the cache has none fit for a request: BuildIndex's work, or another
// pass that gives the same index (the cut finder's one read for its index and its pictures).
using IndexBuilder = std::function<CachedIndex()>;

// FFMS2's index of `absPath`, opened, for everyone who decodes the file: the cache entry's
// when it is there and enough for the request (as GetIndex takes it), else built (by `build`
// when given, else as BuildIndex(absPath, withAudio, progress)) and stored in the cache at
// once, so that no later open of the file reads it whole again. An entry FFMS2 rejects is
// built anew and replaced (OpenIndex). `progress` hears only of a pass that runs; an index
// from the cache reads nothing but its entry. `absPath` must be absolute: the cache is keyed
// by it. On return `index` is set, `indexBytes` empty, and `video` and `audio` hold what the
// entry knew (nothing for an index built here). Throws as BuildIndex does, and what `build`
// throws, unchanged; nothing is stored then.
// Example: the first ObtainIndex("/films/a.mkv", false) reads the file once and writes its
// entry; the next reads the entry only, and so does a request with audio for a file that has
// no audio track.
CachedIndex ObtainIndex(const std::string& absPath, bool withAudio, const IndexProgress& progress = {},
                        const IndexBuilder& build = {});

// Makes `ci.index` FFMS2's opened index of `path`: from `ci.indexBytes` (a cache entry's,
// which are then dropped) when FFMS2 takes them as this file's; otherwise, when FFMS2 rejects
// them although the entry's own checks passed (the file rewritten in place with its size and
// time kept), built anew as BuildIndex does, with audio as `ci.audioIndexed` says, and the
// cache entry replaced. Nothing to do when `ci.index` is set. Throws as BuildIndex.
void OpenIndex(const std::string& path, CachedIndex& ci, const IndexProgress& progress = {});

}  // namespace fw::decode
