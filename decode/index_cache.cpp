#include "decode/index_cache.h"

#include "base/atomicfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace fw::decode {

namespace {

// Entry: magic, the FFMS2 version that wrote it, flags, the length of the names, the video's
// properties (ten 32-bit numbers: size, rate, frames, skipped, stream, the number of
// pictures in the table and the time base of their timestamps), the
// audio's properties for each of the two delay modes, the length of FFMS2's index bytes and
// an FNV-1a hash of everything else, the video codec's and the container's names (joined by
// a newline), the table's timestamps (64-bit) and keyframe marks (a byte each), then FFMS2's
// own index bytes. The names
// are kept because FFMS2's index does not tell them; the properties let a clip describe
// itself without loading FFMS2 at all. The hash tells a damaged entry from a good one
// without asking FFMS2.
constexpr char kMagic[8] = {'F', 'W', 'I', 'D', 'X', '0', '0', '6'};
constexpr uint32_t kFlagAudioIndexed = 1;
constexpr uint32_t kFlagVideoKnown = 2;     // the video properties are valid
constexpr uint32_t kFlagVideoNone = 4;      // the video track gave no frames
constexpr uint32_t kFlagHasVideoTrack = 8;  // the index has an indexed video track
constexpr uint32_t kFlagHasAudioTrack = 16; // the file has an audio track, indexed or not
constexpr uint32_t kFlagAudioKnown0 = 32;   // audio slot 0 valid; slot 1 is the next bit
constexpr uint32_t kFlagExact = 128;        // the video's picture table is valid

constexpr size_t kAudioSlotSize = 4 * 4 + 8;
constexpr size_t kHeadSize = sizeof(kMagic) + 4 + 4 + 4 + 10 * 4 + 2 * kAudioSlotSize + 8 + 8;
constexpr uint32_t kMaxNames = 256;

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
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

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

}  // namespace

uint64_t Fnv1a(const uint8_t* p, size_t n, uint64_t h)
{
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

bool ParseIndexCache(const uint8_t* data, size_t size, CachedIndex& out)
{
    if (!data || size < kHeadSize || std::memcmp(data, kMagic, sizeof(kMagic)) != 0) return false;
    HeadReader r(data + sizeof(kMagic));
    if (r.get<uint32_t>() != uint32_t(FFMS_VERSION)) return false;
    const uint32_t flags = r.get<uint32_t>();
    const uint32_t namesLen = r.get<uint32_t>();
    VideoProps vp;
    vp.width = r.get<int32_t>();
    vp.height = r.get<int32_t>();
    vp.fpsNum = r.get<uint32_t>();
    vp.fpsDen = r.get<uint32_t>();
    vp.frames = r.get<int32_t>();
    vp.skipped = r.get<int32_t>();
    vp.stream = r.get<int32_t>();
    const uint32_t pictures = r.get<uint32_t>();
    vp.table.timeBase.num = r.get<int32_t>();
    vp.table.timeBase.den = r.get<int32_t>();
    vp.known = (flags & kFlagVideoKnown) != 0 && vp.width > 0 && vp.height > 0 && vp.frames > 0 &&
               vp.fpsDen > 0 && vp.skipped >= 0;
    vp.exact = vp.known && (flags & kFlagExact) != 0;
    if ((flags & kFlagExact) != 0 &&
        (!vp.exact || vp.stream < 0 || int64_t(pictures) != int64_t(vp.frames) + vp.skipped ||
         vp.table.timeBase.num <= 0 || vp.table.timeBase.den <= 0))
        return false;
    if (!vp.exact && pictures != 0) return false;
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
    const uint64_t hash = r.get<uint64_t>();
    const size_t rest = size - kHeadSize;
    const uint64_t tableLen = uint64_t(pictures) * 9;
    if (namesLen > kMaxNames || rest < namesLen || rest - namesLen < tableLen ||
        rest - namesLen - tableLen != indexLen || indexLen == 0)
        return false;
    // The hash covers everything before it and after the header: a damaged property is
    // caught like a damaged index, and the entry is rebuilt.
    const uint64_t headHash = Fnv1a(data, kHeadSize - 8);
    if (Fnv1a(data + kHeadSize, rest, headHash) != hash) return false;
    const std::string names(reinterpret_cast<const char*>(data + kHeadSize), namesLen);
    const size_t nl = names.find('\n');
    if (nl == std::string::npos) return false;
    ci.codec = names.substr(0, nl);
    ci.format = names.substr(nl + 1);
    ci.audioIndexed = (flags & kFlagAudioIndexed) != 0;
    ci.hasVideoTrack = (flags & kFlagHasVideoTrack) != 0;
    ci.hasAudioTrack = (flags & kFlagHasAudioTrack) != 0;
    const uint8_t* table = data + kHeadSize + namesLen;
    for (uint32_t i = 0; i < pictures; ++i) {
        int64_t pts;
        std::memcpy(&pts, table + size_t(i) * 8, 8);
        if (i > 0 && pts <= vp.table.pts.back()) return false;
        vp.table.pts.push_back(pts);
        const uint8_t key = table[size_t(pictures) * 8 + i];
        if (key > 1) return false;
        if (key) vp.table.keyframes.push_back(int(i));
    }
    if (vp.exact && vp.table.keyframes.empty()) return false;
    ci.video = std::move(vp);
    const uint8_t* index = table + tableLen;
    ci.indexBytes.assign(index, index + indexLen);
    out = std::move(ci);
    return true;
}

std::vector<uint8_t> SerializeIndexCache(const CachedIndex& ci)
{
    const uint8_t* index = ci.indexBytes.data();
    size_t size = ci.indexBytes.size();
    uint8_t* buffer = nullptr;
    std::unique_ptr<uint8_t*, void (*)(uint8_t**)> guard(&buffer, [](uint8_t** b) {
        if (*b) Ffms().FFMS_FreeIndexBuffer(b);
    });
    if (ci.indexBytes.empty()) {
        if (!ci.index) return {};
        FfmsError err;
        if (Ffms().FFMS_WriteIndexToBuffer(&buffer, &size, ci.index.get(), err.get()) != 0 || !buffer) return {};
        index = buffer;
    }
    const std::string names = ci.codec + '\n' + ci.format;
    if (names.size() > kMaxNames || size == 0) return {};

    uint32_t flags = (ci.audioIndexed ? kFlagAudioIndexed : 0) | (ci.video.known ? kFlagVideoKnown : 0) |
                     (ci.video.none ? kFlagVideoNone : 0) | (ci.hasVideoTrack ? kFlagHasVideoTrack : 0) |
                     (ci.hasAudioTrack ? kFlagHasAudioTrack : 0);
    for (int slot = 0; slot < 2; ++slot)
        if (ci.audio[slot].known) flags |= kFlagAudioKnown0 << slot;
    if (ci.video.known && ci.video.exact) flags |= kFlagExact;
    HeadWriter w;
    for (char c : kMagic) w.put(c);
    w.put(uint32_t(FFMS_VERSION));
    w.put(flags);
    w.put(uint32_t(names.size()));
    w.put(ci.video.width);
    w.put(ci.video.height);
    w.put(ci.video.fpsNum);
    w.put(ci.video.fpsDen);
    w.put(ci.video.frames);
    w.put(ci.video.skipped);
    const bool exact = ci.video.known && ci.video.exact;
    const auto pictures = uint32_t(exact ? ci.video.table.pts.size() : 0);
    w.put(ci.video.stream);
    w.put(pictures);
    w.put(int32_t(exact ? ci.video.table.timeBase.num : 0));
    w.put(int32_t(exact ? ci.video.table.timeBase.den : 1));
    std::vector<uint8_t> table(size_t(pictures) * 9, 0);
    for (uint32_t i = 0; i < pictures; ++i) std::memcpy(table.data() + size_t(i) * 8, &ci.video.table.pts[i], 8);
    if (exact)
        for (int k : ci.video.table.keyframes)
            if (k >= 0 && uint32_t(k) < pictures) table[size_t(pictures) * 8 + size_t(k)] = 1;
    for (const AudioProps& a : ci.audio) {
        w.put(a.sampleRate);
        w.put(a.sampleFormat);
        w.put(a.channels);
        w.put(int32_t(0));
        w.put(a.samples);
    }
    w.put(uint64_t(size));
    uint64_t h = Fnv1a(w.bytes().data(), w.bytes().size());
    h = Fnv1a(reinterpret_cast<const uint8_t*>(names.data()), names.size(), h);
    h = Fnv1a(table.data(), table.size(), h);
    w.put(Fnv1a(index, size, h));
    std::vector<uint8_t>& out = w.bytes();
    out.insert(out.end(), names.begin(), names.end());
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), index, index + size);
    return std::move(out);
}

bool LoadIndexCache(const std::string& cachePath, CachedIndex& out)
{
    std::vector<uint8_t> bytes;
    if (cachePath.empty() || !ReadWholeFile(cachePath, bytes)) return false;
    return ParseIndexCache(bytes.data(), bytes.size(), out);
}

namespace {

void WriteCacheFile(const std::string& cachePath, const std::vector<uint8_t>& bytes)
{
    if (cachePath.empty() || bytes.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(cachePath).parent_path(), ec);
    // A cache that cannot be written is only slower next time: the failure is not reported.
    (void)fw::WriteFileAtomically(cachePath, bytes.data(), bytes.size());
}

constexpr size_t kTagSize = 8;

}  // namespace

void StoreIndexCache(const std::string& cachePath, const CachedIndex& ci)
{
    if (cachePath.empty()) return;
    WriteCacheFile(cachePath, SerializeIndexCache(ci));
}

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
    std::snprintf(name, sizeof name, "%016llx",
                  static_cast<unsigned long long>(Fnv1a(reinterpret_cast<const uint8_t*>(key.data()), key.size())));
    return FfmsIndexCacheFolder() + name + ".ffindex";
}

std::string SideEntryPath(const std::string& absPath, const std::string& extension)
{
    std::string p = FfmsIndexCachePath(absPath);
    if (p.empty()) return p;
    p.resize(p.rfind('.'));  // the name is the key's hash then ".ffindex"
    return p + extension;
}

bool LoadSideEntry(const std::string& entryPath, std::string_view tag, std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> bytes;
    if (tag.size() != kTagSize || entryPath.empty() || !ReadWholeFile(entryPath, bytes)) return false;
    if (bytes.size() < kTagSize + 8 || std::memcmp(bytes.data(), tag.data(), kTagSize) != 0) return false;
    uint64_t stored = 0;
    std::memcpy(&stored, bytes.data() + bytes.size() - 8, 8);
    if (Fnv1a(bytes.data(), bytes.size() - 8) != stored) return false;
    payload.assign(bytes.begin() + kTagSize, bytes.end() - 8);
    return true;
}

void StoreSideEntry(const std::string& entryPath, std::string_view tag, const std::vector<uint8_t>& payload)
{
    if (tag.size() != kTagSize || entryPath.empty()) return;
    // Sized once and filled by copies: GCC 12 misreads growing inserts here as an overflow.
    std::vector<uint8_t> bytes(kTagSize + payload.size() + 8);
    std::memcpy(bytes.data(), tag.data(), kTagSize);
    if (!payload.empty()) std::memcpy(bytes.data() + kTagSize, payload.data(), payload.size());
    const uint64_t hash = Fnv1a(bytes.data(), kTagSize + payload.size());
    std::memcpy(bytes.data() + kTagSize + payload.size(), &hash, 8);
    WriteCacheFile(entryPath, bytes);
}

}  // namespace fw::decode
