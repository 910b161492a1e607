// WAV inspection and the duration text.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "media/duration.h"
#include "media/wavinfo.h"
#include "support/testutil.h"

namespace {

// Tests the WAV header inspection by assembling small files byte by byte, writing them to a
// temporary folder and comparing the returned flag, the summary lines and the filled record with
// expected values. The builders at the top feed a table of cases that drives one parameterized
// test, where a sentinel record and an old summary line show what a call left alone. Further tests
// cover a missing file, a folder, the data size lookup on a file the caller has opened, and the
// duration text. Data sizes are expected as signed 32-bit values, with -1 where no data chunk
// turns up.
void Put16(std::string& s, uint32_t v)
{
    s.push_back(char(v & 0xff));
    s.push_back(char((v >> 8) & 0xff));
}
// The low half goes first, so the whole value is little-endian as RIFF wants it, whatever the
// machine's byte order: 44100 is 0xAC44 and comes out as 44 AC 00 00.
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
    s += "WAVEfmt ";
    Put32(s, 16);
    Put16(s, 1);
    Put16(s, channels);
    Put32(s, rate);
    // The division drops the remainder: 16-bit stereo at 44100 Hz gives 176400 bytes per second
    // and blocks of 4, 12 bits count as 1 byte, and 4 bits as 0, which makes both fields 0.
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
    // No pad byte is added. RIFF chunks start at even offsets, so a row with an odd-sized body
    // that is followed by another chunk appends the '\0' itself.
    return s + body;
}

// A record whose every field differs from what an inspection would store.
TVideo Sentinel()
{
    TVideo r;
    r.AudioFile = QStringLiteral("earlier.wav");
    // The video fields, both frame rates, the frame count and the stream must survive a successful
    // inspection too: the expected record starts as a copy of this one and replaces just the five
    // audio fields.
    r.VideoFile = QStringLiteral("earlier.avi");
    r.Width = 720;
    r.Height = 576;
    r.SourceFps = 25.0;
    r.Fps = 25.0;
    r.FrameCount = 99;
    r.Channels = 7;
    r.SampleRate = 1234;
    r.SampleCount = 5678;
    r.BitsPerSample = 9;
    r.Stream = 0;
    return r;
}

// A new field of TVideo has to be added here and in Sentinel(), or a change to it goes unnoticed.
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

// The last three members are compared only when `ok` is true, so failing rows end after the
// summary and leave them at their defaults.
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

// Without a duration the list has three lines, which is what remains when the inspection stops at
// a sample rate of 0.
QStringList Lines(const char* ch, const char* bits, const char* rate, const char* duration = nullptr)
{
    QStringList l = {QStringLiteral("Channels: ") + ch, QStringLiteral("Bits: ") + bits,
                     QStringLiteral("SampleRate: ") + rate};
    if (duration) l << QStringLiteral("Dauer: ") + duration;
    return l;
}

std::vector<WavCase> WavCases()
{
    // Frames are the data size divided by channels * (bits / 8), and seconds are frames divided by
    // the rate: 10584000 / 4 = 2646000 frames, / 44100 = 60 s. With 24 bits a frame has 6 bytes,
    // giving 1764000 frames and 40 s.
    const std::string canonicalData = Chunk("data", 10584000);
    // A missing data chunk enters the same division as -1, which truncates to 0 for 4-byte frames
    // and stays -1 for 1-byte frames. A stored 2^31 is read as -2147483648, giving -536870912
    // frames. 256 channels wrap to 0 in the 8-bit record field, while the frame count still uses
    // 256: 22579200 / 512 = 44100.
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
        {"size of 2^31 comes out negative", Head(2, 44100, 16) + Chunk("data", 0x80000000u), true,
         Lines("2", "16", "44100", "-3h:-22m:-53s:-943ms"), -536870912, 2, 16},
        {"size of 2^32-1 is -1", Head(1, 44100, 8) + Chunk("data", 0xffffffffu), true,
         Lines("1", "8", "44100", "0h:0m:0s:000ms"), -1, 1, 8},
        {"24 bits divide by 3 bytes", Head(2, 44100, 24) + canonicalData, true,
         Lines("2", "24", "44100", "0h:0m:40s:000ms"), 1764000, 2, 24},
        {"12 bits divide by 1 byte", Head(2, 44100, 12) + canonicalData, true,
         Lines("2", "12", "44100", "0h:2m:0s:000ms"), 5292000, 2, 12},
        {"256 channels shown in full, stored as 0", Head(256, 44100, 16) + Chunk("data", 256 * 2 * 44100), true,
         Lines("256", "16", "44100", "0h:0m:1s:000ms"), 44100, 0, 16},
        {"0 channels fail before the summary", Head(0, 44100, 16) + canonicalData, false, kOldSummary},
        {"4 bits fail before the summary", Head(2, 44100, 4) + canonicalData, false, kOldSummary},
        {"sample rate 0 fails with three lines", Head(2, 0, 16) + canonicalData, false, Lines("2", "16", "0")},
        {"35 bytes are too short", Head(2, 44100, 16).substr(0, 35), false, kOldSummary},
        {"exactly 36 bytes: no chunk after the format", Head(2, 44100, 16), true,
         Lines("2", "16", "44100", "0h:0m:0s:000ms"), 0, 2, 16},
    };
}

class WavInfoTest : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavInfoTest, InspectsHeader)
{
    const WavCase& c = GetParam();
    fwtest::TempDir dir;
    const std::string path = dir.file("in.wav");
    fwtest::WriteFile(path, c.bytes);

    // The old line appears in no successful expectation, so these rows also prove that the summary
    // is replaced, not appended to.
    QStringList summary = kOldSummary;
    TVideo rec = Sentinel();
    const bool ok = ReadWavInfo(QString::fromStdString(path), summary, rec);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(summary, c.summary);
    // A failure may already have rewritten the summary, as with rate 0, but the record must be
    // untouched.
    if (!c.ok) {
        ExpectSameRecord(rec, Sentinel());
        return;
    }
    TVideo expected = Sentinel();
    expected.AudioFile = QString::fromStdString(path);
    expected.Channels = c.channels;
    // "SampleRate: " is 12 characters long, so the rest of the third line is the rate.
    expected.SampleRate = uint32_t(c.summary[2].mid(12).toUInt());
    expected.SampleCount = c.sampleCount;
    expected.BitsPerSample = c.bits;
    ExpectSameRecord(rec, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WavInfoTest, ::testing::ValuesIn(WavCases()),
                         [](const ::testing::TestParamInfo<WavCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs unique names, so two case names must differ in more than
                             // punctuation.
                             std::string n;
                             for (char ch : std::string(info.param.name))
                                 n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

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
    // The expected size is signed: 0xfffffffe comes back as -2. Three leftover bytes such as "dat"
    // cannot form a chunk header and count as no data chunk.
    struct Case {
        std::string bytes;
        int32_t size;
    } cases[] = {
        {Head(2, 44100, 16) + Chunk("data", 1000), 1000},
        {Head(2, 44100, 16) + Chunk("LIST", 3, "abc") + std::string(1, '\0') + Chunk("data", 12), 12},
        {Head(2, 44100, 16) + Chunk("JUNK", 0) + Chunk("data", 7), 7},
        {Head(2, 44100, 16) + Chunk("LIST", 0xfffffff0u), -1},  // walks off the end
        {Head(2, 44100, 16) + Chunk("data", 0x7fffffffu), 0x7fffffff},
        {Head(2, 44100, 16) + Chunk("data", 0xfffffffeu), -2},
        {Head(2, 44100, 16) + "dat", -1},
        {"RIFF", -1},
    };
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
    // Each part is truncated toward zero and carries its own sign, so -1.5 s has a minus on
    // seconds and milliseconds but none on the zero hours and minutes. Hours do not roll over into
    // days: 90000 / 3600 = 25.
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

}  // namespace
