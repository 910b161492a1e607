/*
 * Opens an audio file with libsndfile and delivers its samples as integers of 8, 16 or 24 bits.
 * Open settles the depth and whether the samples are floating point, and Read picks its path by
 * that: doubles rounded by FloatSampleTo24, or integers shifted down to their depth. Read needs an
 * Open that returned true.
 */
#include "media/tracksamples.h"

#include <cmath>

int32_t FloatSampleTo24(double x)
{
    // NaN would pass both range checks, since its comparisons are false, and converting it to an
    // integer is undefined.
    if (std::isnan(x)) return 0;
    const double v = std::nearbyint(x * 8388608.0);
    // Clipping comes before the cast because an out-of-range conversion is undefined; infinities
    // end here too.
    if (v <= -8388608.0) return -8388608;
    if (v >= 8388607.0) return 8388607;
    return int32_t(v);
}

bool TrackSamples::Open(const std::string& path, std::string* error)
{
    SF_INFO info{};
    file_.reset(sf_open(path.c_str(), SFM_READ, &info));
    if (!file_) {
        if (error) *error = "Cannot read the audio file " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        if (error) *error = "The audio file " + path + " has no channels or no sample rate.";
        return false;
    }
    // Only the sample encoding counts here, not the container it is in.
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: bits_ = 8; break;
    case SF_FORMAT_PCM_16: bits_ = 16; break;
    case SF_FORMAT_PCM_24: bits_ = 24; break;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        bits_ = 24;
        rounded_ = true;
        break;
    case SF_FORMAT_PCM_32:
        if (error) *error = "The audio file " + path + " holds 32-bit integer samples; FLAC stores at most 24 bits, so it cannot hold them unchanged.";
        return false;
    default:
        if (error) *error = "The audio file " + path + " is not PCM or floating point; only those can be stored as FLAC.";
        return false;
    }
    channels_ = info.channels;
    rate_ = info.samplerate;
    frames_ = info.frames;
    return true;
}

int64_t TrackSamples::Read(int32_t* out, int64_t frames, std::string* error)
{
    if (frames <= 0) return 0;
    sf_count_t got = 0;
    const size_t values = size_t(frames) * size_t(channels_);
    if (rounded_) {
        // The buffer grows but never shrinks, so repeated reads of one size allocate once.
        if (bufferFrames_ < frames) {
            floats_.reset(new double[values]);
            bufferFrames_ = frames;
        }
        got = sf_readf_double(file_.get(), floats_.get(), frames);
        for (size_t i = 0; i < size_t(got) * size_t(channels_); ++i) out[i] = FloatSampleTo24(floats_[i]);
    } else {
        got = sf_readf_int(file_.get(), out, frames);
        // libsndfile left-aligns every depth in 32 bits; the low bits are zero, so the
        // arithmetic shift gives the stored value exactly.
        const int shift = 32 - bits_;
        for (size_t i = 0; i < size_t(got) * size_t(channels_); ++i) out[i] >>= shift;
    }
    // A short read without a libsndfile error is the end of the file and returns the frames it
    // got.
    if (got < 0 || (got < frames && sf_error(file_.get()) != SF_ERR_NO_ERROR)) {
        if (error) *error = std::string("Cannot read the audio file: ") + sf_strerror(file_.get());
        return -1;
    }
    return got;
}
