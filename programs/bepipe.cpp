// The renderer: evaluates a one-line script expression with the engine and writes its
// audio as a WAV stream to standard output.
//
//   bepipe --script "<expression>"      every ^ in the expression stands for "
//
// Exit status 0 when the whole stream was written, 1 on any failure (script error, no
// audio, a write that fails or a reader that went away), 2 for bad arguments. Errors go to
// standard error as the engine's text; nothing is written to standard output unless the
// expression evaluated and its first block of audio was read, so a failed run never leaves
// something that looks like a WAV file. Progress goes to standard error as whole-percent
// lines ("37%"), one whenever the percent changes and at least one a second, so that a long
// rendering shows it is alive. The first block is small, so the header and the first samples
// are out within a moment of the start whatever the expression; the blocks then grow.
// Lengths no WAV (RF64) stream can hold are refused by the engine (avs/core/limits.h) before
// anything is written.
//
// With FW_ERROR_RECORD_FD=N in its environment, a failure also writes its error's record (fw::Error::Record,
// base/error.h: the kind and its values, one line ended by a line break) to descriptor N,
// which the caller has opened; standard error is the same with or without it. The renderer
// client (render/renderer.h) reads the record to word the failure in German from its kind.
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "avs/core/env.h"
#include "avs/filters/wavwriter.h"
#include "base/atomicfile.h"
#include "base/error.h"

namespace {

int recordFd = -1;  // FW_ERROR_RECORD_FD, or -1

// Sample frames per block: large enough to make system calls rare, small enough that the
// memory in use does not depend on the track's length. The first block is the smallest.
constexpr int64_t kBlockFrames = 65536;
constexpr int64_t kFirstBlockFrames = 1024;

void WriteTo(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report to
        }
        text.remove_prefix(size_t(n));
    }
}

void WriteErr(std::string_view text) { WriteTo(STDERR_FILENO, text); }

// A failure: its English on standard error, its record where one was asked for.
void Report(const fw::Error& e)
{
    WriteErr(std::string(e.what()) + "\n");
    if (recordFd >= 0) WriteTo(recordFd, e.Record() + "\n");
}

// Writes everything or reports why not. EPIPE (the reader went away) is a failure like
// any other.
bool WriteAll(const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            Report(fw::Error(fw::ErrorKind::CannotWriteOutput, {std::strerror(errno)}).Spoken("bepipe"));
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

int Usage()
{
    WriteErr("usage: bepipe --script \"<expression>\"   (^ stands for a double quote)\n");
    return 2;
}

int Render(std::string expression)
{
    for (char& c : expression)
        if (c == '^') c = '"';

    avs::Env env;
    const avs::Value result = env.Evaluate(expression, "[script]");
    if (!result.isClip()) throw avs::Error(fw::ErrorKind::ResultNotClip, {});
    const avs::PClip clip = result.asClip();
    const avs::VideoInfo& vi = clip->GetVideoInfo();
    if (!vi.HasAudio()) throw avs::Error(fw::ErrorKind::ResultHasNoAudio, {});

    const int64_t total = vi.num_audio_samples > 0 ? vi.num_audio_samples : 0;
    const avs::WavHeader header = avs::MakeWavHeader(vi, total);
    const size_t frameBytes = size_t(vi.BytesPerAudioSample());
    std::vector<char> block(size_t(kBlockFrames) * frameBytes);

    // The first block is read before anything is written: a source that fails on its
    // first read must not leave a header behind.
    int64_t done = 0;
    int64_t count = total < kFirstBlockFrames ? total : kFirstBlockFrames;
    if (count > 0) clip->GetAudio(block.data(), 0, count);
    if (!WriteAll(header.bytes.data(), header.bytes.size())) return 1;

    int lastPercent = -1;
    auto lastReport = std::chrono::steady_clock::now();
    int64_t step = kFirstBlockFrames;
    for (;;) {
        if (count > 0 && !WriteAll(block.data(), size_t(count) * frameBytes)) return 1;
        done += count;
        // total is at most 2^40 (avs/core/limits.h), so done × 100 cannot overflow.
        const int percent = total > 0 ? int(done * 100 / total) : 100;
        const auto now = std::chrono::steady_clock::now();
        if (percent != lastPercent || now - lastReport >= std::chrono::seconds(1)) {
            WriteErr(std::to_string(percent) + "%\n");
            lastPercent = percent;
            lastReport = now;
        }
        if (done >= total) break;
        step = step * 4 < kBlockFrames ? step * 4 : kBlockFrames;
        count = total - done < step ? total - done : step;
        clip->GetAudio(block.data(), done, count);
    }
    if (header.padByte && !WriteAll("", 1)) return 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // A reader that goes away is reported through EPIPE and the exit status, not by a
    // signal that would end the process without a word.
    std::signal(SIGPIPE, SIG_IGN);
    // The files a script writes (index caches) leave no temporary file when it is stopped.
    fw::RemovePendingFilesOnSignals();

    if (argc != 3 || std::string_view(argv[1]) != "--script") return Usage();
    // Anything but the number of an open descriptor above standard error asks for no record.
    if (const char* fd = std::getenv("FW_ERROR_RECORD_FD")) {
        const std::string_view digits(fd);
        if (!digits.empty() && digits.size() <= 6 && digits.find_first_not_of("0123456789") == std::string_view::npos) {
            const int n = std::stoi(std::string(digits));
            if (n > STDERR_FILENO && ::fcntl(n, F_GETFD) >= 0) recordFd = n;
        }
    }
    try {
        return Render(argv[2]);
    } catch (const std::bad_alloc&) {
        Report(fw::Error(fw::ErrorKind::OutOfMemory, {}).Spoken("bepipe"));
    } catch (const fw::Error& e) {
        Report(e);
    } catch (const std::exception& e) {
        Report(fw::Error(std::string(e.what())));
    } catch (...) {
        Report(fw::Error(fw::ErrorKind::UnknownFailure, {}).Spoken("bepipe"));
    }
    return 1;
}
