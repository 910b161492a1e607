// Sample-type and channel conversions: to float, ConvertAudioTo8bit, ConvertAudioTo16bit,
// ConvertAudioTo24bit, ConvertToMono, ConvertToStereo. Each reads its child in fixed blocks into a scratch buffer and converts in
// one tight loop per block.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "avs/filters/audio_filters.h"
#include "avs/filters/audio_util.h"

namespace avs {

using namespace audio_detail;

namespace {

// Changes sample type or channel count by wrapping a clip in BlockConvertClip with a conversion
// lambda. Each factory first returns the clip itself when there is nothing to do; otherwise the
// lambda captures by value what it needs, as it runs long after the factory has returned. Reading
// audio pulls a block from the child into scratch_ and passes it to the lambda, which writes into
// the caller's buffer. Downmixes work in float through MakeConvertToFloat, except 16-bit to mono,
// which stays in integers.
constexpr int64_t kBlock = 16384;  // sample frames per child read

// Converts the child's audio block by block. `convert(src, dst, frames)` turns `frames`
// frames of the child's format into frames of this clip's format.
class BlockConvertClip final : public FilterClip {
public:
    using Convert = std::function<void(const uint8_t* src, uint8_t* dst, int64_t frames)>;

    // Just the type and channel count change. Length and rate stay the child's, so a sample
    // position means the same in both clips.
    BlockConvertClip(PClip child, int sampleType, int channels, Convert convert)
        : FilterClip(std::move(child)), convert_(std::move(convert))
    {
        vi_.sample_type = sampleType;
        vi_.nchannels = channels;
    }

    void GetAudio(void* buf, int64_t start, int64_t count) override
    {
        const VideoInfo& cvi = child_->GetVideoInfo();
        const int64_t inBps = cvi.BytesPerAudioSample();
        const int64_t outBps = vi_.BytesPerAudioSample();
        // Sized for a full block in the child's format, which can differ from the output's, so
        // later calls need no new allocation. The buffer belongs to the clip, so two reads of one
        // clip must not run at the same time.
        scratch_.resize(size_t(kBlock * inBps));
        auto* out = static_cast<uint8_t*>(buf);
        // A request for 40000 frames becomes reads of 16384, 16384 and 7232; a count of 0 reads
        // nothing. Positions go to the child unchecked.
        for (int64_t done = 0; done < count;) {
            const int64_t n = std::min(kBlock, count - done);
            child_->GetAudio(scratch_.data(), start + done, n);
            convert_(scratch_.data(), out + done * outBps, n);
            done += n;
        }
    }

private:
    Convert convert_;
    std::vector<uint8_t> scratch_;
};

// Copies the bytes out because a sample in a byte buffer need not be aligned for T, and reading it
// through a cast pointer could break the aliasing rules.
template <class T>
T Load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

int16_t FloatTo16(float f)
{
    double v = double(f) * 32768.0;
    // Has to come before the clamp, which lets NaN through, and casting NaN to an integer is
    // undefined.
    if (std::isnan(v)) return 0;
    v = std::clamp(v, -32768.0, 32767.0);
    // Cuts towards zero, unlike FromFloat, which rounds: 0.00005 scales to 1.6384 and gives 1 here
    // but 2 there.
    return int16_t(std::trunc(v));
}

uint8_t FloatTo8(float f)
{
    double v = double(f) * 128.0;
    if (std::isnan(v)) return 128;
    // Truncation happens before the bias is added, so small values of either sign go to silence:
    // -0.005 scales to -0.64 and gives 128, where adding first would give 127. The inner clamp
    // makes infinities finite.
    v = std::clamp(std::trunc(std::clamp(v, -1.0e6, 1.0e6)) + 128.0, 0.0, 255.0);
    return uint8_t(v);
}

}  // namespace

PClip MakeConvertToFloat(const PClip& clip)
{
    const VideoInfo& vi = clip->GetVideoInfo();
    if (!vi.HasAudio() || vi.sample_type == SAMPLE_FLOAT) return clip;
    const int type = vi.sample_type, ch = vi.nchannels;
    return std::make_shared<BlockConvertClip>(clip, SAMPLE_FLOAT, ch, [type, ch](const uint8_t* s, uint8_t* d, int64_t n) {
        // ToFloat counts values, not frames, hence the multiplication by channels.
        ToFloat(s, type, reinterpret_cast<float*>(d), n * ch);
    });
}

PClip MakeConvertAudioTo16bit(const PClip& clip)
{
    const VideoInfo& vi = clip->GetVideoInfo();
    if (!vi.HasAudio() || vi.sample_type == SAMPLE_INT16) return clip;
    const int type = vi.sample_type, ch = vi.nchannels;
    return std::make_shared<BlockConvertClip>(clip, SAMPLE_INT16, ch, [type, ch](const uint8_t* s, uint8_t* d, int64_t frames) {
        auto* out = reinterpret_cast<int16_t*>(d);
        const int64_t n = frames * ch;
        switch (type) {
        case SAMPLE_INT8:
            // Removing the bias and multiplying by 256 maps 0 to -32768, 128 to 0 and 255 to
            // 32512.
            for (int64_t i = 0; i < n; ++i) out[i] = int16_t((int(s[i]) - 128) * 256);
            break;
        case SAMPLE_INT24:
            // The shift drops the low byte and rounds down, also for negatives: 1000 becomes 3 and
            // -1000 becomes -4. The float branch cuts towards zero instead.
            for (int64_t i = 0; i < n; ++i) out[i] = int16_t(Read24(s + 3 * i) >> 8);
            break;
        case SAMPLE_INT32:
            for (int64_t i = 0; i < n; ++i) out[i] = int16_t(Load<int32_t>(s + 4 * i) >> 16);
            break;
        default:
            for (int64_t i = 0; i < n; ++i) out[i] = FloatTo16(Load<float>(s + 4 * i));
            break;
        }
    });
}

PClip MakeConvertAudioTo24bit(const PClip& clip)
{
    const VideoInfo& vi = clip->GetVideoInfo();
    if (!vi.HasAudio() || vi.sample_type == SAMPLE_INT24) return clip;
    const int type = vi.sample_type, ch = vi.nchannels;
    return std::make_shared<BlockConvertClip>(clip, SAMPLE_INT24, ch, [type, ch](const uint8_t* s, uint8_t* d, int64_t frames) {
        const int64_t n = frames * ch;
        switch (type) {
        case SAMPLE_INT8:
            // The bias must come off before widening, otherwise silence at 128 would turn into a
            // large offset.
            for (int64_t i = 0; i < n; ++i) Write24(d + 3 * i, (int32_t(s[i]) - 128) * 65536);
            break;
        case SAMPLE_INT16:
            for (int64_t i = 0; i < n; ++i) Write24(d + 3 * i, int32_t(Load<int16_t>(s + 2 * i)) * 256);
            break;
        case SAMPLE_INT32:
            for (int64_t i = 0; i < n; ++i) Write24(d + 3 * i, Load<int32_t>(s + 4 * i) >> 8);
            break;
        default:
            for (int64_t i = 0; i < n; ++i) {
                double v = double(Load<float>(s + 4 * i)) * 8388608.0;
                // The upper limit is the largest 24-bit value; a full-scale 1.0 scales to 8388608,
                // one too many.
                v = std::isnan(v) ? 0.0 : std::clamp(v, -8388608.0, 8388607.0);
                Write24(d + 3 * i, int32_t(std::trunc(v)));
            }
            break;
        }
    });
}

PClip MakeConvertAudioTo8bit(const PClip& clip)
{
    const VideoInfo& vi = clip->GetVideoInfo();
    if (!vi.HasAudio() || vi.sample_type == SAMPLE_INT8) return clip;
    const int type = vi.sample_type, ch = vi.nchannels;
    return std::make_shared<BlockConvertClip>(clip, SAMPLE_INT8, ch, [type, ch](const uint8_t* s, uint8_t* d, int64_t frames) {
        const int64_t n = frames * ch;
        switch (type) {
        case SAMPLE_INT16:
            // The shift leaves -128..127 and the bias moves that to 0..255: -32768 gives 0, 0
            // gives 128 and 32767 gives 255.
            for (int64_t i = 0; i < n; ++i) d[i] = uint8_t((Load<int16_t>(s + 2 * i) >> 8) + 128);
            break;
        case SAMPLE_INT24:
            for (int64_t i = 0; i < n; ++i) d[i] = uint8_t((Read24(s + 3 * i) >> 16) + 128);
            break;
        case SAMPLE_INT32:
            for (int64_t i = 0; i < n; ++i) d[i] = uint8_t((Load<int32_t>(s + 4 * i) >> 24) + 128);
            break;
        default:
            for (int64_t i = 0; i < n; ++i) d[i] = FloatTo8(Load<float>(s + 4 * i));
            break;
        }
    });
}

PClip MakeConvertToMono(const PClip& clip)
{
    const VideoInfo& vi = clip->GetVideoInfo();
    if (!vi.HasAudio() || vi.nchannels <= 1) return clip;
    const int ch = vi.nchannels;
    if (vi.sample_type == SAMPLE_INT16) {
        // One channel's weight in units of 1/65536, rounded down, which avoids a division per
        // frame; three channels give 21845.
        const int64_t factor = 65536 / ch;
        return std::make_shared<BlockConvertClip>(clip, SAMPLE_INT16, 1, [ch, factor](const uint8_t* s, uint8_t* d, int64_t frames) {
            auto* out = reinterpret_cast<int16_t*>(d);
            // The sum is formed in 32 bits, so two 16-bit extremes can't overflow, and halves
            // round up: 1 and 2 give 2, -1 and -2 give -1.
            if (ch == 2) {
                // (sum × 32768 + 32768) >> 16 is floor((L + R + 1) / 2).
                for (int64_t i = 0; i < frames; ++i)
                    out[i] = int16_t((int32_t(Load<int16_t>(s + 4 * i)) + Load<int16_t>(s + 4 * i + 2) + 1) >> 1);
                return;
            }
            // Adding 32768, half a unit, rounds to nearest. For 300, 600 and 900 the sum 1800
            // times 21845 is 39321000, and the shift gives 600.
            for (int64_t i = 0; i < frames; ++i) {
                int64_t sum = 0;
                for (int k = 0; k < ch; ++k) sum += Load<int16_t>(s + 2 * (i * ch + k));
                // Arithmetic shift: floor division by 65536.
                out[i] = int16_t((sum * factor + 32768) >> 16);
            }
        });
    }
    // For the other types the result is float, whatever the input was. The new clip reads from f,
    // which reads from the original.
    const PClip f = MakeConvertToFloat(clip);
    const float scale = 1.0f / float(ch);
    return std::make_shared<BlockConvertClip>(f, SAMPLE_FLOAT, 1, [ch, scale](const uint8_t* s, uint8_t* d, int64_t frames) {
        auto* out = reinterpret_cast<float*>(d);
        for (int64_t i = 0; i < frames; ++i) {
            float sum = 0;
            for (int k = 0; k < ch; ++k) sum += Load<float>(s + 4 * (i * ch + k));
            out[i] = sum * scale;
        }
    });
}

PClip MakeConvertToStereo(const PClip& clip)
{
    const VideoInfo& vi = clip->GetVideoInfo();
    if (!vi.HasAudio() || vi.nchannels == 2) return clip;
    const int ch = vi.nchannels;
    if (ch == 1) {
        // Mono is duplicated as raw bytes, so the sample type is kept and no value changes.
        const auto bytes = size_t(vi.BytesPerChannelSample());
        return std::make_shared<BlockConvertClip>(clip, vi.sample_type, 2, [bytes](const uint8_t* s, uint8_t* d, int64_t frames) {
            for (int64_t i = 0; i < frames; ++i, s += bytes, d += 2 * bytes) {
                std::memcpy(d, s, bytes);
                std::memcpy(d + bytes, s, bytes);
            }
        });
    }
    if (ch != 6 && ch != 8)
        throw Error("ConvertToStereo: no stereo downmix of " + std::to_string(ch) +
                    " channels (mono, 5.1 and 7.1 have one)");
    // WAV's channel order: FL FR FC LFE BL BR, then SL SR in 7.1. ITU-R BS.775: the centre
    // and the surrounds at 1/sqrt(2), the LFE dropped; the sum scaled so that full scale on
    // every channel at once stays full scale.
    const int surrounds = (ch - 4) / 2;
    const float g = float(1.0 / std::sqrt(2.0));
    // One over the sum of a side's weights. 5.1 has one surround pair, so 1 / 2.414 is about
    // 0.414; 7.1 has two, giving about 0.320.
    const float scale = 1.0f / (1.0f + g + g * float(surrounds));
    const PClip f = MakeConvertToFloat(clip);
    return std::make_shared<BlockConvertClip>(f, SAMPLE_FLOAT, 2, [ch, surrounds, g, scale](const uint8_t* s, uint8_t* d, int64_t frames) {
        auto* out = reinterpret_cast<float*>(d);
        for (int64_t i = 0; i < frames; ++i) {
            const uint8_t* in = s + 4 * i * ch;
            // Byte offsets 0, 4 and 8 are front left, front right and centre, and the centre goes
            // to both sides. Offset 12, the LFE, is never read.
            float l = Load<float>(in) + g * Load<float>(in + 8), r = Load<float>(in + 4) + g * Load<float>(in + 8);
            // Each pass adds one surround pair, left at even indices and right at odd: samples 4
            // and 5, then 6 and 7 in 7.1.
            for (int k = 0; k < surrounds; ++k) {
                l += g * Load<float>(in + 4 * (4 + 2 * k));
                r += g * Load<float>(in + 4 * (5 + 2 * k));
            }
            out[2 * i] = l * scale;
            out[2 * i + 1] = r * scale;
        }
    });
}

}  // namespace avs
