// The guide's command-line chapter followed as a new user follows it: its commands, read
// from docs/guide.md and run by bash as written, on a disc-like pair, from the four files to
// the disc's film with the merged track. The pair: the demo pair's pictures, a broadcast at
// 25 fps with stereo MP2 sound in a transport stream, and the disc's film at 23.976 in
// Matroska with 5.1 AAC sound and an attached font; both tracks share a bed of music and
// effects under their own voices, placed by the demo pair's true cut list.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "editor/cutlist.h"
#include "editor/cutlistfile.h"
#include "support/demomedia.h"
#include "support/sharedmedia.h"
#include "support/testutil.h"
#include "support/witnesspair.h"

namespace {

using fwtest::RunProgram;
using namespace fwtest::witness;

constexpr int kRate = 48000;

std::vector<int16_t> Stereo16(const std::vector<float>& mono)
{
    std::vector<int16_t> out(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i)
        out[2 * i] = out[2 * i + 1] = int16_t(std::clamp(std::nearbyint(double(mono[i]) * 12000.0), -32768.0, 32767.0));
    return out;
}

// tv/e01.ts and disc/e01.mkv, and the font attached to the disc's film.
std::string DiscPair()
{
    return fwtest::SharedMedia("guide-disc-pair", [](const std::string& path) {
        const std::string demo = fwtest::SharedDemoPair() + "/pair/";
        std::filesystem::create_directories(path + "/tv");
        std::filesystem::create_directories(path + "/disc");
        CutList list;
        LoadCutList(QString::fromStdString(demo + "cuts.fwc"), list);
        ASSERT_GT(list.count(), 1);
        std::vector<Entry> entries;
        for (int i = 0; i < list.count(); ++i) entries.push_back({list.at(i).Cut, list.at(i).CutSync, list.at(i).UncutSync});
        // The uncut film runs 2160 frames at 24000/1001 fps.
        const double seconds = 2160.0 * 1001.0 / 24000.0;
        const std::vector<float> bed = Bed(31, kRate, seconds);
        const std::vector<float> cutBed = CutBed(bed, kRate, entries);
        fwtest::WriteWav16(path + "/uncut.wav", kRate, 2, Stereo16(Mix(bed, Voice(32, kRate, seconds))));
        fwtest::WriteWav16(path + "/cut.wav", kRate, 2,
                           Stereo16(Mix(cutBed, Voice(33, kRate, double(cutBed.size()) / kRate))));
        const char font[] = "\0\1\0\0 a font's bytes, as far as Matroska knows";
        fwtest::WriteFile(path + "/font.ttf", std::string(font, sizeof font - 1));
        std::string err;
        ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", demo + "uncut.mkv", "-i",
                              path + "/uncut.wav", "-attach", path + "/font.ttf", "-map", "0:v", "-map", "1:a",
                              "-c:v", "copy", "-af", "pan=5.1|FL=c0|FR=c1|FC=0.5*c0+0.5*c1|LFE=0.1*c0|BL=0.5*c0|BR=0.5*c1",
                              "-c:a", "aac", "-b:a", "256k", "-metadata:s:t:0", "mimetype=application/x-truetype-font",
                              path + "/disc/e01.mkv"},
                             nullptr, &err),
                  0)
            << err;
        ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", demo + "cut.mkv", "-i", path + "/cut.wav",
                              "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "mp2", "-b:a", "192k", "-f",
                              "mpegts", path + "/tv/e01.ts"},
                             nullptr, &err),
                  0)
            << err;
    });
}

// The indented blocks of the guide's command-line chapter, in order.
std::vector<std::string> ChapterBlocks()
{
    const std::string guide = fwtest::ReadFile(FW_GUIDE_FILE);
    const size_t from = guide.find("\n## 7. "), to = guide.find("\n## 8. ");
    EXPECT_NE(from, std::string::npos);
    EXPECT_NE(to, std::string::npos);
    if (from == std::string::npos || to == std::string::npos) return {};
    std::vector<std::string> blocks;
    std::string block;
    std::istringstream in(guide.substr(from, to - from));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("    ", 0) == 0) {
            block += line.substr(4) + "\n";
        } else if (!line.empty() && !block.empty()) {
            blocks.push_back(block);
            block.clear();
        }
    }
    if (!block.empty()) blocks.push_back(block);
    return blocks;
}

struct BashRun {
    int status;
    std::string out, err;
};

// `script` run by bash in `dir`, with framewright-cli on the PATH.
BashRun Bash(const std::string& dir, const std::string& script)
{
    const std::string bin = dir + "/.bin";
    std::filesystem::create_directories(bin);
    std::error_code ec;
    std::filesystem::create_symlink(FW_CLI_PROGRAM, bin + "/framewright-cli", ec);
    BashRun r;
    r.status = RunProgram({"bash", "-c", "cd \"$1\" && PATH=\"$1/.bin:$PATH\" && " + script, "bash", dir}, &r.out, &r.err);
    return r;
}

// Copies the four files' two videos into `dir` as the guide names them.
void PutVideos(const std::string& pair, const std::string& dir)
{
    for (const char* file : {"tv/e01.ts", "disc/e01.mkv"}) {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + file).parent_path());
        std::filesystem::copy_file(pair + "/" + file, dir + "/" + file);
    }
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// What a delivered film must hold: the disc's pictures, the merged track first and the
// default one, in German, the disc's own 5.1 track after it, and the disc's font.
void ExpectDelivered(const std::string& film, const std::string& title)
{
    std::string out, err;
    ASSERT_EQ(RunProgram({"ffprobe", "-v", "error", "-show_entries",
                          "stream=codec_type,codec_name,channels:stream_disposition=default:stream_tags=language,title,filename",
                          "-of", "compact=p=0:nk=1", film},
                         &out, &err),
              0)
        << err;
    std::vector<std::string> streams = Lines(out);
    for (std::string& s : streams)
        if (s.size() > 4 && s.compare(s.size() - 4, 4, "|und") == 0) s.resize(s.size() - 4);
    const std::vector<std::string> want = {
        "h264|video|0",
        "flac|audio|2|1|deu" + (title.empty() ? std::string() : "|" + title),
        "aac|audio|6|0",
        "ttf|attachment|0|font.ttf",
    };
    EXPECT_EQ(streams, want) << out;
    // The merged track runs as long as the disc's pictures.
    ASSERT_EQ(RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pts_time,duration_time",
                          "-of", "csv=p=0", film},
                         &out, &err),
              0);
    double end = 0.0;
    for (const std::string& line : Lines(out)) {
        const size_t comma = line.find(',');
        if (comma != std::string::npos) end = std::max(end, std::stod(line.substr(0, comma)) + std::stod(line.substr(comma + 1)));
    }
    EXPECT_NEAR(end, 2160.0 * 1001.0 / 24000.0, 0.1);
}

// The step-by-step example: every command succeeds, verify agrees with every proposed entry,
// and e01.mkv is the disc's film with the merged track.
TEST(Guide, OneEpisodeFromTheFourFilesToTheFilmWithTheMergedTrack)
{
    const std::string pair = DiscPair();
    const std::vector<std::string> blocks = ChapterBlocks();
    const auto step = std::find_if(blocks.begin(), blocks.end(),
                                   [](const std::string& b) { return b.find("extract tv/e01.ts") != std::string::npos; });
    ASSERT_NE(step, blocks.end()) << "no step-by-step example in the guide's chapter 7";
    fwtest::TempDir dir;
    PutVideos(pair, dir.path());
    const BashRun r = Bash(dir.path(), "set -e\n" + *step);
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    // The disc's WAV as the guide says extract writes it, and the converted one.
    std::string out, err;
    ASSERT_EQ(RunProgram({FW_CLI_PROGRAM, "probe", dir.file("disc/e01.wav")}, &out, &err), 0) << err;
    EXPECT_NE(out.find("Channels: 6"), std::string::npos) << out;
    EXPECT_NE(out.find("Bits: 32"), std::string::npos) << out;
    ASSERT_EQ(RunProgram({FW_CLI_PROGRAM, "probe", dir.file("disc/e01.stereo.wav")}, &out, &err), 0) << err;
    EXPECT_NE(out.find("Channels: 2"), std::string::npos) << out;
    EXPECT_NE(out.find("Bits: 16"), std::string::npos) << out;

    // verify's lines: one per entry of the proposed list, every one agreeing.
    CutList proposed;
    LoadCutList(QString::fromStdString(dir.file("e01.fwc")), proposed);
    int agrees = 0;
    for (const std::string& line : Lines(r.out))
        if (line.find("]  agrees, ") != std::string::npos) ++agrees;
    EXPECT_GT(proposed.count(), 1);
    EXPECT_EQ(agrees, proposed.count()) << r.out;
    EXPECT_EQ(r.out.find("disagrees"), std::string::npos) << r.out;

    ExpectDelivered(dir.file("e01.mkv"), "Deutsch");
}

// The series loops, with one episode in episodes.txt: the first writes the WAV files and the
// list, the second checks and delivers out/e01.mkv.
TEST(Guide, TheSeriesLoopsDeliverEveryEpisode)
{
    const std::string pair = DiscPair();
    std::vector<std::string> loops;
    for (const std::string& b : ChapterBlocks())
        if (b.find("done 3< episodes.txt") != std::string::npos) loops.push_back(b);
    ASSERT_EQ(loops.size(), 2u) << "the guide's chapter 7 has not two series loops";
    fwtest::TempDir dir;
    PutVideos(pair, dir.path());
    fwtest::WriteFile(dir.file("episodes.txt"), "e01 tv/e01.ts disc/e01.mkv\n");
    const BashRun first = Bash(dir.path(), loops[0]);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("e01: propose exit status 0"), std::string::npos) << first.out << first.err;
    const BashRun second = Bash(dir.path(), loops[1]);
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(second.err.find("e01"), std::string::npos) << second.err;
    ExpectDelivered(dir.file("out/e01.mkv"), "");
}

}  // namespace
