#include "avs/filters/source_ffms.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "avs/filters/audio_filters.h"
#include "avs/filters/decoding.h"
#include "decode/index_build.h"
#include "decode/video_source.h"

namespace avs {

namespace {

using fw::decode::AudioProps;
using fw::decode::CachedIndex;
using fw::decode::FfmsIndexCachePath;
using fw::decode::kDelayFirstVideo;
using fw::decode::kDelayTimeZero;
using fw::decode::PictureTable;
using fw::decode::StoreIndexCache;
using fw::decode::VideoProps;
using fw::decode::VideoSource;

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
            throw Error(function_,
                        opt.video && opt.audio ? fw::ErrorKind::NoTrack
                        : opt.video            ? fw::ErrorKind::NoVideoTrack
                                               : fw::ErrorKind::NoAudioTrack,
                        {path});
        }
        openProgress_ = nullptr;
    }

    const VideoInfo& GetVideoInfo() const override { return vi_; }

    PVideoFrame GetFrame(int n) override
    {
        if (!vi_.HasVideo()) throw Error(function_, fw::ErrorKind::NoVideo, {path_});
        n = std::clamp(n, 0, vi_.num_frames - 1);
        std::lock_guard<std::mutex> lock(videoMutex_);
        for (auto it = cache_.begin(); it != cache_.end(); ++it) {
            if (it->first == n) {
                cache_.splice(cache_.begin(), cache_, it);
                return cache_.front().second;
            }
        }
        EnsureDecoderLocked();
        if (!video_) ThrowChanged();
        PVideoFrame frame = RecycledFrameLocked();
        Decoding(function_, [&] { video_->BgrInto(n, frame->GetWritePtr(), frame->GetPitch()); });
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
        throw Error(function_, fw::ErrorKind::ChangedWhileOpen, {path_});
    }

    // Opens the pictures (decode/video_source.h, Access::Sequential), learning the video's
    // properties into ci_ on the file's first open. Called with videoMutex_ held.
    void EnsureDecoderLocked()
    {
        if (video_) return;
        std::lock_guard<std::mutex> lock(indexMutex_);
        // Where FFmpeg decodes, its absence is told as the loader tells it, as everywhere in
        // the engine.
        if (!ci_.video.known || ci_.video.exact) Libav();
        video_ = Decoding(function_, [&] {
            return VideoSource::OpenSequential(path_, ci_, rgb32_, kDecoderThreads, Progress());
        });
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
        default: throw Error(function_, fw::ErrorKind::UnsupportedSampleFormat, {path_});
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
            if (!audio) throw Error(function_, fw::ErrorKind::CannotOpenAudio, {path_, err.text()});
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
                throw Error(function_, fw::ErrorKind::CannotDecodeAudio, {path_, err.text()});
            return;
        }
        constexpr int64_t kChunk = 16384;
        std::vector<double> tmp;
        auto* dst = reinterpret_cast<float*>(out);
        while (count > 0) {
            const int64_t n = std::min(count, kChunk);
            tmp.resize(size_t(n * vi_.nchannels));
            if (Ffms().FFMS_GetAudio(audio_.get(), tmp.data(), start, n, err.get()) != 0)
                throw Error(function_, fw::ErrorKind::CannotDecodeAudio, {path_, err.text()});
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

    // Set in the constructor, read-only after.
    const std::string path_;
    const std::string function_;
    const bool rgb32_;
    const fw::decode::IndexProgress* openProgress_;  // null once the constructor is done
    bool retimed_ = false;  // DirectShowSource(fps=...) other than the file's: not its times
    VideoInfo vi_;
    int audioDelay_ = kDelayTimeZero;
    size_t cacheCapacity_ = 16;

    std::mutex indexMutex_;  // guards ci_ (the index is shared by the video and the audio side)
    CachedIndex ci_;

    std::mutex videoMutex_;  // guards video_ and cache_
    std::unique_ptr<VideoSource> video_;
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
