/*
 * Maps byte positions and 0/1 results onto the frames and bools of audio::Output. Nothing is
 * stored here: each call looks its handle up afresh, and those that need the stream's format get
 * it through FormatOf first. That lookup and the action after it lock the output separately, so a
 * stream freed in between fails the second step and the call still returns 0.
 */
#include "audio/bass.h"

#include "audio/output.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace audio::bass {
namespace {

constexpr int BytesPerSample = 2;  // the decoded form is 16-bit

// On false `*f` is not filled in, so callers return before reading it.
bool FormatOf(const audio::Output& out, DWORD handle, audio::Output::Format* f)
{
    return handle != 0 && out.GetFormat(handle, f);
}

// Also a divisor below, so it relies on at least one channel.
int64_t BytesPerFrame(const audio::Output::Format& f) { return int64_t(f.channels) * BytesPerSample; }

}  // namespace

HSTREAM BASS_StreamCreateFile(audio::Output& out, BOOL mem, const void* file, QWORD offset, QWORD length, DWORD)
{
    // Null is refused before Create, whose std::string cannot be built from it.
    if (mem != 0 || file == nullptr || offset != 0 || length != 0)
        return 0;
    return out.Create(static_cast<const char*>(file));
}

BOOL BASS_StreamFree(audio::Output& out, HSTREAM handle)
{
    return handle != 0 && out.Free(handle) ? 1 : 0;
}

BOOL BASS_ChannelPlay(audio::Output& out, DWORD handle, BOOL restart)
{
    return handle != 0 && out.Play(handle, restart != 0) ? 1 : 0;
}

BOOL BASS_ChannelStop(audio::Output& out, DWORD handle)
{
    return handle != 0 && out.Stop(handle) ? 1 : 0;
}

QWORD BASS_ChannelGetPosition(audio::Output& out, DWORD handle)
{
    audio::Output::Format f;
    int64_t frame = 0;
    if (!FormatOf(out, handle, &f) || !out.Position(handle, &frame))
        return 0;
    return QWORD(frame * BytesPerFrame(f));
}

BOOL BASS_ChannelSetPosition(audio::Output& out, DWORD handle, QWORD pos)
{
    audio::Output::Format f;
    if (!FormatOf(out, handle, &f))
        return 0;
    // Whole division drops a partial frame: in stereo, byte 5823 gives frame 1455.
    const QWORD frame = pos / QWORD(BytesPerFrame(f));
    return out.SetPosition(handle, frame > QWORD(f.frames) ? f.frames : int64_t(frame)) ? 1 : 0;
}

double BASS_ChannelBytes2Seconds(audio::Output& out, DWORD handle, QWORD pos)
{
    audio::Output::Format f;
    if (!FormatOf(out, handle, &f))
        return 0.0;
    return double(pos) / (double(f.rate) * double(BytesPerFrame(f)));
}

QWORD BASS_ChannelSeconds2Bytes(audio::Output& out, DWORD handle, float pos)
{
    audio::Output::Format f;
    // Written as !(pos > 0) because NaN fails every comparison; pos <= 0 would let it through.
    if (!FormatOf(out, handle, &f) || !(pos > 0.0f))
        return 0;
    const double frames = std::nearbyint(double(pos) * double(f.rate));
    // Capped while still a double: casting infinity or a huge value to int64_t is undefined, and
    // the multiplication below must not overflow.
    const double most = double(INT64_MAX / 8 / BytesPerFrame(f));  // far beyond any file
    return QWORD(int64_t(std::min(frames, most)) * BytesPerFrame(f));
}

BOOL BASS_ChannelSetAttributes(audio::Output& out, DWORD handle, int, int volume, int)
{
    audio::Output::Format f;
    if (!FormatOf(out, handle, &f))
        return 0;
    // Must come before SetVolume, which would clamp -1 to 0 and mute the stream.
    if (volume == -1)
        return 1;
    return out.SetVolume(handle, volume) ? 1 : 0;
}

BOOL BASS_ChannelGetAttributes(audio::Output& out, DWORD handle, DWORD* freq, DWORD* volume, int* pan)
{
    audio::Output::Format f;
    int v = 0;
    // Both lookups precede any write, so a failure leaves the caller's variables untouched.
    if (!FormatOf(out, handle, &f) || !out.Volume(handle, &v))
        return 0;
    if (freq != nullptr)
        *freq = DWORD(f.rate);
    if (volume != nullptr)
        *volume = DWORD(v);
    if (pan != nullptr)
        *pan = 0;
    return 1;
}

}  // namespace audio::bass
