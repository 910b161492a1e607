/*
 * Binds FFMS2 at run time through dlopen, so a missing library surfaces as an Error when first
 * needed. The first call of Ffms() runs Load(), which resolves the functions into one table and
 * initialises the library; later calls reuse that result. A load failure is kept too, so later
 * calls throw the same text without trying again.
 */
#include "decode/ffms_loader.h"

#include <dlfcn.h>

#include <string>

#include "decode/error.h"

#ifndef FW_FFMS2_SONAME
// Must stay a string literal: the messages below are joined to it by literal concatenation.
#define FW_FFMS2_SONAME "libffms2.so"
#endif

namespace fw::decode {

namespace {

struct Loaded {
    FfmsApi api;
    std::string error;  // empty once loaded
};

// The handle stays open for the life of the process: decoders may be alive until static
// destruction, and FFmpeg does not promise to survive being unloaded.
Loaded Load()
{
    Loaded loaded;
    void* handle = ::dlopen(FW_FFMS2_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        loaded.error = why ? why : FW_FFMS2_SONAME ": unknown error";
        return loaded;
    }
// After one failure the remaining names are skipped, so the error names the first missing
// function. Clearing dlerror() beforehand keeps an older message out of it.
#define FW_FFMS_RESOLVE(name)                                                                \
    if (loaded.error.empty()) {                                                              \
        ::dlerror();                                                                         \
        void* symbol = ::dlsym(handle, #name);                                               \
        if (symbol) {                                                                        \
            loaded.api.name = reinterpret_cast<decltype(loaded.api.name)>(symbol);           \
        } else {                                                                             \
            const char* why = ::dlerror();                                                   \
            loaded.error = why ? std::string(why) : std::string(FW_FFMS2_SONAME ": no " #name); \
        }                                                                                    \
    }
    FW_FFMS_FUNCTIONS(FW_FFMS_RESOLVE)
#undef FW_FFMS_RESOLVE
    if (!loaded.error.empty()) {
        ::dlclose(handle);
        // Pointers into the closed library would dangle.
        loaded.api = FfmsApi{};
        return loaded;
    }
    loaded.api.FFMS_Init(0, 0);
    loaded.api.FFMS_SetLogLevel(FFMS_LOG_QUIET);
    return loaded;
}

}  // namespace

const FfmsApi& Ffms()
{
    // Initialisation of a local static is thread-safe, so concurrent first callers wait for one
    // Load().
    static const Loaded loaded = Load();
    if (!loaded.error.empty()) throw Error(fw::ErrorKind::LibraryNotLoaded, {"FFMS2", loaded.error});
    return loaded.api;
}

}  // namespace fw::decode
