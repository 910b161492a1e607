// What the audio output's decoder refuses at once: a FIFO (whose open would wait for a
// writer), a device (which would never end) and a file without a header, whatever its name.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace
