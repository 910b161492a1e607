/*
 * Reads a track block by block and has libsndfile encode it as FLAC. The input is opened and its
 * channel count checked before a pending file is created; the encoder writes through that file's
 * descriptor, and the commit comes only after the encoder has closed without error. Failures
 * return through one lambda, which fills both error outputs and yields false.
 */
#include "render/flacfile.h"

#include <sndfile.h>

#include <memory>
#include <vector>

#include "base/atomicfile.h"
#include "render/tracksamples.h"

namespace {

struct SndClose {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

constexpr int64_t kBlockFrames = 16384;

}  // namespace

const char* RoundedTrackNote()
{
    return "The track holds floating-point samples, which FLAC cannot store; they are stored as 24-bit "
           "integers, each rounded to the nearest value (no dither).";
}

bool WriteFlacFile(const std::string& input, const std::string& output, bool* rounded, std::string* error,
                   const std::function<void(int)>& progress, const std::atomic<bool>* cancel,
                   std::optional<fw::Error>* failure)
{
    if (failure) failure->reset();
    auto fail = [error, failure](const fw::Error& e) {
        if (error) *error = e.what();
        if (failure) *failure = e;
        return false;
    };
    if (rounded) *rounded = false;
    if (fw::SameFilePath(input, output)) return fail(fw::Error(fw::ErrorKind::OutputIsTheInput, {output}));

    TrackSamples in;
    std::string why;
    if (!in.Open(input, &why)) return fail(in.Failure() ? *in.Failure() : fw::Error(why));
    if (in.Channels() > 8) return fail(fw::Error(fw::ErrorKind::FlacTooManyChannels, {in.Channels()}));

    fw::PendingFile part(output);
    if (part.Error()) return fail(fw::FileWriteFailure(output, part.Error()));
    SF_INFO info{};
    info.channels = in.Channels();
    info.samplerate = in.SampleRate();
    // Any depth other than 8 or 16 is stored as 24-bit.
    info.format = SF_FORMAT_FLAC | (in.Bits() == 8 ? SF_FORMAT_PCM_S8 : in.Bits() == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    if (!sf_format_check(&info))
        return fail(fw::Error(fw::ErrorKind::FlacCannotHold, {in.Channels(), in.SampleRate()}));
    {
        // SF_FALSE leaves the descriptor open when the encoder closes, so the pending file can
        // still use it for the commit. The enclosing block ends the encoder's life before that.
        std::unique_ptr<SNDFILE, SndClose> out(sf_open_fd(part.Fd(), SFM_WRITE, &info, SF_FALSE));
        if (!out) return fail(fw::Error(fw::ErrorKind::CannotWriteFlac, {output, sf_strerror(nullptr)}));

        std::vector<int32_t> block(size_t(kBlockFrames) * size_t(in.Channels()));
        const int shift = 32 - in.Bits();  // libsndfile takes integers left-aligned in 32 bits
        int64_t done = 0;
        int lastPercent = -1;
        for (;;) {
            if (cancel && cancel->load()) return fail(fw::Error(fw::ErrorKind::Cancelled, {}));
            const int64_t got = in.Read(block.data(), kBlockFrames, &why);
            if (got < 0) return fail(in.Failure() ? *in.Failure() : fw::Error(why));
            if (got == 0) break;
            // At 16 bits the shift is 16, so 1 becomes 65536 and -1 becomes -65536. The shift is
            // done unsigned so that negative samples keep their bit pattern.
            for (size_t i = 0; i < size_t(got) * size_t(in.Channels()); ++i)
                block[i] = int32_t(uint32_t(block[i]) << shift);
            if (sf_writef_int(out.get(), block.data(), got) != got)
                return fail(fw::Error(fw::ErrorKind::CannotWriteFlac, {output, sf_strerror(out.get())}));
            done += got;
            // Rounded down: 16384 of 48000 frames gives 34. An unknown or zero length counts as
            // 100, which also avoids dividing by zero.
            const int percent = in.Frames() > 0 ? int(done * 100 / in.Frames()) : 100;
            if (progress && percent != lastPercent && percent <= 100) progress(percent);
            lastPercent = percent;
        }
        if (sf_error(out.get()) != SF_ERR_NO_ERROR)
            return fail(fw::Error(fw::ErrorKind::CannotWriteFlac, {output, sf_strerror(out.get())}));
        // Closing writes out what the encoder still holds, so its result must be checked here;
        // release() keeps the deleter from closing a second time.
        if (sf_close(out.release()) != 0) return fail(fw::Error(fw::ErrorKind::CannotFinishFlac, {output}));
    }
    if (!part.Commit()) return fail(fw::FileWriteFailure(output, part.Error()));
    if (rounded) *rounded = in.Rounded();
    return true;
}
