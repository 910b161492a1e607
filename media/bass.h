// The audio output layer: the calls of the 2.x audio library the editor was written against
// (before 2.4: one-argument position query, three-value attribute call), on SDL2 output and
// libsndfile decoding.
//
// Handles: every call accepts the handle 0, and any handle that is not (or no longer) a
// stream, and does nothing with it, returning 0 / FALSE / 0.0. Stream handles count up from
// 1 and are never reused within a process.
//
// Threads: the stream calls may come from any thread. BASS_Init and BASS_Free must not run
// at the same time as any other call of this layer (the editor calls them from its UI
// thread only). Playing runs on SDL's audio thread and one decoder thread of this layer.
//
// The decoded form of a stream is what positions count in: signed 16-bit samples, the
// file's own channel count and sample rate, so one second is rate × channels × 2 bytes
// (44100 Hz stereo: 176400 bytes). A file in another format (8-bit, 24-bit, float) is
// decoded to that form by libsndfile.
//
// Output: the device runs at BASS_Init's rate, 16-bit stereo. Each output sample is the sum,
// over the playing streams, of the stream's sample times its volume / 100, rounded to the
// nearest integer (halves to even) and clamped to -32768..32767. A mono stream sounds on
// both channels; of a stream with more than two channels the first two are played. A
// stream at another rate than the device is resampled (SDL audio streams); at the same rate
// its samples reach the mix unchanged.
#pragma once

#include <cstdint>

using BOOL = int;
using DWORD = uint32_t;
using QWORD = uint64_t;
using HSTREAM = DWORD;

// Opens the output device at `freq` Hz (0: 44100). `device` -1 (or any device > 0) is the
// default output; 0 asks for no sound: the silent clock below, reported as success.
// FALSE when no sound device can be opened: the layer then runs on a silent clock at
// real-time rate (SDL's dummy output), so streams still "play" and their positions advance.
// A second call while the layer is open changes nothing and returns the first call's result.
// `flags`, `win` and `clsid` are accepted and ignored.
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid);

// Closes the device and frees every stream (their handles become invalid). After it
// BASS_Init may open the layer again. TRUE when the layer was open. Also done at exit.
BOOL BASS_Free();

// A WAV file as a stream, stopped, at position 0, volume 100: `mem` must be FALSE, `file` a
// UTF-8 path (const char*); `offset` and `length` must be 0 (the whole file). 0 when the
// layer is not open, when the file cannot be opened or decoded as audio, or for any other
// `mem`, `offset` or `length`. `flags` are ignored.
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
// Stops the stream and releases it and its file.
BOOL BASS_StreamFree(HSTREAM handle);

// Starts playing; `restart` FALSE: from the current position, TRUE: from 0. Playing a
// stream that already plays (restart FALSE) changes nothing. A stream that reaches its end
// stays "playing" at its length, silent, until stopped or moved.
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
// Stops playing; the position stays where it was (what had been heard), and the next play
// continues from there.
BOOL BASS_ChannelStop(DWORD handle);

// Play position in bytes of the decoded form, always a whole number of sample frames: the
// part of the stream that has been handed to the output, advancing smoothly between the
// device's buffers, at most the stream's length.
QWORD BASS_ChannelGetPosition(DWORD handle);
// Moves the stream to `pos` (rounded down to a whole sample frame; beyond the length: to
// the length, which leaves it silent there). A playing stream continues from there at once.
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos);

// pos / (rate × channels × 2) seconds. 0.0 for handle 0.
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);
// The byte position of the sample frame nearest to `pos` seconds (frames = rate × pos,
// rounded to nearest, halves to even; × channels × 2). Negative or NaN seconds give 0.
// The two conversions are consistent: for every whole millisecond ms below 8192 s,
// rint(Bytes2Seconds(Seconds2Bytes(float(ms / 1000))) × 1000) == ms (the float argument's
// own precision is finer than half a millisecond up to there). Example at 44100 Hz stereo:
// 0.033 s → frame 1455 (1455.3) → 5820 bytes → 0.0329932 s → 33 ms.
QWORD BASS_ChannelSeconds2Bytes(DWORD handle, float pos);

// `volume` 0..100 takes effect within one device buffer (values outside are clamped;
// -1 leaves the volume unchanged). `freq` (-1: unchanged) and `pan` (-101: unchanged) are
// accepted and have no effect: streams always play at their own rate, centred.
BOOL BASS_ChannelSetAttributes(DWORD handle, int freq, int volume, int pan);
// The stream's rate, volume (0..100) and pan (always 0); each pointer may be null.
BOOL BASS_ChannelGetAttributes(DWORD handle, DWORD* freq, DWORD* volume, int* pan);
