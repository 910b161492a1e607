#include "avs/source_ffms.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

#include "avs/env.h"
#include "avs/ffms_loader.h"
#include "avs/indexing.h"

namespace avs {

// ---------------------------------------------------------------- progress hook

namespace {

std::mutex& ProgressMutex()
{
    static std::mutex m;
    return m;
}

std::function<void(int)>& ProgressHook()
{
    static std::function<void(int)> hook;
    return hook;
}

void ReportProgress(int percent)
{
    std::function<void(int)> hook;
    {
        std::lock_guard<std::mutex> lock(ProgressMutex());
        hook = ProgressHook();
    }
    if (hook) hook(percent);
}

}  // namespace

void SetIndexProgressCallback(std::function<void(int)> callback)
{
    std::lock_guard<std::mutex> lock(ProgressMutex());
    ProgressHook() = std::move(callback);
}

// ---------------------------------------------------------------- FFMS plumbing

namespace {

class FfmsError {
public:
    FfmsError()
    {
        info_.ErrorType = FFMS_ERROR_SUCCESS;
        info_.SubType = FFMS_ERROR_SUCCESS;
        info_.BufferSize = sizeof(buf_);
        info_.Buffer = buf_;
        buf_[0] = '\0';
    }
    FfmsError(const FfmsError&) = delete;
    FfmsError& operator=(const FfmsError&) = delete;
    FFMS_ErrorInfo* get() { return &info_; }
    std::string text() const { return buf_[0] ? std::string(buf_) : std::string("unknown error"); }

private:
    char buf_[1024];
    FFMS_ErrorInfo info_;
};

struct IndexDeleter { void operator()(FFMS_Index* p) const { Ffms().FFMS_DestroyIndex(p); } };
struct VideoDeleter { void operator()(FFMS_VideoSource* p) const { Ffms().FFMS_DestroyVideoSource(p); } };
struct AudioDeleter { void operator()(FFMS_AudioSource* p) const { Ffms().FFMS_DestroyAudioSource(p); } };
using IndexPtr = std::unique_ptr<FFMS_Index, IndexDeleter>;
using VideoPtr = std::unique_ptr<FFMS_VideoSource, VideoDeleter>;
using AudioPtr = std::unique_ptr<FFMS_AudioSource, AudioDeleter>;

struct FileCloser { void operator()(std::FILE* f) const { std::fclose(f); } };
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// ---------------------------------------------------------------- index cache

// Cache file: magic, the FFMS version that wrote it, flags, the length of the names, the
// video's properties (five 32-bit numbers), the audio's properties for each of the two delay
// modes, the length and FNV-1a hash of FFMS's index bytes, the video codec's and the
// container's names (joined by a newline), then FFMS's own index bytes. The names are kept
// because FFMS's index does not tell them and the seeking repairs below depend on them; the
// properties let a clip describe itself without loading FFMS at all, which keeps a render
// that never decodes the file (or a second probe of it) cheap. The hash lets a damaged entry
// be told from a good one without asking FFMS.
constexpr char kMagic[8] = {'F', 'W', 'I', 'D', 'X', '0', '0', '4'};
constexpr uint32_t kFlagAudioIndexed = 1;
constexpr uint32_t kFlagVideoKnown = 2;     // the video properties are valid
constexpr uint32_t kFlagVideoNone = 4;      // the video track gave no frames
constexpr uint32_t kFlagHasVideoTrack = 8;  // the index has an indexed video track
constexpr uint32_t kFlagHasAudioTrack = 16; // the file has an audio track, indexed or not
constexpr uint32_t kFlagAudioKnown0 = 32;   // audio slot 0 valid; slot 1 is the next bit

struct VideoProps {
    bool known = false;
    bool none = false;
    int32_t width = 0, height = 0;
    uint32_t fpsNum = 0, fpsDen = 0;
    int32_t frames = 0;
};

// The audio as FFMS delivers it with one delay mode; channels == 0 when there is none to use.
struct AudioProps {
    bool known = false;
    int32_t sampleRate = 0;
    int32_t sampleFormat = 0;  // FFMS_SampleFormat
    int32_t channels = 0;
    int64_t samples = 0;
};

// Audio slots: the delay is measured from the first video track when the clip has video,
// from time zero otherwise.
constexpr int kDelayFirstVideo = 0;
constexpr int kDelayTimeZero = 1;

struct CachedIndex {
    IndexPtr index;                 // null while the entry's bytes below are not opened yet
    std::vector<uint8_t> indexBytes;  // FFMS's bytes from the cache entry, until opened
    std::string codec;        // of the first video track; empty without one
    std::string format;       // of the container
    bool audioIndexed = false;
    bool hasVideoTrack = false;
    bool hasAudioTrack = false;
    VideoProps video;         // of the first video track, once a decoder has seen it
    AudioProps audio[2];      // by delay mode, once an audio source has seen it
};

uint64_t Fnv1a(const uint8_t* p, size_t n, uint64_t h = 1469598103934665603ull)
{
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

uint64_t Fnv1a(const std::string& s) { return Fnv1a(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out)
{
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f.get())) > 0) out.insert(out.end(), buf, buf + n);
    return !std::ferror(f.get());
}

constexpr size_t kAudioSlotSize = 4 * 4 + 8;
constexpr size_t kHeadSize = sizeof(kMagic) + 4 + 4 + 4 + 5 * 4 + 2 * kAudioSlotSize + 8 + 8;

class HeadReader {
public:
    explicit HeadReader(const uint8_t* p) : p_(p) {}
    template <class T> T get()
    {
        T v;
        std::memcpy(&v, p_, sizeof v);
        p_ += sizeof v;
        return v;
    }

private:
    const uint8_t* p_;
};

class HeadWriter {
public:
    template <class T> void put(T v)
    {
        const auto* b = reinterpret_cast<const uint8_t*>(&v);
        bytes_.insert(bytes_.end(), b, b + sizeof v);
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Reads an entry without FFMS: the index bytes are kept for the first decoder to open.
bool LoadCachedIndex(const std::string& cachePath, CachedIndex& out)
{
    std::vector<uint8_t> bytes;
    if (cachePath.empty() || !ReadWholeFile(cachePath, bytes)) return false;
    if (bytes.size() < kHeadSize || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0) return false;
    HeadReader r(bytes.data() + sizeof(kMagic));
    if (r.get<uint32_t>() != uint32_t(FFMS_VERSION)) return false;
    const uint32_t flags = r.get<uint32_t>();
    const uint32_t namesLen = r.get<uint32_t>();
    VideoProps vp;
    vp.width = r.get<int32_t>();
    vp.height = r.get<int32_t>();
    vp.fpsNum = r.get<uint32_t>();
    vp.fpsDen = r.get<uint32_t>();
    vp.frames = r.get<int32_t>();
    vp.known = (flags & kFlagVideoKnown) != 0 && vp.width > 0 && vp.height > 0 && vp.frames > 0;
    vp.none = !vp.known && (flags & kFlagVideoNone) != 0;
    CachedIndex ci;
    for (int slot = 0; slot < 2; ++slot) {
        AudioProps& a = ci.audio[slot];
        a.sampleRate = r.get<int32_t>();
        a.sampleFormat = r.get<int32_t>();
        a.channels = r.get<int32_t>();
        (void)r.get<int32_t>();  // reserved, keeps the sample count aligned
        a.samples = r.get<int64_t>();
        a.known = (flags & (kFlagAudioKnown0 << slot)) != 0 && a.channels >= 0 &&
                  (a.channels == 0 || (a.sampleRate > 0 && a.samples > 0));
    }
    const uint64_t indexLen = r.get<uint64_t>();
    const uint64_t indexHash = r.get<uint64_t>();
    if (namesLen > 256 || bytes.size() - kHeadSize < namesLen || bytes.size() - kHeadSize - namesLen != indexLen ||
        indexLen == 0)
        return false;
    const uint8_t* index = bytes.data() + kHeadSize + namesLen;
    // The hash covers everything before it and after the header: a damaged property is
    // caught like a damaged index, and the entry is rebuilt.
    const uint64_t headHash = Fnv1a(bytes.data(), kHeadSize - 8);
    if (Fnv1a(bytes.data() + kHeadSize, size_t(indexLen) + namesLen, headHash) != indexHash) return false;
    const std::string names(reinterpret_cast<const char*>(bytes.data() + kHeadSize), namesLen);
    const size_t nl = names.find('\n');
    if (nl == std::string::npos) return false;
    ci.codec = names.substr(0, nl);
    ci.format = names.substr(nl + 1);
    ci.audioIndexed = (flags & kFlagAudioIndexed) != 0;
    ci.hasVideoTrack = (flags & kFlagHasVideoTrack) != 0;
    ci.hasAudioTrack = (flags & kFlagHasAudioTrack) != 0;
    ci.video = vp;
    ci.indexBytes.assign(index, index + indexLen);
    out = std::move(ci);
    return true;
}

// Best effort: a cache that cannot be written only costs the next open an indexing pass.
void StoreCachedIndex(const std::string& cachePath, const CachedIndex& ci)
{
    if (cachePath.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(cachePath).parent_path(), ec);
    const uint8_t* index = ci.indexBytes.data();
    size_t size = ci.indexBytes.size();
    uint8_t* buffer = nullptr;
    std::unique_ptr<uint8_t*, void (*)(uint8_t**)> guard(&buffer, [](uint8_t** b) {
        if (*b) Ffms().FFMS_FreeIndexBuffer(b);
    });
    if (ci.indexBytes.empty()) {
        if (!ci.index) return;
        FfmsError err;
        if (Ffms().FFMS_WriteIndexToBuffer(&buffer, &size, ci.index.get(), err.get()) != 0 || !buffer) return;
        index = buffer;
    }

    uint32_t flags = (ci.audioIndexed ? kFlagAudioIndexed : 0) | (ci.video.known ? kFlagVideoKnown : 0) |
                     (ci.video.none ? kFlagVideoNone : 0) | (ci.hasVideoTrack ? kFlagHasVideoTrack : 0) |
                     (ci.hasAudioTrack ? kFlagHasAudioTrack : 0);
    for (int slot = 0; slot < 2; ++slot)
        if (ci.audio[slot].known) flags |= kFlagAudioKnown0 << slot;
    const std::string names = ci.codec + '\n' + ci.format;
    HeadWriter w;
    w.put(uint32_t(FFMS_VERSION));
    w.put(flags);
    w.put(uint32_t(names.size()));
    w.put(ci.video.width);
    w.put(ci.video.height);
    w.put(ci.video.fpsNum);
    w.put(ci.video.fpsDen);
    w.put(ci.video.frames);
    for (const AudioProps& a : ci.audio) {
        w.put(a.sampleRate);
        w.put(a.sampleFormat);
        w.put(a.channels);
        w.put(int32_t(0));
        w.put(a.samples);
    }
    w.put(uint64_t(size));
    {
        uint64_t h = Fnv1a(reinterpret_cast<const uint8_t*>(kMagic), sizeof(kMagic));
        h = Fnv1a(w.bytes().data(), w.bytes().size(), h);
        h = Fnv1a(reinterpret_cast<const uint8_t*>(names.data()), names.size(), h);
        w.put(Fnv1a(index, size, h));
    }

    static std::atomic<unsigned> serial{0};
    const std::string temp =
        cachePath + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
    bool ok = false;
    {
        FilePtr f(std::fopen(temp.c_str(), "wb"));
        if (f) {
            const auto& head = w.bytes();
            ok = std::fwrite(kMagic, 1, sizeof(kMagic), f.get()) == sizeof(kMagic) &&
                 std::fwrite(head.data(), 1, head.size(), f.get()) == head.size() &&
                 std::fwrite(names.data(), 1, names.size(), f.get()) == names.size() &&
                 std::fwrite(index, 1, size, f.get()) == size;
            ok = (std::fflush(f.get()) == 0) && ok;
        }
    }
    if (!ok || std::rename(temp.c_str(), cachePath.c_str()) != 0) std::remove(temp.c_str());
}

struct ProgressState {
    int last = -1;
};

int FFMS_CC IndexProgress(int64_t current, int64_t total, void* priv)
{
    auto* st = static_cast<ProgressState*>(priv);
    int percent = total > 0 ? int(std::clamp<int64_t>(current * 100 / total, 0, 100)) : 0;
    if (percent > st->last && percent < 100) {
        st->last = percent;
        ReportProgress(percent);
    }
    return 0;
}

// An index is enough for an audio request when it was built with audio, or when the file
// has no audio track anyway.
bool HasAudioTrack(FFMS_Index* index)
{
    const int tracks = Ffms().FFMS_GetNumTracks(index);
    for (int t = 0; t < tracks; ++t) {
        FFMS_Track* track = Ffms().FFMS_GetTrackFromIndex(index, t);
        if (Ffms().FFMS_GetTrackType(track) == FFMS_TYPE_AUDIO) return true;
    }
    return false;
}

CachedIndex BuildIndex(const std::string& path, bool withAudio, const std::string& function)
{
    FfmsError err;
    FFMS_Indexer* indexer = Ffms().FFMS_CreateIndexer(path.c_str(), err.get());
    if (!indexer) throw Error(function + ": cannot open " + Quoted(path) + ": " + err.text());
    CachedIndex ci;
    const char* format = Ffms().FFMS_GetFormatNameI(indexer);
    ci.format = format ? format : "";
    const int tracks = Ffms().FFMS_GetNumTracksI(indexer);
    for (int t = 0; t < tracks; ++t) {
        if (Ffms().FFMS_GetTrackTypeI(indexer, t) == FFMS_TYPE_VIDEO) {
            const char* name = Ffms().FFMS_GetCodecNameI(indexer, t);
            ci.codec = name ? name : "";
            break;
        }
    }
    Ffms().FFMS_TrackTypeIndexSettings(indexer, FFMS_TYPE_AUDIO, withAudio ? 1 : 0, 0);
    ProgressState progress;
    Ffms().FFMS_SetProgressCallback(indexer, IndexProgress, &progress);
    ReportProgress(0);
    progress.last = 0;
    // The indexer is consumed by DoIndexing2 whatever its outcome.
    ci.index.reset(Ffms().FFMS_DoIndexing2(indexer, FFMS_IEH_STOP_TRACK, err.get()));
    if (!ci.index) throw Error(function + ": cannot read " + Quoted(path) + ": " + err.text());
    ReportProgress(100);
    ci.audioIndexed = withAudio;
    ci.hasVideoTrack = Ffms().FFMS_GetFirstIndexedTrackOfType(ci.index.get(), FFMS_TYPE_VIDEO, err.get()) >= 0;
    ci.hasAudioTrack = HasAudioTrack(ci.index.get());
    return ci;
}

// The index of `path`, from the cache when it is there and enough for the request; a cached
// one is not opened by FFMS yet. `stale` tells whether the cache entry should be (re)written
// once the clip knows more.
CachedIndex GetIndex(const std::string& path, bool withAudio, const std::string& function, bool& stale)
{
    CachedIndex ci;
    if (LoadCachedIndex(FfmsIndexCachePath(path), ci)) {
        if (!withAudio || ci.audioIndexed || !ci.hasAudioTrack) {
            stale = false;
            return ci;
        }
    }
    // An index with audio serves video-only requests too, so it replaces the entry.
    stale = true;
    return BuildIndex(path, withAudio, function);
}

// ---------------------------------------------------------------- the clip

// fps given as a float: doubled numerator and denominator while both stay below 2^24, then
// the numerator rounded and the fraction reduced.
void FloatToFraction(double fps, unsigned& num, unsigned& den)
{
    double n = fps;
    uint64_t d = 1;
    while (n * 2 < double(1 << 24) && d * 2 < (uint64_t(1) << 24)) {
        n *= 2;
        d *= 2;
    }
    uint64_t ni = uint64_t(std::nearbyint(n));
    const uint64_t g = std::gcd(ni, d);
    num = unsigned(ni / (g ? g : 1));
    den = unsigned(d / (g ? g : 1));
}

class FfmsClip : public Clip {
public:
    FfmsClip(const std::string& path, const FfmsSourceOptions& opt)
        : path_(path), function_(opt.function), rgb32_(opt.rgb32)
    {
        bool stale = false;
        ci_ = GetIndex(path, opt.audio, function_, stale);
        if (opt.video) SetUpVideo(opt, stale);
        if (opt.audio) SetUpAudio(stale);
        if (stale) StoreCachedIndex(FfmsIndexCachePath(path), ci_);
        if (!vi_.HasVideo() && !vi_.HasAudio()) {
            throw Error(function_ + ": no " + std::string(opt.video && opt.audio ? "video or audio"
                                                          : opt.video ? "video" : "audio") +
                        " track in " + Quoted(path));
        }
    }

    const VideoInfo& GetVideoInfo() const override { return vi_; }

    PVideoFrame GetFrame(int n) override
    {
        if (!vi_.HasVideo()) throw Error(function_ + ": " + Quoted(path_) + " has no video");
        n = std::clamp(n, 0, vi_.num_frames - 1);
        for (auto it = cache_.begin(); it != cache_.end(); ++it) {
            if (it->first == n) {
                cache_.splice(cache_.begin(), cache_, it);
                return cache_.front().second;
            }
        }
        EnsureDecoder();
        if (mpeg4Repair_ && n != lastDecoded_ + 1 && n != lastDecoded_) {
            const int before = FrameBeforeNearKeyframe(n);
            if (before >= 0) Decode(before);
        }
        const FFMS_Frame* f = Decode(n);
        PVideoFrame frame = RecycledFrame();
        const int rowSize = vi_.RowSize();
        uint8_t* dst = frame->GetWritePtr();
        const int pitch = frame->GetPitch();
        // FFMS gives the picture top-down; the clip model stores it bottom-up.
        for (int y = 0; y < vi_.height; ++y) {
            std::memcpy(dst + size_t(vi_.height - 1 - y) * size_t(pitch),
                        f->Data[0] + ptrdiff_t(y) * f->Linesize[0], size_t(rowSize));
        }
        cache_.emplace_front(n, frame);
        return frame;
    }

    void GetAudio(void* buf, int64_t start, int64_t count) override
    {
        if (count <= 0) return;
        auto* out = static_cast<uint8_t*>(buf);
        const int64_t frameBytes = vi_.BytesPerAudioSample();
        if (!vi_.HasAudio()) {
            FillSilence(out, count, vi_);
            return;
        }
        EnsureAudio();
        if (start < 0) {
            const int64_t k = std::min(count, -start);
            FillSilence(out, k, vi_);
            out += k * frameBytes;
            start += k;
            count -= k;
        }
        if (count > 0 && start < vi_.num_audio_samples) {
            const int64_t n = std::min(count, vi_.num_audio_samples - start);
            ReadAudio(out, start, n);
            out += n * frameBytes;
            start += n;
            count -= n;
        }
        FillSilence(out, count, vi_);
    }

    // The file's own pictures unless a frame rate other than theirs was forced on them.
    VideoFileOrigin VideoOrigin() override
    {
        if (!vi_.HasVideo() || retimed_) return {};
        return {path_};
    }

private:
    // Video properties come from the cache entry when it has them; only a file seen for the
    // first time starts the decoder here, everything else starts it at the first frame.
    void SetUpVideo(const FfmsSourceOptions& opt, bool& stale)
    {
        if (!ci_.hasVideoTrack) return;
        audioDelay_ = kDelayFirstVideo;
        if (!ci_.video.known && !ci_.video.none) {
            EnsureDecoder();
            stale = true;
        }
        if (!ci_.video.known) return;
        const VideoProps& p = ci_.video;
        vi_.width = p.width;
        vi_.height = p.height;
        vi_.pixel_type = rgb32_ ? CS_BGR32 : CS_BGR24;
        vi_.num_frames = p.frames;
        if (opt.fps > 0) {
            FloatToFraction(opt.fps, vi_.fps_numerator, vi_.fps_denominator);
            retimed_ = uint64_t(vi_.fps_numerator) * p.fpsDen != uint64_t(p.fpsNum) * vi_.fps_denominator;
        } else {
            vi_.fps_numerator = p.fpsNum;
            vi_.fps_denominator = p.fpsDen;
        }
        const size_t frameBytes = size_t(vi_.RowSize() + 16) * size_t(p.height);
        cacheCapacity_ = std::clamp<size_t>(kCacheBudget / std::max<size_t>(frameBytes, 1), 12, 32);
    }

    // FFMS's index, opened from the cache entry's bytes on first need. An entry FFMS rejects
    // although its own checks passed (the file rewritten in place with its size and time
    // kept) is indexed anew and replaced. Called with openMutex_ held.
    FFMS_Index* IndexLocked()
    {
        if (ci_.index) return ci_.index.get();
        FfmsError err;
        IndexPtr index(Ffms().FFMS_ReadIndexFromBuffer(ci_.indexBytes.data(), ci_.indexBytes.size(), err.get()));
        if (index && Ffms().FFMS_IndexBelongsToFile(index.get(), path_.c_str(), err.get()) == 0) {
            ci_.index = std::move(index);
        } else {
            CachedIndex fresh = BuildIndex(path_, ci_.audioIndexed, function_);
            ci_.index = std::move(fresh.index);
            ci_.indexBytes.clear();
            ci_.hasVideoTrack = fresh.hasVideoTrack;
            ci_.hasAudioTrack = fresh.hasAudioTrack;
            StoreCachedIndex(FfmsIndexCachePath(path_), ci_);
        }
        ci_.indexBytes.clear();
        ci_.indexBytes.shrink_to_fit();
        return ci_.index.get();
    }

    [[noreturn]] void ThrowChanged() const
    {
        throw Error(function_ + ": " + Quoted(path_) + " changed while it was open");
    }

    void EnsureDecoder()
    {
        if (video_) return;
        std::lock_guard<std::mutex> lock(openMutex_);
        FFMS_Index* index = IndexLocked();
        FfmsError err;
        const int track = Ffms().FFMS_GetFirstIndexedTrackOfType(index, FFMS_TYPE_VIDEO, err.get());
        if (track < 0) {
            if (ci_.video.known) ThrowChanged();
            ci_.video.none = true;
            return;
        }
        // MPEG program streams (and bare MPEG video) carry no timestamps on most pictures;
        // FFMS then numbers frames in decoding order after a seek and lands beside the wanted
        // picture whenever B-frames are present. Decoding linearly is the exact way there.
        const bool linear = ci_.format == "mpeg" || ci_.format == "mpegvideo";
        video_.reset(Ffms().FFMS_CreateVideoSource(path_.c_str(), track, index, kDecoderThreads,
                                                   linear ? FFMS_SEEK_LINEAR : FFMS_SEEK_NORMAL, err.get()));
        if (!video_) throw Error(function_ + ": cannot open the video of " + Quoted(path_) + ": " + err.text());
        const FFMS_VideoProperties* props = Ffms().FFMS_GetVideoProperties(video_.get());
        if (props->NumFrames <= 0) {
            video_.reset();
            if (ci_.video.known) ThrowChanged();
            ci_.video.none = true;
            return;
        }
        int width = vi_.width, height = vi_.height;
        if (!ci_.video.known) {
            const FFMS_Frame* first = Ffms().FFMS_GetFrame(video_.get(), 0, err.get());
            if (!first) throw Error(function_ + ": cannot decode " + Quoted(path_) + ": " + err.text());
            width = first->EncodedWidth;
            height = first->EncodedHeight;
            const int64_t g = std::gcd<int64_t, int64_t>(props->FPSNumerator, props->FPSDenominator);
            ci_.video = {true, false, width, height, uint32_t(props->FPSNumerator / (g ? g : 1)),
                         uint32_t(props->FPSDenominator / (g ? g : 1)), props->NumFrames};
        } else if (props->NumFrames != ci_.video.frames) {
            video_.reset();
            ThrowChanged();
        }
        const int formats[] = {Ffms().FFMS_GetPixFmt(rgb32_ ? "bgra" : "bgr24"), -1};
        if (Ffms().FFMS_SetOutputFormatV2(video_.get(), formats, width, height, FFMS_RESIZER_BICUBIC, err.get()) != 0)
            throw Error(function_ + ": cannot convert the video of " + Quoted(path_) + ": " + err.text());

        FFMS_Track* t = Ffms().FFMS_GetTrackFromVideo(video_.get());
        keyframes_.clear();
        for (int i = 0; i < props->NumFrames; ++i) {
            const FFMS_FrameInfo* info = Ffms().FFMS_GetFrameInfo(t, i);
            if (info && info->KeyFrame) keyframes_.push_back(i);
        }
        mpeg4Repair_ = ci_.codec == "mpeg4";
        lastDecoded_ = -2;
    }

    // A frame to fill: the least recent cached one when nobody else holds it any more (no
    // new allocation, no fresh pages to fault in), else a new one.
    PVideoFrame RecycledFrame()
    {
        if (cache_.size() >= cacheCapacity_) {
            PVideoFrame old = std::move(cache_.back().second);
            cache_.pop_back();
            if (old.use_count() == 1) return old;
        }
        return std::make_shared<VideoFrame>(vi_.RowSize(), vi_.height);
    }

    // Audio properties come from the cache entry when it has them for this delay mode;
    // otherwise the audio source is opened here to learn them.
    void SetUpAudio(bool& stale)
    {
        if (!ci_.audio[audioDelay_].known) {
            EnsureAudio();
            stale = true;
        }
        const AudioProps& a = ci_.audio[audioDelay_];
        if (!a.known || a.channels <= 0) return;
        SetSampleType(a.sampleFormat);
        vi_.audio_samples_per_second = a.sampleRate;
        vi_.nchannels = a.channels;
        vi_.num_audio_samples = a.samples;
    }

    void SetSampleType(int format)
    {
        switch (format) {
        case FFMS_FMT_U8: vi_.sample_type = SAMPLE_INT8; break;
        case FFMS_FMT_S16: vi_.sample_type = SAMPLE_INT16; break;
        case FFMS_FMT_S32: vi_.sample_type = SAMPLE_INT32; break;
        case FFMS_FMT_FLT: vi_.sample_type = SAMPLE_FLOAT; break;
        case FFMS_FMT_DBL: vi_.sample_type = SAMPLE_FLOAT; doubles_ = true; break;
        default: throw Error(function_ + ": unsupported audio sample format in " + Quoted(path_));
        }
    }

    // Opens the audio source once; when the properties were known before, they must still
    // hold, since the clip has told them already.
    void EnsureAudio()
    {
        if (audio_) return;
        std::lock_guard<std::mutex> lock(openMutex_);
        AudioProps& known = ci_.audio[audioDelay_];
        FFMS_Index* index = IndexLocked();
        FfmsError err;
        const int track = Ffms().FFMS_GetFirstIndexedTrackOfType(index, FFMS_TYPE_AUDIO, err.get());
        AudioProps found;
        found.known = true;
        AudioPtr audio;
        if (track >= 0) {
            const int delay = audioDelay_ == kDelayFirstVideo ? FFMS_DELAY_FIRST_VIDEO_TRACK : FFMS_DELAY_TIME_ZERO;
            audio.reset(Ffms().FFMS_CreateAudioSource(path_.c_str(), track, index, delay, err.get()));
            if (!audio) throw Error(function_ + ": cannot open the audio of " + Quoted(path_) + ": " + err.text());
            const FFMS_AudioProperties* ap = Ffms().FFMS_GetAudioProperties(audio.get());
            if (ap->NumSamples > 0 && ap->Channels > 0) {
                found.sampleRate = ap->SampleRate;
                found.sampleFormat = ap->SampleFormat;
                found.channels = ap->Channels;
                found.samples = ap->NumSamples;
                if (!known.known) SetSampleType(found.sampleFormat);  // refuses what cannot be delivered
            } else {
                audio.reset();
            }
        }
        if (known.known) {
            if (known.channels != found.channels || known.sampleRate != found.sampleRate ||
                known.sampleFormat != found.sampleFormat || known.samples != found.samples)
                ThrowChanged();
        } else {
            known = found;
        }
        audio_ = std::move(audio);
    }

    const FFMS_Frame* Decode(int n)
    {
        FfmsError err;
        const FFMS_Frame* f = Ffms().FFMS_GetFrame(video_.get(), n, err.get());
        if (!f) {
            lastDecoded_ = -2;
            throw Error(function_ + ": cannot decode frame " + std::to_string(n) + " of " + Quoted(path_) +
                        ": " + err.text());
        }
        lastDecoded_ = n;
        return f;
    }

    // MPEG-4 part 2 with B-frames: a seek that lands near a keyframe can deliver a neighbour
    // of the wanted frame. Decoding up to the frame before that keyframe first makes the
    // decoder walk into the keyframe linearly, which delivers the right frame. Returns that
    // frame, or -1 when `n` is not near a keyframe after the first.
    int FrameBeforeNearKeyframe(int n) const
    {
        constexpr int kNear = 4;  // beyond the B-frame reordering distance of any encoder
        auto it = std::upper_bound(keyframes_.begin(), keyframes_.end(), n + kNear);
        while (it != keyframes_.begin()) {
            --it;
            const int k = *it;
            if (k < n - kNear) break;
            if (k > 0) return std::min(k, n) - 1;
        }
        return -1;
    }

    void ReadAudio(uint8_t* out, int64_t start, int64_t count)
    {
        FfmsError err;
        if (!doubles_) {
            if (Ffms().FFMS_GetAudio(audio_.get(), out, start, count, err.get()) != 0)
                throw Error(function_ + ": cannot decode the audio of " + Quoted(path_) + ": " + err.text());
            return;
        }
        constexpr int64_t kChunk = 16384;
        std::vector<double> tmp;
        auto* dst = reinterpret_cast<float*>(out);
        while (count > 0) {
            const int64_t n = std::min(count, kChunk);
            tmp.resize(size_t(n * vi_.nchannels));
            if (Ffms().FFMS_GetAudio(audio_.get(), tmp.data(), start, n, err.get()) != 0)
                throw Error(function_ + ": cannot decode the audio of " + Quoted(path_) + ": " + err.text());
            for (double d : tmp) {
                const float v = float(d);
                std::memcpy(dst++, &v, sizeof v);
            }
            start += n;
            count -= n;
        }
    }

    // Two decoder threads take a third off a random fetch on the two-core machines the tool
    // targets; more add latency and memory for little gain while two clips are open.
    static constexpr int kDecoderThreads = 2;
    static constexpr size_t kCacheBudget = size_t(96) << 20;

    std::string path_;
    std::string function_;
    bool rgb32_;
    bool retimed_ = false;  // DirectShowSource(fps=...) other than the file's: not its times
    CachedIndex ci_;
    std::mutex openMutex_;  // the index is shared by the video and the audio source
    int audioDelay_ = kDelayTimeZero;
    VideoInfo vi_;
    VideoPtr video_;
    AudioPtr audio_;
    bool doubles_ = false;
    bool mpeg4Repair_ = false;
    std::vector<int> keyframes_;
    int lastDecoded_ = -2;
    std::list<std::pair<int, PVideoFrame>> cache_;  // most recent first
    size_t cacheCapacity_ = 16;
};

std::string AbsolutePath(Env& env, const std::string& path)
{
    std::filesystem::path p(env.ResolvePath(path));
    std::error_code ec;
    if (p.is_relative()) p = std::filesystem::absolute(p, ec);
    return p.lexically_normal().string();
}

}  // namespace

// ---------------------------------------------------------------- public

std::string FfmsIndexCacheFolder()
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    std::string base;
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && home[0] ? home : "/tmp") + "/.cache";
    }
    return base + "/framewright/index/";
}

std::string FfmsIndexCachePath(const std::string& absPath)
{
    struct stat st;
    if (::stat(absPath.c_str(), &st) != 0) return {};
    const std::string key = absPath + '\n' + std::to_string(st.st_size) + '\n' +
                            std::to_string(int64_t(st.st_mtim.tv_sec)) + '.' +
                            std::to_string(int64_t(st.st_mtim.tv_nsec));
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(Fnv1a(key)));
    return FfmsIndexCacheFolder() + name + ".ffindex";
}

PClip OpenFfmsSource(const std::string& absPath, const FfmsSourceOptions& options)
{
    return std::make_shared<FfmsClip>(absPath, options);
}

void RegisterFfmsSources(Env& env)
{
    env.AddFunction({"AviSource", "s[audio]b[pixel_type]s", [](const std::vector<Value>& a, Env& e) -> Value {
        FfmsSourceOptions o;
        o.function = "AviSource";
        o.audio = a[1].isVoid() ? true : a[1].asBool();
        if (!a[2].isVoid()) {
            std::string t = a[2].asString();
            for (char& c : t) c = char(std::toupper(static_cast<unsigned char>(c)));
            o.rgb32 = t == "RGB32";
        }
        return PClip(OpenFfmsSource(AbsolutePath(e, a[0].asString()), o));
    }});
    env.AddFunction({"DirectShowSource", "s[fps]f[seek]b[audio]b[video]b",
                     [](const std::vector<Value>& a, Env& e) -> Value {
        FfmsSourceOptions o;
        o.function = "DirectShowSource";
        if (!a[1].isVoid()) o.fps = a[1].asFloat();
        o.audio = a[3].isVoid() ? true : a[3].asBool();
        o.video = a[4].isVoid() ? true : a[4].asBool();
        if (!o.audio && !o.video)
            throw Error("DirectShowSource: both audio and video are disabled, nothing to open");
        return PClip(OpenFfmsSource(AbsolutePath(e, a[0].asString()), o));
    }});
}

}  // namespace avs
