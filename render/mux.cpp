#include "render/mux.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "base/atomicfile.h"
#include "render/tracksamples.h"

namespace {

struct InputClose {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
// The output context and the file it writes through.
struct OutputFree {
    void operator()(AVFormatContext* c) const
    {
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};

std::string AvText(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

// What fails here, with its kind (base/error.h).
using Failure = fw::Error;
using fw::ErrorKind;

// Throws the failure of kind `step`, `values` and then libav's reason, when `rc` is an error.
int Check(int rc, ErrorKind step, std::vector<fw::Error::Value> values = {})
{
    if (rc < 0) {
        values.emplace_back(AvText(rc));
        throw Failure(step, std::move(values));
    }
    return rc;
}

// Seconds with three decimals and a point, whatever the locale.
std::string Seconds(double s)
{
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, s, std::chars_format::fixed, 3);
    return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

const char* KindName(AVMediaType type)
{
    switch (type) {
    case AVMEDIA_TYPE_AUDIO: return "audio";
    case AVMEDIA_TYPE_SUBTITLE: return "subtitle";
    case AVMEDIA_TYPE_VIDEO: return "video";
    case AVMEDIA_TYPE_ATTACHMENT: return "attachment";
    default: return "data";
    }
}

// The first error libav logs about one input while it is read. Demuxers report damage they
// read past only on the log and end with a clean end of file all the same: Matroska cut off
// inside a cluster ("File ended prematurely"), bytes skipped to find the next element.
// The log callback is installed once for the process and hands every message on to libav's
// own printing unchanged; nothing else in a process that links this folder sets one (the
// player, which runs libmpv's, does not link it). Messages are matched by the logging
// context's address, which is never dereferenced, so a context freed while watched is harmless.
class DemuxErrors {
public:
    DemuxErrors()
    {
        static std::once_flag installed;
        std::call_once(installed, [] { av_log_set_callback(&DemuxErrors::Log); });
    }
    ~DemuxErrors()
    {
        const std::lock_guard<std::mutex> lock(Mutex());
        auto& all = Watched();
        for (size_t i = 0; i < all.size();)
            if (all[i].watcher == this) all.erase(all.begin() + std::ptrdiff_t(i));
            else ++i;
    }
    DemuxErrors(const DemuxErrors&) = delete;
    DemuxErrors& operator=(const DemuxErrors&) = delete;

    // Counts errors logged with `context` (a format context or its I/O context) from now on.
    void Watch(const void* context)
    {
        const std::lock_guard<std::mutex> lock(Mutex());
        Watched().push_back({context, this});
    }
    // The first error's text; empty while there was none.
    std::string First() const
    {
        const std::lock_guard<std::mutex> lock(Mutex());
        return first_;
    }

private:
    struct Entry {
        const void* context;
        DemuxErrors* watcher;
    };
    static std::mutex& Mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<Entry>& Watched()
    {
        static std::vector<Entry> all;
        return all;
    }
    static void Log(void* avcl, int level, const char* fmt, va_list vl)
    {
        if (level <= AV_LOG_ERROR && avcl) {
            va_list copy;
            va_copy(copy, vl);
            {
                const std::lock_guard<std::mutex> lock(Mutex());
                for (const Entry& e : Watched()) {
                    if (e.context != avcl || !e.watcher->first_.empty()) continue;
                    char text[512];
                    const int n = std::vsnprintf(text, sizeof text, fmt, copy);
                    std::string line = n > 0 ? std::string(text) : std::string("an unnamed error");
                    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
                    e.watcher->first_ = line.empty() ? std::string("an unnamed error") : line;
                    break;
                }
            }
            va_end(copy);
        }
        av_log_default_callback(avcl, level, fmt, vl);
    }

    std::string first_;
};

// The merged track's encoder and where its samples come from.
class TrackEncoder {
public:
    TrackEncoder(TrackSamples& samples, AVFormatContext* out, int64_t startPts)
        : samples_(samples), out_(out), nextPts_(startPts)
    {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FLAC);
        if (!codec) throw Failure(ErrorKind::NoFlacEncoder, {});
        enc_.reset(avcodec_alloc_context3(codec));
        if (!enc_) throw Failure(ErrorKind::OutOfMemorySentence, {});
        wide_ = samples.Bits() > 16;
        enc_->sample_fmt = wide_ ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
        enc_->bits_per_raw_sample = wide_ ? 24 : 16;
        enc_->sample_rate = samples.SampleRate();
        av_channel_layout_default(&enc_->ch_layout, samples.Channels());
        enc_->time_base = AVRational{1, samples.SampleRate()};
        if (out->oformat->flags & AVFMT_GLOBALHEADER) enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        Check(avcodec_open2(enc_.get(), codec, nullptr), ErrorKind::FlacEncoderRefuses);
        frameSize_ = enc_->frame_size > 0 ? enc_->frame_size : 4096;
        buffer_.resize(size_t(frameSize_) * size_t(samples.Channels()));
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        if (!frame_ || !packet_) throw Failure(ErrorKind::OutOfMemorySentence, {});
    }

    AVCodecContext* context() const { return enc_.get(); }
    void SetStream(int index) { stream_ = index; }
    bool Done() const { return done_; }
    // Where the next frame starts, in AV_TIME_BASE units.
    int64_t NextTime() const { return av_rescale_q(nextPts_, enc_->time_base, AV_TIME_BASE_Q); }

    // Encodes the next frame of samples and writes what the encoder gives; at the end of
    // the track drains the encoder and marks it done.
    void EncodeNext()
    {
        std::string why;
        const int64_t got = samples_.Read(buffer_.data(), frameSize_, &why);
        if (got < 0) throw samples_.Failure() ? *samples_.Failure() : Failure(why);
        if (got == 0) {
            Check(avcodec_send_frame(enc_.get(), nullptr), ErrorKind::FlacEncoderFailed);
            Drain();
            done_ = true;
            return;
        }
        av_frame_unref(frame_.get());
        frame_->nb_samples = int(got);
        frame_->format = enc_->sample_fmt;
        frame_->sample_rate = enc_->sample_rate;
        Check(av_channel_layout_copy(&frame_->ch_layout, &enc_->ch_layout), ErrorKind::OutOfMemoryBecause);
        Check(av_frame_get_buffer(frame_.get(), 0), ErrorKind::OutOfMemoryBecause);
        const size_t n = size_t(got) * size_t(samples_.Channels());
        if (wide_) {
            // 24-bit values, left-aligned in 32 bits as the encoder takes them.
            auto* d = reinterpret_cast<int32_t*>(frame_->data[0]);
            for (size_t i = 0; i < n; ++i) d[i] = int32_t(uint32_t(buffer_[i]) << 8);
        } else {
            const int shift = 16 - samples_.Bits();
            auto* d = reinterpret_cast<int16_t*>(frame_->data[0]);
            for (size_t i = 0; i < n; ++i) d[i] = int16_t(uint16_t(uint32_t(buffer_[i]) << shift));
        }
        frame_->pts = nextPts_;
        nextPts_ += got;
        Check(avcodec_send_frame(enc_.get(), frame_.get()), ErrorKind::FlacEncoderFailed);
        Drain();
    }

private:
    void Drain()
    {
        for (;;) {
            const int rc = avcodec_receive_packet(enc_.get(), packet_.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            Check(rc, ErrorKind::FlacEncoderFailed);
            packet_->stream_index = stream_;
            av_packet_rescale_ts(packet_.get(), enc_->time_base, out_->streams[stream_]->time_base);
            Check(av_interleaved_write_frame(out_, packet_.get()), ErrorKind::CannotWriteTheOutput);
        }
    }

    TrackSamples& samples_;
    AVFormatContext* out_;
    std::unique_ptr<AVCodecContext, CodecFree> enc_;
    std::unique_ptr<AVFrame, FrameFree> frame_;
    std::unique_ptr<AVPacket, PacketFree> packet_;
    std::vector<int32_t> buffer_;
    int frameSize_ = 0;
    int stream_ = 0;
    int64_t nextPts_ = 0;
    bool wide_ = false;
    bool done_ = false;
};

// A Matroska attachment holds a file: its name, its MIME type and its bytes. The demuxer
// gives an attached font as an attachment stream (its bytes the extradata) and an attached
// picture as a video stream with one packet (Matroska's cover art, MP4's and ID3's too);
// the muxer writes a stream of either kind as a video track, so a picture is written back
// as an attachment. Without a name or a type the muxer would refuse the whole file, so such
// a stream is left out with a note instead.
void CopyAttachment(const AVStream* is, AVFormatContext* out, unsigned index, std::vector<std::string>& notes)
{
    const AVCodecParameters* par = is->codecpar;
    const bool picture = (is->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    const uint8_t* data = picture ? is->attached_pic.data : par->extradata;
    const int size = picture ? is->attached_pic.size : par->extradata_size;
    const AVDictionaryEntry* name = av_dict_get(is->metadata, "filename", nullptr, 0);
    const AVDictionaryEntry* mime = av_dict_get(is->metadata, "mimetype", nullptr, 0);
    std::string mimeType = mime && *mime->value ? mime->value : "";
    if (mimeType.empty()) {
        const AVCodecDescriptor* d = avcodec_descriptor_get(par->codec_id);
        if (d && d->mime_types && d->mime_types[0]) mimeType = d->mime_types[0];
    }
    std::string fileName = name && *name->value ? name->value : "";
    if (fileName.empty() && picture)
        fileName = mimeType == "image/png" ? "cover.png" : mimeType == "image/jpeg" ? "cover.jpg" : "";
    const std::string what = "Stream " + std::to_string(index) + " (" + (picture ? "attached picture" : "attachment") + ")";
    if (!data || size <= 0) {
        notes.push_back(what + " is left out: it holds no data.");
        return;
    }
    if (fileName.empty() || mimeType.empty()) {
        notes.push_back(what + " is left out: it has no " + (fileName.empty() ? "file name" : "MIME type") + ".");
        return;
    }
    AVStream* os = avformat_new_stream(out, nullptr);
    if (!os) throw Failure(ErrorKind::OutOfMemorySentence, {});
    os->codecpar->codec_type = AVMEDIA_TYPE_ATTACHMENT;
    os->codecpar->codec_id = par->codec_id;
    os->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!os->codecpar->extradata) throw Failure(ErrorKind::OutOfMemorySentence, {});
    std::memcpy(os->codecpar->extradata, data, size_t(size));
    os->codecpar->extradata_size = size;
    Check(av_dict_copy(&os->metadata, is->metadata, 0), ErrorKind::OutOfMemoryBecause);
    Check(av_dict_set(&os->metadata, "filename", fileName.c_str(), 0), ErrorKind::OutOfMemoryBecause);
    Check(av_dict_set(&os->metadata, "mimetype", mimeType.c_str(), 0), ErrorKind::OutOfMemoryBecause);
}

void Mux(const MuxRequest& r, const std::function<void(int)>& progress, const std::atomic<bool>* cancel,
         MuxResult& result)
{
    if (!IsLanguageCode(r.language))
        throw Failure(ErrorKind::BadLanguage, {r.language});
    for (const std::string* in : {&r.video, &r.audio})
        if (fw::SameFilePath(*in, r.output)) throw Failure(ErrorKind::OutputIsAnInput, {r.output});

    // Containers like Matroska give only presentation times for the first pictures of a
    // stream with B-frames; libavformat derives their decoding times for the interleaving
    // (Matroska stores none) and warns about each file. Errors still reach standard error.
    if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);

    for (const auto& [path, kind] : {std::pair{&r.video, ErrorKind::VideoNotRegularFile},
                                     std::pair{&r.audio, ErrorKind::TrackNotRegularFile}}) {
        std::error_code ec;
        if (std::filesystem::exists(*path, ec) && !std::filesystem::is_regular_file(*path, ec))
            throw Failure(kind, {*path});
    }
    TrackSamples samples;
    std::string why;
    if (!samples.Open(r.audio, &why)) throw samples.Failure() ? *samples.Failure() : Failure(why);
    if (samples.Frames() <= 0) throw Failure(ErrorKind::TrackHoldsNoSamples, {r.audio});
    if (samples.Channels() > 8)
        throw Failure(ErrorKind::FlacTooManyChannels, {samples.Channels()});

    DemuxErrors damage;
    AVFormatContext* rawIn = avformat_alloc_context();
    if (!rawIn) throw Failure(ErrorKind::OutOfMemorySentence, {});
    damage.Watch(rawIn);
    // On failure avformat_open_input frees the context itself.
    Check(avformat_open_input(&rawIn, r.video.c_str(), nullptr, nullptr), ErrorKind::CannotOpenTheVideo, {r.video});
    const std::unique_ptr<AVFormatContext, InputClose> in(rawIn);
    if (in->pb) damage.Watch(in->pb);
    auto refuseDamage = [&] {
        std::string first = damage.First();
        if (first.empty() && in->pb && in->pb->error < 0 && in->pb->error != AVERROR_EOF)
            first = AvText(in->pb->error);
        if (!first.empty())
            throw Failure(ErrorKind::VideoDamaged, {r.video, first});
    };
    Check(avformat_find_stream_info(in.get(), nullptr), ErrorKind::CannotReadStreams, {r.video});
    refuseDamage();

    fw::PendingFile part(r.output);
    if (part.Error()) throw fw::FileWriteFailure(r.output, part.Error());
    // libavformat opens the pending file by a path of this process's own (it may have no
    // name yet) and writes it through a descriptor of its own.
    const std::string partPath = part.ReadPath();
    AVFormatContext* rawOut = nullptr;
    Check(avformat_alloc_output_context2(&rawOut, nullptr, "matroska", partPath.c_str()), ErrorKind::CannotMakeMatroska);
    const std::unique_ptr<AVFormatContext, OutputFree> out(rawOut);

    // Which output stream each input stream goes to (-1: left out), in the output's order.
    std::vector<int> map(in->nb_streams, -1);
    int firstVideo = -1;
    auto copyStream = [&](unsigned i) {
        const AVStream* is = in->streams[i];
        const AVCodecParameters* par = is->codecpar;
        if (avformat_query_codec(out->oformat, par->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
            if (par->codec_type == AVMEDIA_TYPE_VIDEO)
                throw Failure(ErrorKind::MatroskaCannotHoldCodec, {avcodec_get_name(par->codec_id)});
            result.notes.push_back("Stream " + std::to_string(i) + " (" + KindName(par->codec_type) + ", " +
                                   avcodec_get_name(par->codec_id) + ") is left out: Matroska cannot hold it.");
            return;
        }
        AVStream* os = avformat_new_stream(out.get(), nullptr);
        if (!os) throw Failure(ErrorKind::OutOfMemorySentence, {});
        Check(avcodec_parameters_copy(os->codecpar, par), ErrorKind::CannotCopyStream);
        os->codecpar->codec_tag = 0;  // the tags of the source container mean nothing here
        os->time_base = is->time_base;
        os->avg_frame_rate = is->avg_frame_rate;
        os->r_frame_rate = is->r_frame_rate;
        os->sample_aspect_ratio = is->sample_aspect_ratio;
        os->disposition = is->disposition;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO) os->disposition &= ~AV_DISPOSITION_DEFAULT;
        Check(av_dict_copy(&os->metadata, is->metadata, 0), ErrorKind::OutOfMemoryBecause);
        map[i] = os->index;
    };
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* is = in->streams[i];
        if (is->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (is->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
        if (firstVideo < 0) firstVideo = int(i);
        copyStream(i);
    }
    if (firstVideo < 0) throw Failure(ErrorKind::FileHasNoVideoStream, {r.video});

    // The file is shifted so its earliest stream starts at 0; the track starts with the
    // first picture, which may come later (B-frames, a transport stream's audio first).
    const int64_t shift = in->start_time != AV_NOPTS_VALUE ? in->start_time : 0;
    const AVStream* video = in->streams[firstVideo];
    int64_t trackStart = 0;
    if (video->start_time != AV_NOPTS_VALUE) {
        trackStart = av_rescale_q(video->start_time, video->time_base, AV_TIME_BASE_Q) - shift;
        if (trackStart < 0) trackStart = 0;
    }

    TrackEncoder track(samples, out.get(), av_rescale_q(trackStart, AV_TIME_BASE_Q, AVRational{1, samples.SampleRate()}));
    AVStream* ts = avformat_new_stream(out.get(), nullptr);
    if (!ts) throw Failure(ErrorKind::OutOfMemorySentence, {});
    Check(avcodec_parameters_from_context(ts->codecpar, track.context()), ErrorKind::CannotDescribeTrack);
    ts->time_base = track.context()->time_base;
    ts->disposition = AV_DISPOSITION_DEFAULT;
    Check(av_dict_set(&ts->metadata, "language", r.language.c_str(), 0), ErrorKind::OutOfMemoryBecause);
    if (!r.title.empty()) Check(av_dict_set(&ts->metadata, "title", r.title.c_str(), 0), ErrorKind::OutOfMemoryBecause);
    track.SetStream(ts->index);

    if (r.keepTracks) {
        for (unsigned i = 0; i < in->nb_streams; ++i) {
            const AVMediaType type = in->streams[i]->codecpar->codec_type;
            if (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE) copyStream(i);
        }
        for (unsigned i = 0; i < in->nb_streams; ++i) {
            const AVStream* is = in->streams[i];
            if (is->codecpar->codec_type == AVMEDIA_TYPE_ATTACHMENT || (is->disposition & AV_DISPOSITION_ATTACHED_PIC))
                CopyAttachment(is, out.get(), i, result.notes);
        }
    }
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* is = in->streams[i];
        const AVMediaType type = is->codecpar->codec_type;
        // Attachments left out when kept have their note already.
        if (map[i] >= 0 || type == AVMEDIA_TYPE_ATTACHMENT || (is->disposition & AV_DISPOSITION_ATTACHED_PIC) ||
            (!r.keepTracks && (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE)))
            continue;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE)
            result.notes.push_back("Stream " + std::to_string(i) + " (" + KindName(type) + ") is left out.");
    }
    Check(av_dict_copy(&out->metadata, in->metadata, 0), ErrorKind::OutOfMemoryBecause);

    Check(avio_open(&out->pb, partPath.c_str(), AVIO_FLAG_WRITE), ErrorKind::CannotWriteFile, {r.output});
    Check(avformat_write_header(out.get(), nullptr), ErrorKind::CannotWriteMatroskaHeader);

    const int64_t duration = in->duration > 0 ? in->duration : 0;
    int lastPercent = -1;
    auto report = [&](int percent) {
        if (percent > 100) percent = 100;
        if (percent <= lastPercent) return;
        lastPercent = percent;
        if (progress) progress(percent);
    };
    report(0);

    const std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet) throw Failure(ErrorKind::OutOfMemorySentence, {});
    int64_t pictures = 0;                  // packets of the first video stream
    int64_t picturesEnd = AV_NOPTS_VALUE;  // where its last one ends, in AV_TIME_BASE after the shift
    for (;;) {
        if (cancel && cancel->load()) throw Failure(ErrorKind::Cancelled, {});
        const int rc = av_read_frame(in.get(), packet.get());
        refuseDamage();
        if (rc == AVERROR_EOF) break;
        Check(rc, ErrorKind::CannotReadTheVideo, {r.video});
        const int o = packet->stream_index >= 0 && unsigned(packet->stream_index) < map.size() ? map[size_t(packet->stream_index)] : -1;
        if (o < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        const AVRational itb = in->streams[packet->stream_index]->time_base;
        const int64_t shiftHere = av_rescale_q(shift, AV_TIME_BASE_Q, itb);
        if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shiftHere;
        if (packet->dts != AV_NOPTS_VALUE) packet->dts -= shiftHere;
        if (packet->stream_index == firstVideo) {
            ++pictures;
            const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (at != AV_NOPTS_VALUE) {
                const int64_t end = av_rescale_q(at + std::max<int64_t>(packet->duration, 0), itb, AV_TIME_BASE_Q);
                if (picturesEnd == AV_NOPTS_VALUE || end > picturesEnd) picturesEnd = end;
            }
        }
        const int64_t when = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        if (when != AV_NOPTS_VALUE) {
            const int64_t t = av_rescale_q(when, itb, AV_TIME_BASE_Q);
            while (!track.Done() && track.NextTime() <= t) track.EncodeNext();
            if (duration > 0 && t > 0) report(int(av_rescale(t, 100, duration)));
        }
        av_packet_rescale_ts(packet.get(), itb, out->streams[o]->time_base);
        packet->stream_index = o;
        packet->pos = -1;
        Check(av_interleaved_write_frame(out.get(), packet.get()), ErrorKind::CannotWriteTheOutput);
    }
    if (pictures == 0) throw Failure(ErrorKind::VideoHoldsNoPictures, {r.video});
    // The track against the pictures it is to play with, from the first picture on.
    if (!r.allowLengthMismatch && picturesEnd != AV_NOPTS_VALUE) {
        const double picturesSeconds = double(picturesEnd - trackStart) / AV_TIME_BASE;
        const double trackSeconds = double(samples.Frames()) / samples.SampleRate();
        if (std::fabs(trackSeconds - picturesSeconds) > 1.0)
            throw Failure(ErrorKind::LengthsApart, {Seconds(trackSeconds), Seconds(picturesSeconds)});
    }
    while (!track.Done()) {
        if (cancel && cancel->load()) throw Failure(ErrorKind::Cancelled, {});
        track.EncodeNext();
    }
    Check(av_write_trailer(out.get()), ErrorKind::CannotFinishMatroska);
    Check(avio_closep(&out->pb), ErrorKind::CannotWriteFile, {r.output});
    if (!part.Commit()) throw fw::FileWriteFailure(r.output, part.Error());
    report(100);
    result.rounded = samples.Rounded();
}

}  // namespace

bool IsLanguageCode(const std::string& code)
{
    if (code.size() != 3) return false;
    for (char c : code)
        if (c < 'a' || c > 'z') return false;
    return true;
}

MuxResult MuxTrack(const MuxRequest& request, const std::function<void(int)>& progress, const std::atomic<bool>* cancel)
{
    MuxResult result;
    try {
        Mux(request, progress, cancel, result);
        result.ok = true;
    } catch (const Failure& f) {
        result.error = f.what();
        result.failure = f;
        result.notes.clear();
    } catch (const std::bad_alloc&) {
        result.failure = Failure(ErrorKind::OutOfMemorySentence, {});
        result.error = result.failure->what();
    }
    return result;
}
