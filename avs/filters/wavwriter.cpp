#include "avs/filters/wavwriter.h"

namespace avs {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

void Put16(std::string& s, uint16_t v)
{
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}

void Put32(std::string& s, uint32_t v)
{
    Put16(s, uint16_t(v & 0xFFFF));
    Put16(s, uint16_t(v >> 16));
}

void Put64(std::string& s, uint64_t v)
{
    Put32(s, uint32_t(v & 0xFFFFFFFFu));
    Put32(s, uint32_t(v >> 32));
}

// KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT: the format tag followed by the fixed tail
// 00000000-0010-8000-00AA00389B71.
void PutSubformat(std::string& s, uint16_t format)
{
    Put32(s, format);
    Put16(s, 0x0000);
    Put16(s, 0x0010);
    static const unsigned char tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    s.append(reinterpret_cast<const char*>(tail), sizeof tail);
}

}  // namespace

uint32_t DefaultChannelMask(int channels)
{
    // FL 0x1, FR 0x2, FC 0x4, LFE 0x8, BL 0x10, BR 0x20, BC 0x100, SL 0x200, SR 0x400
    switch (channels) {
    case 1: return 0x4;     // mono: front centre
    case 2: return 0x3;     // stereo
    case 3: return 0x7;     // FL FR FC
    case 4: return 0x33;    // quad: FL FR BL BR
    case 5: return 0x37;    // 5.0: FL FR FC BL BR
    case 6: return 0x3F;    // 5.1
    case 7: return 0x13F;   // 6.1: 5.1 + BC
    case 8: return 0x63F;   // 7.1: 5.1 + SL SR
    default: return 0;
    }
}

WavHeader MakeWavHeader(const VideoInfo& vi, int64_t sampleFrames)
{
    if (!vi.HasAudio()) throw Error(fw::ErrorKind::ClipHasNoAudio, {});
    const int bytesPerSample = vi.BytesPerChannelSample();
    if (bytesPerSample == 0) throw Error(fw::ErrorKind::UnknownSampleType, {});
    if (vi.nchannels < 1 || vi.nchannels > 0xFFFF || vi.audio_samples_per_second < 0)
        throw Error(fw::ErrorKind::NotWritableAsWav, {});
    if (sampleFrames < 0) sampleFrames = 0;

    const bool isFloat = vi.sample_type == SAMPLE_FLOAT;
    const bool extensible = vi.nchannels > 2;
    const uint16_t channels = uint16_t(vi.nchannels);
    const uint32_t rate = uint32_t(vi.audio_samples_per_second);
    const uint64_t blockAlign64 = uint64_t(bytesPerSample) * channels;
    const uint64_t byteRate64 = blockAlign64 * rate;
    if (blockAlign64 > 0xFFFF || byteRate64 > 0xFFFFFFFFu)
        throw Error(fw::ErrorKind::NotWritableAsWav, {});
    const uint16_t bits = uint16_t(bytesPerSample * 8);

    // fmt chunk body.
    std::string fmt;
    Put16(fmt, extensible ? kFormatExtensible : (isFloat ? kFormatFloat : kFormatPcm));
    Put16(fmt, channels);
    Put32(fmt, rate);
    Put32(fmt, uint32_t(byteRate64));
    Put16(fmt, uint16_t(blockAlign64));
    Put16(fmt, bits);
    if (extensible) {
        Put16(fmt, 22);      // cbSize
        Put16(fmt, bits);    // valid bits per sample
        Put32(fmt, DefaultChannelMask(vi.nchannels));
        PutSubformat(fmt, isFloat ? kFormatFloat : kFormatPcm);
    } else if (isFloat) {
        Put16(fmt, 0);       // cbSize: every non-PCM format carries one
    }

    WavHeader h;
    // Sample frames times block align cannot pass 2^64 for any clip the engine can hold
    // (at most 2^63 frames of at most 0xFFFF bytes would; guard anyway).
    const uint64_t frames = uint64_t(sampleFrames);
    if (frames != 0 && blockAlign64 > UINT64_MAX / frames)
        throw Error(fw::ErrorKind::TooLongForWav, {});
    h.dataBytes = frames * blockAlign64;
    h.padByte = (h.dataBytes & 1) != 0;

    const bool needsFact = isFloat;  // the fact chunk belongs to every non-PCM stream
    const uint64_t ds64Chunk = 8 + 28;
    const uint64_t fmtChunk = 8 + fmt.size();
    const uint64_t factChunk = needsFact ? 8 + 4 : 0;
    const uint64_t dataHead = 8;
    const uint64_t riffPlain = 4 + fmtChunk + factChunk + dataHead + h.dataBytes + (h.padByte ? 1 : 0);
    h.rf64 = riffPlain > 0xFFFFFFFFu;
    const uint64_t riffSize = riffPlain + (h.rf64 ? ds64Chunk : 0);

    std::string& s = h.bytes;
    s.reserve(size_t(12 + (h.rf64 ? ds64Chunk : 0) + fmtChunk + factChunk + dataHead));
    s += h.rf64 ? "RF64" : "RIFF";
    Put32(s, h.rf64 ? 0xFFFFFFFFu : uint32_t(riffSize));
    s += "WAVE";
    if (h.rf64) {
        s += "ds64";
        Put32(s, 28);
        Put64(s, riffSize);
        Put64(s, h.dataBytes);
        Put64(s, frames);    // the fact chunk's sample count
        Put32(s, 0);         // no further size table entries
    }
    s += "fmt ";
    Put32(s, uint32_t(fmt.size()));
    s += fmt;
    if (needsFact) {
        s += "fact";
        Put32(s, 4);
        Put32(s, h.rf64 || frames > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(frames));
    }
    s += "data";
    Put32(s, h.rf64 ? 0xFFFFFFFFu : uint32_t(h.dataBytes));
    return h;
}

}  // namespace avs
