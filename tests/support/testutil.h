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
int RunProgram(const std::vector<std::string>& argv, std::string* out = nullptr,
               std::string* err = nullptr, const std::string& input = {},
               int timeoutMs = kDefaultProgramTimeoutMs);

// A canonical PCM WAV file (RIFF, fmt, data) holding `samples` as little-endian
// `bits`-bit integers (8-bit unsigned), channels interleaved.
void WriteWav16(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples);

// Runs the event loop until `done` holds (a window's job has ended, say); false when it does
// not within the limit, which only keeps a hung job from hanging the test program.
bool WaitFor(const std::function<bool()>& done);

}  // namespace fwtest
