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

// What the prints of `path` must say about it to be its prints: size, rate and frame count
// (the frames themselves left empty but sized), read from the index and the first picture.
struct Opened {
    IndexPtr index;
    int track = -1;
    std::string format;
    VideoPrints expect;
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
    VideoPtr v(Ffms().FFMS_CreateVideoSource(path.c_str(), o.track, o.index.get(), threads, FFMS_SEEK_NORMAL, err.get()));
    if (!v) throw Failure("cannot open the video of " + Quoted(path) + ": " + err.text());
    const FFMS_VideoProperties* props = Ffms().FFMS_GetVideoProperties(v.get());
    if (props->NumFrames <= 0) throw Failure(Quoted(path) + " has no pictures");
    const FFMS_Frame* first = Ffms().FFMS_GetFrame(v.get(), 0, err.get());
    if (!first) throw Failure("cannot decode the first picture of " + Quoted(path) + ": " + err.text());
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

    // Black bars: a few pictures spread over the film. A seek may land beside the wanted
    // picture in some containers; that does not matter here.
    {
        VideoPtr probe = OpenVideo(path, o.index.get(), o.track, threads, FFMS_SEEK_NORMAL);
        // Keyframes only: a seek to one decodes that one picture.
        std::vector<int> keys;
        FFMS_Track* t = api.FFMS_GetTrackFromVideo(probe.get());
        for (int n = 0; n < frames; ++n) {
            const FFMS_FrameInfo* info = api.FFMS_GetFrameInfo(t, n);
            if (info && info->KeyFrame) keys.push_back(n);
        }
        if (keys.empty()) keys.push_back(0);
        constexpr int kSamples = 24;
        ActiveAreaFinder finder(vp.width, vp.height);
        const int count = std::min(int(keys.size()), kSamples);
        for (int i = 0; i < count; ++i) {
            const int n = keys[size_t((int64_t(2 * i + 1) * int64_t(keys.size())) / (2 * count))];
            const FFMS_Frame* f = Decode(probe.get(), n, path);
            ++outcome.framesDecoded;
            if (PictureWidth(f) != vp.width || PictureHeight(f) != vp.height)
                throw Failure("the picture size of " + Quoted(path) + " changes within the film");
            finder.Add(f->Data[0], f->Linesize[0]);
            if (progress && !progress(0, frames)) throw Cancel{};
        }
        vp.area = finder.Result();
    }

    // MPEG program streams number pictures in decoding order after a seek; reading in order
    // from the start never seeks, and linear mode makes sure of it.
    const bool linear = o.format == "mpeg" || o.format == "mpegvideo";
    VideoPtr video = OpenVideo(path, o.index.get(), o.track, threads, linear ? FFMS_SEEK_LINEAR : FFMS_SEEK_NORMAL);
    if (api.FFMS_GetVideoProperties(video.get())->NumFrames != frames)
        throw Failure(Quoted(path) + " changed while it was read");
    vp.frames.resize(size_t(frames));
    for (int n = 0; n < frames; ++n) {
        const FFMS_Frame* f = Decode(video.get(), n, path);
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
