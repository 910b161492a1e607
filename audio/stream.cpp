/*
 * Plays one audio file through a stream number that an output hands out. The number and the output
 * pointer travel as a pair: a successful Open sets both, and Reset or a move clears both. Calls on
 * the stream are made only while the number is nonzero, so a null output is not dereferenced.
 */
#include "audio/stream.h"

#include <utility>

#include "audio/bass.h"

namespace audio {

using namespace bass;

Stream Stream::Open(Output& out, const std::string& path)
{
    // The whole file, from memory never: the only form the editor opens its WAVs with.
    const HSTREAM handle = BASS_StreamCreateFile(out, 0, path.c_str(), 0, 0, 0);
    return handle != 0 ? Stream(&out, handle) : Stream();
}

Stream::Stream(Stream&& other) noexcept
    : out_(std::exchange(other.out_, nullptr)), handle_(std::exchange(other.handle_, 0))
{
}

Stream& Stream::operator=(Stream&& other) noexcept
{
    if (this != &other) {
        // Frees the stream held so far before its number is overwritten, as nothing else would
        // free it. Without the self-check, a self-move would free the very stream being kept.
        Reset();
        out_ = std::exchange(other.out_, nullptr);
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

void Stream::Reset()
{
    if (handle_ != 0) BASS_StreamFree(*out_, handle_);
    out_ = nullptr;
    handle_ = 0;
}

void Stream::Play()
{
    if (handle_ != 0) BASS_ChannelPlay(*out_, handle_, 0);
}

void Stream::Stop()
{
    if (handle_ != 0) BASS_ChannelStop(*out_, handle_);
}

double Stream::Seconds() const
{
    if (handle_ == 0) return 0.0;
    return BASS_ChannelBytes2Seconds(*out_, handle_, BASS_ChannelGetPosition(*out_, handle_));
}

void Stream::MoveTo(float seconds)
{
    if (handle_ != 0) BASS_ChannelSetPosition(*out_, handle_, BASS_ChannelSeconds2Bytes(*out_, handle_, seconds));
}

void Stream::SetVolume(int volume)
{
    // -1 and -101 leave the rate and the pan alone.
    if (handle_ != 0) BASS_ChannelSetAttributes(*out_, handle_, -1, volume, -101);
}

}  // namespace audio
