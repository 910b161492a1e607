// One audio file as a stream on an audio::Output, owned: the stream is freed when its owner
// goes. What the editor's panes play; every call goes through the thin 2.x calls
// (audio/bass.h) in the forms the editor's playback was written against, so positions,
// conversions and volumes are exactly theirs.
//
// A Stream that holds nothing (default-constructed, moved from, Reset, or opened from a file
// that is not audio) behaves as the handle 0 does: every call does nothing and reads 0.
//
//   audio::Stream s = audio::Stream::Open(out, "cut.wav");  // holds nothing when unreadable
//   s.MoveTo(4.0f);            // frame 176400 of a 44.1 kHz file
//   s.Play();                  // from there
//   double at = s.Seconds();   // 4.0 and on, as heard
//
// Threads: as audio::Output; one Stream object is used from one thread at a time.
#pragma once

#include <cstdint>
#include <string>

namespace audio {

class Output;

class Stream {
public:
    Stream() = default;
    // A stream of the audio file `path` (UTF-8) on `out`, stopped, at 0, volume 100; holds
    // nothing when the file cannot be opened as audio (no message: the caller decides).
    // `out` must outlive the stream.
    static Stream Open(Output& out, const std::string& path);
    ~Stream() { Reset(); }
    Stream(Stream&& other) noexcept;
    Stream& operator=(Stream&& other) noexcept;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Frees the stream (stopping it); afterwards it holds nothing. Idempotent.
    void Reset();
    bool Holds() const { return handle_ != 0; }
    // The output's number of the stream, 0 when it holds nothing. Names the stream only: it
    // never outlives this owner as a stream (numbers are not reused by an output).
    uint32_t Handle() const { return handle_; }

    // Plays from the current position (a stream that plays already plays on).
    void Play();
    // Stops; the position stays at what had been heard.
    void Stop();
    // The play position in seconds: the byte position, turned into seconds.
    double Seconds() const;
    // Moves to the sample frame nearest `seconds` (a 32-bit float, as the calls take it;
    // negative: 0, beyond the end: the end). A playing stream continues from there at once.
    void MoveTo(float seconds);
    // 0 … 100 (clamped; -1 leaves the volume as it is); rate and pan are left alone.
    void SetVolume(int volume);

private:
    Stream(Output* out, uint32_t handle) : out_(out), handle_(handle) {}

    Output* out_ = nullptr;
    uint32_t handle_ = 0;
};

}  // namespace audio
