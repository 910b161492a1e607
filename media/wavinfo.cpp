#include "media/wavinfo.h"

#include "media/duration.h"

namespace {

uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool ReadExactly(QFile& file, unsigned char* buffer, qint64 size)
{
    return file.read(reinterpret_cast<char*>(buffer), size) == size;
}

}  // namespace

int32_t GetWavDataSize(QFile& file)
{
    unsigned char header[8];
    if (!file.seek(12) || !ReadExactly(file, header, 8)) return -1;
    while (!(header[0] == 'd' && header[1] == 'a' && header[2] == 't' && header[3] == 'a')) {
        const uint32_t size = Le32(header + 4);
        // RIFF pads a chunk of odd size with one byte that its size does not count.
        const qint64 next = file.pos() + qint64(size) + qint64(size & 1u);
        if (!file.seek(next) || !ReadExactly(file, header, 8)) return -1;
    }
    return int32_t(Le32(header + 4));
}

bool ReadWavInfo(const QString& path, QStringList& summary, TVideo& rec)
{
    QFile file(path);  // closed by its destructor on every path
    // Unbuffered: only the header bytes are ever read, whatever the length of the file.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;

    unsigned char head[36];
    if (!ReadExactly(file, head, 36)) return false;
    const uint16_t channels = Le16(head + 22);
    const uint32_t sampleRate = Le32(head + 24);
    const uint16_t bits = Le16(head + 34);

    const int32_t dataSize = GetWavDataSize(file);
    const int32_t bytesPerSample = bits / 8;
    if (channels == 0 || bytesPerSample == 0) return false;
    // Both divisors are positive, so neither division can overflow.
    const int32_t sampleCount = (dataSize / int32_t(channels)) / bytesPerSample;

    summary.clear();
    summary << QStringLiteral("Channels: ") + QString::number(channels)
            << QStringLiteral("Bits: ") + QString::number(bits)
            << QStringLiteral("SampleRate: ") + QString::number(sampleRate);
    if (sampleRate == 0) return false;
    summary << QStringLiteral("Dauer: ") + FormatDuration(double(sampleCount) / double(sampleRate));

    rec.AudioFile = path;
    rec.Channels = uint8_t(channels & 0xffu);
    rec.SampleRate = sampleRate;
    rec.SampleCount = int64_t(sampleCount);
    rec.BitsPerSample = uint8_t(bits & 0xffu);
    return true;
}
