#include "audio/null_backend.h"

#include <algorithm>
#include <chrono>

namespace audio {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int MaxCatchUpSeconds = 1;  // a longer stall (a suspended process) is not made up

// About 20 ms ahead, like a device buffer; the clock looks every half of that.
int AheadFrames(int rate) { return std::max(rate / 50, 1); }

}  // namespace

NullBackend::NullBackend(int rate, bool device)
    : rate_(std::clamp(rate, 1, 768000)), device_(device), ahead_(AheadFrames(rate_)),
      discard_(size_t(rate_ * MaxCatchUpSeconds + ahead_) * 2)
{
}

NullBackend::~NullBackend()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void NullBackend::Start(Source& source)
{
    if (!thread_.joinable())
        thread_ = std::thread([this, &source] { Run(source); });
}

// Each look renders what the clock says is due since the start, plus the buffer ahead. What
// was due before the look counts as heard at once, so a late look catches up instead of
// slowing the clock.
void NullBackend::Run(Source& source)
{
    const auto start = Clock::now();
    const auto period = std::chrono::microseconds(int64_t(ahead_) * 500000 / rate_ + 1);
    int64_t rendered = 0;
    std::unique_lock<std::mutex> lk(lock_);
    while (!quit_) {
        lk.unlock();
        const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const auto due = int64_t(elapsed * rate_);
        int64_t n = due + ahead_ - rendered;
        const int64_t most = int64_t(rate_) * MaxCatchUpSeconds + ahead_;
        if (n > most) {
            rendered += n - most;
            n = most;
        }
        if (n > 0) {
            const int heard = int(std::clamp<int64_t>(due - rendered, 0, n));
            source.Render(discard_.data(), int(n), heard);
            rendered += n;
        }
        lk.lock();
        wake_.wait_for(lk, period, [this] { return quit_; });
    }
}

}  // namespace audio
