// A clip's audio as the bytes of a WAV file, served by random access: the same bytes the
// renderer writes for the clip (avs/filters/wavwriter.h header, the samples, the pad byte), but
// any range of them can be read at any time without producing what comes before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "avs/core/clip.h"
#include "avs/filters/wavwriter.h"

namespace avs {

class WavStream {
public:
    // Takes a reference to `clip`. Throws avs::Error for a clip without audio or with a
    // format that a WAV header cannot describe (as MakeWavHeader).
    explicit WavStream(PClip clip);

    // Header, sample data and pad byte together.
    uint64_t Size() const { return size_; }
    const WavHeader& Header() const { return header_; }

    // Copies the stream's bytes [offset, offset + n) into `buf`, clipped at Size(), and
    // returns how many were copied (0 at or past the end). A range that starts or ends
    // inside a sample frame reads that whole frame and copies the part asked for. `buf`
    // needs no alignment: samples reach it through an aligned scratch buffer unless their
    // place in it is aligned for any sample type. Throws
    // what the clip's GetAudio throws. Not safe to call from two threads at once (the
    // clip is not, and the scratch buffer is shared).
    size_t Read(uint64_t offset, void* buf, size_t n);

private:
    PClip clip_;
    WavHeader header_;
    uint64_t dataStart_ = 0;  // offset of the first sample byte
    uint64_t size_ = 0;
    uint64_t frameBytes_ = 0;
    std::vector<char> scratch_;  // whole frames; operator new aligns it for any sample type
};

}  // namespace avs
