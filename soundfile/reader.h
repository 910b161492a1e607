// Reading a sound file through libsndfile: the one reader of WAV-family files (WAV,
// WAVE_FORMAT_EXTENSIBLE, RF64, W64) and of whatever else libsndfile reads (FLAC, AIFF, Ogg
// Vorbis ...), for the script engine's WAVSource, the audio output and the track files. The
// header walk that inspects a WAV for the windows (probe/wavinfo.h) is separate and reads no
// samples.
//
// Only a regular file (or a link to one) is read: the path is opened without blocking and
// checked before libsndfile sees it, so a FIFO, a device or a folder is refused at once
// instead of blocking the open or feeding the reader forever. The file is recognised by its
// contents alone, never by the extension of its name: a file without a header is refused,
// whatever it is called.
//
// Worked example: a 16-bit stereo WAV of 1000 frames at 44100 Hz opens with
// format() = {channels 2, rate 44100, frames 1000, Encoding::Int16, plain true}. Seek(998),
// then ReadShorts(buf, 4) returns 2 and fills buf[0..3] with frames 998 and 999 as stored
// (left, right, left, right); a further read returns 0. ReadInts gives the same values
// times 65536, ReadFloats them divided by 32768.
//
// Not thread-safe: one thread at a time uses a reader. Readers of different files, or of
// the same file, are independent, and several threads may open at once; only the reason of a
// NotSound failure is libsndfile's last error of the whole process, so two opens failing at
// the same moment may swap their reasons.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct sf_private_tag;

namespace soundfile {

// How the file stores its samples.
enum class Encoding {
    Unsigned8,  // 8-bit PCM stored unsigned, 128 the zero level (WAV's 8-bit)
    Signed8,    // 8-bit PCM stored signed (AIFF, FLAC)
    Int16,
    Int24,
    Int32,
    Float,      // 32-bit IEEE float
    Double,     // 64-bit IEEE float
    Vorbis,
    Opus,
    Other,      // any other encoding libsndfile decodes (A-law, mu-law, ADPCM, GSM, ALAC ...)
};

struct Format {
    int channels = 0;     // at least 1
    int rate = 0;         // sample frames per second, at least 1
    int64_t frames = 0;   // sample frames in the file, at least 0 (a file cut off inside its
                          // data counts only the whole frames it holds; a stream written
                          // without its length, FLAC through a pipe, is counted on open)
    Encoding encoding = Encoding::Other;
    // True when the data are uncompressed little-endian samples (Unsigned8, Int16, Int24,
    // Int32, Float or Double) in a WAV-family file on this little-endian machine, so that
    // ReadRaw gives each sample's stored bytes as they are: 1, 2, 3, 4, 4 or 8 bytes per
    // sample, channels interleaved.
    bool plain = false;
};

// Why Open failed.
enum class Failure {
    None,
    CannotOpen,      // the system refused to open the path (missing, no permission ...)
    NotRegularFile,  // a FIFO, a device, a folder or a socket
    NotSound,        // libsndfile does not read it (not a sound file, damaged header ...)
    NoAudio,         // read, but without channels, without a rate or with a negative length
};

struct OpenError {
    Failure kind = Failure::None;
    // CannotOpen: the system's text (strerror: "No such file or directory"); NotSound:
    // libsndfile's ("Format not recognised."); empty for the other kinds.
    std::string reason;
};

class Reader {
public:
    // Opens `path` for reading. On failure the reader is closed (false) and `*error` (when
    // given) says why. Owns the file's descriptor and libsndfile's handle until destroyed or
    // moved from; nothing else closes them.
    static Reader Open(const std::string& path, OpenError* error);

    Reader();  // closed
    ~Reader();
    Reader(Reader&& other) noexcept;
    Reader& operator=(Reader&& other) noexcept;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    explicit operator bool() const { return file_ != nullptr; }
    // Of an open reader; all zero for a closed one.
    const Format& format() const { return format_; }

    // Reading goes on at sample frame `frame` (0 … frames). False when libsndfile cannot
    // seek there (ErrorText says why); the position is then undefined.
    bool Seek(int64_t frame);

    // Up to `frames` sample frames from the current position into `out` (frames × channels
    // values, interleaved), in libsndfile's conversions: integers are left-aligned in the
    // type (a 16-bit sample v reads as v through ReadShorts, v × 65536 through ReadInts; a
    // 24-bit one through ReadShorts as v >> 8, the low bits dropped; unsigned 8-bit is made
    // signed first), ReadFloats and ReadDoubles give integers divided by full scale (32768
    // for 16-bit) and floating-point samples as stored. Floating-point samples read as
    // integers are scaled to the type's full range (0.5 reads as 16383 through ReadShorts;
    // libsndfile's own default would round it to 0). Returns the frames read:
    // fewer only at the end or on a read error (Failed tells them apart), 0 at the end.
    int64_t ReadShorts(int16_t* out, int64_t frames);
    int64_t ReadInts(int32_t* out, int64_t frames);
    int64_t ReadFloats(float* out, int64_t frames);
    int64_t ReadDoubles(double* out, int64_t frames);
    // The stored bytes of up to `frames` sample frames; only for a format().plain file (0
    // for any other). Returns the whole frames read, as above; the rest of the `frames`
    // frames of `out` may be overwritten (with zeros, or a cut-off frame's bytes).
    int64_t ReadRaw(void* out, int64_t frames);

    // True once libsndfile has met an error on this file (a read that stopped short of the
    // end, a failed seek); ErrorText gives libsndfile's text for it.
    bool Failed() const;
    std::string ErrorText() const;

private:
    // An open file descriptor, closed by its owner's destructor.
    class Descriptor {
    public:
        Descriptor() = default;
        explicit Descriptor(int fd) : fd_(fd) {}
        ~Descriptor();
        Descriptor(Descriptor&& other) noexcept;
        Descriptor& operator=(Descriptor&& other) noexcept;
        int get() const { return fd_; }

    private:
        int fd_ = -1;
    };
    struct Close {
        void operator()(sf_private_tag* file) const;
    };

    // Declared before file_, so libsndfile lets go of the descriptor before it is closed.
    Descriptor fd_;
    std::unique_ptr<sf_private_tag, Close> file_;
    Format format_;
    int bytesPerFrame_ = 0;  // stored bytes of one frame of a plain file
};

}  // namespace soundfile
