// The preview's chapters: the joins the player reads from a merge script's text sit where
// the cut list puts them and where the rendered track changes from one version to the other.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/mergescript.h"
#include "programs/mpc/splices.h"
#include "support/testutil.h"

namespace {

using fwtest::TempDir;

QString Q(const std::string& s) { return QString::fromStdString(s); }

struct Case {
    const char* name;
    double cutFps, uncutFps;
    int32_t cutFrames, uncutFrames;
    std::vector<std::array<int32_t, 3>> entries;  // Cut, CutSync, UncutSync
};

// Lists whose first entry either starts with uncut material (a lead-in piece) or leaves
// the cut track's start out: in both the track runs on the uncut version's time base.
const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"no entries, uncut longer", 25, 25, 100, 150, {}},
        {"one entry, cut starts later", 25, 25, 100, 150, {{1, 1, 1}}},
        {"lead-in and two inserts", 25, 25, 100, 160, {{1, 10, 20}, {40, 45, 60}, {70, 75, 100}}},
        {"cut has extra material at its start", 25, 25, 120, 150, {{1, 30, 10}, {51, 60, 50}}},
        {"NTSC film against PAL", 25, 24000.0 / 1001, 100, 130, {{1, 5, 6}, {33, 40, 48}}},
        {"uncut shorter: no tail", 25, 25, 150, 120, {{1, 1, 1}, {40, 50, 55}, {90, 95, 105}}},
    };
    return cases;
}

// The splices a list puts into its merge script: where each uncut piece begins and ends on
// the uncut version's time base, with the titles the player gives them.
std::vector<mpc::Splice> Expected(const TVideo& cut, const TVideo& uncut, const CutList& list)
{
    const int n = list.count();
    std::vector<int64_t> tick, offset;
    for (int k = 0; k < n; ++k) {
        tick.push_back(CutTick(list.at(k)));
        offset.push_back(SyncOffset(list.at(k)));
    }
    const int64_t cutLength = TrackLengthTicks(cut.Fps, cut.FrameCount);
    const int64_t uncutLength = TrackLengthTicks(uncut.Fps, uncut.FrameCount);
    const int64_t shorter = std::min(cutLength, uncutLength);
    std::vector<mpc::Splice> out;
    auto add = [&](int64_t t, const std::string& title) {
        mpc::Splice s;
        s.tick = t;
        s.seconds = double(t) / 74925.0;
        s.title = title;
        out.push_back(s);
    };
    if (n > 0 && tick[0] == 0 && offset[0] > 0) add(offset[0], "Eintrag 1");
    for (int k = 1; k < n; ++k) {
        add(tick[size_t(k)] + offset[size_t(k - 1)], "Eintrag " + std::to_string(k + 1));
        add(tick[size_t(k)] + offset[size_t(k)], "Eintrag " + std::to_string(k + 1) + ", Ende");
    }
    if (shorter < uncutLength) add(shorter + (n > 0 ? offset[size_t(n - 1)] : 0), "Ende der Cut-Fassung");
    return out;
}

void Records(const Case& c, TVideo& cut, TVideo& uncut, CutList& list, const std::string& dir)
{
    cut.AudioFile = Q(dir + "/cut.wav");
    cut.Fps = c.cutFps;
    cut.FrameCount = c.cutFrames;
    uncut.AudioFile = Q(dir + "/uncut.wav");
    uncut.VideoFile = Q(dir + "/uncut.avi");
    uncut.Fps = c.uncutFps;
    uncut.FrameCount = c.uncutFrames;
    for (const auto& e : c.entries) list.append(e[0], e[1], e[2]);
}

std::string Body(const TVideo& cut, const TVideo& uncut, CutList& list, const MergeOptions& options = {})
{
    const QByteArray text = MergeScriptText(cut, uncut, list, options);
    return text.toStdString();
}

void ExpectSame(const std::vector<mpc::Splice>& got, const std::vector<mpc::Splice>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].tick, want[i].tick);
        EXPECT_DOUBLE_EQ(got[i].seconds, want[i].seconds);
        EXPECT_EQ(got[i].title, want[i].title);
    }
}

TEST(MergeScriptSplices, SitWhereTheCutListPutsTheUncutPieces)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        TVideo cut, uncut;
        CutList list;
        Records(c, cut, uncut, list, "/media");
        const std::string text = Body(cut, uncut, list);
        ExpectSame(mpc::MergeScriptSplices(text), Expected(cut, uncut, list));
        // Crossfaded joins sit where the plain ones do.
        ExpectSame(mpc::MergeScriptSplices(Body(cut, uncut, list, MergeOptions{20})), Expected(cut, uncut, list));
    }
}

// The engine's Trim counts a first frame before 0 as 0: a first entry whose cut picture
// comes later in the uncut version than its cut starts the track at the cut track's start,
// so every later join moves by that difference.
TEST(MergeScriptSplices, CountPiecesAsTheEnginesTrimDoes)
{
    TVideo cut, uncut;
    CutList list;
    Records({"", 25, 25, 100, 150, {{11, 20, 30}, {51, 60, 75}}}, cut, uncut, list, "/media");
    const std::vector<mpc::Splice> s = mpc::MergeScriptSplices(Body(cut, uncut, list));
    ASSERT_EQ(s.size(), 3u);
    const int64_t perFrame = RoundedTicksPerFrame(25);
    // The first piece is the cut track from 0 up to the second entry's cut (frame 51).
    EXPECT_EQ(s[0].tick, 50 * perFrame);
    EXPECT_EQ(s[0].title, "Eintrag 2");
    EXPECT_EQ(s[1].tick, 50 * perFrame + 5 * perFrame);  // the uncut piece: 15 - 10 frames
    EXPECT_EQ(s[1].title, "Eintrag 2, Ende");
}

TEST(MergeScriptSplices, AnythingButAMergeScriptHasNone)
{
    TVideo cut, uncut;
    CutList list;
    Records(Cases()[2], cut, uncut, list, "/media");
    const std::string merge = Body(cut, uncut, list);
    ASSERT_FALSE(mpc::MergeScriptSplices(merge).empty());
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = merge;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) t.replace(at, from.size(), to);
        return t;
    };
    const std::vector<std::string> texts = {
        "",
        "Tone(length=2)\r\n",
        "AudioDub(DirectShowSource(\"v.mkv\"), WavSource(\"a.wav\"))\r\n",
        replaced("fps=74925), WAVSource", "fps=25), WAVSource"),           // another time base
        replaced("clip=clip+Trim(uncut, ", "clip=clip+Trim(cut, "),        // two cut pieces in a row
        replaced("clip=clip+Trim(cut, ", "clip=clip+TimeStretch(Trim(cut, "),
        replaced("\r\nAudioDub(", "\r\nclip=clip+clip\r\nAudioDub("),
        merge.substr(0, merge.rfind("AudioDub(")),                         // no final line
        replaced("clip=Trim(uncut, 0, ", "clip=Trim(uncut, 99999999999, "),  // beyond 32 bits
    };
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(mpc::MergeScriptSplices(t).empty());
    }
    // Line ends of either kind and comments change nothing.
    std::string lf = merge;
    lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
    ExpectSame(mpc::MergeScriptSplices("# a note\n" + lf), mpc::MergeScriptSplices(merge));
}

TEST(SpliceChapters, StartTwoSecondsEarlierButNotBeforeTheTrack)
{
    std::vector<mpc::Splice> s(3);
    s[0].seconds = 1.5;
    s[0].title = "a";
    s[1].seconds = 2.0;
    s[2].seconds = 65.25;
    const std::vector<mpc::Chapter> c = mpc::SpliceChapters(s, 2.0, 0.5);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_DOUBLE_EQ(c[0].seconds, 0.5);
    EXPECT_EQ(c[0].title, "a");
    EXPECT_DOUBLE_EQ(c[1].seconds, 0.5);
    EXPECT_DOUBLE_EQ(c[2].seconds, 63.75);
}

// What is heard: the rendered track of each list changes from the cut version's sound to
// the uncut version's exactly at the splices (within a sample of the tick rounding).
TEST(MergeScriptSplices, AreWhereTheRenderedTrackChangesVersion)
{
    TempDir dir;
    constexpr int kRate = 8000;
    fwtest::WriteWav16(dir.file("cut.wav"), kRate, 1, std::vector<int16_t>(6 * kRate, 1000));
    fwtest::WriteWav16(dir.file("uncut.wav"), kRate, 1, std::vector<int16_t>(7 * kRate, -1000));
    std::string err;
    ASSERT_EQ(fwtest::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", "1", "-filter_threads", "1",
                                  "-f", "lavfi", "-i", "color=black:s=16x16:r=25", "-t", "7", "-fflags", "+bitexact",
                                  "-flags", "+bitexact", "-c:v", "mpeg4", dir.file("uncut.avi")},
                                 nullptr, &err),
              0)
        << err;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        TVideo cut, uncut;
        CutList list;
        Records(c, cut, uncut, list, dir.path());
        const std::string script = dir.file("merge.avs");
        WriteMergeScript(Q(script), cut, uncut, list);
        std::string wav;
        ASSERT_EQ(fwtest::RunProgram({FW_BEPIPE_PROGRAM, "--script", "Import(^" + script + "^)"}, &wav, &err), 0) << err;
        ASSERT_GT(wav.size(), 44u);
        std::vector<int64_t> changes;
        int16_t previous = 0;
        for (size_t at = 44; at + 1 < wav.size(); at += 2) {
            const auto v = int16_t(uint16_t(uint8_t(wav[at]) | uint8_t(wav[at + 1]) << 8));
            if (at > 44 && v != previous) changes.push_back(int64_t(at - 44) / 2);
            previous = v;
        }
        const std::vector<mpc::Splice> splices = mpc::MergeScriptSplices(fwtest::ReadFile(script));
        ASSERT_EQ(changes.size(), splices.size());
        for (size_t i = 0; i < changes.size(); ++i)
            EXPECT_NEAR(double(changes[i]), splices[i].seconds * kRate, 2.0) << splices[i].title;
    }
}

}  // namespace
