// One owner for a libmpv handle and the main-thread side of its event loop.
#pragma once

#include <mpv/client.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace mpc {

// The wakeup callback of libmpv runs on mpv's threads and may do nothing but signal; the
// main thread waits here and then reads the events itself.
class Wakeup {
public:
    static void Signal(void* self);
    void Wait();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool pending_ = false;  // guarded by mutex_
};

struct MpvDestroy {
    void operator()(mpv_handle* h) const { mpv_terminate_destroy(h); }
};

// A created handle whose wakeups go to the owned Wakeup. The handle is destroyed before
// the Wakeup it signals.
class Mpv {
public:
    Mpv();  // throws fw::Error MpvCannotCreate ("mpc: libmpv cannot create a player")
    mpv_handle* get() const { return handle_.get(); }
    void WaitForEvents() { wakeup_.Wait(); }

    // Options and properties as strings; throw fw::Error (MpvRefusesOption, MpvCannotStart,
    // spoken by "mpc") with the option and mpv's reason:
    //   "mpc: mpv refuses the option speed=fast: invalid parameter".
    void SetOption(const char* name, const std::string& value);
    void Initialize();
    // A command given as separate arguments (no parsing, so paths stay as they are).
    // Returns mpv's error code.
    int Command(std::initializer_list<const char*> args);

private:
    Wakeup wakeup_;
    std::unique_ptr<mpv_handle, MpvDestroy> handle_;
};

// mpv's show-text expands ${...}; "$$" is a plain "$". Also breaks lines longer than
// `width` characters at spaces so a long engine text stays on screen.
std::string OsdText(const std::string& text, size_t width = 72);

}  // namespace mpc
