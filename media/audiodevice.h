// The process's audio output: the SDL audio subsystem and one open playback device, owned
// together by one object.
#pragma once

#include <cstdint>

class AudioDevice {
public:
    // Fills `frames` interleaved stereo 16-bit frames; runs on SDL's audio thread.
    using Fill = void (*)(void* user, int16_t* out, int frames);

    // Opens the default output at `rate` Hz, 16-bit stereo, about `frames` sample frames per
    // callback (SDL converts to whatever the hardware wants). With `allowReal` false, or when
    // no real output opens (no sound card, no server, an unknown SDL_AUDIODRIVER), SDL's
    // dummy output is opened instead: silent, but calling `fill` at real-time rate. The
    // device starts paused; Start() lets the callbacks run.
    AudioDevice(int rate, int frames, bool allowReal, Fill fill, void* user);
    // Closes the device (when it returns, no callback runs any more) and the subsystem.
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    bool open() const { return id_ != 0; }    // real or silent
    bool real() const { return real_; }       // a sound output, not the silent clock
    // SDL's dummy output, however chosen (also through SDL_AUDIODRIVER=dummy): its callbacks
    // come from a loop that sleeps one buffer's time after each, so under load they come late
    // and never catch up; the caller has to pace by the wall clock itself.
    bool sleepPaced() const { return sleepPaced_; }
    int rate() const { return rate_; }
    void Start();

private:
    bool OpenDevice();
    static void Callback(void* self, uint8_t* stream, int len);
    uint32_t id_ = 0;
    bool real_ = false;
    bool sleepPaced_ = false;
    bool audioInitDirect_ = false;  // the subsystem came from SDL_AudioInit, not SDL_InitSubSystem
    bool subsystem_ = false;
    int rate_;
    int frames_;
    Fill fill_;
    void* user_;
};
