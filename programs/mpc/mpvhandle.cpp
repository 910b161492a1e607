/*
 * Wraps a libmpv handle whose callers set options, call Initialize, then send commands; the first
 * two throw on failure, while Command hands back mpv's code. mpv's threads raise a flag the main
 * thread sleeps on. Several signals can merge into one wakeup, so the woken thread must drain the
 * event queue.
 */
#include "programs/mpc/mpvhandle.h"

#include <vector>

#include "base/error.h"

namespace mpc {

void Wakeup::Signal(void* self)
{
    auto* w = static_cast<Wakeup*>(self);
    {
        std::lock_guard<std::mutex> lock(w->mutex_);
        w->pending_ = true;
    }
    w->cv_.notify_one();
}

void Wakeup::Wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The flag keeps a signal that arrived before the wait began, and spurious wakeups go back to
    // sleep.
    cv_.wait(lock, [this] { return pending_; });
    pending_ = false;
}

Mpv::Mpv() : handle_(mpv_create())
{
    if (!handle_) throw fw::Error(fw::ErrorKind::MpvCannotCreate, {}).Spoken("mpc");
    mpv_set_wakeup_callback(handle_.get(), &Wakeup::Signal, &wakeup_);
}

void Mpv::SetOption(const char* name, const std::string& value)
{
    const int rc = mpv_set_option_string(handle_.get(), name, value.c_str());
    if (rc < 0)
        throw fw::Error(fw::ErrorKind::MpvRefusesOption, {name, value, mpv_error_string(rc)}).Spoken("mpc");
}

void Mpv::Initialize()
{
    const int rc = mpv_initialize(handle_.get());
    if (rc < 0) throw fw::Error(fw::ErrorKind::MpvCannotStart, {mpv_error_string(rc)}).Spoken("mpc");
}

int Mpv::Command(std::initializer_list<const char*> args)
{
    std::vector<const char*> argv(args);
    argv.push_back(nullptr);
    return mpv_command(handle_.get(), argv.data());
}

std::string OsdText(const std::string& text, size_t width)
{
    std::string out;
    size_t column = 0;
    size_t lastSpace = std::string::npos;  // in `out`, on the current line
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            out += '\n';
            column = 0;
            lastSpace = std::string::npos;
            continue;
        }
        if (c == ' ') lastSpace = out.size();
        out += c;
        if (c == '$') out += '$';
        ++column;
        // With width 5, "abc defg" overflows at "e": the space at index 3 becomes the break and
        // "de" leaves column 2. A word without a space before it stays overlong.
        if (column > width && lastSpace != std::string::npos) {
            out[lastSpace] = '\n';
            column = out.size() - lastSpace - 1;
            lastSpace = std::string::npos;
        }
    }
    return out;
}

}  // namespace mpc
