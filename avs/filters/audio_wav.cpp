// WAVSource: one sound file through libsndfile, random access by sf_seek, in the file's own
// sample type. Little-endian PCM and float data in the WAV family is read as raw bytes
// straight into the caller's buffer; other encodings go through libsndfile's exact integer
// conversions.
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "avs/filters/audio_filters.h"
#include "avs/filters/audio_util.h"
#include "avs/core/limits.h"

namespace avs {

using namespace audio_detail;

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

class WavClip final : public Clip {
public:
    // How sample frames get from the file into the caller's buffer.
    enum class Mode {
        Raw,         // file bytes are already our format
        Short,       // sf_readf_short: 16-bit
        U8,          // sf_readf_short, then to unsigned 8-bit
        Int24,       // sf_readf_int, then packed 24-bit
        Int32,       // sf_readf_int: 32-bit
        Float,       // sf_readf_float
    };

    WavClip(std::string path, SndfilePtr file, const SF_INFO& info)
        : path_(std::move(path)), file_(std::move(file))
    {
        const int major = info.format & SF_FORMAT_TYPEMASK;
        const int sub = info.format & SF_FORMAT_SUBMASK;
        vi_.audio_samples_per_second = info.samplerate;
        vi_.nchannels = info.channels;
        vi_.num_audio_samples = info.frames;
        switch (sub) {
        case SF_FORMAT_PCM_U8: vi_.sample_type = SAMPLE_INT8; mode_ = Mode::U8; break;
        case SF_FORMAT_PCM_S8: vi_.sample_type = SAMPLE_INT8; mode_ = Mode::U8; break;
        case SF_FORMAT_PCM_16: vi_.sample_type = SAMPLE_INT16; mode_ = Mode::Short; break;
        case SF_FORMAT_PCM_24: vi_.sample_type = SAMPLE_INT24; mode_ = Mode::Int24; break;
        case SF_FORMAT_PCM_32: vi_.sample_type = SAMPLE_INT32; mode_ = Mode::Int32; break;
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS: vi_.sample_type = SAMPLE_FLOAT; mode_ = Mode::Float; break;
        default: vi_.sample_type = SAMPLE_INT16; mode_ = Mode::Short; break;
        }
        const bool wavFamily = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_W64 ||
                               major == SF_FORMAT_RF64;
        const bool rawType = sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_24 ||
                             sub == SF_FORMAT_PCM_32 || sub == SF_FORMAT_FLOAT;
        if (wavFamily && rawType && sf_command(file_.get(), SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_FALSE)
            mode_ = Mode::Raw;
    }

    const VideoInfo& GetVideoInfo() const override { return vi_; }
    PVideoFrame GetFrame(int) override { ThrowNoVideo(); }

    void GetAudio(void* buf, int64_t start, int64_t count) override
    {
        ReadInside(buf, start, count, vi_.num_audio_samples, vi_, [&](uint8_t* dst, int64_t s, int64_t c) {
            const int64_t bps = vi_.BytesPerAudioSample();
            if (pos_ != s) {
                if (sf_seek(file_.get(), s, SEEK_SET) < 0) {
                    pos_ = -1;
                    throw Error("WAVSource: cannot seek in \"" + path_ + "\": " + sf_strerror(file_.get()));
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
        SNDFILE* f = file_.get();
        const int ch = vi_.nchannels;
        switch (mode_) {
        case Mode::Raw: {
            const int64_t bps = vi_.BytesPerAudioSample();
            const sf_count_t bytes = sf_read_raw(f, dst, frames * bps);
            return bytes < 0 ? 0 : int64_t(bytes) / bps;
        }
        case Mode::Short: return sf_readf_short(f, reinterpret_cast<short*>(dst), frames);
        case Mode::Int32: return sf_readf_int(f, reinterpret_cast<int*>(dst), frames);
        case Mode::Float: return sf_readf_float(f, reinterpret_cast<float*>(dst), frames);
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
                got = sf_readf_short(f, shorts_.data(), n);
                uint8_t* out = dst + done * ch;
                for (int64_t i = 0; i < got * ch; ++i) out[i] = uint8_t((shorts_[size_t(i)] >> 8) + 128);
            } else {
                ints_.resize(size_t(kBlock * ch));
                got = sf_readf_int(f, ints_.data(), n);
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
    SndfilePtr file_;
    VideoInfo vi_;
    Mode mode_ = Mode::Short;
    int64_t pos_ = 0;
    std::vector<short> shorts_;
    std::vector<int> ints_;
};

}  // namespace

PClip MakeWavSource(const std::string& path)
{
    // Opened without blocking and checked before libsndfile sees it: a FIFO or a device
    // would block the open or feed the reader forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw Error("WAVSource: cannot open \"" + path + "\": " + std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Error("WAVSource: \"" + path + "\" is not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    SF_INFO info{};
    SndfilePtr f(sf_open_fd(fd, SFM_READ, &info, SF_TRUE));  // owns fd from here, also on failure
    if (!f) throw Error("WAVSource: cannot open \"" + path + "\": " + sf_strerror(nullptr));
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0)
        throw Error("WAVSource: \"" + path + "\" has no usable audio");
    if (info.channels > kMaxChannels || info.samplerate > kMaxSampleRate || info.frames > kMaxAudioSamples)
        throw Error("WAVSource: \"" + path + "\" has a format the engine does not support (" +
                    std::to_string(info.channels) + " channels, " + std::to_string(info.samplerate) + " Hz)");
    return std::make_shared<WavClip>(path, std::move(f), info);
}

}  // namespace avs
