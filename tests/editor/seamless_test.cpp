// The merge made seamless, rendered by the engine on two tracks that do not meet (different
// notes, the uncut one 6 dB quieter): crossfaded joins step no more than the tracks
// themselves, every sample away from the joins is the plain merge's and the length the same;
// the level match brings the uncut pieces to the cut track's loudness without clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "avs/core/env.h"
#include "editor/cutlist.h"
#include "editor/jobcheck.h"
#include "editor/loudness.h"
#include "editor/mergescript.h"
#include "probe/tvideo.h"
#include "support/testutil.h"

namespace {

constexpr int kRate = 48000;

// Smooth sound: a few low notes with fixed phases, so that a join shows as a step far above
// the track's own sample steps.
std::vector<int16_t> Notes(double seconds, const std::vector<double>& hz, double level)
{
    std::vector<int16_t> out(size_t(seconds * kRate));
    for (size_t i = 0; i < out.size(); ++i) {
        double v = 0.0;
        for (size_t k = 0; k < hz.size(); ++k) v += std::sin(2.0 * M_PI * hz[k] * double(i) / kRate + 0.7 * double(k + 1));
        out[i] = int16_t(std::lround(v / double(hz.size()) * level * 32767.0));
    }
    return out;
}

int MaxStep(const std::vector<int16_t>& s, size_t from = 0, size_t to = SIZE_MAX)
{
    int most = 0;
    for (size_t i = from + 1; i < std::min(to, s.size()); ++i) most = std::max(most, std::abs(s[i] - s[i - 1]));
    return most;
}

std::vector<int16_t> Render(const QStringList& body)
{
    // The lines up to the finished track; the last line dubs it onto the uncut video.
    std::string script;
    for (int i = 0; i + 1 < body.size(); ++i) script += body[i].toStdString() + "\n";
    script += "clip\n";
    avs::Env env;
    const avs::PClip clip = env.Evaluate(script).asClip();
    std::vector<int16_t> out(size_t(clip->GetVideoInfo().num_audio_samples));
    clip->GetAudio(out.data(), 0, int64_t(out.size()));
    return out;
}

// A pair of 25 fps tracks, 4 s cut and 6 s uncut, and a list with uncut material before the
// cut film's start, two gaps, and the uncut film's end.
struct Pair {
    fwtest::TempDir dir;
    std::vector<int16_t> cutTrack, uncutTrack;
    TVideo cut, uncut;
    CutList list;

    explicit Pair(double uncutLevel = 0.25)
        : cutTrack(Notes(4.0, {196.0, 247.0, 294.0}, 0.5)), uncutTrack(Notes(6.0, {131.0, 165.0, 220.0}, uncutLevel))
    {
        fwtest::WriteWav16(dir.file("cut.wav"), kRate, 1, cutTrack);
        fwtest::WriteWav16(dir.file("uncut.wav"), kRate, 1, uncutTrack);
        cut.AudioFile = QString::fromStdString(dir.file("cut.wav"));
        uncut.AudioFile = QString::fromStdString(dir.file("uncut.wav"));
        uncut.VideoFile = QStringLiteral("/nowhere/uncut.mkv");  // the last line, not rendered here
        cut.Fps = uncut.Fps = 25.0;
        cut.FrameCount = 100;
        uncut.FrameCount = 150;
        list.append(1, 10, 30);
        list.append(40, 50, 80);
        list.append(80, 90, 135);
    }
};

TEST(Crossfade, JoinsStepNoMoreThanTheTracksAndNothingElseMoves)
{
    Pair pair;
    const std::vector<int16_t>& cutTrack = pair.cutTrack;
    const std::vector<int16_t>& uncutTrack = pair.uncutTrack;
    TVideo& cut = pair.cut;
    TVideo& uncut = pair.uncut;
    CutList& list = pair.list;

    const std::vector<int16_t> plain = Render(MergeScriptBody(cut, uncut, list));
    const std::vector<int16_t> faded = Render(MergeScriptBody(cut, uncut, list, MergeOptions{20}));
    ASSERT_EQ(faded.size(), plain.size());
    const int ordinary = std::max(MaxStep(cutTrack), MaxStep(uncutTrack));
    ASSERT_GT(MaxStep(plain), 4 * ordinary) << "the plain joins should step";
    EXPECT_LE(MaxStep(faded), ordinary);

    // Samples that differ come in one run per join, each at most the fade long (20 ms).
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = 0; i < plain.size(); ++i) {
        if (plain[i] == faded[i]) continue;
        if (runs.empty() || i > runs.back().second + 50) runs.push_back({i, i});
        runs.back().second = i;
    }
    EXPECT_EQ(runs.size(), 6u);  // lead-in, two gaps each way, the uncut end
    for (const auto& [first, last] : runs) EXPECT_LE(last - first + 1, size_t(kRate / 50)) << first;
}

double Rms(const std::vector<int16_t>& s, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * double(s[i]);
    return std::sqrt(sum / double(to - from));
}

TEST(MatchLoudness, BringsTheUncutPiecesToTheCutLevel)
{
    Pair pair;  // the uncut track 6 dB quieter
    const LoudnessMatch m = MatchLoudness(pair.cut, pair.uncut, pair.list);
    ASSERT_TRUE(m.ok) << LoudnessFailureText(m).toStdString();
    EXPECT_NEAR(m.gainDb, 6.0, 1.0) << LoudnessMatchText(m).toStdString();
    EXPECT_FALSE(m.lowered);
    const QStringList body = MergeScriptBody(pair.cut, pair.uncut, pair.list, MergeOptions{0, m.gainDb});
    EXPECT_TRUE(body[2].contains(QStringLiteral("AmplifydB(WAVSource(\"")) && body[2].endsWith(QStringLiteral("), ") +
                                                                                             QString::number(m.gainDb, 'f', 2) +
                                                                                             QStringLiteral("))")))
        << body[2].toStdString();
    const std::vector<int16_t> merged = Render(body);
    // The first gap's uncut piece (cut frame 40 on: 10 frames, 0.4 s) against the cut track
    // just before it.
    const size_t join = size_t(39 + 20) * kRate / 25;  // 20 frames of uncut lead-in first
    const double level = 20.0 * std::log10(Rms(merged, join, join + kRate / 5) / Rms(merged, join - kRate / 2, join));
    EXPECT_NEAR(level, 0.0, 1.0);
}

TEST(MatchLoudness, LowersTheGainRatherThanClip)
{
    Pair pair(0.03);  // 24 dB quieter, but with one full-scale click in an inserted piece
    pair.uncutTrack[size_t(2.5 * kRate)] = 32767;
    fwtest::WriteWav16(pair.dir.file("uncut.wav"), kRate, 1, pair.uncutTrack);
    const LoudnessMatch m = MatchLoudness(pair.cut, pair.uncut, pair.list);
    ASSERT_TRUE(m.ok) << LoudnessFailureText(m).toStdString();
    EXPECT_TRUE(m.lowered);
    EXPECT_LE(m.gainDb, 0.0);
    EXPECT_LE(m.peak, 1.0);
    EXPECT_NE(LoudnessMatchText(m).indexOf(QStringLiteral("lowered")), -1);
}

// The measurement reads both whole tracks, so a window runs it on its job: it tells how far it
// is, rising to 100, gives the same gain with it, and ends early when cancelled, before it has
// read everything; the script with the gain is written only when it succeeded.
TEST(MatchLoudness, TellsItsProgressStopsWhenCancelledAndWritesOnlyAMatch)
{
    Pair pair;
    const LoudnessMatch plain = MatchLoudness(pair.cut, pair.uncut, pair.list);
    std::vector<int> told;
    const LoudnessMatch m = MatchLoudness(pair.cut, pair.uncut, pair.list, [&](int p) { told.push_back(p); });
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.gainDb, plain.gainDb);
    ASSERT_GT(told.size(), 2u);
    EXPECT_EQ(told.front(), 0);
    EXPECT_EQ(told.back(), 100);
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));

    std::atomic<bool> cancel{false};
    told.clear();
    const LoudnessMatch stopped = MatchLoudness(
        pair.cut, pair.uncut, pair.list,
        [&](int p) {
            told.push_back(p);
            if (p > 0) cancel = true;
        },
        &cancel);
    EXPECT_FALSE(stopped.ok);
    EXPECT_EQ(stopped.failure, LoudnessMatch::Cancelled);
    ASSERT_FALSE(told.empty());
    EXPECT_LT(told.back(), 100);

    const std::string path = pair.dir.file("merge.avs");
    fwtest::WriteFile(path, "old");
    const LoudnessMatch written = WriteLevelMatchedScript(QString::fromStdString(path), pair.cut, pair.uncut,
                                                          pair.list, MergeOptions{20});
    ASSERT_TRUE(written.ok);
    const std::string script = fwtest::ReadFile(path);
    EXPECT_NE(script.find("), " + QString::number(written.gainDb, 'f', 2).toStdString() + "))"), std::string::npos)
        << script;
    EXPECT_NE(script.find("FadeSplice"), std::string::npos);
    Pair silent(0.0);
    fwtest::WriteFile(path, "old");
    EXPECT_EQ(WriteLevelMatchedScript(QString::fromStdString(path), silent.cut, silent.uncut, silent.list, {}).failure,
              LoudnessMatch::TooQuiet);
    EXPECT_EQ(fwtest::ReadFile(path), "old");
}

TEST(MatchLoudness, RefusesTracksItCannotMeasure)
{
    Pair pair(0.0);  // a silent uncut track
    const LoudnessMatch m = MatchLoudness(pair.cut, pair.uncut, pair.list);
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m.failure, LoudnessMatch::TooQuiet);
    EXPECT_EQ(LoudnessFailureTextGerman(m), QStringLiteral("Eine der Tonspuren ist zu leise, um ihre Lautheit zu messen."));
}

}  // namespace

namespace {

// The command line's refusal of two formats names what differs and, where the convert command
// can bring the uncut track to the cut one's format, that command.
TEST(AudioFormatProblemText, NamesWhatDiffersAndTheConversion)
{
    auto rec = [](int channels, unsigned rate, int bits) {
        TVideo v;
        v.AudioFile = QStringLiteral("/d/u.wav");
        v.Channels = uint8_t(channels);
        v.SampleRate = rate;
        v.BitsPerSample = uint8_t(bits);
        return v;
    };
    const struct {
        TVideo cut, uncut;
        const char* text;
    } cases[] = {
        {rec(2, 48000, 16), rec(2, 48000, 16), ""},
        {rec(2, 48000, 16), rec(2, 44100, 32),
         "the cut and uncut WAVs differ in sample rate (48000 against 44100 Hz) and bits (16 against 32); convert the "
         "uncut one: framewright-cli convert /d/u.wav --rate 48000 --bits 16 -o /d/u.converted.wav"},
        {rec(1, 48000, 16), rec(2, 48000, 16),
         "the cut and uncut WAVs differ in channels (1 against 2); convert the uncut one: framewright-cli convert "
         "/d/u.wav --channels mono -o /d/u.converted.wav"},
        {rec(2, 48000, 24), rec(6, 48000, 32),
         "the cut and uncut WAVs differ in channels (2 against 6) and bits (24 against 32); convert the uncut one: "
         "framewright-cli convert /d/u.wav --channels stereo --bits 24 -o /d/u.converted.wav"},
        {rec(2, 48000, 32), rec(2, 48000, 16),
         "the cut and uncut WAVs differ in bits (32 against 16); convert one track to the other's format first"},
        {rec(2, 48000, 16), rec(4, 48000, 16),
         "the cut and uncut WAVs differ in channels (2 against 4); convert one track to the other's format first"},
    };
    for (const auto& c : cases) EXPECT_EQ(AudioFormatProblemText(c.cut, c.uncut).toStdString(), c.text);
}

}  // namespace
