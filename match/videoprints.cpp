#include "match/videoprints.h"


#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <future>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "decode/error.h"
#include "decode/ffms_handles.h"
#include "decode/ffms_loader.h"
#include "decode/index_build.h"
#include "decode/index_cache.h"
#include "decode/keyframe_reader.h"
#include "decode/libav_loader.h"
#include "decode/linear_pass.h"
#include "decode/video_source.h"
#include "match/printcache.h"

namespace fw::match {

namespace {

using fw::decode::Ffms;

using fw::decode::VideoSource;

// What the prints' own steps throw; a decode::Error caught on its way keeps its kind.
struct Failure : fw::Error {
    using fw::Error::Error;
    explicit Failure(const fw::Error& e) : fw::Error(e) {}
};
struct Cancel {};

using fw::ErrorKind;

void Fail(PrintOutcome& outcome, const fw::Error& e)
{
    outcome.status = PrintOutcome::Failed;
    outcome.error = e.what();
    outcome.failure = e;
}

// Indexing shows as no frames done yet; it is only asked whether to go on.
fw::decode::IndexProgress Indexing(const PrintProgress& progress)
{
    return [&progress](int64_t, int64_t) { return !progress || progress(0, 0); };
}

// Pictures come in an 8-bit format with luma as plane 0, at their own size, so that nothing
// is scaled and, for the usual formats, nothing converted: the prints read the luma plane
// directly.
std::unique_ptr<VideoSource> OpenVideo(const std::string& path, const fw::decode::CachedIndex& ci, int threads,
                                       VideoSource::Access access)
{
    try {
        return VideoSource::FromIndex(path, ci, threads, access);
    } catch (const fw::decode::Error& e) {
        throw Failure(e);
    }
}

VideoSource::Luma Decode(VideoSource& v, int n)
{
    try {
        return v.LumaOf(n);
    } catch (const fw::decode::Error& e) {
        throw Failure(e);
    }
}

// What the prints of `path` must say about it to be its prints: size, rate and frame count
// (the frames themselves left empty but sized), read from the index and the first picture;
// and the video source that read it, kept for the passes over the pictures: each source
// FFMS2 makes starts decoder threads and decodes its first pictures twice over.
struct Opened {
    fw::decode::CachedIndex ci;  // the index, opened
    VideoPrints expect;
    // At picture 0, by FFMS2's own seeking, which may land beside a wanted picture: the area
    // does not mind, the prints read in order.
    std::unique_ptr<VideoSource> video;
};

// From the video's index, opened (decode::ObtainIndex's).
Opened Open(const std::string& path, fw::decode::CachedIndex& ci, int threads)
{
    Opened o;
    if (!ci.hasVideoTrack) throw Failure(ErrorKind::NoVideo, {path});
    o.ci = std::move(ci);
    o.video = OpenVideo(path, o.ci, threads, VideoSource::Access::Seek);
    o.expect.width = o.video->width();
    o.expect.height = o.video->height();
    o.expect.fpsNum = o.video->fpsNum();
    o.expect.fpsDen = o.video->fpsDen();
    o.expect.frames.resize(size_t(o.video->frames()));
    return o;
}

// Black bars are looked for in this many keyframes spread over the film.
constexpr int kAreaSamples = 24;

// The keyframes (frame numbers) the black bars are looked for in: spread evenly over the
// index's keyframes.
std::vector<int> AreaSamples(std::vector<int32_t> keys)
{
    if (keys.empty()) keys.push_back(0);
    const int count = std::min(int(keys.size()), kAreaSamples);
    std::vector<int> samples;
    for (int i = 0; i < count; ++i)
        samples.push_back(keys[size_t((int64_t(2 * i + 1) * int64_t(keys.size())) / (2 * count))]);
    return samples;
}

// The size and format the pictures must have; width 0 takes the first keyframe's.
struct Shape {
    int width = 0, height = 0, pixelFormat = -1;
};

// The active area from keyframes spread evenly over the film's duration, each found and
// decoded alone by decode::KeyframeReader. One read and FFMS2's pass both look here first,
// so that both find the same area in the same file. False when the reader declines the file
// or a keyframe, or a keyframe differs from `shape`.
bool AreaFromKeyframes(const std::string& path, int stream, Shape& shape, Area& area,
                       const std::function<bool()>& goOn, PrintOutcome& outcome)
{
    fw::decode::KeyframeReader reader(path, stream);
    std::unique_ptr<ActiveAreaFinder> finder;
    std::vector<int64_t> seen;
    for (int i = 0; i < kAreaSamples; ++i) {
        const int64_t pts = reader.FindNear(double(2 * i + 1) / (2 * kAreaSamples));
        if (pts == AV_NOPTS_VALUE) return false;
        // Films with few keyframes give the same one for several points.
        if (std::find(seen.begin(), seen.end(), pts) != seen.end()) continue;
        seen.push_back(pts);
        const AVFrame* pic = reader.DecodeFound();
        if (!pic) return false;
        ++outcome.framesDecoded;
        if (shape.width == 0) shape = {pic->width, pic->height, pic->format};
        if (pic->width != shape.width || pic->height != shape.height || pic->format != shape.pixelFormat)
            return false;
        if (!finder) finder = std::make_unique<ActiveAreaFinder>(shape.width, shape.height);
        finder->Add(pic->data[0], pic->linesize[0]);
        if (goOn && !goOn()) throw Cancel{};
        // A picture lit to its edges leaves no bar for later ones to find.
        if (finder->Whole()) break;
    }
    area = finder->Result();
    return true;
}

// The active area: from keyframes decoded alone where FFMS2 gives the decoder's own pictures
// (as `video` tells, the source opened for the film), else from the keyframes AreaSamples
// picks, each by a seek of the source `probe` gives (FFMS2's normal seeking), which decodes the
// pictures FFMS2's reorder delay asks for. A seek may land beside the wanted picture in some
// containers; that does not matter here.
Area FindArea(const std::string& path, const VideoPrints& expect, const VideoSource& video,
              const std::function<VideoSource&()>& probeSource, const PrintProgress& progress, PrintOutcome& outcome)
{
    const int frames = int(expect.frames.size());
    const int width = expect.width, height = expect.height;
    const std::function<bool()> goOn = [&] { return !progress || progress(0, frames); };
    if (video.decodedFormat() >= 0) {
        Shape shape{width, height, video.decodedFormat()};
        Area area;
        if (AreaFromKeyframes(path, video.track(), shape, area, goOn, outcome)) return area;
    }
    VideoSource& probe = probeSource();
    ActiveAreaFinder finder(width, height);
    for (const int n : AreaSamples(probe.Keyframes())) {
        ++outcome.framesDecoded;
        const VideoSource::Luma l = Decode(probe, n);
        if (l.width != width || l.height != height)
            throw Failure(ErrorKind::PictureSizeChanges, {path});
        finder.Add(l.data, l.pitch);
        if (!goOn()) throw Cancel{};
        if (finder.Whole()) break;
    }
    return finder.Result();
}

// Every picture decoded by FFMS2 in order and printed within `vp.area`.
void DecodePrints(const std::string& path, Opened& o, VideoPrints& vp, const PrintProgress& progress, int threads,
                  PrintOutcome& outcome)
{
    const int frames = int(o.expect.frames.size());
    // MPEG program streams number pictures in decoding order after a seek; reading in order
    // from the start never seeks, and linear mode makes sure of it.
    const bool linear = o.ci.format == "mpeg" || o.ci.format == "mpegvideo";
    std::unique_ptr<VideoSource> linearVideo;
    if (linear) {
        linearVideo = OpenVideo(path, o.ci, threads, VideoSource::Access::InOrder);
        if (linearVideo->frames() != frames) throw Failure(ErrorKind::ChangedWhileRead, {path});
    }
    VideoSource& video = linear ? *linearVideo : *o.video;
    vp.frames.resize(size_t(frames));
    for (int n = 0; n < frames; ++n) {
        const VideoSource::Luma l = Decode(video, n);
        ++outcome.framesDecoded;
        if (l.width != vp.width || l.height != vp.height)
            throw Failure(ErrorKind::PictureSizeChanges, {path});
        vp.frames[size_t(n)] = PrintFromLuma(l.data, vp.width, vp.height, l.pitch, vp.area);
        if (progress && ((n + 1) % 16 == 0 || n + 1 == frames) && !progress(n + 1, frames)) throw Cancel{};
    }
}

void Describe(const Opened& o, VideoPrints& vp)
{
    vp.width = o.expect.width;
    vp.height = o.expect.height;
    vp.fpsNum = o.expect.fpsNum;
    vp.fpsDen = o.expect.fpsDen;
}

// What one read of the file gave (decode::LinearPass): FFMS2's index, and prints of the
// pictures as FFmpeg decoded them in order, to be taken only when they are provably FFMS2's
// frames (Agrees).
struct OnePass {
    fw::decode::CachedIndex index;
    bool complete = false;  // every picture printed
    int stream = -1;
    AVRational timeBase{0, 1};
    Shape shape;
    Area area;
    std::vector<FramePrint> frames;
    std::vector<int64_t> pts;        // of each printed picture
    std::vector<int64_t> packetDts;  // of every packet decoded, in order
    bool countsPackets = false;      // decode::LinearPass::CountsPackets
};

// One read of `path` for its index and its prints. The active area comes first, from
// keyframes spread over the film (AreaFromKeyframes). False, with nothing read but the
// headers and a few keyframes, when that cannot be done or would be in vain (another
// container than KeyframeReader's, a keyframe that cannot be decoded alone, pictures FFMS2
// would not give as decoded, FFmpeg missing); the index is then built alone.
bool TryOnePass(const std::string& path, const PrintProgress& progress, int threads, OnePass& out,
                PrintOutcome& outcome)
{
    std::unique_ptr<fw::decode::LinearPass> pass;
    try {
        pass = std::make_unique<fw::decode::LinearPass>(path, threads);
    } catch (const fw::decode::Error&) {
        return false;  // FFMS2 tells what is wrong with the file
    }
    out.stream = pass->Stream();
    out.timeBase = pass->TimeBase();
    const int64_t estimate = pass->PictureEstimate();
    const std::function<bool()> goOn = [&] { return !progress || progress(0, estimate); };
    // Pictures FFMS2 converts (10-bit, RGB) are not its frames, and FFMS2 gives AV1's first
    // picture twice (which the check of the first pictures sees only after the whole read):
    // nothing is decoded in vain.
    if (pass->Codec() == AV_CODEC_ID_AV1 ||
        !AreaFromKeyframes(path, out.stream, out.shape, out.area, goOn, outcome) ||
        !VideoSource::LumaFirst(out.shape.pixelFormat))
        return false;
    out.countsPackets = pass->CountsPackets();
    // Timestamps are compared where FFMS2 dates pictures by them.
    const bool needPts = !out.countsPackets;
    const fw::decode::PictureSink sink = [&](const fw::decode::DecodedPicture& p) {
        const Shape& shape = out.shape;
        if (p.width != shape.width || p.height != shape.height || p.pixelFormat != shape.pixelFormat ||
            (needPts && p.pts == AV_NOPTS_VALUE))
            return false;
        out.frames.push_back(PrintFromLuma(p.plane0, shape.width, shape.height, p.pitch, out.area));
        out.pts.push_back(p.pts);
        ++outcome.framesDecoded;
        const auto done = int64_t(out.frames.size());
        if (progress && done % 16 == 0 && !progress(done, std::max(estimate, done + 1))) throw Cancel{};
        return true;
    };
    try {
        fw::decode::LinearPass::Outcome r = pass->Run(sink);
        out.index = std::move(r.index);
        out.complete = r.complete;
        out.packetDts = std::move(r.packetDts);
    } catch (const fw::decode::Cancelled&) {
        throw Cancel{};
    } catch (const fw::decode::Error& e) {
        throw Failure(e);
    }
    if (!out.complete) {
        out.frames = {};
        out.pts = {};
        out.packetDts = {};
    }
    return true;
}

// Whether the one pass's prints are FFMS2's frames as FFMS2 would have printed them: the same
// stream, picture size and format (the luma plane as decoded), the same count, FFMS2's first
// pictures printing the same, and each picture's timestamp that of FFMS2's frame of its
// number or, where FFMS2 counts packets, the same packets, each given as one picture (the
// pass stops at a skipped one). The area is the same by construction (AreaFromKeyframes
// comes first in FindArea). Leaves `o.video` past its first pictures.
bool Agrees(const OnePass& pass, Opened& o, PrintOutcome& outcome)
{
    const fw::decode::FfmsApi& api = Ffms();
    const int frames = int(o.expect.frames.size());
    const Shape& shape = pass.shape;
    const int decodedFormat = o.video->decodedFormat();
    if (!pass.complete || pass.stream != o.video->track() || decodedFormat < 0 ||
        shape.pixelFormat != decodedFormat || shape.width != o.expect.width || shape.height != o.expect.height ||
        pass.frames.size() != size_t(frames))
        return false;
    FFMS_Track* t = api.FFMS_GetTrackFromIndex(o.ci.index.get(), o.video->track());
    if (api.FFMS_GetNumFrames(t) != frames) return false;
    // FFMS2 counts its time base in milliseconds: the stream's times 1000.
    const FFMS_TrackTimeBase* tb = api.FFMS_GetTimeBase(t);
    if (!tb || tb->Num <= 0 || tb->Den <= 0 || pass.timeBase.num <= 0 || pass.timeBase.den <= 0) return false;
    const int64_t g1 = std::gcd(tb->Num, tb->Den);
    const int64_t g2 = std::gcd(int64_t(pass.timeBase.num) * 1000, int64_t(pass.timeBase.den));
    if (tb->Num / g1 != int64_t(pass.timeBase.num) * 1000 / g2 || tb->Den / g1 != pass.timeBase.den / g2)
        return false;
    std::vector<int64_t> indexed(size_t(frames), AV_NOPTS_VALUE);
    for (int n = 0; n < frames; ++n) {
        const FFMS_FrameInfo* info = api.FFMS_GetFrameInfo(t, n);
        if (!info) return false;
        indexed[size_t(n)] = info->PTS;
    }
    if (pass.countsPackets) {
        // FFMS2 may swap a B-picture's timestamp with its neighbour's before sorting: the
        // same set is the same packets.
        std::vector<int64_t> sent = pass.packetDts;
        std::sort(sent.begin(), sent.end());
        std::sort(indexed.begin(), indexed.end());
        if (sent != indexed) return false;
    } else if (indexed != pass.pts) {
        return false;
    }
    // FFMS2's first pictures as its own pass would print them: a decoder whose pictures FFMS2
    // numbers otherwise than its index does (it gives dav1d's first AV1 picture twice) shows
    // at once.
    constexpr int kCompared = 4;
    for (int n = 0; n < std::min(frames, kCompared); ++n) {
        const VideoSource::Luma l = Decode(*o.video, n);
        ++outcome.framesDecoded;
        if (l.width != shape.width || l.height != shape.height ||
            !(PrintFromLuma(l.data, shape.width, shape.height, l.pitch, pass.area) == pass.frames[size_t(n)]))
            return false;
    }
    return true;
}

std::string AbsolutePath(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) return path;
    return p.lexically_normal().string();
}

// False, with `outcome` Failed naming `path` as given, when `abs` (its absolute form) is no
// regular file.
bool IsThere(const std::string& path, const std::string& abs, PrintOutcome& outcome)
{
    std::error_code ec;
    if (std::filesystem::is_regular_file(abs, ec)) return true;
    Fail(outcome, fw::Error(ErrorKind::CannotOpen, {path, fw::Error(ErrorKind::NoSuchFile, {})}));
    return false;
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

bool ActiveAreaFinder::Whole() const
{
    return !rowLit_.empty() && !colLit_.empty() && rowLit_.front() && rowLit_.back() && colLit_.front() &&
           colLit_.back();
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

struct PrintReader::Impl {
    std::string path;
    int threads = 1;
    int32_t frames = 0;
    std::vector<int32_t> keyframes;
    VideoPrints expect;          // what the prints must say of the video (frames sized, not filled)
    fw::decode::CachedIndex ci;  // the index, opened, until the area is found
    // The source that prints, null when the prints came from the cache: Exact, which reads an
    // MPEG program stream InOrder.
    std::unique_ptr<VideoSource> exact;
    bool finished = false;  // the area is there (or the prints came from the cache)
};

PrintReader::~PrintReader() = default;

namespace {

// Open's outcome for what it threw.
template <class Work>
bool Outcome(PrintOutcome& outcome, const std::string& path, Work&& work)
{
    try {
        work();
        return true;
    } catch (const Failure& e) {
        Fail(outcome, e);
    } catch (const Cancel&) {
        outcome.status = PrintOutcome::Cancelled;
    } catch (const std::bad_alloc&) {
        Fail(outcome, fw::Error(ErrorKind::NoMemoryForPrints, {path}));
    }
    return false;
}

}  // namespace

std::unique_ptr<PrintReader> PrintReader::Start(const std::string& path, PrintOutcome& outcome,
                                                const PrintProgress& progress, int decoderThreads)
{
    outcome = PrintOutcome{};
    const std::string abs = AbsolutePath(path);
    if (!IsThere(path, abs, outcome)) return nullptr;
    std::unique_ptr<PrintReader> r(new PrintReader);
    r->impl_ = std::make_unique<Impl>();
    Impl& impl = *r->impl_;
    impl.path = abs;
    impl.threads = std::max(1, decoderThreads);
    const bool started = Outcome(outcome, path, [&] {
        try {
            impl.ci = fw::decode::ObtainIndex(abs, false, Indexing(progress));
        } catch (const fw::decode::Cancelled&) {
            throw Cancel{};
        } catch (const fw::decode::Error& e) {
            throw Failure(e);
        }
        if (!impl.ci.hasVideoTrack) throw Failure(ErrorKind::NoVideo, {abs});
        // The one source for the area's keyframes and then the prints: FFMS2's size, rate and
        // frames are the same through any access.
        impl.exact = OpenVideo(abs, impl.ci, impl.threads, VideoSource::Access::Exact);
        const VideoSource& v = *impl.exact;
        impl.expect.width = v.width();
        impl.expect.height = v.height();
        impl.expect.fpsNum = v.fpsNum();
        impl.expect.fpsDen = v.fpsDen();
        impl.expect.frames.resize(size_t(v.frames()));
        impl.frames = v.frames();
        impl.keyframes = v.Keyframes();
        if (LoadPrintCache(PrintCachePath(abs), impl.expect, r->described_)) {
            outcome.fromCache = true;
            impl.exact.reset();
            impl.ci = {};
            impl.finished = true;
        } else {
            r->described_.width = impl.expect.width;
            r->described_.height = impl.expect.height;
            r->described_.fpsNum = impl.expect.fpsNum;
            r->described_.fpsDen = impl.expect.fpsDen;
            // As DecodePrints: MPEG program streams number pictures in decoding order after a seek.
            r->randomAccess_ = impl.ci.format != "mpeg" && impl.ci.format != "mpegvideo";
        }
    });
    if (!started) return nullptr;
    r->decoded_ = outcome.framesDecoded;
    outcome.status = PrintOutcome::Ok;
    return r;
}

bool PrintReader::Finish(PrintOutcome& outcome, const PrintProgress& progress)
{
    Impl& impl = *impl_;
    if (impl.finished) return true;
    std::unique_ptr<VideoSource> probe;  // FFMS2's seeking at picture 0, where the area needs it
    const int64_t before = outcome.framesDecoded;
    const bool found = Outcome(outcome, impl.path, [&] {
        described_.area = FindArea(
            impl.path, impl.expect, *impl.exact,
            [&]() -> VideoSource& {
                probe = OpenVideo(impl.path, impl.ci, impl.threads, VideoSource::Access::Seek);
                return *probe;
            },
            progress, outcome);
    });
    decoded_ += outcome.framesDecoded - before;
    if (!found) return false;
    impl.ci = {};
    impl.finished = true;
    return true;
}

std::unique_ptr<PrintReader> PrintReader::Open(const std::string& path, PrintOutcome& outcome,
                                               const PrintProgress& progress, int decoderThreads)
{
    std::unique_ptr<PrintReader> r = Start(path, outcome, progress, decoderThreads);
    if (r && !r->Finish(outcome, progress)) return nullptr;
    return r;
}

OpeningPrintReaders::OpeningPrintReaders(const std::string& cutPath, const std::string& uncutPath,
                                         std::function<bool()> goOn, std::atomic<bool>* stop, int decoderThreads)
    : goOn_(std::move(goOn))
{
    const PrintProgress progress = [this](int64_t, int64_t) { return !goOn_ || goOn_(); };
    // Both films begun at once, the uncut one's on a thread of its own.
    std::future<std::pair<std::unique_ptr<PrintReader>, PrintOutcome>> uncut =
        std::async(std::launch::async, [&uncutPath, &progress, decoderThreads] {
            std::pair<std::unique_ptr<PrintReader>, PrintOutcome> r;
            r.first = PrintReader::Start(uncutPath, r.second, progress, decoderThreads);
            return r;
        });
    readers_[0] = PrintReader::Start(cutPath, begun_[0].outcome, progress, decoderThreads);
    std::pair<std::unique_ptr<PrintReader>, PrintOutcome> u = uncut.get();
    if (readers_[0]) {
        readers_[1] = std::move(u.first);
        begun_[1].outcome = u.second;
    }
    for (int v = 0; v < 2; ++v) {
        if (!readers_[v]) {
            // A film begun is not finished behind the other's failure.
            readers_[0].reset();
            readers_[1].reset();
            for (int w = 0; w < 2; ++w) outcomes_[w] = w == v ? begun_[v].outcome : PrintOutcome{};
            if (stop) stop->store(true);
            return;
        }
        begun_[v].frames = readers_[v]->frames();
        begun_[v].fps = readers_[v]->Fps();
        outcomes_[v] = begun_[v].outcome;
    }
    thread_ = std::thread([this, stop, progress] {
        try {
            for (int v = 0; v < 2; ++v) {
                if (readers_[v]->Finish(outcomes_[v], progress)) continue;
                // The first film whose area failed tells; the other is not finished behind it.
                for (int w = 0; w < 2; ++w) {
                    readers_[w].reset();
                    if (w != v) outcomes_[w] = PrintOutcome{};
                }
                break;
            }
        } catch (...) {
            failure_ = std::current_exception();
        }
        if (stop && (failure_ || !readers_[0] || !readers_[1])) stop->store(true);
    });
}

OpeningPrintReaders::~OpeningPrintReaders() { Wait(); }

void OpeningPrintReaders::Wait()
{
    if (thread_.joinable()) thread_.join();
}

std::unique_ptr<PrintReader> OpeningPrintReaders::Take(int v, PrintOutcome& outcome)
{
    Wait();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    outcome = outcomes_[v];
    return std::move(readers_[v]);
}

int32_t PrintReader::frames() const { return impl_->frames; }

std::vector<int32_t> PrintReader::Keyframes() const { return impl_->keyframes; }

std::unique_ptr<VideoSource> PrintReader::TakeVideo()
{
    taken_ = taken_ || impl_->exact != nullptr;
    return std::move(impl_->exact);
}

FramePrint PrintReader::PrintOf(int32_t n)
{
    if (taken_) throw std::logic_error("the prints of \"" + impl_->path + "\" are asked for after TakeVideo");
    if (!impl_->exact) return described_.frames.at(size_t(n));
    const VideoSource::Luma l = Decode(*impl_->exact, n);
    ++decoded_;
    if (l.width != described_.width || l.height != described_.height)
        throw Failure(ErrorKind::PictureSizeChanges, {impl_->path});
    return PrintFromLuma(l.data, described_.width, described_.height, l.pitch, described_.area);
}

PrintOutcome FingerprintVideo(const std::string& path, VideoPrints& out, const PrintProgress& progress,
                              int decoderThreads)
{
    PrintOutcome outcome;
    out = VideoPrints{};
    const std::string abs = AbsolutePath(path);
    if (!IsThere(path, abs, outcome)) return outcome;
    const std::string cachePath = PrintCachePath(abs);
    VideoPrints vp;
    try {
        const int threads = std::max(1, decoderThreads);
        OnePass pass;
        bool passed = false;
        fw::decode::CachedIndex ci;
        try {
            // The index the sources keep in the cache when it is there (the editor has opened the
            // file: no pass over it), else a video-only one made here and stored for them: by
            // the one read that prints the pictures too, or alone for prints kept without their
            // index (the index entry removed).
            ci = fw::decode::ObtainIndex(abs, false, Indexing(progress), [&] {
                if (!HasPrintCacheEntry(cachePath)) passed = TryOnePass(abs, progress, threads, pass, outcome);
                if (passed) return std::move(pass.index);
                return fw::decode::BuildIndex(abs, false, Indexing(progress));
            });
        } catch (const fw::decode::Cancelled&) {
            throw Cancel{};
        } catch (const fw::decode::Error& e) {
            throw Failure(e);
        }
        Opened o = Open(abs, ci, threads);
        if (LoadPrintCache(cachePath, o.expect, out)) {
            outcome.status = PrintOutcome::Ok;
            outcome.fromCache = true;
            if (progress) progress(int64_t(out.frames.size()), int64_t(out.frames.size()));
            return outcome;
        }
        Describe(o, vp);
        if (passed && Agrees(pass, o, outcome)) {
            vp.area = pass.area;
            vp.frames = std::move(pass.frames);
            outcome.onePass = true;
            const auto frames = int64_t(vp.frames.size());
            if (progress && !progress(frames, frames)) throw Cancel{};
        } else {
            if (passed) {
                // FFMS2's pass as when the index was cached: from a source of its own at picture 0.
                pass = OnePass{};
                o.video = OpenVideo(abs, o.ci, threads, VideoSource::Access::Seek);
            }
            vp.area = FindArea(abs, o.expect, *o.video, [&o]() -> VideoSource& { return *o.video; }, progress,
                               outcome);
            DecodePrints(abs, o, vp, progress, threads, outcome);
        }
    } catch (const Failure& e) {
        out = VideoPrints{};
        Fail(outcome, e);
        return outcome;
    } catch (const Cancel&) {
        out = VideoPrints{};
        outcome.status = PrintOutcome::Cancelled;
        return outcome;
    } catch (const std::bad_alloc&) {
        out = VideoPrints{};
        Fail(outcome, fw::Error(ErrorKind::NoMemoryForPrints, {path}));
        return outcome;
    }
    // Keyed by the file as it was before reading: a file rewritten meanwhile gets a new key.
    StorePrintCache(cachePath, vp);
    out = std::move(vp);
    outcome.status = PrintOutcome::Ok;
    return outcome;
}

}  // namespace fw::match
