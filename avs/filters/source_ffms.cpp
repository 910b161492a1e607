#include "avs/filters/source_ffms.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <numeric>
#include <utility>
#include <vector>

#include "avs/filters/audio_filters.h"
#include "avs/filters/decoding.h"
#include "avs/filters/picture_convert.h"
#include "decode/exact_video.h"
#include "decode/index_build.h"
#include "decode/video_source.h"

namespace avs {

namespace {

using fw::decode::AudioProps;
using fw::decode::CachedIndex;
using fw::decode::ExactVideoDecoder;
using fw::decode::FfmsIndexCachePath;
using fw::decode::kDelayFirstVideo;
using fw::decode::kDelayTimeZero;
using fw::decode::PictureTable;
using fw::decode::StoreIndexCache;
using fw::decode::VideoProps;

// What `f` returns from decode/'s frame-exact decoding, its failures the engine's (Decoding);
// FFmpeg missing is told as the loader tells it, as everywhere in the engine.
template <class F>
decltype(auto) Exact(const std::string& function, F&& f)
{
    Libav();
    return Decoding(function, std::forward<F>(f));
}

// Called as every clip is (avs/core/clip.h: one thread at a time). The locks are this source's
// own: video and audio each have one, and both take indexMutex_ (after their own) for the
// shared index, so the opened-late state stays consistent whichever path opens it first.
// vi_ is set in the constructor and never changed after.
class FfmsClip : public Clip {
public:
    FfmsClip(const std::string& path, const FfmsSourceOptions& opt)
        : path_(path), function_(opt.function), rgb32_(opt.rgb32), openProgress_(&opt.progress)
    {
        bool stale = false;
        ci_ = Decoding(function_, [&] { return fw::decode::GetIndex(path, opt.audio, stale, opt.progress); });
        if (opt.video) SetUpVideo(opt, stale);
        if (opt.audio) SetUpAudio(stale);
        if (stale) StoreIndexCache(FfmsIndexCachePath(path), ci_);
        if (!vi_.HasVideo() && !vi_.HasAudio()) {
            throw Error(function_ + ": no " +
                        std::string(opt.video && opt.audio ? "video or audio" : opt.video ? "video" : "audio") +
                        " track in " + Quoted(path));
        }
        openProgress_ = nullptr;
    }

    const VideoInfo& GetVideoInfo() const override { return vi_; }

    PVideoFrame GetFrame(int n) override
    {
        if (!vi_.HasVideo()) throw Error(function_ + ": " + Quoted(path_) + " has no video");
        n = std::clamp(n, 0, vi_.num_frames - 1);
        std::lock_guard<std::mutex> lock(videoMutex_);
        for (auto it = cache_.begin(); it != cache_.end(); ++it) {
            if (it->first == n) {
                cache_.splice(cache_.begin(), cache_, it);
                return cache_.front().second;
            }
        }
        EnsureDecoderLocked();
        if (!decoder_ && !legacy_) ThrowChanged();
        PVideoFrame frame = RecycledFrameLocked();
        if (decoder_) {
            const AVFrame* picture = Exact(function_, [&] { return decoder_->Picture(n + skipped_); });
            converter_.Convert(picture, frame->GetWritePtr(), frame->GetPitch(), vi_.width, vi_.height, rgb32_);
        } else {
            FfmsPictureLocked(n, *frame);
        }
        cache_.emplace_front(n, frame);
        return frame;
    }

    void GetAudio(void* buf, int64_t start, int64_t count) override
    {
        if (count <= 0) return;
        auto* out = static_cast<uint8_t*>(buf);
        const int64_t frameBytes = vi_.BytesPerAudioSample();
        if (!vi_.HasAudio()) {
            FillSilence(out, count, vi_);
            return;
        }
        std::lock_guard<std::mutex> lock(audioMutex_);
        EnsureAudioLocked();
        if (start < 0) {
            const int64_t k = std::min(count, -start);
            FillSilence(out, k, vi_);
            out += k * frameBytes;
            start += k;
            count -= k;
        }
        if (count > 0 && start < vi_.num_audio_samples) {
            const int64_t n = std::min(count, vi_.num_audio_samples - start);
            ReadAudioLocked(out, start, n);
            out += n * frameBytes;
            start += n;
            count -= n;
        }
        FillSilence(out, count, vi_);
    }

    // The file's own pictures unless a frame rate other than theirs was forced on them.
    VideoFileOrigin VideoOrigin() override
    {
        if (!vi_.HasVideo() || retimed_) return {};
        return {path_};
    }

private:
    // Video properties come from the cache entry when it has them; only a file seen for the
    // first time starts the decoder here, everything else starts it at the first frame.
    void SetUpVideo(const FfmsSourceOptions& opt, bool& stale)
    {
        if (!ci_.hasVideoTrack) return;
        audioDelay_ = kDelayFirstVideo;
        if (!ci_.video.known && !ci_.video.none) {
            std::lock_guard<std::mutex> lock(videoMutex_);
            EnsureDecoderLocked();
            stale = true;
        }
        if (!ci_.video.known) return;
        const VideoProps& p = ci_.video;
        vi_.width = p.width;
        vi_.height = p.height;
        vi_.pixel_type = rgb32_ ? CS_BGR32 : CS_BGR24;
        vi_.num_frames = p.frames;
        skipped_ = p.skipped;
        if (opt.fps > 0) {
            try {
                FpsFromFloat(opt.fps, vi_.fps_numerator, vi_.fps_denominator);
            } catch (const Error&) {
                throw Error(function_ + ": fps must be a positive number");
            }
            retimed_ = uint64_t(vi_.fps_numerator) * p.fpsDen != uint64_t(p.fpsNum) * vi_.fps_denominator;
        } else {
            vi_.fps_numerator = p.fpsNum;
            vi_.fps_denominator = p.fpsDen;
        }
        const size_t frameBytes = size_t(vi_.RowSize() + 16) * size_t(p.height);
        cacheCapacity_ = std::clamp<size_t>(kCacheBudget / std::max<size_t>(frameBytes, 1), 12, 32);
    }

    // FFMS2's index, opened from the cache entry's bytes on first need (an entry FFMS2 rejects
    // is indexed anew and replaced, see decode/index_build.h).
    FFMS_Index* IndexLocked()
    {
        if (!ci_.index) Decoding(function_, [&] { fw::decode::OpenIndex(path_, ci_, Progress()); });
        return ci_.index.get();
    }

    // The receiver of the open while the constructor runs; an index built later, at a first
    // frame, is built without one.
    const fw::decode::IndexProgress& Progress() const
    {
        static const fw::decode::IndexProgress none;
        return openProgress_ ? *openProgress_ : none;
    }

    [[noreturn]] void ThrowChanged() const
    {
        throw Error(function_ + ": " + Quoted(path_) + " changed while it was open");
    }

    // The frame rate, learnt once per file and then cached. FFMS2 measures it from the
    // pictures' timestamps, which takes two pictures at least: from one, it gives the inverse
    // of the time base (90000 fps in a transport stream, 1000 in Matroska). Where the
    // timestamps cannot tell (a recording cut short after its first picture, or FFMS2 unable
    // to open the source), the rate the stream declares; where it declares none, {0, 1}: the
    // rate is unknown, never guessed.
    void LearnFrameRate(FFMS_Index* index, int track)
    {
        FfmsError err;
        FfmsVideoPtr own;
        FFMS_VideoSource* source = legacy_.get();
        if (!source) {
            own.reset(Ffms().FFMS_CreateVideoSource(path_.c_str(), track, index, 1, FFMS_SEEK_NORMAL, err.get()));
            source = own.get();
        }
        int64_t num = 0, den = 0;
        if (source) {
            const FFMS_VideoProperties* props = Ffms().FFMS_GetVideoProperties(source);
            if (props->NumFrames >= 2) {
                num = props->FPSNumerator;
                den = props->FPSDenominator;
            }
        }
        if (!PlausibleRate(num, den)) {
            const AVRational rate =
                Exact(function_, [&] { return fw::decode::NominalFrameRate(path_, track, kMaxFps); });
            num = rate.num;
            den = rate.den;
        }
        if (!PlausibleRate(num, den)) num = 0, den = 1;
        const int64_t g = std::gcd(num, den);
        ci_.video.fpsNum = uint32_t(num / g);
        ci_.video.fpsDen = uint32_t(den / g);
    }

    // No video is made to be shown at more than kMaxFps pictures a second: a higher rate
    // comes from timestamps too close together to be pictures'.
    static bool PlausibleRate(int64_t num, int64_t den)
    {
        return num > 0 && den > 0 && num <= INT32_MAX && den <= INT32_MAX && num <= kMaxFps * den;
    }

    // Opens the picture decoder: FFmpeg's, numbering pictures by their timestamps, wherever
    // the stream has them; FFMS2's own seeking otherwise (AVI stores no timestamps).
    // Called with videoMutex_ held.
    void EnsureDecoderLocked()
    {
        if (decoder_ || legacy_) return;
        std::lock_guard<std::mutex> lock(indexMutex_);
        if (ci_.video.known && ci_.video.exact) {
            // The cache entry has everything: FFMS2 is not needed for pictures.
            decoder_ = Exact(function_, [&] {
                return std::make_unique<ExactVideoDecoder>(path_, ci_.video.stream, ci_.video.table, kDecoderThreads);
            });
            decoder_->SetSkipped(ci_.video.skipped);
            return;
        }
        FFMS_Index* index = IndexLocked();
        FfmsError err;
        const int track = Ffms().FFMS_GetFirstIndexedTrackOfType(index, FFMS_TYPE_VIDEO, err.get());
        if (track < 0) {
            if (ci_.video.known) ThrowChanged();
            ci_.video.none = true;
            return;
        }
        if (!ci_.video.known) {
            PictureTable table;
            if (Exact(function_, [&] { return fw::decode::ScanPictures(path_, track, table); })) {
                auto decoder = Exact(function_, [&] {
                    return std::make_unique<ExactVideoDecoder>(path_, track, table, kDecoderThreads);
                });
                const int skipped = Exact(function_, [&] { return decoder->CountLeadingUndecodable(); });
                if (skipped >= 0) {
                    decoder->SetSkipped(skipped);
                    const AVFrame* first = Exact(function_, [&] { return decoder->Picture(skipped); });
                    VideoProps& v = ci_.video;
                    v.width = first->width;
                    v.height = first->height;
                    v.frames = decoder->TableSize() - skipped;
                    v.skipped = skipped;
                    v.stream = track;
                    v.table = std::move(table);
                    v.exact = true;
                    LearnFrameRate(index, track);
                    v.known = true;
                    decoder_ = std::move(decoder);
                    return;
                }
            }
        }
        OpenFfmsDecoderLocked(index, track);
    }

    // FFMS2 decoding the pictures itself, for streams without timestamps. MPEG program
    // streams and bare MPEG video without full timestamps are decoded linearly: FFMS2
    // numbers frames in decoding order after a seek there.
    void OpenFfmsDecoderLocked(FFMS_Index* index, int track)
    {
        FfmsError err;
        const bool linear = ci_.format == "mpeg" || ci_.format == "mpegvideo";
        legacy_.reset(Ffms().FFMS_CreateVideoSource(path_.c_str(), track, index, kDecoderThreads,
                                                    linear ? FFMS_SEEK_LINEAR : FFMS_SEEK_NORMAL, err.get()));
        if (!legacy_) throw Error(function_ + ": cannot open the video of " + Quoted(path_) + ": " + err.text());
        const FFMS_VideoProperties* props = Ffms().FFMS_GetVideoProperties(legacy_.get());
        if (props->NumFrames <= 0) {
            legacy_.reset();
            if (ci_.video.known) ThrowChanged();
            ci_.video.none = true;
            return;
        }
        int width = vi_.width, height = vi_.height;
        if (!ci_.video.known) {
            const FFMS_Frame* first = Ffms().FFMS_GetFrame(legacy_.get(), 0, err.get());
            if (!first) throw Error(function_ + ": cannot decode " + Quoted(path_) + ": " + err.text());
            width = first->EncodedWidth;
            height = first->EncodedHeight;
            ci_.video.width = width;
            ci_.video.height = height;
            ci_.video.frames = props->NumFrames;
            ci_.video.skipped = 0;
            ci_.video.exact = false;
            LearnFrameRate(index, track);
            ci_.video.known = true;
        } else if (props->NumFrames != ci_.video.frames) {
            legacy_.reset();
            ThrowChanged();
        }
        const int formats[] = {Ffms().FFMS_GetPixFmt(rgb32_ ? "bgra" : "bgr24"), -1};
        if (Ffms().FFMS_SetOutputFormatV2(legacy_.get(), formats, width, height, FFMS_RESIZER_BICUBIC, err.get()) != 0)
            throw Error(function_ + ": cannot convert the video of " + Quoted(path_) + ": " + err.text());
        FFMS_Track* t = Ffms().FFMS_GetTrackFromVideo(legacy_.get());
        keyframes_.clear();
        for (int i = 0; i < props->NumFrames; ++i) {
            const FFMS_FrameInfo* info = Ffms().FFMS_GetFrameInfo(t, i);
            if (info && info->KeyFrame) keyframes_.push_back(i);
        }
        mpeg4Repair_ = ci_.codec == "mpeg4";
        lastDecoded_ = -2;
    }

    // Frame n through FFMS2's own seeking, into `frame`. videoMutex_ held.
    void FfmsPictureLocked(int n, VideoFrame& frame)
    {
        if (mpeg4Repair_ && n != lastDecoded_ + 1 && n != lastDecoded_) {
            const int before = fw::decode::FrameBeforeNearKeyframe(keyframes_, n);
            if (before >= 0) FfmsDecodeLocked(before);
        }
        const FFMS_Frame* f = FfmsDecodeLocked(n);
        const int rowSize = vi_.RowSize();
        uint8_t* dst = frame.GetWritePtr();
        const int pitch = frame.GetPitch();
        // FFMS2 gives the picture top-down; the clip model stores it bottom-up.
        for (int y = 0; y < vi_.height; ++y) {
            std::memcpy(dst + size_t(vi_.height - 1 - y) * size_t(pitch), f->Data[0] + ptrdiff_t(y) * f->Linesize[0],
                        size_t(rowSize));
        }
    }

    const FFMS_Frame* FfmsDecodeLocked(int n)
    {
        FfmsError err;
        const FFMS_Frame* f = Ffms().FFMS_GetFrame(legacy_.get(), n, err.get());
        if (!f) {
            lastDecoded_ = -2;
            throw Error(function_ + ": cannot decode frame " + std::to_string(n) + " of " + Quoted(path_) + ": " +
                        err.text());
        }
        lastDecoded_ = n;
        return f;
    }


    // A frame to fill: the least recent cached one when nobody else holds it any more (no
    // new allocation, no fresh pages to fault in), else a new one. videoMutex_ held.
    PVideoFrame RecycledFrameLocked()
    {
        if (cache_.size() >= cacheCapacity_) {
            PVideoFrame old = std::move(cache_.back().second);
            cache_.pop_back();
            if (old.use_count() == 1) return old;
        }
        return std::make_shared<VideoFrame>(vi_.RowSize(), vi_.height);
    }

    // Audio properties come from the cache entry when it has them for this delay mode;
    // otherwise the audio source is opened here to learn them.
    void SetUpAudio(bool& stale)
    {
        std::lock_guard<std::mutex> lock(audioMutex_);
        if (!ci_.audio[audioDelay_].known) {
            EnsureAudioLocked();
            stale = true;
        }
        const AudioProps& a = ci_.audio[audioDelay_];
        if (!a.known || a.channels <= 0) return;
        SetSampleType(a.sampleFormat);
        vi_.audio_samples_per_second = a.sampleRate;
        vi_.nchannels = a.channels;
        vi_.num_audio_samples = a.samples;
    }

    void SetSampleType(int format)
    {
        switch (format) {
        case FFMS_FMT_U8: vi_.sample_type = SAMPLE_INT8; break;
        case FFMS_FMT_S16: vi_.sample_type = SAMPLE_INT16; break;
        case FFMS_FMT_S32: vi_.sample_type = SAMPLE_INT32; break;
        case FFMS_FMT_FLT: vi_.sample_type = SAMPLE_FLOAT; break;
        case FFMS_FMT_DBL: vi_.sample_type = SAMPLE_FLOAT; doubles_ = true; break;
        default: throw Error(function_ + ": unsupported audio sample format in " + Quoted(path_));
        }
    }

    // Opens the audio source once; when the properties were known before, they must still
    // hold, since the clip has told them already. Called with audioMutex_ held.
    void EnsureAudioLocked()
    {
        if (audio_) return;
        std::lock_guard<std::mutex> lock(indexMutex_);
        AudioProps& known = ci_.audio[audioDelay_];
        FFMS_Index* index = IndexLocked();
        FfmsError err;
        const int track = Ffms().FFMS_GetFirstIndexedTrackOfType(index, FFMS_TYPE_AUDIO, err.get());
        AudioProps found;
        found.known = true;
        FfmsAudioPtr audio;
        int64_t shift = 0;
        if (track >= 0) {
            // FFMS2 measures "from the first video track" from that track's first timestamp,
            // which in MPEG streams is a decoding time: a picture or more before the first
            // picture is shown. Where the pictures' presentation times are known, the audio is
            // placed against the first picture the clip shows, as a player places it.
            const PictureTable* pictures = audioDelay_ == kDelayFirstVideo ? PresentationTimes() : nullptr;
            const int delay = audioDelay_ == kDelayFirstVideo && !pictures ? FFMS_DELAY_FIRST_VIDEO_TRACK
                                                                            : FFMS_DELAY_TIME_ZERO;
            audio.reset(Ffms().FFMS_CreateAudioSource(path_.c_str(), track, index, delay, err.get()));
            if (!audio) throw Error(function_ + ": cannot open the audio of " + Quoted(path_) + ": " + err.text());
            const FFMS_AudioProperties* ap = Ffms().FFMS_GetAudioProperties(audio.get());
            if (pictures && ap->SampleRate > 0)
                shift = SamplesAt(pictures->pts[size_t(ci_.video.skipped)], pictures->timeBase, ap->SampleRate);
            if (ap->NumSamples - shift > 0 && ap->Channels > 0) {
                found.sampleRate = ap->SampleRate;
                found.sampleFormat = ap->SampleFormat;
                found.channels = ap->Channels;
                found.samples = ap->NumSamples - shift;
                if (!known.known) SetSampleType(found.sampleFormat);  // refuses what cannot be delivered
            } else {
                audio.reset();
                shift = 0;
            }
        }
        if (known.known) {
            if (known.channels != found.channels || known.sampleRate != found.sampleRate ||
                known.sampleFormat != found.sampleFormat || known.samples != found.samples)
                ThrowChanged();
        } else {
            known = found;
        }
        audio_ = std::move(audio);
        shift_ = shift;
    }

    // The video's picture table when the audio is to be placed against it: the first video
    // track is the one the pictures come from, and their presentation times are known.
    // Called with indexMutex_ held.
    const PictureTable* PresentationTimes() const
    {
        const VideoProps& v = ci_.video;
        if (!v.known || !v.exact || v.skipped < 0 || size_t(v.skipped) >= v.table.pts.size() ||
            v.table.timeBase.num <= 0 || v.table.timeBase.den <= 0)
            return nullptr;
        return &v.table;
    }

    // The sample at time pts (in time base tb) of audio at `rate` samples a second, rounded
    // to the nearest (ties to even): pts 126000 at 1/90000 and 48000 Hz is 67200.
    static int64_t SamplesAt(int64_t pts, AVRational tb, int rate)
    {
        const long double seconds = static_cast<long double>(pts) * tb.num / tb.den;
        return int64_t(std::nearbyint(seconds * rate));
    }

    // The clip's samples [start, start + count), within its audio; FFMS2's sample s + shift_.
    // Called with audioMutex_ held.
    void ReadAudioLocked(uint8_t* out, int64_t start, int64_t count)
    {
        start += shift_;
        if (start < 0) {
            const int64_t k = std::min(count, -start);
            FillSilence(out, k, vi_);
            out += k * vi_.BytesPerAudioSample();
            start += k;
            count -= k;
        }
        if (count > 0) ReadFfmsAudioLocked(out, start, count);
    }

    void ReadFfmsAudioLocked(uint8_t* out, int64_t start, int64_t count)
    {
        FfmsError err;
        if (!doubles_) {
            if (Ffms().FFMS_GetAudio(audio_.get(), out, start, count, err.get()) != 0)
                throw Error(function_ + ": cannot decode the audio of " + Quoted(path_) + ": " + err.text());
            return;
        }
        constexpr int64_t kChunk = 16384;
        std::vector<double> tmp;
        auto* dst = reinterpret_cast<float*>(out);
        while (count > 0) {
            const int64_t n = std::min(count, kChunk);
            tmp.resize(size_t(n * vi_.nchannels));
            if (Ffms().FFMS_GetAudio(audio_.get(), tmp.data(), start, n, err.get()) != 0)
                throw Error(function_ + ": cannot decode the audio of " + Quoted(path_) + ": " + err.text());
            for (double d : tmp) {
                const float v = float(d);
                std::memcpy(dst++, &v, sizeof v);
            }
            start += n;
            count -= n;
        }
    }

    // Two decoder threads take a third off a random fetch on the two-core machines the tool
    // targets; more add latency and memory for little gain while two clips are open.
    static constexpr int kDecoderThreads = 2;
    static constexpr size_t kCacheBudget = size_t(96) << 20;
    static constexpr int kMaxFps = 500;

    // Set in the constructor, read-only after.
    const std::string path_;
    const std::string function_;
    const bool rgb32_;
    const fw::decode::IndexProgress* openProgress_;  // null once the constructor is done
    bool retimed_ = false;  // DirectShowSource(fps=...) other than the file's: not its times
    VideoInfo vi_;
    int audioDelay_ = kDelayTimeZero;
    int skipped_ = 0;
    size_t cacheCapacity_ = 16;

    std::mutex indexMutex_;  // guards ci_ (the index is shared by the video and the audio side)
    CachedIndex ci_;

    std::mutex videoMutex_;  // guards the members down to cache_
    std::unique_ptr<ExactVideoDecoder> decoder_;  // one of these two decodes the pictures
    FfmsVideoPtr legacy_;
    PictureConverter converter_;
    bool mpeg4Repair_ = false;
    std::vector<int32_t> keyframes_;  // of legacy_
    int lastDecoded_ = -2;
    std::list<std::pair<int, PVideoFrame>> cache_;  // most recent first

    std::mutex audioMutex_;  // guards audio_, doubles_, shift_
    FfmsAudioPtr audio_;
    bool doubles_ = false;
    int64_t shift_ = 0;  // FFMS2's sample of the clip's first
};

}  // namespace

PClip OpenFfmsSource(const std::string& absPath, const FfmsSourceOptions& options)
{
    return std::make_shared<FfmsClip>(absPath, options);
}

}  // namespace avs
