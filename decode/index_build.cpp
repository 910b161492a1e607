#include "decode/index_build.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "decode/error.h"

namespace fw::decode {

namespace {

struct ProgressState {
    const IndexProgress* receiver = nullptr;
    int64_t total = 0;  // the file's size until FFMS2 tells its own count
    int last = 0;       // the hundredth last told
    bool cancelled = false;
    std::exception_ptr failure;  // what the receiver threw; FFMS2 is told to stop

    // Tells the receiver; false when it wants the pass to stop.
    bool Tell(int64_t done)
    {
        try {
            if ((*receiver)(done, total)) return true;
            cancelled = true;
        } catch (...) {
            failure = std::current_exception();
        }
        return false;
    }
};

// FFMS2 calls this from C: nothing may unwind through it. A receiver that returns false or
// throws cancels the indexing (a non-zero return); BuildIndex then throws.
int FFMS_CC OnProgress(int64_t current, int64_t total, void* priv)
{
    auto* st = static_cast<ProgressState*>(priv);
    if (st->cancelled || st->failure) return 1;
    if (total > 0) st->total = total;
    if (st->total <= 0) return 0;
    const int hundredth = int(std::clamp<int64_t>(current * 100 / st->total, 0, 100));
    // The whole file is told once, at the end, when the index is there.
    if (hundredth <= st->last || hundredth >= 100) return 0;
    st->last = hundredth;
    return st->Tell(std::min(current, st->total - 1)) ? 0 : 1;
}

[[noreturn]] void Stopped(const ProgressState& st, const std::string& path)
{
    if (st.failure) std::rethrow_exception(st.failure);
    throw Cancelled(fw::ErrorKind::IndexingCancelled, {path});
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

CachedIndex BuildIndex(const std::string& path, bool withAudio, const IndexProgress& progress)
{
    FfmsError err;
    FfmsIndexerPtr indexer(Ffms().FFMS_CreateIndexer(path.c_str(), err.get()));
    if (!indexer) throw Error(fw::ErrorKind::CannotOpen, {path, err.text()});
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
    ProgressState st;
    if (progress) {
        st.receiver = &progress;
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        st.total = ec ? 0 : int64_t(size);
        Ffms().FFMS_SetProgressCallback(indexer.get(), OnProgress, &st);
        if (!st.Tell(0)) Stopped(st, path);  // the owner cancels the indexer
    }
    // DoIndexing2 consumes the indexer whatever its outcome.
    ci.index.reset(Ffms().FFMS_DoIndexing2(indexer.release(), FFMS_IEH_STOP_TRACK, err.get()));
    if (st.failure || st.cancelled) Stopped(st, path);
    if (!ci.index) throw Error(fw::ErrorKind::CannotRead, {path, err.text()});
    if (progress) {
        if (st.total <= 0) st.total = 1;  // nothing told the size: the end is 1 of 1
        if (!st.Tell(st.total)) Stopped(st, path);
    }
    ci.audioIndexed = withAudio;
    ci.hasVideoTrack = Ffms().FFMS_GetFirstIndexedTrackOfType(ci.index.get(), FFMS_TYPE_VIDEO, err.get()) >= 0;
    ci.hasAudioTrack = HasAudioTrack(ci.index.get());
    return ci;
}

namespace {

// The one place that decides whether the cache entry serves a request.
CachedIndex CachedOrBuilt(const std::string& path, bool withAudio, bool& stale, const IndexBuilder& build)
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
    return build();
}

}  // namespace

CachedIndex GetIndex(const std::string& path, bool withAudio, bool& stale, const IndexProgress& progress)
{
    return CachedOrBuilt(path, withAudio, stale, [&] { return BuildIndex(path, withAudio, progress); });
}

CachedIndex ObtainIndex(const std::string& absPath, bool withAudio, const IndexProgress& progress,
                        const IndexBuilder& build)
{
    bool stale = false;
    const IndexBuilder alone = [&] { return BuildIndex(absPath, withAudio, progress); };
    CachedIndex ci = CachedOrBuilt(absPath, withAudio, stale, build ? build : alone);
    if (stale) StoreIndexCache(FfmsIndexCachePath(absPath), ci);
    OpenIndex(absPath, ci, progress);
    return ci;
}

void OpenIndex(const std::string& path, CachedIndex& ci, const IndexProgress& progress)
{
    if (ci.index) return;
    FfmsError err;
    FfmsIndexPtr index(Ffms().FFMS_ReadIndexFromBuffer(ci.indexBytes.data(), ci.indexBytes.size(), err.get()));
    if (index && Ffms().FFMS_IndexBelongsToFile(index.get(), path.c_str(), err.get()) == 0) {
        ci.index = std::move(index);
    } else {
        CachedIndex fresh = BuildIndex(path, ci.audioIndexed, progress);
        ci.index = std::move(fresh.index);
        ci.indexBytes.clear();
        ci.hasVideoTrack = fresh.hasVideoTrack;
        ci.hasAudioTrack = fresh.hasAudioTrack;
        StoreIndexCache(FfmsIndexCachePath(path), ci);
    }
    ci.indexBytes.clear();
    ci.indexBytes.shrink_to_fit();
}

}  // namespace fw::decode
