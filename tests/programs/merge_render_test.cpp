// Merge scripts rendered by the real renderer, checked sample by sample. The input WAVs
// carry their own positions (cut samples positive, uncut negative, magnitude = index mod
// 30000 + 1), so every output sample says where it came from. The expected track is built
// by a small model of the script's meaning that shares no code with the engine: blank
// clips of `length` ticks at 74925 fps dubbed with the WAVs, Trim's clamping rules, audio
// offsets S(f) = f * rate / 74925 truncated, silence past a WAV's end, "+" appending.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstdint>
#include <charconv>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "editor/cutlist.h"
#include "editor/export.h"
#include "editor/mergescript.h"
#include "probe/tvideo.h"
#include "render/programfolder.h"
#include "render/renderer.h"
#include "support/clicks.h"
#include "support/sharedmedia.h"
#include "support/testutil.h"
#include "widgets/messages.h"

namespace {

using fwtest::ReadFile;
using fwtest::TempDir;

QString Q(const std::string& s) { return QString::fromStdString(s); }

constexpr int kRate = 8000;
constexpr int64_t kTicks = 74925;

// Channel c of sample frame i of a source: the sign tells the source, the magnitude the
// position. Channel 1 is shifted so that swapped channels show.
int16_t Encoded(bool uncut, int64_t i, int c)
{
    const int v = int((i + 7919 * c) % 30000) + 1;
    return int16_t(uncut ? -v : v);
}

std::vector<int16_t> EncodedWav(bool uncut, int64_t frames, int channels)
{
    std::vector<int16_t> s(size_t(frames * channels));
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[size_t(i * channels + c)] = Encoded(uncut, i, c);
    return s;
}

std::string Describe(int16_t v)
{
    if (v == 0)
        return "silence";
    std::ostringstream o;
    o << (v > 0 ? "cut" : "uncut") << " index%30000=" << (std::abs(int(v)) - 1) << " (" << v << ")";
    return o.str();
}

// A source as the script sees it: a blank clip of `ticks` frames dubbed with a WAV.
struct Source {
    int64_t ticks = 0;
    int channels = 1;
    std::vector<int16_t> samples;  // interleaved
    int64_t frames() const { return int64_t(samples.size()) / channels; }
};

int64_t S(int64_t frame) { return frame * kRate / kTicks; }

// Appends the audio of Trim(src, first, last) to `out`.
void AppendTrim(const Source& src, int64_t first, int64_t last, std::vector<int16_t>& out)
{
    const int64_t n = src.ticks;
    first = std::clamp<int64_t>(first, 0, n - 1);
    if (last == 0)
        last = n - 1;
    else if (last < 0)
        last = first - last - 1;
    last = std::clamp<int64_t>(last, first, n - 1);
    const int64_t from = S(first), count = S(last + 1) - S(first);
    for (int64_t j = 0; j < count; ++j)
        for (int c = 0; c < src.channels; ++c) {
            const int64_t i = from + j;
            out.push_back(i < src.frames() ? src.samples[size_t(i * src.channels + c)] : int16_t(0));
        }
}

// The script's lines without the header, split at CR LF.
std::vector<std::string> ScriptLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

struct Segment {
    int which;  // 0 cut, 1 uncut
    int64_t first, last;
};

// The number at `at` (optionally signed); `at` is moved past it.
std::optional<int64_t> Number(const std::string& s, size_t& at)
{
    int64_t v = 0;
    const auto r = std::from_chars(s.data() + at, s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr == s.data() + at)
        return std::nullopt;
    at = size_t(r.ptr - s.data());
    return v;
}

bool Eat(const std::string& s, size_t& at, const std::string& text)
{
    if (s.compare(at, text.size(), text) != 0)
        return false;
    at += text.size();
    return true;
}

// "<name>AudioDub(BlankClip(length=N, fps=74925), WAVSource(\"...\"))" gives N.
std::optional<int64_t> BlankLength(const std::string& line, const std::string& name)
{
    size_t at = 0;
    if (!Eat(line, at, name + "AudioDub(BlankClip(length="))
        return std::nullopt;
    const auto n = Number(line, at);
    if (!n || !Eat(line, at, ", fps=74925), WAVSource(\"") || line.size() < at + 3 ||
        line.compare(line.size() - 3, 3, "\"))") != 0)
        return std::nullopt;
    return n;
}

// "clip=Trim(src, a, b)" or "clip=clip+Trim(src, a, b)".
std::optional<Segment> ParseTrim(const std::string& line)
{
    size_t at = 0;
    if (!Eat(line, at, "clip=Trim(") && !Eat(line, at, "clip=clip+Trim("))
        return std::nullopt;
    Segment seg{};
    if (Eat(line, at, "cut, "))
        seg.which = 0;
    else if (Eat(line, at, "uncut, "))
        seg.which = 1;
    else
        return std::nullopt;
    const auto first = Number(line, at);
    if (!first || !Eat(line, at, ", "))
        return std::nullopt;
    const auto last = Number(line, at);
    if (!last || !Eat(line, at, ")") || at != line.size())
        return std::nullopt;
    seg.first = *first;
    seg.last = *last;
    return seg;
}

struct MergeCase {
    const char* name;
    double cutFps, uncutFps;
    int32_t cutFrames, uncutFrames;
    double cutWavSeconds, uncutWavSeconds;  // < 0: exactly the video's length
    int channels;
    std::vector<TSchnitt> entries;          // Cut, CutSync, UncutSync
    std::vector<std::string> segments;      // the expected clip= lines
    bool alsoExport = false;                // render once more through ExportMergedTrack
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

TSchnitt E(int32_t cut, int32_t cutSync, int32_t uncutSync)
{
    TSchnitt e;
    e.Cut = cut;
    e.CutSync = cutSync;
    e.UncutSync = uncutSync;
    return e;
}

const double kNtsc = 24000.0 / 1001.0;

// 25 fps cut of 1000 frames (2997000 ticks, 40 s), 23.976 fps uncut of 1200 frames
// (3750000 ticks, 50.05 s) unless a case says otherwise.
const std::vector<MergeCase>& MergeCases()
{
    static const std::vector<MergeCase> cases = {
        {"TwoEntriesFirstAtFrameOne", 25.0, kNtsc, 1000, 1200, -1, -1, 2,
         {E(1, 10, 60), E(501, 520, 650)},
         {"clip=Trim(uncut, 0, 157529)", "clip=clip+Trim(cut, 0, 1498499)",
          "clip=clip+Trim(uncut, 1656030, 1971309)", "clip=clip+Trim(cut, 1498500, 2996999)",
          "clip=clip+Trim(uncut, 3469810, 3749999)"},
         true},
        {"EmptyList", 25.0, kNtsc, 1000, 1200, -1, -1, 1, {},
         {"clip=Trim(cut, 0, 2996999)", "clip=clip+Trim(uncut, 2997000, 3749999)"}},
        {"OneEntryGivesNegativeFirst", 25.0, kNtsc, 1000, 1200, -1, -1, 1, {E(101, 150, 200)},
         {"clip=Trim(cut, -175450, 2996999)", "clip=clip+Trim(uncut, 3172450, 3749999)"}},
        // Cut 50 fps (1498 ticks a frame), uncut 25 fps (2997): offset 2997 - 2 * 1498 = 1,
        // so the first line is Trim(uncut, 0, 0), which means the whole uncut track.
        {"ZeroLastMeansWholeTrack", 50.0, 25.0, 1000, 600, -1, -1, 1, {E(1, 2, 1)},
         {"clip=Trim(uncut, 0, 0)", "clip=clip+Trim(cut, 0, 1498499)",
          "clip=clip+Trim(uncut, 1498501, 1798199)"}},
        // A second cut at frame 0 (tick -2997) ends the first cut range at -2998: 2998
        // ticks counted from its first tick.
        {"NegativeLastCountsFromFirst", 25.0, kNtsc, 1000, 1200, -1, -1, 1, {E(1, 10, 60), E(0, 20, 80)},
         {"clip=Trim(uncut, 0, 157529)", "clip=clip+Trim(cut, 0, -2998)", "clip=clip+Trim(uncut, 154533, 187062)",
          "clip=clip+Trim(cut, -2997, 2996999)", "clip=clip+Trim(uncut, 3187060, 3749999)"}},
        // The second offset is smaller than the first: the inserted uncut range runs
        // backwards and yields one tick.
        {"BackwardRangeGivesOneTick", 25.0, kNtsc, 1000, 1200, -1, -1, 1, {E(1, 10, 60), E(501, 520, 500)},
         {"clip=Trim(uncut, 0, 157529)", "clip=clip+Trim(cut, 0, 1498499)",
          "clip=clip+Trim(uncut, 1656030, 1502559)", "clip=clip+Trim(cut, 1498500, 2996999)",
          "clip=clip+Trim(uncut, 3001060, 3749999)"}},
        // WAVs shorter than their videos: the ranges past their ends are silence.
        {"RangesPastTheWavEnd", 25.0, kNtsc, 1000, 1200, 30.0, 45.0, 1, {E(1, 10, 60), E(501, 520, 650)},
         {"clip=Trim(uncut, 0, 157529)", "clip=clip+Trim(cut, 0, 1498499)",
          "clip=clip+Trim(uncut, 1656030, 1971309)", "clip=clip+Trim(cut, 1498500, 2996999)",
          "clip=clip+Trim(uncut, 3469810, 3749999)"}},
        {"UncutShorterThanCut", 25.0, kNtsc, 1000, 900, -1, -1, 1, {E(1, 10, 60), E(501, 520, 650)},
         {"clip=Trim(uncut, 0, 157529)", "clip=clip+Trim(cut, 0, 1498499)",
          "clip=clip+Trim(uncut, 1656030, 1971309)", "clip=clip+Trim(cut, 1498500, 2812499)"}},
    };
    return cases;
}

class MergeRender : public ::testing::TestWithParam<MergeCase> {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        // The uncut video only lends its pictures to the final AudioDub.
        // Made once per run (each test is a process of its own).
        std::string err;
        video_ = fwtest::SharedMedia("black-16x16-25fps-1s.avi", [&](const std::string& path) {
            fwtest::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "color=black:s=16x16:r=25", "-t", "1", "-c:v", "mpeg4", "-f", "avi", path},
                               nullptr, &err);
        });
        videoOk_ = fwtest::FileExists(video_);
        videoError_ = err;
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        SetRendererPathForTesting(QStringLiteral(FW_BEPIPE_PROGRAM));
        SetProgramFolderForTesting(Q(dir_->file("program")));
        SetPlainMessageSink([this](const QString& t) { messages_.push_back(t.toStdString()); });
    }
    void TearDown() override
    {
        SetRendererPathForTesting({});
        SetProgramFolderForTesting({});
        SetPlainMessageSink({});
        EXPECT_TRUE(messages_.empty());
    }

    static TempDir* dir_;
    static inline std::string video_;
    static bool videoOk_;
    static std::string videoError_;
    std::vector<std::string> messages_;
};

TempDir* MergeRender::dir_ = nullptr;
bool MergeRender::videoOk_ = false;
std::string MergeRender::videoError_;

TEST_P(MergeRender, EverySampleComesFromWhereTheScriptSays)
{
    ASSERT_TRUE(videoOk_) << videoError_;
    const MergeCase& mc = GetParam();
    const std::string prefix = dir_->file(mc.name);

    TVideo cut, uncut;
    cut.Fps = mc.cutFps;
    cut.FrameCount = mc.cutFrames;
    cut.AudioFile = Q(prefix + "_cut.wav");
    uncut.Fps = mc.uncutFps;
    uncut.FrameCount = mc.uncutFrames;
    uncut.AudioFile = Q(prefix + "_uncut.wav");
    uncut.VideoFile = Q(video_);
    CutList list;
    for (const TSchnitt& e : mc.entries)
        list.append(e.Cut, e.CutSync, e.UncutSync);

    const std::string scriptPath = prefix + ".avs";
    WriteMergeScript(Q(scriptPath), cut, uncut, list);
    const std::vector<std::string> lines = ScriptLines(ReadFile(scriptPath));

    // The blank clips' lengths in ticks, and the segments, read from the script itself.
    Source src[2];  // 0 cut, 1 uncut
    std::vector<std::string> segmentLines;
    std::vector<Segment> segs;
    for (const std::string& line : lines) {
        if (const auto len = BlankLength(line, "cut="))
            src[0].ticks = *len;
        else if (const auto len2 = BlankLength(line, "uncut="))
            src[1].ticks = *len2;
        else if (const auto seg = ParseTrim(line)) {
            segmentLines.push_back(line);
            segs.push_back(*seg);
        }
    }
    ASSERT_GT(src[0].ticks, 0);
    ASSERT_GT(src[1].ticks, 0);
    EXPECT_EQ(segmentLines, mc.segments);

    // WAVs exactly as long as their videos, or as long as the case says.
    for (int w = 0; w < 2; ++w) {
        const double seconds = w ? mc.uncutWavSeconds : mc.cutWavSeconds;
        const int64_t frames = seconds < 0 ? S(src[w].ticks) : int64_t(seconds * kRate);
        src[w].channels = mc.channels;
        src[w].samples = EncodedWav(w == 1, frames, mc.channels);
        fwtest::WriteWav16(w ? uncut.AudioFile.toStdString() : cut.AudioFile.toStdString(), kRate, mc.channels,
                           src[w].samples);
    }

    std::vector<int16_t> expected;
    for (const Segment& s : segs)
        AppendTrim(src[s.which], s.first, s.last, expected);

    const std::string out = prefix + "_out.wav";
    QString error;
    ASSERT_TRUE(RunRenderer(Q("Import(^" + scriptPath + "^)"), Q(out), {}, &error)) << error.toStdString();
    int rate = 0, channels = 0;
    std::vector<int16_t> got;
    ASSERT_TRUE(fwtest::ReadWav16(out, rate, channels, got));
    EXPECT_EQ(rate, kRate);
    ASSERT_EQ(channels, mc.channels);
    EXPECT_EQ(got.size() / size_t(channels), expected.size() / size_t(channels)) << "sample frames";

    const size_t n = std::min(got.size(), expected.size());
    size_t wrong = 0, firstWrong = n;
    for (size_t i = 0; i < n; ++i)
        if (got[i] != expected[i] && wrong++ == 0)
            firstWrong = i;
    EXPECT_EQ(wrong, 0u) << "first wrong sample frame " << firstWrong / size_t(channels) << " channel "
                         << firstWrong % size_t(channels) << ": expected "
                         << (firstWrong < n ? Describe(expected[firstWrong]) : "") << ", got "
                         << (firstWrong < n ? Describe(got[firstWrong]) : "");

    // The editor's export renders the same script through the same template.
    if (mc.alsoExport) {
        const std::string exported = prefix + "_export.wav";
        ASSERT_TRUE(ExportMergedTrack(cut, uncut, list, Q(exported), &error)) << error.toStdString();
        std::vector<int16_t> viaExport;
        ASSERT_TRUE(fwtest::ReadWav16(exported, rate, channels, viaExport));
        EXPECT_TRUE(viaExport == got);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeRender, ::testing::ValuesIn(MergeCases()),
                         [](const ::testing::TestParamInfo<MergeCase>& i) { return std::string(i.param.name); });

// DelayAudio on a video's audio through the renderer: k = trunc(0.080 * 48000 + 0.5) =
// 3840 sample frames of silence, then the source audio unchanged.
TEST(VideoTemplate, DelayAudioPrependsSilenceToTheSourceAudio)
{
    TempDir dir;
    const std::string video = dir.file("clip.mkv");
    std::string err;
    ASSERT_EQ(fwtest::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "aevalsrc=0.5*sin(440*2*PI*t)|0.3*sin(660*2*PI*t):s=48000:d=2", "-f", "lavfi",
                                  "-i", "color=black:s=16x16:r=25:d=2", "-c:a", "pcm_s16le", "-c:v", "mpeg4",
                                  "-shortest", video},
                                 nullptr, &err),
              0)
        << err;
    std::string raw;
    ASSERT_EQ(fwtest::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", video, "-map", "0:a", "-f", "s16le",
                                  "-c:a", "pcm_s16le", "-"},
                                 &raw, &err),
              0)
        << err;
    ASSERT_EQ(raw.size() % 4, 0u);
    std::vector<int16_t> source(raw.size() / 2);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = int16_t(uint16_t(uint8_t(raw[2 * i]) | uint16_t(uint8_t(raw[2 * i + 1])) << 8));
    ASSERT_GT(source.size(), 48000u * 2);

    std::vector<std::string> messages;
    SetPlainMessageSink([&](const QString& t) { messages.push_back(t.toStdString()); });
    SetRendererPathForTesting(QStringLiteral(FW_BEPIPE_PROGRAM));
    SetProgramFolderForTesting(Q(dir.file("program")));
    const std::string out = dir.file("delayed.wav");
    QString error;
    const bool ok = RunRenderer(Q("DirectShowSource(^" + video + "^).DelayAudio(0.080)"), Q(out), {}, &error);
    SetRendererPathForTesting({});
    SetProgramFolderForTesting({});
    SetPlainMessageSink({});
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_TRUE(messages.empty());

    int rate = 0, channels = 0;
    std::vector<int16_t> got;
    ASSERT_TRUE(fwtest::ReadWav16(out, rate, channels, got));
    EXPECT_EQ(rate, 48000);
    ASSERT_EQ(channels, 2);
    constexpr size_t kDelay = 3840;
    ASSERT_EQ(got.size() / 2, source.size() / 2 + kDelay);
    size_t loud = 0;
    for (size_t i = 0; i < kDelay * 2; ++i)
        loud += got[i] != 0;
    EXPECT_EQ(loud, 0u) << "samples in the leading silence";
    size_t wrong = 0, firstWrong = 0;
    for (size_t i = 0; i < source.size(); ++i)
        if (got[kDelay * 2 + i] != source[i] && wrong++ == 0)
            firstWrong = i;
    EXPECT_EQ(wrong, 0u) << "first differing source sample " << firstWrong << ": expected " << source[firstWrong]
                         << ", got " << got[kDelay * 2 + firstWrong];
}

}  // namespace
