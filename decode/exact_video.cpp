#include "decode/exact_video.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "decode/error.h"
#include "decode/ffms_handles.h"

namespace fw::decode {

namespace {

// Seeks that may start earlier before the stream is decoded from its start.
constexpr int kMaxSeekAttempts = 4;
// A seek by timestamp in a demuxer without an index lands on the last packet decoded at or
// before that time; keyframes are decoded a few pictures before they are shown, so such a
// seek aims this many pictures earlier.
constexpr int kReorderMargin = 4;
// Pictures decoded on rather than seeking, even across a keyframe.
constexpr int kForwardReach = 3;

int64_t TimestampOf(const AVFrame* f)
{
    return f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
}

}  // namespace

ExactVideoDecoder::ExactVideoDecoder(const std::string& path, int stream, PictureTable table, int threads)
    : path_(path), stream_(stream), threads_(threads), table_(std::move(table))
{
    for (size_t i = 0; i < table_.pts.size(); ++i) {
        if (table_.pts[i] == AV_NOPTS_VALUE || (i > 0 && table_.pts[i] <= table_.pts[i - 1])) tableUsable_ = false;
    }
    try {
        Open();
    } catch (...) {
        Close();
        throw;
    }
}

ExactVideoDecoder::~ExactVideoDecoder() { Close(); }

void ExactVideoDecoder::Close()
{
    const LibavApi* av = nullptr;
    try {
        av = &Libav();
    } catch (...) {
        return;  // nothing can have been opened
    }
    if (frame_) av->av_frame_free(&frame_);
    if (packet_) av->av_packet_free(&packet_);
    if (codec_) av->avcodec_free_context(&codec_);
    if (fmt_) av->avformat_close_input(&fmt_);
}

namespace {

struct InputCloser {
    void operator()(AVFormatContext* f) const { Libav().avformat_close_input(&f); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;

// Opens `path` with only stream `stream` read. `indexedSeek` tells whether the demuxer
// seeks to keyframes by an index of its own (Matroska/WebM, MP4/MOV).
InputPtr OpenInput(const std::string& path, int stream, fw::ErrorKind failed, bool& indexedSeek)
{
    const LibavApi& av = Libav();
    AVFormatContext* raw = nullptr;
    if (av.avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) throw Error(failed, {path, fw::Error(fw::ErrorKind::ContainerUnreadable, {})});
    InputPtr fmt(raw);
    const std::string format = fmt->iformat && fmt->iformat->name ? fmt->iformat->name : "";
    indexedSeek = format.find("matroska") != std::string::npos || format.find("mp4") != std::string::npos;
    // Streams found while reading (program and transport streams) need probing, as FFMS2
    // did when it numbered them; containers with a header describe them already.
    if (!indexedSeek && av.avformat_find_stream_info(fmt.get(), nullptr) < 0) throw Error(failed, {path, fw::Error(fw::ErrorKind::NoStreamInfo, {})});
    if (stream < 0 || unsigned(stream) >= fmt->nb_streams) throw Error(failed, {path, fw::Error(fw::ErrorKind::StreamGone, {})});
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    return fmt;
}

}  // namespace

bool ScanPictures(const std::string& path, int stream, PictureTable& table)
{
    const LibavApi& av = Libav();
    bool indexedSeek = false;
    InputPtr fmt = OpenInput(path, stream, fw::ErrorKind::CannotReadVideo, indexedSeek);
    AVPacket* packet = av.av_packet_alloc();
    if (!packet) throw Error(fw::ErrorKind::OutOfMemory, {});
    std::vector<std::pair<int64_t, bool>> pictures;
    bool complete = true;
    while (av.av_read_frame(fmt.get(), packet) >= 0) {
        if (packet->stream_index == stream) {
            if (packet->pts == AV_NOPTS_VALUE) complete = false;
            pictures.emplace_back(packet->pts, (packet->flags & AV_PKT_FLAG_KEY) != 0);
        }
        av.av_packet_unref(packet);
    }
    av.av_packet_free(&packet);
    table = {};
    if (!complete || pictures.empty()) return false;
    table.timeBase = fmt->streams[stream]->time_base;
    std::sort(pictures.begin(), pictures.end());
    for (size_t i = 0; i < pictures.size(); ++i) {
        if (i > 0 && pictures[i].first == pictures[i - 1].first) {
            table = {};
            return false;
        }
        table.pts.push_back(pictures[i].first);
        if (pictures[i].second) table.keyframes.push_back(int(i));
    }
    return !table.keyframes.empty();
}

AVRational NominalFrameRate(const std::string& path, int stream, int maxFps)
{
    const LibavApi& av = Libav();
    const fw::ErrorKind failed = fw::ErrorKind::CannotReadVideo;
    AVFormatContext* raw = nullptr;
    if (av.avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) throw Error(failed, {path, fw::Error(fw::ErrorKind::ContainerUnreadable, {})});
    InputPtr fmt(raw);
    // The probe fills in the base rate from the codec's headers, whatever the container.
    if (av.avformat_find_stream_info(fmt.get(), nullptr) < 0) throw Error(failed, {path, fw::Error(fw::ErrorKind::NoStreamInfo, {})});
    if (stream < 0 || unsigned(stream) >= fmt->nb_streams) throw Error(failed, {path, fw::Error(fw::ErrorKind::StreamGone, {})});
    const AVStream* st = fmt->streams[stream];
    // The base rate first: a short file's average comes from the few timestamps there are.
    for (const AVRational r : {st->r_frame_rate, st->avg_frame_rate}) {
        if (r.num > 0 && r.den > 0 && int64_t(r.num) <= int64_t(maxFps) * r.den) return r;
    }
    return {0, 1};
}

void ExactVideoDecoder::Open()
{
    const LibavApi& av = Libav();
    const fw::ErrorKind failed = fw::ErrorKind::CannotOpenVideo;
    fmt_ = OpenInput(path_, stream_, failed, indexedSeek_).release();
    const AVCodecParameters* par = fmt_->streams[stream_]->codecpar;
    const AVCodec* decoder = av.avcodec_find_decoder(par->codec_id);
    if (!decoder) throw Error(failed, {path_, fw::Error(fw::ErrorKind::NoDecoder, {})});
    codec_ = av.avcodec_alloc_context3(decoder);
    if (!codec_ || av.avcodec_parameters_to_context(codec_, par) < 0) throw Error(failed, {path_, fw::Error(fw::ErrorKind::OutOfMemory, {})});
    codec_->thread_count = threads_;
    codec_->pkt_timebase = fmt_->streams[stream_]->time_base;
    if (av.avcodec_open2(codec_, decoder, nullptr) < 0) throw Error(failed, {path_, fw::Error(fw::ErrorKind::DecoderRefuses, {})});
    packet_ = av.av_packet_alloc();
    frame_ = av.av_frame_alloc();
    if (!packet_ || !frame_) throw Error(failed, {path_, fw::Error(fw::ErrorKind::OutOfMemory, {})});
    pos_ = -1;
    counting_ = false;
    needKey_ = false;
    draining_ = false;
}

// Reopening is the one way back to the start that every demuxer supports alike.
void ExactVideoDecoder::Restart()
{
    Close();
    try {
        Open();
    } catch (...) {
        Close();
        throw;
    }
    counting_ = true;
    pos_ = skipped_ - 1;
    ++seeks_;
}

void ExactVideoDecoder::SeekToKeyframe(size_t key)
{
    const LibavApi& av = Libav();
    const int picture = table_.keyframes[key];
    const int64_t ts = table_.pts[size_t(indexedSeek_ ? picture : std::max(0, picture - kReorderMargin))];
    if (av.av_seek_frame(fmt_, stream_, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av.av_seek_frame(fmt_, stream_, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0) {
        Restart();
        return;
    }
    ++seeks_;
    av.avcodec_flush_buffers(codec_);
    pos_ = -1;
    counting_ = false;
    needKey_ = true;
    draining_ = false;
}

bool ExactVideoDecoder::NextFrame()
{
    const LibavApi& av = Libav();
    av.av_frame_unref(frame_);
    int errors = 0;
    for (;;) {
        const int r = av.avcodec_receive_frame(codec_, frame_);
        if (r == 0) {
            ++decoded_;
            return true;
        }
        if (r == AVERROR_EOF) return false;
        if (r != AVERROR(EAGAIN)) {
            // A damaged picture: it is not output, as in a sequential decode.
            if (++errors > 64) return false;
            continue;
        }
        if (draining_) return false;
        for (;;) {
            if (av.av_read_frame(fmt_, packet_) < 0) {
                av.avcodec_send_packet(codec_, nullptr);
                draining_ = true;
                break;
            }
            if (packet_->stream_index != stream_ || (needKey_ && !(packet_->flags & AV_PKT_FLAG_KEY))) {
                av.av_packet_unref(packet_);
                continue;
            }
            needKey_ = false;
            // A packet shown before the wanted picture is not wanted itself; the decoder still
            // decodes it when others refer to it.
            const bool unwanted = wantedPts_ != AV_NOPTS_VALUE && packet_->pts != AV_NOPTS_VALUE &&
                                  packet_->pts < wantedPts_;
            codec_->skip_frame = unwanted ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            av.avcodec_send_packet(codec_, packet_);  // damaged data: the decoder skips it
            av.av_packet_unref(packet_);
            break;
        }
    }
}

int ExactVideoDecoder::Lookup(int64_t pts) const
{
    if (!tableUsable_ || pts == AV_NOPTS_VALUE) return -1;
    const auto it = std::lower_bound(table_.pts.begin(), table_.pts.end(), pts);
    if (it == table_.pts.end() || *it != pts) return -1;
    return int(it - table_.pts.begin());
}

ExactVideoDecoder::Outcome ExactVideoDecoder::DecodeTo(int n)
{
    wantedPts_ = skipUnwanted_ && tableUsable_ && !counting_ ? table_.pts[size_t(n)] : AV_NOPTS_VALUE;
    struct Reset {
        int64_t& pts;
        ~Reset() { pts = AV_NOPTS_VALUE; }
    } reset{wantedPts_};
    while (NextFrame()) {
        const int at = counting_ ? pos_ + 1 : Lookup(TimestampOf(frame_));
        if (at < 0) {
            pos_ = -1;
            return Outcome::Lost;
        }
        pos_ = at;
        if (at == n) return Outcome::Found;
        if (at > n) return Outcome::Passed;
    }
    pos_ = -1;
    return Outcome::End;
}

int ExactVideoDecoder::CountLeadingUndecodable()
{
    const int saved = skipped_;
    skipped_ = 0;
    Restart();
    counting_ = false;
    const bool got = NextFrame();
    skipped_ = saved;
    if (!got) {
        pos_ = -1;
        return -1;
    }
    const int at = Lookup(TimestampOf(frame_));
    // The table's first entry when timestamps do not tell.
    pos_ = at < 0 ? 0 : at;
    counting_ = at < 0;
    return pos_;
}

const AVFrame* ExactVideoDecoder::Picture(int n)
{
    if (n < skipped_ || n >= TableSize())
        throw Error(fw::ErrorKind::NoPictureNumber, {int64_t(n), path_});
    if (!fmt_ || !codec_ || !frame_ || !packet_) Restart();  // an earlier reopening failed
    if (pos_ == n && frame_->buf[0]) return frame_;
    const auto keyAfter = std::upper_bound(table_.keyframes.begin(), table_.keyframes.end(), n);
    long key = long(keyAfter - table_.keyframes.begin()) - 1;
    // Forward within reach: no keyframe to seek to between here and the picture, or the
    // picture so near that decoding on is cheaper than a seek.
    // Draining at the end of the stream, the decoder still holds the last pictures: asking for
    // them one by one decodes on rather than seeking back for each.
    if (pos_ >= 0 && n > pos_ &&
        (counting_ || key < 0 || table_.keyframes[size_t(key)] <= pos_ || n - pos_ <= kForwardReach)) {
        if (DecodeTo(n) == Outcome::Found) return frame_;
    }
    if (tableUsable_) {
        for (int attempt = 0; attempt < kMaxSeekAttempts && key >= 0; ++attempt, --key) {
            SeekToKeyframe(size_t(key));
            if (counting_) break;  // the seek fell back to the start
            if (DecodeTo(n) == Outcome::Found) return frame_;
        }
    }
    if (!counting_ || pos_ >= n) Restart();
    if (DecodeTo(n) == Outcome::Found) return frame_;
    throw Error(fw::ErrorKind::CannotDecodeFrameBare, {int64_t(n - skipped_), path_});
}

}  // namespace fw::decode
