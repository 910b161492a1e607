// framewright-cli propose on the demo pair: the true cut list comes out, and the merged track
// rendered from it lands within one frame of the one rendered from the true list.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QString>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "editor/cutlist.h"
#include "editor/cutlistfile.h"
#include "support/demomedia.h"
#include "support/videomedia.h"
#include "tests/match/matchmedia.h"

namespace {

using fwtest::match::kTimeoutMs;
using fwtest::match::RunFor;

// The media folder (and with it the index cache) is registered once for the program, in
// propose_test.cpp.

std::string DemoPair()
{
    return fwtest::SharedDemoPair() + "/pair";
}

// cut frame (0-based) -> uncut frame, from the demo pair's manifest.
std::vector<int> DemoTruth(const std::string& dir)
{
    std::ifstream in(dir + "/manifest.txt");
    std::vector<int> map;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string key;
        s >> key;
        if (key != "cut_to_uncut") continue;
        int cutFirst = 0, uncutFirst = 0, count = 0;
        s >> cutFirst >> uncutFirst >> count;
        if (int(map.size()) < cutFirst + count) map.resize(size_t(cutFirst + count), -1);
        for (int i = 0; i < count; ++i) map[size_t(cutFirst + i)] = uncutFirst + i;
    }
    return map;
}

// 16-bit mono samples of a canonical WAV written by the renderer.
std::vector<int16_t> WavSamples(const std::string& path)
{
    const std::string b = fwtest::ReadFile(path);
    size_t at = 12;
    while (at + 8 <= b.size()) {
        uint32_t len = 0;
        std::memcpy(&len, b.data() + at + 4, 4);
        if (b.compare(at, 4, "data") == 0) {
            std::vector<int16_t> s(std::min<size_t>(len, b.size() - at - 8) / 2);
            std::memcpy(s.data(), b.data() + at + 8, s.size() * 2);
            return s;
        }
        at += 8 + len + (len & 1);
    }
    return {};
}

TEST(ProposeCli, DemoPairGivesTheTrueListAndTheSameMergedTrack)
{
    const std::string dir = DemoPair();
    ASSERT_FALSE(HasFatalFailure());
    fwtest::TempDir tmp;
    const std::string list = tmp.file("proposed.fwc");
    std::string out, err;
    const int rc = RunFor({FW_CLI_PROGRAM, "propose", "--cut-video", dir + "/cut.mkv", "--uncut-video",
                           dir + "/uncut.mkv", "-o", list},
                          kTimeoutMs, &out, &err);
    ASSERT_EQ(rc, 0) << out << err;

    CutList proposed, truth;
    LoadCutList(QString::fromStdString(list), proposed);
    LoadCutList(QString::fromStdString(dir + "/cuts.fwc"), truth);
    const std::vector<int> map = DemoTruth(dir);
    ASSERT_FALSE(map.empty());
    ASSERT_EQ(proposed.count(), truth.count()) << out;
    std::istringstream lines(out);
    std::string line;
    for (int k = 0; k < proposed.count(); ++k) {
        const TSchnitt& p = proposed.at(k);
        EXPECT_LE(std::abs(p.Cut - truth.at(k).Cut), 1) << out;
        ASSERT_GE(p.CutSync, 1);
        ASSERT_LE(p.CutSync, int(map.size()));
        EXPECT_EQ(map[size_t(p.CutSync - 1)], p.UncutSync - 1) << out;
        // The report has a line per entry, starting with the entry's caption.
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line.rfind(CutCaption(p).toStdString(), 0), 0u) << line;
        EXPECT_NE(line.find("confidence"), std::string::npos) << line;
    }

    // Merged tracks: each audio sample says where it came from (the cut track negative, the
    // uncut positive, both counting up), both tracks on the uncut's time base.
    constexpr int kRate = 8000;
    const int cutFrames = int(map.size()), uncutFrames = 2160;
    const auto samplesFor = [](int frames) { return int(int64_t(frames) * kRate * 1001 / 24000); };
    std::vector<int16_t> cutWav(size_t(samplesFor(cutFrames))), uncutWav(size_t(samplesFor(uncutFrames)));
    for (size_t i = 0; i < cutWav.size(); ++i) cutWav[i] = int16_t(-int(i % 30000) - 1);
    for (size_t i = 0; i < uncutWav.size(); ++i) uncutWav[i] = int16_t(int(i % 30000) + 1);
    fwtest::WriteWav16(tmp.file("cut.wav"), kRate, 1, cutWav);
    fwtest::WriteWav16(tmp.file("uncut.wav"), kRate, 1, uncutWav);
    std::vector<int16_t> merged[2];
    const std::string lists[2] = {list, dir + "/cuts.fwc"};
    for (int v = 0; v < 2; ++v) {
        const std::string wav = tmp.file("merged" + std::to_string(v) + ".wav");
        ASSERT_EQ(RunFor({FW_CLI_PROGRAM, "script", "--cut-audio", tmp.file("cut.wav"), "--uncut-audio",
                          tmp.file("uncut.wav"), "--uncut-video", dir + "/uncut.mkv", "--cut-video", dir + "/cut.mkv",
                          "--cut-fps", "24000/1001", "--cuts", lists[v], "-o", tmp.file("m.avs"), "--wav", wav},
                         kTimeoutMs, &out, &err),
                  0)
            << err;
        merged[v] = WavSamples(wav);
    }
    ASSERT_FALSE(merged[0].empty());
    ASSERT_EQ(merged[0].size(), merged[1].size());
    // Wherever the two differ, they differ for at most one frame's worth of samples.
    const size_t frame = size_t(kRate * 1001 / 24000) + 2;
    size_t run = 0, longest = 0;
    for (size_t i = 0; i < merged[0].size(); ++i) {
        run = merged[0][i] == merged[1][i] ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, frame);
}

// With the two WAVs the sound judges each entry too: every line says what it heard, and the
// confidence only moves where the sound agrees or disagrees.
TEST(ProposeCli, TheTwoWavsAddTheSoundsVerdict)
{
    const std::string dir = DemoPair();
    ASSERT_FALSE(HasFatalFailure());
    std::string plain, heard, err;
    ASSERT_EQ(RunFor({FW_CLI_PROGRAM, "propose", "--cut-video", dir + "/cut.mkv", "--uncut-video", dir + "/uncut.mkv"},
                     kTimeoutMs, &plain, &err),
              0)
        << err;
    ASSERT_EQ(RunFor({FW_CLI_PROGRAM, "propose", "--cut-video", dir + "/cut.mkv", "--uncut-video", dir + "/uncut.mkv",
                      "--cut-audio", dir + "/cut.wav", "--uncut-audio", dir + "/uncut.wav"},
                     kTimeoutMs, &heard, &err),
              0)
        << err;
    // The demo pair's bed is a click every twelve frames: the sound map places nothing, and
    // says so, so the list is the pictures' own.
    EXPECT_NE(err.find("sound: the two tracks share too little sound"), std::string::npos) << err;
    std::istringstream a(plain), b(heard);
    std::string la, lb;
    int lines = 0;
    while (std::getline(a, la) && std::getline(b, lb)) {
        ++lines;
        const size_t sound = lb.find(", sound: ");
        ASSERT_NE(sound, std::string::npos) << lb;
        if (lb.find("cannot tell", sound) != std::string::npos) {
            EXPECT_EQ(lb.substr(0, sound), la);
        }
    }
    EXPECT_GT(lines, 0);
}

TEST(ProposeCli, BadArgumentsChangeNothing)
{
    const std::string dir = DemoPair();
    ASSERT_FALSE(HasFatalFailure());
    fwtest::TempDir tmp;
    const std::string cut = tmp.file("cut.mkv");
    std::filesystem::copy_file(dir + "/cut.mkv", cut);
    const std::string before = fwtest::ReadFile(cut);
    const std::string fifo = tmp.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::vector<std::string>> cases = {
        {"propose"},
        {"propose", "--cut-video", cut},
        {"propose", "--cut-video", cut, "--uncut-video", dir + "/uncut.mkv", "--cut-fps", "fast"},
        {"propose", "--cut-video", cut, "--uncut-video", dir + "/uncut.mkv", "--cut-fps", "0"},
        {"propose", "--cut-video", cut, "--uncut-video", dir + "/uncut.mkv", "--bogus", "1"},
        {"propose", "--cut-video", cut, "--uncut-video", dir + "/uncut.mkv", "-o", cut},
        {"propose", "--cut-video", cut, "--uncut-video", tmp.file("missing.mkv"), "-o", tmp.file("x.fwc")},
        {"propose", "--cut-video", cut, "--uncut-video", dir + "/cuts.fwc", "-o", tmp.file("x.fwc")},
        {"propose", "--cut-video", cut, "--uncut-video", dir + "/uncut.mkv", "--cut-audio", dir + "/cut.wav", "-o",
         tmp.file("x.fwc")},
        {"propose", "--cut-video", cut, "--uncut-video", dir + "/uncut.mkv", "--cut-audio", dir + "/cut.wav",
         "--uncut-audio", tmp.file("missing.wav"), "-o", tmp.file("x.fwc")},
        {"propose", "--cut-video", cut, "--uncut-video", dir + "/uncut.mkv", "--cut-audio", dir + "/cut.wav",
         "--uncut-audio", dir + "/uncut.wav", "-o", dir + "/cut.wav"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {FW_CLI_PROGRAM};
        argv.insert(argv.end(), c.begin(), c.end());
        std::string out, err;
        EXPECT_EQ(RunFor(argv, kTimeoutMs, &out, &err), 2) << c.back() << "\n" << err;
        EXPECT_FALSE(err.empty());
    }

    // Impossible rates, and inputs that would block the open or never end: refused before
    // anything is read, each named.
    const std::string uncut = dir + "/uncut.mkv", cutWav = dir + "/cut.wav", uncutWav = dir + "/uncut.wav";
    struct Named {
        std::vector<std::string> args;
        std::string message;
    } named[] = {
        {{"--cut-video", cut, "--uncut-video", uncut, "--cut-fps", "1e9"}, "--cut-fps needs a frame rate from 1 to 1000 fps"},
        {{"--cut-video", cut, "--uncut-video", uncut, "--cut-fps", "1e308"}, "--cut-fps needs a frame rate from 1 to 1000 fps"},
        {{"--cut-video", cut, "--uncut-video", uncut, "--cut-fps", "0.9"}, "--cut-fps needs a frame rate from 1 to 1000 fps"},
        {{"--cut-video", fifo, "--uncut-video", uncut}, "--cut-video \"" + fifo + "\" is a FIFO, not a regular file"},
        {{"--cut-video", cut, "--uncut-video", fifo}, "--uncut-video \"" + fifo + "\" is a FIFO, not a regular file"},
        {{"--cut-video", cut, "--uncut-video", "/dev/zero"}, "--uncut-video \"/dev/zero\" is a character device"},
        {{"--cut-video", cut, "--uncut-video", uncut, "--cut-audio", fifo, "--uncut-audio", uncutWav},
         "--cut-audio \"" + fifo + "\" is a FIFO, not a regular file"},
        {{"--cut-video", cut, "--uncut-video", uncut, "--cut-audio", cutWav, "--uncut-audio", fifo},
         "--uncut-audio \"" + fifo + "\" is a FIFO, not a regular file"},
        {{"--cut-video", cut, "--uncut-video", uncut, "--cut-audio", cutWav, "--uncut-audio", "/dev/zero"},
         "--uncut-audio \"/dev/zero\" is a character device"},
    };
    for (Named& c : named) {
        c.args.insert(c.args.begin(), {FW_CLI_PROGRAM, "propose"});
        c.args.insert(c.args.end(), {"-o", tmp.file("x.fwc")});
        std::string out, err;
        EXPECT_EQ(RunFor(c.args, kTimeoutMs, &out, &err), 2) << c.message << "\n" << err;
        EXPECT_TRUE(out.empty()) << out;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    EXPECT_EQ(fwtest::ReadFile(cut), before);
    EXPECT_FALSE(fwtest::FileExists(tmp.file("x.fwc")));
}

// One file as both versions, however it is named, matches itself: a list of nothing missing
// that says nothing. A mistake, said as such.
TEST(ProposeCli, TheSameVideoAsBothVersionsIsRefused)
{
    const std::string dir = DemoPair();
    ASSERT_FALSE(HasFatalFailure());
    fwtest::TempDir tmp;
    const std::string cut = tmp.file("cut.mkv");
    std::filesystem::copy_file(dir + "/cut.mkv", cut);
    std::filesystem::create_symlink(cut, tmp.file("symlink.mkv"));
    std::filesystem::create_hard_link(cut, tmp.file("hardlink.mkv"));
    for (const std::string& uncut : {cut, tmp.path() + "/./cut.mkv", tmp.file("symlink.mkv"), tmp.file("hardlink.mkv")}) {
        std::string out, err;
        EXPECT_EQ(RunFor({FW_CLI_PROGRAM, "propose", "--cut-video", cut, "--uncut-video", uncut, "-o", tmp.file("x.fwc")},
                         kTimeoutMs, &out, &err),
                  1)
            << uncut << "\n" << err;
        EXPECT_TRUE(out.empty()) << out;
        EXPECT_NE(err.find("\"" + cut + "\" and \"" + uncut + "\" are the same file"), std::string::npos) << err;
        EXPECT_FALSE(fwtest::FileExists(tmp.file("x.fwc")));
    }
}

// Each WAV against its video at the rate the proposal hears it at: a track at the other speed
// is named with the rate that fits; the proposal still comes, with status 1.
TEST(ProposeCli, ATrackThatDoesNotFitItsVideoWarnsWithStatusOne)
{
    const std::string dir = DemoPair();
    ASSERT_FALSE(HasFatalFailure());
    fwtest::TempDir tmp;
    // The uncut track at PAL speed: its 2160 frames at 25 fps instead of 23.976, silent.
    fwtest::WriteWav16(tmp.file("uncut-pal.wav"), 8000, 1, std::vector<int16_t>(size_t(2160 * 8000 / 25), 0));
    struct Case {
        std::vector<std::string> args;
        std::string warning;
    } cases[] = {
        {{"--cut-fps", "24000/1001", "--cut-audio", dir + "/cut.wav", "--uncut-audio", dir + "/uncut.wav"},
         "warning: the cut track is 4.1 % shorter than the cut video at 23.976 fps ("},
        {{"--cut-audio", dir + "/cut.wav", "--uncut-audio", tmp.file("uncut-pal.wav")},
         "warning: the uncut track is 4.1 % shorter than the uncut video at 23.976 fps ("},
    };
    const std::string hints[] = {"): sped up? give --cut-fps 25\n", "): sped up? give --uncut-fps 25 to script and verify\n"};
    for (size_t k = 0; k < std::size(cases); ++k) {
        std::vector<std::string> argv = {FW_CLI_PROGRAM, "propose", "--cut-video", dir + "/cut.mkv", "--uncut-video",
                                         dir + "/uncut.mkv", "-o", tmp.file("l.fwc")};
        argv.insert(argv.end(), cases[k].args.begin(), cases[k].args.end());
        std::string out, err;
        EXPECT_EQ(RunFor(argv, kTimeoutMs, &out, &err), 1) << err;
        const size_t at = err.find(cases[k].warning);
        ASSERT_NE(at, std::string::npos) << err;
        EXPECT_NE(err.find(hints[k], at), std::string::npos) << err;
        EXPECT_EQ(err.find("warning:", at + 1), std::string::npos) << "one track only\n" << err;
        EXPECT_NE(out.find("confidence"), std::string::npos) << out;
        EXPECT_TRUE(fwtest::FileExists(tmp.file("l.fwc")));
        std::filesystem::remove(tmp.file("l.fwc"));
    }
}

TEST(ProposeCli, CutOnlyMaterialWarnsWithStatusOne)
{
    const std::string uncut = fwtest::match::UncutVideo();
    ASSERT_FALSE(HasFatalFailure());
    const std::string cut = fwtest::match::CutVideo(fwtest::match::CutCases().back());  // the foreign opening
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(fwtest::match::CutCases().back().opening);
    fwtest::TempDir tmp;
    std::string out, err;
    EXPECT_EQ(RunFor({FW_CLI_PROGRAM, "propose", "--cut-video", cut, "--uncut-video", uncut, "-o", tmp.file("l.fwc")},
                     kTimeoutMs, &out, &err),
              1)
        << err;
    EXPECT_NE(err.find("warning: cut frames 1-"), std::string::npos) << err;
    EXPECT_TRUE(fwtest::FileExists(tmp.file("l.fwc")));
}

}  // namespace
