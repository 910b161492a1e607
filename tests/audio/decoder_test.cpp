// What the audio output's decoder refuses at once: a FIFO (whose open would wait for a
// writer), a device (which would never end) and a file without a header, whatever its name;
// and a floating-point track played at its level.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <sndfile.h>
#include <sys/stat.h>

#include "audio/decoder.h"
#include "support/testutil.h"

namespace {

TEST(Decoder, RefusesWhatIsNoSoundFileAtOnce)
{
    fwtest::TempDir dir;
    const std::string fifo = dir.file("fifo.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fwtest::WriteFile(dir.file("noise.au"), std::string(4000, 'x'));  // libsndfile by name: mu-law
    for (const std::string& path : {fifo, std::string("/dev/zero"), dir.file("noise.au"), dir.path()})
        EXPECT_EQ(audio::Decoder::Open(path, 44100), nullptr) << path;
    fwtest::WriteWav16(dir.file("good.wav"), 48000, 2, std::vector<int16_t>(200, 7));
    const auto good = audio::Decoder::Open(dir.file("good.wav"), 44100);
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->frames(), 100);
}

// A floating-point track (a disc's sound as extracted) plays at its level: half scale comes
// out as half of the 16-bit range, not rounded to silence.
TEST(Decoder, AFloatTrackPlaysAtItsLevel)
{
    fwtest::TempDir dir;
    const std::string path = dir.file("float.wav");
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    const float frames[] = {0.5f, -0.5f, 0.25f, -1.0f};
    ASSERT_EQ(sf_writef_float(f, frames, 2), 2);
    sf_close(f);
    const auto d = audio::Decoder::Open(path, 48000);
    ASSERT_NE(d, nullptr);
    float out[4] = {};
    ASSERT_EQ(d->Read(out, 2), 2);
    EXPECT_NEAR(out[0], 16384.0f, 2.0f);
    EXPECT_NEAR(out[1], -16384.0f, 2.0f);
    EXPECT_NEAR(out[2], 8192.0f, 2.0f);
    EXPECT_NEAR(out[3], -32767.0f, 2.0f);
}

}  // namespace
