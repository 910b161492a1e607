#include "audio/output.h"

#include "audio/decoder.h"

#include <algorithm>
#include <cmath>

namespace audio {

namespace {

constexpr int ReadyFrames = 16384;      // decoded ahead per stream: about 0.37 s at 44100 Hz
constexpr int DecodeFrames = 2048;      // most the decoder adds in one step
constexpr int MinRoom = 512;            // the decoder waits until this much is free
constexpr int MixPiece = 4096;          // a render mixes in pieces of this many frames
constexpr auto IdleWait = std::chrono::milliseconds(5);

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

struct Output::Stream {
    // Fixed at creation.
    int rate = 0;
    int channels = 0;
    int64_t frames = 0;
    std::string path;
    // Touched only by the decoder thread, which opens it on the stream's first decoding: a
    // file is opened, read and closed by one thread.
    std::unique_ptr<Decoder> decoder;
    // Guarded by Output::lock_.
    bool playing = false;
    int volume = 100;
    uint64_t generation = 1;  // bumped by every move: decoded audio of an older one is dropped
    bool seekPending = true;  // the decoder must start again at `base`
    bool ended = false;       // the decoder has delivered everything up to the file's end
    int64_t base = 0;         // file frame at which this generation's audio starts
    int64_t produced = 0;     // output frames delivered since `base`
    int64_t consumed = 0;     // output frames mixed since `base`
    int64_t lastChunk = 0;    // output frames mixed in the latest render while playing
    Ring ready;
};

Output::Output(std::unique_ptr<Backend> backend)
    : rate_(backend->rate()), acc_(size_t(MixPiece) * 2), backend_(std::move(backend))
{
    decoder_ = std::thread([this] { DecodeLoop(); });
    backend_->Start(*this);
}

Output::~Output()
{
    backend_.reset();
    {
        std::lock_guard<std::mutex> guard(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    decoder_.join();
}

int Output::rate() const { return rate_; }
bool Output::device() const { return backend_->device(); }

Output::Stream* Output::Find(uint32_t handle) const
{
    const auto it = streams_.find(handle);
    return it == streams_.end() ? nullptr : it->second.get();
}

uint32_t Output::Create(const std::string& path)
{
    auto s = std::make_shared<Stream>();
    {
        // Only to answer now whether it is audio and what its format is; the decoder thread
        // opens the file again for playing.
        const auto probe = Decoder::Open(path, rate_);
        if (!probe)
            return 0;
        s->rate = probe->rate();
        s->channels = probe->channels();
        s->frames = probe->frames();
    }
    s->path = path;
    uint32_t handle = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        handle = nextHandle_++;
        streams_.emplace(handle, std::move(s));
    }
    wake_.notify_all();
    return handle;
}

bool Output::Free(uint32_t handle)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = streams_.find(handle);
        if (it == streams_.end())
            return false;
        retired_.push_back(std::move(it->second));  // its file is closed by the decoder thread
        streams_.erase(it);
    }
    wake_.notify_all();
    return true;
}

bool Output::GetFormat(uint32_t handle, Format* format) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const Stream* s = Find(handle);
    if (s == nullptr)
        return false;
    *format = {s->rate, s->channels, s->frames};
    return true;
}

int64_t Output::PositionLocked(const Stream& s, Clock::time_point now) const
{
    int64_t out = s.consumed;
    if (s.playing && s.lastChunk > 0) {
        // The latest buffer is heard over the time after its render; move through it with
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

void Output::MoveLocked(Stream& s, int64_t frame)
{
    s.base = std::clamp<int64_t>(frame, 0, s.frames);
    s.produced = s.consumed = s.lastChunk = 0;
    s.ready.clear();
    ++s.generation;
    s.seekPending = true;
    s.ended = false;
}

bool Output::Play(uint32_t handle, bool restart)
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

bool Output::Stop(uint32_t handle)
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

bool Output::Position(uint32_t handle, int64_t* frame) const
{
    const auto now = Clock::now();
    std::lock_guard<std::mutex> guard(lock_);
    const Stream* s = Find(handle);
    if (s == nullptr)
        return false;
    *frame = PositionLocked(*s, now);
    return true;
}

bool Output::SetPosition(uint32_t handle, int64_t frame)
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

bool Output::SetVolume(uint32_t handle, int volume)
{
    std::lock_guard<std::mutex> guard(lock_);
    Stream* s = Find(handle);
    if (s == nullptr)
        return false;
    s->volume = std::clamp(volume, 0, 100);
    return true;
}

bool Output::Volume(uint32_t handle, int* volume) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const Stream* s = Find(handle);
    if (s == nullptr)
        return false;
    *volume = s->volume;
    return true;
}

void Output::Render(int16_t* out, int frames, int heard)
{
    // One piece in practice (a device asks for 20 ms); longer requests are mixed in parts.
    for (int done = 0; done < frames; done += MixPiece)
        Mix(out + 2 * done, std::min(MixPiece, frames - done), done == 0);
    if (heard > 0) {
        // Only what is still to be heard is spread over the time after this call.
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& entry : streams_)
            entry.second->lastChunk = std::min<int64_t>(entry.second->lastChunk, frames - heard);
    }
}

void Output::Mix(int16_t* out, int frames, bool first)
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

void Output::DecodeLoop()
{
    struct Job {
        std::shared_ptr<Stream> stream;
        uint64_t generation;
        bool seek;
        int64_t to;
        int room;
    };
    std::vector<Job> jobs;
    std::vector<std::shared_ptr<Stream>> retired;
    std::vector<float> block(size_t(DecodeFrames) * 2);
    std::unique_lock<std::mutex> lk(lock_);
    while (!quit_) {
        if (!retired_.empty()) {
            retired.swap(retired_);
            lk.unlock();
            retired.clear();  // closing files takes time: outside the lock
            lk.lock();
            continue;
        }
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
            Stream& stream = *job.stream;
            if (!stream.decoder) {
                stream.decoder = Decoder::Open(stream.path, rate_);
                // Gone or replaced since it was created: it ends where it stands.
                if (stream.decoder && (stream.decoder->rate() != stream.rate ||
                                       stream.decoder->channels() != stream.channels ||
                                       stream.decoder->frames() != stream.frames))
                    stream.decoder.reset();
            }
            int n = 0;
            if (stream.decoder) {
                if (job.seek)
                    stream.decoder->Seek(job.to);
                // Room only grows until the generation changes (a render only takes), so
                // what fits now still fits when it is added.
                n = stream.decoder->Read(block.data(), std::min(job.room, DecodeFrames));
            }
            std::lock_guard<std::mutex> guard(lock_);
            Stream& s = stream;
            if (s.generation != job.generation)
                continue;
            if (n == 0) {
                s.ended = true;
            } else {
                s.ready.push(block.data(), n);
                s.produced += n;
            }
        }
        jobs.clear();
        lk.lock();
    }
}

}  // namespace audio
