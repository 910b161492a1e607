// One owner per FFMS2 handle, and FFMS2's error buffer, for every user of FFMS2.
#pragma once

#include <memory>
#include <string>

#include "decode/ffms_loader.h"

namespace fw::decode {

// FFMS2's error report; text() is "unknown error" when FFMS2 left the buffer empty.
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

struct FfmsIndexDeleter {
    void operator()(FFMS_Index* p) const { Ffms().FFMS_DestroyIndex(p); }
};
struct FfmsVideoDeleter {
    void operator()(FFMS_VideoSource* p) const { Ffms().FFMS_DestroyVideoSource(p); }
};
struct FfmsAudioDeleter {
    void operator()(FFMS_AudioSource* p) const { Ffms().FFMS_DestroyAudioSource(p); }
};
// An indexer not handed to FFMS_DoIndexing2 (which consumes it) is cancelled, which frees it.
struct FfmsIndexerDeleter {
    void operator()(FFMS_Indexer* p) const { Ffms().FFMS_CancelIndexing(p); }
};
using FfmsIndexPtr = std::unique_ptr<FFMS_Index, FfmsIndexDeleter>;
using FfmsVideoPtr = std::unique_ptr<FFMS_VideoSource, FfmsVideoDeleter>;
using FfmsAudioPtr = std::unique_ptr<FFMS_AudioSource, FfmsAudioDeleter>;
using FfmsIndexerPtr = std::unique_ptr<FFMS_Indexer, FfmsIndexerDeleter>;

inline std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace fw::decode
