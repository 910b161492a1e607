// Keyframes of a video stream found by time and decoded one by one with a decoder of their
// own. A seek in FFMS2 yields its picture only once the decoder has filled its reorder delay,
// for H.264 with B-pictures sixteen pictures and more; a keyframe is a whole picture in
// itself, so decoding its packet alone gives the same picture at the cost of one (for a
// keyframe coded as two fields, H.264's first field with its lines repeated). Whatever this
// cannot do (another container, a picture in another format) it declines, and the caller
// finds the pictures another way.
#pragma once

#include <cstdint>
#include <string>

#include "decode/libav_loader.h"

namespace fw::decode {

class KeyframeReader {
public:
    // Stream `stream` (FFmpeg's and FFMS2's numbering) of `path`. Matroska, MP4 and AVI are
    // searched by their own index of keyframes; ASF by its index where it has one; transport
    // and program streams by their timestamps (which reads a few packets around each point).
    // Never throws: a reader that could not open (the libraries missing, the file unreadable,
    // another container) declines every picture.
    KeyframeReader(const std::string& path, int stream);
    ~KeyframeReader();
    KeyframeReader(const KeyframeReader&) = delete;
    KeyframeReader& operator=(const KeyframeReader&) = delete;

    // The first keyframe of the stream at or before `fraction` (0 to 1) of its duration, as
    // the container's index finds it; in a transport or program stream the first at or after
    // the point the timestamp search lands on. Its presentation timestamp, else
    // AV_NOPTS_VALUE, and that for every later call. The same file gives the same keyframes.
    int64_t FindNear(double fraction);
    // The keyframe FindNear found last, decoded alone (see above); else nullptr, and
    // nullptr for every later call. Valid until the next call. The caller checks size and
    // format.
    const AVFrame* DecodeFound();

private:
    // Decodes the packet in packet_ alone (and unrefs it); nullptr when that gives no whole
    // frame.
    const AVFrame* DecodeAlone();
    // What fails for one keyframe fails for the others: the rest go elsewhere at once rather
    // than after a vain search each.
    const AVFrame* Decline();
    int64_t NotFound();  // Decline() for FindNear

    const LibavApi* av_ = nullptr;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;      // -1: declines every picture
    int packetLimit_ = 0;  // packets read after a seek before the keyframe counts as missing
    bool found_ = false;   // packet_ holds the keyframe FindNear found
};

}  // namespace fw::decode
