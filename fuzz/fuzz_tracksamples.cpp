// The merged track as the FLAC and MKV writers read it (TrackSamples) on arbitrary bytes:
// WAV, RF64, FLAC or whatever else libsndfile takes. It opens or says why not; a track that
// opens reads to its end or to an error that says why, in values within its depth, the same
// values whatever the size of the blocks read.
#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <string>
#include <vector>

#include "decode/index_cache.h"
#include "fuzz_common.h"
#include "render/tracksamples.h"

// libsndfile (and libFLAC behind it) is not built for coverage, so inputs that differ only in
// what it did with them look alike and would not be kept. What it made of each input is told
// to the fuzzer by hand, through counters libFuzzer reads beside its coverage: the container
// and encoding it took the bytes for, the channels, the length, the reason of a refusal, how
// far the reading got.
__attribute__((section("__libfuzzer_extra_counters"), used)) static uint8_t gOutcome[1024];

namespace {

enum Part { kFormat, kChannels, kFrames, kRefusal, kRead, kParts };

void Tell(Part part, uint64_t value)
{
    constexpr size_t kPerPart = sizeof gOutcome / kParts;
    gOutcome[size_t(part) * kPerPart + value % kPerPart] = 1;
}

uint64_t Hash(const std::string& s) { return fw::decode::Fnv1a(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// How libsndfile itself takes the file: the container and the encoding TrackSamples does not show.
void TellFormat(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return;
    Tell(kFormat, uint64_t(info.format) * 2654435761u);
    sf_close(f);
}

// Enough for any WAV of the fuzzer's sizes; a FLAC frame of a few bytes can hold 65535 samples
// a channel, so its reading is cut off here, not at its end.
constexpr size_t kMostValues = size_t(1) << 20;

bool ReadAll(const std::string& path, int64_t block, std::vector<int32_t>& values)
{
    TrackSamples t;
    std::string why;
    if (!t.Open(path, &why)) std::abort();
    const int64_t lowest = -(int64_t(1) << (t.Bits() - 1)), highest = (int64_t(1) << (t.Bits() - 1)) - 1;
    std::vector<int32_t> buffer(size_t(block) * size_t(t.Channels()));
    while (values.size() < kMostValues) {
        const int64_t got = t.Read(buffer.data(), block, &why);
        if (got < 0) {
            if (why.empty()) std::abort();
            Tell(kRead, Hash(why));
            return false;
        }
        if (got > block) std::abort();
        if (got == 0) break;
        Tell(kRead, std::bit_width(values.size()));
        const auto end = buffer.begin() + ptrdiff_t(got * t.Channels());
        if (std::any_of(buffer.begin(), end, [&](int32_t v) { return v < lowest || v > highest; })) std::abort();
        values.insert(values.end(), buffer.begin(), end);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fwfuzz::AsFile(data, size);
    if (path.empty()) return 0;
    TellFormat(path);
    TrackSamples track;
    std::string why;
    if (!track.Open(path, &why)) {
        if (why.empty()) std::abort();
        // The reason names the path, the same for every input.
        Tell(kRefusal, Hash(why));
        return 0;
    }
    Tell(kChannels, uint64_t(track.Channels()));
    Tell(kFrames, std::bit_width(uint64_t(track.Frames())));
    const int bits = track.Bits();
    if (track.Channels() < 1 || track.SampleRate() < 1 || track.Frames() < 0 ||
        (bits != 8 && bits != 16 && bits != 24) || (track.Rounded() && bits != 24))
        std::abort();
    if (track.Read(nullptr, 0, &why) != 0) std::abort();

    std::vector<int32_t> whole, pieces;
    const bool wholeRead = ReadAll(path, 4096, whole);
    // An odd block size, from the input, so blocks end at other places.
    const bool piecesRead = ReadAll(path, 1 + int64_t(size % 61), pieces);
    if (wholeRead && piecesRead) {
        const size_t n = std::min(whole.size(), pieces.size());
        if (!std::equal(whole.begin(), whole.begin() + ptrdiff_t(n), pieces.begin())) std::abort();
        if (whole.size() < kMostValues && pieces.size() < kMostValues && whole.size() != pieces.size()) std::abort();
    }
    return 0;
}
