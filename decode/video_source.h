// The pictures of a media file's video as FFMS2 numbers them, by number in any order: the one
// road from a file to its frames for whoever reads pictures (the cut finder's prints, its
// search for cuts). Each picture comes as its 8-bit luma plane at the size it is coded in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decode/exact_video.h"
#include "decode/ffms_handles.h"
#include "decode/index_cache.h"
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
    // format and codec say what Exact must do), reached as `access` says. `ci` may go once
    // this returns: the source keeps what it needs. Throws as Open does, from "has no video"
    // on.
    static std::unique_ptr<VideoSource> FromIndex(const std::string& absPath, const CachedIndex& ci,
                                                  int decoderThreads, Access access);

    VideoSource(const VideoSource&) = delete;
    VideoSource& operator=(const VideoSource&) = delete;

    int32_t frames() const { return frames_; }  // FFMS2's frames: n runs from 0 to frames() - 1
    int32_t width() const { return width_; }    // the first picture's coded size
    int32_t height() const { return height_; }
    uint32_t fpsNum() const { return fpsNum_; }  // FFMS2's rate of the track, as it tells it
    uint32_t fpsDen() const { return fpsDen_; }
    int track() const { return track_; }         // FFMS2's (and FFmpeg's) number of the track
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
    // \"path\": <reason>" (FFMS2's "Out of bounds frame requested" for an n outside
    // [0, frames())), or "the decoder gave no picture for frame <n + 1> of \"path\"".
    Luma LumaOf(int32_t n);

    // Whether pictures are decoded by FFmpeg directly (Exact access where it can be, above).
    bool decodesDirectly() const { return bool(direct_); }

    // Whether FFMS2's index marks frame n as a keyframe (false for an n out of range), and
    // the keyframes' numbers in ascending order.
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
    bool walkIntoKeyframes_ = false;  // Exact access to MPEG-4 part 2
    std::vector<int32_t> keyframes_;  // kept while walkIntoKeyframes_
    int32_t lastDecoded_ = -2;        // -2: none, or unknown after a failure
};

}  // namespace fw::decode
