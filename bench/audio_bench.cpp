// Throughput of the engine's audio paths, read as a renderer reads them (64K-sample blocks),
// against reading the same WAV bytes with plain fread in the same run.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "avs/core/env.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kSeconds = 600;
constexpr int64_t kBlock = 65536;

void Put16(std::FILE* f, uint16_t v)
{
    // Splits the value by shifting, low byte first, as WAV requires, whatever the byte order of
    // the machine.
    const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}
void Put32(std::FILE* f, uint32_t v)
{
    Put16(f, uint16_t(v));
    Put16(f, uint16_t(v >> 16));
}

// Writes a 16-bit PCM stereo file of 28,800,000 frames, 115,200,000 bytes of samples, which fits
// the format's 32-bit size fields.
void WriteWav(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const uint32_t frames = uint32_t(kRate) * kSeconds;
    const uint32_t bytes = frames * kChannels * 2;
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own 8-byte header: 4 bytes for "WAVE", 24 for the format chunk
    // and 8 for the data chunk's header make 36.
    Put32(f, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 1);
    Put16(f, kChannels);
    Put32(f, kRate);
    Put32(f, kRate * kChannels * 2);
    Put16(f, kChannels * 2);
    Put16(f, 16);
    std::fwrite("data", 1, 4, f);
    Put32(f, bytes);
    std::vector<int16_t> buf(size_t(kRate) * kChannels);
    uint32_t x = 1;
    for (int s = 0; s < kSeconds; ++s) {
        for (auto& v : buf) {
            // Unsigned arithmetic wraps around, and the fixed start value gives the same samples
            // in every run. The shift keeps the top 12 bits, so they lie between 0 and 4095.
            x = x * 1664525u + 1013904223u;
            v = int16_t(x >> 20);
        }
        std::fwrite(buf.data(), 2, buf.size(), f);
    }
    std::fclose(f);
}

double Seconds(const std::chrono::steady_clock::time_point& t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Seconds to read `clip` front to back; `limit` samples at most.
double ReadClip(const avs::PClip& clip, int64_t limit, int64_t& samples)
{
    const avs::VideoInfo& vi = clip->GetVideoInfo();
    samples = std::min(vi.num_audio_samples, limit);
    // Allocated before the clock starts, and sized by the clip's own sample format, which a
    // conversion may have changed.
    std::vector<uint8_t> buf(size_t(kBlock * vi.BytesPerAudioSample()));
    const auto t0 = std::chrono::steady_clock::now();
    // The last block is cut to what remains: 29,696 samples for the full WAV.
    for (int64_t pos = 0; pos < samples; pos += kBlock) clip->GetAudio(buf.data(), pos, std::min(kBlock, samples - pos));
    return Seconds(t0);
}

}  // namespace

int main()
{
    const std::string dir = std::filesystem::temp_directory_path() / "fw_audio_bench";
    std::filesystem::create_directories(dir);
    const std::string wav = dir + "/a.wav";
    WriteWav(wav);

    // Reference: the same bytes through fread, in the same block size.
    double ref = 1e9;
    // The fastest of three passes counts, which lessens the effect of a cold file cache.
    for (int k = 0; k < 3; ++k) {
        std::FILE* f = std::fopen(wav.c_str(), "rb");
        std::vector<uint8_t> buf(size_t(kBlock) * kChannels * 2);
        const auto t0 = std::chrono::steady_clock::now();
        while (std::fread(buf.data(), 1, buf.size(), f) == buf.size()) {
        }
        ref = std::min(ref, Seconds(t0));
        std::fclose(f);
    }
    std::printf("reference fread: %.3f s for %d s of audio\n", ref, kSeconds);

    avs::Env env;
    const std::string q = "\"" + wav + "\"";
    // `limit` counts samples at the clip's output rate, so 44100 * 60 is one minute after
    // resampling. In the merge case, 44,955,000 frames at 74925 per second last exactly the WAV's
    // 600 seconds.
    struct Case {
        const char* name;
        std::string script;
        int64_t limit;
    } cases[] = {
        {"WAVSource", "WAVSource(" + q + ")", INT64_MAX},
        {"merge chain (AudioDub/Trim/+)",
         "cut=AudioDub(BlankClip(length=44955000, fps=74925), WAVSource(" + q + "))\n"
         "clip=Trim(cut, 0, 1000000)\n"
         "clip=clip+Trim(cut, 900000, 20000000)\n"
         "clip=clip+Trim(cut, 19000000, 44955000)\n"
         "AudioDub(BlankClip(length=100, fps=25), clip)",
         INT64_MAX},
        {"ConvertToMono", "WAVSource(" + q + ").ConvertToMono()", INT64_MAX},
        {"ResampleAudio(44100), 60 s", "WAVSource(" + q + ").ResampleAudio(44100)", int64_t(44100) * 60},
        {"TimeStretch(tempo=25/23.976), 60 s", "WAVSource(" + q + ").TimeStretch(tempo=(100.0*25.0)/23.976)", int64_t(kRate) * 60},
        {"TimeStretch(rate=23.976/25), 60 s", "WAVSource(" + q + ").TimeStretch(rate=(100.0*23.976)/25)", int64_t(kRate) * 60},
    };
    for (const Case& c : cases) {
        // Evaluated before ReadClip starts its clock, so the time spent here is not measured.
        avs::PClip clip = env.Evaluate(c.script).asClip();
        int64_t samples = 0;
        const double t = ReadClip(clip, c.limit, samples);
        const double audioSeconds = double(samples) / clip->GetVideoInfo().audio_samples_per_second;
        // The last column compares time per second of audio. With 0.06 s for the reference's 600 s
        // and 0.6 s for a case's 60 s, it shows 0.01x, at 100x realtime.
        std::printf("%-40s %8.3f s  %7.1fx realtime  %.2fx reference speed\n", c.name, t, audioSeconds / t,
                    (ref / kSeconds) / (t / audioSeconds));
    }
    std::filesystem::remove_all(dir);
    return 0;
}
