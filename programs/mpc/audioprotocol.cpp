/*
 * Bridges libmpv's C stream callbacks to one shared audio source. Registration hands mpv the
 * source as user data; opening a stream wraps it in a heap-allocated cursor, which mpv passes back
 * as the cookie to read, seek, size and close. Reads from different cursors meet at the source's
 * mutex, while positions stay separate.
 */
#include "programs/mpc/audioprotocol.h"

#include <mpv/stream_cb.h>

#include <exception>
#include <new>

namespace mpc {

int64_t AudioSource::Read(uint64_t offset, char* buf, uint64_t n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        return int64_t(stream_.Read(offset, buf, size_t(n)));
    } catch (const std::exception& e) {
        // Later failures keep the first text. The exception must end here, because the caller
        // above ReadFn is C code.
        if (error_.empty()) error_ = e.what();
    } catch (...) {
        if (error_.empty()) error_ = "unknown failure while reading the audio";
    }
    return -1;
}

std::string AudioSource::LastError() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

namespace {

// One open stream: its own position over the shared source.
struct Cursor {
    AudioSource* source;
    uint64_t position = 0;
};

int64_t ReadFn(void* cookie, char* buf, uint64_t nbytes)
{
    auto* c = static_cast<Cursor*>(cookie);
    const int64_t n = c->source->Read(c->position, buf, nbytes);
    // A short read advances by the bytes delivered; 0 or -1 leaves the position alone.
    if (n > 0) c->position += uint64_t(n);
    return n;
}

int64_t SeekFn(void* cookie, int64_t offset)
{
    auto* c = static_cast<Cursor*>(cookie);
    // Seeking exactly to the end is allowed: with size 1000, offset 1000 passes and 1001 fails.
    if (offset < 0 || uint64_t(offset) > c->source->Size()) return MPV_ERROR_GENERIC;
    c->position = uint64_t(offset);
    return offset;
}

int64_t SizeFn(void* cookie) { return int64_t(static_cast<Cursor*>(cookie)->source->Size()); }

// Frees the cursor from OpenFn, not the shared source.
void CloseFn(void* cookie) { delete static_cast<Cursor*>(cookie); }

int OpenFn(void* userData, char* /*uri*/, mpv_stream_cb_info* info)
{
    auto* cursor = new (std::nothrow) Cursor{static_cast<AudioSource*>(userData)};
    if (!cursor) return MPV_ERROR_LOADING_FAILED;
    info->cookie = cursor;
    info->read_fn = ReadFn;
    info->seek_fn = SeekFn;
    info->size_fn = SizeFn;
    info->close_fn = CloseFn;
    info->cancel_fn = nullptr;  // reads never block: they compute, they do not wait
    return 0;
}

}  // namespace

int RegisterAudioProtocol(mpv_handle* mpv, AudioSource& source)
{
    return mpv_stream_cb_add_ro(mpv, kAudioProtocol, &source, OpenFn);
}

}  // namespace mpc
