// FFmpeg's demuxing, decoding and scaling libraries, loaded on first use for the same
// reason as FFMS2 (decode/ffms_loader.h): a process that never decodes a picture must not pay
// for loading them.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace fw::decode {

// The functions the exact video decoder uses, each member named after the function it holds.
#define FW_LIBAV_FUNCTIONS(X)                                                                     \
    X(avformat_open_input) X(avformat_find_stream_info) X(avformat_close_input) X(av_read_frame)  \
    X(av_seek_frame) X(av_packet_alloc) X(av_packet_free) X(av_packet_unref)                      \
    X(avcodec_find_decoder) X(avcodec_alloc_context3) X(avcodec_free_context)                     \
    X(avcodec_parameters_to_context) X(avcodec_open2) X(avcodec_send_packet)                      \
    X(avcodec_receive_frame) X(avcodec_flush_buffers) X(av_frame_alloc) X(av_frame_free)          \
    X(av_frame_unref) X(av_log_set_level) X(sws_getCachedContext) X(sws_freeContext)             \
    X(sws_scale) X(sws_setColorspaceDetails) X(sws_getCoefficients)

struct LibavApi {
#define FW_LIBAV_MEMBER(name) decltype(&::name) name = nullptr;
    FW_LIBAV_FUNCTIONS(FW_LIBAV_MEMBER)
#undef FW_LIBAV_MEMBER
};

// The loaded libraries, with FFmpeg's logging silenced, exactly once, whichever thread asks
// first. Throws decode::Error "FFmpeg cannot be loaded: <reason>" when a library or one of the
// functions is missing; every later call throws the same.
const LibavApi& Libav();

}  // namespace fw::decode
