#include "match/videoprints.h"


#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "avs/ffms_handles.h"
#include "avs/ffms_loader.h"
#include "avs/index_cache.h"
#include "avs/source_ffms.h"
#include "avs/value.h"

namespace fw::match {

namespace {

using avs::Ffms;

// ---------------------------------------------------------------- cache file

// Layout: magic, the layout version, the video's size, rate, frame count and active area,
// the size of one record, the records, then the FNV-1a hash of everything before it. A
// version bump (any change to what a print means) makes old entries be recomputed.
constexpr char kMagic[8] = {'F', 'W', 'P', 'R', 'I', 'N', 'T', '1'};
constexpr uint32_t kLayoutVersion = 1;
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

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool LoadCache(const std::string& cachePath, VideoPrints& out)
{
    if (cachePath.empty()) return false;
    FilePtr f(std::fopen(cachePath.c_str(), "rb"));
    if (!f) return false;
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) bytes.insert(bytes.end(), buf, buf + n);
    if (std::ferror(f.get()) || bytes.size() < sizeof kMagic + 8) return false;
    if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return false;
    uint64_t stored = 0;
    std::memcpy(&stored, bytes.data() + bytes.size() - 8, 8);
    if (avs::Fnv1a(bytes.data(), bytes.size() - 8) != stored) return false;
    bytes.resize(bytes.size() - 8);
    Reader r(bytes);
    uint8_t magic[sizeof kMagic];
    for (uint8_t& m : magic) r.get(m);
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
    for (char c : kMagic) w.put(c);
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
    w.bytes.reserve(w.bytes.size() + vp.frames.size() * kRecordSize + 8);
    for (const FramePrint& fp : vp.frames) {
        w.put(fp.hash);
        w.put(fp.spread16);
        w.put(fp.mean);
        w.put(fp.blank);
        w.bytes.insert(w.bytes.end(), fp.cells, fp.cells + kStoredCells);
    }
    w.put(avs::Fnv1a(w.bytes.data(), w.bytes.size()));

    avs::WriteCacheFile(cachePath, w.bytes);
}

// ---------------------------------------------------------------- FFMS2

using FfmsErrorInfo = avs::FfmsError;
using IndexPtr = avs::FfmsIndexPtr;
using VideoPtr = avs::FfmsVideoPtr;

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct Cancel {};

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

struct IndexProgressState {
    const PrintProgress* progress = nullptr;
    bool cancelled = false;
};

int FFMS_CC OnIndexProgress(int64_t, int64_t, void* priv)
{
    auto* st = static_cast<IndexProgressState*>(priv);
    // Indexing shows as no frames done yet; it is only asked whether to go on.
    if (st->progress && *st->progress && !(*st->progress)(0, 0)) {
        st->cancelled = true;
        return 1;
    }
    return 0;
}

VideoPtr OpenVideo(const std::string& path, FFMS_Index* index, int track, int threads, int seekMode)
{
    FfmsErrorInfo err;
    VideoPtr v(Ffms().FFMS_CreateVideoSource(path.c_str(), track, index, threads, seekMode, err.get()));
    if (!v) throw Failure("cannot open the video of " + Quoted(path) + ": " + err.text());
    const int formats[] = {Ffms().FFMS_GetPixFmt("gray"), -1};
    if (Ffms().FFMS_SetOutputFormatV2(v.get(), formats, kAnalysisWidth, kAnalysisHeight, FFMS_RESIZER_AREA,
                                      err.get()) != 0)
        throw Failure("cannot scale the video of " + Quoted(path) + ": " + err.text());
    return v;
}

const FFMS_Frame* Decode(FFMS_VideoSource* v, int n, const std::string& path)
{
    FfmsErrorInfo err;
    const FFMS_Frame* f = Ffms().FFMS_GetFrame(v, n, err.get());
    if (!f) throw Failure("cannot decode frame " + std::to_string(n + 1) + " of " + Quoted(path) + ": " + err.text());
    if (f->ScaledWidth != kAnalysisWidth || f->ScaledHeight != kAnalysisHeight || !f->Data[0])
        throw Failure("unexpected picture size from the decoder for " + Quoted(path));
    return f;
}

void Decoded(PrintOutcome& outcome) { ++outcome.framesDecoded; }

void Compute(const std::string& path, VideoPrints& vp, const PrintProgress& progress, int threads,
             PrintOutcome& outcome)
{
    const avs::FfmsApi* api = nullptr;
    try {
        api = &Ffms();
    } catch (const avs::Error& e) {
        throw Failure(e.what());
    }
    FfmsErrorInfo err;
    FFMS_Indexer* indexer = api->FFMS_CreateIndexer(path.c_str(), err.get());
    if (!indexer) throw Failure("cannot open " + Quoted(path) + ": " + err.text());
    const char* formatName = api->FFMS_GetFormatNameI(indexer);
    const std::string format = formatName ? formatName : "";
    api->FFMS_TrackTypeIndexSettings(indexer, FFMS_TYPE_AUDIO, 0, 0);
    IndexProgressState ips{&progress, false};
    api->FFMS_SetProgressCallback(indexer, OnIndexProgress, &ips);
    // The indexer is consumed by DoIndexing2 whatever its outcome.
    IndexPtr index(api->FFMS_DoIndexing2(indexer, FFMS_IEH_STOP_TRACK, err.get()));
    if (ips.cancelled) throw Cancel{};
    if (!index) throw Failure("cannot read " + Quoted(path) + ": " + err.text());
    const int track = api->FFMS_GetFirstIndexedTrackOfType(index.get(), FFMS_TYPE_VIDEO, err.get());
    if (track < 0) throw Failure(Quoted(path) + " has no video");

    // Black bars: a few pictures spread over the film. A seek may land beside the wanted
    // picture in some containers; that does not matter here.
    VideoPtr probe = OpenVideo(path, index.get(), track, threads, FFMS_SEEK_NORMAL);
    const FFMS_VideoProperties* props = api->FFMS_GetVideoProperties(probe.get());
    const int frames = props->NumFrames;
    if (frames <= 0) throw Failure(Quoted(path) + " has no pictures");
    vp.fpsNum = uint32_t(props->FPSNumerator);
    vp.fpsDen = uint32_t(props->FPSDenominator);
    {
        // Keyframes only: a seek to one decodes that one picture.
        std::vector<int> keys;
        FFMS_Track* t = api->FFMS_GetTrackFromVideo(probe.get());
        for (int n = 0; n < frames; ++n) {
            const FFMS_FrameInfo* info = api->FFMS_GetFrameInfo(t, n);
            if (info && info->KeyFrame) keys.push_back(n);
        }
        if (keys.empty()) keys.push_back(0);
        constexpr int kSamples = 24;
        std::vector<std::vector<uint8_t>> samples;
        const int count = std::min(int(keys.size()), kSamples);
        for (int i = 0; i < count; ++i) {
            const int n = keys[size_t((int64_t(2 * i + 1) * int64_t(keys.size())) / (2 * count))];
            const FFMS_Frame* f = Decode(probe.get(), n, path);
            Decoded(outcome);
            if (i == 0) {
                vp.width = f->EncodedWidth;
                vp.height = f->EncodedHeight;
            }
            std::vector<uint8_t> pic(size_t(kAnalysisWidth) * kAnalysisHeight);
            for (int y = 0; y < kAnalysisHeight; ++y)
                std::memcpy(pic.data() + size_t(y) * kAnalysisWidth, f->Data[0] + ptrdiff_t(y) * f->Linesize[0],
                            kAnalysisWidth);
            samples.push_back(std::move(pic));
            if (progress && !progress(0, frames)) throw Cancel{};
        }
        vp.area = FindActiveArea(samples);
    }
    probe.reset();

    // MPEG program streams number pictures in decoding order after a seek; reading in order
    // from the start never seeks, and linear mode makes sure of it.
    const bool linear = format == "mpeg" || format == "mpegvideo";
    VideoPtr video = OpenVideo(path, index.get(), track, threads, linear ? FFMS_SEEK_LINEAR : FFMS_SEEK_NORMAL);
    if (api->FFMS_GetVideoProperties(video.get())->NumFrames != frames)
        throw Failure(Quoted(path) + " changed while it was read");
    vp.frames.resize(size_t(frames));
    for (int n = 0; n < frames; ++n) {
        const FFMS_Frame* f = Decode(video.get(), n, path);
        Decoded(outcome);
        vp.frames[size_t(n)] = MakePrint(f->Data[0], kAnalysisWidth, kAnalysisHeight, f->Linesize[0], vp.area);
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
    std::string p = avs::FfmsIndexCachePath(absPath);
    if (p.empty()) return p;
    const size_t dot = p.rfind('.');
    const size_t slash = p.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
    return p + ".fwprint";
}

Area FindActiveArea(const std::vector<std::vector<uint8_t>>& samples)
{
    constexpr int W = kAnalysisWidth, H = kAnalysisHeight;
    constexpr int kDark = 32;  // grey level; broadcast black is 16 or below
    const Area whole{0, 0, W, H};
    std::vector<bool> rowLit(H, false), colLit(W, false);
    std::vector<uint8_t> line;
    // The level that a fifth of the pixels reach or exceed.
    auto upperFifth = [&line]() {
        const size_t k = line.size() - 1 - line.size() / 5;
        std::nth_element(line.begin(), line.begin() + ptrdiff_t(k), line.end());
        return int(line[k]);
    };
    for (const auto& pic : samples) {
        if (pic.size() != size_t(W) * H) continue;
        for (int y = 0; y < H; ++y) {
            if (rowLit[size_t(y)]) continue;
            line.assign(pic.begin() + ptrdiff_t(y) * W, pic.begin() + ptrdiff_t(y + 1) * W);
            if (upperFifth() > kDark) rowLit[size_t(y)] = true;
        }
        for (int x = 0; x < W; ++x) {
            if (colLit[size_t(x)]) continue;
            line.resize(H);
            for (int y = 0; y < H; ++y) line[size_t(y)] = pic[size_t(y) * W + size_t(x)];
            if (upperFifth() > kDark) colLit[size_t(x)] = true;
        }
    }
    Area a;
    a.top = int(std::find(rowLit.begin(), rowLit.end(), true) - rowLit.begin());
    a.bottom = H - int(std::find(rowLit.rbegin(), rowLit.rend(), true) - rowLit.rbegin());
    a.left = int(std::find(colLit.begin(), colLit.end(), true) - colLit.begin());
    a.right = W - int(std::find(colLit.rbegin(), colLit.rend(), true) - colLit.rbegin());
    // Bars cover at most about half of either direction (a 4:3 picture in a 21:9 frame
    // keeps 57%); less than that is a dark film, not a bar.
    if (a.bottom - a.top < H * 2 / 5 || a.right - a.left < W * 2 / 5) return whole;
    return a;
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
    if (LoadCache(cachePath, out)) {
        outcome.status = PrintOutcome::Ok;
        outcome.fromCache = true;
        if (progress) progress(int64_t(out.frames.size()), int64_t(out.frames.size()));
        return outcome;
    }
    VideoPrints vp;
    try {
        Compute(abs, vp, progress, std::max(1, decoderThreads), outcome);
    } catch (const Failure& e) {
        outcome.status = PrintOutcome::Failed;
        outcome.error = e.what();
        return outcome;
    } catch (const Cancel&) {
        outcome.status = PrintOutcome::Cancelled;
        return outcome;
    } catch (const std::bad_alloc&) {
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
