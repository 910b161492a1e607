// Progress of one indexing pass, told to the one who asked for it. The first open of a media
// file reads it once from end to end to build its index; the windows show that as a bar.
#pragma once

#include <cstdint>
#include <functional>

namespace fw::decode {

// Bytes of the file read so far (`done`) of all its bytes (`total`, 0 while unknown). Called
// on the indexing thread, only while a pass runs (never for an index from the cache): first
// with done 0, last with done == total > 0 once the pass has read everything, rising in
// between and at most once per hundredth of the file. Returns false to stop the pass, which
// then throws decode::Cancelled; what it throws stops the pass too and reaches the caller
// unchanged (nothing unwinds through FFMS2). An empty function is not called.
// As percents: done * 100 / total, 0 while total is 0.
using IndexProgress = std::function<bool(int64_t done, int64_t total)>;

}  // namespace fw::decode
