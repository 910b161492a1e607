// Files the benchmarks make and read: long WAV pairs with a bed that never repeats, reading a
// file end to end, and pushing files out of the page cache for cold runs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/witnesspair.h"

namespace fwbench {

constexpr int kWavRate = 48000;

inline void Put16(std::FILE* f, uint16_t v)
{
    const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}
inline void Put32(std::FILE* f, uint32_t v)
{
    Put16(f, uint16_t(v));
    Put16(f, uint16_t(v >> 16));
}

// A 16-bit stereo WAV of `frames` sample frames at kWavRate, sample i being sample(i) on both
// channels (1.0 is half of full scale).
template <class Sample>
void WriteWav(const std::string& path, int64_t frames, Sample&& sample)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const auto bytes = uint32_t(frames * 4);
    std::fwrite("RIFF", 1, 4, f);
    Put32(f, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 1);
    Put16(f, 2);
    Put32(f, kWavRate);
    Put32(f, kWavRate * 4);
    Put16(f, 4);
    Put16(f, 16);
    std::fwrite("data", 1, 4, f);
    Put32(f, bytes);
    std::vector<int16_t> block(size_t(kWavRate) * 2);
    for (int64_t at = 0; at < frames; at += kWavRate) {
        const int64_t n = std::min<int64_t>(kWavRate, frames - at);
        for (int64_t i = 0; i < n; ++i) {
            const double v = std::clamp(std::nearbyint(sample(at + i) * 16384.0), -32768.0, 32767.0);
            block[size_t(2 * i)] = block[size_t(2 * i + 1)] = int16_t(v);
        }
        std::fwrite(block.data(), 4, size_t(n), f);
    }
    std::fclose(f);
}

// A film's bed of music and effects (fwtest::witness::Bed) with a bed of its own for every
// tile of `tileSeconds`, made as a writer reaches it (read forward): a bed that repeated would
// rightly be refused by the sound map, which takes no offset that another fits as well.
class TiledBed {
public:
    explicit TiledBed(double tileSeconds) : tileSeconds_(tileSeconds), tile_(int64_t(tileSeconds * kWavRate)) {}
    float operator()(int64_t i)
    {
        const int64_t k = i < 0 ? 0 : i / tile_;
        if (k != made_) {
            bed_ = fwtest::witness::Bed(uint64_t(100 + k), kWavRate, tileSeconds_);
            bed_.resize(size_t(tile_), 0.0f);
            made_ = k;
        }
        return bed_[size_t(((i % tile_) + tile_) % tile_)];
    }
    int64_t tile() const { return tile_; }

private:
    double tileSeconds_;
    int64_t tile_;
    int64_t made_ = -1;
    std::vector<float> bed_;
};

inline double Seconds(const std::chrono::steady_clock::time_point& t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Seconds to read `path` end to end with fread.
inline double ReadAll(const std::string& path)
{
    std::vector<char> buf(1 << 20);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0.0;
    const auto t0 = std::chrono::steady_clock::now();
    while (std::fread(buf.data(), 1, buf.size(), f) == buf.size()) {
    }
    const double t = Seconds(t0);
    std::fclose(f);
    return t;
}

// Written out and dropped from the page cache, so that the next read comes from the disk.
inline void DropFromCache(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

}  // namespace fwbench
