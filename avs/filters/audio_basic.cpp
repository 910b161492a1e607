// Sources without files (BlankClip, Tone) and the structural clips: AudioDub, Trim, the two
// splices and DelayAudio. None of them touches sample values; they only move ranges, so
// every read is one or a few block reads of the children.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <numeric>

#include "avs/filters/audio_filters.h"
#include "avs/filters/audio_util.h"
#include "avs/core/limits.h"

namespace avs {

namespace audio_detail {

// Converts samples between the stored types and float, and builds clips that generate audio or
// rearrange other clips. The Make functions check their arguments and turn frames or seconds into
// sample ranges; the clip classes keep those ranges and apply them when GetFrame or GetAudio is
// called. Most audio reads go through ReadInside, which is given the clip's length and a lambda
// that fills a range. Splices are held as flat lists of parts sorted by output position, so a
// splice of splices reads straight from the underlying clips.
void ThrowNoVideo() { throw Error("Clip has no video"); }

// Here n counts single values, not sample frames, so callers multiply by the channel count.
// Integers are divided by their negative full scale: 16-bit -32768 becomes exactly -1.0 and 32767
// about 0.99997.
void ToFloat(const void* src, int type, float* dst, int64_t n)
{
    switch (type) {
    case SAMPLE_INT8: {
        const auto* s = static_cast<const uint8_t*>(src);
        // 8-bit samples are unsigned with silence at 128, so the bias comes off before scaling: 0
        // gives -1.0, 128 gives 0.0.
        for (int64_t i = 0; i < n; ++i) dst[i] = float(int(s[i]) - 128) * (1.0f / 128.0f);
        break;
    }
    case SAMPLE_INT16: {
        const auto* s = static_cast<const int16_t*>(src);
        for (int64_t i = 0; i < n; ++i) dst[i] = float(s[i]) * (1.0f / 32768.0f);
        break;
    }
    case SAMPLE_INT24: {
        const auto* s = static_cast<const uint8_t*>(src);
        for (int64_t i = 0; i < n; ++i) dst[i] = float(Read24(s + 3 * i)) * (1.0f / 8388608.0f);
        break;
    }
    case SAMPLE_INT32: {
        const auto* s = static_cast<const int32_t*>(src);
        // The product is formed in double because a float can't hold every 32-bit integer; the
        // value is then rounded once, on the cast.
        for (int64_t i = 0; i < n; ++i) dst[i] = float(double(s[i]) * (1.0 / 2147483648.0));
        break;
    }
    default:
        std::memcpy(dst, src, size_t(n) * sizeof(float));
        break;
    }
}

void FromFloat(const float* src, int type, void* dst, int64_t n)
{
    // Rounds to the nearest step and then clamps, because positive full scale is one step short of
    // the negative: 1.0 in 16-bit scales to 32768, which would wrap to -32768 without the limit of
    // 32767. Working in double keeps the 32-bit limits exact.
    auto scaled = [](float v, double full, double lo, double hi) {
        return std::clamp(std::nearbyint(double(v) * full), lo, hi);
    };
    switch (type) {
    case SAMPLE_INT8: {
        auto* d = static_cast<uint8_t*>(dst);
        // The signed result is clamped to -128..127 first, so adding the bias lands in 0..255.
        for (int64_t i = 0; i < n; ++i) d[i] = uint8_t(int(scaled(src[i], 128.0, -128.0, 127.0)) + 128);
        break;
    }
    case SAMPLE_INT16: {
        auto* d = static_cast<int16_t*>(dst);
        for (int64_t i = 0; i < n; ++i) d[i] = int16_t(scaled(src[i], 32768.0, -32768.0, 32767.0));
        break;
    }
    case SAMPLE_INT24: {
        auto* d = static_cast<uint8_t*>(dst);
        for (int64_t i = 0; i < n; ++i) Write24(d + 3 * i, int32_t(scaled(src[i], 8388608.0, -8388608.0, 8388607.0)));
        break;
    }
    case SAMPLE_INT32: {
        auto* d = static_cast<int32_t*>(dst);
        for (int64_t i = 0; i < n; ++i) d[i] = int32_t(scaled(src[i], 2147483648.0, -2147483648.0, 2147483647.0));
        break;
    }
    // Float output is copied without a clamp, so values beyond full scale survive.
    default: {
        auto* d = static_cast<float*>(dst);
        for (int64_t i = 0; i < n; ++i) d[i] = src[i];
        break;
    }
    }
}

}  // namespace audio_detail

using namespace audio_detail;

namespace {

// ---- BlankClip ----

class BlankClip final : public Clip {
public:
    explicit BlankClip(const VideoInfo& vi) : vi_(vi) {}
    const VideoInfo& GetVideoInfo() const override { return vi_; }

    PVideoFrame GetFrame(int) override
    {
        if (!vi_.HasVideo()) ThrowNoVideo();
        // The frame is built on the first request and then shared: every frame number returns the
        // same object, so a caller must not draw into it.
        if (!frame_) frame_ = MakeFrame();
        return frame_;
    }

    void GetAudio(void* buf, int64_t, int64_t count) override { FillSilence(buf, count, vi_); }

private:
    PVideoFrame MakeFrame() const
    {
        const int w = vi_.width, h = vi_.height;
        // YUY2 packs two bytes per pixel, luma at even offsets and chroma at odd ones. Black is
        // luma 16 with neutral chroma 128, so a plain zero fill would not be black here.
        if (vi_.pixel_type == CS_YUY2) {
            auto f = std::make_shared<VideoFrame>(w * 2, h);
            for (int y = 0; y < h; ++y) {
                uint8_t* row = f->GetWritePtr() + size_t(y) * size_t(f->GetPitch());
                for (int x = 0; x < w * 2; x += 2) {
                    row[x] = 16;
                    row[x + 1] = 128;
                }
            }
            return f;
        }
        if (vi_.pixel_type == CS_YV12) {
            // Luma rows, then the two chroma planes of half size stored as further rows.
            const int rows = h + (h + 1) / 2;
            auto f = std::make_shared<VideoFrame>(w, rows);
            for (int y = 0; y < rows; ++y)
                std::memset(f->GetWritePtr() + size_t(y) * size_t(f->GetPitch()), y < h ? 16 : 128, size_t(w));
            return f;
        }
        auto f = std::make_shared<VideoFrame>(vi_.RowSize(), h);
        std::memset(f->GetWritePtr(), 0, size_t(f->GetPitch()) * size_t(std::max(h, 1)));
        return f;
    }

    VideoInfo vi_;
    PVideoFrame frame_;
};

// ---- Tone ----

class ToneClip final : public Clip {
public:
    enum class Kind { Sine, Noise, Square, Triangle, Sawtooth, Silence };

    // Describes a clip with audio and no video. MakeTone has already checked the rate and channel
    // count, and Sample divides by the rate.
    ToneClip(int64_t samples, double freq, int rate, int channels, Kind kind, double level)
        : freq_(freq), kind_(kind), level_(level)
    {
        vi_.audio_samples_per_second = rate;
        vi_.nchannels = channels;
        vi_.sample_type = SAMPLE_FLOAT;
        vi_.num_audio_samples = samples;
    }
    const VideoInfo& GetVideoInfo() const override { return vi_; }
    PVideoFrame GetFrame(int) override { ThrowNoVideo(); }

    void GetAudio(void* buf, int64_t start, int64_t count) override
    {
        ReadInside(buf, start, count, vi_.num_audio_samples, vi_, [&](uint8_t* dst, int64_t s, int64_t c) {
            auto* out = reinterpret_cast<float*>(dst);
            const int ch = vi_.nchannels;
            for (int64_t i = 0; i < c; ++i) {
                // The value depends on the absolute position s + i and not on earlier reads, so
                // seeking or splitting a read gives the same samples. One value is written to all
                // channels of the frame.
                const float v = Sample(s + i);
                for (int k = 0; k < ch; ++k) out[i * ch + k] = v;
            }
        });
    }

private:
    float Sample(int64_t i) const
    {
        if (kind_ == Kind::Silence) return 0.0f;
        if (kind_ == Kind::Noise) {
            // splitmix64 of the position: repeatable under any read order.
            uint64_t z = uint64_t(i) + 0x9E3779B97F4A7C15ull;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            z ^= z >> 31;
            // The top 53 bits are kept, as many as a double holds exactly, and scaled by 2^-53.
            // The next line maps the result to [-level, level).
            const double u = double(z >> 11) * (1.0 / 9007199254740992.0);  // [0, 1)
            return float(level_ * (2.0 * u - 1.0));
        }
        // Phase is worked out from the position instead of being accumulated, so rounding errors
        // don't add up along the clip. For 440 Hz at 48000, sample 150 is at 1.375 cycles, phase
        // 0.375: sine gives about 0.707, triangle 0.5, sawtooth 0.75 and square 1, before the
        // level.
        const double cycles = double(i) * freq_ / double(vi_.audio_samples_per_second);
        const double phase = cycles - std::floor(cycles);  // [0, 1)
        double v = 0;
        switch (kind_) {
        case Kind::Sine: v = std::sin(2.0 * std::numbers::pi * phase); break;
        case Kind::Square: v = phase < 0.5 ? 1.0 : -1.0; break;
        case Kind::Triangle:
            // Three straight pieces that meet at the same values: 0 up to 1 at phase 0.25, down to
            // -1 at 0.75, then back up to 0.
            v = phase < 0.25 ? 4.0 * phase : (phase < 0.75 ? 2.0 - 4.0 * phase : 4.0 * phase - 4.0);
            break;
        // Starts at 0 like the sine, rises towards 1, jumps to -1 at half a cycle and climbs back
        // to 0.
        case Kind::Sawtooth: v = phase < 0.5 ? 2.0 * phase : 2.0 * phase - 2.0; break;
        default: break;
        }
        return float(level_ * v);
    }

    VideoInfo vi_;
    double freq_;
    Kind kind_;
    double level_;
};

std::string Lower(std::string s)
{
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // plain char can hold.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ---- AudioDub ----

class AudioDubClip final : public Clip {
public:
    // Starts from the video clip's properties and overwrites the four audio fields. These must
    // describe audio_ exactly, because GetAudio forwards requests to it without converting or
    // shifting anything. The two lengths may differ; neither is cut to fit the other.
    AudioDubClip(PClip video, PClip audio) : video_(std::move(video)), audio_(std::move(audio))
    {
        vi_ = video_->GetVideoInfo();
        const VideoInfo& a = audio_->GetVideoInfo();
        vi_.audio_samples_per_second = a.audio_samples_per_second;
        vi_.sample_type = a.sample_type;
        vi_.num_audio_samples = a.num_audio_samples;
        vi_.nchannels = a.nchannels;
    }
    const VideoInfo& GetVideoInfo() const override { return vi_; }
    PVideoFrame GetFrame(int n) override { return video_->GetFrame(n); }
    void GetAudio(void* buf, int64_t start, int64_t count) override { audio_->GetAudio(buf, start, count); }
    VideoFileOrigin VideoOrigin() override { return video_->VideoOrigin(); }

private:
    PClip video_, audio_;
    VideoInfo vi_;
};

// ---- Trim ----

class TrimClip final : public Clip {
public:
    // Frame `first` and sample `audioOffset` of the child become frame 0 and sample 0 here. The
    // caller works out both so that picture and sound stay together.
    TrimClip(PClip child, int first, int frames, int64_t audioOffset, int64_t audioCount)
        : child_(std::move(child)), first_(first), offset_(audioOffset)
    {
        vi_ = child_->GetVideoInfo();
        vi_.num_frames = frames;
        vi_.num_audio_samples = vi_.HasAudio() ? audioCount : 0;
    }
    const VideoInfo& GetVideoInfo() const override { return vi_; }
    PVideoFrame GetFrame(int n) override
    {
        // A frame number outside the trimmed range repeats the nearest edge frame instead of
        // showing the child's frames beyond the cut.
        return child_->GetFrame(first_ + std::clamp(n, 0, std::max(vi_.num_frames - 1, 0)));
    }
    void GetAudio(void* buf, int64_t start, int64_t count) override
    {
        // The length passed is the trimmed one, not the child's, and positions are shifted by
        // offset_ only inside the lambda. With padding, the trimmed range may extend past the end
        // of the child's own audio.
        ReadInside(buf, start, count, vi_.num_audio_samples, vi_,
                   [&](uint8_t* dst, int64_t s, int64_t c) { child_->GetAudio(dst, s + offset_, c); });
    }

private:
    PClip child_;
    VideoInfo vi_;
    int first_;
    int64_t offset_;
};

// ---- DelayAudio ----

class DelayClip final : public FilterClip {
public:
    DelayClip(PClip child, int64_t k) : FilterClip(std::move(child)), k_(k)
    {
        // A positive k lengthens the clip and a negative one shortens it; cutting more than there
        // is leaves 0 samples.
        vi_.num_audio_samples = std::max<int64_t>(0, vi_.num_audio_samples + k);
    }
    void GetAudio(void* buf, int64_t start, int64_t count) override
    {
        // Output sample s is the child's sample s - k_. With k_ = 100, outputs 0 to 99 ask the
        // child for positions before its start; with k_ = -100, output 0 is the child's sample
        // 100.
        ReadInside(buf, start, count, vi_.num_audio_samples, vi_,
                   [&](uint8_t* dst, int64_t s, int64_t c) { child_->GetAudio(dst, s - k_, c); });
    }

private:
    int64_t k_;
};

// ---- splices ----

// A run of output audio [start, start+len) read from `clip` at [src, src+len).
struct AudioPart {
    PClip clip;
    int64_t start, len, src;
};
// Output frames [start, start+frames) read from `clip` at [src, src+frames).
struct VideoPart {
    PClip clip;
    int start, frames, src;
};

// Expects both lists sorted by start without overlaps, since the lookups are binary searches.
// Audio parts may leave gaps, which play as silence. Their clips must deliver vi_'s sample type
// and channels, because GetAudio lets them write straight into the output buffer.
class SpliceClip final : public Clip {
public:
    SpliceClip(const VideoInfo& vi, std::vector<VideoPart> video, std::vector<AudioPart> audio)
        : vi_(vi), video_(std::move(video)), audio_(std::move(audio))
    {
    }
    const VideoInfo& GetVideoInfo() const override { return vi_; }
    const std::vector<VideoPart>& videoParts() const { return video_; }
    const std::vector<AudioPart>& audioParts() const { return audio_; }

    PVideoFrame GetFrame(int n) override
    {
        if (!vi_.HasVideo()) ThrowNoVideo();
        if (video_.empty()) throw Error("Splice: no frames");
        n = std::clamp(n, 0, std::max(vi_.num_frames - 1, 0));
        // Finds the first part whose end lies beyond n. With parts of 100 and 50 frames, n = 99
        // picks the first, while n = 100 is not below the first end and picks the second at its
        // frame 0.
        auto it = std::upper_bound(video_.begin(), video_.end(), n,
                                   [](int f, const VideoPart& p) { return f < p.start + p.frames; });
        // If the parts end before the requested frame, the last part is used and the clamp below
        // holds its final frame.
        if (it == video_.end()) --it;
        return it->clip->GetFrame(it->src + std::clamp(n - it->start, 0, it->frames - 1));
    }

    void GetAudio(void* buf, int64_t start, int64_t count) override
    {
        ReadInside(buf, start, count, vi_.num_audio_samples, vi_, [&](uint8_t* dst, int64_t s, int64_t c) {
            const int64_t bps = vi_.BytesPerAudioSample();
            const int64_t end = s + c;
            // The search again goes by part ends, so a position inside a gap finds the part after
            // that gap.
            auto it = std::upper_bound(audio_.begin(), audio_.end(), s,
                                       [](int64_t pos, const AudioPart& p) { return pos < p.start + p.len; });
            int64_t pos = s;
            for (; it != audio_.end() && pos < end; ++it) {
                // [ps, pe) is the overlap between this part and what is still to be filled; pos
                // marks how far the output is complete.
                const int64_t ps = std::max(pos, it->start);
                const int64_t pe = std::min(end, it->start + it->len);
                // No overlap means either that the part starts after the request, which ends the
                // walk as later parts start later still, or that it is empty and can be skipped.
                if (pe <= ps) {
                    if (it->start >= end) break;
                    continue;
                }
                // Offsets into dst are relative to s, the position of its first byte. A gap before
                // the part must be filled here, or the buffer would keep its old contents.
                if (ps > pos) FillSilence(dst + (pos - s) * bps, ps - pos, vi_);
                it->clip->GetAudio(dst + (ps - s) * bps, it->src + (ps - it->start), pe - ps);
                pos = pe;
            }
            // Covers a request that runs past the last part or ends inside a gap.
            if (pos < end) FillSilence(dst + (pos - s) * bps, end - pos, vi_);
        });
    }

private:
    VideoInfo vi_;
    std::vector<VideoPart> video_;
    std::vector<AudioPart> audio_;
};

// A zero denominator gives 0 instead of a division by zero.
double Fps(const VideoInfo& vi) { return vi.fps_denominator ? double(vi.fps_numerator) / vi.fps_denominator : 0.0; }

// Presence is compared before any details, so the later checks need to look at `a` alone. Sample
// types are not compared here because MakeSplice converts them when they differ.
void CheckSplice(const VideoInfo& a, const VideoInfo& b)
{
    if (a.HasVideo() != b.HasVideo()) throw Error("Splice: one clip has video and the other doesn't (not allowed)");
    if (a.HasAudio() != b.HasAudio()) throw Error("Splice: one clip has audio and the other doesn't (not allowed)");
    if (a.HasVideo()) {
        if (a.width != b.width || a.height != b.height) throw Error("Splice: Frame sizes don't match");
        if (a.pixel_type != b.pixel_type) throw Error("Splice: Video formats don't match");
        // Rates are compared as numbers, so 50/2 matches 25/1, while 30000/1001 and 2997/100
        // differ by about 0.00003 and are refused.
        if (std::fabs(Fps(a) - Fps(b)) > 0.000001) throw Error("Splice: Video framerate doesn't match");
    }
    if (a.HasAudio()) {
        if (a.nchannels != b.nchannels) throw Error("Splice: The number of audio channels doesn't match");
        if (a.audio_samples_per_second != b.audio_samples_per_second)
            throw Error("Splice: The audio of the two clips have different samplerates! Use SSRC()/ResampleAudio()");
    }
}

// Gives the clip as parts counted from its own start. A splice hands over copies of its lists, so
// the caller can shift and shorten them while the original keeps working, and long chains of
// splices don't nest.
void PartsOf(const PClip& c, std::vector<VideoPart>& video, std::vector<AudioPart>& audio)
{
    if (auto* s = dynamic_cast<SpliceClip*>(c.get())) {
        video = s->videoParts();
        audio = s->audioParts();
        return;
    }
    const VideoInfo& vi = c->GetVideoInfo();
    video.clear();
    audio.clear();
    // Empty tracks produce no part, which keeps `frames - 1` in SpliceClip::GetFrame from going
    // negative.
    if (vi.HasVideo() && vi.num_frames > 0) video.push_back({c, 0, vi.num_frames, 0});
    if (vi.HasAudio() && vi.num_audio_samples > 0) audio.push_back({c, 0, vi.num_audio_samples, 0});
}

}  // namespace

// ---- factories ----

void FpsFromFloat(double fps, unsigned& num, unsigned& den)
{
    // Written as a negated comparison so that NaN is refused too.
    if (!(fps > 0) || !std::isfinite(fps)) throw Error("BlankClip: fps must be greater than 0");
    constexpr double limit = 16777216.0;  // 2^24
    double n = fps, d = 1;
    // Doubling both sides is exact in binary, so the ratio doesn't change until the rounding
    // below. 25 becomes 26214400 / 1048576, which the gcd reduces to 25/1; 29.97 becomes 31425823
    // / 1048576.
    while (n < limit && d < limit) {
        n *= 2;
        d *= 2;
    }
    n = std::nearbyint(n);
    // Must come before the integer casts. Huge rates skip the loop and may not fit in 32 bits;
    // tiny ones reach the denominator limit and round to 0.
    if (n > double(std::numeric_limits<unsigned>::max()) || n < 1) throw Error("BlankClip: fps out of range");
    uint64_t un = uint64_t(n), ud = uint64_t(d);
    const uint64_t g = std::gcd(un, ud);
    num = unsigned(un / g);
    den = unsigned(ud / g);
}

PClip MakeBlankClip(const VideoInfo& vi)
{
    if (vi.width > kMaxFrameSide || vi.height > kMaxFrameSide)
        throw Error("BlankClip: width and height must be at most " + std::to_string(kMaxFrameSide));
    if (vi.HasAudio()) {
        if (vi.nchannels > kMaxChannels)
            throw Error("BlankClip: at most " + std::to_string(kMaxChannels) + " channels are supported");
        if (vi.audio_samples_per_second > kMaxSampleRate)
            throw Error("BlankClip: audio_rate must be at most " + std::to_string(kMaxSampleRate));
        CheckAudioLength(vi.num_audio_samples, "BlankClip");
    }
    return std::make_shared<BlankClip>(vi);
}

PClip MakeTone(int64_t samples, double frequency, int rate, int channels, const std::string& type, double level)
{
    static const std::pair<const char*, ToneClip::Kind> kinds[] = {
        {"sine", ToneClip::Kind::Sine},         {"noise", ToneClip::Kind::Noise},
        {"square", ToneClip::Kind::Square},     {"triangle", ToneClip::Kind::Triangle},
        {"sawtooth", ToneClip::Kind::Sawtooth}, {"silence", ToneClip::Kind::Silence},
    };
    const std::string t = Lower(type);
    // The name was lowered first, so the match ignores case; comparing a std::string with a char
    // pointer compares the text.
    const auto* k = std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& e) { return t == e.first; });
    if (k == std::end(kinds))
        throw Error("Tone: Type must be Sine, Noise, Square, Triangle, Sawtooth or Silence");
    if (rate <= 0) throw Error("Tone: samplerate must be greater than 0");
    if (channels <= 0) throw Error("Tone: channels must be greater than 0");
    if (rate > kMaxSampleRate) throw Error("Tone: samplerate must be at most " + std::to_string(kMaxSampleRate));
    if (channels > kMaxChannels)
        throw Error("Tone: at most " + std::to_string(kMaxChannels) + " channels are supported");
    CheckAudioLength(samples, "Tone");
    // A negative length becomes an empty clip.
    return std::make_shared<ToneClip>(std::max<int64_t>(samples, 0), frequency, rate, channels, k->second, level);
}

PClip MakeAudioDub(const PClip& a, const PClip& b)
{
    const VideoInfo& va = a->GetVideoInfo();
    const VideoInfo& vb = b->GetVideoInfo();
    // If both clips have both tracks, picture comes from the first and sound from the second. The
    // swapped order is tried only when this one can't work.
    if (va.HasVideo() && vb.HasAudio()) return std::make_shared<AudioDubClip>(a, b);
    if (vb.HasVideo() && va.HasAudio()) return std::make_shared<AudioDubClip>(b, a);
    throw Error("AudioDub: need an audio and a video track");
}

PClip MakeTrim(const PClip& clip, int first, int last, bool pad)
{
    const VideoInfo& vi = clip->GetVideoInfo();
    if (!vi.HasVideo()) throw Error("Trim: Cannot trim if there is no video.");
    const int64_t frames = vi.num_frames;
    int64_t f = std::clamp<int64_t>(first, 0, std::max<int64_t>(frames - 1, 0));
    int64_t l = last;
    // A last of 0 means up to the end, and a negative one is a frame count: first 10 with last -5
    // gives frames 10 to 14.
    if (l == 0)
        l = frames - 1;
    else if (l < 0)
        l = f + (-l) - 1;
    // A last before first still leaves one frame, and one beyond the end stops at the final frame.
    l = std::clamp<int64_t>(l, f, std::max(frames - 1, f));
    // Both ends come from frame boundaries, so neighbouring trims meet without a gap or overlap.
    // Frames 10 to 14 at 25 fps and 48000 Hz are samples 19200 up to 28800.
    const int64_t aStart = vi.AudioSamplesFromFrames(f);
    int64_t aEnd = vi.AudioSamplesFromFrames(l + 1);
    if (!pad) aEnd = std::min(aEnd, vi.num_audio_samples);
    if (vi.HasAudio()) CheckAudioLength(aEnd - aStart, "Trim");
    return std::make_shared<TrimClip>(clip, int(f), int(l - f + 1), aStart, std::max<int64_t>(aEnd - aStart, 0));
}

// Defined in avs/filters/audio_convert.cpp; MakeSplice needs it for sides of different sample
// types.
PClip MakeConvertToFloat(const PClip& clip);

PClip MakeSplice(const PClip& a, const PClip& b, bool aligned)
{
    const VideoInfo& va = a->GetVideoInfo();
    const VideoInfo& vb = b->GetVideoInfo();
    CheckSplice(va, vb);

    VideoInfo vi = va;
    // Added in 64 bits so that a total beyond int is caught before the narrowing.
    const int64_t frames = int64_t(va.num_frames) + vb.num_frames;
    if (frames > std::numeric_limits<int>::max()) throw Error("Splice: too many frames");
    vi.num_frames = int(frames);

    std::vector<VideoPart> videoA, videoB;
    std::vector<AudioPart> audioA, audioB;
    PartsOf(a, videoA, audioA);
    PartsOf(b, videoB, audioB);
    for (VideoPart& p : videoB) p.start += va.num_frames;
    videoA.insert(videoA.end(), videoB.begin(), videoB.end());

    if (va.HasAudio()) {
        // The audio of `a` ends at its own end, or with ++ at the start of b's first frame;
        // clips without video have no frames to align to, so ++ splices them like +.
        const int64_t lenA =
            aligned && va.HasVideo() ? va.AudioSamplesFromFrames(va.num_frames) : va.num_audio_samples;
        CheckAudioLength(lenA, "Splice");
        while (!audioA.empty() && audioA.back().start >= lenA) audioA.pop_back();
        // Parts starting at or after lenA are gone, so the remaining length is at least 1. With
        // ++, 100 frames at 25 fps and 48000 Hz give lenA = 192000: audio of 193000 samples loses
        // 1000, while 190000 leaves a gap of 2000.
        if (!audioA.empty()) audioA.back().len = std::min(audioA.back().len, lenA - audioA.back().start);
        for (AudioPart& p : audioB) p.start += lenA;
        audioA.insert(audioA.end(), audioB.begin(), audioB.end());
        vi.num_audio_samples = CheckAudioLength(lenA + vb.num_audio_samples, "Splice");
        if (va.sample_type != vb.sample_type) {
            vi.sample_type = SAMPLE_FLOAT;
            // Parts from both sides are converted, as the result has a single type; one that is
            // already float comes back unwrapped.
            for (AudioPart& p : audioA) p.clip = MakeConvertToFloat(p.clip);
        }
    }
    return std::make_shared<SpliceClip>(vi, std::move(videoA), std::move(audioA));
}

PClip MakeDelayAudio(const PClip& clip, double seconds)
{
    const VideoInfo& vi = clip->GetVideoInfo();
    if (!vi.HasAudio()) return clip;
    // Adding a half before truncating rounds a positive delay to the nearest sample: 0.01 s at
    // 44100 Hz is 441.
    const double k = std::trunc(seconds * vi.audio_samples_per_second + 0.5);
    // The bound lies below 2^53, where doubles still hold whole numbers exactly, and makes the
    // int64 casts below valid.
    if (!std::isfinite(k) || std::fabs(k) > 9.0e15) throw Error("DelayAudio: delay out of range");
    if (k == 0) return clip;
    CheckAudioLength(vi.num_audio_samples + int64_t(k), "DelayAudio");
    return std::make_shared<DelayClip>(clip, int64_t(k));
}

}  // namespace avs
