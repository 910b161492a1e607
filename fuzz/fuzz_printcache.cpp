// The cut finder's entry of prints in the index cache on arbitrary bytes, read twice: as a
// whole entry file, which damage almost always fails at its hash, and as the owner's bytes
// behind a hash that holds, which is where a reader's faults would be. The video expected is
// the one the bytes' own header claims, so that the records are reached.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decode/index_cache.h"
#include "fuzz_common.h"
#include "match/printcache.h"

namespace {

using fw::match::VideoPrints;

bool Same(const VideoPrints& a, const VideoPrints& b)
{
    return a.width == b.width && a.height == b.height && a.fpsNum == b.fpsNum && a.fpsDen == b.fpsDen &&
           a.area == b.area && a.frames == b.frames;
}

template <class T> T At(const uint8_t* data, size_t size, size_t offset)
{
    T v{};
    if (size >= offset + sizeof v) std::memcpy(&v, data + offset, sizeof v);
    return v;
}

// The stream the header describes (its size, rate and count after the layout version).
// Counts no input could hold records for are cut down: they are refused either way.
VideoPrints Claimed(const uint8_t* data, size_t size)
{
    VideoPrints vp;
    vp.width = At<int32_t>(data, size, 4);
    vp.height = At<int32_t>(data, size, 8);
    vp.fpsNum = At<uint32_t>(data, size, 12);
    vp.fpsDen = At<uint32_t>(data, size, 16);
    const int32_t frames = At<int32_t>(data, size, 20);
    vp.frames.resize(std::min<size_t>(size_t(std::max(frames, 0)), size / 64 + 1));
    return vp;
}

VideoPrints Marker()
{
    VideoPrints vp;
    vp.width = -7;
    vp.area.left = 3;
    vp.frames.resize(1);
    vp.frames[0].hash = 0x5eed;
    return vp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const VideoPrints expect = Claimed(data, size);
    const VideoPrints marker = Marker();

    VideoPrints whole = marker;
    const std::string path = fwfuzz::AsFile(data, size);
    if (path.empty()) return 0;
    if (fw::match::LoadPrintCache(path, expect, whole)) {
        if (!fw::match::HasPrintCacheEntry(path)) std::abort();
    } else if (!Same(whole, marker)) {
        std::abort();
    }

    VideoPrints parsed = marker;
    const bool ok = fw::match::ParsePrintCache(data, size, expect, parsed);
    if (!ok) {
        if (!Same(parsed, marker)) std::abort();
    } else {
        if (parsed.width != expect.width || parsed.height != expect.height || parsed.fpsNum != expect.fpsNum ||
            parsed.fpsDen != expect.fpsDen || parsed.fpsDen == 0 || parsed.frames.size() != expect.frames.size())
            std::abort();
        // Every byte is read into what it stands for: writing it back gives the input.
        const std::vector<uint8_t> again = fw::match::SerializePrintCache(parsed);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
        // Another video (here one pixel wider) does not take it.
        VideoPrints wider = expect;
        ++wider.width;
        VideoPrints kept = marker;
        if (fw::match::ParsePrintCache(data, size, wider, kept) || !Same(kept, marker)) std::abort();
    }

    // The same bytes as a whole entry whose tag and hash hold read as they do in memory.
    std::vector<uint8_t> entry(8 + size + 8);
    std::memcpy(entry.data(), "FWPRINT1", 8);
    if (size) std::memcpy(entry.data() + 8, data, size);
    const uint64_t hash = fw::decode::Fnv1a(entry.data(), 8 + size);
    std::memcpy(entry.data() + 8 + size, &hash, 8);
    const std::string entryPath = fwfuzz::AsFile(entry.data(), entry.size());
    if (!fw::match::HasPrintCacheEntry(entryPath)) std::abort();
    VideoPrints loaded = marker;
    if (fw::match::LoadPrintCache(entryPath, expect, loaded) != ok || !Same(loaded, parsed)) std::abort();
    return 0;
}
