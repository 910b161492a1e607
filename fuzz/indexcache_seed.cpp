// Writes seed entries of the index cache to the folder given: what the sources store for a
// clip with video and audio, for audio only and for a clip without a video track. FFMS2 is
// not needed: the entries carry ready index bytes.
#include <cstdio>
#include <fstream>
#include <string>

#include "decode/index_cache.h"

namespace {

void Write(const std::string& path, const fw::decode::CachedIndex& ci)
{
    const std::vector<uint8_t> bytes = fw::decode::SerializeIndexCache(ci);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: indexcache_seed FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    fw::decode::CachedIndex ci;
    ci.indexBytes = std::vector<uint8_t>(64, 0x5a);
    ci.codec = "mpeg4";
    ci.format = "avi";
    ci.audioIndexed = true;
    ci.hasVideoTrack = true;
    ci.hasAudioTrack = true;
    ci.video.known = true;
    ci.video.width = 32;
    ci.video.height = 24;
    ci.video.fpsNum = 25;
    ci.video.fpsDen = 1;
    ci.video.frames = 50;
    ci.audio[fw::decode::kDelayFirstVideo] = {true, 48000, 1, 2, 96000};
    Write(dir + "/video_audio", ci);
    ci.video = {};
    ci.hasVideoTrack = false;
    ci.codec.clear();
    Write(dir + "/audio_only", ci);
    ci.audio[fw::decode::kDelayFirstVideo] = {};
    ci.hasAudioTrack = false;
    ci.audioIndexed = false;
    Write(dir + "/empty", ci);
    return 0;
}
