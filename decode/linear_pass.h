// One read of a media file for two uses: every picture of its video decoded in order with
// FFmpeg and handed to the caller, while FFMS2's index of the file (video only) is built on a
// second thread. The indexer is held at most 64 MiB (and a hundredth of the file, the step of
// its progress) ahead of the decoder, so the page cache serves the second reader whatever the
// file's size: the disk is read once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decode/index_cache.h"
#include "decode/libav_loader.h"

namespace fw::decode {

// One decoded picture as the decoder gives it, valid during the call that receives it.
struct DecodedPicture {
    const uint8_t* plane0 = nullptr;  // the first plane: luma in the YUV and grey formats
    int pitch = 0;                    // bytes from one row of plane0 to the next
    int width = 0, height = 0;
    int pixelFormat = -1;             // AVPixelFormat
    int64_t pts = AV_NOPTS_VALUE;     // presentation timestamp (the stream's time base)
};

// Takes each picture in output order; returns false to stop decoding (the index is built
// all the same). What it throws stops both threads and reaches the caller of Run.
using PictureSink = std::function<bool(const DecodedPicture&)>;

class LinearPass {
public:
    // Opens the first video stream of `path` that is not a cover picture, to be decoded with
    // `threads` decoder threads. Throws decode::Error "cannot open \"path\": <reason>" when
    // the file cannot be opened or has no video stream FFmpeg can decode.
    LinearPass(const std::string& path, int threads);
    ~LinearPass();
    LinearPass(const LinearPass&) = delete;
    LinearPass& operator=(const LinearPass&) = delete;

    int Stream() const { return stream_; }  // FFmpeg's (and FFMS2's) number of the stream
    AVRational TimeBase() const;            // of the pictures' pts
    AVCodecID Codec() const;                // of the stream
    // A program or transport stream: FFMS2 counts its pictures by their packets and dates
    // them by decoding timestamps, and a picture may come without a presentation timestamp.
    bool CountsPackets() const { return countsPackets_; }
    // Pictures the container declares, or its duration at its declared rate; 0 when it
    // tells neither. Only an estimate: the index has the count.
    int64_t PictureEstimate() const;

    struct Outcome {
        CachedIndex index;      // FFMS2's index of the file, video only, opened
        bool complete = false;  // every picture was decoded without error and the sink took each
        std::string stopped;    // otherwise why (for diagnostics)
        // The decoding timestamp of every packet of the stream sent to the decoder, in order.
        std::vector<int64_t> packetDts;
    };

    // Decodes the stream from its start to its end, handing each picture to `sink`, while
    // BuildIndex(path, false) runs on a second thread. Stops decoding at the first packet the
    // decoder rejects, a picture it marks as damaged, or a read error, and when the sink
    // returns false; in a program or transport stream (whose pictures FFMS2 counts by their
    // packets) also as soon as a picture shows that the decoder skipped an earlier one, as
    // it skips those of an open group of pictures at a recording's start. The index is
    // completed in every such case. Throws what BuildIndex throws (after the decoding has
    // stopped) and what the sink throws (after the indexing has stopped; no index then).
    // Call once.
    Outcome Run(const PictureSink& sink);

private:
    void Close();

    std::string path_;
    const LibavApi* av_ = nullptr;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    bool countsPackets_ = false;  // a program or transport stream
};

}  // namespace fw::decode
