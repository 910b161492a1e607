// The fingerprints of every picture of a video, made in one sequential decoding pass from
// each picture's luma plane as decoded, FFMS2's frame n (loaded at run time through
// decode/ffms_loader.h) giving print n, and cached beside the video index, keyed like it
// (the file's path, size and modification time), so a second call on the same file decodes
// only its first picture.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/error.h"
#include "match/fingerprint.h"

namespace fw::match {

struct VideoPrints {
    int32_t width = 0, height = 0;    // of the coded pictures
    uint32_t fpsNum = 0, fpsDen = 1;  // the stream's frame rate
    Area area;                        // the active area, in the coded picture's pixels
    std::vector<FramePrint> frames;   // frame n (0-based, the editor's frame n + 1)

    double Fps() const { return fpsDen ? double(fpsNum) / double(fpsDen) : 0.0; }
};

// The size of grey pictures FindActiveArea takes.
constexpr int kAnalysisWidth = 160;
constexpr int kAnalysisHeight = 120;

// Frames done and frames in all; returns false to cancel. Called on the calling thread,
// every few frames and once at the end. While the file is being indexed, frames in all is
// 0, or an estimate from the container while the index is made during the decoding pass.
using PrintProgress = std::function<bool(int64_t done, int64_t total)>;

struct PrintOutcome {
    enum Status { Ok, Cancelled, Failed } status = Failed;
    std::string error;           // with Failed: what went wrong, naming the file
    std::optional<fw::Error> failure;  // the same with its kind (base/error.h)
    bool fromCache = false;      // the prints came from the cache; nothing was decoded
    int64_t framesDecoded = 0;   // pictures decoded by this call (area search included)
    bool onePass = false;        // the index was made and the prints taken in one read of the file
};

// Fingerprints `path` (made absolute here). The index comes from the index cache the sources
// keep (no pass over the file when the editor has opened it); otherwise the file is indexed
// (video only) and that index stored there. A cache entry of prints is taken when it
// describes the video as it is: the picture size, rate and frame count of the stream, not
// only its own checksum. Otherwise a few keyframes spread over the film are looked at to find
// black bars (the active area), every picture is decoded once in order, and the result is
// stored in the cache (best effort: a cache that cannot be written costs only the next call's
// time). `decoderThreads` goes to the decoder.
// With neither the index nor the prints cached, a Matroska, MP4, AVI, ASF (WMV) or MPEG
// program or transport stream file is read once for both (onePass): its pictures are decoded
// in order by FFmpeg while FFMS2 indexes it. Those prints are taken only when they are
// provably FFMS2's frames (the same stream, count, size and decoded format, FFMS2's first
// pictures printing the same, and each frame's timestamp, or in MPEG streams each packet
// giving one picture); otherwise FFMS2 decodes the pictures again with the index now made, as
// when the index was cached, so the prints are the same whichever way they were made. The
// active area comes from the same keyframes either way. Files whose pictures are known not
// to be FFMS2's frames (10-bit or RGB pictures, AV1, an MPEG recording starting inside a
// group of pictures) are declined before the read or within its first pictures.
// On Cancelled or Failed `out` is left empty.
PrintOutcome FingerprintVideo(const std::string& path, VideoPrints& out, const PrintProgress& progress = {},
                              int decoderThreads = 2);

// Prints by frame number, in any order, for whoever needs only some of a film's: the cut
// finder reads the pictures around the places the sound points at.
class PrintSource {
public:
    virtual ~PrintSource() = default;
    virtual int32_t frames() const = 0;
    // The frames that cost least to reach (a video's keyframes), in ascending order; may be
    // empty.
    virtual std::vector<int32_t> Keyframes() const = 0;
    // Print n (0 <= n < frames()), the same as FingerprintVideo's print n. Throws
    // std::runtime_error naming the file when the picture cannot be had.
    virtual FramePrint PrintOf(int32_t n) = 0;
};

// Prints held in memory.
class MemoryPrints final : public PrintSource {
public:
    explicit MemoryPrints(const std::vector<FramePrint>& prints) : prints_(prints) {}
    int32_t frames() const override { return int32_t(prints_.size()); }
    std::vector<int32_t> Keyframes() const override { return {}; }
    FramePrint PrintOf(int32_t n) override { return prints_.at(size_t(n)); }

private:
    const std::vector<FramePrint>& prints_;  // not owned; outlives this
};

// A video's prints made picture by picture as they are asked for: the index (from the cache,
// or built alone, which reads the file without decoding it) and the active area as
// FingerprintVideo finds them, so that print n is the same either way. A video whose prints
// the cache holds is served from them, decoding nothing.
class PrintReader final : public PrintSource {
public:
    // Opens `path` (made absolute). nullptr with `outcome` Failed (the error naming the file)
    // or Cancelled (`progress` asked to stop) when it cannot; `outcome.fromCache` says whether
    // the prints came from the cache. Pictures are reached by FFMS2's seeking where a seek
    // gives the pictures of a decode from the start; in an MPEG program stream only in order
    // (see randomAccess()).
    static std::unique_ptr<PrintReader> Open(const std::string& path, PrintOutcome& outcome,
                                             const PrintProgress& progress = {}, int decoderThreads = 2);
    ~PrintReader() override;

    int32_t frames() const override;
    std::vector<int32_t> Keyframes() const override;
    // Throws fw::Error (a std::runtime_error) naming the file; ErrorKind::PictureSizeChanges
    // ("the picture size of \"path\" changes within the film") where it does.
    FramePrint PrintOf(int32_t n) override;

    uint32_t fpsNum() const { return described_.fpsNum; }
    uint32_t fpsDen() const { return described_.fpsDen; }
    double Fps() const { return described_.Fps(); }
    const Area& area() const { return described_.area; }  // the active area the prints are taken in
    // Whether a picture far from the last one costs only the decoding from the keyframe before
    // it; false when each jump back decodes from the film's start (MPEG program streams).
    bool randomAccess() const { return randomAccess_; }
    int64_t framesDecoded() const { return decoded_; }  // pictures decoded so far, the area's included

private:
    PrintReader() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    VideoPrints described_;  // size, rate, area; `frames` filled only when the cache held them
    bool randomAccess_ = true;
    int64_t decoded_ = 0;
};

// The cache file for `absPath` as the file is now: FfmsIndexCachePath's name with the
// extension ".fwprint". Empty when the file is missing.
std::string PrintCachePath(const std::string& absPath);

// The active area of a set of sample pictures (kAnalysisWidth x kAnalysisHeight grey,
// tightly packed): the bounding box of the rows and columns that are not dark in at least
// one sample. A row or column is dark when four fifths of its pixels are, so a logo in a
// bar does not count as picture. The whole picture when too little would remain.
Area FindActiveArea(const std::vector<std::vector<uint8_t>>& samples);

// The same rule for samples of any size, one at a time and at full resolution, so that the
// area's edges fall on the picture's own pixels.
class ActiveAreaFinder {
public:
    ActiveAreaFinder(int width, int height);
    // A width x height 8-bit grey picture, `pitch` bytes from one row to the next.
    void Add(const uint8_t* pic, int pitch);
    Area Result() const;

private:
    int width_, height_;
    std::vector<bool> rowLit_, colLit_;
    std::vector<uint8_t> line_;
};

}  // namespace fw::match
