#include "decode/keyframe_reader.h"

#include <algorithm>

#include "decode/error.h"

namespace fw::decode {

namespace {

// Both containers seek by their own index of keyframes, so the keyframe is the first picture
// read or very near it; past this many pictures it is taken to be missing.
constexpr int kPacketLimit = 32;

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
    // Only containers that describe their streams in a header and give each picture its
    // presentation timestamp, as FFMS2's index has it. Program and transport streams would
    // need probing, and FFMS2 numbers their pictures by decoding timestamps.
    if (format.find("matroska") == std::string::npos && format.find("mp4") == std::string::npos) return;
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

const AVFrame* KeyframeReader::Read(int64_t pts, int width, int height, int pixelFormat)
{
    if (stream_ < 0 || pts == AV_NOPTS_VALUE) return nullptr;
    if (av_->av_seek_frame(fmt_, stream_, pts, AVSEEK_FLAG_BACKWARD) < 0) return Decline();
    bool found = false;
    for (int read = 0; !found && read < kPacketLimit;) {
        if (av_->av_read_frame(fmt_, packet_) < 0) break;
        if (packet_->stream_index == stream_) {
            ++read;
            found = packet_->pts == pts && (packet_->flags & AV_PKT_FLAG_KEY);
            // Packets come in decoding order, and none decoded after the keyframe is
            // decoded before the keyframe is shown.
            if (!found && packet_->dts != AV_NOPTS_VALUE && packet_->dts > pts) read = kPacketLimit;
        }
        if (!found) av_->av_packet_unref(packet_);
    }
    if (!found) return Decline();
    const AVFrame* f = DecodeAlone();
    if (!f || f->width != width || f->height != height || f->format != pixelFormat) return Decline();
    return f;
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
    if (av_->av_seek_frame(fmt_, stream_, target, AVSEEK_FLAG_BACKWARD) < 0) return NotFound();
    for (int read = 0; !found_ && read < kPacketLimit;) {
        if (av_->av_read_frame(fmt_, packet_) < 0) break;
        if (packet_->stream_index == stream_) {
            ++read;
            found_ = (packet_->flags & AV_PKT_FLAG_KEY) && packet_->pts != AV_NOPTS_VALUE;
        }
        if (!found_) av_->av_packet_unref(packet_);
    }
    if (!found_) return NotFound();
    return packet_->pts;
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
#ifdef AV_FRAME_FLAG_INTERLACED
    const bool interlaced = (frame_->flags & AV_FRAME_FLAG_INTERLACED) != 0;
#else
    const bool interlaced = frame_->interlaced_frame != 0;
#endif
    // A field picture's packet holds one field: decoded alone it is half a frame.
    if (interlaced || !frame_->data[0] || frame_->width <= 0 || frame_->height <= 0) return nullptr;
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
