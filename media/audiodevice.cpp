#include "media/audiodevice.h"

#include <SDL.h>

#include <cstring>

AudioDevice::AudioDevice(int rate, int frames, bool allowReal, Fill fill, void* user)
    : rate_(rate), frames_(frames), fill_(fill), user_(user)
{
    if (allowReal && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        // SDL_AUDIODRIVER (or SDL's own order of drivers) picks the output.
        subsystem_ = true;
        if (OpenDevice()) {
            real_ = true;
            return;
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
    }
    // The dummy driver is only ever used when asked for by name.
    if (SDL_AudioInit("dummy") == 0) {
        audioInitDirect_ = true;
        subsystem_ = true;
        if (!OpenDevice()) {
            SDL_AudioQuit();
            subsystem_ = false;
            audioInitDirect_ = false;
        }
    }
}

void AudioDevice::Callback(void* self, uint8_t* stream, int len)
{
    const auto* device = static_cast<const AudioDevice*>(self);
    device->fill_(device->user_, reinterpret_cast<int16_t*>(stream), len / int(2 * sizeof(int16_t)));
}

bool AudioDevice::OpenDevice()
{
    SDL_AudioSpec want{};
    want.freq = rate_;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = Uint16(frames_);
    want.callback = &AudioDevice::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts to the hardware's format, so the callback always
    // sees the format asked for.
    id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    const char* driver = SDL_GetCurrentAudioDriver();
    sleepPaced_ = id_ != 0 && driver != nullptr && std::strcmp(driver, "dummy") == 0;
    return id_ != 0;
}

void AudioDevice::Start()
{
    if (id_ != 0)
        SDL_PauseAudioDevice(id_, 0);
}

AudioDevice::~AudioDevice()
{
    if (id_ != 0)
        SDL_CloseAudioDevice(id_);
    if (subsystem_) {
        if (audioInitDirect_)
            SDL_AudioQuit();
        else
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}
