/*
 * Finds click onsets in interleaved 16-bit audio and loads such audio from WAV files. ReadWav16
 * holds the whole file in memory and walks its chunks in order, and its rate, channel count and
 * samples are the form FindClicks takes. Multi-byte fields are put together from single bytes, so
 * neither alignment nor host byte order matters.
 */
#include "clicks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace fwtest {

std::vector<double> FindClicks(const int16_t* interleaved, size_t frames, int channels, int rate, int threshold)
{
    std::vector<double> onsets;
    if (!interleaved || channels < 1 || rate < 1) return onsets;
    // Rounded up to whole frames, so the pause is never shorter than asked: at 11025 Hz, 1102.5
    // becomes 1103.
    const size_t refractory = size_t(std::ceil(kClickRefractorySeconds * rate));
    for (size_t n = 0; n < frames;) {
        const int v = interleaved[n * size_t(channels)];
        // Negating as int keeps -32768 in range: its magnitude is 32768.
        if ((v < 0 ? -v : v) >= threshold) {
            onsets.push_back(double(n) / double(rate));
            n += refractory;
        } else {
            ++n;
        }
    }
    return onsets;
}

namespace {

uint32_t Le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

bool ReadWav16(const std::string& path, int& rate, int& channels, std::vector<int16_t>& samples)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    if (size < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) return false;
    bool haveFormat = false;
    for (size_t pos = 12; pos + 8 <= size;) {
        const uint32_t chunkSize = Le32(b + pos + 4);
        const size_t body = pos + 8;
        if (std::memcmp(b + pos, "fmt ", 4) == 0) {
            if (chunkSize < 16 || body + 16 > size) return false;
            const uint16_t format = Le16(b + body);
            channels = Le16(b + body + 2);
            rate = int(Le32(b + body + 4));
            const uint16_t bits = Le16(b + body + 14);
            // In the extensible format the real format tag is the first two bytes of the subformat
            // field, at offset 24.
            const bool pcm = format == 1 || (format == 0xFFFE && chunkSize >= 40 && body + 26 <= size &&
                                             Le16(b + body + 24) == 1);
            if (!pcm || bits != 16 || channels < 1 || rate < 1) return false;
            haveFormat = true;
        } else if (std::memcmp(b + pos, "data", 4) == 0) {
            if (!haveFormat) return false;
            const size_t available = std::min<size_t>(chunkSize, size - body);
            // Keeps whole frames only: 7 stereo bytes give 7 / 4 * 2 = 2 samples.
            const size_t count = available / (2 * size_t(channels)) * size_t(channels);
            samples.resize(count);
            for (size_t i = 0; i < count; ++i) samples[i] = int16_t(Le16(b + body + 2 * i));
            return true;
        }
        // Chunks are padded to an even length that the size field leaves out: a size of 5 takes 6
        // bytes.
        pos = body + chunkSize + (chunkSize & 1);
    }
    return false;
}

}  // namespace fwtest
