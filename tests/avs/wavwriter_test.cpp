// WAV headers of the renderer's stream: exact bytes for each format family, and RF64 for
// lengths beyond what a RIFF header can count.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "avs/filters/wavwriter.h"

namespace {

using avs::MakeWavHeader;
using avs::VideoInfo;

// Sets only the three audio fields and leaves the others as VideoInfo's constructor made them. All
// parameters are plain ints, so a rate and a channel count passed in the wrong order still
// compile.
VideoInfo Audio(int rate, int channels, int sampleType)
{
    VideoInfo vi;
    vi.audio_samples_per_second = rate;
    vi.nchannels = channels;
    vi.sample_type = sampleType;
    return vi;
}

// Reads a little-endian value, lowest byte first: C4 0F 00 00 gives 0x0FC4, 4036. Each char goes
// through uint8_t because a signed char of 0x80 or more would sign-extend and set all the higher
// bits. The caller must keep at + 3 inside the string.
uint32_t U32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}
uint16_t U16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }
// The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
uint64_t U64(const std::string& s, size_t at) { return U32(s, at) | uint64_t(U32(s, at + 4)) << 32; }

// Spaces go between bytes and not after the last, so an expected string split over several
// literals needs its trailing space on every piece but the last.
std::string Hex(const std::string& s)
{
    // The loop variable is unsigned so that c >> 4 stays within 0 to 15 as an index here.
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(WavHeader, PcmStereo16IsTheCanonical44Bytes)
{
    // 1000 frames of 48 kHz 16-bit stereo: 4000 data bytes.
    const auto h = MakeWavHeader(Audio(48000, 2, avs::SAMPLE_INT16), 1000);
    // Comparing the whole string also catches extra or missing bytes. Sizes are little-endian:
    // 4036 is 0x0FC4, stored as C4 0F 00 00, and 192000 is 0x2EE00, stored as 00 EE 02 00.
    EXPECT_EQ(Hex(h.bytes),
              "52 49 46 46 C4 0F 00 00 57 41 56 45 "        // RIFF, 36 + 4000, WAVE
              "66 6D 74 20 10 00 00 00 01 00 02 00 "        // fmt, 16, PCM, 2 channels
              "80 BB 00 00 00 EE 02 00 04 00 10 00 "        // 48000, 192000 B/s, align 4, 16 bit
              "64 61 74 61 A0 0F 00 00");                   // data, 4000
    EXPECT_EQ(h.dataBytes, 4000u);
    EXPECT_FALSE(h.padByte);
    EXPECT_FALSE(h.rf64);
}

TEST(WavHeader, IntegerWidthsAndFloat)
{
    // align is the size of one frame over all channels, so frames * align is the data size the
    // loop expects, and pad must be true exactly when that product is odd.
    struct Case {
        int sampleType, channels;
        int64_t frames;
        uint16_t format, bits, align;
        uint32_t fmtSize;
        bool fact, pad;
    };
    // Three mono 24-bit frames make 9 bytes and need a pad; five stereo ones make 30 and do not.
    // The last row has no frames at all and must still give a full header with a data size of 0.
    const Case cases[] = {
        {avs::SAMPLE_INT8, 1, 11, 1, 8, 1, 16, false, true},    // odd data: pad byte
        {avs::SAMPLE_INT16, 1, 10, 1, 16, 2, 16, false, false},
        {avs::SAMPLE_INT24, 1, 3, 1, 24, 3, 16, false, true},
        {avs::SAMPLE_INT24, 2, 5, 1, 24, 6, 16, false, false},
        {avs::SAMPLE_INT32, 2, 7, 1, 32, 8, 16, false, false},
        {avs::SAMPLE_FLOAT, 2, 9, 3, 32, 8, 18, true, false},   // cbSize and fact
        {avs::SAMPLE_FLOAT, 1, 0, 3, 32, 4, 18, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.sampleType) + " channels " + std::to_string(c.channels));
        const auto h = MakeWavHeader(Audio(44100, c.channels, c.sampleType), c.frames);
        const std::string& s = h.bytes;
        const uint64_t data = uint64_t(c.frames) * c.align;
        EXPECT_EQ(s.substr(0, 4), "RIFF");
        EXPECT_EQ(s.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(U32(s, 16), c.fmtSize);
        EXPECT_EQ(U16(s, 20), c.format);
        EXPECT_EQ(U16(s, 22), c.channels);
        EXPECT_EQ(U32(s, 24), 44100u);
        EXPECT_EQ(U32(s, 28), 44100u * c.align);
        EXPECT_EQ(U16(s, 32), c.align);
        EXPECT_EQ(U16(s, 34), c.bits);
        // The fmt fields start at 20, after 12 bytes of RIFF header and 8 of chunk header. The
        // next chunk is therefore at 36 for PCM and at 38 for float, where the fact chunk moves
        // data on to 50.
        size_t at = 20 + c.fmtSize;
        if (c.fmtSize == 18) {
            EXPECT_EQ(U16(s, 36), 0);  // cbSize
        }
        if (c.fact) {
            EXPECT_EQ(s.substr(at, 4), "fact");
            EXPECT_EQ(U32(s, at + 4), 4u);
            // fact counts frames, not samples of every channel: 9 for the stereo float row, not
            // 18.
            EXPECT_EQ(U32(s, at + 8), uint32_t(c.frames));
            at += 12;
        }
        EXPECT_EQ(s.substr(at, 4), "data");
        EXPECT_EQ(U32(s, at + 4), data);
        EXPECT_EQ(s.size(), at + 8);
        EXPECT_EQ(h.dataBytes, data);
        // The pad is only flagged: it is in neither dataBytes nor the data chunk's size. The 8-bit
        // row has 11 data bytes but a RIFF size of 44 - 8 + 11 + 1 = 48.
        EXPECT_EQ(h.padByte, c.pad);
        // The RIFF size counts everything after its own field, the pad byte included.
        EXPECT_EQ(U32(s, 4), s.size() - 8 + data + (c.pad ? 1 : 0));
    }
}

TEST(WavHeader, MoreThanTwoChannelsAreExtensible)
{
    struct Case {
        int sampleType, channels;
        uint32_t mask;
        uint16_t subformat;
    };
    // Each nonzero mask has one bit set per channel: 0x63F has bits 0 to 5, 9 and 10, which makes
    // eight.
    const Case cases[] = {
        {avs::SAMPLE_INT16, 3, 0x7, 1},
        {avs::SAMPLE_INT24, 6, 0x3F, 1},
        {avs::SAMPLE_FLOAT, 6, 0x3F, 3},
        {avs::SAMPLE_INT16, 8, 0x63F, 1},
        {avs::SAMPLE_INT16, 12, 0, 1},  // no standard layout: positions unassigned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels");
        const auto h = MakeWavHeader(Audio(48000, c.channels, c.sampleType), 100);
        const std::string& s = h.bytes;
        // Any type not named here counts as 4 bytes, so a row with 8-bit samples would need its
        // own branch.
        const int bytes = c.sampleType == avs::SAMPLE_INT24 ? 3 : c.sampleType == avs::SAMPLE_INT16 ? 2 : 4;
        EXPECT_EQ(U32(s, 16), 40u);
        EXPECT_EQ(U16(s, 20), 0xFFFE);
        EXPECT_EQ(U16(s, 22), c.channels);
        EXPECT_EQ(U16(s, 32), bytes * c.channels);
        EXPECT_EQ(U16(s, 34), bytes * 8);
        EXPECT_EQ(U16(s, 36), 22);         // cbSize
        EXPECT_EQ(U16(s, 38), bytes * 8);  // valid bits
        EXPECT_EQ(U32(s, 40), c.mask);
        // KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT
        EXPECT_EQ(Hex(s.substr(44, 16)), Hex(std::string(1, char(c.subformat))) +
                                             " 00 00 00 00 00 10 00 80 00 00 AA 00 38 9B 71");
        // Without fact, data follows at 12 + 8 + 40 = 60; the 12-byte fact chunk of the float row
        // moves it to 72.
        const size_t data = c.sampleType == avs::SAMPLE_FLOAT ? 72 : 60;
        if (c.sampleType == avs::SAMPLE_FLOAT) {
            EXPECT_EQ(s.substr(60, 4), "fact");
        }
        EXPECT_EQ(s.substr(data, 4), "data");
        EXPECT_EQ(U32(s, data + 4), 100u * bytes * c.channels);
    }
}

TEST(WavHeader, SizesBeyond32BitsGiveRf64)
{
    // Three hours of 8-channel 96 kHz float: about 33 GB, nothing written but the header.
    const int64_t frames = int64_t(3) * 3600 * 96000;
    const auto h = MakeWavHeader(Audio(96000, 8, avs::SAMPLE_FLOAT), frames);
    const std::string& s = h.bytes;
    const uint64_t data = uint64_t(frames) * 32;
    // Fatal on failure, because the fixed offsets below hold only with a ds64 chunk between WAVE
    // and fmt.
    ASSERT_TRUE(h.rf64);
    EXPECT_EQ(h.dataBytes, data);
    EXPECT_EQ(s.substr(0, 4), "RF64");
    EXPECT_EQ(U32(s, 4), 0xFFFFFFFFu);
    EXPECT_EQ(s.substr(8, 4), "WAVE");
    EXPECT_EQ(s.substr(12, 4), "ds64");
    // Three 64-bit sizes and a 32-bit table length: 28 bytes from offset 20, which puts fmt at 48.
    EXPECT_EQ(U32(s, 16), 28u);
    EXPECT_EQ(U64(s, 28), data);                   // data size
    EXPECT_EQ(U64(s, 36), uint64_t(frames));       // sample count
    EXPECT_EQ(U32(s, 44), 0u);                     // no table
    EXPECT_EQ(s.substr(48, 4), "fmt ");
    // The header ends with the data chunk's id and size, so both are found from the end whatever
    // fmt and fact take up.
    EXPECT_EQ(s.substr(s.size() - 8, 4), "data");
    EXPECT_EQ(U32(s, s.size() - 4), 0xFFFFFFFFu);
    EXPECT_EQ(U64(s, 20), s.size() - 8 + data);    // RIFF size
    const size_t fact = s.find("fact");
    ASSERT_NE(fact, std::string::npos);
    // The 1,036,800,000 frames would fit in 32 bits, yet fact holds the all-ones marker too; the
    // real count is in ds64.
    EXPECT_EQ(U32(s, fact + 8), 0xFFFFFFFFu);
}

TEST(WavHeader, TheLastSizeThatFitsStaysRiff)
{
    // 16-bit mono: RIFF size = 36 + data. The largest even data size with 36 + data <= 2^32-1
    // is 0xFFFFFFDA; one more frame needs RF64.
    const VideoInfo vi = Audio(48000, 1, avs::SAMPLE_INT16);
    // This gives 2147483629 frames and a RIFF size of 0xFFFFFFFE. One more frame brings it to 2^32
    // while the data size alone, 0xFFFFFFDC, still fits, so it is the RIFF size that decides.
    const int64_t fits = (0xFFFFFFFFLL - 36) / 2;
    const auto a = MakeWavHeader(vi, fits);
    EXPECT_FALSE(a.rf64);
    EXPECT_EQ(U32(a.bytes, 4), 36u + uint32_t(fits * 2));
    EXPECT_EQ(U32(a.bytes, 40), uint32_t(fits * 2));
    const auto b = MakeWavHeader(vi, fits + 1);
    EXPECT_TRUE(b.rf64);
    // The plain 44 bytes plus ds64, 8 of chunk header and 28 of content.
    EXPECT_EQ(b.bytes.size(), 44u + 36u);
}

TEST(WavHeader, RefusesWhatWavCannotHold)
{
    EXPECT_THROW(MakeWavHeader(VideoInfo{}, 10), avs::Error);                  // no audio
    EXPECT_THROW(MakeWavHeader(Audio(48000, 2, 0), 10), avs::Error);           // no sample type
    // Rate and sample type are valid here, so the zero channel count alone must cause the refusal.
    EXPECT_THROW(MakeWavHeader(Audio(48000, 0, avs::SAMPLE_INT16), 10), avs::Error);
}

}  // namespace
