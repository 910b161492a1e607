// The audio tools' test set-up: the application, the seams, the built renderer and a
// private program folder and index cache.
#pragma once

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/apptest.h"
#include "render/programfolder.h"
#include "render/renderer.h"
#include "support/testutil.h"

namespace fwtest {

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        setenv("XDG_CACHE_HOME", tmp.file("cache").c_str(), 1);
        SetRendererPathForTesting(QStringLiteral(FW_BEPIPE_PROGRAM));
        SetProgramFolderForTesting(QString::fromStdString(tmp.file("program")));
    }
    void TearDown() override
    {
        SetRendererPathForTesting({});
        SetProgramFolderForTesting({});
    }
    // Makes the renderer start half a second late, so a test that acts while a rendering
    // runs finds it running however fast the machine renders.
    void UseSlowRenderer()
    {
        const std::string wrapper = tmp.file("slow-bepipe");
        WriteFile(wrapper, "#!/bin/sh\nsleep 0.5\nexec '" + std::string(FW_BEPIPE_PROGRAM) + "' \"$@\"\n");
        chmod(wrapper.c_str(), 0755);
        SetRendererPathForTesting(QString::fromStdString(wrapper));
    }
    TempDir tmp;
    Seams seams;
};

// A sound file as libsndfile reads it: format and samples as 16-bit values (8-bit unsigned
// u becomes (u - 128) << 8, float f becomes f * 32768 rounded and saturated).
struct Sound {
    bool ok = false;
    int rate = 0;
    int channels = 0;
    int subtype = 0;  // SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, SF_FORMAT_FLOAT, ...
    int64_t frames = 0;
    std::vector<short> samples;    // interleaved
    std::vector<double> values;    // interleaved, -1..1
};

inline Sound ReadSound(const std::string& path)
{
    Sound s;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return s;
    s.rate = info.samplerate;
    s.channels = info.channels;
    s.subtype = info.format & SF_FORMAT_SUBMASK;
    s.frames = info.frames;
    s.values.resize(size_t(info.frames) * size_t(info.channels));
    sf_readf_double(f, s.values.data(), info.frames);
    sf_seek(f, 0, SEEK_SET);
    s.samples.resize(s.values.size());
    sf_readf_short(f, s.samples.data(), info.frames);
    sf_close(f);
    s.ok = true;
    return s;
}

}  // namespace fwtest
