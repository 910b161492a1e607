// The output without a device: a thread that asks for sound at real-time rate by the steady
// clock and throws it away. Positions advance as they would on a sound card, so playback
// and its tests run the same with and without sound.
#pragma once

#include "audio/backend.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace audio {

class NullBackend final : public Backend {
public:
    // `rate` frames per second (1 … 768000); `device` is what device() reports (a stand-in
    // for a silent driver asked for by name, see audio/sdl_backend.h).
    explicit NullBackend(int rate, bool device = false);
    ~NullBackend() override;  // ends and joins the clock thread
    NullBackend(const NullBackend&) = delete;
    NullBackend& operator=(const NullBackend&) = delete;

    int rate() const override { return rate_; }
    bool device() const override { return device_; }
    void Start(Source& source) override;

private:
    void Run(Source& source);

    const int rate_;
    const bool device_;
    const int ahead_;              // frames rendered ahead of the clock, as a device buffer
    std::vector<int16_t> discard_; // what Render writes; touched by the clock thread only
    std::mutex lock_;
    bool quit_ = false;            // guarded by lock_
    std::condition_variable wake_; // signals quit_
    std::thread thread_;
};

}  // namespace audio
