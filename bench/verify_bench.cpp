// The audio witness on a two-hour pair (48 kHz stereo 16-bit WAVs, the cut track at PAL
// speed, 15 entries): the time of WitnessCutList (what `framewright-cli verify` runs) and of
// the whole-track sound map (what `propose --cut-audio/--uncut-audio` adds to the pictures)
// against reading the two WAV files end to end with fread in the same run, and the map's
// peak memory.
//
//   verify_bench [MINUTES]   (default 120)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/cutlist.h"
#include "match/soundmap.h"
#include "match/witness_audio.h"
#include "bench/benchfiles.h"
#include "tests/support/witnesspair.h"

namespace {

using namespace fwtest::witness;

using fwbench::ReadAll;
using fwbench::WriteWav;
constexpr int kRate = fwbench::kWavRate;
constexpr double kTileSeconds = 300.0;  // the voices repeat after this, the bed never

double Seconds(const std::chrono::steady_clock::time_point& t0) { return fwbench::Seconds(t0); }

}  // namespace

int main(int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof(argv[1]) : 120.0;
    const std::string dir = std::filesystem::temp_directory_path() / "fw_verify_bench";
    std::filesystem::create_directories(dir);

    const std::vector<float> voiceU = Voice(2, kRate, kTileSeconds), voiceC = Voice(3, kRate, kTileSeconds);
    const auto tile = int64_t(voiceU.size());
    auto wrap = [&](const std::vector<float>& s, int64_t i) { return s[size_t(((i % tile) + tile) % tile)]; };
    fwbench::TiledBed bedAt(kTileSeconds);

    // 15 entries spread over the film, each after a cut of 20 to 160 frames.
    const int entries = 15;
    const auto uncutFrames = int64_t(minutes * 60.0 / kFilmFrame);
    const auto cutSpacing = int32_t(double(uncutFrames) * 0.9 / entries);
    std::vector<Entry> list;
    int32_t offset = 30;
    for (int k = 0; k < entries; ++k) {
        const int32_t cut = 1 + k * cutSpacing;
        list.push_back({cut, cut + 100, cut + 100 + offset});
        offset += 20 + (k * 37) % 141;
    }
    const int64_t uncutSamples = int64_t(double(uncutFrames) * kFilmFrame * kRate);
    const std::string uncutWav = dir + "/uncut.wav", cutWav = dir + "/cut.wav";
    std::printf("writing a %.0f-minute pair in %s ...\n", minutes, dir.c_str());
    WriteWav(uncutWav, uncutSamples, [&](int64_t i) { return bedAt(i) + wrap(voiceU, i); });
    const Entry& last = list.back();
    const double cutSeconds = last.cutSync * kPalFrame + (uncutSamples / double(kRate) - last.uncutSync * kFilmFrame) *
                                                             kPalFrame / kFilmFrame;
    size_t e = 0;
    WriteWav(cutWav, int64_t(cutSeconds * kRate), [&](int64_t i) {
        const double t = double(i) / kRate;
        while (e + 1 < list.size() && t >= (list[e + 1].cut - 1) * kPalFrame) ++e;
        const double u = (list[e].uncutSync * kFilmFrame + (t - list[e].cutSync * kPalFrame) * kFilmFrame / kPalFrame) * kRate;
        const auto k = int64_t(std::floor(u));
        const double f = u - double(k);
        return float((1.0 - f) * bedAt(k) + f * bedAt(k + 1)) + wrap(voiceC, i);
    });

    CutList cuts;
    for (const Entry& x : list) cuts.append(x.cut, x.cutSync, x.uncutSync);

    // Both runs read from the page cache: each file is read once before either is timed.
    ReadAll(uncutWav);
    ReadAll(cutWav);
    const double reference = ReadAll(uncutWav) + ReadAll(cutWav);
    const auto t0 = std::chrono::steady_clock::now();
    const fw::match::ListWitness run = fw::match::WitnessCutList(cutWav, uncutWav, cuts, {25.0, 24000.0 / 1001.0});
    const double verify = Seconds(t0);

    int agrees = 0;
    for (const fw::match::WitnessVerdict& v : run.verdicts) agrees += v.kind == fw::match::WitnessVerdict::Agrees;
    std::printf("reading both WAVs (fread): %.3f s\n", reference);
    std::printf("verify, %d entries:        %.3f s  (%.3fx the read; %d of %d agree)\n", entries, verify,
                verify / reference, agrees, entries);
    const auto t1 = std::chrono::steady_clock::now();
    const fw::match::SoundMap map = fw::match::MapSoundFiles(cutWav, uncutWav, {25.0, 24000.0 / 1001.0});
    const double mapping = Seconds(t1);
    struct rusage after;
    getrusage(RUSAGE_SELF, &after);
    // Entries whose offset a stretch has, within the entry's own stretch of the cut track.
    int placed = 0;
    for (size_t k = 0; k < list.size(); ++k) {
        const Entry& x = list[k];
        const double from = (x.cut - 1) * kPalFrame;
        const double to = k + 1 < list.size() ? (list[k + 1].cut - 1) * kPalFrame : 1e300;
        bool found = false;
        for (const fw::match::SoundStretch& st : map.stretches)
            found = found || (std::abs(st.offset - (x.uncutSync - x.cutSync) * kFilmFrame) < 0.5 * kFilmFrame &&
                              st.cutFrom < to && st.cutTo > from);
        placed += found;
    }
    std::printf("sound map, whole tracks:   %.3f s  (%.3fx the read; %zu stretches, %d of %d entries' offsets, "
                "%.0f %% covered; peak memory %ld MB)\n",
                mapping, mapping / reference, map.stretches.size(), placed, entries, map.covered * 100.0,
                after.ru_maxrss / 1024);
    if (std::getenv("FW_BENCH_VERBOSE")) {
        for (const Entry& x : list)
            std::printf("  entry cut %.1f s offset %.3f s\n", (x.cut - 1) * kPalFrame, (x.uncutSync - x.cutSync) * kFilmFrame);
        for (const fw::match::SoundStretch& st : map.stretches)
            std::printf("  stretch %.1f-%.1f s offset %.3f s strength %.2f\n", st.cutFrom, st.cutTo, st.offset, st.strength);
    }
    std::filesystem::remove_all(dir);
    return run.status == fw::match::ListWitness::Ok && map.status == fw::match::SoundMap::Ok ? 0 : 1;
}
