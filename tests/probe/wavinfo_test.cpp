// WAV inspection and the duration text.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "avs/filters/wavwriter.h"
#include "probe/duration.h"
#include "probe/wavinfo.h"
#include "support/testutil.h"

namespace {

// Checks that the WAV inspection finds the right length, format and summary for plain, streamed,
// reordered and 64-bit files. Byte builders assemble each file in memory, a table pairs it with
// the expected outcome, and one parameterized test writes it to a temporary folder, runs the
// inspection and compares the results with a sentinel record. Sizes are expected as 64-bit values,
// with -1 for no data chunk. Direct tests cover the data size lookup and the duration text, and
// the last one feeds headers made by the renderer's own code back into the inspection, so that
// writer and reader must agree.
void Put16(std::string& s, uint32_t v)
{
    s.push_back(char(v & 0xff));
    s.push_back(char((v >> 8) & 0xff));
}
// Splitting into halves keeps the order little-endian: 48000 is 0xBB80 and is written as 80 BB 00
// 00. Le32() and the chunk sizes depend on this order.
void Put32(std::string& s, uint32_t v)
{
    Put16(s, v & 0xffff);
    Put16(s, v >> 16);
}

// The first 36 bytes of a canonical file: RIFF header and a 16-byte PCM format chunk.
std::string Head(uint32_t channels, uint32_t rate, uint32_t bits)
{
    std::string s = "RIFF";
    Put32(s, 0);  // never read
    // The form type and the first chunk id are joined here, the id with its trailing space.
    // Cutting the result at 8 drops "RIFF" and its size, and cutting it at 12 leaves just the
    // 24-byte format chunk, as Fmt() does; changing the layout breaks those cuts.
    s += "WAVEfmt ";
    Put32(s, 16);
    Put16(s, 1);
    Put16(s, channels);
    Put32(s, rate);
    Put32(s, rate * channels * (bits / 8));
    Put16(s, channels * (bits / 8));
    Put16(s, bits);
    return s;
}

// A chunk header with the stored size, followed by `body` (which may be shorter than the
// size: the inspection never reads chunk bodies).
std::string Chunk(const std::string& id, uint32_t size, const std::string& body = {})
{
    std::string s = id;
    Put32(s, size);
    // The body is appended as given, without a pad byte. The 3-byte "bext" row adds its own '\0',
    // because the next chunk has to begin at an even offset.
    return s + body;
}

// Returns the four bytes as a string, so that headers can be put together with + in one
// expression.
std::string Le32(uint32_t v)
{
    std::string s;
    Put32(s, v);
    return s;
}

// "RIFF" and its size field.
std::string Riff(uint32_t size) { return "RIFF" + Le32(size); }

// A 16-byte PCM format chunk.
std::string Fmt(uint32_t channels, uint32_t rate, uint32_t bits) { return Head(channels, rate, bits).substr(12); }

// The ds64 chunk of an RF64 file with `dataBytes` of data.
std::string Ds64(uint64_t dataBytes)
{
    // The seven 32-bit words make up the 28 bytes: RIFF size, data size and sample count as low
    // and high halves, then an empty table's length. For the film track the data size is
    // 6739200000, stored as low word 2444232704 and high word 1. The sample count stays 0, so the
    // expected lengths can only come from the data size.
    std::string body = Le32(0xffffffffu) + Le32(0) + Le32(uint32_t(dataBytes)) + Le32(uint32_t(dataBytes >> 32)) +
                       Le32(0) + Le32(0) + Le32(0);
    return Chunk("ds64", 28, body);
}

// A record whose every field differs from what an inspection would store.
TVideo Sentinel()
{
    TVideo r;
    r.AudioFile = QStringLiteral("earlier.wav");
    r.VideoFile = QStringLiteral("earlier.avi");
    r.Width = 720;
    r.Height = 576;
    r.SourceFps = 25.0;
    r.Fps = 25.0;
    r.FrameCount = 99;
    // None of the table's successful rows stores 7 channels, rate 1234, 5678 samples or 9 bits, so
    // a field that was not written shows up as a mismatch.
    r.Channels = 7;
    r.SampleRate = 1234;
    r.SampleCount = 5678;
    r.BitsPerSample = 9;
    r.Stream = 0;
    return r;
}

// EXPECT rather than ASSERT, so one run reports all differing fields. The frame rates can be
// compared exactly because they are copied, not calculated.
void ExpectSameRecord(const TVideo& a, const TVideo& b)
{
    EXPECT_EQ(a.AudioFile, b.AudioFile);
    EXPECT_EQ(a.VideoFile, b.VideoFile);
    EXPECT_EQ(a.Width, b.Width);
    EXPECT_EQ(a.Height, b.Height);
    EXPECT_EQ(a.SourceFps, b.SourceFps);
    EXPECT_EQ(a.Fps, b.Fps);
    EXPECT_EQ(a.FrameCount, b.FrameCount);
    EXPECT_EQ(a.Channels, b.Channels);
    EXPECT_EQ(a.SampleRate, b.SampleRate);
    EXPECT_EQ(a.SampleCount, b.SampleCount);
    EXPECT_EQ(a.BitsPerSample, b.BitsPerSample);
    EXPECT_EQ(a.Stream, b.Stream);
}

// `bytes` is the complete file, often just headers that claim far more data than follows. The
// default values serve the failing rows, whose record is compared with the sentinel instead.
struct WavCase {
    const char* name;
    std::string bytes;
    bool ok;
    QStringList summary;               // expected summary afterwards
    int64_t sampleCount = 0;           // on success
    uint8_t channels = 0;              // on success
    uint8_t bits = 0;                  // on success
};

const QStringList kOldSummary = {QStringLiteral("old line")};

// All values come in as text, so a row can expect "256" channels in the summary while the record's
// 8-bit field holds 0.
QStringList Lines(const char* ch, const char* bits, const char* rate, const char* duration = nullptr)
{
    QStringList l = {QStringLiteral("Channels: ") + ch, QStringLiteral("Bits: ") + bits,
                     QStringLiteral("SampleRate: ") + rate};
    if (duration) l << QStringLiteral("Dauer: ") + duration;
    return l;
}

std::vector<WavCase> WavCases()
{
    // Expected frames are data size / (channels * (bits / 8)). For a stored 2^31 that is
    // 2147483648 / 4 = 536870912 frames, and at 44100 Hz 12173.943 s, or 3 h 22 min 53.943 s. The
    // six-channel 24-bit film track has 18-byte frames: 6739200000 / 18 = 374400000, which at
    // 48000 Hz is 7800 s.
    const std::string canonicalData = Chunk("data", 10584000);
    // Riff(48) is a true size: 4 for "WAVE", 24 for the format, 8 for the empty data chunk and 12
    // for LIST. The row before it has 0 in both size fields and is measured by the file instead.
    // Where the data comes before the format, its body must really be present, or the walk would
    // miss the format. In the 2^63-1 row the ds64 body starts at byte 20, so bytes 24 to 27, the
    // rate in a plain header, hold the zero high half of the RIFF size.
    return {
        {"canonical 16-bit stereo, one minute", Head(2, 44100, 16) + canonicalData, true,
         Lines("2", "16", "44100", "0h:1m:0s:000ms"), 2646000, 2, 16},
        {"markers and format tag are not tested",
         "XXXX" + Head(2, 44100, 16).substr(4, 4) + "YYYYZZZZ" + Head(2, 44100, 16).substr(16) + canonicalData, true,
         Lines("2", "16", "44100", "0h:1m:0s:000ms"), 2646000, 2, 16},
        {"odd-sized chunk before data: its pad byte is skipped",
         Head(2, 44100, 16) + Chunk("LIST", 5, std::string("INFOx") + '\0') + Chunk("data", 8820), true,
         Lines("2", "16", "44100", "0h:0m:0s:050ms"), 2205, 2, 16},
        {"even-sized chunk before data",
         Head(1, 8000, 8) + Chunk("fact", 4, "abcd") + Chunk("data", 16000), true,
         Lines("1", "8", "8000", "0h:0m:2s:000ms"), 16000, 1, 8},
        {"no data chunk counts as -1: stereo 16-bit gives 0", Head(2, 44100, 16) + Chunk("LIST", 4, "abcd"), true,
         Lines("2", "16", "44100", "0h:0m:0s:000ms"), 0, 2, 16},
        {"no data chunk counts as -1: mono 8-bit gives -1", Head(1, 44100, 8), true,
         Lines("1", "8", "44100", "0h:0m:0s:000ms"), -1, 1, 8},
        {"chunk id is case-sensitive", Head(1, 44100, 8) + Chunk("DATA", 100), true,
         Lines("1", "8", "44100", "0h:0m:0s:000ms"), -1, 1, 8},
        // Sizes are unsigned and 64-bit: 2 GiB of data is 3 h 22 min, not a negative length.
        {"size of 2^31 is positive", Head(2, 44100, 16) + Chunk("data", 0x80000000u), true,
         Lines("2", "16", "44100", "3h:22m:53s:943ms"), 536870912, 2, 16},
        {"size of 2^32-2 is almost 4 GiB", Head(1, 44100, 8) + Chunk("data", 0xfffffffeu), true,
         Lines("1", "8", "44100", "27h:3m:11s:548ms"), 4294967294, 1, 8},
        // A streaming writer leaves 0xFFFFFFFF (or 0) and never comes back: the file's
        // length says how much data there is.
        {"streamed size 2^32-1 is taken from the file",
         Head(1, 8000, 8) + Chunk("data", 0xffffffffu, std::string(4000, '\x80')), true,
         Lines("1", "8", "8000", "0h:0m:0s:500ms"), 4000, 1, 8},
        {"streamed size 0 is taken from the file when the RIFF size is 0 too",
         Head(2, 8000, 16) + Chunk("data", 0, std::string(32000, '\0')), true,
         Lines("2", "16", "8000", "0h:0m:1s:000ms"), 8000, 2, 16},
        {"a real empty data chunk followed by another chunk stays empty",
         Riff(48) + Head(2, 8000, 16).substr(8) + Chunk("data", 0) + Chunk("LIST", 4, "abcd"), true,
         Lines("2", "16", "8000", "0h:0m:0s:000ms"), 0, 2, 16},
        // Broadcast WAV and files from editors put other chunks before the format.
        {"JUNK, bext and LIST before fmt",
         Riff(0) + "WAVE" + Chunk("JUNK", 28, std::string(28, '\x7f')) + Chunk("bext", 3, "abc") + std::string(1, '\0') +
             Chunk("LIST", 4, "INFO") + Fmt(6, 48000, 24) + Chunk("data", 6 * 3 * 48000 * 90),
         true, Lines("6", "24", "48000", "0h:1m:30s:000ms"), 48000 * 90, 6, 24},
        {"data before fmt", Riff(0) + "WAVE" + Chunk("data", 17640, std::string(17640, '\0')) + Fmt(2, 44100, 16),
         true, Lines("2", "16", "44100", "0h:0m:0s:100ms"), 4410, 2, 16},
        // RF64 and BW64 keep the sizes in a ds64 chunk: a 5.1 film track of 2 h 10 min.
        {"RF64 with a ds64 size past 4 GiB",
         std::string("RF64") + Le32(0xffffffffu) + "WAVE" + Ds64(uint64_t(6) * 3 * 48000 * 7800) + Fmt(6, 48000, 24) +
             Chunk("data", 0xffffffffu),
         true, Lines("6", "24", "48000", "2h:10m:0s:000ms"), int64_t(48000) * 7800, 6, 24},
        {"BW64 reads like RF64",
         std::string("BW64") + Le32(0xffffffffu) + "WAVE" + Ds64(uint64_t(2) * 2 * 44100 * 60) + Fmt(2, 44100, 16) +
             Chunk("data", 0xffffffffu),
         true, Lines("2", "16", "44100", "0h:1m:0s:000ms"), 2646000, 2, 16},
        // A ds64 size no file can have, before the format: the walk ends at it (no position
        // past it exists) and the fields where a plain header has the format say rate 0.
        {"a ds64 size of 2^63-1 before the format ends the walk",
         std::string("BW64") + Le32(0xffffffffu) + "WAVE" + Ds64(uint64_t(INT64_MAX)) + Chunk("data", 0xffffffffu) +
             Fmt(2, 44100, 16),
         false, kOldSummary},
        {"24 bits divide by 3 bytes", Head(2, 44100, 24) + canonicalData, true,
         Lines("2", "24", "44100", "0h:0m:40s:000ms"), 1764000, 2, 24},
        {"12 bits divide by 1 byte", Head(2, 44100, 12) + canonicalData, true,
         Lines("2", "12", "44100", "0h:2m:0s:000ms"), 5292000, 2, 12},
        {"256 channels shown in full, stored as 0", Head(256, 44100, 16) + Chunk("data", 256 * 2 * 44100), true,
         Lines("256", "16", "44100", "0h:0m:1s:000ms"), 44100, 0, 16},
        {"0 channels fail before the summary", Head(0, 44100, 16) + canonicalData, false, kOldSummary},
        {"4 bits fail before the summary", Head(2, 44100, 4) + canonicalData, false, kOldSummary},
        {"sample rate 0 fails before the summary", Head(2, 0, 16) + canonicalData, false, kOldSummary},
        {"35 bytes are too short", Head(2, 44100, 16).substr(0, 35), false, kOldSummary},
        {"exactly 36 bytes: no chunk after the format", Head(2, 44100, 16), true,
         Lines("2", "16", "44100", "0h:0m:0s:000ms"), 0, 2, 16},
    };
}

class WavInfoTest : public ::testing::TestWithParam<WavCase> {};

// In each failing row the summary is expected to keep its old line and the record its sentinel
// values: a failed inspection has no visible effect.
TEST_P(WavInfoTest, InspectsHeader)
{
    const WavCase& c = GetParam();
    fwtest::TempDir dir;
    const std::string path = dir.file("in.wav");
    fwtest::WriteFile(path, c.bytes);

    QStringList summary = kOldSummary;
    TVideo rec = Sentinel();
    const bool ok = ReadWavInfo(QString::fromStdString(path), summary, rec);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(summary, c.summary);
    // Returning here also keeps the code below from indexing the third summary line, which a
    // failed row does not have.
    if (!c.ok) {
        ExpectSameRecord(rec, Sentinel());
        return;
    }
    TVideo expected = Sentinel();
    expected.AudioFile = QString::fromStdString(path);
    expected.Channels = c.channels;
    // Taken from the expected summary rather than a column of its own: the text after the 12
    // characters of "SampleRate: ".
    expected.SampleRate = uint32_t(c.summary[2].mid(12).toUInt());
    expected.SampleCount = c.sampleCount;
    expected.BitsPerSample = c.bits;
    ExpectSameRecord(rec, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WavInfoTest, ::testing::ValuesIn(WavCases()),
                         [](const ::testing::TestParamInfo<WavCase>& info) {
                             // Punctuation and spaces become underscores because GoogleTest
                             // rejects them in test names. The cast matters since std::isalnum is
                             // undefined for negative char values.
                             std::string n;
                             for (char ch : std::string(info.param.name))
                                 n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

// Nothing is written to the folder, so the path cannot be opened; both outputs must come back as
// they went in.
TEST(WavInfo, MissingFileChangesNothing)
{
    fwtest::TempDir dir;
    QStringList summary = kOldSummary;
    TVideo rec = Sentinel();
    EXPECT_FALSE(ReadWavInfo(QString::fromStdString(dir.file("missing.wav")), summary, rec));
    EXPECT_EQ(summary, kOldSummary);
    ExpectSameRecord(rec, Sentinel());
}

TEST(WavInfo, FolderIsNotAFile)
{
    fwtest::TempDir dir;
    QStringList summary = kOldSummary;
    TVideo rec = Sentinel();
    EXPECT_FALSE(ReadWavInfo(QString::fromStdString(dir.path()), summary, rec));
    EXPECT_EQ(summary, kOldSummary);
}

TEST(WavInfo, DataSizeOfOpenFile)
{
    fwtest::TempDir dir;
    // A stored size is believed even if the body is absent, up to 0xfffffffe, which must come back
    // as 4294967294 and not as a negative number. Only 0xffffffff is replaced by what follows the
    // chunk header, here the 3 bytes of "abc".
    struct Case {
        std::string bytes;
        int64_t size;
    } cases[] = {
        {Head(2, 44100, 16) + Chunk("data", 1000), 1000},
        {Head(2, 44100, 16) + Chunk("LIST", 3, "abc") + std::string(1, '\0') + Chunk("data", 12), 12},
        {Head(2, 44100, 16) + Chunk("JUNK", 0) + Chunk("data", 7), 7},
        {Head(2, 44100, 16) + Chunk("LIST", 0xfffffff0u), -1},  // walks off the end
        {Head(2, 44100, 16) + Chunk("data", 0x7fffffffu), 0x7fffffff},
        {Head(2, 44100, 16) + Chunk("data", 0xfffffffeu), 0xfffffffeLL},
        {Head(2, 44100, 16) + Chunk("data", 0xffffffffu, "abc"), 3},  // streamed: the file's rest
        {Head(2, 44100, 16) + "dat", -1},
        {"RIFF", -1},
    };
    // The same file name is reused, and the QFile lives inside the loop body, so it is closed
    // before the next row writes the file again.
    for (const Case& c : cases) {
        const std::string path = dir.file("size.wav");
        fwtest::WriteFile(path, c.bytes);
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(GetWavDataSize(f), c.size) << c.bytes.size() << " bytes";
    }
}

TEST(FormatDuration, Texts)
{
    // The parts add up with their signs: -3725.25 is -3600 - 120 - 5 - 0.25. Milliseconds have
    // three digits besides the sign, hence -007.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {60.0, "0h:1m:0s:000ms"},
        {3725.5, "1h:2m:5s:500ms"},
        {90000.0, "25h:0m:0s:000ms"},
        {0.0, "0h:0m:0s:000ms"},
        {0.05, "0h:0m:0s:050ms"},
        {59.9999, "0h:0m:59s:999ms"},  // truncated, not rounded
        {-1.5, "0h:0m:-1s:-500ms"},
        {-3725.25, "-1h:-2m:-5s:-250ms"},
        {-0.007, "0h:0m:0s:-007ms"},
        {359999.0, "99h:59m:59s:000ms"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

// The renderer writes RF64 past 4 GiB; what it writes must read back as the same length.
TEST(WavInfo, ReadsTheRenderersOwnHeaders)
{
    fwtest::TempDir dir;
    // The first two rows exceed 32-bit sizes: 518400000 frames of 18 bytes are 9331200000 bytes,
    // and 1036800000 frames of 8 bytes are 8294400000. The other two stay far below, at 10584000
    // and 768000 bytes.
    const struct {
        int channels, sampleType;
        int64_t frames;
    } cases[] = {
        {6, avs::SAMPLE_INT24, int64_t(48000) * 3 * 3600},  // 3 h of 5.1, 24-bit: RF64
        {2, avs::SAMPLE_FLOAT, int64_t(48000) * 6 * 3600},  // float with a fact chunk: RF64
        {2, avs::SAMPLE_INT16, 44100 * 60},                 // plain RIFF
        {8, avs::SAMPLE_INT16, 48000},                      // extensible RIFF
    };
    for (const auto& c : cases) {
        avs::VideoInfo vi;
        vi.audio_samples_per_second = 48000;
        // The frame count doubles as the key for the rate: a new row with exactly 2646000 frames
        // would also run at 44100 Hz.
        if (c.frames == 44100 * 60) vi.audio_samples_per_second = 44100;
        vi.nchannels = c.channels;
        vi.sample_type = c.sampleType;
        const avs::WavHeader h = avs::MakeWavHeader(vi, c.frames);
        const std::string path = dir.file("rendered.wav");
        fwtest::WriteFile(path, h.bytes);  // the header alone: the inspection reads no samples
        QStringList summary;
        TVideo rec;
        // Stops the test on failure, as the checks below would otherwise compare a record that was
        // never filled.
        ASSERT_TRUE(ReadWavInfo(QString::fromStdString(path), summary, rec)) << c.frames;
        EXPECT_EQ(rec.SampleCount, c.frames);
        // The casts make a mismatch print as numbers; an 8-bit field would be shown as a
        // character.
        EXPECT_EQ(int(rec.Channels), c.channels);
        EXPECT_EQ(int(rec.SampleRate), vi.audio_samples_per_second);
        EXPECT_EQ(int(rec.BitsPerSample), vi.BytesPerChannelSample() * 8);
        // The expected text comes from FormatDuration itself, so this checks the length passed to
        // it, not the format. value(3) yields an empty string if the line is missing, which fails
        // the comparison instead of reading out of range.
        EXPECT_EQ(summary.value(3), QStringLiteral("Dauer: ") +
                                        FormatDuration(double(c.frames) / vi.audio_samples_per_second));
    }
}

}  // namespace
