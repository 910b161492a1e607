// Bounds on what a script can ask of the engine. Values outside them are refused with an
// avs::Error when the clip is made, before any sample is produced, so nothing that no user
// could mean reaches a library or an allocation.
#pragma once

#include <cstdint>

namespace avs {

// Longest audio track of any clip: 2^40 sample frames (about 265 days at 48 kHz). At most
// kMaxChannels × 4 bytes per frame this stays far inside the 64-bit sizes of an RF64 file
// and inside every 64-bit position the engine computes.
constexpr int64_t kMaxAudioSamples = int64_t(1) << 40;
// Channels and sample rate of generated clips and sources.
constexpr int kMaxChannels = 255;
constexpr int kMaxSampleRate = 1000000;
// Largest frame side of a generated clip: an 8192 × 8192 RGB32 picture is 256 MiB.
constexpr int kMaxFrameSide = 8192;

// Throws avs::Error "<who>: the audio would be longer than ..." when `samples` passes
// kMaxAudioSamples; returns `samples` otherwise.
int64_t CheckAudioLength(int64_t samples, const char* who);

}  // namespace avs
