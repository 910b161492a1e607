#include "match/videoprints.h"


#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "decode/error.h"
#include "decode/ffms_handles.h"
#include "decode/ffms_loader.h"
#include "decode/index_build.h"
#include "decode/index_cache.h"
#include "decode/libav_loader.h"

namespace fw::match {

namespace {

using fw::decode::Ffms;

// ---------------------------------------------------------------- cache file

// An entry beside the video's index (decode/index_cache.h), tagged kTag. Its bytes: the layout
// version, the video's size, rate, frame count and active area, the size of one record, the
// records. A version bump (any change to what a print means) makes old entries be recomputed.
constexpr std::string_view kTag = "FWPRINT1";
constexpr uint32_t kLayoutVersion = 2;  // 2: prints from the full-size luma plane
constexpr size_t kRecordSize = 8 + 2 + 1 + 1 + kStoredCells;

class Writer {
public:
    template <class T> void put(T v)
    {
        const auto* b = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), b, b + sizeof v);
    }
    std::vector<uint8_t> bytes;
};

class Reader {
public:
    Reader(const std::vector<uint8_t>& b) : b_(b) {}
    template <class T> bool get(T& v)
    {
        if (b_.size() - pos_ < sizeof v) return false;
        std::memcpy(&v, b_.data() + pos_, sizeof v);
        pos_ += sizeof v;
        return true;
    }
    size_t pos() const { return pos_; }

private:
    const std::vector<uint8_t>& b_;
    size_t pos_ = 0;
};

// The entry at `cachePath`, accepted only when it describes the video as it is now: its
// checksum holds and its rate and frame count are the stream's (`expect`), whatever the
// header claims.
bool LoadCache(const std::string& cachePath, const VideoPrints& expect, VideoPrints& out)
{
    std::vector<uint8_t> bytes;
    if (!fw::decode::LoadSideEntry(cachePath, kTag, bytes)) return false;
    Reader r(bytes);
    uint32_t version = 0, recordSize = 0;
    int32_t frames = 0;
    VideoPrints vp;
    if (!r.get(version) || version != kLayoutVersion || !r.get(vp.width) || !r.get(vp.height) ||
        !r.get(vp.fpsNum) || !r.get(vp.fpsDen) || !r.get(frames) || !r.get(vp.area.left) || !r.get(vp.area.top) ||
        !r.get(vp.area.right) || !r.get(vp.area.bottom) || !r.get(recordSize))
        return false;
    if (recordSize != kRecordSize || frames <= 0 || vp.fpsDen == 0 ||
        bytes.size() - r.pos() != size_t(frames) * kRecordSize)
        return false;
    if (size_t(frames) != expect.frames.size() || vp.fpsNum != expect.fpsNum || vp.fpsDen != expect.fpsDen ||
        vp.width != expect.width || vp.height != expect.height)
        return false;
    vp.frames.resize(size_t(frames));
    for (FramePrint& fp : vp.frames) {
        r.get(fp.hash);
        r.get(fp.spread16);
        r.get(fp.mean);
        r.get(fp.blank);
        for (uint8_t& c : fp.cells) r.get(c);
    }
    out = std::move(vp);
    return true;
}

void StoreCache(const std::string& cachePath, const VideoPrints& vp)
{
    if (cachePath.empty()) return;
    Writer w;
    w.put(kLayoutVersion);
    w.put(vp.width);
    w.put(vp.height);
    w.put(vp.fpsNum);
    w.put(vp.fpsDen);
    w.put(int32_t(vp.frames.size()));
    w.put(vp.area.left);
    w.put(vp.area.top);
    w.put(vp.area.right);
    w.put(vp.area.bottom);
    w.put(uint32_t(kRecordSize));
    w.bytes.reserve(w.bytes.size() + vp.frames.size() * kRecordSize);
    for (const FramePrint& fp : vp.frames) {
        w.put(fp.hash);
        w.put(fp.spread16);
        w.put(fp.mean);
        w.put(fp.blank);
        w.bytes.insert(w.bytes.end(), fp.cells, fp.cells + kStoredCells);
    }
    fw::decode::StoreSideEntry(cachePath, kTag, w.bytes);
}

// ---------------------------------------------------------------- FFMS2

using FfmsErrorInfo = fw::decode::FfmsError;
using IndexPtr = fw::decode::FfmsIndexPtr;
using VideoPtr = fw::decode::FfmsVideoPtr;

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct Cancel {};

using fw::decode::Quoted;

// The video's index: the one the sources keep in the index cache when it is there (the
// editor has opened the file: no pass over it), else a video-only one made here and stored
// there for the sources.
IndexPtr OpenIndex(const std::string& path, const PrintProgress& progress, std::string& format)
{
    // Indexing shows as no frames done yet; it is only asked whether to go on.
    const fw::decode::IndexProgress indexing = [&progress](int64_t, int64_t) { return !progress || progress(0, 0); };
    bool stale = false;
    fw::decode::CachedIndex ci = fw::decode::GetIndex(path, false, stale, indexing);
    // Audio not indexed: a source wanting it indexes anew.
    if (stale) fw::decode::StoreIndexCache(fw::decode::FfmsIndexCachePath(path), ci);
    fw::decode::OpenIndex(path, ci, indexing);
    if (!ci.hasVideoTrack) throw Failure(Quoted(path) + " has no video");
    format = ci.format;
    return std::move(ci.index);
}

// Pictures come in an 8-bit format with luma as plane 0, at their own size, so that nothing
// is scaled and, for the usual formats, nothing converted: the prints read the luma plane
// directly.
VideoPtr OpenVideo(const std::string& path, FFMS_Index* index, int track, int threads, int seekMode)
{
    FfmsErrorInfo err;
    VideoPtr v(Ffms().FFMS_CreateVideoSource(path.c_str(), track, index, threads, seekMode, err.get()));
    if (!v) throw Failure("cannot open the video of " + Quoted(path) + ": " + err.text());
    const FFMS_Frame* first = Ffms().FFMS_GetFrame(v.get(), 0, err.get());
    if (!first) throw Failure("cannot decode the first picture of " + Quoted(path) + ": " + err.text());
    std::vector<int> formats;
    for (const char* name : {"yuv420p", "yuvj420p", "nv12", "yuv422p", "yuvj422p", "yuv444p", "yuvj444p", "yuv411p",
                             "yuv410p", "gray"}) {
        const int f = Ffms().FFMS_GetPixFmt(name);
        if (f >= 0) formats.push_back(f);
    }
    // The decoder's own pictures where their luma is already 8-bit plane 0: an output format
    // set, even the same one, makes FFMS2 copy every picture.
    if (std::find(formats.begin(), formats.end(), first->EncodedPixelFormat) != formats.end()) return v;
    formats.push_back(-1);
    if (Ffms().FFMS_SetOutputFormatV2(v.get(), formats.data(), first->EncodedWidth, first->EncodedHeight,
                                      FFMS_RESIZER_POINT, err.get()) != 0)
        throw Failure("cannot read the pictures of " + Quoted(path) + ": " + err.text());
    return v;
}

// The size of a decoded picture as delivered: scaled when an output format is set, else as
// coded.
int PictureWidth(const FFMS_Frame* f) { return f->ScaledWidth > 0 ? f->ScaledWidth : f->EncodedWidth; }
int PictureHeight(const FFMS_Frame* f) { return f->ScaledHeight > 0 ? f->ScaledHeight : f->EncodedHeight; }

const FFMS_Frame* Decode(FFMS_VideoSource* v, int n, const std::string& path)
{
    FfmsErrorInfo err;
    const FFMS_Frame* f = Ffms().FFMS_GetFrame(v, n, err.get());
    if (!f) throw Failure("cannot decode frame " + std::to_string(n + 1) + " of " + Quoted(path) + ": " + err.text());
    if (!f->Data[0] || PictureWidth(f) <= 0 || PictureHeight(f) <= 0)
        throw Failure("the decoder gave no picture for frame " + std::to_string(n + 1) + " of " + Quoted(path));
    return f;
}

// Keyframes decoded one by one with a decoder of their own. A seek in FFMS2 yields its
// picture only once the decoder has filled its reorder delay, for H.264 with B-pictures
// sixteen pictures and more; a keyframe is a whole picture in itself, so decoding its packet
// alone gives the same picture at the cost of one. Whatever this cannot do (a container
// other than Matroska or MP4, a field, a picture in another format) it declines, and the
// caller asks FFMS2.
class KeyframeReader {
public:
    // Never throws: a reader that could not open declines every picture.
    KeyframeReader(const std::string& path, int stream)
    {
        try {
            av_ = &fw::decode::Libav();
        } catch (const fw::decode::Error&) {
            return;
        }
        AVFormatContext* raw = nullptr;
        if (av_->avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return;
        fmt_ = raw;
        const std::string format = fmt_->iformat && fmt_->iformat->name ? fmt_->iformat->name : "";
        // Only containers that describe their streams in a header and give each picture its
        // presentation timestamp, as FFMS2's index has it. Program and transport streams
        // would need probing, and FFMS2 numbers their pictures by decoding timestamps.
        if (format.find("matroska") == std::string::npos && format.find("mp4") == std::string::npos) return;
        if (stream < 0 || unsigned(stream) >= fmt_->nb_streams) return;
        for (unsigned i = 0; i < fmt_->nb_streams; ++i)
            fmt_->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        const AVCodecParameters* par = fmt_->streams[stream]->codecpar;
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
    ~KeyframeReader()
    {
        if (!av_) return;
        if (frame_) av_->av_frame_free(&frame_);
        if (packet_) av_->av_packet_free(&packet_);
        if (codec_) av_->avcodec_free_context(&codec_);
        if (fmt_) av_->avformat_close_input(&fmt_);
    }
    KeyframeReader(const KeyframeReader&) = delete;
    KeyframeReader& operator=(const KeyframeReader&) = delete;

    // The keyframe whose packet has presentation timestamp `pts` (the stream's time base),
    // decoded alone: a whole frame of `width` x `height` in `pixelFormat`; else nullptr, and
    // nullptr for every later call. Valid until the next call.
    const AVFrame* Read(int64_t pts, int width, int height, int pixelFormat)
    {
        if (stream_ < 0 || pts == AV_NOPTS_VALUE) return nullptr;
        if (av_->av_seek_frame(fmt_, stream_, pts, AVSEEK_FLAG_BACKWARD) < 0) return Decline();
        // Both containers seek by their own index of keyframes, so the keyframe is the first
        // picture read or very near it; past this many pictures it is taken to be missing.
        constexpr int kPacketLimit = 32;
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
        av_->avcodec_flush_buffers(codec_);
        const int sent = av_->avcodec_send_packet(codec_, packet_);
        av_->av_packet_unref(packet_);
        if (sent < 0 || av_->avcodec_send_packet(codec_, nullptr) < 0) return Decline();
        av_->av_frame_unref(frame_);
        if (av_->avcodec_receive_frame(codec_, frame_) < 0) return Decline();
#ifdef AV_FRAME_FLAG_INTERLACED
        const bool interlaced = (frame_->flags & AV_FRAME_FLAG_INTERLACED) != 0;
#else
        const bool interlaced = frame_->interlaced_frame != 0;
#endif
        // A field picture's packet holds one field: decoded alone it is half a frame.
        if (interlaced || frame_->width != width || frame_->height != height || frame_->format != pixelFormat ||
            !frame_->data[0])
            return Decline();
        return frame_;
    }

private:
    // What fails for one keyframe fails for the others: the rest go to FFMS2 at once rather
    // than after a vain search each.
    const AVFrame* Decline()
    {
        stream_ = -1;
        return nullptr;
    }

    const fw::decode::LibavApi* av_ = nullptr;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;  // -1: declines every picture
};

// What the prints of `path` must say about it to be its prints: size, rate and frame count
// (the frames themselves left empty but sized), read from the index and the first picture;
// and the video source that read it, kept for the passes over the pictures: each source
// FFMS2 makes starts decoder threads and decodes its first pictures twice over.
struct Opened {
    IndexPtr index;
    int track = -1;
    std::string format;
    VideoPrints expect;
    VideoPtr video;  // at picture 0, in an 8-bit format with luma as plane 0
    int decodedFormat = -1;  // the pictures' format when `video` gives them as decoded, else -1
};

Opened Open(const std::string& path, const PrintProgress& progress, int threads)
{
    Opened o;
    try {
        o.index = OpenIndex(path, progress, o.format);
    } catch (const fw::decode::Cancelled&) {
        throw Cancel{};
    } catch (const fw::decode::Error& e) {
        throw Failure(e.what());
    }
    FfmsErrorInfo err;
    o.track = Ffms().FFMS_GetFirstIndexedTrackOfType(o.index.get(), FFMS_TYPE_VIDEO, err.get());
    if (o.track < 0) throw Failure(Quoted(path) + " has no video");
    o.video = OpenVideo(path, o.index.get(), o.track, threads, FFMS_SEEK_NORMAL);
    const FFMS_VideoProperties* props = Ffms().FFMS_GetVideoProperties(o.video.get());
    if (props->NumFrames <= 0) throw Failure(Quoted(path) + " has no pictures");
    const FFMS_Frame* first = Ffms().FFMS_GetFrame(o.video.get(), 0, err.get());
    if (!first) throw Failure("cannot decode the first picture of " + Quoted(path) + ": " + err.text());
    if (first->ScaledWidth <= 0) o.decodedFormat = first->EncodedPixelFormat;
    o.expect.width = first->EncodedWidth;
    o.expect.height = first->EncodedHeight;
    o.expect.fpsNum = uint32_t(props->FPSNumerator);
    o.expect.fpsDen = uint32_t(props->FPSDenominator);
    o.expect.frames.resize(size_t(props->NumFrames));
    return o;
}

void Compute(const std::string& path, Opened& o, VideoPrints& vp, const PrintProgress& progress, int threads,
             PrintOutcome& outcome)
{
    const fw::decode::FfmsApi& api = Ffms();
    const int frames = int(o.expect.frames.size());
    vp.width = o.expect.width;
    vp.height = o.expect.height;
    vp.fpsNum = o.expect.fpsNum;
    vp.fpsDen = o.expect.fpsDen;

    // Black bars: a few keyframes spread over the film, each decoded alone where it can be
    // (KeyframeReader), else by a seek of the one video source, which decodes the pictures
    // FFMS2's reorder delay asks for. A seek may land beside the wanted picture in some
    // containers; that does not matter here.
    {
        FFMS_VideoSource* probe = o.video.get();
        std::vector<int> keys;
        FFMS_Track* t = api.FFMS_GetTrackFromVideo(probe);
        for (int n = 0; n < frames; ++n) {
            const FFMS_FrameInfo* info = api.FFMS_GetFrameInfo(t, n);
            if (info && info->KeyFrame) keys.push_back(n);
        }
        if (keys.empty()) keys.push_back(0);
        constexpr int kSamples = 24;
        ActiveAreaFinder finder(vp.width, vp.height);
        const int count = std::min(int(keys.size()), kSamples);
        KeyframeReader alone(o.decodedFormat >= 0 ? path : std::string(), o.track);
        for (int i = 0; i < count; ++i) {
            const int n = keys[size_t((int64_t(2 * i + 1) * int64_t(keys.size())) / (2 * count))];
            ++outcome.framesDecoded;
            const FFMS_FrameInfo* info = api.FFMS_GetFrameInfo(t, n);
            if (const AVFrame* pic = alone.Read(info->PTS, vp.width, vp.height, o.decodedFormat)) {
                finder.Add(pic->data[0], pic->linesize[0]);
            } else {
                const FFMS_Frame* f = Decode(probe, n, path);
                if (PictureWidth(f) != vp.width || PictureHeight(f) != vp.height)
                    throw Failure("the picture size of " + Quoted(path) + " changes within the film");
                finder.Add(f->Data[0], f->Linesize[0]);
            }
            if (progress && !progress(0, frames)) throw Cancel{};
        }
        vp.area = finder.Result();
    }

    // MPEG program streams number pictures in decoding order after a seek; reading in order
    // from the start never seeks, and linear mode makes sure of it.
    const bool linear = o.format == "mpeg" || o.format == "mpegvideo";
    VideoPtr linearVideo;
    if (linear) {
        linearVideo = OpenVideo(path, o.index.get(), o.track, threads, FFMS_SEEK_LINEAR);
        if (api.FFMS_GetVideoProperties(linearVideo.get())->NumFrames != frames)
            throw Failure(Quoted(path) + " changed while it was read");
    }
    FFMS_VideoSource* video = linear ? linearVideo.get() : o.video.get();
    vp.frames.resize(size_t(frames));
    for (int n = 0; n < frames; ++n) {
        const FFMS_Frame* f = Decode(video, n, path);
        ++outcome.framesDecoded;
        if (PictureWidth(f) != vp.width || PictureHeight(f) != vp.height)
            throw Failure("the picture size of " + Quoted(path) + " changes within the film");
        vp.frames[size_t(n)] = PrintFromLuma(f->Data[0], vp.width, vp.height, f->Linesize[0], vp.area);
        if (progress && ((n + 1) % 16 == 0 || n + 1 == frames) && !progress(n + 1, frames)) throw Cancel{};
    }
}

std::string AbsolutePath(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) return path;
    return p.lexically_normal().string();
}

}  // namespace

std::string PrintCachePath(const std::string& absPath)
{
    return fw::decode::SideEntryPath(absPath, ".fwprint");
}

ActiveAreaFinder::ActiveAreaFinder(int width, int height)
    : width_(width), height_(height), rowLit_(size_t(std::max(0, height)), false),
      colLit_(size_t(std::max(0, width)), false)
{
}

void ActiveAreaFinder::Add(const uint8_t* pic, int pitch)
{
    constexpr int kDark = 32;  // grey level; broadcast black is 16 or below
    // The level that a fifth of the pixels reach or exceed.
    auto upperFifth = [this]() {
        const size_t k = line_.size() - 1 - line_.size() / 5;
        std::nth_element(line_.begin(), line_.begin() + ptrdiff_t(k), line_.end());
        return int(line_[k]);
    };
    for (int y = 0; y < height_; ++y) {
        if (rowLit_[size_t(y)]) continue;
        line_.assign(pic + ptrdiff_t(y) * pitch, pic + ptrdiff_t(y) * pitch + width_);
        if (upperFifth() > kDark) rowLit_[size_t(y)] = true;
    }
    for (int x = 0; x < width_; ++x) {
        if (colLit_[size_t(x)]) continue;
        line_.resize(size_t(height_));
        for (int y = 0; y < height_; ++y) line_[size_t(y)] = pic[ptrdiff_t(y) * pitch + x];
        if (upperFifth() > kDark) colLit_[size_t(x)] = true;
    }
}

Area ActiveAreaFinder::Result() const
{
    const int W = width_, H = height_;
    const Area whole{0, 0, W, H};
    Area a;
    a.top = int(std::find(rowLit_.begin(), rowLit_.end(), true) - rowLit_.begin());
    a.bottom = H - int(std::find(rowLit_.rbegin(), rowLit_.rend(), true) - rowLit_.rbegin());
    a.left = int(std::find(colLit_.begin(), colLit_.end(), true) - colLit_.begin());
    a.right = W - int(std::find(colLit_.rbegin(), colLit_.rend(), true) - colLit_.rbegin());
    // Bars cover at most about half of either direction (a 4:3 picture in a 21:9 frame
    // keeps 57%); less than that is a dark film, not a bar.
    if (a.bottom - a.top < H * 2 / 5 || a.right - a.left < W * 2 / 5) return whole;
    return a;
}

Area FindActiveArea(const std::vector<std::vector<uint8_t>>& samples)
{
    ActiveAreaFinder finder(kAnalysisWidth, kAnalysisHeight);
    for (const auto& pic : samples)
        if (pic.size() == size_t(kAnalysisWidth) * kAnalysisHeight) finder.Add(pic.data(), kAnalysisWidth);
    return finder.Result();
}

PrintOutcome FingerprintVideo(const std::string& path, VideoPrints& out, const PrintProgress& progress,
                              int decoderThreads)
{
    PrintOutcome outcome;
    out = VideoPrints{};
    const std::string abs = AbsolutePath(path);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(abs, ec)) {
        outcome.error = "cannot open " + Quoted(path) + ": no such file";
        return outcome;
    }
    const std::string cachePath = PrintCachePath(abs);
    VideoPrints vp;
    try {
        Opened o = Open(abs, progress, std::max(1, decoderThreads));
        if (LoadCache(cachePath, o.expect, out)) {
            outcome.status = PrintOutcome::Ok;
            outcome.fromCache = true;
            if (progress) progress(int64_t(out.frames.size()), int64_t(out.frames.size()));
            return outcome;
        }
        Compute(abs, o, vp, progress, std::max(1, decoderThreads), outcome);
    } catch (const Failure& e) {
        out = VideoPrints{};
        outcome.status = PrintOutcome::Failed;
        outcome.error = e.what();
        return outcome;
    } catch (const Cancel&) {
        out = VideoPrints{};
        outcome.status = PrintOutcome::Cancelled;
        return outcome;
    } catch (const std::bad_alloc&) {
        out = VideoPrints{};
        outcome.status = PrintOutcome::Failed;
        outcome.error = "not enough memory for the fingerprints of " + Quoted(path);
        return outcome;
    }
    // Keyed by the file as it was before reading: a file rewritten meanwhile gets a new key.
    StoreCache(cachePath, vp);
    out = std::move(vp);
    outcome.status = PrintOutcome::Ok;
    return outcome;
}

}  // namespace fw::match
