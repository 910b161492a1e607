/*
 * Turns a video's prints into a flat run of bytes and back, and moves those bytes in and out of
 * the index cache. Storing serializes and hands over the bytes; loading fetches them and accepts
 * them only after the parser has checked header and length. Writer and parser share no field
 * table, so both must name the same fields in the same order and widths.
 */
#include "match/printcache.h"

#include <cstring>
#include <string_view>

#include "decode/index_cache.h"

namespace fw::match {

namespace {

// An entry beside the video's index (decode/index_cache.h), tagged kTag. Its bytes: the layout
// version, the video's size, rate, frame count and active area, the size of one record, the
// records. A version bump (any change to what a print means) makes old entries be recomputed.
constexpr std::string_view kTag = "FWPRINT1";
constexpr uint32_t kLayoutVersion = 2;  // 2: prints from the full-size luma plane
// Bytes put per frame, summed by field so that struct padding doesn't count; it must change along
// with the fields written.
constexpr size_t kRecordSize = 8 + 2 + 1 + 1 + kStoredCells;

class Writer {
public:
    template <class T> void put(T v)
    {
        // Raw memory in the machine's byte order. The argument's type sets the width, hence the
        // casts on counts and sizes below.
        const auto* b = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), b, b + sizeof v);
    }
    std::vector<uint8_t> bytes;
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    template <class T> bool get(T& v)
    {
        // pos_ never passes size_, so this subtraction cannot wrap.
        if (size_ - pos_ < sizeof v) return false;
        std::memcpy(&v, data_ + pos_, sizeof v);
        pos_ += sizeof v;
        return true;
    }
    size_t pos() const { return pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace

bool ParsePrintCache(const uint8_t* data, size_t size, const VideoPrints& expect, VideoPrints& out)
{
    Reader r(data, size);
    uint32_t version = 0, recordSize = 0;
    int32_t frames = 0;
    VideoPrints vp;
    if (!r.get(version) || version != kLayoutVersion || !r.get(vp.width) || !r.get(vp.height) ||
        !r.get(vp.fpsNum) || !r.get(vp.fpsDen) || !r.get(frames) || !r.get(vp.area.left) || !r.get(vp.area.top) ||
        !r.get(vp.area.right) || !r.get(vp.area.bottom) || !r.get(recordSize))
        return false;
    // The length must match exactly: 3 frames need 3 × kRecordSize bytes after the header, no more
    // or less. That is why the reads in the loop below go unchecked.
    if (recordSize != kRecordSize || frames <= 0 || vp.fpsDen == 0 || size - r.pos() != size_t(frames) * kRecordSize)
        return false;
    // Numerator and denominator are compared separately, so 50/2 does not match 25/1.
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

bool LoadPrintCache(const std::string& cachePath, const VideoPrints& expect, VideoPrints& out)
{
    std::vector<uint8_t> bytes;
    if (!fw::decode::LoadSideEntry(cachePath, kTag, bytes)) return false;
    return ParsePrintCache(bytes.data(), bytes.size(), expect, out);
}

bool HasPrintCacheEntry(const std::string& cachePath)
{
    // The header isn't parsed, so an entry of an older layout counts too.
    std::vector<uint8_t> bytes;
    return fw::decode::LoadSideEntry(cachePath, kTag, bytes);
}

std::vector<uint8_t> SerializePrintCache(const VideoPrints& vp)
{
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
    // A member of a local isn't moved implicitly; without std::move the whole buffer would be
    // copied.
    return std::move(w.bytes);
}

void StorePrintCache(const std::string& cachePath, const VideoPrints& vp)
{
    if (cachePath.empty()) return;
    fw::decode::StoreSideEntry(cachePath, kTag, SerializePrintCache(vp));
}

}  // namespace fw::match
