/*
 * Reads audio through soundfile::Reader and hands it out as integers of at most 24 bits. Open
 * decides from the file's encoding which of two paths Read takes: floating-point samples are
 * scaled and rounded by FloatSampleTo24, integer samples are shifted down to their stored depth.
 * Open must therefore succeed before Read is called. Failures go through Fail, which keeps the
 * error with its kind and gives the caller its text.
 */
#include "render/tracksamples.h"

#include <cmath>

int32_t FloatSampleTo24(double x)
{
    // NaN would pass both range checks below, as its comparisons are false, and reach the cast.
    if (std::isnan(x)) return 0;
    const double v = std::nearbyint(x * 8388608.0);
    // Clipped while still a double: casting a value outside the range of int32_t is undefined.
    // Infinities end here as well.
    if (v <= -8388608.0) return -8388608;
    if (v >= 8388607.0) return 8388607;
    return int32_t(v);
}

bool TrackSamples::Open(const std::string& path, std::string* error)
{
    using soundfile::Encoding;
    using soundfile::Failure;
    soundfile::OpenError why;
    failure_.reset();
    file_ = soundfile::Reader::Open(path, &why);
    if (!file_) {
        switch (why.kind) {
        case Failure::CannotOpen:
            // In libsndfile's words for a system error, like this message's other reasons.
            return Fail(fw::Error(fw::ErrorKind::CannotReadAudioFile, {path, "System error : " + why.reason + "."}), error);
        case Failure::NotRegularFile: return Fail(fw::Error(fw::ErrorKind::TrackNotRegularFile, {path}), error);
        case Failure::NoAudio: return Fail(fw::Error(fw::ErrorKind::AudioFileWithoutFormat, {path}), error);
        default: return Fail(fw::Error(fw::ErrorKind::CannotReadAudioFile, {path, why.reason}), error);
        }
    }
    switch (file_.format().encoding) {
    case Encoding::Signed8:
    case Encoding::Unsigned8: bits_ = 8; break;
    case Encoding::Int16: bits_ = 16; break;
    case Encoding::Int24: bits_ = 24; break;
    case Encoding::Float:
    case Encoding::Double:
        bits_ = 24;
        rounded_ = true;
        break;
    case Encoding::Int32: return Fail(fw::Error(fw::ErrorKind::AudioFile32BitInteger, {path}), error);
    default: return Fail(fw::Error(fw::ErrorKind::AudioFileNotPcm, {path}), error);
    }
    // Reached only for an accepted encoding.
    channels_ = file_.format().channels;
    rate_ = file_.format().rate;
    frames_ = file_.format().frames;
    return true;
}

bool TrackSamples::Fail(fw::Error e, std::string* error)
{
    // The text is taken before the move empties e.
    if (error) *error = e.what();
    failure_ = std::move(e);
    return false;
}

int64_t TrackSamples::Read(int32_t* out, int64_t frames, std::string* error)
{
    failure_.reset();
    if (frames <= 0) return 0;
    int64_t got = 0;
    const size_t values = size_t(frames) * size_t(channels_);
    if (rounded_) {
        if (bufferFrames_ < frames) {
            floats_.reset(new double[values]);
            bufferFrames_ = frames;
        }
        got = file_.ReadDoubles(floats_.get(), frames);
        for (size_t i = 0; i < size_t(got) * size_t(channels_); ++i) out[i] = FloatSampleTo24(floats_[i]);
    } else {
        got = file_.ReadInts(out, frames);
        // libsndfile left-aligns every depth in 32 bits; the low bits are zero, so the
        // arithmetic shift gives the stored value exactly.
        const int shift = 32 - bits_;
        // A 16-bit sample of -3 arrives as -196608; shifted right by 16 it is -3 again.
        for (size_t i = 0; i < size_t(got) * size_t(channels_); ++i) out[i] >>= shift;
    }
    // Fewer frames than asked for is normal at the end of the file; only the reader's own error
    // state makes it a failure.
    if (got < frames && file_.Failed()) {
        Fail(fw::Error(fw::ErrorKind::CannotReadAudioFileBare, {file_.ErrorText()}), error);
        return -1;
    }
    return got;
}
