// Real speech for generated sound tracks: espeak-ng reads a sentence and its 16-bit mono
// output comes back as float samples at the track's rate. espeak-ng has no randomness of
// its own, so the same text, voice and settings give the same samples on every run of the
// same espeak-ng (tests/match/dubmedia_test.cpp makes tracks twice and compares the bytes);
// the resampling below is plain arithmetic, so the whole track stays a function of its
// arguments.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace fwtest {

// A WAV file as espeak-ng writes it to standard output: RIFF, a "fmt " chunk, a "data" chunk
// whose size field says "to the end" (0x7ffff000-ish, since a pipe cannot be rewound).
struct PcmWav {
    int rate = 0;
    std::vector<float> samples;  // mono, full scale 1.0
};

// The samples of a 16-bit mono PCM WAV held in `bytes`; a data size past the end of the
// bytes means "to the end". False (and `out` untouched) for anything else: another sample
// format, more channels, no data chunk.
inline bool ParseMonoWav16(const std::string& bytes, PcmWav& out)
{
    auto u16 = [&](size_t at) { return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return false;
    int rate = 0;
    bool format = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const size_t size = std::min<size_t>(u32(at + 4), bytes.size() - at - 8);
        if (id == "fmt ") {
            if (size < 16) return false;
            format = u16(at + 8) == 1 && u16(at + 10) == 1 && u16(at + 22) == 16;
            rate = int(u32(at + 12));
        } else if (id == "data") {
            if (!format || rate <= 0) return false;
            out.rate = rate;
            out.samples.resize(size / 2);
            for (size_t i = 0; i < out.samples.size(); ++i)
                out.samples[i] = float(int16_t(uint16_t(u16(at + 8 + 2 * i)))) / 32768.0f;
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

// `in` (at `from` Hz) at `to` Hz through a windowed-sinc interpolator (Blackman window, 16
// taps each side, cut off just below the lower Nyquist frequency). The rates' ratio is
// reduced to L/M, so only L distinct filter phases exist and they are computed once:
// 22050 to 48000 Hz is 320/147.
inline std::vector<float> Resample(const std::vector<float>& in, int from, int to)
{
    if (from == to || in.empty()) return in;
    const int g = std::gcd(from, to);
    const int64_t up = to / g, down = from / g;
    constexpr int kHalf = 16;
    const double cutoff = 0.92 * std::min(1.0, double(to) / from);  // of the input's Nyquist frequency
    std::vector<double> table(size_t(up) * 2 * kHalf);
    for (int64_t p = 0; p < up; ++p) {
        const double frac = double(p) / double(up);
        for (int k = -kHalf + 1; k <= kHalf; ++k) {
            const double x = double(k) - frac;  // distance of input sample floor+k from the output position
            const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * cutoff * x) / (std::numbers::pi * cutoff * x);
            const double w = (x + kHalf) / (2.0 * kHalf);  // 0..1 across the window
            const double blackman = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * w) + 0.08 * std::cos(4 * std::numbers::pi * w);
            table[size_t(p) * 2 * kHalf + size_t(k + kHalf - 1)] = cutoff * sinc * blackman;
        }
    }
    const auto n = size_t(int64_t(in.size()) * up / down);
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        const int64_t pos = int64_t(i) * down;  // in units of 1/up input samples
        const int64_t base = pos / up, phase = pos % up;
        double acc = 0.0;
        for (int k = -kHalf + 1; k <= kHalf; ++k) {
            const int64_t j = base + k;
            if (j >= 0 && j < int64_t(in.size()))
                acc += double(in[size_t(j)]) * table[size_t(phase) * 2 * kHalf + size_t(k + kHalf - 1)];
        }
        out[i] = float(acc);
    }
    return out;
}

// `text` (UTF-8) read by espeak-ng's voice `voice` ("en", "de", ...) at `wordsPerMinute`
// (80-450) and `pitch` (0-99), resampled to `rate` Hz and scaled so that its loudest sample
// is `peak`. Fails the current test and returns nothing when espeak-ng does not run
// (scripts/install-deps.sh installs it) or writes something other than 16-bit mono WAV.
inline std::vector<float> Speak(const std::string& voice, const std::string& text, int wordsPerMinute, int pitch,
                                int rate, double peak)
{
    std::string out, err;
    const int rc = RunProgram({"espeak-ng", "-v", voice, "-s", std::to_string(wordsPerMinute), "-p",
                               std::to_string(pitch), "--stdout", text},
                              &out, &err);
    if (rc != 0) {
        ADD_FAILURE() << "espeak-ng (scripts/install-deps.sh installs it) did not speak \"" << text << "\": exit "
                      << rc << " " << err;
        return {};
    }
    PcmWav wav;
    if (!ParseMonoWav16(out, wav)) {
        ADD_FAILURE() << "espeak-ng wrote no 16-bit mono WAV for \"" << text << "\" (" << out.size() << " bytes)";
        return {};
    }
    std::vector<float> s = Resample(wav.samples, wav.rate, rate);
    float loudest = 0.0f;
    for (float v : s) loudest = std::max(loudest, std::fabs(v));
    if (loudest > 0.0f)
        for (float& v : s) v = float(double(v) * peak / double(loudest));
    return s;
}

}  // namespace fwtest
