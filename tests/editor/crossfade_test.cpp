// The merge with crossfaded joins, rendered by the engine: the joins of two tracks that do
// not meet (different notes, different levels) step no more than the tracks themselves,
// every sample away from the joins is the plain merge's, and the length is the same.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "avs/core/env.h"
#include "editor/cutlist.h"
#include "editor/mergescript.h"
#include "media/tvideo.h"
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

TEST(Crossfade, JoinsStepNoMoreThanTheTracksAndNothingElseMoves)
{
    fwtest::TempDir dir;
    const std::vector<int16_t> cutTrack = Notes(4.0, {196.0, 247.0, 294.0}, 0.5);
    const std::vector<int16_t> uncutTrack = Notes(6.0, {131.0, 165.0, 220.0}, 0.25);  // 6 dB quieter
    fwtest::WriteWav16(dir.file("cut.wav"), kRate, 1, cutTrack);
    fwtest::WriteWav16(dir.file("uncut.wav"), kRate, 1, uncutTrack);
    TVideo cut, uncut;
    cut.AudioFile = QString::fromStdString(dir.file("cut.wav"));
    uncut.AudioFile = QString::fromStdString(dir.file("uncut.wav"));
    uncut.VideoFile = QStringLiteral("/nowhere/uncut.mkv");  // the last line, not rendered here
    cut.Fps = uncut.Fps = 25.0;
    cut.FrameCount = 100;
    uncut.FrameCount = 150;
    CutList list;
    // Uncut material before the cut film's start, two gaps, and the uncut film's end.
    list.append(1, 10, 30);
    list.append(40, 50, 80);
    list.append(80, 90, 135);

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

}  // namespace
