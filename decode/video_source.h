// The pictures of a media file's video by number in any order: the one road from a file to its
// frames for whoever reads pictures. The cut finder (its prints, its search for cuts) numbers
// them as FFMS2 does and takes each as its 8-bit luma plane at the size it is coded in; the
// script engine's sources number them as a sequential decode outputs them and take each as
// packed BGR (Access::Sequential).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decode/exact_video.h"
#include "decode/ffms_handles.h"
#include "decode/index_cache.h"
#include "decode/picture_convert.h"
#include "decode/progress.h"

namespace fw::decode {

// MPEG-4 part 2 with B-frames: a seek that lands near a keyframe can deliver a neighbour of the
// wanted frame. Decoding up to the frame before that keyframe first makes the decoder walk into
// the keyframe linearly, which delivers the right frame. That frame for a jump to `n`, given
// the track's keyframes in order; -1 when `n` is not near a keyframe after the first.
int32_t FrameBeforeNearKeyframe(const std::vector<int32_t>& keyframes, int32_t n);

class VideoSource {
public:
    // How a picture is reached.
    enum class Access {
        // Any order gives the pictures of a decode from the start. In Matroska and MP4, whose
        // demuxers seek by their own index, H.264, HEVC and MPEG-1/2 video are decoded by
        // FFmpeg directly, each picture found by its timestamp in FFMS2's index
        // (decode/exact_video.h), and a jump leaves the pictures it passes undecoded where
        // nothing refers to them: half the cost of a seek into a group with B-pictures. That
        // road is taken only once it gives FFMS2's first picture, byte for byte. Elsewhere
        // FFMS2's normal seeking (FFMS_SEEK_NORMAL), except where that lands beside the
        // wanted picture. For MPEG-4
        // part 2 (whose B-pictures a seek close to a keyframe gives out of place) a jump near
        // a keyframe first decodes the picture before it, so that the decoder walks into the
        // keyframe; MPEG program streams and bare MPEG video, numbered in decoding order
        // after a seek, are read InOrder.
        Exact,
        // FFMS2's normal seeking as it is, for those who read in order or do not mind a
        // neighbour of the wanted picture.
        Seek,
        // Never seeks but decodes forward, from the start again for a picture behind the
        // last (FFMS_SEEK_LINEAR): slow in any order but its own.
        InOrder,
        // The script engine's numbering (OpenSequential only): frame n is the n-th picture,
        // from 0, that a sequential decode of the file outputs, in any order of access, as
        // packed BGR (BgrInto). Wherever every picture of the stream has a timestamp of its
        // own (as in Matroska, MP4, WMV and MPEG transport streams; not in AVI, which stores
        // none), FFmpeg decodes the stream directly and finds each picture by its timestamp in
        // the table of all of them (decode/exact_video.h, every picture on the way decoded);
        // pictures at the start that a sequential decode does not output (the leading
        // pictures of a recording cut inside a group of pictures) are skipped(), not
        // numbered. Elsewhere, or where FFmpeg decodes no picture, FFMS2 decodes and converts
        // the pictures itself, its frame n the clip's frame n: MPEG program streams and bare
        // MPEG video forward only (FFMS_SEEK_LINEAR, since FFMS2 numbers them in decoding
        // order after a seek), others with normal seeking, and MPEG-4 part 2 walked into a
        // keyframe as Exact does.
        Sequential,
    };

    // Opens the first video track of `path` (made absolute) with `decoderThreads` decoder
    // threads (at least 1) and the index from ObtainIndex (video only; built and cached on the
    // file's first open, telling `progress`), reached Exact. Throws decode::Error naming the
    // file: "cannot open \"path\": no such file", what ObtainIndex throws, "\"path\" has no
    // video", "cannot open the video of \"path\": <reason>", "cannot decode the first picture
    // of \"path\": <reason>", "cannot read the pictures of \"path\": <reason>" (no 8-bit luma
    // to be had), "\"path\" has no pictures"; decode::Cancelled when `progress` asked to stop.
    // Example: Open("film.mkv")->LumaOf(1200) is the picture a decode from the start gives as
    // its 1201st, whatever LumaOf was asked before.
    static std::unique_ptr<VideoSource> Open(const std::string& path, int decoderThreads = 2,
                                             const IndexProgress& progress = {});

    // The same from `ci`, the index of `absPath` opened (ObtainIndex's: `ci.index` set; its
    // format and codec say what Exact must do), reached as `access` says (any but
    // Sequential, which only OpenSequential opens). `ci` may go once this returns: the source
    // keeps what it needs. Throws as Open does, from "has no video" on.
    static std::unique_ptr<VideoSource> FromIndex(const std::string& absPath, const CachedIndex& ci,
                                                  int decoderThreads, Access access);

    // The first video track of `absPath` (absolute) reached Sequential, for the script engine:
    // pictures as B, G, R bytes, or B, G, R, 255 when `bgra`, with `decoderThreads` decoder
    // threads (at least 1). `ci` is the file's cache entry (GetIndex's; its index may still be
    // unopened). What the source learns of the track goes into `ci.video` for the caller to
    // store:
    // - `ci.video` known and exact: the pictures come from its table and stream; neither
    //   FFMS2 nor the index is opened.
    // - known, not exact: the index is opened (OpenIndex, telling `progress` of a pass that
    //   runs) and FFMS2 decodes; a track that no longer has the pictures `ci.video` tells of
    //   throws decode::Error "\"path\" changed while it was open".
    // - not known: the index is opened and the track read once. A track that FFmpeg can
    //   number by timestamps and that decodes gives `ci.video` its size (the first output
    //   picture's), its frames and skipped pictures, its stream and table, exact; any other
    //   gives FFMS2's frames and the first picture's coded size, skipped 0, not exact. The
    //   rate is FFMS2's, measured from the timestamps, where the track has two pictures at
    //   least; else the rate the stream declares (NominalFrameRate, at most 500 fps); else
    //   0/1, no rate. Reduced. Then `ci.video.known`.
    // The source keeps what it needs: `ci` may go once this returns.
    // Null, with `ci.video.none` set, when `ci.video` is not known and the file has no video
    // track or its track no pictures. Throws decode::Error: what OpenIndex, ScanPictures and
    // the ExactVideoDecoder throw, "cannot open the video of \"path\": <reason>", "cannot
    // decode \"path\": <reason>" (FFMS2's first picture), "cannot convert the video of
    // \"path\": <reason>" (no BGR from FFMS2), "... changed while it was open" (above).
    // Example: the first OpenSequential of a transport stream cut inside a group of pictures
    // sets ci.video exact with, say, skipped 6 and frames 68; its BgrInto(0) is the first
    // picture ffmpeg shows, and a later open from the stored entry gives the same without
    // FFMS2.
    static std::unique_ptr<VideoSource> OpenSequential(const std::string& absPath, CachedIndex& ci, bool bgra,
                                                       int decoderThreads, const IndexProgress& progress = {});

    VideoSource(const VideoSource&) = delete;
    VideoSource& operator=(const VideoSource&) = delete;

    // The properties. Sequential: those OpenSequential gave `ci.video`, the clip's.
    int32_t frames() const { return frames_; }  // FFMS2's frames: n runs from 0 to frames() - 1
    int32_t width() const { return width_; }    // the first picture's coded size
    int32_t height() const { return height_; }
    uint32_t fpsNum() const { return fpsNum_; }  // FFMS2's rate of the track, as it tells it
    uint32_t fpsDen() const { return fpsDen_; }
    int track() const { return track_; }         // FFMS2's (and FFmpeg's) number of the track
    // Sequential: the pictures at the start of the track that a sequential decode does not
    // output, so that the clip's frame n is the track's picture n + skipped(); 0 otherwise.
    int32_t skipped() const { return skipped_; }
    // The pictures' AVPixelFormat when they come as the decoder gives them, -1 when FFMS2
    // converts them (decoders' formats whose luma is not 8-bit plane 0: 10-bit, RGB).
    int decodedFormat() const { return decodedFormat_; }
    // Whether pictures the decoder gives in `pixelFormat` (an AVPixelFormat) come as decoded:
    // the 8-bit formats with luma as plane 0 (yuv420p, nv12, gray8 and the like).
    static bool LumaFirst(int pixelFormat);

    struct Luma {
        const uint8_t* data;  // row 0 first, `pitch` bytes between rows
        int width, height, pitch;
    };

    // Frame n (0-based, FFMS2's frame n, the picture FingerprintVideo prints as print n) as
    // its 8-bit luma plane at coded size, never scaled, except that converted pictures
    // (decodedFormat() -1) all come at the first picture's size; as-decoded ones come at their
    // own, so a caller sees a size that changes within the film. Owned by the source and
    // valid until the next LumaOf. Throws decode::Error "cannot decode frame <n + 1> of
    // \"path\": <reason>" (FrameOutOfBounds, in FFMS2's words "Out of bounds frame requested",
    // for an n outside [0, frames())), or "the decoder gave no picture for frame <n + 1> of \"path\"";
    // "\"path\" is read for packed BGR" on a Sequential source.
    Luma LumaOf(int32_t n);

    // Sequential only: frame n (0 <= n < frames()) written to `dst` as width() x height()
    // pixels of 3 bytes (4 when opened `bgra`), rows `pitch` bytes apart and stored bottom-up
    // (the first row in memory is the picture's last), as the clip model keeps them. FFMS2's
    // pictures come through FFMS2's own conversion (bicubic, FFMS_RESIZER_BICUBIC); FFmpeg's
    // through PictureConverter (decode/picture_convert.h). Throws decode::Error "cannot
    // decode frame <n> of \"path\": <reason>" (FFMS2's; n as asked, from 0), what
    // ExactVideoDecoder::Picture throws for picture n + skipped(), what PictureConverter
    // throws, or "\"path\" is read for its luma" on a source of another access.
    void BgrInto(int32_t n, uint8_t* dst, int pitch);

    // Whether pictures are decoded by FFmpeg directly (Exact and Sequential access where they
    // can be, above).
    bool decodesDirectly() const { return bool(direct_); }

    // Decoded directly: the decoder's work so far (ExactVideoDecoder's Seeks and
    // PicturesDecoded); zeros otherwise. For tests and benchmarks of an order of reading.
    struct Work {
        int64_t seeks = 0, pictures = 0;
    };
    Work work() const { return direct_ ? Work{direct_->Seeks(), direct_->PicturesDecoded()} : Work{}; }

    // Whether FFMS2's index marks frame n as a keyframe (false for an n out of range), and
    // the keyframes' numbers in ascending order. Sequential and decoded directly: the table's
    // keyframes, as the clip numbers its frames; the same for TimeOf.
    bool IsKeyframe(int32_t n) const;
    std::vector<int32_t> Keyframes() const;

    // Frame n's presentation time in seconds on the track's own clock (FFMS2's time base), to
    // find its sound: the first frame's need not be 0 (a transport stream's clock starts
    // anywhere), so TimeOf(n) - TimeOf(0) is the time since the first picture. In a program
    // or transport stream FFMS2 dates some frames by their decoding time. NaN for an n out of
    // range.
    double TimeOf(int32_t n) const;

private:
    VideoSource() = default;
    const FFMS_Frame* Decode(int32_t n);
    // Frame n, MPEG-4 part 2 walked into a keyframe first where it needs that.
    const FFMS_Frame* DecodeWalking(int32_t n);
    int64_t FrameNumber(int32_t n) const;
    // Sequential: the properties `v` tells, and the pictures' times and keyframes from its
    // table when the pictures come from it.
    void TakeProps(const VideoProps& v, bool fromTable);
    // FFMS2's times and keyframes of the opened track.
    void ReadTrackInfo();
    // The direct road for this source, FFMS2's `first` picture in hand; null where it does not
    // give that picture.
    std::unique_ptr<ExactVideoDecoder> DirectRoad(const FFMS_Frame& first, int threads) const;

    std::string path_;
    FfmsVideoPtr video_;  // null once the direct road is taken
    std::unique_ptr<ExactVideoDecoder> direct_;
    // FFMS2's index of the track: each frame's timestamp (in units of tbNum_ / tbDen_
    // milliseconds) and whether it is a keyframe.
    std::vector<int64_t> pts_;
    std::vector<bool> keyframe_;
    int64_t tbNum_ = 0, tbDen_ = 0;  // 0/0: no time base known
    int track_ = -1;
    int32_t frames_ = 0, width_ = 0, height_ = 0;
    uint32_t fpsNum_ = 0, fpsDen_ = 1;
    int decodedFormat_ = -1;
    bool walkIntoKeyframes_ = false;  // Exact or Sequential access to MPEG-4 part 2
    bool sequential_ = false;         // Access::Sequential: BGR pictures, frames counted from 0
    bool bgra_ = false;
    int32_t skipped_ = 0;
    PictureConverter converter_;      // of direct_'s pictures, Sequential
    std::vector<int32_t> keyframes_;  // kept while walkIntoKeyframes_
    int32_t lastDecoded_ = -2;        // -2: none, or unknown after a failure
};

}  // namespace fw::decode
