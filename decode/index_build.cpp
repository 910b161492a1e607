#include "decode/index_build.h"

#include <algorithm>
#include <exception>

#include "decode/index_progress.h"
#include "decode/error.h"

namespace fw::decode {

namespace {

struct ProgressState {
    int last = -1;
    std::exception_ptr failure;  // what the receiver threw; FFMS2 is told to stop
};

// FFMS2 calls this from C: nothing may unwind through it. A receiver that throws cancels
// the indexing (a non-zero return), and BuildIndex rethrows what it threw.
int FFMS_CC IndexProgress(int64_t current, int64_t total, void* priv)
{
    auto* st = static_cast<ProgressState*>(priv);
    if (st->failure) return 1;
    const int percent = total > 0 ? int(std::clamp<int64_t>(current * 100 / total, 0, 100)) : 0;
    if (percent > st->last && percent < 100) {
        st->last = percent;
        try {
            ReportIndexProgress(percent);
        } catch (...) {
            st->failure = std::current_exception();
            return 1;
        }
    }
    return 0;
}

bool HasAudioTrack(FFMS_Index* index)
{
    const int tracks = Ffms().FFMS_GetNumTracks(index);
    for (int t = 0; t < tracks; ++t) {
        FFMS_Track* track = Ffms().FFMS_GetTrackFromIndex(index, t);
        if (Ffms().FFMS_GetTrackType(track) == FFMS_TYPE_AUDIO) return true;
    }
    return false;
}

}  // namespace

CachedIndex BuildIndex(const std::string& path, bool withAudio)
{
    FfmsError err;
    FfmsIndexerPtr indexer(Ffms().FFMS_CreateIndexer(path.c_str(), err.get()));
    if (!indexer) throw Error("cannot open " + Quoted(path) + ": " + err.text());
    CachedIndex ci;
    const char* format = Ffms().FFMS_GetFormatNameI(indexer.get());
    ci.format = format ? format : "";
    const int tracks = Ffms().FFMS_GetNumTracksI(indexer.get());
    for (int t = 0; t < tracks; ++t) {
        if (Ffms().FFMS_GetTrackTypeI(indexer.get(), t) == FFMS_TYPE_VIDEO) {
            const char* name = Ffms().FFMS_GetCodecNameI(indexer.get(), t);
            ci.codec = name ? name : "";
            break;
        }
    }
    Ffms().FFMS_TrackTypeIndexSettings(indexer.get(), FFMS_TYPE_AUDIO, withAudio ? 1 : 0, 0);
    ProgressState progress;
    Ffms().FFMS_SetProgressCallback(indexer.get(), IndexProgress, &progress);
    ReportIndexProgress(0);  // may throw: the owner cancels the indexer
    progress.last = 0;
    // DoIndexing2 consumes the indexer whatever its outcome.
    ci.index.reset(Ffms().FFMS_DoIndexing2(indexer.release(), FFMS_IEH_STOP_TRACK, err.get()));
    if (progress.failure) std::rethrow_exception(progress.failure);
    if (!ci.index) throw Error("cannot read " + Quoted(path) + ": " + err.text());
    ReportIndexProgress(100);
    ci.audioIndexed = withAudio;
    ci.hasVideoTrack = Ffms().FFMS_GetFirstIndexedTrackOfType(ci.index.get(), FFMS_TYPE_VIDEO, err.get()) >= 0;
    ci.hasAudioTrack = HasAudioTrack(ci.index.get());
    return ci;
}

CachedIndex GetIndex(const std::string& path, bool withAudio, bool& stale)
{
    CachedIndex ci;
    if (LoadIndexCache(FfmsIndexCachePath(path), ci)) {
        if (!withAudio || ci.audioIndexed || !ci.hasAudioTrack) {
            stale = false;
            return ci;
        }
    }
    // An index with audio serves video-only requests too, so it replaces the entry.
    stale = true;
    return BuildIndex(path, withAudio);
}

}  // namespace fw::decode
