// Placeholder until the SDL2 output lands: no device, no streams.
#include "media/bass.h"

BOOL BASS_Init(int, DWORD, DWORD, void*, const void*) { return 0; }
HSTREAM BASS_StreamCreateFile(BOOL, const void*, QWORD, QWORD, DWORD) { return 0; }
BOOL BASS_StreamFree(HSTREAM) { return 0; }
BOOL BASS_ChannelPlay(DWORD, BOOL) { return 0; }
BOOL BASS_ChannelStop(DWORD) { return 0; }
QWORD BASS_ChannelGetPosition(DWORD) { return 0; }
BOOL BASS_ChannelSetPosition(DWORD, QWORD) { return 0; }
double BASS_ChannelBytes2Seconds(DWORD, QWORD) { return 0.0; }
QWORD BASS_ChannelSeconds2Bytes(DWORD, float) { return 0; }
BOOL BASS_ChannelSetAttributes(DWORD, int, int, int) { return 0; }
