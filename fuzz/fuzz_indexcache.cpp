// The index cache reader on arbitrary bytes. The parser promises never to read outside the
// buffer and to leave its output untouched on damage; it never loads FFMS2.
#include <cstdlib>

#include "avs/index_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    avs::CachedIndex ci;
    ci.codec = "untouched";
    if (avs::ParseIndexCache(data, size, ci)) {
        if (ci.index) std::abort();
        // What was read writes back to bytes that read again the same way.
        const std::vector<uint8_t> again = avs::SerializeIndexCache(ci);
        avs::CachedIndex back;
        if (!avs::ParseIndexCache(again.data(), again.size(), back)) std::abort();
        if (back.codec != ci.codec || back.format != ci.format || back.indexBytes != ci.indexBytes) std::abort();
    } else if (ci.codec != "untouched") {
        std::abort();
    }
    return 0;
}
