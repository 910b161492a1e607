/*
 * Opens a regular file as a descriptor, lets libsndfile parse it through that descriptor, and
 * turns the header into a Format. Open does the checking and setup; Seek and the typed reads then
 * go straight to libsndfile, which keeps the read position, so they need an open reader. ReadRaw,
 * Failed and ErrorText also accept a closed one, as does a move, which leaves its source closed
 * with a zeroed format.
 */
#include "soundfile/reader.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace soundfile {

namespace {

Encoding EncodingOf(int subtype)
{
    switch (subtype) {
    case SF_FORMAT_PCM_U8: return Encoding::Unsigned8;
    case SF_FORMAT_PCM_S8: return Encoding::Signed8;
    case SF_FORMAT_PCM_16: return Encoding::Int16;
    case SF_FORMAT_PCM_24: return Encoding::Int24;
    case SF_FORMAT_PCM_32: return Encoding::Int32;
    case SF_FORMAT_FLOAT: return Encoding::Float;
    case SF_FORMAT_DOUBLE: return Encoding::Double;
    case SF_FORMAT_VORBIS: return Encoding::Vorbis;
    case SF_FORMAT_OPUS: return Encoding::Opus;
    default: return Encoding::Other;
    }
}

// Bytes of one stored sample where the data are uncompressed; 0 elsewhere.
int StoredBytes(Encoding e)
{
    // Signed8 falls to the default along with the compressed encodings, so such a file is never
    // plain and ReadRaw returns 0 for it.
    switch (e) {
    case Encoding::Unsigned8: return 1;
    case Encoding::Int16: return 2;
    case Encoding::Int24: return 3;
    case Encoding::Int32:
    case Encoding::Float: return 4;
    case Encoding::Double: return 8;
    default: return 0;
    }
}

bool WavFamily(int container)
{
    return container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX || container == SF_FORMAT_W64 ||
           container == SF_FORMAT_RF64;
}

}  // namespace

Reader::Descriptor::~Descriptor()
{
    if (fd_ >= 0) ::close(fd_);
}

Reader::Descriptor::Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Reader::Descriptor& Reader::Descriptor::operator=(Descriptor&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void Reader::Close::operator()(sf_private_tag* file) const { sf_close(file); }

Reader::Reader() = default;
Reader::~Reader() = default;

// Format and the byte count are plain values that a move would merely copy; exchanging them keeps
// the source from describing a file it no longer holds.
Reader::Reader(Reader&& other) noexcept
    : fd_(std::move(other.fd_)), file_(std::move(other.file_)), format_(std::exchange(other.format_, Format{})),
      bytesPerFrame_(std::exchange(other.bytesPerFrame_, 0))
{
}

Reader& Reader::operator=(Reader&& other) noexcept
{
    if (this != &other) {
        file_.reset();  // before its descriptor goes
        fd_ = std::move(other.fd_);
        file_ = std::move(other.file_);
        format_ = std::exchange(other.format_, Format{});
        bytesPerFrame_ = std::exchange(other.bytesPerFrame_, 0);
    }
    return *this;
}

Reader Reader::Open(const std::string& path, OpenError* error)
{
    auto fail = [error](Failure kind, std::string reason) {
        if (error) *error = OpenError{kind, std::move(reason)};
        return Reader();
    };
    Reader r;
    r.fd_ = Descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (r.fd_.get() < 0) return fail(Failure::CannotOpen, std::strerror(errno));
    struct stat st;
    // Checks the descriptor, not the path, so the file examined is the one read even if the path
    // is replaced meanwhile. A folder opens read-only without error and is refused here.
    if (::fstat(r.fd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(Failure::NotRegularFile, {});
    ::fcntl(r.fd_.get(), F_SETFL, ::fcntl(r.fd_.get(), F_GETFL) & ~O_NONBLOCK);

    SF_INFO info{};
    // SF_FALSE leaves the descriptor's closing to fd_; otherwise sf_close would close it as well.
    r.file_.reset(sf_open_fd(r.fd_.get(), SFM_READ, &info, SF_FALSE));
    if (!r.file_) return fail(Failure::NotSound, sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0) return fail(Failure::NoAudio, {});

    Format& f = r.format_;
    f.channels = info.channels;
    f.rate = info.samplerate;
    f.frames = info.frames;
    f.encoding = EncodingOf(info.format & SF_FORMAT_SUBMASK);
    const int stored = StoredBytes(f.encoding);
    // The byte order is asked for because a WAV may also be big-endian, and its raw bytes would
    // then need swapping.
    f.plain = stored > 0 && WavFamily(info.format & SF_FORMAT_TYPEMASK) &&
              sf_command(r.file_.get(), SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_FALSE;
    // For 16-bit stereo this is 2 * 2 = 4; 0 is what makes ReadRaw refuse the file.
    r.bytesPerFrame_ = f.plain ? stored * f.channels : 0;
    // Floating-point samples read as integers come at full scale (1.0 as the type's largest
    // value), as integer files do; libsndfile would otherwise round 0.5 to 0.
    if (f.encoding == Encoding::Float || f.encoding == Encoding::Double)
        sf_command(r.file_.get(), SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
    // A stream that was written without its length (FLAC through a pipe: libsndfile then says
    // SF_COUNT_MAX) is counted by reading it through once, so that its length is the samples it
    // holds.
    if (info.frames == SF_COUNT_MAX) {
        std::vector<float> block(size_t(4096) * size_t(f.channels));
        int64_t counted = 0;
        // A stream of 10000 frames adds 4096, 4096 and 1808, then a read of 0 ends the loop.
        for (sf_count_t got; (got = sf_readf_float(r.file_.get(), block.data(), 4096)) > 0;) counted += got;
        // The count has used up the stream, so a file that cannot be rewound is refused.
        if (sf_seek(r.file_.get(), 0, SEEK_SET) != 0) return fail(Failure::NoAudio, {});
        f.frames = counted;
    }
    // Clears whatever an earlier failed call left in the caller's object.
    if (error) *error = OpenError{};
    return r;
}

bool Reader::Seek(int64_t frame) { return sf_seek(file_.get(), sf_count_t(frame), SEEK_SET) >= 0; }

int64_t Reader::ReadShorts(int16_t* out, int64_t frames) { return sf_readf_short(file_.get(), out, frames); }
int64_t Reader::ReadInts(int32_t* out, int64_t frames) { return sf_readf_int(file_.get(), out, frames); }
int64_t Reader::ReadFloats(float* out, int64_t frames) { return sf_readf_float(file_.get(), out, frames); }
int64_t Reader::ReadDoubles(double* out, int64_t frames) { return sf_readf_double(file_.get(), out, frames); }

int64_t Reader::ReadRaw(void* out, int64_t frames)
{
    if (bytesPerFrame_ == 0) return 0;
    const sf_count_t bytes = sf_read_raw(file_.get(), out, frames * bytesPerFrame_);
    // Division drops a cut-off frame: 10 bytes at 4 per frame count as 2 frames.
    return bytes < 0 ? 0 : int64_t(bytes) / bytesPerFrame_;
}

// Given a null handle, sf_error would report the process-wide last error, so a closed reader is
// answered here.
bool Reader::Failed() const { return file_ && sf_error(file_.get()) != SF_ERR_NO_ERROR; }

std::string Reader::ErrorText() const { return file_ ? sf_strerror(file_.get()) : std::string(); }

}  // namespace soundfile
