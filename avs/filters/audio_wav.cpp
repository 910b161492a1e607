// WAVSource: one sound file through soundfile::Reader, random access, in the file's own
// sample type. Little-endian PCM and float data in the WAV family is read as raw bytes
// straight into the caller's buffer; other encodings go through libsndfile's exact integer
// conversions.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "avs/filters/audio_filters.h"
#include "avs/filters/audio_util.h"
#include "avs/core/limits.h"
#include "soundfile/reader.h"

namespace avs {

using namespace audio_detail;

namespace {

class WavClip final : public Clip {
public:
    // How sample frames get from the file into the caller's buffer.
    enum class Mode {
        Raw,         // file bytes are already our format
        Short,       // ReadShorts: 16-bit
        U8,          // ReadShorts, then to unsigned 8-bit
        Int24,       // ReadInts, then packed 24-bit
        Int32,       // ReadInts: 32-bit
        Float,       // ReadFloats
    };

    WavClip(std::string path, soundfile::Reader file) : path_(std::move(path)), file_(std::move(file))
    {
        using soundfile::Encoding;
        const soundfile::Format& f = file_.format();
        vi_.audio_samples_per_second = f.rate;
        vi_.nchannels = f.channels;
        vi_.num_audio_samples = f.frames;
        switch (f.encoding) {
        case Encoding::Unsigned8:
        case Encoding::Signed8: vi_.sample_type = SAMPLE_INT8; mode_ = Mode::U8; break;
        case Encoding::Int16: vi_.sample_type = SAMPLE_INT16; mode_ = Mode::Short; break;
        case Encoding::Int24: vi_.sample_type = SAMPLE_INT24; mode_ = Mode::Int24; break;
        case Encoding::Int32: vi_.sample_type = SAMPLE_INT32; mode_ = Mode::Int32; break;
        case Encoding::Float:
        case Encoding::Double:
        case Encoding::Vorbis:
        case Encoding::Opus: vi_.sample_type = SAMPLE_FLOAT; mode_ = Mode::Float; break;
        case Encoding::Other: vi_.sample_type = SAMPLE_INT16; mode_ = Mode::Short; break;
        }
        // Doubles are stored wider than the engine's floats.
        if (f.plain && f.encoding != Encoding::Double) mode_ = Mode::Raw;
    }

    const VideoInfo& GetVideoInfo() const override { return vi_; }
    PVideoFrame GetFrame(int) override { ThrowNoVideo(); }

    void GetAudio(void* buf, int64_t start, int64_t count) override
    {
        ReadInside(buf, start, count, vi_.num_audio_samples, vi_, [&](uint8_t* dst, int64_t s, int64_t c) {
            const int64_t bps = vi_.BytesPerAudioSample();
            if (pos_ != s) {
                if (!file_.Seek(s)) {
                    pos_ = -1;
                    throw Error("WAVSource", fw::ErrorKind::CannotSeek, {path_, file_.ErrorText()});
                }
                pos_ = s;
            }
            const int64_t got = Read(dst, c);
            pos_ += got;
            // A file shorter than its header says reads as silence past its real end.
            if (got < c) {
                FillSilence(dst + got * bps, c - got, vi_);
                pos_ = -1;
            }
        });
    }

private:
    // Reads up to `frames` frames at the current position; returns how many were read.
    int64_t Read(uint8_t* dst, int64_t frames)
    {
        const int ch = vi_.nchannels;
        switch (mode_) {
        case Mode::Raw: return file_.ReadRaw(dst, frames);
        case Mode::Short: return file_.ReadShorts(reinterpret_cast<int16_t*>(dst), frames);
        case Mode::Int32: return file_.ReadInts(reinterpret_cast<int32_t*>(dst), frames);
        case Mode::Float: return file_.ReadFloats(reinterpret_cast<float*>(dst), frames);
        case Mode::U8:
        case Mode::Int24: break;
        }
        // Converting modes: through a scratch buffer, block by block.
        constexpr int64_t kBlock = 8192;
        int64_t done = 0;
        while (done < frames) {
            const int64_t n = std::min(kBlock, frames - done);
            int64_t got;
            if (mode_ == Mode::U8) {
                shorts_.resize(size_t(kBlock * ch));
                got = file_.ReadShorts(shorts_.data(), n);
                uint8_t* out = dst + done * ch;
                for (int64_t i = 0; i < got * ch; ++i) out[i] = uint8_t((shorts_[size_t(i)] >> 8) + 128);
            } else {
                ints_.resize(size_t(kBlock * ch));
                got = file_.ReadInts(ints_.data(), n);
                uint8_t* out = dst + done * ch * 3;
                for (int64_t i = 0; i < got * ch; ++i) Write24(out + 3 * i, ints_[size_t(i)] >> 8);
            }
            if (got <= 0) break;
            done += got;
            if (got < n) break;
        }
        return done;
    }

    std::string path_;
    soundfile::Reader file_;
    VideoInfo vi_;
    Mode mode_ = Mode::Short;
    int64_t pos_ = 0;
    std::vector<int16_t> shorts_;
    std::vector<int32_t> ints_;
};

}  // namespace

PClip MakeWavSource(const std::string& path)
{
    soundfile::OpenError why;
    soundfile::Reader file = soundfile::Reader::Open(path, &why);
    if (!file) {
        switch (why.kind) {
        case soundfile::Failure::NotRegularFile: throw Error("WAVSource", fw::ErrorKind::NotRegularFile, {path});
        case soundfile::Failure::NoAudio: throw Error("WAVSource", fw::ErrorKind::NoUsableAudio, {path});
        default: throw Error("WAVSource", fw::ErrorKind::CannotOpen, {path, why.reason});
        }
    }
    const soundfile::Format& f = file.format();
    if (f.channels > kMaxChannels || f.rate > kMaxSampleRate || f.frames > kMaxAudioSamples)
        throw Error("WAVSource", fw::ErrorKind::UnsupportedAudioFormat,
                    {path, int64_t(f.channels), int64_t(f.rate)});
    return std::make_shared<WavClip>(path, std::move(file));
}

}  // namespace avs
