// The engine's audio clips: sources (BlankClip, Tone, WAVSource) and filters (AudioDub, Trim,
// the two splices, sample-type and channel conversions, ResampleAudio, TimeStretch,
// DelayAudio). Each Make* function is what the script function of the same name does; the
// script bindings in audio_register.cpp only unpack arguments.
//
// Common contract of every clip made here: GetAudio accepts any start and count and reads
// positions outside [0, num_audio_samples) as the format's zero level; memory use does not
// grow with the length of the track; a clip is used from one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "avs/core/clip.h"

namespace avs {

// ---- sources ----

// A clip of blank pictures and silence with exactly the given properties. Its frames are one
// shared, read-only picture (black; Y=16/U=V=128 for the YUV formats).
PClip MakeBlankClip(const VideoInfo& vi);

// fps as a reduced fraction. A float fps is doubled together with its denominator (from
// fps/1) while both stay below 2^24, then the numerator is rounded to nearest (ties to even)
// and the fraction reduced. Throws for fps that is not positive and finite.
void FpsFromFloat(double fps, unsigned& num, unsigned& den);

// Audio only, float samples; `samples` long. type: Sine, Noise, Square, Triangle, Sawtooth
// or Silence (case-insensitive), else avs::Error. Noise is a fixed pseudo-random sequence, a
// function of the sample position only, so random reads repeat.
PClip MakeTone(int64_t samples, double frequency, int rate, int channels, const std::string& type,
               double level);

// One WAV (or any file libsndfile reads) as an audio-only clip in the file's own sample type:
// unsigned 8-bit, 16, 24 or 32-bit integer or float (other encodings are decoded to 16-bit,
// doubles to float). Throws avs::Error naming the file when it cannot be opened.
PClip MakeWavSource(const std::string& path);

// ---- structure ----

// Video (frames, fps) from `a` and audio from `b` when `a` has video and `b` audio, else the
// other way round; neither way possible: avs::Error. The audio keeps its own length.
PClip MakeAudioDub(const PClip& a, const PClip& b);
// Frames first..last by the frame server's clamping rules; audio offset S(first).
PClip MakeTrim(const PClip& clip, int first, int last, bool pad);
// a + b (aligned = false) or a ++ b (aligned = true), with the checks and texts of the
// frame server. Splices of splices are kept flat, so long chains cost one search per read.
PClip MakeSplice(const PClip& a, const PClip& b, bool aligned);
// a + b with the join crossfaded at equal power over `half` frames on each side (in samples,
// S(half) of the splice), the fade made from each side's own material: `aSource` going on
// from frame `aEnd` (where a's audio ends in it) and `bSource` leading up to frame `bStart`
// (where b's audio begins in it). Where a side has less of its own (bSource before its start,
// aSource past its end), the fade moves to the other side of the join, up to 2 × half there.
// Every sample outside the fade, and the length, are those of a + b; half 0 gives a + b
// itself. The sources need video (to count frames) and the splice's channels and rate; a
// negative number is refused.
PClip MakeFadeSplice(const PClip& a, const PClip& b, const PClip& aSource, int aEnd, const PClip& bSource, int bStart,
                     int half);
// Every sample times 10^(db / 20), computed in float: integer samples rounded to nearest and
// saturated, float samples as they come (no clipping). 0 dB or no audio: the clip itself.
// |db| above 100 (or not a number) is refused.
PClip MakeAmplifydB(const PClip& clip, double db);
// Audio shifted by trunc(seconds × rate + 0.5) samples (positive: silence first).
PClip MakeDelayAudio(const PClip& clip, double seconds);

// ---- sample formats and channels ----

// Audio as float (8-bit: (u−128)/128, 16: s/32768, 24: s/2^23, 32: s/2^31). Float or no
// audio: the clip itself.
PClip MakeConvertToFloat(const PClip& clip);
PClip MakeConvertAudioTo8bit(const PClip& clip);
PClip MakeConvertAudioTo16bit(const PClip& clip);
// 24-bit: 8- and 16-bit shifted up exactly, 32-bit shifted down (floor), float times 2^23
// truncated and saturated.
PClip MakeConvertAudioTo24bit(const PClip& clip);
PClip MakeConvertToMono(const PClip& clip);
// Two channels: mono doubled (its own sample type); 5.1 and 7.1 (WAV's channel order) mixed
// down as float, centre and surrounds 3 dB below the fronts and the LFE dropped, scaled by
// 1 / (1 + 2/sqrt(2)) for 5.1 and 1 / (1 + 3/sqrt(2)) for 7.1 so that nothing clips. Stereo
// or no audio: the clip itself. Other channel counts are refused with avs::Error.
PClip MakeConvertToStereo(const PClip& clip);

// ---- processors ----

// Band-limited resampling to rate/den through libsoxr (very high quality). Output 16-bit for
// 16-bit input, float otherwise. Throws for a rate that is not positive.
PClip MakeResampleAudio(const PClip& clip, int rate, int den);
// SoundTouch with its default settings; tempo, rate and pitch in percent. Float output,
// trunc(n / (tempo/100 × rate/100)) samples. Refused with avs::Error (CheckStretchParameters):
// parameters outside [10, 1000] percent, more than 15 channels, rates outside
// [1000, 192000] Hz, and an output longer than kMaxAudioSamples.
PClip MakeTimeStretch(const PClip& clip, double tempo, double rate, double pitch);
// The range SoundTouch is safe in, in percent: each of tempo, rate and pitch, and also
// rate × pitch and tempo ÷ pitch (what SoundTouch's transposer and stretcher run at), from
// 10 to 1000. Outside it SoundTouch writes out of bounds, stalls, or takes gigabytes;
// inside it the output is at most 100 times as long as the input. Throws avs::Error.
constexpr double kStretchMinPercent = 10.0;
constexpr double kStretchMaxPercent = 1000.0;
void CheckStretchParameters(double tempo, double rate, double pitch);

// New sample count of ResampleAudio: round-half-up(n × rate / (den × oldRate)).
int64_t ResampledCount(int64_t n, int64_t rate, int64_t den, int64_t oldRate);
// New sample count of TimeStretch.
int64_t StretchedCount(int64_t n, double tempo, double rate);

}  // namespace avs
