/*
 * Makes each named medium once and hands its path to every caller. An flock on a lock file beside
 * the medium serialises the processes, and the medium is built under a temporary name, so the
 * final name appears only when making it has succeeded.
 */
#include "support/sharedmedia.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace fwtest {

namespace fs = std::filesystem;

std::string SharedMediaDir()
{
    const std::string dir = FW_TESTMEDIA_DIR;
    fs::create_directories(dir);
    return dir;
}

std::string SharedMedia(const std::string& name, const std::function<void(const std::string& path)>& make)
{
    const fs::path dir = SharedMediaDir();
    const fs::path target = dir / name;
    const fs::path lockPath = dir / (name + ".lock");
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open " + lockPath.string());
    while (::flock(fd, LOCK_EX) != 0) {
    }
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{fd};

    // Checked only once the lock is held, so a process that waited finds what the previous holder
    // made.
    if (fs::exists(target)) return target.string();
    const fs::path temp = dir / (name + ".making-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(temp, ec);
    try {
        make(temp.string());
    } catch (...) {
        fs::remove_all(temp, ec);
        throw;
    }
    // A failed ASSERT inside `make` merely returns from it, so it has to be asked for here.
    if (::testing::Test::HasFatalFailure() || !fs::exists(temp)) {
        fs::remove_all(temp, ec);
        return target.string();
    }
    fs::rename(temp, target);
    return target.string();
}

}  // namespace fwtest
