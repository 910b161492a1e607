// framewright-demo: makes self-describing test media with the ffmpeg program.
//
//   framewright-demo pair DIR
//       the demo pair (uncut/cut video and WAV, the true cut list, a manifest) in DIR
//   framewright-demo video -o OUT [--frames N] [--fps NUM[/DEN]] [--size WxH]
//                          [--codec h264|mpeg4|wmv2|vp9|vp8|mpeg2] [--gop N] [--bframes N] [--audio]
//       one numbered video: frame k shows the number k (see barcode.h)
//   framewright-demo wav -o OUT.wav (--seconds S | --samples N) [--rate R] [--channels C]
//                        [--bits 8|16|24|32|float]
//       a WAV whose samples carry their own index (see barcode.h)
//
// ffmpeg is found on PATH and started directly with an argument list; no shell is involved.
// Every file is written under a temporary name in its target folder and renamed into place
// only when complete.

#include "barcode.h"
#include "base/atomicfile.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <numeric>
#include <numbers>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Turns each command into files made of two ingredients: pictures drawn here and piped to ffmpeg
// as raw gray frames, and WAV images built in memory. main picks the command; its function checks
// the arguments, works out frame and sample positions, then goes through WriteGrayVideo or
// WriteFileAtomic, which both rely on fw::PendingFile for the temporary name and the commit.
// Errors found on the way are thrown as Failure and become a message and exit status 1 in main.
// SIGPIPE must be ignored before the first video is written, since the write loop relies on
// getting an error back.
extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& message) { throw Failure(message); }

std::string SysError() { return fw::SystemErrorText(errno); }

// ---------------------------------------------------------------------------------------
// Files

// The demo's files go through fw::PendingFile (base/atomicfile.h); its failures are thrown
// as the demo's own.
void Check(const fw::PendingFile& file, const fs::path& target)
{
    if (file.Error()) Fail(fw::FileWriteErrorText(target.string(), file.Error()));
}

// A temporary file that ffmpeg, another program, writes by its name, which keeps the
// target's extension last: ffmpeg picks the container from it.
std::unique_ptr<fw::PendingFile> NamedPendingFile(const fs::path& target)
{
    auto file = std::make_unique<fw::PendingFile>(target.string(), target.extension().string(),
                                                  fw::PendingFile::Naming::Named);
    Check(*file, target);
    return file;
}

// Repeats write until every byte is taken, since a pipe may accept only part of a picture at a
// time. A call interrupted by a signal is repeated with nothing lost; other errors throw, with
// `what` completing the message "cannot write ...".
void WriteAll(int fd, const void* data, size_t size, const std::string& what)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("cannot write " + what + ": " + SysError());
        }
        p += n;
        size -= size_t(n);
    }
}

void WriteFileAtomic(const fs::path& target, const std::string& bytes)
{
    // Commit, which gives the file its final name, runs only when the whole write succeeded. The
    // one Check at the end covers creating, writing and committing, and the message names the
    // target, not the temporary file.
    fw::PendingFile pending(target.string());
    if (pending.Write(bytes.data(), bytes.size())) pending.Commit();
    Check(pending, target);
}

// The Put functions append the low byte first, whatever the byte order of the machine, as RIFF
// wants. Higher bits are dropped, so a negative sample cast to unsigned is stored in two's
// complement: -2 gives fe ff.
void Put16(std::string& s, uint32_t v)
{
    s.push_back(char(v & 0xff));
    s.push_back(char((v >> 8) & 0xff));
}
void Put24(std::string& s, uint32_t v)
{
    Put16(s, v & 0xffff);
    s.push_back(char((v >> 16) & 0xff));
}
void Put32(std::string& s, uint32_t v)
{
    Put16(s, v & 0xffff);
    Put16(s, v >> 16);
}

enum class SampleKind { U8, S16, S24, S32, F32 };

int BytesOf(SampleKind k)
{
    switch (k) {
    case SampleKind::U8: return 1;
    case SampleKind::S16: return 2;
    case SampleKind::S24: return 3;
    case SampleKind::S32: return 4;
    case SampleKind::F32: return 4;
    }
    return 2;
}

// A RIFF WAV file image: PCM (format 1, 16-byte fmt chunk) or IEEE float (format 3, 18-byte
// fmt chunk and a fact chunk). `sample(i, c)` writes one sample of frame i, channel c.
std::string WavImage(int rate, int channels, SampleKind kind, int64_t frames,
                     const std::function<void(std::string&, int64_t, int)>& sample)
{
    const int bytes = BytesOf(kind);
    const uint64_t dataSize = uint64_t(frames) * uint64_t(channels) * uint64_t(bytes);
    const bool isFloat = kind == SampleKind::F32;
    const uint32_t fmtSize = isFloat ? 18 : 16;
    // Counts what follows the size field itself: "WAVE", the fmt chunk with its 8-byte header, 12
    // bytes of fact chunk for float, the data header, the samples and a pad byte when their size
    // is odd. Three mono 8-bit frames give 4 + 24 + 8 + 3 + 1 = 40, a file of 48 bytes.
    const uint64_t riffSize = 4 + (8 + fmtSize) + (isFloat ? 12 : 0) + 8 + dataSize + (dataSize & 1);
    // RIFF sizes are 32-bit fields. The test comes before the casts below, which would otherwise
    // cut the size off silently; dataSize is smaller than riffSize and so fits too.
    if (riffSize > 0xFFFFFFFFull) Fail("the WAV file would exceed 4 GiB");
    std::string s;
    s.reserve(size_t(riffSize + 8));
    s += "RIFF";
    Put32(s, uint32_t(riffSize));
    s += "WAVEfmt ";
    Put32(s, fmtSize);
    Put16(s, isFloat ? 3 : 1);
    Put16(s, uint32_t(channels));
    Put32(s, uint32_t(rate));
    Put32(s, uint32_t(rate) * uint32_t(channels * bytes));
    Put16(s, uint32_t(channels * bytes));
    Put16(s, uint32_t(bytes * 8));
    // The 18-byte fmt chunk ends with the length of an extension, here none. The fact chunk holds
    // the number of sample frames, counted once for all channels.
    if (isFloat) {
        Put16(s, 0);
        s += "fact";
        Put32(s, 4);
        Put32(s, uint32_t(frames));
    }
    s += "data";
    Put32(s, uint32_t(dataSize));
    // The callback must append exactly `bytes` bytes per call, frame by frame with the channels
    // side by side. The sizes above are already written, so a callback that adds more or less
    // makes the header wrong.
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) sample(s, i, c);
    // RIFF chunks start at even offsets; the pad byte counts in the RIFF size but not in the data
    // chunk's own.
    if (dataSize & 1) s.push_back('\0');
    return s;
}

std::string WavImage16(int rate, int channels, const std::vector<int16_t>& interleaved)
{
    return WavImage(rate, channels, SampleKind::S16, int64_t(interleaved.size()) / channels,
                    [&](std::string& s, int64_t i, int c) {
                        Put16(s, uint16_t(interleaved[size_t(i * channels + c)]));
                    });
}

// ---------------------------------------------------------------------------------------
// Running ffmpeg

// Starts ffmpeg with `args`, feeds it `frames` pictures of `frameBytes` bytes made by `fill`
// through a pipe on its standard input, and waits for it. Fails unless it exits with 0.
void RunFfmpegWithFrames(const std::vector<std::string>& args, int frames, size_t frameBytes,
                         const std::function<void(int, std::vector<uint8_t>&)>& fill)
{
    // Both ends are close-on-exec, so the child keeps only the copy that dup2 makes as its
    // standard input. If it also held the writing end, it would never see the end of the pictures.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) Fail("cannot create a pipe: " + SysError());

    // One thread and the bitexact flags: the same numbers make the same file every time,
    // whatever the machine's core count (encoders split their work by thread count).
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-filter_threads", "1"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!args.empty()) {
        const bool flags = std::find(args.begin(), args.end(), "-flags") != args.end();
        std::vector<std::string> tail = {"-threads", "1", "-fflags", "+bitexact"};
        if (!flags) tail.insert(tail.end(), {"-flags", "+bitexact"});
        // `args` ends with the output path, and ffmpeg applies output options to the file named
        // after them. The tail therefore goes in just before the last element; behind it, it would
        // have no file to apply to.
        argv.insert(argv.end() - 1, tail.begin(), tail.end());
    }
    // These pointers lead into the strings of argv, so argv must not change from here until the
    // process is started. The null pointer marks the end of the list.
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, "ffmpeg", &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    // posix_spawnp returns its error number, hence rc and not errno in the message. The parent's
    // reading end is already closed here: while it stayed open, a write after ffmpeg's death would
    // not fail but would block once the pipe was full.
    if (rc != 0) {
        ::close(fds[1]);
        Fail("cannot start ffmpeg: " + fw::SystemErrorText(rc));
    }

    // A write error is kept, not thrown at once, because it may only be the consequence of ffmpeg
    // ending early. The loop stops, ffmpeg is waited for and a bad exit status is reported first;
    // the write error is thrown only if ffmpeg exited with 0.
    std::string writeError;
    std::vector<uint8_t> frame(frameBytes);
    for (int k = 0; k < frames && writeError.empty(); ++k) {
        fill(k, frame);
        try {
            WriteAll(fds[1], frame.data(), frame.size(), "to ffmpeg");
        } catch (const Failure& e) {
            writeError = e.what();
        }
    }
    ::close(fds[1]);

    // The writing end had to be closed first: that tells ffmpeg that no picture follows. With it
    // open, ffmpeg would wait for input and this loop for ffmpeg.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) Fail("cannot wait for ffmpeg: " + SysError());
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail("ffmpeg failed (" +
             (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                : std::string("killed by a signal")) +
             ")");
    if (!writeError.empty()) Fail(writeError);
}

// ---------------------------------------------------------------------------------------
// Numbers and arguments

struct Rate {
    // Kept as a fraction so that 24000/1001 stays exact through the sample arithmetic. ParseRate
    // returns it in lowest terms, which the comparison with the MPEG-2 rates relies on: "50/2"
    // becomes 25/1 and passes there.
    int64_t num = 25;
    int64_t den = 1;
    std::string Text() const { return std::to_string(num) + "/" + std::to_string(den); }
};

// The whole text must be a number: from_chars takes no leading space or plus sign, and the pointer
// test refuses a rest such as the x in "12x". Empty text and a value beyond 64 bits come back as
// errors; the limits lo and hi are themselves allowed.
int64_t ParseInt(std::string_view text, const char* what, int64_t lo, int64_t hi)
{
    int64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < lo || v > hi)
        Fail(std::string("bad ") + what + " \"" + std::string(text) + "\" (expected a whole number from " +
             std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return v;
}

Rate ParseRate(std::string_view text)
{
    Rate r;
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        r.num = ParseInt(text, "frame rate", 1, 1000);
        r.den = 1;
    } else {
        r.num = ParseInt(text.substr(0, slash), "frame rate numerator", 1, 1000000);
        r.den = ParseInt(text.substr(slash + 1), "frame rate denominator", 1, 1000000);
    }
    // Multiplied out rather than divided, so no fraction is lost: 2001/2 is refused, as 2001 >
    // 2000. With the denominator at most 1000000 the product fits easily.
    if (r.num > 1000 * r.den) Fail("frame rate above 1000 frames per second");
    const int64_t g = std::gcd(r.num, r.den);
    r.num /= g;
    r.den /= g;
    return r;
}

// First sample of frame k at `sampleRate` for a video of rate `fps`.
int64_t FrameStartSample(int64_t k, int64_t sampleRate, const Rate& fps) { return k * sampleRate * fps.den / fps.num; }

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// ---------------------------------------------------------------------------------------
// Test signals

constexpr int kClickEvery = 12;          // frames whose index is a multiple of this get a click
constexpr int kClickSamples = 96;        // 2 ms at 48 kHz
constexpr int kClickAmplitude = 20000;
constexpr int kClickHalfPeriod = 8;      // a 3 kHz square wave: sharp onset, survives lossy codecs
constexpr int kToneAmplitude = 1000;

// The wave is computed from n modulo the sample rate, so the argument of sin stays small and as
// exact at the end of a long track as at its start. This leaves no jump only for a whole number of
// hertz, such as the 440 and 660 used here, which complete whole periods in each second.
int16_t Tone(int64_t n, int rate, double hz, int amplitude)
{
    const double phase = 2.0 * std::numbers::pi * hz * double(n % int64_t(rate)) / double(rate);
    return int16_t(std::nearbyint(amplitude * std::sin(phase)));
}

// Stereo 16-bit samples: a tone on both channels plus a click at every sample position in
// `clicks`.
std::vector<int16_t> ToneWithClicks(int64_t frames, int rate, double hz, const std::vector<int64_t>& clicks)
{
    std::vector<int16_t> s(size_t(frames) * 2);
    for (int64_t n = 0; n < frames; ++n) {
        const int16_t v = Tone(n, rate, hz, kToneAmplitude);
        s[size_t(2 * n)] = v;
        s[size_t(2 * n + 1)] = v;
    }
    // A click is added to the tone, not put in its place, and is cut off at the end of the track:
    // one starting 40 samples before the end gets 40 samples. The positions must not be negative,
    // as only the upper end is tested.
    for (int64_t at : clicks)
        for (int m = 0; m < kClickSamples && at + m < frames; ++m) {
            const int c = (m / kClickHalfPeriod) % 2 == 0 ? kClickAmplitude : -kClickAmplitude;
            for (int ch = 0; ch < 2; ++ch) {
                int16_t& x = s[size_t(2 * (at + m) + ch)];
                // Summed as int and clamped, since a sum beyond 16 bits would wrap and turn a peak
                // into its opposite.
                x = int16_t(std::clamp(int(x) + c, -32768, 32767));
            }
        }
    return s;
}

// ---------------------------------------------------------------------------------------
// pair

constexpr int kPairWidth = 192;
constexpr int kPairHeight = 112;
constexpr int kUncutFrames = 2160;
// A whole number of samples per frame in both versions puts each click exactly on a frame start,
// without rounding.
constexpr int kUncutSamplesPerFrame = 2002;  // 48000 * 1001 / 24000
constexpr int kCutSamplesPerFrame = 1920;    // 48000 / 25
constexpr int kLeadIn = 48;                  // uncut frames before the cut version's first picture

// Uncut frames missing from the cut version after the lead-in: first index and count.
struct Gap {
    int first;
    int count;
};
// Must ascend without overlapping and lie after the lead-in, since PairSegments takes the pictures
// between them as they come. The lead-in and the three gaps leave 2160 - 48 - 72 - 96 - 120 = 1824
// cut frames.
constexpr Gap kGaps[] = {{533, 72}, {1075, 96}, {1610, 120}};

// A run of `count` pictures that both versions show: cut frame cutFirst + i shows uncut picture
// uncutFirst + i. The indices count from 0.
struct Segment {
    int cutFirst;
    int uncutFirst;
    int count;
};

// Walks the gaps in order and closes a segment before each one; the last segment runs to the end
// of the uncut version. The cut position grows only by the pictures shown, while the uncut
// position also skips the gap. This gives (0, 48, 485), (485, 605, 470), (955, 1171, 439) and
// (1394, 1730, 430).
std::vector<Segment> PairSegments()
{
    std::vector<Segment> segs;
    int uncut = kLeadIn;
    int cut = 0;
    for (const Gap& g : kGaps) {
        segs.push_back({cut, uncut, g.first - uncut});
        cut += g.first - uncut;
        uncut = g.first + g.count;
    }
    segs.push_back({cut, uncut, kUncutFrames - uncut});
    return segs;
}

// Frame numbers count from 1 here, unlike the indices in Segment. Cut frame cutSync and uncut
// frame uncutSync show the same picture.
struct Entry {
    int32_t cut;
    int32_t cutSync;
    int32_t uncutSync;
};

// The editor's insertion rules; the true cut list must be one the user could have entered.
void CheckInsertable(const std::vector<Entry>& entries)
{
    std::vector<Entry> list;
    for (const Entry& e : entries) {
        if (e.cut >= e.cutSync) Fail("internal: cut not before its sync frame");
        if (e.cutSync == e.uncutSync) Fail("internal: equal sync frame numbers");
        for (const Entry& o : list) {
            if (e.cut == o.cut || e.cutSync == o.cutSync || e.uncutSync == o.uncutSync)
                Fail("internal: duplicate frame number in the cut list");
            // Refuses an entry whose Cut or CutSync lies strictly inside the span from Cut to
            // CutSync of an earlier one, and one that is later in the cut version but earlier in
            // the uncut one. After (1, 11, 59) the entry (5, 20, 80) fails, since 1 < 5 < 11.
            if ((o.cut < e.cut && e.cut < o.cutSync) || (o.cut < e.cutSync && e.cutSync < o.cutSync) ||
                (o.cut < e.cut && e.uncutSync < o.uncutSync) ||
                (o.cutSync < e.cutSync && e.uncutSync < o.uncutSync))
                Fail("internal: overlapping cut list entries");
        }
        // Comparing with the last entry is enough, because each accepted entry was itself above
        // its predecessor.
        if (!list.empty() && (e.cut <= list.back().cut || e.uncutSync <= list.back().uncutSync))
            Fail("internal: cut list not ascending");
        list.push_back(e);
    }
}

void WriteGrayVideo(const fs::path& target, int width, int height, const Rate& fps, int frames,
                    const std::function<uint32_t(int)>& numberOf, const std::vector<std::string>& encoder,
                    const fs::path& audio = {}, const std::vector<std::string>& audioEncoder = {})
{
    // Created first and committed last: RunFfmpegWithFrames throws when ffmpeg fails, so an
    // unfinished video does not get the target's name.
    const auto pending = NamedPendingFile(target);
    // Raw video has no header, so pixel format, size and rate stand before the -i they describe.
    // One byte per pixel makes a picture of width * height bytes, which is the size given to
    // RunFfmpegWithFrames below.
    std::vector<std::string> args = {"-f", "rawvideo", "-pix_fmt", "gray",
                                     "-s", std::to_string(width) + "x" + std::to_string(height),
                                     "-r", fps.Text(), "-i", "pipe:0"};
    if (!audio.empty()) {
        args.insert(args.end(), {"-i", audio.string(), "-map", "0:v", "-map", "1:a"});
        args.insert(args.end(), audioEncoder.begin(), audioEncoder.end());
    } else {
        args.push_back("-an");
    }
    args.insert(args.end(), encoder.begin(), encoder.end());
    // -y lets ffmpeg write to an existing file without asking; it could get no answer, as its
    // standard input carries the pictures. The path has to be the last argument, because
    // RunFfmpegWithFrames inserts its options before it.
    args.insert(args.end(), {"-y", pending->TempPath()});
    RunFfmpegWithFrames(args, frames, size_t(width) * size_t(height), [&](int k, std::vector<uint8_t>& pic) {
        if (!fwdemo::DrawFrameNumber(pic.data(), width, height, width, 1, numberOf(k)))
            Fail("cannot draw frame number " + std::to_string(numberOf(k)));
    });
    pending->Commit();
    Check(*pending, target);
}

const std::vector<std::string> kPairEncoder = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18",
                                               "-pix_fmt", "yuv420p"};

int CmdPair(const std::vector<std::string>& args)
{
    if (args.size() != 1) Fail("usage: framewright-demo pair DIR");
    const fs::path dir = args[0];
    std::error_code ec;
    // The error code is not looked at: what counts is whether the folder is there afterwards, be
    // it new or from before.
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) Fail("cannot create the folder " + dir.string());

    const std::vector<Segment> segs = PairSegments();
    // Indexed by cut frame, it gives the uncut picture shown there, both from 0: cutToUncut[485]
    // is 605.
    std::vector<int> cutToUncut;
    for (const Segment& s : segs)
        for (int i = 0; i < s.count; ++i) cutToUncut.push_back(s.uncutFirst + i);
    const int cutFrames = int(cutToUncut.size());

    // The true cut list, 1-based frame numbers. The first entry syncs a few frames in, so the
    // merged track starts with the uncut lead-in; every later entry cuts right after a gap
    // and syncs five frames later.
    std::vector<Entry> entries;
    {
        const int cutSyncIndex = 10;
        // Gives (1, 11, 59): cut index 10 shows uncut picture 48 + 10 = 58, and the list counts
        // from 1.
        entries.push_back({1, cutSyncIndex + 1, cutToUncut[size_t(cutSyncIndex)] + 1});
        // The second segment starts at cut index 485, so its entry is (486, 491, 611); the others
        // are (956, 961, 1177) and (1395, 1400, 1736). Each of these segments needs at least six
        // pictures, or the sync frame would fall outside it.
        for (size_t s = 1; s < segs.size(); ++s) {
            const int cutIndex = segs[s].cutFirst;
            const int syncIndex = cutIndex + 5;
            entries.push_back({cutIndex + 1, syncIndex + 1, cutToUncut[size_t(syncIndex)] + 1});
        }
    }
    CheckInsertable(entries);
    for (const Entry& e : entries)
        if (cutToUncut[size_t(e.cutSync - 1)] != e.uncutSync - 1) Fail("internal: sync pair mismatch");

    // Audio: clicks at the start of every frame showing an uncut picture whose index is a
    // multiple of kClickEvery.
    std::vector<int64_t> uncutClicks, cutClicks;
    for (int k = 0; k < kUncutFrames; ++k)
        if (k % kClickEvery == 0) uncutClicks.push_back(int64_t(k) * kUncutSamplesPerFrame);
    // The click follows the picture, not the cut frame's own index: uncut picture 612 appears at
    // cut frame 492 and clicks there at sample 492 * 1920 = 944640. Pictures in the gaps have no
    // click in the cut track.
    for (int j = 0; j < cutFrames; ++j)
        if (cutToUncut[size_t(j)] % kClickEvery == 0) cutClicks.push_back(int64_t(j) * kCutSamplesPerFrame);
    const int64_t uncutSamples = int64_t(kUncutFrames) * kUncutSamplesPerFrame;
    const int64_t cutSamples = int64_t(cutFrames) * kCutSamplesPerFrame;

    const Rate uncutRate{24000, 1001};
    const Rate cutRate{25, 1};

    WriteGrayVideo(dir / "uncut.mkv", kPairWidth, kPairHeight, uncutRate, kUncutFrames,
                   [](int k) { return uint32_t(k); }, kPairEncoder);
    std::cout << "wrote " << (dir / "uncut.mkv").string() << ": " << kUncutFrames << " frames at 24000/1001 fps, "
              << kPairWidth << "x" << kPairHeight << ", H.264\n";
    WriteFileAtomic(dir / "uncut.wav", WavImage16(48000, 2, ToneWithClicks(uncutSamples, 48000, 440.0, uncutClicks)));
    std::cout << "wrote " << (dir / "uncut.wav").string() << ": " << uncutSamples
              << " sample frames, 48000 Hz, 16-bit stereo, 440 Hz tone, " << uncutClicks.size() << " clicks\n";

    WriteGrayVideo(dir / "cut.mkv", kPairWidth, kPairHeight, cutRate, cutFrames,
                   [&](int j) { return uint32_t(cutToUncut[size_t(j)]); }, kPairEncoder);
    std::cout << "wrote " << (dir / "cut.mkv").string() << ": " << cutFrames << " frames at 25 fps, "
              << kPairWidth << "x" << kPairHeight << ", H.264\n";
    WriteFileAtomic(dir / "cut.wav", WavImage16(48000, 2, ToneWithClicks(cutSamples, 48000, 660.0, cutClicks)));
    std::cout << "wrote " << (dir / "cut.wav").string() << ": " << cutSamples
              << " sample frames, 48000 Hz, 16-bit stereo, 660 Hz tone, " << cutClicks.size() << " clicks\n";

    // The fields are 32-bit little-endian: a leading 1, the number of entries, then three numbers
    // for each. Four entries make 8 + 4 * 12 = 56 bytes.
    std::string fwc;
    Put32(fwc, 1);
    Put32(fwc, uint32_t(entries.size()));
    for (const Entry& e : entries) {
        Put32(fwc, uint32_t(e.cut));
        Put32(fwc, uint32_t(e.cutSync));
        Put32(fwc, uint32_t(e.uncutSync));
    }
    WriteFileAtomic(dir / "cuts.fwc", fwc);
    std::cout << "wrote " << (dir / "cuts.fwc").string() << ": " << entries.size()
              << " entries (Cut, CutSync, UncutSync):";
    for (const Entry& e : entries) std::cout << " (" << e.cut << ", " << e.cutSync << ", " << e.uncutSync << ")";
    std::cout << "\n";

    WriteFileAtomic(dir / "cut_frames.txt", std::to_string(cutFrames) + "\n");
    WriteFileAtomic(dir / "uncut_frames.txt", std::to_string(kUncutFrames) + "\n");

    std::string m;
    auto line = [&m](const std::string& key, std::initializer_list<int64_t> values) {
        m += key;
        for (int64_t v : values) {
            m += ' ';
            m += std::to_string(v);
        }
        m += "\n";
    };
    m += "# framewright demo pair. Frame indices are 0-based, cut list frame numbers 1-based.\n";
    m += "# cut_to_uncut CUT_FIRST UNCUT_FIRST COUNT: cut frames CUT_FIRST+i show uncut picture UNCUT_FIRST+i\n";
    m += "# gap UNCUT_FIRST COUNT: uncut frames the cut version lacks\n";
    m += "# entry CUT CUTSYNC UNCUTSYNC: the true cut list, as in cuts.fwc\n";
    m += "# click uncut|cut SAMPLE: first sample of a click (both channels)\n";
    m += "size " + std::to_string(kPairWidth) + " " + std::to_string(kPairHeight) + "\n";
    m += "uncut_fps 24000/1001\ncut_fps 25/1\n";
    line("uncut_frames", {kUncutFrames});
    line("cut_frames", {cutFrames});
    line("sample_rate", {48000});
    line("channels", {2});
    line("uncut_samples_per_frame", {kUncutSamplesPerFrame});
    line("cut_samples_per_frame", {kCutSamplesPerFrame});
    line("uncut_samples", {uncutSamples});
    line("cut_samples", {cutSamples});
    line("uncut_tone_hz", {440});
    line("cut_tone_hz", {660});
    line("tone_amplitude", {kToneAmplitude});
    line("click_every_uncut_frames", {kClickEvery});
    line("click_samples", {kClickSamples});
    line("click_amplitude", {kClickAmplitude});
    for (const Segment& s : segs) line("cut_to_uncut", {s.cutFirst, s.uncutFirst, s.count});
    // The lead-in is listed as a gap as well, since the cut version lacks those 48 pictures too.
    line("gap", {0, kLeadIn});
    for (const Gap& g : kGaps) line("gap", {g.first, g.count});
    for (const Entry& e : entries) line("entry", {e.cut, e.cutSync, e.uncutSync});
    for (int64_t c : uncutClicks) line("click uncut", {c});
    for (int64_t c : cutClicks) line("click cut", {c});
    // Written last: a failure in an earlier step throws past it, so this run's manifest appears
    // only after the files it describes.
    WriteFileAtomic(dir / "manifest.txt", m);
    std::cout << "wrote " << (dir / "cut_frames.txt").string() << ", " << (dir / "uncut_frames.txt").string()
              << ", " << (dir / "manifest.txt").string() << "\n";
    return 0;
}

// ---------------------------------------------------------------------------------------
// video

struct Options {
    std::vector<std::pair<std::string, std::string>> values;  // option, value
    std::vector<std::string> flags;

    // Returns the value of the last occurrence, as the loop goes on after a match, or null when
    // the option was not given. The pointer leads into `values` and is good only as long as this
    // object lives unchanged.
    const std::string* Get(const std::string& name) const
    {
        const std::string* found = nullptr;
        for (const auto& [k, v] : values)
            if (k == name) found = &v;
        return found;
    }
    bool Has(const std::string& flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }
};

// Sorts the arguments into flags and options with a value, and throws on anything else, so a
// misspelt option is not passed over. The argument after an option is its value whatever it looks
// like: "-o --audio" names a file "--audio".
Options ParseOptions(const std::vector<std::string>& args, const std::vector<std::string>& withValue,
                     const std::vector<std::string>& flags)
{
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (std::find(flags.begin(), flags.end(), a) != flags.end()) {
            o.flags.push_back(a);
        } else if (std::find(withValue.begin(), withValue.end(), a) != withValue.end()) {
            if (i + 1 >= args.size()) Fail("option " + a + " needs a value");
            o.values.emplace_back(a, args[++i]);
        } else {
            Fail("unknown argument \"" + a + "\"");
        }
    }
    return o;
}

struct CodecInfo {
    const char* name;
    std::vector<std::string> containers;  // extensions without the dot
    bool hasBFrames;
};

// Built once, on the first call, and kept until the program ends, so CmdVideo may hold a reference
// and an iterator into it.
const std::vector<CodecInfo>& Codecs()
{
    static const std::vector<CodecInfo> codecs = {
        {"h264", {"mkv", "mp4", "ts", "avi"}, true},
        {"mpeg4", {"avi", "mkv", "mp4"}, true},
        {"wmv2", {"wmv", "avi"}, false},
        {"vp9", {"webm", "mkv"}, false},
        {"vp8", {"webm", "mkv"}, false},
        {"mpeg2", {"mpg", "ts", "mkv"}, true},
    };
    return codecs;
}

// Each default must be in Codecs() with this extension among its containers, or the check in
// CmdVideo refuses it. An unknown extension gives an empty name, which CmdVideo answers with a
// hint to use --codec.
std::string DefaultCodecFor(const std::string& ext)
{
    if (ext == "mkv" || ext == "mp4" || ext == "ts") return "h264";
    if (ext == "avi") return "mpeg4";
    if (ext == "wmv") return "wmv2";
    if (ext == "webm") return "vp9";
    if (ext == "mpg") return "mpeg2";
    return {};
}

// The sound must be something the container can hold. An extension not named here, which after the
// checks in CmdVideo means avi or mkv, gets uncompressed 16-bit PCM.
std::vector<std::string> AudioEncoderFor(const std::string& ext)
{
    if (ext == "mp4") return {"-c:a", "aac", "-b:a", "128k"};
    if (ext == "mpg" || ext == "ts") return {"-c:a", "mp2", "-b:a", "192k"};
    if (ext == "webm") return {"-c:a", "libopus", "-b:a", "96k"};
    if (ext == "wmv") return {"-c:a", "wmav2", "-b:a", "128k"};
    return {"-c:a", "pcm_s16le"};
}

int CmdVideo(const std::vector<std::string>& args)
{
    const Options o = ParseOptions(args, {"-o", "--frames", "--fps", "--size", "--codec", "--gop", "--bframes"},
                                   {"--audio"});
    const std::string* out = o.Get("-o");
    if (!out || out->empty()) Fail("usage: framewright-demo video -o OUT [options]");
    const fs::path target = *out;
    std::string ext = Lower(target.extension().string());
    if (!ext.empty()) ext.erase(0, 1);

    const int frames = o.Get("--frames") ? int(ParseInt(*o.Get("--frames"), "frame count", 1, 65536)) : 48;
    const Rate fps = o.Get("--fps") ? ParseRate(*o.Get("--fps")) : Rate{25, 1};
    int width = 96, height = 64;
    if (const std::string* size = o.Get("--size")) {
        const size_t x = size->find('x');
        if (x == std::string::npos) Fail("bad size \"" + *size + "\" (expected WxH)");
        width = int(ParseInt(std::string_view(*size).substr(0, x), "width", fwdemo::kMinBarcodeWidth, 8192));
        height = int(ParseInt(std::string_view(*size).substr(x + 1), "height", 16, 8192));
        // The encoders below use yuv420p, which stores colour at half the width and height, so
        // both must be even.
        if (width % 2 || height % 2) Fail("width and height must be even");
    }
    const std::string codec = o.Get("--codec") ? *o.Get("--codec") : DefaultCodecFor(ext);
    const auto& codecs = Codecs();
    const auto info = std::find_if(codecs.begin(), codecs.end(), [&](const CodecInfo& c) { return codec == c.name; });
    if (info == codecs.end())
        Fail(codec.empty() ? "cannot tell the codec from the extension of " + target.string() + "; use --codec"
                           : "unknown codec \"" + codec + "\" (h264, mpeg4, wmv2, vp9, vp8, mpeg2)");
    if (std::find(info->containers.begin(), info->containers.end(), ext) == info->containers.end()) {
        std::string list;
        for (const auto& c : info->containers) list += (list.empty() ? "." : ", .") + c;
        Fail("codec " + codec + " goes into " + list + " files, not \"" + target.filename().string() + "\"");
    }
    // 0 stands for not given and leaves the choice to the encoder. For B-frames 0 is a real
    // request for none, so there -1 means not given.
    const int gop = o.Get("--gop") ? int(ParseInt(*o.Get("--gop"), "GOP length", 1, 10000)) : 0;
    const int bframes = o.Get("--bframes") ? int(ParseInt(*o.Get("--bframes"), "B-frame count", 0, 16)) : -1;
    if (bframes > 0 && !info->hasBFrames) Fail("codec " + codec + " has no B-frames");
    // ffmpeg would quietly substitute a nearby rate (duplicating frames) or time base.
    if (codec == "mpeg2") {
        const Rate allowed[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1}};
        if (std::none_of(std::begin(allowed), std::end(allowed),
                         [&](const Rate& a) { return a.num == fps.num && a.den == fps.den; }))
            Fail("MPEG-2 allows only the rates 24000/1001, 24, 25, 30000/1001, 30, 50, 60000/1001 and 60");
    }
    if (codec == "mpeg4" && fps.num > 65535) Fail("MPEG-4 part 2 needs a frame rate numerator up to 65535");
    if (codec == "mpeg4" && bframes > 4) Fail("MPEG-4 part 2 allows at most 4 B-frames");

    std::vector<std::string> enc;
    if (codec == "h264") {
        enc = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p"};
    } else if (codec == "mpeg4") {
        enc = {"-c:v", "mpeg4", "-q:v", "3", "-pix_fmt", "yuv420p"};
    } else if (codec == "wmv2") {
        enc = {"-c:v", "wmv2", "-q:v", "3", "-pix_fmt", "yuv420p"};
    } else if (codec == "vp9") {
        // For libvpx-vp9 a bit rate of 0 makes -crf set a constant quality; the VP8 encoder needs
        // a real bit rate as its limit, so the branch below gives one.
        enc = {"-c:v", "libvpx-vp9", "-crf", "24", "-b:v", "0", "-deadline", "realtime", "-cpu-used", "8",
               "-pix_fmt", "yuv420p"};
    } else if (codec == "vp8") {
        enc = {"-c:v", "libvpx", "-crf", "8", "-b:v", "4M", "-deadline", "realtime", "-cpu-used", "8",
               "-pix_fmt", "yuv420p"};
    } else {
        enc = {"-c:v", "mpeg2video", "-q:v", "3", "-pix_fmt", "yuv420p"};
    }
    if (gop > 0) enc.insert(enc.end(), {"-g", std::to_string(gop)});
    // -bf 0 is passed on too, since libx264 uses B-frames by default. A codec without them reaches
    // this line only with 0 or nothing given, and gets no option.
    if (bframes >= 0 && info->hasBFrames) enc.insert(enc.end(), {"-bf", std::to_string(bframes)});

    if (target.has_parent_path() && !fs::is_directory(target.parent_path()))
        Fail("the folder " + target.parent_path().string() + " does not exist");

    // The sound track: a 440 Hz tone with a click at the start of every frame whose index is
    // a multiple of 12, as in the demo pair.
    std::unique_ptr<fw::PendingFile> audio;
    if (o.Has("--audio")) {
        // The length of the video in samples, rounded to the nearest: 48 frames at 30000/1001 last
        // 76876.8 samples, which becomes 76877.
        const int64_t samples = (int64_t(frames) * 48000 * fps.den + fps.num / 2) / fps.num;
        std::vector<int64_t> clicks;
        // FrameStartSample rounds down instead: frame 12 at 30000/1001 starts at 19219.2 and
        // clicks from sample 19219.
        for (int k = 0; k < frames; k += kClickEvery) clicks.push_back(FrameStartSample(k, 48000, fps));
        fs::path wavName = target;
        wavName.replace_extension(".audio.wav");
        // For clip.mp4 the name is built on clip.audio.wav, which ends in .wav. Only the temporary
        // file is used: it is not committed, and `audio` must live until WriteGrayVideo returns,
        // because ffmpeg reads it there.
        audio = NamedPendingFile(wavName);
        const std::string wav = WavImage16(48000, 2, ToneWithClicks(samples, 48000, 440.0, clicks));
        audio->Write(wav.data(), wav.size());
        Check(*audio, wavName);
    }
    WriteGrayVideo(target, width, height, fps, frames, [](int k) { return uint32_t(k); }, enc,
                   audio ? fs::path(audio->TempPath()) : fs::path(), AudioEncoderFor(ext));
    std::cout << "wrote " << target.string() << ": " << frames << " frames at " << fps.Text() << " fps, " << width
              << "x" << height << ", " << codec << (audio ? ", with audio" : "") << "\n";
    return 0;
}

// ---------------------------------------------------------------------------------------
// wav

int CmdWav(const std::vector<std::string>& args)
{
    const Options o = ParseOptions(args, {"-o", "--seconds", "--samples", "--rate", "--channels", "--bits"}, {});
    const std::string* out = o.Get("-o");
    if (!out || out->empty()) Fail("usage: framewright-demo wav -o OUT.wav (--seconds S | --samples N) [options]");
    const int rate = o.Get("--rate") ? int(ParseInt(*o.Get("--rate"), "sample rate", 1000, 768000)) : 48000;
    const int channels = o.Get("--channels") ? int(ParseInt(*o.Get("--channels"), "channel count", 1, 32)) : 2;
    SampleKind kind = SampleKind::S16;
    if (const std::string* bits = o.Get("--bits")) {
        if (*bits == "8") kind = SampleKind::U8;
        else if (*bits == "16") kind = SampleKind::S16;
        else if (*bits == "24") kind = SampleKind::S24;
        else if (*bits == "32") kind = SampleKind::S32;
        else if (*bits == "float") kind = SampleKind::F32;
        else Fail("bad sample width \"" + *bits + "\" (8, 16, 24, 32 or float)");
    }
    int64_t frames = 0;
    if (const std::string* n = o.Get("--samples")) {
        if (o.Get("--seconds")) Fail("give either --seconds or --samples");
        frames = ParseInt(*n, "sample count", 0, int64_t(1) << 31);
    } else if (const std::string* s = o.Get("--seconds")) {
        double seconds = 0;
        const auto r = std::from_chars(s->data(), s->data() + s->size(), seconds);
        // from_chars also reads "nan" and "inf". Written as !(seconds >= 0), the test refuses nan,
        // which a plain seconds < 0 would let through; inf fails at the upper limit of a day.
        if (r.ec != std::errc() || r.ptr != s->data() + s->size() || !(seconds >= 0) || seconds > 86400)
            Fail("bad duration \"" + *s + "\" (seconds, \".\" as the decimal separator)");
        frames = int64_t(std::nearbyint(seconds * rate));
    } else {
        Fail("give the length with --seconds or --samples");
    }

    const std::string image = WavImage(rate, channels, kind, frames, [kind](std::string& s, int64_t i, int c) {
        switch (kind) {
        case SampleKind::U8: s.push_back(char(fwdemo::IndexSample8(i, c))); break;
        case SampleKind::S16: Put16(s, uint16_t(fwdemo::IndexSample16(i, c))); break;
        case SampleKind::S24: Put24(s, uint32_t(fwdemo::IndexSample24(i, c))); break;
        case SampleKind::S32: Put32(s, uint32_t(fwdemo::IndexSample32(i, c))); break;
        case SampleKind::F32: {
            const float f = fwdemo::IndexSampleFloat(i, c);
            uint32_t u = 0;
            // Copies the bit pattern of the float; a cast would convert the value to a whole
            // number instead, 0.5 to 0.
            std::memcpy(&u, &f, 4);
            Put32(s, u);
            break;
        }
        }
    });
    WriteFileAtomic(*out, image);
    std::cout << "wrote " << *out << ": " << frames << " sample frames, " << rate << " Hz, " << channels
              << " channels, " << BytesOf(kind) * 8 << (kind == SampleKind::F32 ? "-bit float" : "-bit") << "\n";
    return 0;
}

void Usage()
{
    std::cerr << "usage:\n"
                 "  framewright-demo pair DIR\n"
                 "  framewright-demo video -o OUT [--frames N] [--fps NUM[/DEN]] [--size WxH]\n"
                 "                         [--codec h264|mpeg4|wmv2|vp9|vp8|mpeg2] [--gop N] [--bframes N] "
                 "[--audio]\n"
                 "  framewright-demo wav -o OUT.wav (--seconds S | --samples N) [--rate R] [--channels C]\n"
                 "                       [--bits 8|16|24|32|float]\n";
}

}  // namespace

int main(int argc, char** argv)
{
    // A dying ffmpeg must show up as a failed write, not kill us.
    ::signal(SIGPIPE, SIG_IGN);
    fw::RemovePendingFilesOnSignals();
    if (argc < 2) {
        Usage();
        return 2;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    // Catches the demo's Failure as well as the library's own exceptions, such as a
    // filesystem_error or a failed allocation. Wrong arguments to a command come this way too and
    // give 1; only a missing or unknown command gives 2.
    try {
        if (command == "pair") return CmdPair(args);
        if (command == "video") return CmdVideo(args);
        if (command == "wav") return CmdWav(args);
        if (command == "-h" || command == "--help") {
            Usage();
            return 0;
        }
        std::cerr << "framewright-demo: unknown command \"" << command << "\"\n";
        Usage();
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "framewright-demo: " << e.what() << "\n";
        return 1;
    }
}
