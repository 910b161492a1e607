/*
 * Puts a handle-based, byte-counting interface on top of one AudioMixer, which counts in sample
 * frames. Calls that take a handle turn away 0 and a closed layer first, then leave it to the
 * mixer whether the handle exists. The position, conversion and attribute calls fetch the stream's
 * format before anything else, since frame size and rate come from it.
 */
#include "media/bass.h"

#include "media/audiomixer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace {

// The layer's one mixer, from BASS_Init to BASS_Free (or exit). Set and reset only by those
// two calls, which the contract keeps apart from every other call.
std::unique_ptr<AudioMixer> gMixer;
// Result of the BASS_Init call that made gMixer, kept so that a repeated call can answer without
// touching the device.
BOOL gInitResult = 0;

constexpr int DefaultRate = 44100;
constexpr int BytesPerSample = 2;  // the decoded form is 16-bit

// True also means that gMixer is set, which is why callers use it afterwards without another
// check.
bool FormatOf(DWORD handle, AudioMixer::Format* f)
{
    return handle != 0 && gMixer && gMixer->GetFormat(handle, f);
}

int64_t BytesPerFrame(const AudioMixer::Format& f) { return int64_t(f.channels) * BytesPerSample; }

}  // namespace

BOOL BASS_Init(int device, DWORD freq, DWORD, void*, const void*)
{
    if (gMixer)
        return gInitResult;
    // The upper limit also keeps the conversion to int in range: 4294967295 gives 44100.
    const int rate = (freq == 0 || freq > 768000) ? DefaultRate : int(freq);
    // The mixer stays in place even when the result below is 0, so streams can still be created
    // then.
    gMixer = std::make_unique<AudioMixer>(rate, device != 0);
    gInitResult = (device == 0 ? gMixer->open() : gMixer->real()) ? 1 : 0;
    return gInitResult;
}

BOOL BASS_Free()
{
    if (!gMixer)
        return 0;
    gMixer.reset();
    gInitResult = 0;
    return 1;
}

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD)
{
    if (!gMixer || mem != 0 || file == nullptr || offset != 0 || length != 0)
        return 0;
    return gMixer->Create(static_cast<const char*>(file));
}

BOOL BASS_StreamFree(HSTREAM handle)
{
    return handle != 0 && gMixer && gMixer->Free(handle) ? 1 : 0;
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart)
{
    return handle != 0 && gMixer && gMixer->Play(handle, restart != 0) ? 1 : 0;
}

BOOL BASS_ChannelStop(DWORD handle)
{
    return handle != 0 && gMixer && gMixer->Stop(handle) ? 1 : 0;
}

QWORD BASS_ChannelGetPosition(DWORD handle)
{
    AudioMixer::Format f;
    int64_t frame = 0;
    if (!FormatOf(handle, &f) || !gMixer->Position(handle, &frame))
        return 0;
    return QWORD(frame * BytesPerFrame(f));
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos)
{
    AudioMixer::Format f;
    if (!FormatOf(handle, &f))
        return 0;
    // Integer division drops a partial frame: byte 4003 of a stereo stream lies in frame 1000.
    const QWORD frame = pos / QWORD(BytesPerFrame(f));
    return gMixer->SetPosition(handle, frame > QWORD(f.frames) ? f.frames : int64_t(frame)) ? 1 : 0;
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos)
{
    AudioMixer::Format f;
    if (!FormatOf(handle, &f))
        return 0.0;
    return double(pos) / (double(f.rate) * double(BytesPerFrame(f)));
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, float pos)
{
    AudioMixer::Format f;
    // Written as a negated comparison so that NaN, which compares false with everything, is turned
    // away too.
    if (!FormatOf(handle, &f) || !(pos > 0.0f))
        return 0;
    const double frames = std::nearbyint(double(pos) * double(f.rate));
    // Keeps the cast and the product below from overflowing on huge or infinite seconds: for
    // stereo the limit is INT64_MAX / 32 frames, so the bytes stay near INT64_MAX / 8.
    const double most = double(INT64_MAX / 8 / BytesPerFrame(f));  // far beyond any file
    return QWORD(int64_t(std::min(frames, most)) * BytesPerFrame(f));
}

BOOL BASS_ChannelSetAttributes(DWORD handle, int, int volume, int)
{
    AudioMixer::Format f;
    if (!FormatOf(handle, &f))
        return 0;
    // Tested after the handle, so -1 on an unknown handle still returns 0.
    if (volume == -1)
        return 1;
    return gMixer->SetVolume(handle, volume) ? 1 : 0;
}

BOOL BASS_ChannelGetAttributes(DWORD handle, DWORD* freq, DWORD* volume, int* pan)
{
    AudioMixer::Format f;
    int v = 0;
    // Both lookups come before the first write, so a failure leaves the caller's variables
    // untouched.
    if (!FormatOf(handle, &f) || !gMixer->Volume(handle, &v))
        return 0;
    if (freq != nullptr)
        *freq = DWORD(f.rate);
    if (volume != nullptr)
        *volume = DWORD(v);
    if (pan != nullptr)
        *pan = 0;
    return 1;
}
