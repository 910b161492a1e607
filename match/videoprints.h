// The fingerprints of every picture of a video, made in one sequential decoding pass from
// each picture's luma plane as decoded, FFMS2's frame n (loaded at run time through
// decode/ffms_loader.h) giving print n, and cached beside the video index, keyed like it
// (the file's path, size and modification time), so a second call on the same file decodes
// only its first picture.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "match/fingerprint.h"

namespace fw::decode {
class VideoSource;
}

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
// the cache holds is served from them, decoding nothing beyond the first picture its source
// decodes when it opens.
class PrintReader final : public PrintSource {
public:
    // Opens `path` (made absolute). nullptr with `outcome` Failed (the error naming the file)
    // or Cancelled (`progress` asked to stop) when it cannot; `outcome.fromCache` says whether
    // the prints came from the cache. One video source (decode::VideoSource, Access::Exact)
    // gives the area's keyframes' format and the pictures: any picture in any order as a
    // decode from the start gives it; in an MPEG program stream only in order (see
    // randomAccess()). Where the area's keyframes cannot be decoded alone, a second source
    // (FFMS2's seeking) is opened for them and closed again, as FingerprintVideo does.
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
    // The video source the prints are decoded through (VideoSource::Access::Exact, as
    // VideoSource::Open opens it, with the reader's decoder threads), handed over for a closer
    // look at the same film without opening it again; null when the prints came from the cache
    // (nothing was opened for them) and once taken. PrintOf throws std::logic_error once it is
    // taken (a caller's mistake).
    std::unique_ptr<fw::decode::VideoSource> TakeVideo();

private:
    friend class OpeningPrintReaders;
    PrintReader() = default;
    // Open's two parts. Start: the index, the source, what the cache holds; frames(), Fps()
    // and randomAccess() are then known. Finish: the active area, where the cache held no
    // prints; false with `outcome` Failed or Cancelled as Open gives it. Each may run on a
    // thread of its own, one after the other.
    static std::unique_ptr<PrintReader> Start(const std::string& path, PrintOutcome& outcome,
                                              const PrintProgress& progress, int decoderThreads);
    bool Finish(PrintOutcome& outcome, const PrintProgress& progress);
    struct Impl;
    std::unique_ptr<Impl> impl_;
    VideoPrints described_;  // size, rate, area; `frames` filled only when the cache held them
    bool randomAccess_ = true;
    bool taken_ = false;  // TakeVideo handed the source over
    int64_t decoded_ = 0;
};

// Both films' PrintReaders opened with the slow part of it, the active area's few dozen
// keyframes, on a thread of its own while the caller does other work (the cut finder maps the
// sound meanwhile, which needs the films' rates). The constructor begins both films at once
// (the uncut one on another thread) as far as their index, their frame count and rate and
// whether the cache holds their prints (begun()), and returns when both are begun; where the
// cut film's beginning fails or is cancelled, the uncut one's is not taken. The thread then
// looks for the areas of both, the cut film's first, one at a time. `goOn` is asked on all of
// these threads (so it must be safe to call from any, an atomic flag's test say) where
// PrintReader::Open asks its progress, false cancelling the opening. `stop`, when given, is
// raised as soon as an opening fails or is cancelled (on either thread), for the caller's
// other work to stop early. Destroying it waits for the thread. An exception other than those
// Open turns into outcomes (none is known) comes from the constructor or from Take.
// Example: opening a missing cut film leaves begun(0) Failed with Open's message and begun(1)
// Failed without one, the thread never started and `stop` raised.
class OpeningPrintReaders {
public:
    OpeningPrintReaders(const std::string& cutPath, const std::string& uncutPath, std::function<bool()> goOn,
                        std::atomic<bool>* stop = nullptr, int decoderThreads = 2);
    ~OpeningPrintReaders();
    OpeningPrintReaders(const OpeningPrintReaders&) = delete;
    OpeningPrintReaders& operator=(const OpeningPrintReaders&) = delete;

    // What film `v` (0 the cut film, 1 the uncut one) told before its area is looked for:
    // `outcome` Ok (with fromCache) and its frame count and rate, else as PrintReader::Open
    // fails (Failed without an error for an uncut film whose beginning was not taken).
    struct Begun {
        PrintOutcome outcome;
        int32_t frames = 0;
        double fps = 0.0;
    };
    const Begun& begun(int v) const { return begun_[v]; }

    // Film `v` as PrintReader::Open gives it, with its outcome, once the thread is done (waits
    // for it); null, as Open's, where it failed or was cancelled, and (Failed without an
    // error) for a film not begun or not finished behind the other's failure. Each film is
    // taken once; null after that. Rethrows what the thread threw.
    std::unique_ptr<PrintReader> Take(int v, PrintOutcome& outcome);

private:
    void Wait();
    std::function<bool()> goOn_;
    Begun begun_[2];
    std::unique_ptr<PrintReader> readers_[2];
    PrintOutcome outcomes_[2];
    std::exception_ptr failure_;
    std::thread thread_;  // last: started once everything it uses is there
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
    // Whether the first and last rows and columns are all lit: no picture added later can
    // change Result() (the whole picture).
    bool Whole() const;

private:
    int width_, height_;
    std::vector<bool> rowLit_, colLit_;
    std::vector<uint8_t> line_;
};

}  // namespace fw::match
