// The index cache reader on arbitrary bytes. The parser promises never to read outside the
// buffer and to leave its output untouched on damage; it never loads FFMS2.
#include <cstdlib>

#include "decode/index_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fw::decode::CachedIndex ci;
    ci.codec = "untouched";
    if (fw::decode::ParseIndexCache(data, size, ci)) {
        if (ci.index) std::abort();
        // What was read writes back to bytes that read again the same way.
        const std::vector<uint8_t> again = fw::decode::SerializeIndexCache(ci);
        fw::decode::CachedIndex back;
        if (!fw::decode::ParseIndexCache(again.data(), again.size(), back)) std::abort();
        if (back.codec != ci.codec || back.format != ci.format || back.indexBytes != ci.indexBytes) std::abort();
    } else if (ci.codec != "untouched") {
        std::abort();
    }
    return 0;
}
