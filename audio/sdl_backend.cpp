#include "audio/sdl_backend.h"

#include "audio/null_backend.h"

#include <SDL.h>

#include <cstring>

namespace audio {

namespace {

// About 20 ms as a power of two: SDL rounds a device's buffer up to one anyway.
int CallbackFrames(int rate)
{
    int frames = 64;
    while (frames < rate / 50 && frames < 16384)
        frames *= 2;
    return frames;
}

class SdlBackend final : public Backend {
public:
    // Owns the subsystem (initialised by the caller) and, once Open succeeds, the device,
    // paused until Start.
    explicit SdlBackend(int rate) : rate_(rate) {}
    ~SdlBackend() override
    {
        if (id_ != 0)
            SDL_CloseAudioDevice(id_);  // when it returns, no callback runs any more
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    SdlBackend(const SdlBackend&) = delete;
    SdlBackend& operator=(const SdlBackend&) = delete;

    bool Open()
    {
        SDL_AudioSpec want{};
        want.freq = rate_;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = Uint16(CallbackFrames(rate_));
        want.callback = &SdlBackend::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // SDL converts sample format and channels to the hardware's, but the rate is the
        // device's own: SDL's resampler makes whole frames of each buffer and drops the
        // fractions, which plays hundreds of ppm off the rate. The output resamples exactly
        // to the device's rate instead.
        id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (id_ != 0)
            rate_ = have.freq;
        return id_ != 0;
    }

    int rate() const override { return rate_; }
    bool device() const override { return true; }
    void Start(Source& source) override
    {
        source_ = &source;  // before the first callback; SDL's lock orders it
        SDL_PauseAudioDevice(id_, 0);
    }

private:
    static void Callback(void* self, uint8_t* stream, int len)
    {
        auto* backend = static_cast<SdlBackend*>(self);
        backend->source_->Render(reinterpret_cast<int16_t*>(stream), len / int(2 * sizeof(int16_t)), 0);
    }

    int rate_;  // asked for; after Open the device's
    SDL_AudioDeviceID id_ = 0;
    Source* source_ = nullptr;  // set before the device runs, read by its callbacks only
};

}  // namespace

std::unique_ptr<Backend> OpenSdlBackend(int rate)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return std::make_unique<NullBackend>(rate, false);
    const char* driver = SDL_GetCurrentAudioDriver();
    if (driver != nullptr && std::strcmp(driver, "dummy") == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return std::make_unique<NullBackend>(rate, true);
    }
    auto sdl = std::make_unique<SdlBackend>(rate);  // quits the subsystem when it goes
    if (!sdl->Open())
        return std::make_unique<NullBackend>(rate, false);
    return sdl;
}

}  // namespace audio
