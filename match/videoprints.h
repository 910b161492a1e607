// The fingerprints of every picture of a video, made in one sequential decoding pass with
// FFMS2 (loaded at run time through avs/ffms_loader.h) scaling each picture to a small grey
// one, and cached beside the video index, keyed like it (the file's path, size and
// modification time), so a second call on the same file decodes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "match/fingerprint.h"

namespace fw::match {

struct VideoPrints {
    int32_t width = 0, height = 0;    // of the coded pictures
    uint32_t fpsNum = 0, fpsDen = 1;  // the stream's frame rate
    Area area;                        // the active area in the analysis picture (below)
    std::vector<FramePrint> frames;   // frame n (0-based, the editor's frame n + 1)

    double Fps() const { return fpsDen ? double(fpsNum) / double(fpsDen) : 0.0; }
};

// The size of the grey analysis picture the decoder scales every frame to.
constexpr int kAnalysisWidth = 160;
constexpr int kAnalysisHeight = 120;

// Frames done and frames in all; returns false to cancel. Called on the calling thread,
// every few frames and once at the end.
using PrintProgress = std::function<bool(int64_t done, int64_t total)>;

struct PrintOutcome {
    enum Status { Ok, Cancelled, Failed } status = Failed;
    std::string error;           // with Failed: what went wrong, naming the file
    bool fromCache = false;      // the prints came from the cache; nothing was decoded
    int64_t framesDecoded = 0;   // pictures decoded by this call (area search included)
};

// Fingerprints `path` (made absolute here). With a valid cache entry the prints come from it
// and FFMS2 is not even loaded; otherwise the file is indexed (video only), a few pictures
// spread over the film are looked at to find black bars (the active area), every picture is
// decoded once in order, and the result is stored in the cache (best effort: a cache that
// cannot be written costs only the next call's time). `decoderThreads` goes to FFMS2.
// On Cancelled or Failed `out` is left empty.
PrintOutcome FingerprintVideo(const std::string& path, VideoPrints& out, const PrintProgress& progress = {},
                              int decoderThreads = 2);

// The cache file for `absPath` as the file is now: FfmsIndexCachePath's name with the
// extension ".fwprint". Empty when the file is missing.
std::string PrintCachePath(const std::string& absPath);

// The active area of a set of sample pictures (kAnalysisWidth x kAnalysisHeight grey,
// tightly packed): the bounding box of the rows and columns that are not dark in at least
// one sample. A row or column is dark when four fifths of its pixels are, so a logo in a
// bar does not count as picture. The whole picture when too little would remain.
Area FindActiveArea(const std::vector<std::vector<uint8_t>>& samples);

}  // namespace fw::match
