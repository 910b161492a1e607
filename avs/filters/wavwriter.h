// WAV headers for the renderer's output stream. Pure: no I/O.
#pragma once

#include <cstdint>
#include <string>

#include "avs/core/clip.h"

namespace avs {

// The header of a WAV stream whose length is known before the first sample is written.
struct WavHeader {
    std::string bytes;      // everything before the first sample byte
    uint64_t dataBytes = 0; // bytes of sample data that follow the header
    bool padByte = false;   // an odd data size needs one zero byte after the data
    bool rf64 = false;      // the sizes do not fit a RIFF header; RF64 with a ds64 chunk
};

// Builds the header for `sampleFrames` sample frames in the audio format of `vi`:
// PCM (format 1) for 8-bit unsigned, 16, 24 and 32-bit integers, IEEE float (format 3)
// for float, WAVE_FORMAT_EXTENSIBLE for more than two channels (PCM or float subformat,
// a default speaker mask for up to eight channels, none beyond). Float streams carry a
// "fact" chunk. When the RIFF size would not fit 32 bits the stream is RF64: "RF64",
// 0xFFFFFFFF in the RIFF, data and fact fields, the real sizes and the sample count in a
// "ds64" chunk right after "WAVE". All fields little-endian. Throws avs::Error for a clip
// without audio or a format that a WAV header cannot describe.
WavHeader MakeWavHeader(const VideoInfo& vi, int64_t sampleFrames);

// The speaker mask used for `channels` channels in an extensible header (0: unassigned).
uint32_t DefaultChannelMask(int channels);

}  // namespace avs
