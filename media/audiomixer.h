// The mixer behind the audio layer's calls: the streams, one decoder thread that keeps a
// little decoded audio ready for each of them, and the device callback that mixes what is
// ready. Positions are in the files' own sample frames; media/bass.h turns them into bytes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AudioDecoder;
class AudioDevice;

class AudioMixer {
public:
    // Opens the output at `rate` Hz (see AudioDevice for `allowReal` and the silent
    // fallback) and starts mixing. open() is false only when not even the silent output
    // could be opened; the mixer then keeps streams but nothing plays.
    AudioMixer(int rate, bool allowReal);
    // Closes the device first (no callback runs after that), then ends the decoder thread,
    // then frees the streams.
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    bool open() const;
    bool real() const;  // a sound output, not the silent clock

    struct Format {
        int rate = 0;
        int channels = 0;
        int64_t frames = 0;
    };

    // 0 when the file cannot be opened as audio.
    uint32_t Create(const std::string& path);
    // Each call is false (and does nothing) for a handle that is not a stream.
    bool Free(uint32_t handle);
    bool GetFormat(uint32_t handle, Format* format) const;
    bool Play(uint32_t handle, bool restart);
    bool Stop(uint32_t handle);
    bool Position(uint32_t handle, int64_t* frame) const;
    bool SetPosition(uint32_t handle, int64_t frame);  // clamped to 0 … length
    bool SetVolume(uint32_t handle, int volume);       // 0 … 100
    bool Volume(uint32_t handle, int* volume) const;

private:
    struct Stream;
    using Clock = std::chrono::steady_clock;

    static void Fill(void* self, int16_t* out, int frames);
    void FillSilent(int16_t* out, int frames);
    void Mix(int16_t* out, int frames, bool first);
    void DecodeLoop();
    // The following take lock_ held by the caller.
    Stream* Find(uint32_t handle) const;
    int64_t PositionLocked(const Stream& s, Clock::time_point now) const;
    void MoveLocked(Stream& s, int64_t frame);

    const int rate_;
    const int callbackFrames_;
    // Only the callback touches these: its mix buffer, and for the silent clock the output
    // it discards and how far it has mixed since its first call.
    std::vector<double> acc_;
    std::vector<int16_t> discard_;
    bool paced_ = false;
    Clock::time_point clockStart_{};
    int64_t mixedFrames_ = -1;  // -1: no call yet

    mutable std::mutex lock_;
    // Guarded by lock_: the streams (with their shared fields, see Stream), the time of the
    // latest callback, the next handle and the decoder's stop request.
    std::map<uint32_t, std::shared_ptr<Stream>> streams_;
    Clock::time_point lastFill_{};
    uint32_t nextHandle_ = 1;
    bool quit_ = false;
    std::condition_variable wake_;  // wakes the decoder: a stream moved, started or quit

    std::thread decoder_;
    std::unique_ptr<AudioDevice> device_;  // last member: closed first
};
