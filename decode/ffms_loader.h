// FFMS2, loaded on first use. Linking it would make every process that links the decoding library pay for
// loading FFmpeg's hundred-odd shared libraries at start-up, even one that only renders a
// clip whose properties come from the index cache.
#pragma once

#include <ffms.h>

namespace fw::decode {

// The FFMS_* functions the sources use, each member named after the function it holds.
#define FW_FFMS_FUNCTIONS(X)                                                                      \
    X(FFMS_Init) X(FFMS_SetLogLevel) X(FFMS_DestroyIndex) X(FFMS_DestroyVideoSource)              \
    X(FFMS_DestroyAudioSource) X(FFMS_ReadIndexFromBuffer) X(FFMS_IndexBelongsToFile)             \
    X(FFMS_WriteIndexToBuffer) X(FFMS_FreeIndexBuffer) X(FFMS_CreateIndexer)                      \
    X(FFMS_GetFormatNameI) X(FFMS_GetNumTracksI) X(FFMS_GetTrackTypeI) X(FFMS_GetCodecNameI)     \
    X(FFMS_TrackTypeIndexSettings) X(FFMS_SetProgressCallback) X(FFMS_DoIndexing2)                \
    X(FFMS_GetNumTracks) X(FFMS_GetTrackFromIndex) X(FFMS_GetTrackType)                           \
    X(FFMS_GetFirstIndexedTrackOfType) X(FFMS_CreateVideoSource) X(FFMS_GetVideoProperties)       \
    X(FFMS_GetFrame) X(FFMS_GetPixFmt) X(FFMS_SetOutputFormatV2) X(FFMS_GetTrackFromVideo)        \
    X(FFMS_GetFrameInfo) X(FFMS_GetNumFrames) X(FFMS_CancelIndexing) X(FFMS_CreateAudioSource)    \
    X(FFMS_GetAudioProperties) X(FFMS_GetAudio) X(FFMS_GetTimeBase)

struct FfmsApi {
#define FW_FFMS_MEMBER(name) decltype(&::name) name = nullptr;
    FW_FFMS_FUNCTIONS(FW_FFMS_MEMBER)
#undef FW_FFMS_MEMBER
};

// The loaded library, initialised (FFMS_Init, quiet logging) exactly once, whichever thread
// asks first. Throws decode::Error "FFMS2 cannot be loaded: <reason>" when the library or one
// of its functions is missing; every later call throws the same.
const FfmsApi& Ffms();

}  // namespace fw::decode
