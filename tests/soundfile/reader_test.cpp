// The sound file reader: what it says of each stored form (WAV, WAVE_FORMAT_EXTENSIBLE, RF64,
// W64 at every depth and channel count; the big-endian and compressed forms beside them), the
// samples it gives raw and converted, files cut off inside their data, and what it refuses
// without blocking or leaking a descriptor.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "soundfile/reader.h"
#include "support/testutil.h"

namespace {

using soundfile::Encoding;
using soundfile::Failure;
using soundfile::Reader;

constexpr int kRate = 22050;
constexpr int64_t kFrames = 300;

int BitsOf(Encoding e)
{
    switch (e) {
    case Encoding::Unsigned8:
    case Encoding::Signed8: return 8;
    case Encoding::Int16: return 16;
    case Encoding::Int24: return 24;
    default: return 32;
    }
}

bool IsFloat(Encoding e) { return e == Encoding::Float || e == Encoding::Double; }

// The value of frame i, channel ch: a signed integer within the depth, or a float that the
// stored type holds exactly (a double that no float holds, for Double).
double Sample(Encoding e, int64_t i, int ch)
{
    if (e == Encoding::Float) return double(i - 150) / 64.0 + ch / 8.0;
    if (e == Encoding::Double) return double(i - 150) / 3.0 + ch / 7.0;
    const int64_t range = int64_t(1) << BitsOf(e);
    return double((i * 7919 + ch * 104729) % range - range / 2);
}

// The value as ReadDoubles gives it: integers divided by full scale, floats as stored.
double Normalised(Encoding e, int64_t i, int ch)
{
    const double v = Sample(e, i, ch);
    return IsFloat(e) ? v : v / double(int64_t(1) << (BitsOf(e) - 1));
}

// Writes kFrames frames of Sample() through libsndfile in `format`.
void Write(const std::string& path, int format, Encoding e, int channels)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    const size_t n = size_t(kFrames) * size_t(channels);
    if (IsFloat(e)) {
        std::vector<double> buf(n);
        for (size_t k = 0; k < n; ++k) buf[k] = Sample(e, int64_t(k) / channels, int(k % size_t(channels)));
        EXPECT_EQ(sf_writef_double(f, buf.data(), kFrames), kFrames);
    } else {
        // libsndfile takes integers left-aligned in 32 bits.
        std::vector<int> buf(n);
        for (size_t k = 0; k < n; ++k)
            buf[k] = int(uint32_t(int64_t(Sample(e, int64_t(k) / channels, int(k % size_t(channels))))
                                  << (32 - BitsOf(e))));
        EXPECT_EQ(sf_writef_int(f, buf.data(), kFrames), kFrames);
    }
    sf_close(f);
}

// One stored sample of a plain file, decoded from its little-endian bytes.
double StoredValue(Encoding e, const uint8_t* p)
{
    switch (e) {
    case Encoding::Unsigned8: return double(int(p[0]) - 128);
    case Encoding::Int16: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case Encoding::Int24: return double(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8);
    case Encoding::Int32: { int32_t v; std::memcpy(&v, p, 4); return v; }
    case Encoding::Float: { float v; std::memcpy(&v, p, 4); return v; }
    default: { double v; std::memcpy(&v, p, 8); return v; }
    }
}

int StoredBytes(Encoding e)
{
    switch (e) {
    case Encoding::Unsigned8: return 1;
    case Encoding::Int16: return 2;
    case Encoding::Int24: return 3;
    case Encoding::Double: return 8;
    default: return 4;
    }
}

int OpenDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(SoundfileReader, ReadsEveryWavFamilyFormSampleExact)
{
    fwtest::TempDir dir;
    const struct {
        const char* name;
        int container;
    } containers[] = {{"WAV", SF_FORMAT_WAV}, {"WAVEX", SF_FORMAT_WAVEX}, {"RF64", SF_FORMAT_RF64}, {"W64", SF_FORMAT_W64}};
    const struct {
        int subtype;
        Encoding encoding;
    } encodings[] = {
        {SF_FORMAT_PCM_U8, Encoding::Unsigned8}, {SF_FORMAT_PCM_16, Encoding::Int16}, {SF_FORMAT_PCM_24, Encoding::Int24},
        {SF_FORMAT_PCM_32, Encoding::Int32},     {SF_FORMAT_FLOAT, Encoding::Float},  {SF_FORMAT_DOUBLE, Encoding::Double},
    };
    for (const auto& c : containers)
        for (const auto& e : encodings)
            for (int channels : {1, 2, 6}) {
                SCOPED_TRACE(std::string(c.name) + " subtype " + std::to_string(e.subtype) + ", " +
                             std::to_string(channels) + " channels");
                const std::string path = dir.file("f.wav");
                Write(path, c.container | e.subtype, e.encoding, channels);
                soundfile::OpenError why;
                Reader r = Reader::Open(path, &why);
                ASSERT_TRUE(r) << why.reason;
                EXPECT_EQ(why.kind, Failure::None);
                const soundfile::Format& f = r.format();
                EXPECT_EQ(f.channels, channels);
                EXPECT_EQ(f.rate, kRate);
                EXPECT_EQ(f.frames, kFrames);
                EXPECT_EQ(f.encoding, e.encoding);
                ASSERT_TRUE(f.plain);

                // Raw: every stored byte, asked for more than there is.
                const int bytes = StoredBytes(e.encoding);
                std::vector<uint8_t> raw(size_t(kFrames + 10) * size_t(channels) * size_t(bytes));
                ASSERT_EQ(r.ReadRaw(raw.data(), kFrames + 10), kFrames);
                std::vector<uint8_t> past(size_t(channels) * size_t(bytes));
                EXPECT_EQ(r.ReadRaw(past.data(), 1), 0);
                for (int64_t i = 0; i < kFrames; ++i)
                    for (int ch = 0; ch < channels; ++ch) {
                        const size_t at = (size_t(i) * size_t(channels) + size_t(ch)) * size_t(bytes);
                        ASSERT_EQ(StoredValue(e.encoding, raw.data() + at), Sample(e.encoding, i, ch))
                            << "frame " << i << " channel " << ch;
                    }

                // Converted, from a position in the middle.
                ASSERT_TRUE(r.Seek(137));
                std::vector<double> d(size_t(50) * size_t(channels));
                ASSERT_EQ(r.ReadDoubles(d.data(), 50), 50);
                for (int64_t i = 0; i < 50; ++i)
                    for (int ch = 0; ch < channels; ++ch)
                        ASSERT_EQ(d[size_t(i) * size_t(channels) + size_t(ch)], Normalised(e.encoding, 137 + i, ch))
                            << "frame " << 137 + i << " channel " << ch;
                EXPECT_FALSE(r.Failed());
            }
}

// Byte-swapped and compressed data are no engine samples as stored: they are read converted.
TEST(SoundfileReader, OtherFormsAreReadConvertedNotRaw)
{
    fwtest::TempDir dir;
    const struct {
        const char* name;
        int format;
        Encoding encoding;
        bool values;  // the samples come back exactly (not for the lossy mu-law)
    } cases[] = {
        {"big-endian WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, Encoding::Int16, true},
        {"big-endian float WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT | SF_ENDIAN_BIG, Encoding::Float, true},
        {"AIFF 8-bit", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, Encoding::Signed8, true},
        {"AIFF 24-bit", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, Encoding::Int24, true},
        {"FLAC 16-bit", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, Encoding::Int16, true},
        {"mu-law WAV", SF_FORMAT_WAV | SF_FORMAT_ULAW, Encoding::Other, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("f.snd");
        const Encoding written = c.values ? c.encoding : Encoding::Int16;
        Write(path, c.format, written, 2);
        Reader r = Reader::Open(path, nullptr);
        ASSERT_TRUE(r);
        EXPECT_EQ(r.format().encoding, c.encoding);
        EXPECT_EQ(r.format().frames, kFrames);
        EXPECT_FALSE(r.format().plain);
        uint8_t byte = 0;
        EXPECT_EQ(r.ReadRaw(&byte, 1), 0);
        if (!c.values) continue;
        std::vector<double> d(size_t(kFrames) * 2);
        ASSERT_EQ(r.ReadDoubles(d.data(), kFrames), kFrames);
        for (int64_t i = 0; i < kFrames; ++i)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(d[size_t(i) * 2 + size_t(ch)], Normalised(c.encoding, i, ch)) << "frame " << i;
    }
}

// A file cut off inside its data holds the whole frames before the cut; a read there ends
// short without an error, and one that starts inside the cut frame gives nothing.
TEST(SoundfileReader, AFileCutOffInsideItsDataHoldsItsWholeFrames)
{
    fwtest::TempDir dir;
    for (int container : {SF_FORMAT_WAV, SF_FORMAT_RF64, SF_FORMAT_W64}) {
        SCOPED_TRACE(container);
        const std::string path = dir.file("cut.wav");
        Write(path, container | SF_FORMAT_PCM_16, Encoding::Int16, 2);
        const auto size = std::filesystem::file_size(path);
        const auto header = size - uintmax_t(kFrames) * 4;
        std::filesystem::resize_file(path, header + 200 * 4 + 2);  // half of frame 200 is left

        Reader r = Reader::Open(path, nullptr);
        ASSERT_TRUE(r);
        EXPECT_EQ(r.format().frames, 200);
        for (bool raw : {true, false}) {
            ASSERT_TRUE(r.Seek(150));
            std::vector<int16_t> s(200 * 2);
            const int64_t got = raw ? r.ReadRaw(s.data(), 100) : r.ReadShorts(s.data(), 100);
            ASSERT_EQ(got, 50);
            for (int64_t i = 0; i < 50; ++i)
                ASSERT_EQ(s[size_t(i) * 2 + 1], Sample(Encoding::Int16, 150 + i, 1)) << "frame " << 150 + i;
            EXPECT_EQ(raw ? r.ReadRaw(s.data(), 1) : r.ReadShorts(s.data(), 1), 0);
            EXPECT_FALSE(r.Failed());
        }
    }
}

// A FLAC stream written without its length (as through a pipe: the count in its header is 0)
// holds the frames it holds, not libsndfile's "unknown", and reads from its start after that.
TEST(SoundfileReader, AStreamWithoutItsLengthIsCounted)
{
    fwtest::TempDir dir;
    const std::string path = dir.file("piped.flac");
    Write(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, Encoding::Int16, 2);
    std::string bytes = fwtest::ReadFile(path);
    // STREAMINFO follows "fLaC" and its block header; its 64 bits from byte 10 on end in the
    // 36-bit sample count.
    ASSERT_EQ(bytes.compare(0, 4, "fLaC"), 0);
    const size_t at = 8 + 10;
    uint64_t word = 0;
    for (size_t i = 0; i < 8; ++i) word = word << 8 | uint8_t(bytes[at + i]);
    word &= ~((uint64_t(1) << 36) - 1);
    for (size_t i = 0; i < 8; ++i) bytes[at + i] = char(uint8_t(word >> (56 - 8 * i)));
    fwtest::WriteFile(path, bytes);

    Reader r = Reader::Open(path, nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.format().frames, kFrames);
    std::vector<int16_t> s(size_t(kFrames) * 2);
    ASSERT_EQ(r.ReadShorts(s.data(), kFrames), kFrames);
    for (int64_t i = 0; i < kFrames; ++i) ASSERT_EQ(s[size_t(i) * 2], Sample(Encoding::Int16, i, 0)) << "frame " << i;
}

// Only a regular file is read, recognised by what it holds: nothing blocks, nothing is
// guessed from a name, and no failure keeps a descriptor open.
TEST(SoundfileReader, RefusesWhatIsNoSoundFileWithItsReason)
{
    fwtest::TempDir dir;
    const std::string good = dir.file("good.wav");
    Write(good, SF_FORMAT_WAV | SF_FORMAT_PCM_16, Encoding::Int16, 1);
    const std::string fifo = dir.file("fifo.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fwtest::WriteFile(dir.file("text.wav"), "this is no sound file\r\n");
    fwtest::WriteFile(dir.file("empty.wav"), "");
    // libsndfile opened by name takes a headerless .au as 8 kHz mu-law.
    fwtest::WriteFile(dir.file("noise.au"), std::string(4000, 'x'));
    fwtest::WriteFile(dir.file("header.wav"), fwtest::ReadFile(good).substr(0, 30));
    ASSERT_EQ(::symlink(good.c_str(), dir.file("link.wav").c_str()), 0);
    ASSERT_EQ(::symlink(fifo.c_str(), dir.file("fifolink.wav").c_str()), 0);
    const struct {
        std::string path;
        Failure kind;
        const char* reason;  // the start of the reason; nullptr: any, but not empty
    } cases[] = {
        {dir.file("missing.wav"), Failure::CannotOpen, "No such file or directory"},
        {dir.path(), Failure::NotRegularFile, ""},
        {fifo, Failure::NotRegularFile, ""},
        {dir.file("fifolink.wav"), Failure::NotRegularFile, ""},
        {"/dev/zero", Failure::NotRegularFile, ""},
        {"/dev/null", Failure::NotRegularFile, ""},
        {dir.file("text.wav"), Failure::NotSound, nullptr},
        {dir.file("empty.wav"), Failure::NotSound, nullptr},
        {dir.file("noise.au"), Failure::NotSound, nullptr},
        {dir.file("header.wav"), Failure::NotSound, nullptr},
        {dir.file("link.wav"), Failure::None, ""},
    };
    const int before = OpenDescriptors();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        soundfile::OpenError why{Failure::NoAudio, "left over"};
        const Reader r = Reader::Open(c.path, &why);
        EXPECT_EQ(bool(r), c.kind == Failure::None);
        EXPECT_EQ(why.kind, c.kind);
        if (c.reason)
            EXPECT_EQ(why.reason, c.reason);
        else
            EXPECT_FALSE(why.reason.empty());
        EXPECT_EQ(r.format().channels, c.kind == Failure::None ? 1 : 0);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

// One owner: a moved-from reader is closed, and the descriptor goes with the last owner.
TEST(SoundfileReader, MovingHandsOverTheFile)
{
    fwtest::TempDir dir;
    Write(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, Encoding::Int16, 2);
    Write(dir.file("b.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, Encoding::Int24, 1);
    const int before = OpenDescriptors();
    {
        Reader a = Reader::Open(dir.file("a.wav"), nullptr);
        Reader b = Reader::Open(dir.file("b.wav"), nullptr);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(OpenDescriptors(), before + 2);
        Reader c(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(a.format().channels, 0);
        ASSERT_TRUE(c);
        c = std::move(b);  // a.wav is closed here
        EXPECT_FALSE(b);
        EXPECT_EQ(OpenDescriptors(), before + 1);
        EXPECT_EQ(c.format().encoding, Encoding::Int24);
        std::vector<int32_t> s(3);
        ASSERT_TRUE(c.Seek(10));
        ASSERT_EQ(c.ReadInts(s.data(), 3), 3);
        EXPECT_EQ(s[2], int32_t(uint32_t(int32_t(Sample(Encoding::Int24, 12, 0))) << 8));
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
