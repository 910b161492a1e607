#include "avs/filters/wavstream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace avs {

namespace {

// Sample frames read at once through the scratch buffer (partial frames, and ranges whose
// place in the caller's buffer is not aligned): bounds its size whatever a reader asks for.
constexpr uint64_t kScratchFrames = 16384;

}  // namespace

WavStream::WavStream(PClip clip) : clip_(std::move(clip))
{
    const VideoInfo& vi = clip_->GetVideoInfo();
    const int64_t frames = vi.num_audio_samples > 0 ? vi.num_audio_samples : 0;
    header_ = MakeWavHeader(vi, frames);
    dataStart_ = header_.bytes.size();
    size_ = dataStart_ + header_.dataBytes + (header_.padByte ? 1 : 0);
    frameBytes_ = uint64_t(vi.BytesPerAudioSample());
}

size_t WavStream::Read(uint64_t offset, void* buf, size_t n)
{
    if (offset >= size_ || n == 0) return 0;
    n = size_t(std::min<uint64_t>(n, size_ - offset));
    auto* out = static_cast<char*>(buf);
    size_t done = 0;

    if (offset < dataStart_) {
        const size_t k = size_t(std::min<uint64_t>(n, dataStart_ - offset));
        std::memcpy(out, header_.bytes.data() + offset, k);
        done += k;
    }

    const uint64_t dataEnd = dataStart_ + header_.dataBytes;
    while (done < n && offset + done < dataEnd) {
        const uint64_t pos = offset + done - dataStart_;  // byte inside the sample data
        const uint64_t want = std::min<uint64_t>(n - done, header_.dataBytes - pos);
        const uint64_t firstFrame = pos / frameBytes_;
        const uint64_t skip = pos % frameBytes_;
        const bool aligned = reinterpret_cast<uintptr_t>(out + done) % alignof(std::max_align_t) == 0;
        if (skip == 0 && want >= frameBytes_ && aligned) {
            // Whole frames go straight into the caller's buffer when it is aligned as the
            // clips' sample types need (they store through typed pointers).
            const uint64_t frames = want / frameBytes_;
            clip_->GetAudio(out + done, int64_t(firstFrame), int64_t(frames));
            done += size_t(frames * frameBytes_);
            continue;
        }
        const uint64_t lastFrame = (pos + want - 1) / frameBytes_;
        const uint64_t frames = std::min<uint64_t>(lastFrame - firstFrame + 1, kScratchFrames);
        scratch_.resize(size_t(frames * frameBytes_));
        clip_->GetAudio(scratch_.data(), int64_t(firstFrame), int64_t(frames));
        const size_t k = size_t(std::min<uint64_t>(want, frames * frameBytes_ - skip));
        std::memcpy(out + done, scratch_.data() + skip, k);
        done += k;
    }

    if (done < n) {
        // Only the pad byte after odd-sized data is left.
        std::memset(out + done, 0, n - done);
        done = n;
    }
    return done;
}

}  // namespace avs
