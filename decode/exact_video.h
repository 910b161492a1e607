// Frame-exact decoding of one video stream: picture n is the n-th picture a sequential decode
// of the file outputs, whatever was asked before. The script engine's sources decode with it
// wherever the stream has a timestamp for every picture.
//
// A seek lands on a keyframe at or before the wanted picture and decodes forward; each
// decoded picture is identified by its presentation timestamp against the table of all
// pictures' timestamps, never by counting from the seek point (decoders drop pictures they
// cannot decode after a seek, such as the leading pictures of an open group of pictures).
// When the wanted picture was passed, or a timestamp is missing or not unique, the seek
// starts one keyframe earlier; after a few such attempts the stream is decoded from its
// start, counting pictures, which is what a sequential decode does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decode/libav_loader.h"
#include "decode/picture_table.h"

namespace fw::decode {

// Reads every packet of stream `stream` of `path` (no decoding) into `table`. Returns false,
// with `table` empty, when some picture has no presentation timestamp or two share one (as
// in AVI, which stores none): such a stream cannot be numbered by timestamps. Throws
// decode::Error "cannot read the video of \"path\": <reason>".
bool ScanPictures(const std::string& path, int stream, PictureTable& table);

// The frame rate stream `stream` of `path` declares, as against one measured from its
// timestamps: FFmpeg's base rate (for MPEG video the sequence header's, for H.264 the
// timing of its parameter sets, in Matroska the track's default duration), else the
// container's average rate. A candidate above `maxFps` frames per second is no rate: it is
// what FFmpeg gives when it knows none, the inverse of the time base (1000 in Matroska,
// 90000 in MPEG transport streams). {0, 1} when there is none. Opens and probes the file
// once (no decoding beyond FFmpeg's probe). Throws decode::Error as ScanPictures.
AVRational NominalFrameRate(const std::string& path, int stream, int maxFps);

class ExactVideoDecoder {
public:
    // Opens stream `stream` (FFmpeg's numbering) of `path` with `threads` decoder threads.
    // Throws decode::Error "cannot open the video of \"path\": <reason>".
    ExactVideoDecoder(const std::string& path, int stream, PictureTable table, int threads);
    ~ExactVideoDecoder();
    ExactVideoDecoder(const ExactVideoDecoder&) = delete;
    ExactVideoDecoder& operator=(const ExactVideoDecoder&) = delete;

    int TableSize() const { return int(table_.pts.size()); }

    // Decodes from the start to the first picture a sequential decode outputs and returns
    // how many table entries come before it (pictures that cannot be decoded, as at the
    // start of a recording cut inside a group of pictures); -1 when no picture decodes.
    int CountLeadingUndecodable();

    // Table entries below `skipped` are never output by a sequential decode; set it (from
    // CountLeadingUndecodable or the cache) before the first Picture.
    void SetSkipped(int skipped) { skipped_ = skipped; }

    // Whether the pictures passed on the way to a wanted one (after a seek to the keyframe
    // before it, or decoding on across a gap) are left undecoded where no other picture is
    // predicted from them (skip_frame = nonref for their packets). The wanted pictures come out
    // the same either way, since nothing refers to what is left out; only the way there is
    // cheaper: about half the pictures of an H.264 group with B-pictures. Off by default.
    // Pictures counted from the start (a stream without usable timestamps) are never left out.
    void SetSkipUnwanted(bool on) { skipUnwanted_ = on; }

    // Picture `n` of the table (skipped <= n < TableSize()); owned by the decoder and valid
    // until the next call. Throws decode::Error naming the picture when it cannot be decoded:
    // "no picture <n> in \"path\"", "cannot decode frame <n - skipped> of \"path\"", and
    // as the constructor when the file cannot be opened again.
    const AVFrame* Picture(int n);

    // The work done so far, for whoever weighs an order of reading: jumps back to a keyframe
    // (a reopening at the start counts as one), and pictures the decoder gave out, wanted or
    // passed on the way (those left undecoded not counted).
    int64_t Seeks() const { return seeks_; }
    int64_t PicturesDecoded() const { return decoded_; }

private:
    enum class Outcome { Found, Passed, Lost, End };

    void Open();
    void Close();
    void SeekToKeyframe(size_t key);
    void Restart();
    bool NextFrame();
    Outcome DecodeTo(int n);
    int Lookup(int64_t pts) const;

    std::string path_;
    int stream_;
    int threads_;
    PictureTable table_;
    int skipped_ = 0;
    bool tableUsable_ = true;  // every timestamp known and unique
    bool indexedSeek_ = false; // the demuxer seeks to keyframes by its own index

    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;

    // Where the decoder stands: the table entry of the picture in frame_, or -1 when unknown.
    int pos_ = -1;
    bool counting_ = false;  // decoding from the start: pictures are identified by their count
    bool needKey_ = true;    // after a seek: packets before the first keyframe are dropped
    bool draining_ = false;  // the demuxer reached the end; the decoder gives out what it holds
    bool skipUnwanted_ = false;
    // The timestamp of the picture being decoded to, while unwanted pictures may be left out;
    // AV_NOPTS_VALUE otherwise.
    int64_t wantedPts_ = AV_NOPTS_VALUE;
    int64_t seeks_ = 0, decoded_ = 0;
};

}  // namespace fw::decode
