// framewright-cli verify on a generated PAL-speed pair written as WAV files: one line per
// entry in the list's order, the verdicts, and the exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <tuple>

#include "editor/cutlist.h"
#include "editor/cutlistfile.h"
#include "support/demomedia.h"
#include "support/testutil.h"
#include "support/videomedia.h"
#include "support/witnesspair.h"
#include "tests/match/matchmedia.h"

namespace {

using namespace fwtest::witness;

// Runs the command line program as a child process on synthetic WAV files and checks its exit
// status, standard output and standard error. The suite setup writes one uncut track and two cut
// tracks, one on the same bed and one on a foreign bed; the tests then write their own cut lists
// beside them and pass both through Verify or Run. Status 0 goes with lists that agree or cannot
// be told, 1 with a disagreement or a track that does not fit its video, and 2 with refused input,
// where the verdict output is expected to be empty.
constexpr int kRate = 24000;
// Fields are Cut, CutSync and UncutSync, in frames counted from 1. The offsets grow from 30 to
// 100, 150 and 190 frames, so neighbouring entries cannot stand in for one another. The setup cuts
// the bed by this same list, which makes it the truth the verdicts are held against.
const std::vector<Entry> kTrueList = {{1, 50, 80}, {300, 340, 440}, {600, 620, 770}, {900, 1000, 1190}};

// A sample of 1.0 becomes 16384, half of full scale, so a mix of bed and voice may reach nearly
// 2.0 before it clips. The clamp has to come before the cast, since converting a value outside the
// int16_t range is undefined; 2.0 would give 32768 and is held at 32767.
std::vector<int16_t> To16(const std::vector<float>& s)
{
    std::vector<int16_t> out(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        out[i] = int16_t(std::clamp(std::nearbyint(double(s[i]) * 16384.0), -32768.0, 32767.0));
    return out;
}

// Entries go in exactly in the order given and without any check here, which the tests with bad
// entries rely on. The path is returned so that a call can stand directly in Verify's arguments. A
// name used again within the suite means the same file, so a later list replaces the earlier one.
std::string SaveList(const fwtest::TempDir& tmp, const std::string& name, const std::vector<Entry>& entries)
{
    CutList list;
    for (const Entry& e : entries) list.append(e.cut, e.cutSync, e.uncutSync);
    const std::string path = tmp.file(name);
    SaveCutList(QString::fromStdString(path), list);
    return path;
}

// A cut list file's bytes: the header word, the count, then the given words.
std::string Words(std::initializer_list<uint32_t> words)
{
    std::string s;
    // Low byte first: 300 is 0x12c and becomes 2c 01 00 00, and 0xffffffff becomes four ff bytes,
    // which the program reads as a count of -1. The zero bytes stay in the string because it is
    // built by push_back and not from a C string.
    for (uint32_t w : words)
        for (int shift = 0; shift < 32; shift += 8) s.push_back(char((w >> shift) & 0xff));
    return s;
}

// A final newline adds no empty line and empty text gives an empty vector, so the size can be
// compared directly with the number of entries.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The tracks are generated once for the suite and kept in static members, because gtest makes a
// new fixture object for each test. Tests must treat the WAV files as read-only and put what they
// write under other names, or a later test would judge different sound.
class VerifyCli : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Has to exist before the first tmp_->file() call below; TearDownTestSuite deletes it.
        tmp_ = new fwtest::TempDir;
        // Seed 11 is the bed that uncut.wav and cut.wav share. The voices use seeds 21 and 22, so
        // what the two tracks have in common comes from the bed alone.
        const std::vector<float> bed = Bed(11, kRate, 60.0);
        fwtest::WriteWav16(tmp_->file("uncut.wav"), kRate, 1, To16(Mix(bed, Voice(21, kRate, 60.0))));
        // Both cut tracks are cut by the same list and carry the same voice seed; they differ in
        // the bed, 11 against 12. A different verdict on other.wav therefore comes from the
        // missing shared bed and not from another structure.
        for (const bool shared : {true, false}) {
            const std::vector<float> cutBed = CutBed(shared ? bed : Bed(12, kRate, 60.0), kRate, kTrueList);
            fwtest::WriteWav16(tmp_->file(shared ? "cut.wav" : "other.wav"), kRate, 1,
                               To16(Mix(cutBed, Voice(22, kRate, double(cutBed.size()) / kRate))));
            // Kept for cut.wav, whose length is later turned into a frame count for the matching
            // videos.
            if (shared) cutSamples_ = int64_t(cutBed.size());
        }
    }
    static void TearDownTestSuite() { delete tmp_; }

    // verify with the shared uncut track and `args` after it.
    static int Run(std::vector<std::string> args, std::string& out, std::string& err)
    {
        // The arguments are taken by value, so putting the program and its subcommand in front
        // leaves the caller's vector as it was.
        args.insert(args.begin(), {FW_CLI_PROGRAM, "verify"});
        return fwtest::match::RunFor(args, 120000, &out, &err);
    }

    // The uncut track is fixed to uncut.wav; a test that needs another one goes through Run or
    // RunFor. Passing extra replaces the default rates and does not add to them, so {} runs the
    // program with no rate at all, and a test with videos must name everything it needs for both
    // sides.
    static int Verify(const std::string& cutWav, const std::string& list, std::string& out, std::string& err,
                      std::vector<std::string> extra = {"--cut-fps", "25", "--uncut-fps", "24000/1001"})
    {
        std::vector<std::string> args = {"--cut-audio", cutWav, "--uncut-audio", tmp_->file("uncut.wav"), "--cuts", list};
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args, out, err);
    }

    static fwtest::TempDir* tmp_;
    static int64_t cutSamples_;
};

fwtest::TempDir* VerifyCli::tmp_ = nullptr;
int64_t VerifyCli::cutSamples_ = 0;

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
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        // The head includes the two spaces before the verdict; the measured deviation after it is
        // left open apart from its unit.
        EXPECT_EQ(lines[i].rfind(head, 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find(" ms"), std::string::npos) << lines[i];
    }

    // The list's own order, not film order; the third entry moved by 5 frames.
    std::vector<Entry> moved = kTrueList;
    // 770 becomes 775, so the program has to find the true frame again and report the way back to
    // it, -5 frames. The entry stays before the next one's 1190, which keeps the list valid and
    // lets it reach the sound check.
    moved[2].uncutSync += 5;
    ASSERT_EQ(Verify(tmp_->file("cut.wav"), SaveList(*tmp_, "moved.fwc", moved), out, err), 1) << out << err;
    const std::vector<std::string> movedLines = Lines(out);
    ASSERT_EQ(movedLines.size(), moved.size()) << out;
    EXPECT_EQ(movedLines[2], "Cut 600 [CutSync: 620 = UncutSync: 775]  disagrees: the sound fits UncutSync 770 (-5 frames)")
        << out;
    // One wrong entry must not pull its neighbours along: the other three keep their verdict
    // although the run as a whole ends with status 1.
    for (const size_t i : {size_t(0), size_t(1), size_t(3)}) EXPECT_NE(movedLines[i].find("  agrees, "), std::string::npos) << out;
}

TEST_F(VerifyCli, NoSharedSoundCannotTell)
{
    std::vector<Entry> moved = kTrueList;
    // 440 becomes 428, still between 80 and 770, so the list passes the order checks and the
    // verdict is left to the sound.
    moved[1].uncutSync -= 12;
    for (const auto& list : {kTrueList, moved}) {
        std::string out, err;
        // Status 0 for both lists: a sound that cannot decide is not a disagreement, even where
        // the entry is in fact wrong.
        ASSERT_EQ(Verify(tmp_->file("other.wav"), SaveList(*tmp_, "list.fwc", list), out, err), 0) << out << err;
        for (const std::string& line : Lines(out)) EXPECT_NE(line.find("]  cannot tell"), std::string::npos) << out;
    }
}

TEST_F(VerifyCli, BadArgumentsAndUnreadableFilesExitTwo)
{
    // The list itself is valid. Its name matters because the same file is also passed as a WAV and
    // as a video, and the message for the false WAV is recognised by "bad.fwc".
    const std::string list = SaveList(*tmp_, "bad.fwc", kTrueList);
    const std::string cut = tmp_->file("cut.wav");
    const std::string range = "needs a frame rate from 1 to 1000 fps";
    // An empty extra means no rate options. The range applies to the value of a ratio too:
    // 2000000/1001 is about 1998 fps and is refused. In the rows with conflicting options the
    // video is just the list file, yet the message expected is the one about the conflict, not the
    // one about probing.
    struct Case {
        const char* what;
        std::string cutWav, list;
        std::vector<std::string> extra;
        std::string message;
    } cases[] = {
        {"no rates", cut, list, {}, "the cut rate is needed"},
        {"a rate that is not one", cut, list, {"--cut-fps", "fast", "--uncut-fps", "25"}, range},
        {"a rate without a time base", cut, list, {"--cut-fps", "0.0001", "--uncut-fps", "25"}, range},
        {"a rate below 1 fps", cut, list, {"--cut-fps", "25", "--uncut-fps", "0.5"}, "--uncut-fps " + range},
        {"a rate of 1e9", cut, list, {"--cut-fps", "1e9", "--uncut-fps", "25"}, "--cut-fps " + range},
        {"a rate of 1e308", cut, list, {"--cut-fps", "25", "--uncut-fps", "1e308"}, "--uncut-fps " + range},
        {"a ratio above 1000 fps", cut, list, {"--cut-fps", "2000000/1001", "--uncut-fps", "25"}, range},
        {"a rate and a video for the cut side", cut, list,
         {"--cut-fps", "25", "--cut-video", list, "--uncut-fps", "25"}, "conflicting options: --cut-fps and --cut-video"},
        {"a rate and a video for the uncut side", cut, list,
         {"--cut-fps", "25", "--uncut-video", list, "--uncut-fps", "25"},
         "conflicting options: --uncut-fps and --uncut-video"},
        {"an unknown argument", cut, list, {"--cut-fps", "25", "--uncut-fps", "25", "--loud", "1"}, "\"--loud\""},
        {"a missing WAV", tmp_->file("missing.wav"), list, {"--cut-fps", "25", "--uncut-fps", "25"}, "missing.wav"},
        {"a WAV that is none", list, list, {"--cut-fps", "25", "--uncut-fps", "25"}, "bad.fwc"},
        {"a missing list", cut, tmp_->file("missing.fwc"), {"--cut-fps", "25", "--uncut-fps", "25"}, "missing.fwc"},
        {"a video that cannot be probed", cut, list, {"--cut-video", list, "--uncut-video", list}, "cannot probe"},
    };
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(Verify(c.cutWav, c.list, out, err, c.extra), 2) << c.what << "\n" << out << err;
        // Standard output has to stay empty on failure, so a caller reading verdicts from it
        // cannot take part of a list for the whole.
        EXPECT_TRUE(out.empty()) << c.what << "\n" << out;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << "\n" << err;
    }
}

// A list whose header and length disagree is damaged, not short or empty: the editor's
// tolerant loader would hand verify fewer entries, or none, and it would find nothing wrong.
TEST_F(VerifyCli, DamagedListsExitTwoNamingTheDamage)
{
    // A record is three 32-bit words, 12 bytes, and follows an 8-byte header. Two records are
    // therefore the 24 bytes reported where a count of 3 would need 36, and with a count of 1 the
    // second record is the 12 bytes left over. The 64 zero bytes leave 56 after the header, which
    // is told apart from a count of 0 with nothing behind it.
    const std::string record = Words({1, 50, 80}), second = Words({300, 340, 440});
    struct Case {
        const char* what;
        std::string bytes;
        std::string damage;
    } cases[] = {
        {"a count of -1", Words({1, 0xffffffffu}) + record + second, "its header counts -1 entries"},
        {"no entries", Words({1, 0}), "it holds no entries"},
        {"zeros", std::string(64, '\0'), "its header counts 0 entries, but 56 bytes follow it"},
        {"fewer records than counted", Words({1, 3}) + record + second, "its header counts 3 entries, but 24 bytes"},
        {"bytes after the records", Words({1, 1}) + record + second, "its header counts 1 entry, but 12 bytes follow them"},
        {"half a header", Words({1}).substr(0, 3), "it ends inside its 8-byte header (3 bytes)"},
    };
    for (const Case& c : cases) {
        const std::string list = tmp_->file("damaged.fwc");
        // Written as raw bytes, since SaveList takes entries and gives no hold on the count in the
        // header. The same path serves every case, so each write has to replace the longer file
        // before it, down to the 3 bytes of the last case.
        fwtest::WriteFile(list, c.bytes);
        std::string out, err;
        EXPECT_EQ(Verify(tmp_->file("cut.wav"), list, out, err), 2) << c.what << "\n" << out << err;
        EXPECT_TRUE(out.empty()) << c.what << "\n" << out;
        EXPECT_NE(err.find("the cut list \"" + list + "\" is damaged: " + c.damage), std::string::npos)
            << c.what << "\n" << err;
    }
}

// What the editor would not let in, and frames no track holds: the verdicts on them would
// be made up ("cannot tell" at best, "agrees" on silence at worst).
TEST_F(VerifyCli, EntriesOutsideTheTracksOrOutOfOrderExitTwo)
{
    // Some lists break several rules, and the message expected shows which is named first: {0, 0,
    // 0} is reported for its Cut, and with 40000 and 44000 both past the end the CutSync is named.
    // 60 s at 23.976 fps are 1438.56 frames, counted as 1439. The cut track's own frame count
    // depends on the generated length, so that text stops at the bracket.
    struct Case {
        std::vector<Entry> list;
        std::string entry;    // the caption of the entry named
        std::string problem;  // what is said about it
    } cases[] = {
        {{{0, 0, 0}}, "Cut 0 [CutSync: 0 = UncutSync: 0]", "its Cut is 0, but frames count from 1"},
        {{{1, 50, 80}, {-5, 340, 440}}, "Cut -5 [CutSync: 340 = UncutSync: 440]", "its Cut is -5, but frames count from 1"},
        {{{1, 50, -80}}, "Cut 1 [CutSync: 50 = UncutSync: -80]", "its UncutSync is -80, but frames count from 1"},
        {{{1, 50, 80}, {300, 340, 100000}}, "Cut 300 [CutSync: 340 = UncutSync: 100000]",
         "its UncutSync 100000 lies past the end of the uncut track (1439 frames at 23.976 fps)"},
        {{{1, 50, 80}, {300, 40000, 44000}}, "Cut 300 [CutSync: 40000 = UncutSync: 44000]",
         "its CutSync 40000 lies past the end of the cut track ("},
        {{{50, 50, 80}}, "Cut 50 [CutSync: 50 = UncutSync: 80]", "its Cut is not before its CutSync"},
        {{{1, 50, 50}}, "Cut 1 [CutSync: 50 = UncutSync: 50]", "its CutSync and UncutSync are equal"},
        {{{300, 340, 440}, {1, 50, 80}}, "Cut 1 [CutSync: 50 = UncutSync: 80]",
         "it follows Cut 300 [CutSync: 340 = UncutSync: 440] in the list but not in the film"},
        {{{1, 50, 80}, {40, 60, 90}}, "Cut 40 [CutSync: 60 = UncutSync: 90]",
         "its Cut lies before the CutSync of the entry before it, Cut 1 [CutSync: 50 = UncutSync: 80]"},
        {{{1, 50, 80}, {300, 340, 70}}, "Cut 300 [CutSync: 340 = UncutSync: 70]",
         "its UncutSync is not after the UncutSync of the entry before it"},
    };
    for (const Case& c : cases) {
        const std::string list = SaveList(*tmp_, "entries.fwc", c.list);
        std::string out, err;
        EXPECT_EQ(Verify(tmp_->file("cut.wav"), list, out, err), 2) << c.entry << "\n" << out << err;
        EXPECT_TRUE(out.empty()) << c.entry << "\n" << out;
        // The path, the entry's caption and the problem are matched as one string, so a correct
        // problem pinned on the wrong entry fails.
        EXPECT_NE(err.find("the cut list \"" + list + "\" has a bad entry: " + c.entry + ": " + c.problem),
                  std::string::npos)
            << c.entry << "\n" << err;
    }
}

// A FIFO would block the open until some writer came, a device would be read forever.
TEST_F(VerifyCli, InputsThatAreNoRegularFilesAreRefusedUnopened)
{
    const std::string fifo = tmp_->file("fifo");
    // mkfifo fails when the path already exists, so an existing one is accepted as it is.
    ASSERT_TRUE(fwtest::FileExists(fifo) || ::mkfifo(fifo.c_str(), 0600) == 0);
    const std::string cut = tmp_->file("cut.wav"), uncut = tmp_->file("uncut.wav");
    const std::string list = SaveList(*tmp_, "regular.fwc", kTrueList);
    const std::vector<std::string> rates = {"--cut-fps", "25", "--uncut-fps", "24000/1001"};
    // Holds whole argument lists, because the special file moves between the cut track, the uncut
    // track and the list, and Verify would fix the uncut side.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--cut-audio", cut, "--uncut-audio", uncut, "--cuts", fifo}, "--cuts \"" + fifo + "\" is a FIFO, not a regular file"},
        {{"--cut-audio", cut, "--uncut-audio", uncut, "--cuts", "/dev/zero"},
         "--cuts \"/dev/zero\" is a character device, not a regular file"},
        {{"--cut-audio", fifo, "--uncut-audio", uncut, "--cuts", list}, "--cut-audio \"" + fifo + "\" is a FIFO"},
        {{"--cut-audio", cut, "--uncut-audio", fifo, "--cuts", list}, "--uncut-audio \"" + fifo + "\" is a FIFO"},
        {{"--cut-audio", cut, "--uncut-audio", "/dev/zero", "--cuts", list}, "--uncut-audio \"/dev/zero\" is a character device"},
        {{"--cut-audio", cut, "--uncut-audio", uncut, "--cuts", tmp_->path()}, "--cuts \"" + tmp_->path() + "\" is a folder"},
    };
    // Not const, since the rates are appended to the case's own arguments.
    for (Case& c : cases) {
        c.args.insert(c.args.end(), rates.begin(), rates.end());
        std::string out, err;
        EXPECT_EQ(Run(c.args, out, err), 2) << c.message << "\n" << out << err;
        EXPECT_TRUE(out.empty()) << out;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    for (const char* side : {"cut", "uncut"}) {
        std::vector<std::string> args = {"--cut-audio", cut, "--uncut-audio", uncut, "--cuts", list};
        // The side that gets the video must not get a rate as well, or the run would end on the
        // conflicting options. For "cut" the arguments are --cut-video with the FIFO and
        // --uncut-fps 25.
        const std::string other = std::string(side) == "cut" ? "--uncut-fps" : "--cut-fps";
        args.insert(args.end(), {"--" + std::string(side) + "-video", fifo, other, "25"});
        std::string out, err;
        EXPECT_EQ(Run(args, out, err), 2) << side << "\n" << out << err;
        // The search text starts at "-video", so one string serves both sides.
        EXPECT_NE(err.find("-video \"" + fifo + "\" is a FIFO, not a regular file"), std::string::npos) << err;
    }
}

// Each WAV against its video at the video's rate: a track at the other speed is named with
// the rate that fits, and the verdicts still come.
TEST_F(VerifyCli, ATrackThatDoesNotFitItsVideoWarnsWithStatusOne)
{
    // Videos as long as the tracks: the cut one at 25 fps, the uncut one at 23.976; and each
    // also at the other rate with the same frames.
    const int cutFrames = int(std::lround(double(cutSamples_) * 25 / kRate));
    // 1438.56 frames, rounded to 1439.
    const int uncutFrames = int(std::lround(60.0 * 24000 / 1001));
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    // The same number of frames at the other rate changes a video's length by about 4 %, beyond
    // the tolerance, while the picture count stays equal.
    for (const auto& [name, frames, rate] : {std::tuple{"cut25.mkv", cutFrames, "25"},
                                             std::tuple{"cut23.mkv", cutFrames, "24000/1001"},
                                             std::tuple{"uncut23.mkv", uncutFrames, "24000/1001"},
                                             std::tuple{"uncut25.mkv", uncutFrames, "25"}}) {
        fwtest::VideoParams params;
        params.frames = frames;
        params.rate = rate;
        fwtest::MakeNumberedVideo(tmp_->file(name), h264, params);
        // A fatal assertion inside a helper returns from the helper alone; without this check the
        // test would go on with a video that was not made.
        ASSERT_FALSE(HasFatalFailure());
    }
    const std::string list = SaveList(*tmp_, "fit.fwc", kTrueList);
    // At the wrong rate the cut track is 4.1 % shorter, 23.976 / 25. The uncut track's 60 s stand
    // against 1439 / 25 = 57.56 s, which is 4.2 %; the rounded frame count keeps it just under the
    // 4.3 % that the two rates alone would give.
    struct Case {
        const char* cutVideo;
        const char* uncutVideo;
        int status;
        std::string warning;  // empty: none
    } cases[] = {
        {"cut25.mkv", "uncut23.mkv", 0, ""},
        {"cut23.mkv", "uncut23.mkv", 1,
         "warning: the cut track is 4.1 % shorter than the cut video at 23.976 fps ("},
        {"cut25.mkv", "uncut25.mkv", 1,
         "warning: the uncut track is 4.2 % longer than the uncut video at 25 fps ("},
    };
    // Runs parallel to cases by index, so a new case needs its hint at the same place. Warning and
    // hint are matched separately because the two lengths in seconds stand between them. The hint
    // says "in place of" since a rate and a video for one side are refused together.
    const std::string hints[] = {"", "): sped up? give --cut-fps 25 in place of --cut-video\n",
                                 "): slowed down? give --uncut-fps 23.976 in place of --uncut-video\n"};
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        std::string out, err;
        EXPECT_EQ(Verify(tmp_->file("cut.wav"), list, out, err,
                         {"--cut-video", tmp_->file(c.cutVideo), "--uncut-video", tmp_->file(c.uncutVideo)}),
                  c.status)
            << c.cutVideo << " " << c.uncutVideo << "\n" << out << err;
        // The warning raises the status but holds nothing back: there is still one line for each
        // entry.
        EXPECT_EQ(Lines(out).size(), kTrueList.size()) << out << err;
        if (c.warning.empty()) {
            EXPECT_EQ(err.find("warning"), std::string::npos) << err;
            for (const std::string& line : Lines(out)) EXPECT_NE(line.find("  agrees, "), std::string::npos) << out;
        } else {
            const size_t at = err.find(c.warning);
            ASSERT_NE(at, std::string::npos) << err;
            // Searched from the warning onwards, so a hint printed before it would not count.
            EXPECT_NE(err.find(hints[k], at), std::string::npos) << err;
        }
    }
}


// The demo pair's tracks hold nothing but a tone and a click every 12 uncut frames: an entry
// a click or more off fits their sound as well as the true one does, so the sound tells no
// entry, whichever of the two tracks is taken for the cut one.
TEST_F(VerifyCli, DemoPairClickingEveryTwelveFramesCannotTell)
{
    const std::string cut = fwtest::DemoPairFile("cut.wav"), uncut = fwtest::DemoPairFile("uncut.wav");
    const std::vector<std::string> rates = {"--cut-fps", "25", "--uncut-fps", "24000/1001"};
    // The rates change places together with the tracks, because each belongs to its recording and
    // not to the side it is passed on.
    const std::vector<std::string> swappedRates = {"--cut-fps", "24000/1001", "--uncut-fps", "25"};
    // The moved entries lie 12 frames to either side of 59: 47 is a click early and 71 a click
    // late. With the tracks swapped, the side with 59 becomes CutSync, so there the shift of 12 is
    // made in CutSync, from 59 to 47.
    struct Case {
        const char* what;
        std::string cutWav, uncutWav, list;
        std::vector<std::string> rates;
    } cases[] = {
        {"the true list", cut, uncut, fwtest::DemoPairFile("cuts.fwc"), rates},
        {"the first entry a click early", cut, uncut, SaveList(*tmp_, "early.fwc", {{1, 11, 47}}), rates},
        {"the first entry a click late", cut, uncut, SaveList(*tmp_, "late.fwc", {{1, 11, 71}}), rates},
        {"the tracks swapped", uncut, cut, SaveList(*tmp_, "swapped.fwc", {{1, 59, 11}}), swappedRates},
        {"the tracks swapped, a click late", uncut, cut, SaveList(*tmp_, "swappedlate.fwc", {{1, 47, 11}}),
         swappedRates},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {FW_CLI_PROGRAM, "verify", "--cut-audio", c.cutWav, "--uncut-audio", c.uncutWav,
                                         "--cuts", c.list};
        argv.insert(argv.end(), c.rates.begin(), c.rates.end());
        std::string out, err;
        EXPECT_EQ(fwtest::match::RunFor(argv, 120000, &out, &err), 0) << c.what << "\n" << out << err;
        // Without this a run that printed nothing would pass, as the loop below would have no line
        // to check.
        EXPECT_FALSE(Lines(out).empty()) << c.what << "\n" << err;
        for (const std::string& line : Lines(out))
            EXPECT_NE(line.find("]  cannot tell"), std::string::npos) << c.what << "\n" << out;
    }
}

}  // namespace
