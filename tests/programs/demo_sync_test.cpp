// End to end: the demo pair's cut audio (25 fps) slowed to film speed with the conversion
// chain, merged with the uncut audio through the true cut list and rendered by the editor's
// WAV export. Every click of the merged track must sit at the start of an uncut picture
// whose index is a multiple of 12, as in the uncut version.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "editor/cutlistfile.h"
#include "editor/export.h"
#include "render/programfolder.h"
#include "render/renderer.h"
#include "support/clicks.h"
#include "support/demomedia.h"
#include "support/testutil.h"

namespace {

using fwtest::ReadFile;
using fwtest::TempDir;

QString Q(const std::string& s) { return QString::fromStdString(s); }

TEST(DemoSync, MergedClicksLandOnUncutPictureTimes)
{
    TempDir dir;
    const std::string pair = fwtest::SharedDemoPair() + "/pair/";  // read only; outputs go to dir
    SetRendererPathForTesting(QStringLiteral(FW_BEPIPE_PROGRAM));
    SetProgramFolderForTesting(Q(dir.file("program")));  // its own data/temp.avs

    // The conversion dialog's chain for "PalSpeedDown" without keeping the pitch, 16 bit.
    const std::string slow = dir.file("cut slow.wav");
    QString error;
    ASSERT_TRUE(RunRenderer(Q("WavSource(^" + (pair + "cut.wav") +
                              "^).TimeStretch(rate=(100.0*23.976)/25).ConvertAudioTo16bit()"),
                            Q(slow), {}, &error))
        << error.toStdString();

    TVideo cut, uncut;
    cut.AudioFile = Q(slow);
    cut.Fps = 23.976;
    cut.FrameCount = std::stoi(ReadFile((pair + "cut_frames.txt")));
    uncut.AudioFile = Q((pair + "uncut.wav"));
    uncut.VideoFile = Q((pair + "uncut.mkv"));
    uncut.Fps = 24000.0 / 1001.0;
    uncut.FrameCount = std::stoi(ReadFile((pair + "uncut_frames.txt")));
    CutList list;
    LoadCutList(Q((pair + "cuts.fwc")), list);
    ASSERT_GT(list.count(), 1);

    const std::string merged = dir.file("merged.wav");
    ASSERT_TRUE(ExportMergedTrack(cut, uncut, list, Q(merged), &error)) << error.toStdString();
    SetRendererPathForTesting({});
    SetProgramFolderForTesting({});
    EXPECT_FALSE(fwtest::FileExists(dir.file("program/data/temp.avs")));

    int rate = 0, channels = 0;
    std::vector<int16_t> samples;
    ASSERT_TRUE(fwtest::ReadWav16(merged, rate, channels, samples));
    ASSERT_EQ(rate, 48000);
    ASSERT_EQ(channels, 2);
    const std::vector<double> clicks =
        fwtest::FindClicks(samples.data(), samples.size() / 2, channels, rate, 10000);

    // One click per twelfth uncut picture, each within 2 ms of that picture's start.
    const int expected = (uncut.FrameCount + 11) / 12;
    ASSERT_EQ(int(clicks.size()), expected);
    double worst = 0;
    for (int k = 0; k < expected; ++k) {
        const double picture = k * 12 * 1001.0 / 24000.0;
        EXPECT_NEAR(clicks[size_t(k)], picture, 0.002) << "click " << k;
        worst = std::max(worst, std::abs(clicks[size_t(k)] - picture));
    }
    RecordProperty("worst_click_error_us", int(std::lround(worst * 1e6)));
}

}  // namespace
