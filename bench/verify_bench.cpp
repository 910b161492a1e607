// The audio witness on a two-hour pair (48 kHz stereo 16-bit WAVs, the cut track at PAL
// speed, 15 entries): the time of WitnessCutList (what `framewright-cli verify` runs) and of
// the whole-track sound map (what `propose --cut-audio/--uncut-audio` adds to the pictures)
// against reading the two WAV files end to end with fread in the same run, and the map's
// peak memory.
//
//   verify_bench [MINUTES]   (default 120)
//   verify_bench map [--stretches DIR] [MINUTES...]   (default 10 30 60 120)
//
// `map`: the sound map alone on pairs of each length, each run in a fresh process of its
// own (this program started again), so that its peak memory is its own: the map's time and
// peak memory against reading both tracks once through the same reader in half-minute parts
// (the floor: what any map costs), measured in the same run. With --stretches, every
// stretch is written to DIR/map-MINUTES.txt in hexadecimal floating point, to compare maps
// bit for bit across builds.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "editor/cutlist.h"
#include "match/soundmap.h"
#include "match/witness_audio.h"
#include "bench/benchfiles.h"
#include "tests/support/witnesspair.h"

extern char** environ;

namespace {

using namespace fwtest::witness;

using fwbench::ReadAll;
using fwbench::WriteWav;
constexpr int kRate = fwbench::kWavRate;
constexpr double kTileSeconds = 300.0;  // the voices repeat after this, the bed never

double Seconds(const std::chrono::steady_clock::time_point& t0) { return fwbench::Seconds(t0); }

// Writes a pair of `minutes` into `dir` (uncut.wav, cut.wav): a bed that never repeats under
// voices that repeat every kTileSeconds, the cut track at PAL speed after 15 entries spread
// over the film, each after a cut of 20 to 160 frames. Gives the entries.
std::vector<Entry> WritePair(const std::string& dir, double minutes)
{
    const std::vector<float> voiceU = Voice(2, kRate, kTileSeconds), voiceC = Voice(3, kRate, kTileSeconds);
    const auto tile = int64_t(voiceU.size());
    auto wrap = [&](const std::vector<float>& s, int64_t i) { return s[size_t(((i % tile) + tile) % tile)]; };
    fwbench::TiledBed bedAt(kTileSeconds);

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
    std::fflush(stdout);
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
    return list;
}

const fw::match::WitnessRates kRates{25.0, 24000.0 / 1001.0};

volatile float sink = 0.0f;  // keeps the reads of `map-child read` from being left out

// This process's peak resident memory so far (kB), from /proc/self/status.
long PeakKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The child of `map`: `verify_bench map-child read|map CUT UNCUT OUT` writes its seconds and
// peak memory (kB) to OUT, with `map` the map's status, coverage and stretches after them.
int MapChild(const std::string& what, const std::string& cutWav, const std::string& uncutWav, const std::string& out)
{
    std::ostringstream o;
    const auto t0 = std::chrono::steady_clock::now();
    if (what == "read") {
        // Both tracks once, as the map reads them: mono, half a minute at a time.
        for (const std::string& path : {cutWav, uncutWav}) {
            std::string error;
            const std::unique_ptr<fw::match::WitnessTrack> track = fw::match::WitnessTrack::Open(path, error);
            if (!track) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
            std::vector<float> samples;
            const double seconds = double(track->frames()) / track->rate();
            for (double t = 0.0; t < seconds; t += 30.0) {
                const fw::match::TrackExcerpt x = track->Read(t, std::min(t + 30.0, seconds), samples);
                if (x.count > 0) sink = x.samples[x.count / 2];
            }
        }
        o << Seconds(t0) << " " << PeakKb() << "\n";
    } else {
        const fw::match::SoundMap map = fw::match::MapSoundFiles(cutWav, uncutWav, kRates);
        o << Seconds(t0) << " " << PeakKb() << "\n";
        char line[512];
        std::snprintf(line, sizeof line, "status %d covered %a speed %a cut %a uncut %a\n", int(map.status), map.covered,
                      map.speed, map.cutSeconds, map.uncutSeconds);
        o << line;
        for (const fw::match::SoundStretch& s : map.stretches) {
            std::snprintf(line, sizeof line, "%a %a %a %a %a %a %a %a\n", s.cutFrom, s.cutTo, s.offset, s.fromLo, s.fromHi,
                          s.changeLo, s.changeHi, s.strength);
            o << line;
        }
    }
    std::ofstream(out) << o.str();
    return 0;
}

// Runs this program again as `map-child` and reads what it wrote; empty when it failed.
std::string RunChild(const std::string& what, const std::string& dir)
{
    const std::string out = dir + "/" + what + ".txt";
    std::vector<std::string> argv = {"/proc/self/exe", "map-child", what, dir + "/cut.wav", dir + "/uncut.wav", out};
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::fflush(stdout);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return {};
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int MapMode(int argc, char** argv)
{
    std::string stretchesDir;
    std::vector<double> lengths;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stretches") == 0 && i + 1 < argc)
            stretchesDir = argv[++i];
        else
            lengths.push_back(std::atof(argv[i]));
    }
    if (lengths.empty()) lengths = {10, 30, 60, 120};
    const std::string dir = std::filesystem::temp_directory_path() / ("fw_verify_bench_map_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Row {
        double minutes, read, map;
        long readKb, mapKb;
        std::string status;
    };
    std::vector<Row> rows;
    bool ok = true;
    for (double minutes : lengths) {
        WritePair(dir, minutes);
        // Both from the page cache: each file is read once before anything is timed.
        ReadAll(dir + "/uncut.wav");
        ReadAll(dir + "/cut.wav");
        const std::string read = RunChild("read", dir), map = RunChild("map", dir);
        if (read.empty() || map.empty()) {
            std::printf("  a child failed\n");
            ok = false;
            continue;
        }
        Row r{minutes, 0, 0, 0, 0, {}};
        std::istringstream(read) >> r.read >> r.readKb;
        std::istringstream m(map);
        m >> r.map >> r.mapKb;
        std::string rest;
        std::getline(m, rest);
        std::getline(m, r.status);
        if (!stretchesDir.empty()) {
            std::filesystem::create_directories(stretchesDir);
            char name[64];
            std::snprintf(name, sizeof name, "/map-%g.txt", minutes);
            std::ofstream(stretchesDir + name) << map.substr(map.find('\n') + 1);
        }
        ok = ok && r.status.rfind("status 0 ", 0) == 0;
        std::printf("  %g min: read %.2f s, %ld MB; map %.2f s (%.2fx the read), %ld MB\n", minutes, r.read,
                    r.readKb / 1024, r.map, r.map / r.read, r.mapKb / 1024);
        rows.push_back(r);
    }
    std::filesystem::remove_all(dir);
    std::printf("\nminutes | read s | map s | map/read | read MB | map MB | map above read, kB per s of film\n");
    for (const Row& r : rows)
        std::printf("%7g | %6.2f | %5.2f | %7.2fx | %7ld | %6ld | %6.2f\n", r.minutes, r.read, r.map, r.map / r.read,
                    r.readKb / 1024, r.mapKb / 1024, double(r.mapKb - r.readKb) / (r.minutes * 60.0));
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "map") == 0) return MapMode(argc, argv);
    if (argc == 6 && std::strcmp(argv[1], "map-child") == 0) return MapChild(argv[2], argv[3], argv[4], argv[5]);
    const double minutes = argc > 1 ? std::atof(argv[1]) : 120.0;
    const std::string dir = std::filesystem::temp_directory_path() / "fw_verify_bench";
    std::filesystem::create_directories(dir);

    const std::vector<Entry> list = WritePair(dir, minutes);
    const int entries = int(list.size());
    const std::string uncutWav = dir + "/uncut.wav", cutWav = dir + "/cut.wav";

    CutList cuts;
    for (const Entry& x : list) cuts.append(x.cut, x.cutSync, x.uncutSync);

    // Both runs read from the page cache: each file is read once before either is timed.
    ReadAll(uncutWav);
    ReadAll(cutWav);
    const double reference = ReadAll(uncutWav) + ReadAll(cutWav);
    const auto t0 = std::chrono::steady_clock::now();
    const fw::match::ListWitness run = fw::match::WitnessCutList(cutWav, uncutWav, cuts, kRates);
    const double verify = Seconds(t0);

    int agrees = 0;
    for (const fw::match::WitnessVerdict& v : run.verdicts) agrees += v.kind == fw::match::WitnessVerdict::Agrees;
    std::printf("reading both WAVs (fread): %.3f s\n", reference);
    std::printf("verify, %d entries:        %.3f s  (%.3fx the read; %d of %d agree)\n", entries, verify,
                verify / reference, agrees, entries);
    const auto t1 = std::chrono::steady_clock::now();
    const fw::match::SoundMap map = fw::match::MapSoundFiles(cutWav, uncutWav, kRates);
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
