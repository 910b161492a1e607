#include "decode/linear_pass.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "decode/error.h"
#include "decode/ffms_handles.h"
#include "decode/index_build.h"

namespace fw::decode {

namespace {

// How far the indexer may read ahead of the decoder: what the page cache is sure to keep
// until the decoder gets there.
constexpr int64_t kReadAhead = int64_t(64) << 20;

// The decoder's place in the file as the indexing thread waits for it. The two fields are
// atomic so that the indexer's predicate never reads a torn value; the mutex orders a change
// against the indexer's going to sleep, so that no wake-up is lost.
struct Pace {
    std::mutex mutex;
    std::condition_variable moved;
    std::atomic<int64_t> decoderAt{0};  // byte offset of the last packet decoded; INT64_MAX: no limit
    std::atomic<bool> stop{false};      // the pass is abandoned: the indexer stops too

    void Advance(int64_t pos)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // A packet without a position leaves nothing to pace by.
            decoderAt = pos < 0 ? INT64_MAX : std::max(decoderAt.load(), pos);
        }
        moved.notify_all();
    }
    void Release(bool abandon)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            decoderAt = INT64_MAX;
            if (abandon) stop = true;
        }
        moved.notify_all();
    }
    // The indexer at `done` bytes: waits until it may read on; false when it is to stop.
    bool MayRead(int64_t done)
    {
        std::unique_lock<std::mutex> lock(mutex);
        moved.wait(lock, [&] {
            const int64_t at = decoderAt.load();
            return stop.load() || at == INT64_MAX || done <= at + kReadAhead;
        });
        return !stop;
    }
};

// Stops and joins the indexing thread on every way out of Run.
class Joiner {
public:
    Joiner(std::thread& t, Pace& pace) : t_(t), pace_(pace) {}
    ~Joiner()
    {
        if (!t_.joinable()) return;
        pace_.Release(true);
        t_.join();
    }
    Joiner(const Joiner&) = delete;
    Joiner& operator=(const Joiner&) = delete;

private:
    std::thread& t_;
    Pace& pace_;
};

}  // namespace

LinearPass::LinearPass(const std::string& path, int threads) : path_(path)
{
    av_ = &Libav();
    AVFormatContext* raw = nullptr;
    if (av_->avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        throw Error(fw::ErrorKind::CannotOpen, {path, fw::Error(fw::ErrorKind::NotAMediaFile, {})});
    fmt_ = raw;
    const std::string format = fmt_->iformat && fmt_->iformat->name ? fmt_->iformat->name : "";
    // Program streams name their streams only as they come; both kinds of stream are probed
    // as FFMS2 probes them, so the streams are numbered alike.
    countsPackets_ = format == "mpeg" || format == "mpegts";
    if (countsPackets_ && av_->avformat_find_stream_info(fmt_, nullptr) < 0) {
        Close();
        throw Error(fw::ErrorKind::CannotOpen, {path, fw::Error(fw::ErrorKind::NotAMediaFile, {})});
    }
    for (unsigned i = 0; i < fmt_->nb_streams && stream_ < 0; ++i) {
        const AVStream* st = fmt_->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            stream_ = int(i);
    }
    if (stream_ < 0) {
        Close();
        throw Error(fw::ErrorKind::CannotOpen, {path, fw::Error(fw::ErrorKind::NoVideoStream, {})});
    }
    for (unsigned i = 0; i < fmt_->nb_streams; ++i)
        fmt_->streams[i]->discard = int(i) == stream_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVCodecParameters* par = fmt_->streams[stream_]->codecpar;
    const AVCodec* decoder = av_->avcodec_find_decoder(par->codec_id);
    codec_ = decoder ? av_->avcodec_alloc_context3(decoder) : nullptr;
    packet_ = av_->av_packet_alloc();
    frame_ = av_->av_frame_alloc();
    bool opened = codec_ && packet_ && frame_ && av_->avcodec_parameters_to_context(codec_, par) >= 0;
    if (opened) {
        codec_->thread_count = std::max(1, threads);
        codec_->pkt_timebase = fmt_->streams[stream_]->time_base;
        opened = av_->avcodec_open2(codec_, decoder, nullptr) >= 0;
    }
    if (!opened) {
        Close();
        throw Error(fw::ErrorKind::CannotOpen, {path, fw::Error(fw::ErrorKind::NoDecoderForVideo, {})});
    }
}

LinearPass::~LinearPass() { Close(); }

void LinearPass::Close()
{
    if (frame_) av_->av_frame_free(&frame_);
    if (packet_) av_->av_packet_free(&packet_);
    if (codec_) av_->avcodec_free_context(&codec_);
    if (fmt_) av_->avformat_close_input(&fmt_);
}

AVRational LinearPass::TimeBase() const { return fmt_->streams[stream_]->time_base; }

AVCodecID LinearPass::Codec() const { return fmt_->streams[stream_]->codecpar->codec_id; }

int64_t LinearPass::PictureEstimate() const
{
    const AVStream* st = fmt_->streams[stream_];
    if (st->nb_frames > 0) return st->nb_frames;
    const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) return 0;
    double seconds = 0.0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0 && st->time_base.den > 0)
        seconds = double(st->duration) * st->time_base.num / st->time_base.den;
    else if (fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0)
        seconds = double(fmt_->duration) / AV_TIME_BASE;
    return int64_t(seconds * rate.num / rate.den + 0.5);
}

LinearPass::Outcome LinearPass::Run(const PictureSink& sink)
{
    Ffms();  // loaded here, not raced for by the two threads
    Outcome out;
    Pace pace;
    CachedIndex built;
    std::exception_ptr indexFailure;
    std::thread indexer([&] {
        try {
            built = BuildIndex(path_, false, [&pace](int64_t done, int64_t) { return pace.MayRead(done); });
        } catch (...) {
            indexFailure = std::current_exception();
        }
    });
    Joiner joiner(indexer, pace);

    // Where FFMS2 counts packets, a picture the decoder never gives shifts its numbering: the
    // presentation timestamps of the packets sent and not yet given, to see such a picture as
    // soon as a later one comes out (pictures come out in presentation order). Given up when
    // a packet or picture has none.
    std::priority_queue<int64_t, std::vector<int64_t>, std::greater<>> waiting;
    bool watching = countsPackets_;
    auto skipped = [&](int64_t pts) {
        if (!watching) return false;
        if (pts == AV_NOPTS_VALUE) {
            watching = false;
            return false;
        }
        if (!waiting.empty() && waiting.top() < pts) return true;
        if (!waiting.empty() && waiting.top() == pts) waiting.pop();
        return false;
    };

    // Hands out every picture the decoder has ready; false when decoding is to stop.
    auto receive = [&]() {
        for (;;) {
            const int r = av_->avcodec_receive_frame(codec_, frame_);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) {
                out.stopped = "the decoder failed";
                return false;
            }
            if ((frame_->flags & AV_FRAME_FLAG_CORRUPT) || frame_->decode_error_flags != 0) {
                out.stopped = "a damaged picture";
                av_->av_frame_unref(frame_);
                return false;
            }
            if (skipped(frame_->pts)) {
                out.stopped = "a picture the decoder skipped";
                av_->av_frame_unref(frame_);
                return false;
            }
            DecodedPicture pic;
            pic.plane0 = frame_->data[0];
            pic.pitch = frame_->linesize[0];
            pic.width = frame_->width;
            pic.height = frame_->height;
            pic.pixelFormat = frame_->format;
            pic.pts = frame_->pts;
            const bool more = sink(pic);
            av_->av_frame_unref(frame_);
            if (!more) {
                out.stopped = "a picture the caller declined";
                return false;
            }
        }
    };

    bool decoding = true;
    while (decoding) {
        const int r = av_->av_read_frame(fmt_, packet_);
        if (r == AVERROR_EOF) break;
        if (r < 0) {
            out.stopped = "a read error";
            decoding = false;
            break;
        }
        if (packet_->stream_index != stream_) {
            av_->av_packet_unref(packet_);
            continue;
        }
        pace.Advance(packet_->pos);
        out.packetDts.push_back(packet_->dts);
        if (watching && packet_->pts == AV_NOPTS_VALUE) watching = false;
        if (watching) waiting.push(packet_->pts);
        int sent = av_->avcodec_send_packet(codec_, packet_);
        while (sent == AVERROR(EAGAIN) && decoding) {
            decoding = receive();
            if (decoding) sent = av_->avcodec_send_packet(codec_, packet_);
        }
        av_->av_packet_unref(packet_);
        if (!decoding) break;
        if (sent < 0) {
            out.stopped = "a packet the decoder rejected";
            decoding = false;
            break;
        }
        decoding = receive();
    }
    if (decoding) {
        decoding = av_->avcodec_send_packet(codec_, nullptr) >= 0 && receive();
        if (decoding) out.complete = true;
        else if (out.stopped.empty()) out.stopped = "the decoder failed at the end";
    }
    // The indexer reads the rest alone; what it throws reaches the caller.
    pace.Release(false);
    indexer.join();
    if (indexFailure) std::rethrow_exception(indexFailure);
    out.index = std::move(built);
    return out;
}

}  // namespace fw::decode
