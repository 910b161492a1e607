// The engine's audio as a stream protocol of libmpv: "fwaudio://..." opens a reader of
// one WavStream, with random access (seek) and a known size, so mpv's WAV demuxer seeks by
// position and nothing is rendered ahead.
#pragma once

#include <mpv/client.h>

#include <mutex>
#include <string>

#include "avs/filters/wavstream.h"

namespace mpc {

// The protocol name and the URL the player loads.
inline constexpr const char* kAudioProtocol = "fwaudio";
inline constexpr const char* kAudioUrl = "fwaudio://preview.wav";

// What every stream of the protocol reads. mpv calls the stream callbacks on its own
// threads, possibly for several open streams at once (probing, then playing); the lock
// serialises them, since the clip graph is used from one thread at a time.
class AudioSource {
public:
    explicit AudioSource(avs::WavStream& stream) : stream_(stream) {}

    // Reads like WavStream::Read; -1 when the engine fails, with the failure kept for
    // LastError (the first one).
    int64_t Read(uint64_t offset, char* buf, uint64_t n);
    uint64_t Size() const { return stream_.Size(); }
    // The engine's text of the first failed read; empty when none failed.
    std::string LastError() const;

private:
    mutable std::mutex mutex_;
    avs::WavStream& stream_;  // guarded by mutex_
    std::string error_;       // guarded by mutex_
};

// Registers kAudioProtocol on `mpv`, reading from `source`, which must outlive the handle
// (mpv may close its streams as late as mpv_terminate_destroy). Returns mpv's error code.
int RegisterAudioProtocol(mpv_handle* mpv, AudioSource& source);

}  // namespace mpc
