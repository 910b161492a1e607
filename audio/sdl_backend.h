// The output on a sound device through SDL2: the SDL audio subsystem and one open playback
// device, owned together.
#pragma once

#include "audio/backend.h"

#include <memory>

namespace audio {

// Opens the default output at `rate` Hz, 16-bit stereo, about 20 ms per callback
// (SDL_AUDIODRIVER picks the driver). A device that cannot play `rate` runs at its own rate,
// which rate() then reports; SDL converts only the sample format and channels. Never null:
// - a sound device: an SDL backend, device() true;
// - SDL's dummy driver (asked for by name, as the tests do): a NullBackend with device()
//   true. SDL's dummy output sleeps one buffer per callback, so under load it falls behind
//   and never catches up; the null clock keeps real time;
// - no device (no sound card, no server, an unknown driver): a NullBackend, device() false.
std::unique_ptr<Backend> OpenSdlBackend(int rate);

}  // namespace audio
