// A rendered track's samples as the integers a lossless integer format stores: what FLAC
// (in a .flac file or in MKV) is written from.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "soundfile/reader.h"

// The 24-bit value a floating-point sample is stored as: x * 2^23 rounded to the nearest
// integer, ties to even (std::nearbyint; never std::round), no dither, clipped to
// -8388608 .. 8388607. NaN gives 0. Worked examples: 0.5 / 2^23 gives 0 (the tie goes to
// the even 0), 1.5 / 2^23 gives 2, -2.5 / 2^23 gives -2, 1.0 gives 8388607 (clipped),
// -1.0 gives -8388608.
int32_t FloatSampleTo24(double x);

// Reads an audio file (WAV, RF64, FLAC: whatever soundfile::Reader reads) frame by frame as
// integers at the depth they are stored with.
class TrackSamples {
public:
    // Opens `path`. False, with the reason in `error`, for a file soundfile::Reader cannot
    // read (also a FIFO, a device or a folder), no channels, or samples with no lossless
    // integer form: 32-bit integers (FLAC holds at most 24 bits) and encodings other than
    // 8/16/24-bit PCM and 32/64-bit float.
    // Failure(), after a false Open or a Read of -1, is the same reason with its kind.
    bool Open(const std::string& path, std::string* error);

    int Channels() const { return channels_; }
    int SampleRate() const { return rate_; }
    int64_t Frames() const { return frames_; }  // sample frames in the file
    // 8, 16 or 24: the depth of the values Read gives. A floating-point track reads as 24.
    int Bits() const { return bits_; }
    // True for a floating-point track: its samples are rounded (FloatSampleTo24), so the
    // stored track is not bit-identical to the file.
    bool Rounded() const { return rounded_; }

    // Reads up to `frames` frames into `out` (frames * Channels() values, interleaved),
    // each within the signed range of Bits() (8-bit unsigned PCM comes out signed, -128 ..
    // 127). Returns the frames read (0 at the end), or -1 with the reason in `error`.
    int64_t Read(int32_t* out, int64_t frames, std::string* error);

    // Why the last Open or Read failed, with its kind (base/error.h); empty after a success.
    const std::optional<fw::Error>& Failure() const { return failure_; }

private:
    soundfile::Reader file_;
    std::unique_ptr<double[]> floats_;
    std::unique_ptr<int32_t[]> ints_;
    int64_t bufferFrames_ = 0;
    int channels_ = 0;
    int rate_ = 0;
    int64_t frames_ = 0;
    int bits_ = 0;
    bool rounded_ = false;
    std::optional<fw::Error> failure_;

    bool Fail(fw::Error e, std::string* error);
};
