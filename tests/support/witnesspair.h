// Generated pairs of film tracks for the audio witness: an uncut track and a cut track that
// share a bed (chords, percussive hits, clicks) under different speech-like voices. The cut
// track is the uncut film with stretches removed, at PAL speed (its frames run at 25 fps
// where the uncut ones run at 23.976, so its bed plays 3125/2997 times as fast and as high),
// following a cut list exactly as the merge script reads one. Everything is a function of the
// seeds: the same samples every time, on every machine with the same libm.
//
// Header only, so that the witness benchmark (bench/) makes its long pair the same way.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace fwtest::witness {

// A small deterministic generator (64-bit LCG, top bits out).
class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next()
    {
        s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(s_ >> 33);
    }
    // Uniform in [0, 1).
    double Unit() { return double(Next()) / 2147483648.0; }
    double Range(double lo, double hi) { return lo + (hi - lo) * Unit(); }
    // Uniform in [-1, 1).
    float Noise() { return float(2.0 * Unit() - 1.0); }

private:
    uint64_t s_;
};

// Band-pass biquad, 0 dB at the centre (the audio cookbook's form).
struct BandPass {
    double b0 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    BandPass(double centre, double q, int rate)
    {
        const double w0 = 2.0 * std::numbers::pi * centre / rate;
        const double alpha = std::sin(w0) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        b0 = alpha / a0;
        b2 = -alpha / a0;
        a1 = -2.0 * std::cos(w0) / a0;
        a2 = (1.0 - alpha) / a0;
    }
    double operator()(double x)
    {
        const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Music and effects: chords of three notes (a new one every 1.5 to 3.5 s), percussive noise
// hits and low thumps (every 0.25 to 1.2 s) and sharp clicks (every 0.5 to 3 s).
inline std::vector<float> Bed(uint64_t seed, int rate, double seconds)
{
    const auto total = size_t(seconds * rate);
    std::vector<float> out(total, 0.0f);
    Rng rng(seed);
    auto add = [&](size_t at, size_t length, auto&& sample) {
        for (size_t i = 0; i < length && at + i < total; ++i) out[at + i] += float(sample(double(i) / rate));
    };
    for (double t = 0.0; t < seconds;) {
        const double length = rng.Range(1.5, 3.5);
        const int root = 45 + int(rng.Unit() * 15);
        const int third = rng.Unit() < 0.5 ? 3 : 4;
        for (int semis : {0, third, 7}) {
            const double f = 440.0 * std::pow(2.0, (root + semis - 69) / 12.0);
            const double level = rng.Range(0.02, 0.04);
            add(size_t(t * rate), size_t(length * rate), [&](double s) {
                const double attack = std::min(1.0, s / 0.015);
                const double release = std::min(1.0, (length - s) / 0.03);
                double v = 0.0;
                for (int h = 1; h <= 4; ++h) v += std::sin(2.0 * std::numbers::pi * f * h * s) / h;
                return level * attack * release * std::exp(-s / 0.9) * v;
            });
        }
        t += length;
    }
    for (double t = rng.Range(0.1, 0.5); t < seconds; t += rng.Range(0.25, 1.2)) {
        if (rng.Unit() < 0.5) {
            const double decay = rng.Range(0.02, 0.08), level = rng.Range(0.1, 0.25);
            Rng noise(rng.Next());
            add(size_t(t * rate), size_t(6 * decay * rate), [&](double s) { return level * std::exp(-s / decay) * noise.Noise(); });
        } else {
            const double level = rng.Range(0.2, 0.35), f0 = rng.Range(55.0, 90.0);
            add(size_t(t * rate), size_t(0.25 * rate), [&](double s) {
                return level * std::exp(-s / 0.06) * std::sin(2.0 * std::numbers::pi * f0 * (s + 0.5 * std::exp(-s / 0.02) * 0.02));
            });
        }
    }
    for (double t = rng.Range(0.2, 1.0); t < seconds; t += rng.Range(0.5, 3.0)) {
        const double level = rng.Range(0.2, 0.4);
        Rng noise(rng.Next());
        add(size_t(t * rate), size_t(0.003 * rate), [&](double) { return level * noise.Noise(); });
    }
    return out;
}

// Speech-like sound: phrases of syllables (120 to 280 ms, smooth envelopes) separated by
// pauses, each syllable a buzz (100 to 220 Hz) with some breath through three formant-like
// band-passes that change from syllable to syllable. Louder than the bed.
inline std::vector<float> Voice(uint64_t seed, int rate, double seconds)
{
    const auto total = size_t(seconds * rate);
    std::vector<float> out(total, 0.0f);
    Rng rng(seed);
    for (double t = rng.Range(0.0, 0.5); t < seconds;) {
        const double phrase = rng.Range(1.0, 4.0);
        for (double s = 0.0; s < phrase;) {
            const double length = rng.Range(0.12, 0.28);
            const double f0 = rng.Range(100.0, 220.0), level = rng.Range(0.25, 0.45);
            BandPass f1(rng.Range(300.0, 800.0), 5.0, rate), f2(rng.Range(900.0, 2300.0), 6.0, rate),
                f3(rng.Range(2400.0, 3000.0), 8.0, rate);
            const auto at = size_t((t + s) * rate), n = size_t(length * rate);
            double phase = 0.0;
            for (size_t i = 0; i < n && at + i < total; ++i) {
                const double u = double(i) / double(n);
                phase += f0 * (1.0 + 0.1 * u) / rate;
                const double buzz = 2.0 * (phase - std::floor(phase)) - 1.0;
                const double src = 0.8 * buzz + 0.3 * rng.Noise();
                const double env = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * u);
                out[at + i] += float(level * env * (f1(src) + 0.7 * f2(src) + 0.4 * f3(src)));
            }
            s += length + rng.Range(0.02, 0.12);
        }
        t += phrase + rng.Range(0.3, 1.5);
    }
    return out;
}

// One cut list entry, as the list file holds it.
struct Entry {
    int32_t cut = 0, cutSync = 0, uncutSync = 0;
};

// Seconds per frame as the merge script counts them (whole ticks of 1/74925 s per frame):
// 2997 ticks at 25 fps, 3125 at 23.976.
constexpr double kPalFrame = 2997.0 / 74925.0;
constexpr double kFilmFrame = 3125.0 / 74925.0;

// The cut track of `uncutBed` after `entries` (in film order, the first with Cut 1), its
// frames kCutFrame seconds long against the bed's kFilmFrame: within an entry's stretch
// (from its Cut to the next entry's), cut second t plays bed second
// UncutSync × kFilmFrame + (t − CutSync × cutFrame) × kFilmFrame / cutFrame.
// It ends where the last stretch runs out of bed.
inline std::vector<float> CutBed(const std::vector<float>& uncutBed, int rate, const std::vector<Entry>& entries,
                                 double cutFrame = kPalFrame)
{
    std::vector<float> out;
    const double speed = kFilmFrame / cutFrame;
    size_t e = 0;
    for (size_t i = 0;; ++i) {
        const double t = double(i) / rate;
        while (e + 1 < entries.size() && t >= (entries[e + 1].cut - 1) * cutFrame) ++e;
        const Entry& x = entries[e];
        const double u = (x.uncutSync * kFilmFrame + (t - x.cutSync * cutFrame) * speed) * rate;
        if (u >= double(uncutBed.size() - 1)) break;
        if (u < 0.0) {
            out.push_back(0.0f);
            continue;
        }
        const auto k = size_t(u);
        const double f = u - double(k);
        out.push_back(float((1.0 - f) * uncutBed[k] + f * uncutBed[k + 1]));
    }
    return out;
}

// a + b over the length of a (b is silence past its end).
inline std::vector<float> Mix(std::vector<float> a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] += b[i];
    return a;
}

}  // namespace fwtest::witness
