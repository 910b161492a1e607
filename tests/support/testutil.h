// Helpers shared by the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fwtest {

// A fresh folder under the system's temp folder, removed with everything in it when the
// object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// Runs a program with arguments (no shell); returns its exit status (-1 if it could not
// run or was killed). Standard output and error are captured when the pointers are given.
// A program still running after `timeoutMs` is killed, which fails the calling test and
// returns -1: a hung child must end the test, not the whole run.
constexpr int kDefaultProgramTimeoutMs = 300000;
// `argv` as given, except that an ffmpeg command line (argv[0] "ffmpeg", or "timeout N
// ffmpeg ...") is made to give the same bytes every time it runs (BitExactFfmpeg), so that
// no test outcome depends on which generation of a medium it got.
int RunProgram(const std::vector<std::string>& argv, std::string* out = nullptr,
               std::string* err = nullptr, const std::string& input = {},
               int timeoutMs = kDefaultProgramTimeoutMs);

// An ffmpeg command line whose last argument is its output, made deterministic: one filter
// thread and one codec thread (encoders split work by thread count), and the bitexact flags
// for codecs and containers (no encoder version, no random container ids). An existing
// "-flags" value keeps its flags and gains "+bitexact". Other command lines come back as
// they are. {"ffmpeg", "-i", "a.mkv", "-flags", "+ilme", "b.ts"} gives {"ffmpeg",
// "-filter_threads", "1", "-i", "a.mkv", "-flags", "+ilme+bitexact", "-threads", "1",
// "-fflags", "+bitexact", "b.ts"}.
std::vector<std::string> BitExactFfmpeg(std::vector<std::string> argv);

// A canonical PCM WAV file (RIFF, fmt, data) holding `samples` as little-endian
// `bits`-bit integers (8-bit unsigned), channels interleaved.
void WriteWav16(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples);

// Runs the event loop until `done` holds (a window's job has ended, say); false when it does
// not within the limit, which only keeps a hung job from hanging the test program.
bool WaitFor(const std::function<bool()>& done);

}  // namespace fwtest
