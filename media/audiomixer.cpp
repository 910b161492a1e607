#include "media/audiomixer.h"

#include "media/audiodecoder.h"
#include "media/audiodevice.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int ReadyFrames = 16384;      // decoded ahead per stream: about 0.37 s at 44100 Hz
constexpr int DecodeFrames = 2048;      // most the decoder adds in one step
constexpr int MinRoom = 512;            // the decoder waits until this much is free
constexpr int MixPiece = 4096;          // the callback mixes in pieces of this many frames
constexpr auto IdleWait = std::chrono::milliseconds(5);
constexpr int MaxCatchUpSeconds = 1;    // a longer stall of the silent clock is not made up

// About 20 ms per callback, as a power of two: SDL rounds the device's buffer up to one, and
// its dummy output (the silent clock) sleeps for that rounded buffer per callback, so any
// other size would make the clock run slow (882 frames at 44100 Hz: 14 % slow).
int CallbackFrames(int rate)
{
    int frames = 64;
    while (frames < rate / 50 && frames < 16384)
        frames *= 2;
    return frames;
}

// Decoded stereo frames of one stream, waiting to be mixed; fixed capacity, so neither
// side ever allocates.
class Ring {
public:
    Ring() : data_(size_t(ReadyFrames) * 2) {}
    int size() const { return size_; }
    int room() const { return ReadyFrames - size_; }
    void clear() { head_ = size_ = 0; }
    void push(const float* in, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            const size_t at = size_t((head_ + size_ + i) % ReadyFrames) * 2;
            data_[at] = in[2 * i];
            data_[at + 1] = in[2 * i + 1];
        }
        size_ += frames;
    }
    // Adds the first `frames` frames × volume to `acc` and drops them.
    void mixInto(double* acc, int frames, int volume)
    {
        const double v = volume;
        for (int i = 0; i < frames; ++i) {
            const size_t at = size_t((head_ + i) % ReadyFrames) * 2;
            acc[2 * i] += double(data_[at]) * v;
            acc[2 * i + 1] += double(data_[at + 1]) * v;
        }
        head_ = (head_ + frames) % ReadyFrames;
        size_ -= frames;
    }

private:
    std::vector<float> data_;
    int head_ = 0;
    int size_ = 0;
};

}  // namespace

struct AudioMixer::Stream {
    // Fixed at creation.
    int rate = 0;
    int channels = 0;
    int64_t frames = 0;
    // Touched only by the decoder thread once the stream is in streams_.
    std::unique_ptr<AudioDecoder> decoder;
    // Guarded by AudioMixer::lock_.
    bool playing = false;
    int volume = 100;
    uint64_t generation = 1;  // bumped by every move: decoded audio of an older one is dropped
    bool seekPending = true;  // the decoder must start again at `base`
    bool ended = false;       // the decoder has delivered everything up to the file's end
    int64_t base = 0;         // file frame at which this generation's audio starts
    int64_t produced = 0;     // output frames delivered since `base`
    int64_t consumed = 0;     // output frames mixed since `base`
    int64_t lastChunk = 0;    // output frames mixed in the latest callback while playing
    Ring ready;
};

AudioMixer::AudioMixer(int rate, bool allowReal)
    : rate_(rate), callbackFrames_(CallbackFrames(rate)), acc_(size_t(MixPiece) * 2),
      discard_(size_t(MixPiece) * 2)
{
    decoder_ = std::thread([this] { DecodeLoop(); });
    device_ = std::make_unique<AudioDevice>(rate_, callbackFrames_, allowReal, &AudioMixer::Fill, this);
    paced_ = device_->sleepPaced();  // before Start: no callback runs yet
    device_->Start();
}

AudioMixer::~AudioMixer()
{
    device_.reset();
    {
        std::lock_guard<std::mutex> guard(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    decoder_.join();
}

bool AudioMixer::open() const { return device_->open(); }
bool AudioMixer::real() const { return device_->real(); }

AudioMixer::Stream* AudioMixer::Find(uint32_t handle) const
{
    const auto it = streams_.find(handle);
    return it == streams_.end() ? nullptr : it->second.get();
}

uint32_t AudioMixer::Create(const std::string& path)
{
    auto decoder = AudioDecoder::Open(path, rate_);
    if (!decoder)
        return 0;
    auto s = std::make_shared<Stream>();
    s->rate = decoder->rate();
    s->channels = decoder->channels();
    s->frames = decoder->frames();
    s->decoder = std::move(decoder);
    uint32_t handle = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        handle = nextHandle_++;
        streams_.emplace(handle, std::move(s));
    }
    wake_.notify_all();
    return handle;
}

bool AudioMixer::Free(uint32_t handle)
{
    std::shared_ptr<Stream> gone;  // released after the lock: closing a file takes time
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = streams_.find(handle);
        if (it == streams_.end())
            return false;
        gone = std::move(it->second);
        streams_.erase(it);
    }
    return true;
}

bool AudioMixer::GetFormat(uint32_t handle, Format* format) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const Stream* s = Find(handle);
    if (s == nullptr)
        return false;
    *format = {s->rate, s->channels, s->frames};
    return true;
}

int64_t AudioMixer::PositionLocked(const Stream& s, Clock::time_point now) const
{
    int64_t out = s.consumed;
    if (s.playing && s.lastChunk > 0) {
        // The latest buffer is heard over the time after its callback; move through it with
        // the clock instead of jumping a whole buffer at a time.
        const double seconds = std::chrono::duration<double>(now - lastFill_).count();
        const auto into = int64_t(std::clamp(seconds * rate_, 0.0, double(s.lastChunk)));
        out = s.consumed - s.lastChunk + into;
    }
    if (s.ended && s.ready.size() == 0 && out >= s.produced)
        return s.frames;
    const int64_t frame = s.base + (s.rate == rate_ ? out : out * s.rate / rate_);
    return std::min(frame, s.frames);
}

void AudioMixer::MoveLocked(Stream& s, int64_t frame)
{
    s.base = std::clamp<int64_t>(frame, 0, s.frames);
    s.produced = s.consumed = s.lastChunk = 0;
    s.ready.clear();
    ++s.generation;
    s.seekPending = true;
    s.ended = false;
}

bool AudioMixer::Play(uint32_t handle, bool restart)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        Stream* s = Find(handle);
        if (s == nullptr)
            return false;
        if (restart)
            MoveLocked(*s, 0);
        if (!s->playing) {
            s->playing = true;
            s->lastChunk = 0;
        }
    }
    wake_.notify_all();
    return true;
}

bool AudioMixer::Stop(uint32_t handle)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        Stream* s = Find(handle);
        if (s == nullptr)
            return false;
        if (s->playing) {
            // Keep what has been heard; what was decoded beyond it is decoded again on play.
            const int64_t at = PositionLocked(*s, Clock::now());
            s->playing = false;
            MoveLocked(*s, at);
        }
    }
    wake_.notify_all();
    return true;
}

bool AudioMixer::Position(uint32_t handle, int64_t* frame) const
{
    const auto now = Clock::now();
    std::lock_guard<std::mutex> guard(lock_);
    const Stream* s = Find(handle);
    if (s == nullptr)
        return false;
    *frame = PositionLocked(*s, now);
    return true;
}

bool AudioMixer::SetPosition(uint32_t handle, int64_t frame)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        Stream* s = Find(handle);
        if (s == nullptr)
            return false;
        MoveLocked(*s, frame);
    }
    wake_.notify_all();
    return true;
}

bool AudioMixer::SetVolume(uint32_t handle, int volume)
{
    std::lock_guard<std::mutex> guard(lock_);
    Stream* s = Find(handle);
    if (s == nullptr)
        return false;
    s->volume = std::clamp(volume, 0, 100);
    return true;
}

bool AudioMixer::Volume(uint32_t handle, int* volume) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const Stream* s = Find(handle);
    if (s == nullptr)
        return false;
    *volume = s->volume;
    return true;
}

void AudioMixer::Fill(void* self, int16_t* out, int frames)
{
    auto* mixer = static_cast<AudioMixer*>(self);
    if (mixer->paced_) {
        mixer->FillSilent(out, frames);
        return;
    }
    // One piece in practice (a callback asks for 20 ms); longer requests are mixed in parts.
    for (int done = 0; done < frames; done += MixPiece)
        mixer->Mix(out + 2 * done, std::min(MixPiece, frames - done), done == 0);
}

// The silent clock: each call mixes what the wall clock says is due since the first call, one
// buffer ahead as a sound card would be, so a late call catches up instead of slowing the
// clock. What was due before this call counts as heard at once; only the buffer ahead is
// spread over the time after the call.
void AudioMixer::FillSilent(int16_t* out, int frames)
{
    const auto now = Clock::now();
    if (mixedFrames_ < 0) {
        clockStart_ = now;
        mixedFrames_ = 0;
    }
    const auto due =
        int64_t(std::chrono::duration<double>(now - clockStart_).count() * rate_) + int64_t(frames);
    int64_t n = std::max<int64_t>(due - mixedFrames_, 0);
    if (n > int64_t(MaxCatchUpSeconds) * rate_) {
        n = int64_t(MaxCatchUpSeconds) * rate_;
        mixedFrames_ = due - n;
    }
    mixedFrames_ += n;
    for (int64_t done = 0; done < n; done += MixPiece)
        Mix(discard_.data(), int(std::min<int64_t>(MixPiece, n - done)), done == 0);
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& entry : streams_)
            entry.second->lastChunk = std::min<int64_t>(entry.second->lastChunk, frames);
    }
    std::fill(out, out + 2 * frames, int16_t(0));
}

void AudioMixer::Mix(int16_t* out, int frames, bool first)
{
    double* acc = acc_.data();
    std::fill(acc, acc + 2 * frames, 0.0);
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (first)
            lastFill_ = Clock::now();
        for (auto& entry : streams_) {
            Stream& s = *entry.second;
            if (!s.playing)
                continue;
            if (first)
                s.lastChunk = 0;
            const int n = std::min(frames, s.ready.size());
            s.ready.mixInto(acc, n, s.volume);
            s.consumed += n;
            s.lastChunk += n;
        }
    }
    // Sum of sample × volume is exact in a double; one division and one rounding make the
    // output sample, so halves go to even exactly as the contract says.
    for (int i = 0; i < 2 * frames; ++i) {
        const double v = std::nearbyint(acc[i] / 100.0);
        out[i] = int16_t(std::clamp(v, -32768.0, 32767.0));
    }
}

void AudioMixer::DecodeLoop()
{
    struct Job {
        std::shared_ptr<Stream> stream;
        uint64_t generation;
        bool seek;
        int64_t to;
        int room;
    };
    std::vector<Job> jobs;
    std::vector<float> block(size_t(DecodeFrames) * 2);
    std::unique_lock<std::mutex> lk(lock_);
    while (!quit_) {
        for (auto& entry : streams_) {
            Stream& s = *entry.second;
            if (s.seekPending) {
                s.seekPending = false;
                jobs.push_back({entry.second, s.generation, true, s.base, s.ready.room()});
            } else if (!s.ended && s.ready.room() >= MinRoom) {
                jobs.push_back({entry.second, s.generation, false, 0, s.ready.room()});
            }
        }
        if (jobs.empty()) {
            wake_.wait_for(lk, IdleWait);
            continue;
        }
        lk.unlock();
        for (Job& job : jobs) {
            AudioDecoder& d = *job.stream->decoder;
            if (job.seek)
                d.Seek(job.to);
            // Room only grows until the generation changes (the callback only takes), so
            // what fits now still fits when it is added.
            const int n = d.Read(block.data(), std::min(job.room, DecodeFrames));
            std::lock_guard<std::mutex> guard(lock_);
            Stream& s = *job.stream;
            if (s.generation != job.generation)
                continue;
            if (n == 0) {
                s.ended = true;
            } else {
                s.ready.push(block.data(), n);
                s.produced += n;
            }
        }
        jobs.clear();  // a stream freed meanwhile is destroyed here, outside the lock
        lk.lock();
    }
}
