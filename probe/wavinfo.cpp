#include "probe/wavinfo.h"

#include <optional>

#include "probe/duration.h"

namespace {

uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t Le64(const unsigned char* p) { return uint64_t(Le32(p)) | (uint64_t(Le32(p + 4)) << 32); }

bool ReadExactly(QFile& file, unsigned char* buffer, qint64 size)
{
    return file.read(reinterpret_cast<char*>(buffer), size) == size;
}

bool IdIs(const unsigned char* p, const char* id)
{
    return p[0] == id[0] && p[1] == id[1] && p[2] == id[2] && p[3] == id[3];
}

constexpr int kMaxChunks = 65536;
constexpr uint32_t kPlaceholder = 0xFFFFFFFFu;

struct Format {
    uint16_t channels;
    uint32_t sampleRate;
    uint16_t bits;
};

// What one walk over the chunk headers finds.
struct Walk {
    std::optional<Format> format;  // the first "fmt " chunk with a body of 16 bytes or more
    int64_t dataSize = -1;         // as GetWavDataSize
};

// Positions are 64-bit and sizes unsigned throughout, so no file length makes them wrap.
Walk WalkChunks(QFile& file, bool wantFormat)
{
    Walk w;
    unsigned char riff[12];
    if (!file.seek(0) || !ReadExactly(file, riff, 12)) return w;
    const bool rf64 = IdIs(riff, "RF64") || IdIs(riff, "BW64");
    const uint32_t riffSize = Le32(riff + 4);
    std::optional<uint64_t> ds64Data;

    qint64 pos = 12;
    unsigned char header[8];
    for (int n = 0; n < kMaxChunks; ++n) {
        if (!file.seek(pos) || !ReadExactly(file, header, 8)) return w;
        const uint32_t size = Le32(header + 4);
        const qint64 body = pos + 8;
        if (IdIs(header, "data")) {
            uint64_t bytes = size;
            if (size == kPlaceholder && rf64 && ds64Data) {
                bytes = *ds64Data;
            } else if (size == kPlaceholder ||
                       (size == 0 && (riffSize == 0 || riffSize == kPlaceholder || qint64(riffSize) + 8 == body))) {
                // Never patched by a writer that streamed: the data run to the end.
                const qint64 length = file.size();
                bytes = length > body ? uint64_t(length - body) : 0;
            }
            // A ds64 size beyond 2^63 is no file that exists; it reads as "not found".
            w.dataSize = bytes > uint64_t(INT64_MAX) ? -1 : int64_t(bytes);
            if (!wantFormat || w.format) return w;
        } else if (IdIs(header, "ds64") && rf64 && size >= 24) {
            unsigned char ds[24];
            if (ReadExactly(file, ds, 24)) ds64Data = Le64(ds + 8);
        } else if (IdIs(header, "fmt ") && wantFormat && !w.format && size >= 16) {
            unsigned char fmt[16];
            if (ReadExactly(file, fmt, 16)) w.format = Format{Le16(fmt + 2), Le32(fmt + 4), Le16(fmt + 14)};
            if (w.format && w.dataSize >= 0) return w;
        }
        // RIFF pads a chunk of odd size with one byte that its size does not count. A data
        // chunk whose size came from the file's length ends the walk by running off the end.
        const uint64_t step = (IdIs(header, "data") && w.dataSize >= 0) ? uint64_t(w.dataSize) : size;
        // A ds64 size can reach past any position a file has: nothing follows such a chunk.
        if (step >= uint64_t(INT64_MAX - body)) return w;
        pos = body + qint64(step) + qint64(step & 1u);
    }
    return w;
}

}  // namespace

int64_t GetWavDataSize(QFile& file) { return WalkChunks(file, false).dataSize; }

bool ReadWavInfo(const QString& path, QStringList& summary, TVideo& rec)
{
    QFile file(path);  // closed by its destructor on every path
    // Unbuffered: only the header bytes are ever read, whatever the length of the file.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;

    unsigned char head[36];
    if (!ReadExactly(file, head, 36)) return false;
    const Walk walk = WalkChunks(file, true);
    const Format format = walk.format.value_or(Format{Le16(head + 22), Le32(head + 24), Le16(head + 34)});
    const uint16_t channels = format.channels;
    const uint32_t sampleRate = format.sampleRate;
    const uint16_t bits = format.bits;

    const int64_t dataSize = walk.dataSize;
    const int64_t bytesPerSample = bits / 8;
    if (channels == 0 || bytesPerSample == 0) return false;
    // Both divisors are positive, so neither division can overflow.
    const int64_t sampleCount = (dataSize / int64_t(channels)) / bytesPerSample;

    // A file that is refused leaves the summary of the one loaded before it.
    if (sampleRate == 0) return false;
    summary.clear();
    summary << QStringLiteral("Channels: ") + QString::number(channels)
            << QStringLiteral("Bits: ") + QString::number(bits)
            << QStringLiteral("SampleRate: ") + QString::number(sampleRate);
    summary << QStringLiteral("Dauer: ") + FormatDuration(double(sampleCount) / double(sampleRate));

    rec.AudioFile = path;
    rec.Channels = uint8_t(channels & 0xffu);
    rec.SampleRate = sampleRate;
    rec.SampleCount = sampleCount;
    rec.BitsPerSample = uint8_t(bits & 0xffu);
    return true;
}
