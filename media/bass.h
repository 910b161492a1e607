// The audio output layer: the calls of the 2.x audio library the editor was written against
// (before 2.4: one-argument position query, three-value attribute call), on SDL2 output and
// libsndfile decoding. Every call accepts the handle 0 and does nothing with it (returning
// 0 / FALSE / 0.0). Handles are never reused within a process.
#pragma once

#include <cstdint>

using BOOL = int;
using DWORD = uint32_t;
using QWORD = uint64_t;
using HSTREAM = DWORD;

// Opens the output device (device -1: the default one) at `freq` Hz. FALSE when no device
// can be opened; the layer then runs on a silent clock at real-time rate, so positions still
// advance while "playing". `win` and `clsid` are accepted and ignored.
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid);

// A WAV file as a stream: `mem` must be FALSE, `file` a UTF-8 path (const char*); offset and
// length 0 mean the whole file. 0 when the file cannot be opened as audio.
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
BOOL BASS_StreamFree(HSTREAM handle);

// restart FALSE: from the current position.
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
// Stops playing; the position stays where it was.
BOOL BASS_ChannelStop(DWORD handle);
// Play position in bytes of the stream's decoded form (frames × channels × 2 bytes, 16-bit).
QWORD BASS_ChannelGetPosition(DWORD handle);
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos);
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);
QWORD BASS_ChannelSeconds2Bytes(DWORD handle, float pos);
// volume 0..100; freq -1 and pan -101 leave frequency and pan unchanged.
BOOL BASS_ChannelSetAttributes(DWORD handle, int freq, int volume, int pan);
