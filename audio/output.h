// The audio output: the streams that play, one decoder thread that keeps a little decoded
// audio ready for each of them, and the mix the backend asks for. Whoever plays sound owns
// one and passes it to what needs it (the editor window gets it from the program's start).
//
// Positions are in the files' own sample frames. A stream's position is the part of it that
// has been handed to the backend, moving smoothly through the buffer the backend is playing.
//
// Output: the backend's rate, 16-bit stereo. Each output sample is the sum, over the playing
// streams, of the stream's sample times its volume / 100, rounded to the nearest integer
// (halves to even) and clamped to -32768..32767. A mono stream sounds on both channels; of a
// stream with more than two channels the first two are played. A stream at another rate than
// the backend is resampled exactly (audio/decoder.h); at the same rate its samples reach the
// mix unchanged.
//
// Handles: 0 is never a stream; handles count up from 1 and are never reused by one output.
// Every call below is false (and does nothing) for a handle that is not (or no longer) a
// stream.
//
// Threads: every call may come from any thread, at the same time as others. Playing runs on
// the backend's thread and the output's decoder thread. A stream's file is opened, read and
// closed for playing by the decoder thread alone (Create only looks at it), so no file
// descriptor passes between threads.
#pragma once

#include "audio/backend.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace audio {

class Decoder;

class Output final : private Source {
public:
    // Takes the backend (not null) and starts it; see audio/sdl_backend.h and
    // audio/null_backend.h.
    explicit Output(std::unique_ptr<Backend> backend);
    // Stops the backend first (no mixing after that), then ends the decoder thread, then
    // frees the streams.
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    int rate() const;     // the backend's
    bool device() const;  // the backend's: a sound device, not the stand-in clock

    struct Format {
        int rate = 0;
        int channels = 0;
        int64_t frames = 0;
    };

    // A stream of the audio file `path` (UTF-8), stopped, at position 0, volume 100; 0 when
    // the file cannot be opened as audio.
    uint32_t Create(const std::string& path);
    // Stops the stream and releases it and its file.
    bool Free(uint32_t handle);
    bool GetFormat(uint32_t handle, Format* format) const;
    // Starts playing; `restart` from frame 0, else from the current position. Playing a
    // stream that already plays (restart false) changes nothing. A stream that reaches its
    // end stays "playing" at its length, silent, until stopped or moved.
    bool Play(uint32_t handle, bool restart);
    // Stops playing; the position stays at what had been heard, and the next play continues
    // from there.
    bool Stop(uint32_t handle);
    // 0 … the stream's length.
    bool Position(uint32_t handle, int64_t* frame) const;
    // Clamped to 0 … length (at the length it is silent there). A playing stream continues
    // from there at once.
    bool SetPosition(uint32_t handle, int64_t frame);
    // 0 … 100 (clamped); takes effect within one device buffer.
    bool SetVolume(uint32_t handle, int volume);
    bool Volume(uint32_t handle, int* volume) const;

private:
    struct Stream;
    using Clock = std::chrono::steady_clock;

    void Render(int16_t* out, int frames, int heard) override;
    void Mix(int16_t* out, int frames, bool first);
    void DecodeLoop();
    // The following take lock_ held by the caller.
    Stream* Find(uint32_t handle) const;
    int64_t PositionLocked(const Stream& s, Clock::time_point now) const;
    void MoveLocked(Stream& s, int64_t frame);

    const int rate_;
    // Only Render touches it: the sum of the playing streams for one piece of output.
    std::vector<double> acc_;

    mutable std::mutex lock_;
    // Guarded by lock_: the streams (with their shared fields, see Stream), the time of the
    // latest render, the next handle and the decoder's stop request.
    std::map<uint32_t, std::shared_ptr<Stream>> streams_;
    std::vector<std::shared_ptr<Stream>> retired_;  // freed, for the decoder thread to close
    Clock::time_point lastFill_{};
    uint32_t nextHandle_ = 1;
    bool quit_ = false;
    std::condition_variable wake_;  // wakes the decoder: a stream moved, started or quit

    std::thread decoder_;
    std::unique_ptr<Backend> backend_;  // last member: stopped first
};

}  // namespace audio
