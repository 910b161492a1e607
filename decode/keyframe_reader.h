// Keyframes of a video stream decoded one by one with a decoder of their own. A seek in
// FFMS2 yields its picture only once the decoder has filled its reorder delay, for H.264
// with B-pictures sixteen pictures and more; a keyframe is a whole picture in itself, so
// decoding its packet alone gives the same picture at the cost of one. Whatever this cannot
// do (a container other than Matroska or MP4, a field, a picture in another format) it
// declines, and the caller decodes the picture another way.
#pragma once

#include <cstdint>
#include <string>

#include "decode/libav_loader.h"

namespace fw::decode {

class KeyframeReader {
public:
    // Stream `stream` (FFmpeg's and FFMS2's numbering) of `path`. Never throws: a reader that
    // could not open (the libraries missing, the file unreadable, another container) declines
    // every picture.
    KeyframeReader(const std::string& path, int stream);
    ~KeyframeReader();
    KeyframeReader(const KeyframeReader&) = delete;
    KeyframeReader& operator=(const KeyframeReader&) = delete;

    // The keyframe whose packet has presentation timestamp `pts` (the stream's time base),
    // decoded alone: a whole frame of `width` x `height` in `pixelFormat`; else nullptr, and
    // nullptr for every later call. Valid until the next call.
    const AVFrame* Read(int64_t pts, int width, int height, int pixelFormat);

    // The first keyframe of the stream at or before `fraction` (0 to 1) of its duration, as
    // the container's own index of keyframes finds it: its presentation timestamp, else
    // AV_NOPTS_VALUE, and that for every later call.
    int64_t FindNear(double fraction);
    // The keyframe FindNear found last, decoded alone: a whole frame; else nullptr, and
    // nullptr for every later call. Valid until the next call. The caller checks size and
    // format.
    const AVFrame* DecodeFound();

private:
    // Decodes the packet in packet_ alone (and unrefs it); nullptr when that gives no whole
    // frame.
    const AVFrame* DecodeAlone();
    bool found_ = false;  // packet_ holds the keyframe FindNear found
    // What fails for one keyframe fails for the others: the rest go elsewhere at once rather
    // than after a vain search each.
    const AVFrame* Decline();
    int64_t NotFound();  // Decline() for FindNear

    const LibavApi* av_ = nullptr;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;  // -1: declines every picture
};

}  // namespace fw::decode
