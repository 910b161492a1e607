// The per-user cache of what is learnt of a media file once: FFMS2's index of it and what the
// sources learnt about its tracks, so that a second open describes the clip without loading
// FFMS2 or reading the media file, and beside it entries of other kinds (the cut finder's
// fingerprints), all under one key: the file's path, size and modification time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "decode/ffms_handles.h"
#include "decode/picture_table.h"

namespace fw::decode {

struct VideoProps {
    bool known = false;  // the fields below are valid
    bool none = false;   // the video track gave no pictures
    int32_t width = 0, height = 0;
    uint32_t fpsNum = 0, fpsDen = 0;  // reduced; 0/1 when the file tells no rate
    int32_t frames = 0;  // pictures a sequential decode outputs
    // Pictures at the start of FFMS2's track (in presentation order) that a sequential decode
    // does not output: the leading pictures of a recording cut inside a group of pictures.
    int32_t skipped = 0;
    // The stream (FFmpeg's and FFMS2's numbering) and its pictures by timestamp, when it can
    // be decoded frame-exactly that way (exact); otherwise FFMS2 decodes it itself.
    bool exact = false;
    int32_t stream = -1;
    PictureTable table;
};

// The audio as FFMS2 delivers it with one delay mode; channels == 0 when there is none.
struct AudioProps {
    bool known = false;
    int32_t sampleRate = 0;
    int32_t sampleFormat = 0;  // FFMS_SampleFormat
    int32_t channels = 0;
    int64_t samples = 0;
};

// Audio slots: the delay is measured from the first video track when the clip has video,
// from time zero otherwise.
constexpr int kDelayFirstVideo = 0;
constexpr int kDelayTimeZero = 1;

struct CachedIndex {
    FfmsIndexPtr index;               // null while the entry's bytes below are not opened yet
    std::vector<uint8_t> indexBytes;  // FFMS2's bytes from the cache entry, until opened
    std::string codec;                // of the first video track; empty without one
    std::string format;               // of the container
    bool audioIndexed = false;
    bool hasVideoTrack = false;
    bool hasAudioTrack = false;
    VideoProps video;     // of the first video track, once a decoder has seen it
    AudioProps audio[2];  // by delay mode, once an audio source has seen it
};

// Reads a cache entry held in memory. Any damage (wrong tag or FFMS2 version, truncation,
// inconsistent lengths or counts, timestamps out of order, a hash that does not match)
// gives false and leaves `out` untouched;
// never reads outside [data, data + size) and needs neither FFMS2 nor the media file. On
// success `out.index` is null and `out.indexBytes` holds FFMS2's bytes.
bool ParseIndexCache(const uint8_t* data, size_t size, CachedIndex& out);

// The entry for `ci`, as ParseIndexCache reads it back. The index bytes are `indexBytes` when
// present, else FFMS2's serialisation of `index` (which loads FFMS2); empty when neither.
std::vector<uint8_t> SerializeIndexCache(const CachedIndex& ci);

// Reads the entry at `cachePath`; false when it is missing or damaged.
bool LoadIndexCache(const std::string& cachePath, CachedIndex& out);

// Writes the entry through a temporary file renamed over the old one, so readers see the
// old entry or the new, never a part. Best effort: a cache that cannot be written only
// costs the next open an indexing pass.
void StoreIndexCache(const std::string& cachePath, const CachedIndex& ci);

// Entries of other kinds beside the index, valid exactly as long as it is. An entry is an
// 8-byte tag naming its kind and layout, its owner's bytes, and an FNV-1a hash of the two
// (64-bit, native order); the cache checks the tag and the hash, the owner what its bytes say.
// A tag is changed whenever what the bytes mean changes, so older entries are made anew.

// The entry with extension `extension` (".fwprint") for `absPath` as the file is now: the
// index entry's name (FfmsIndexCachePath) with that extension. Empty if the file is missing.
std::string SideEntryPath(const std::string& absPath, const std::string& extension);

// The owner's bytes of the entry at `entryPath` when it is there, starts with `tag` (8
// characters) and its hash holds; otherwise false, with `payload` untouched.
bool LoadSideEntry(const std::string& entryPath, std::string_view tag, std::vector<uint8_t>& payload);

// Writes `tag`, `payload` and their hash to `entryPath` the way StoreIndexCache writes (whole
// or not at all, best effort). An empty path or a tag of another length writes nothing.
void StoreSideEntry(const std::string& entryPath, std::string_view tag, const std::vector<uint8_t>& payload);

// The cache file that holds (or would hold) the index of `absPath` as the file is now
// (its size and modification time are part of the name). Empty if the file is missing.
std::string FfmsIndexCachePath(const std::string& absPath);

// The folder of index files: $XDG_CACHE_HOME or $HOME/.cache, then "/framewright/index/".
std::string FfmsIndexCacheFolder();

uint64_t Fnv1a(const uint8_t* p, size_t n, uint64_t h = 1469598103934665603ull);

}  // namespace fw::decode
