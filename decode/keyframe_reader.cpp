#include "decode/keyframe_reader.h"

#include <algorithm>

#include "decode/error.h"

namespace fw::decode {

namespace {

// Matroska, MP4 and AVI seek by their own index of keyframes, so the keyframe is the first
// picture read or very near it; past this many pictures it is taken to be missing.
constexpr int kIndexedLimit = 32;
// A timestamp search lands anywhere in a group of pictures, and a broadcast's groups last up
// to a few seconds.
constexpr int kSearchedLimit = 512;

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

}  // namespace

KeyframeReader::KeyframeReader(const std::string& path, int stream)
{
    try {
        av_ = &Libav();
    } catch (const Error&) {
        return;
    }
    AVFormatContext* raw = nullptr;
    if (path.empty() || av_->avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return;
    fmt_ = raw;
    const std::string format = fmt_->iformat && fmt_->iformat->name ? fmt_->iformat->name : "";
    // Only containers that give each keyframe its presentation timestamp. Program streams
    // name their streams only as they come, and transport streams tell their duration only
    // when probed: both are probed as FFMS2 probes them, so the streams are numbered alike.
    if (Contains(format, "matroska") || Contains(format, "mp4") || format == "avi") {
        packetLimit_ = kIndexedLimit;
    } else if (format == "asf") {
        packetLimit_ = kSearchedLimit;  // searched by timestamps where it has no index
    } else if (format == "mpeg" || format == "mpegts") {
        if (av_->avformat_find_stream_info(fmt_, nullptr) < 0) return;
        packetLimit_ = kSearchedLimit;
    } else {
        return;
    }
    if (stream < 0 || unsigned(stream) >= fmt_->nb_streams) return;
    for (unsigned i = 0; i < fmt_->nb_streams; ++i)
        fmt_->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVCodecParameters* par = fmt_->streams[stream]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO) return;
    const AVCodec* decoder = av_->avcodec_find_decoder(par->codec_id);
    if (!decoder) return;
    codec_ = av_->avcodec_alloc_context3(decoder);
    if (!codec_ || av_->avcodec_parameters_to_context(codec_, par) < 0) return;
    codec_->thread_count = 1;  // one picture at a time: threads would only add start-up
    codec_->pkt_timebase = fmt_->streams[stream]->time_base;
    if (av_->avcodec_open2(codec_, decoder, nullptr) < 0) return;
    packet_ = av_->av_packet_alloc();
    frame_ = av_->av_frame_alloc();
    if (packet_ && frame_) stream_ = stream;
}

KeyframeReader::~KeyframeReader()
{
    if (!av_) return;
    if (frame_) av_->av_frame_free(&frame_);
    if (packet_) av_->av_packet_free(&packet_);
    if (codec_) av_->avcodec_free_context(&codec_);
    if (fmt_) av_->avformat_close_input(&fmt_);
}

int64_t KeyframeReader::FindNear(double fraction)
{
    if (found_) av_->av_packet_unref(packet_);
    found_ = false;
    if (stream_ < 0) return AV_NOPTS_VALUE;
    const AVStream* st = fmt_->streams[stream_];
    if (st->time_base.num <= 0 || st->time_base.den <= 0) return NotFound();
    const double start = st->start_time != AV_NOPTS_VALUE ? double(st->start_time) : 0.0;
    double duration = st->duration != AV_NOPTS_VALUE && st->duration > 0 ? double(st->duration) : 0.0;
    if (duration <= 0.0 && fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0)
        duration = double(fmt_->duration) / AV_TIME_BASE * st->time_base.den / st->time_base.num;
    if (duration <= 0.0) return NotFound();
    const auto target = int64_t(start + duration * std::min(1.0, std::max(0.0, fraction)));
    // A search of timestamps can land behind the last keyframe: it steps back, one second
    // first, then twice as far each time.
    const int64_t second = std::max<int64_t>(1, st->time_base.den / st->time_base.num);
    for (int64_t back = 0;; back = back ? 2 * back : second) {
        const int64_t at = std::max(int64_t(start), target - back);
        if (av_->av_seek_frame(fmt_, stream_, at, AVSEEK_FLAG_BACKWARD) < 0) return NotFound();
        for (int read = 0; !found_ && read < packetLimit_;) {
            if (av_->av_read_frame(fmt_, packet_) < 0) break;
            if (packet_->stream_index == stream_) {
                ++read;
                found_ = (packet_->flags & AV_PKT_FLAG_KEY) && packet_->pts != AV_NOPTS_VALUE;
            }
            if (!found_) av_->av_packet_unref(packet_);
        }
        if (found_) return packet_->pts;
        if (at <= int64_t(start)) return NotFound();
    }
}

const AVFrame* KeyframeReader::DecodeFound()
{
    if (stream_ < 0 || !found_) return Decline();
    found_ = false;
    const int64_t pts = packet_->pts;
    const AVFrame* f = DecodeAlone();
    if (!f) return Decline();
    frame_->pts = pts;
    return f;
}

const AVFrame* KeyframeReader::DecodeAlone()
{
    av_->avcodec_flush_buffers(codec_);
    const int sent = av_->avcodec_send_packet(codec_, packet_);
    av_->av_packet_unref(packet_);
    if (sent < 0 || av_->avcodec_send_packet(codec_, nullptr) < 0) return nullptr;
    av_->av_frame_unref(frame_);
    if (av_->avcodec_receive_frame(codec_, frame_) < 0) return nullptr;
    // An interlaced keyframe may be coded as two field pictures, each a packet of its own.
    // Decoded alone, MPEG-2's first field gives no picture (its decoder waits for both), and
    // H.264's is given with its lines repeated for the missing field: as good as the frame
    // for finding black bars, and the same picture each time.
    if (!frame_->data[0] || frame_->width <= 0 || frame_->height <= 0) return nullptr;
    return frame_;
}

const AVFrame* KeyframeReader::Decline()
{
    stream_ = -1;
    return nullptr;
}

int64_t KeyframeReader::NotFound()
{
    Decline();
    return AV_NOPTS_VALUE;
}

}  // namespace fw::decode
