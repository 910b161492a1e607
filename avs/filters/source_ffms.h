// Video and audio sources through FFMS2 (AviSource, DirectShowSource). Internal to avs/;
// exposed for tests and benchmarks.
#pragma once

#include <string>

#include "avs/core/clip.h"
#include "decode/progress.h"

namespace avs {

struct FfmsSourceOptions {
    bool video = true;
    bool audio = true;
    bool rgb32 = false;      // deliver CS_BGR32 instead of CS_BGR24
    double fps = 0.0;        // > 0: report this frame rate (as a fraction) instead of the stream's
    std::string function = "FFMS";  // the script function, for error texts
    // Told how far an indexing pass of this open is; returning false ends the open with
    // avs::Error "<function>: indexing \"path\" was cancelled". Not kept after the open.
    fw::decode::IndexProgress progress;
};

// Opens `absPath` (an absolute path). The index comes from the per-user cache or is built
// (reporting to `options.progress`) and stored there. A file without a video track
// gives a clip without video; without an audio track (or with audio off) one without audio;
// neither is an error, but a file with none of the wanted tracks is. Throws avs::Error
// naming the file when it cannot be opened. With a valid cache entry the clip describes
// itself from the entry alone: FFMS2 is loaded, and the index and decoders are opened, at the
// first GetFrame or GetAudio that needs them (which then may throw what opening would have).
//
// Frame n is the n-th picture (from 0) a sequential decode of the file outputs, in every
// order of access (see decode/exact_video.h); a recording cut inside a group of pictures starts
// at its first decodable picture. The pictures and the video's properties come from
// decode/'s VideoSource (OpenSequential), the index and the audio from FFMS2. The clip may
// be used from several threads.
//
// The frame rate is measured from the pictures' timestamps; where they cannot give one (a
// single picture), it is the rate the stream declares. A file that declares none gives a
// clip with video at fps_numerator 0, fps_denominator 1 (no rate; frames then have no
// audio samples, see VideoInfo::AudioSamplesFromFrames), unless `options.fps` sets one.
PClip OpenFfmsSource(const std::string& absPath, const FfmsSourceOptions& options);

class Env;
// AviSource(s [audio]b [pixel_type]s) and DirectShowSource(s [fps]f [seek]b [audio]b [video]b).
// Relative paths are resolved with Env::ResolvePath. pixel_type "RGB32" gives RGB32, any
// other RGB24; seek is accepted and has no effect (seeking is always frame-exact). fps is
// turned into a fraction as BlankClip does (FpsFromFloat in avs/filters/audio_filters.h).
void RegisterFfmsSources(Env& env);

}  // namespace avs
