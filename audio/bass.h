// The calls of the 2.x audio library the editor's playback handlers were written against
// (before 2.4: one-argument position query, three-value attribute call), as a thin form over
// an audio::Output the caller owns and passes as the first argument. There is no
// initialisation call: constructing the output is that, destroying it is the freeing.
//
// Handles: every call accepts the handle 0, and any handle that is not (or no longer) a
// stream of `out`, and does nothing with it, returning 0 / FALSE / 0.0.
//
// Positions count in the decoded form of a stream: signed 16-bit samples, the file's own
// channel count and sample rate, so one second is rate × channels × 2 bytes (44100 Hz
// stereo: 176400 bytes). A file in another format (8-bit, 24-bit, float) is decoded to that
// form by libsndfile. Output, mix, volumes and threads: see audio/output.h.
//
// Only audio/ calls these: everything above plays through audio::Stream (audio/stream.h),
// which makes exactly these calls, with the arguments the playback handlers passed.
#pragma once

#include <cstdint>

namespace audio {

class Output;

namespace bass {

using BOOL = int;
using DWORD = uint32_t;
using QWORD = uint64_t;
using HSTREAM = DWORD;

// A WAV file as a stream, stopped, at position 0, volume 100: `mem` must be FALSE, `file` a
// UTF-8 path (const char*); `offset` and `length` must be 0 (the whole file). 0 when the file
// cannot be opened or decoded as audio, or for any other `mem`, `offset` or `length`. `flags`
// are ignored.
HSTREAM BASS_StreamCreateFile(audio::Output& out, BOOL mem, const void* file, QWORD offset, QWORD length,
                              DWORD flags);
// Stops the stream and releases it and its file.
BOOL BASS_StreamFree(audio::Output& out, HSTREAM handle);

// Starts playing; `restart` FALSE: from the current position, TRUE: from 0 (see
// audio::Output::Play).
BOOL BASS_ChannelPlay(audio::Output& out, DWORD handle, BOOL restart);
// Stops playing; the position stays where it was (what had been heard).
BOOL BASS_ChannelStop(audio::Output& out, DWORD handle);

// Play position in bytes of the decoded form: audio::Output::Position × channels × 2.
QWORD BASS_ChannelGetPosition(audio::Output& out, DWORD handle);
// Moves the stream to `pos` (rounded down to a whole sample frame; beyond the length: to
// the length, which leaves it silent there). A playing stream continues from there at once.
BOOL BASS_ChannelSetPosition(audio::Output& out, DWORD handle, QWORD pos);

// pos / (rate × channels × 2) seconds. 0.0 for handle 0.
double BASS_ChannelBytes2Seconds(audio::Output& out, DWORD handle, QWORD pos);
// The byte position of the sample frame nearest to `pos` seconds (frames = rate × pos,
// rounded to nearest, halves to even; × channels × 2). Negative or NaN seconds give 0.
// The two conversions are consistent: for every whole millisecond ms below 8192 s,
// rint(Bytes2Seconds(Seconds2Bytes(float(ms / 1000))) × 1000) == ms (the float argument's
// own precision is finer than half a millisecond up to there). Example at 44100 Hz stereo:
// 0.033 s → frame 1455 (1455.3) → 5820 bytes → 0.0329932 s → 33 ms.
QWORD BASS_ChannelSeconds2Bytes(audio::Output& out, DWORD handle, float pos);

// `volume` 0..100 takes effect within one device buffer (values outside are clamped;
// -1 leaves the volume unchanged). `freq` (-1: unchanged) and `pan` (-101: unchanged) are
// accepted and have no effect: streams always play at their own rate, centred.
BOOL BASS_ChannelSetAttributes(audio::Output& out, DWORD handle, int freq, int volume, int pan);
// The stream's rate, volume (0..100) and pan (always 0); each pointer may be null.
BOOL BASS_ChannelGetAttributes(audio::Output& out, DWORD handle, DWORD* freq, DWORD* volume, int* pan);

}  // namespace bass
}  // namespace audio
