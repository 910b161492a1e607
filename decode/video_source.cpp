/*
 * Serves the pictures of one video track by number, as 8-bit luma (FromIndex, LumaOf) or as packed
 * bottom-up BGR (OpenSequential, BgrInto); a source opened for one refuses the other. Pictures
 * come from direct_, the exact decoder driven by a table of timestamps, when it is set, else from
 * FFMS2 through video_. The opening functions choose between the two and fill in size, rate,
 * timestamps and keyframe flags, which later calls only read. Their order matters: ReadTrackInfo
 * needs video_ and frames_, Keyframes needs the flags, and DirectRoad needs the timestamps. What
 * OpenSequential learns goes into the CachedIndex for the next open.
 */
#include "decode/video_source.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <numeric>
#include <string>
#include <system_error>

#include "decode/error.h"
#include "decode/index_build.h"
#include "decode/libav_loader.h"

namespace fw::decode {

namespace {

// The decoders' 8-bit formats with luma as plane 0: FFMS2 gives these pictures as decoded.
constexpr AVPixelFormat kLumaFirst[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_NV12,
                                        AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV444P,
                                        AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV411P, AV_PIX_FMT_YUV410P,
                                        AV_PIX_FMT_GRAY8};

// Falls back to the path as given when it cannot be made absolute. The normalising works on the
// text alone and follows no links: /a/b/../c becomes /a/c.
std::string Absolute(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) return path;
    return p.lexically_normal().string();
}

// The size of a decoded picture as delivered: the output format's when one is set, else as
// coded.
int PictureWidth(const FFMS_Frame* f) { return f->ScaledWidth > 0 ? f->ScaledWidth : f->EncodedWidth; }
int PictureHeight(const FFMS_Frame* f) { return f->ScaledHeight > 0 ? f->ScaledHeight : f->EncodedHeight; }

// Demuxers that seek to a keyframe by an index of their own (FFMS2's names for them), and the
// decoders whose pictures FFmpeg and FFMS2 number alike by timestamp there: one packet a
// picture, the first picture the first keyframe's.
bool SeeksByIndex(const std::string& format)
{
    // A demuxer's name can be a list, such as "matroska,webm" or "mov,mp4,m4a", so a part of it
    // has to be enough.
    return format.find("matroska") != std::string::npos || format.find("mp4") != std::string::npos;
}
bool NumberedByTimestamp(const std::string& codec)
{
    return codec == "h264" || codec == "hevc" || codec == "mpeg2video" || codec == "mpeg1video";
}

}  // namespace

bool VideoSource::LumaFirst(int pixelFormat)
{
    return std::find(std::begin(kLumaFirst), std::end(kLumaFirst), pixelFormat) != std::end(kLumaFirst);
}

std::unique_ptr<VideoSource> VideoSource::Open(const std::string& path, int decoderThreads,
                                               const IndexProgress& progress)
{
    const std::string abs = Absolute(path);
    std::error_code ec;
    // With ec a failed query gives false instead of an exception, so a file that cannot be
    // examined is reported like a missing one. The message names the path as the caller wrote it.
    if (!std::filesystem::is_regular_file(abs, ec)) throw Error(fw::ErrorKind::CannotOpen, {path, fw::Error(fw::ErrorKind::NoSuchFile, {})});
    const CachedIndex ci = ObtainIndex(abs, false, progress);
    return FromIndex(abs, ci, decoderThreads, Access::Exact);
}

// Sets up FFMS2 first and only then tries to replace it, because the first picture FFMS2 decodes
// is what DirectRoad measures its own decoder against. A null index ends as NoVideo, like an index
// without a video track.
std::unique_ptr<VideoSource> VideoSource::FromIndex(const std::string& absPath, const CachedIndex& ci,
                                                    int decoderThreads, Access access)
{
    if (access == Access::Sequential) throw Error("Sequential access is opened with OpenSequential");
    const FfmsApi& api = Ffms();
    std::unique_ptr<VideoSource> s(new VideoSource);
    s->path_ = absPath;
    FfmsError err;
    FFMS_Index* index = ci.index.get();
    s->track_ = index ? api.FFMS_GetFirstIndexedTrackOfType(index, FFMS_TYPE_VIDEO, err.get()) : -1;
    if (s->track_ < 0) throw Error(fw::ErrorKind::NoVideo, {absPath});
    // MPEG program streams number pictures in decoding order after a seek; reading in order
    // never seeks.
    const bool mpegStream = ci.format == "mpeg" || ci.format == "mpegvideo";
    // Leaving Exact selects linear seeking and also rules out both the mpeg4 detour and the direct
    // decoder further down.
    if (access == Access::Exact && mpegStream) access = Access::InOrder;
    s->walkIntoKeyframes_ = access == Access::Exact && ci.codec == "mpeg4";
    s->video_.reset(api.FFMS_CreateVideoSource(absPath.c_str(), s->track_, index, std::max(1, decoderThreads),
                                               access == Access::InOrder ? FFMS_SEEK_LINEAR : FFMS_SEEK_NORMAL,
                                               err.get()));
    if (!s->video_) throw Error(fw::ErrorKind::CannotOpenVideo, {absPath, err.text()});
    const FFMS_Frame* first = api.FFMS_GetFrame(s->video_.get(), 0, err.get());
    if (!first) throw Error(fw::ErrorKind::CannotDecodeFirstPicture, {absPath, err.text()});
    s->width_ = first->EncodedWidth;
    s->height_ = first->EncodedHeight;
    // The decoder's own pictures where their luma is already 8-bit plane 0: an output format
    // set, even the same one, makes FFMS2 copy every picture.
    if (LumaFirst(first->EncodedPixelFormat)) {
        // Setting this is also what admits the file to DirectRoad, which requires its decoder to
        // give the same format.
        s->decodedFormat_ = first->EncodedPixelFormat;
    } else {
        std::vector<int> formats(std::begin(kLumaFirst), std::end(kLumaFirst));
        // FFMS2 reads the list up to -1. The size asked for is the first picture's own, so
        // pictures of that size change only their pixel format.
        formats.push_back(-1);
        if (api.FFMS_SetOutputFormatV2(s->video_.get(), formats.data(), s->width_, s->height_, FFMS_RESIZER_POINT,
                                       err.get()) != 0)
            throw Error(fw::ErrorKind::CannotReadPictures, {absPath, err.text()});
    }
    const FFMS_VideoProperties* props = api.FFMS_GetVideoProperties(s->video_.get());
    if (props->NumFrames <= 0) throw Error(fw::ErrorKind::NoPictures, {absPath});
    s->frames_ = props->NumFrames;
    s->fpsNum_ = uint32_t(props->FPSNumerator);
    s->fpsDen_ = uint32_t(props->FPSDenominator);
    s->ReadTrackInfo();
    // Frame 0 was decoded above, so a first request for frame 0 or 1 counts as reading on, and
    // DecodeWalking makes no detour for it.
    s->lastDecoded_ = 0;
    if (s->walkIntoKeyframes_) s->keyframes_ = s->Keyframes();
    if (access == Access::Exact && !s->walkIntoKeyframes_ && s->decodedFormat_ >= 0 && SeeksByIndex(ci.format) &&
        NumberedByTimestamp(ci.codec)) {
        // The first picture belongs to video_ and lasts only until another is fetched or video_ is
        // destroyed. So no picture may be fetched before this comparison, and video_ is reset only
        // after it.
        s->direct_ = s->DirectRoad(*first, std::max(1, decoderThreads));
        if (s->direct_) s->video_.reset();  // its decoder and pictures are not needed
    }
    return s;
}

// Copies the timestamps and keyframe flags out of FFMS2's track, so that IsKeyframe, TimeOf and
// DirectRoad do not need video_, which FromIndex may drop. A frame without information keeps
// AV_NOPTS_VALUE and no flag.
void VideoSource::ReadTrackInfo()
{
    const FfmsApi& api = Ffms();
    FFMS_Track* track = api.FFMS_GetTrackFromVideo(video_.get());
    if (const FFMS_TrackTimeBase* tb = api.FFMS_GetTimeBase(track); tb && tb->Den > 0) {
        tbNum_ = tb->Num;
        tbDen_ = tb->Den;
    }
    pts_.assign(size_t(frames_), AV_NOPTS_VALUE);
    keyframe_.assign(size_t(frames_), false);
    for (int32_t n = 0; n < frames_; ++n) {
        if (const FFMS_FrameInfo* info = api.FFMS_GetFrameInfo(track, n)) {
            pts_[size_t(n)] = info->PTS;
            keyframe_[size_t(n)] = info->KeyFrame != 0;
        }
    }
}

// Fills the source from cached or newly learnt properties. With fromTable the clock, timestamps
// and keyframes come from v.table, for the exact decoder; without it the caller runs ReadTrackInfo
// afterwards, which sizes its arrays by the frames_ set here.
void VideoSource::TakeProps(const VideoProps& v, bool fromTable)
{
    frames_ = v.frames;
    width_ = v.width;
    height_ = v.height;
    fpsNum_ = v.fpsNum;
    fpsDen_ = v.fpsDen;
    skipped_ = v.skipped;
    if (!fromTable) return;
    track_ = v.stream;
    // The table's clock counts its own time base; TimeOf counts FFMS2's milliseconds.
    const AVRational tb = v.table.timeBase;
    if (tb.num > 0 && tb.den > 0) {
        // The factor 1000 cancels TimeOf's division: for a time base of 1/90000, timestamp 180000
        // gives 180000 * 1000 / 90000 / 1000 = 2 seconds.
        tbNum_ = int64_t(tb.num) * 1000;
        tbDen_ = tb.den;
    }
    pts_.assign(size_t(frames_), AV_NOPTS_VALUE);
    keyframe_.assign(size_t(frames_), false);
    for (int32_t n = 0; n < frames_; ++n) {
        // The clip leaves out the first skipped_ pictures of the table. With 2 skipped, frame 0
        // takes the timestamp of picture 2, a keyframe at picture 12 marks frame 10, and one at
        // picture 0 is dropped.
        const size_t at = size_t(n) + size_t(skipped_);
        if (at < v.table.pts.size()) pts_[size_t(n)] = v.table.pts[at];
    }
    for (int key : v.table.keyframes)
        if (key >= skipped_ && key - skipped_ < frames_) keyframe_[size_t(key - skipped_)] = true;
}

namespace {

// No video is made to be shown at more than kMaxFps pictures a second: a higher rate comes
// from timestamps too close together to be pictures'.
constexpr int kMaxFps = 500;

// Both parts must be positive and fit in 32 bits; den is bounded before the product is formed, so
// that cannot overflow. 30000/1001 passes, as 30000 <= 500500, and 90000/1 fails.
bool PlausibleRate(int64_t num, int64_t den)
{
    return num > 0 && den > 0 && num <= INT32_MAX && den <= INT32_MAX && num <= kMaxFps * den;
}

[[noreturn]] void ThrowChanged(const std::string& path) { throw Error(fw::ErrorKind::ChangedWhileOpen, {path}); }

// The rate of `track` into `v` (OpenSequential's rule), from `source` when given, else from an
// FFMS2 source opened for it. FFMS2 measures the rate from the pictures' timestamps, which
// takes two pictures at least: from one, it gives the inverse of the time base (90000 fps in
// a transport stream, 1000 in Matroska).
void LearnFrameRate(const std::string& path, FFMS_Index* index, int track, FFMS_VideoSource* source, VideoProps& v)
{
    const FfmsApi& api = Ffms();
    FfmsError err;
    FfmsVideoPtr own;
    if (!source) {
        own.reset(api.FFMS_CreateVideoSource(path.c_str(), track, index, 1, FFMS_SEEK_NORMAL, err.get()));
        source = own.get();
    }
    int64_t num = 0, den = 0;
    // A source that could not be opened is no error here: num and den stay 0, and the nominal rate
    // is asked for instead.
    if (source) {
        const FFMS_VideoProperties* props = api.FFMS_GetVideoProperties(source);
        if (props->NumFrames >= 2) {
            num = props->FPSNumerator;
            den = props->FPSDenominator;
        }
    }
    if (!PlausibleRate(num, den)) {
        const AVRational rate = NominalFrameRate(path, track, kMaxFps);
        num = rate.num;
        den = rate.den;
    }
    // An unknown rate is stored as 0/1. The denominator 1 matters: gcd(0, 0) is 0 and would divide
    // by zero below, while gcd(0, 1) is 1. A known rate is reduced, 60000/2002 to 30000/1001.
    if (!PlausibleRate(num, den)) num = 0, den = 1;
    const int64_t g = std::gcd(num, den);
    v.fpsNum = uint32_t(num / g);
    v.fpsDen = uint32_t(den / g);
}

}  // namespace

// Tries the cheapest way first: an exact entry needs no index at all; an unknown video is scanned
// and given to the exact decoder if that can serve it; the rest goes to FFMS2. Returns null with
// v.none set when a video not yet known turns out to have no track or no pictures. v.known is set
// after the other properties, so an exception while learning them does not leave a half-filled
// entry marked as known.
std::unique_ptr<VideoSource> VideoSource::OpenSequential(const std::string& absPath, CachedIndex& ci, bool bgra,
                                                         int decoderThreads, const IndexProgress& progress)
{
    const int threads = std::max(1, decoderThreads);
    VideoProps& v = ci.video;
    std::unique_ptr<VideoSource> s(new VideoSource);
    s->path_ = absPath;
    s->sequential_ = true;
    s->bgra_ = bgra;
    if (v.known && v.exact) {
        // The cache entry has everything: FFMS2 is not needed for pictures.
        s->direct_ = std::make_unique<ExactVideoDecoder>(absPath, v.stream, v.table, threads);
        s->direct_->SetSkipped(v.skipped);
        s->TakeProps(v, true);
        return s;
    }
    OpenIndex(absPath, ci, progress);
    FFMS_Index* index = ci.index.get();
    const FfmsApi& api = Ffms();
    FfmsError err;
    const int track = api.FFMS_GetFirstIndexedTrackOfType(index, FFMS_TYPE_VIDEO, err.get());
    if (track < 0) {
        // A known entry had a video track, so its absence now means the file is no longer the one
        // described.
        if (v.known) ThrowChanged(absPath);
        v.none = true;
        return nullptr;
    }
    // An entry that is known but not exact goes straight to FFMS2 below, without another scan.
    if (!v.known) {
        PictureTable table;
        if (ScanPictures(absPath, track, table)) {
            auto decoder = std::make_unique<ExactVideoDecoder>(absPath, track, table, threads);
            const int skipped = decoder->CountLeadingUndecodable();
            // A negative count drops this decoder and leaves v as it was, for FFMS2 to fill in.
            if (skipped >= 0) {
                decoder->SetSkipped(skipped);
                // The decoder counts from the start of the table, so the clip's first frame is
                // number skipped, and its size becomes the clip's. A table of 250 with 2 skipped
                // makes a clip of 248 frames.
                const AVFrame* first = decoder->Picture(skipped);
                v.width = first->width;
                v.height = first->height;
                v.frames = decoder->TableSize() - skipped;
                v.skipped = skipped;
                v.stream = track;
                v.table = std::move(table);
                v.exact = true;
                LearnFrameRate(absPath, index, track, nullptr, v);
                v.known = true;
                s->direct_ = std::move(decoder);
                s->TakeProps(v, true);
                return s;
            }
        }
    }
    // FFMS2 decodes: streams without a timestamp for every picture, and those FFmpeg does
    // not decode alone.
    const bool linear = ci.format == "mpeg" || ci.format == "mpegvideo";
    s->track_ = track;
    s->video_.reset(api.FFMS_CreateVideoSource(absPath.c_str(), track, index, threads,
                                               linear ? FFMS_SEEK_LINEAR : FFMS_SEEK_NORMAL, err.get()));
    if (!s->video_) throw Error(fw::ErrorKind::CannotOpenVideo, {absPath, err.text()});
    const FFMS_VideoProperties* props = api.FFMS_GetVideoProperties(s->video_.get());
    if (props->NumFrames <= 0) {
        if (v.known) ThrowChanged(absPath);
        v.none = true;
        return nullptr;
    }
    if (!v.known) {
        // Decoded for its size, before an output format is set; later opens take the size from the
        // entry.
        const FFMS_Frame* first = api.FFMS_GetFrame(s->video_.get(), 0, err.get());
        if (!first) throw Error(fw::ErrorKind::CannotDecode, {absPath, err.text()});
        v.width = first->EncodedWidth;
        v.height = first->EncodedHeight;
        v.frames = props->NumFrames;
        v.skipped = 0;
        v.exact = false;
        LearnFrameRate(absPath, index, track, s->video_.get(), v);
        v.known = true;
    } else if (props->NumFrames != v.frames) {
        // With another count the cached frame numbers would no longer fit the file.
        ThrowChanged(absPath);
    }
    // Every picture is asked for at the clip's size, even if the stream changes size midway,
    // because BgrInto copies width_ pixels from each of height_ rows.
    const int formats[] = {api.FFMS_GetPixFmt(bgra ? "bgra" : "bgr24"), -1};
    if (api.FFMS_SetOutputFormatV2(s->video_.get(), formats, v.width, v.height, FFMS_RESIZER_BICUBIC, err.get()) != 0)
        throw Error(fw::ErrorKind::CannotConvertVideo, {absPath, err.text()});
    // TakeProps goes first: ReadTrackInfo needs its frames_, and Keyframes needs the flags
    // ReadTrackInfo sets.
    s->TakeProps(v, false);
    s->ReadTrackInfo();
    s->walkIntoKeyframes_ = ci.codec == "mpeg4";
    if (s->walkIntoKeyframes_) s->keyframes_ = s->Keyframes();
    return s;
}

// Builds an exact decoder from the timestamps FFMS2 gave, and returns it only if its picture 0
// matches FFMS2's in format, size and every luma byte. Null means that it does not fit, and the
// caller keeps video_.
std::unique_ptr<ExactVideoDecoder> VideoSource::DirectRoad(const FFMS_Frame& first, int threads) const
{
    PictureTable table;
    for (int32_t n = 0; n < frames_; ++n) {
        const int64_t pts = pts_[size_t(n)];
        // Pictures are numbered by timestamp, so each needs its own and they must rise strictly.
        // The sequence 0, 40, 40 is refused, as 40 would stand for two pictures.
        if (pts == AV_NOPTS_VALUE || (n > 0 && pts <= table.pts.back())) return nullptr;
        table.pts.push_back(pts);
        if (keyframe_[size_t(n)]) table.keyframes.push_back(n);
    }
    // Without a keyframe at picture 0 there would be pictures before the first point where
    // decoding may start.
    if (table.keyframes.empty() || table.keyframes.front() != 0 || tbNum_ <= 0 || tbDen_ <= 0) return nullptr;
    // FFMS2 counts milliseconds: the stream's time base is its own divided by 1000.
    const int64_t den = tbDen_ * 1000, g = std::gcd(tbNum_, den);
    if (tbNum_ / g > INT32_MAX || den / g > INT32_MAX) return nullptr;
    // AVRational holds ints, hence the reduction and the range check. FFMS2's 1000/90000 becomes
    // 1000/90000000, and divided by the gcd of 1000 it is the stream's 1/90000.
    table.timeBase = AVRational{int(tbNum_ / g), int(den / g)};
    try {
        auto direct = std::make_unique<ExactVideoDecoder>(path_, track_, std::move(table), threads);
        const AVFrame* f = direct->Picture(0);
        if (f->format != decodedFormat_ || f->width != first.EncodedWidth || f->height != first.EncodedHeight)
            return nullptr;
        // Compared row by row over the width alone, since the two decoders may pad their rows
        // differently.
        for (int y = 0; y < f->height; ++y)
            if (!std::equal(f->data[0] + ptrdiff_t(y) * f->linesize[0], f->data[0] + ptrdiff_t(y) * f->linesize[0] + f->width,
                            first.Data[0] + ptrdiff_t(y) * first.Linesize[0]))
                return nullptr;
        direct->SetSkipUnwanted(true);
        return direct;
    } catch (const Error&) {
        return nullptr;  // FFMS2 decodes it then
    }
}

const FFMS_Frame* VideoSource::Decode(int32_t n)
{
    FfmsError err;
    const FFMS_Frame* f = Ffms().FFMS_GetFrame(video_.get(), n, err.get());
    if (!f) {
        // After a failure the decoder's position is unknown. With -2 no frame from 0 up counts as
        // the same or the next, so the following request is treated as a jump; -1 would make frame
        // 0 look like reading on.
        lastDecoded_ = -2;
        throw Error(fw::ErrorKind::CannotDecodeFrame, {FrameNumber(n), path_, err.text()});
    }
    lastDecoded_ = n;
    return f;
}

// Decodes frame n, but after a jump with walkIntoKeyframes_ set it first decodes the frame before
// a nearby keyframe and discards it, so that FFMS2 comes to the keyframe from before it. Repeating
// a frame or reading on needs no detour. An error on the detour is thrown like one at n.
const FFMS_Frame* VideoSource::DecodeWalking(int32_t n)
{
    if (walkIntoKeyframes_ && n != lastDecoded_ + 1 && n != lastDecoded_) {
        const int32_t before = FrameBeforeNearKeyframe(keyframes_, n);
        if (before >= 0) Decode(before);
    }
    return Decode(n);
}

// The finder counts frames from 1, as the editor does; the engine's messages name the clip's
// own frame, from 0.
int64_t VideoSource::FrameNumber(int32_t n) const { return sequential_ ? int64_t(n) : int64_t(n) + 1; }

// Gives the frame to decode before n when a keyframe lies within kNear of it, else -1. The
// keyframes must be ascending for the binary search. With keyframes 0, 100 and 200, n = 102 gives
// 99, n = 97 gives 96, and n = 110 gives -1.
int32_t FrameBeforeNearKeyframe(const std::vector<int32_t>& keyframes, int32_t n)
{
    constexpr int32_t kNear = 4;  // beyond the B-picture reordering distance of any encoder
    auto it = std::upper_bound(keyframes.begin(), keyframes.end(), n + kNear);
    while (it != keyframes.begin()) {
        --it;
        const int32_t k = *it;
        if (k < n - kNear) break;
        // The result lies before both the keyframe and n, so n is still reached by going forward.
        // Keyframe 0 has no frame before it and is passed over: n = 2 gives -1 there.
        if (k > 0) return std::min(k, n) - 1;
    }
    return -1;
}

// Gives a view of the decoder's own picture without copying it, so the caller has to be done with
// the pixels before asking for another frame. Rows are a line size apart, which can be more than
// the width.
VideoSource::Luma VideoSource::LumaOf(int32_t n)
{
    if (sequential_) throw Error(Quoted(path_) + " is read for packed BGR");
    if (n < 0 || n >= frames_)
        throw Error(fw::ErrorKind::CannotDecodeFrame,
                    {FrameNumber(n), path_, fw::Error(fw::ErrorKind::FrameOutOfBounds, {})});
    if (direct_) {
        const AVFrame* f = nullptr;
        try {
            // No skipped_ is added here, unlike in BgrInto: DirectRoad's table holds the clip's
            // frames one for one.
            f = direct_->Picture(n);
        } catch (const Error& e) {
            // Wrapped so that the message names the frame and the file, as Decode's does.
            throw Error(fw::ErrorKind::CannotDecodeFrame, {FrameNumber(n), path_, fw::Error(e)});
        }
        if (!f->data[0] || f->width <= 0 || f->height <= 0)
            throw Error(fw::ErrorKind::DecoderGaveNoPicture, {FrameNumber(n), path_});
        return {f->data[0], f->width, f->height, f->linesize[0]};
    }
    const FFMS_Frame* f = DecodeWalking(n);
    if (!f->Data[0] || PictureWidth(f) <= 0 || PictureHeight(f) <= 0)
        throw Error(fw::ErrorKind::DecoderGaveNoPicture, {FrameNumber(n), path_});
    return {f->Data[0], PictureWidth(f), PictureHeight(f), f->Linesize[0]};
}

// Writes frame n bottom-up into dst, which must hold height_ rows of pitch bytes. n must lie
// between 0 and frames_ - 1.
void VideoSource::BgrInto(int32_t n, uint8_t* dst, int pitch)
{
    if (!sequential_) throw Error(Quoted(path_) + " is read for its luma");
    if (direct_) {
        // The decoder counts the skipped pictures too: with 2 skipped, frame 0 is its picture 2.
        converter_.Convert(direct_->Picture(n + skipped_), dst, pitch, width_, height_, bgra_);
        return;
    }
    const FFMS_Frame* f = DecodeWalking(n);
    // Only the pixels are copied, so any padding between the rows of dst keeps its contents. In a
    // picture 4 rows high, source row 0 goes to row 3 of dst.
    const size_t rowSize = size_t(width_) * (bgra_ ? 4 : 3);
    // FFMS2 gives the picture top-down.
    for (int y = 0; y < height_; ++y)
        std::memcpy(dst + ptrdiff_t(height_ - 1 - y) * pitch, f->Data[0] + ptrdiff_t(y) * f->Linesize[0], rowSize);
}

bool VideoSource::IsKeyframe(int32_t n) const
{
    return n >= 0 && n < frames_ && keyframe_[size_t(n)];
}

// The list comes out ascending, as FrameBeforeNearKeyframe requires.
std::vector<int32_t> VideoSource::Keyframes() const
{
    std::vector<int32_t> keys;
    for (int32_t n = 0; n < frames_; ++n)
        if (IsKeyframe(n)) keys.push_back(n);
    return keys;
}

double VideoSource::TimeOf(int32_t n) const
{
    // NaN equals nothing, itself included, so a caller has to test for it with std::isnan.
    const double unknown = std::numeric_limits<double>::quiet_NaN();
    if (n < 0 || n >= frames_ || pts_[size_t(n)] == AV_NOPTS_VALUE || tbDen_ <= 0) return unknown;
    // FFMS2's time base counts milliseconds.
    return double(pts_[size_t(n)]) * double(tbNum_) / double(tbDen_) / 1000.0;
}

}  // namespace fw::decode
