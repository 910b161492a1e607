/*
 * Opens four FFmpeg libraries at run time and fills a table of function pointers from them. Load()
 * runs once, inside a function-local static, and keeps a failure as text in its result instead of
 * throwing: a static whose initialiser throws would be tried again on the next call, whereas this
 * way Libav() throws the same reason each time.
 */
#include "decode/libav_loader.h"

#include <dlfcn.h>

#include <string>

#include "decode/error.h"

#ifndef FW_AVFORMAT_SONAME
#define FW_AVFORMAT_SONAME "libavformat.so"
#define FW_AVCODEC_SONAME "libavcodec.so"
#define FW_AVUTIL_SONAME "libavutil.so"
#define FW_SWSCALE_SONAME "libswscale.so"
#endif

namespace fw::decode {

namespace {

struct Loaded {
    LibavApi api;
    std::string error;  // empty once loaded
};

// The handles stay open for the life of the process, like FFMS2's: decoders may be alive
// until static destruction.
Loaded Load()
{
    Loaded loaded;
    const char* const names[] = {FW_AVUTIL_SONAME, FW_AVCODEC_SONAME, FW_AVFORMAT_SONAME, FW_SWSCALE_SONAME};
    void* handles[4] = {};
    for (int i = 0; i < 4; ++i) {
        handles[i] = ::dlopen(names[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) {
            const char* why = ::dlerror();
            loaded.error = why ? why : std::string(names[i]) + ": unknown error";
            return loaded;
        }
    }
    // Tries the handles in turn, since the table does not say which library holds a name. Only the
    // first missing name is kept for the message.
    auto resolve = [&](const char* symbol) -> void* {
        for (void* h : handles) {
            ::dlerror();
            if (void* p = ::dlsym(h, symbol)) return p;
        }
        if (loaded.error.empty()) loaded.error = std::string("no ") + symbol;
        return nullptr;
    };
#define FW_LIBAV_RESOLVE(name) loaded.api.name = reinterpret_cast<decltype(loaded.api.name)>(resolve(#name));
    FW_LIBAV_FUNCTIONS(FW_LIBAV_RESOLVE)
#undef FW_LIBAV_RESOLVE
    if (!loaded.error.empty()) {
        // A single missing function empties the table, so no partly filled one is left.
        loaded.api = LibavApi{};
        return loaded;
    }
    loaded.api.av_log_set_level(AV_LOG_QUIET);
    return loaded;
}

}  // namespace

const LibavApi& Libav()
{
    static const Loaded loaded = Load();
    if (!loaded.error.empty()) throw Error(fw::ErrorKind::LibraryNotLoaded, {"FFmpeg", loaded.error});
    return loaded.api;
}

}  // namespace fw::decode
