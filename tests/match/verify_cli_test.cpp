// framewright-cli verify on a generated PAL-speed pair written as WAV files: one line per
// entry in the list's order, the verdicts, and the exit status.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "editor/cutlist.h"
#include "editor/cutlistfile.h"
#include "support/testutil.h"
#include "support/witnesspair.h"
#include "tests/match/matchmedia.h"

namespace {

using namespace fwtest::witness;

constexpr int kRate = 24000;
const std::vector<Entry> kTrueList = {{1, 50, 80}, {300, 340, 440}, {600, 620, 770}, {900, 1000, 1190}};

std::vector<int16_t> To16(const std::vector<float>& s)
{
    std::vector<int16_t> out(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        out[i] = int16_t(std::clamp(std::nearbyint(double(s[i]) * 16384.0), -32768.0, 32767.0));
    return out;
}

std::string SaveList(const fwtest::TempDir& tmp, const std::string& name, const std::vector<Entry>& entries)
{
    CutList list;
    for (const Entry& e : entries) list.append(e.cut, e.cutSync, e.uncutSync);
    const std::string path = tmp.file(name);
    SaveCutList(QString::fromStdString(path), list);
    return path;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class VerifyCli : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tmp_ = new fwtest::TempDir;
        const std::vector<float> bed = Bed(11, kRate, 60.0);
        fwtest::WriteWav16(tmp_->file("uncut.wav"), kRate, 1, To16(Mix(bed, Voice(21, kRate, 60.0))));
        for (const bool shared : {true, false}) {
            const std::vector<float> cutBed = CutBed(shared ? bed : Bed(12, kRate, 60.0), kRate, kTrueList);
            fwtest::WriteWav16(tmp_->file(shared ? "cut.wav" : "other.wav"), kRate, 1,
                               To16(Mix(cutBed, Voice(22, kRate, double(cutBed.size()) / kRate))));
        }
    }
    static void TearDownTestSuite() { delete tmp_; }

    static int Verify(const std::string& cutWav, const std::string& list, std::string& out, std::string& err,
                      std::vector<std::string> extra = {"--cut-fps", "25", "--uncut-fps", "24000/1001"})
    {
        std::vector<std::string> argv = {FW_CLI_PROGRAM, "verify", "--cut-audio", cutWav, "--uncut-audio",
                                         tmp_->file("uncut.wav"), "--cuts", list};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return fwtest::match::RunFor(argv, 120000, &out, &err);
    }

    static fwtest::TempDir* tmp_;
};

fwtest::TempDir* VerifyCli::tmp_ = nullptr;

TEST_F(VerifyCli, TrueListAgreesAndAMovedEntryDisagreesWithTheTrueFrame)
{
    std::string out, err;
    ASSERT_EQ(Verify(tmp_->file("cut.wav"), SaveList(*tmp_, "true.fwc", kTrueList), out, err), 0) << out << err;
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), kTrueList.size()) << out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string head = "Cut " + std::to_string(kTrueList[i].cut) + " [CutSync: " +
                                 std::to_string(kTrueList[i].cutSync) + " = UncutSync: " +
                                 std::to_string(kTrueList[i].uncutSync) + "]  agrees, ";
        EXPECT_EQ(lines[i].rfind(head, 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find(" ms"), std::string::npos) << lines[i];
    }

    // The list's own order, not film order; the third entry moved by 5 frames.
    std::vector<Entry> moved = kTrueList;
    moved[2].uncutSync += 5;
    ASSERT_EQ(Verify(tmp_->file("cut.wav"), SaveList(*tmp_, "moved.fwc", moved), out, err), 1) << out << err;
    const std::vector<std::string> movedLines = Lines(out);
    ASSERT_EQ(movedLines.size(), moved.size()) << out;
    EXPECT_EQ(movedLines[2], "Cut 600 [CutSync: 620 = UncutSync: 775]  disagrees: the sound fits UncutSync 770 (-5 frames)")
        << out;
    for (const size_t i : {size_t(0), size_t(1), size_t(3)}) EXPECT_NE(movedLines[i].find("  agrees, "), std::string::npos) << out;
}

TEST_F(VerifyCli, NoSharedSoundCannotTell)
{
    std::vector<Entry> moved = kTrueList;
    moved[1].uncutSync -= 12;
    for (const auto& list : {kTrueList, moved}) {
        std::string out, err;
        ASSERT_EQ(Verify(tmp_->file("other.wav"), SaveList(*tmp_, "list.fwc", list), out, err), 0) << out << err;
        for (const std::string& line : Lines(out)) EXPECT_NE(line.find("]  cannot tell"), std::string::npos) << out;
    }
}

TEST_F(VerifyCli, BadArgumentsAndUnreadableFilesExitTwo)
{
    const std::string list = SaveList(*tmp_, "bad.fwc", kTrueList);
    const std::string cut = tmp_->file("cut.wav");
    struct Case {
        const char* what;
        std::string cutWav, list;
        std::vector<std::string> extra;
    } cases[] = {
        {"no rates", cut, list, {}},
        {"a rate that is not one", cut, list, {"--cut-fps", "fast", "--uncut-fps", "25"}},
        {"a rate without a time base", cut, list, {"--cut-fps", "0.0001", "--uncut-fps", "25"}},
        {"an unknown argument", cut, list, {"--cut-fps", "25", "--uncut-fps", "25", "--loud", "1"}},
        {"a missing WAV", tmp_->file("missing.wav"), list, {"--cut-fps", "25", "--uncut-fps", "25"}},
        {"a WAV that is none", list, list, {"--cut-fps", "25", "--uncut-fps", "25"}},
        {"a missing list", cut, tmp_->file("missing.fwc"), {"--cut-fps", "25", "--uncut-fps", "25"}},
        {"a video that cannot be probed", cut, list, {"--cut-video", list, "--uncut-video", list}},
    };
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(Verify(c.cutWav, c.list, out, err, c.extra), 2) << c.what << "\n" << out << err;
        EXPECT_TRUE(out.empty()) << c.what << "\n" << out;
    }
}

}  // namespace
