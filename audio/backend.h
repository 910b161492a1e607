// The device side of an audio output: something that asks for mixed sound at a fixed rate,
// on a thread of its own. audio/output.h owns one and mixes what it asks for.
//
// Two kinds: audio/sdl_backend.h (a sound device through SDL2) and audio/null_backend.h
// (a clock without a device, for tests, the command line and machines without sound).
#pragma once

#include <cstdint>

namespace audio {

// What a backend asks for sound. Render is called on the backend's thread, one call at a
// time, from Backend::Start until the backend is destroyed.
class Source {
public:
    // Fills `frames` interleaved stereo 16-bit frames. The first `heard` of them (0 …
    // frames) are heard already when the call is made: a clock that fell behind catches up
    // with them. The rest are heard one after the other from the time of the call on, at
    // the backend's rate, as a sound card plays its buffer.
    virtual void Render(int16_t* out, int frames, int heard) = 0;

protected:
    ~Source() = default;
};

class Backend {
public:
    // When the destructor returns, no Render call runs any more and none will.
    virtual ~Backend() = default;

    // Output sample frames per second; fixed for the backend's life.
    virtual int rate() const = 0;
    // True when a sound device took the output (SDL's silent dummy and disk drivers count:
    // they were asked for by name); false for the clock that stands in for a missing device.
    virtual bool device() const = 0;
    // Starts the calls of source.Render. Called once; `source` outlives the backend.
    virtual void Start(Source& source) = 0;
};

}  // namespace audio
