/*
 * File, process and waiting helpers for tests, built on Qt. RunProgram passes each command line
 * through BitExactFfmpeg before starting it, then feeds the input, waits and collects the output.
 * WriteWav16 builds its file in memory with the little-endian put helpers and stores it through
 * WriteFile.
 */
#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fwtest {

TempDir::TempDir()
{
    QTemporaryDir dir(QDir::tempPath() + "/fwtest-XXXXXX");
    if (!dir.isValid()) throw std::runtime_error("cannot create a temp folder");
    // The QTemporaryDir serves only to create a unique folder; it dies at the end of this
    // constructor, so removal is left to ~TempDir.
    dir.setAutoRemove(false);
    path_ = dir.path().toStdString();
}

TempDir::~TempDir() { QDir(QString::fromStdString(path_)).removeRecursively(); }

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    // A file that cannot be opened gives an empty string, just as an empty file does.
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

std::vector<std::string> BitExactFfmpeg(std::vector<std::string> argv)
{
    size_t at = 0;
    if (argv.size() > 2 && argv[0] == "timeout") at = 2;
    if (argv.size() < at + 2 || argv[at] != "ffmpeg") return argv;
    bool flags = false;
    // Stops before the last argument, so the value changed at i + 1 is never the output path.
    for (size_t i = at + 1; i + 2 < argv.size(); ++i)
        if (argv[i] == "-flags") {
            flags = true;
            if (argv[i + 1].find("bitexact") == std::string::npos) argv[i + 1] += "+bitexact";
        }
    std::vector<std::string> tail = {"-threads", "1", "-fflags", "+bitexact"};
    if (!flags) tail.insert(tail.end(), {"-flags", "+bitexact"});
    // ffmpeg applies options to the next file named, so these go right before the output. The
    // filter option goes right after the program name: index 1, or 3 behind "timeout 300".
    argv.insert(argv.end() - 1, tail.begin(), tail.end());
    argv.insert(argv.begin() + ptrdiff_t(at) + 1, {"-filter_threads", "1"});
    return argv;
}

int RunProgram(const std::vector<std::string>& givenArgv, std::string* out, std::string* err,
               const std::string& input, int timeoutMs)
{
    if (givenArgv.empty()) return -1;
    const std::vector<std::string> argv = BitExactFfmpeg(givenArgv);
    QProcess p;
    QStringList args;
    for (size_t i = 1; i < argv.size(); ++i) args << QString::fromStdString(argv[i]);
    p.start(QString::fromStdString(argv[0]), args);
    if (!p.waitForStarted(-1)) return -1;
    if (!input.empty()) p.write(input.data(), qint64(input.size()));
    // Without the end of input, a child that reads standard input to its end would wait until the
    // timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        // This failure is non-fatal, so the code below still runs: it kills the child, waits for
        // it to end and hands over the output so far.
        ADD_FAILURE() << argv[0] << " still ran after " << timeoutMs << " ms; killed";
        p.kill();
        p.waitForFinished(-1);
        if (out) *out = p.readAllStandardOutput().toStdString();
        if (err) *err = p.readAllStandardError().toStdString();
        return -1;
    }
    if (out) *out = p.readAllStandardOutput().toStdString();
    if (err) *err = p.readAllStandardError().toStdString();
    if (p.exitStatus() != QProcess::NormalExit) return -1;
    return p.exitCode();
}

static void put16(std::string& s, uint16_t v) { s.push_back(char(v & 0xff)); s.push_back(char(v >> 8)); }
static void put32(std::string& s, uint32_t v) { put16(s, uint16_t(v & 0xffff)); put16(s, uint16_t(v >> 16)); }

void WriteWav16(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples)
{
    std::string s = "RIFF";
    const uint32_t data = uint32_t(samples.size() * 2);
    // The RIFF size counts everything after its own field: 4 bytes of "WAVE", 24 of fmt chunk, 8
    // of data header, then the samples. Four samples give 36 + 8 = 44, in a file of 52 bytes.
    put32(s, 36 + data);
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 1);
    put16(s, uint16_t(channels));
    put32(s, uint32_t(rate));
    put32(s, uint32_t(rate * channels * 2));
    put16(s, uint16_t(channels * 2));
    put16(s, 16);
    s += "data";
    put32(s, data);
    for (int16_t v : samples) put16(s, uint16_t(v));
    WriteFile(path, s);
}

bool WaitFor(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    // `done` is tested before the clock, so a condition that already holds returns true without
    // running the event loop.
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace fwtest
