// Reading back the click marks of generated test audio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fwtest {

// Onset times, in seconds, of the bursts on channel 0 of `frames` interleaved sample frames:
// the first sample whose magnitude is at least `threshold`, after which the next
// kClickRefractorySeconds are ignored. An onset at sample n is reported as n / rate exactly,
// so n == std::nearbyint(time * rate).
inline constexpr double kClickRefractorySeconds = 0.1;
std::vector<double> FindClicks(const int16_t* interleaved, size_t frames, int channels, int rate, int threshold);

// Reads a 16-bit PCM RIFF WAV file (format 1, or the extensible format with 16-bit PCM):
// the fmt chunk and the samples of the data chunk, channels interleaved. Other chunks are
// skipped; a data chunk that claims more bytes than the file holds is read as far as the
// file goes. Returns false, with the outputs unspecified, when the file cannot be read or
// is not such a file.
bool ReadWav16(const std::string& path, int& rate, int& channels, std::vector<int16_t>& samples);

}  // namespace fwtest
