/*
 * Lets a writer fill a temporary file beside the target and then rename it over the target, so
 * that a reader finds either the old file or the complete new one. The constructor leaves an open
 * descriptor or a text in error_. Without a successful Commit, the destructor removes the
 * temporary file.
 */
#include "media/partfile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The permission bits of the file being replaced, or 0666 less the process's umask (read
// from /proc, since umask() can only be read by changing it, which races other threads).
mode_t ModeFor(const std::string& target)
{
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    // Used when the status file cannot be read or parsed: 0666 less 022 gives 0644.
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            try {
                // The mask is written in octal: "0077" leads to mode 0600.
                mask = mode_t(std::stoul(line.substr(6), nullptr, 8));
            } catch (...) {
            }
        }
    }
    return 0666 & ~mask;
}

}  // namespace

PartFile::PartFile(const std::string& target) : target_(target)
{
    // Renaming over a device node would replace it with a regular file, so this is refused before
    // anything is created.
    if (IsNotAFile(target)) {
        error_ = "The output " + target + " is not a regular file (a device, a FIFO or a socket); it is left as it is.";
        return;
    }
    std::error_code ec;
    // The temporary file goes into the target's own folder because rename cannot cross file
    // systems.
    std::filesystem::path folder = std::filesystem::absolute(target, ec).parent_path();
    if (ec) folder = ".";
    std::string name = (folder / ".framewright-XXXXXX.part").string();
    // 5 is the length of ".part", the suffix that stays as it is behind the six replaced X
    // characters.
    fd_ = ::mkostemps(name.data(), 5, O_CLOEXEC);
    if (fd_ < 0) {
        error_ = "Cannot create a file in " + folder.string() + ": " + std::strerror(errno);
        return;
    }
    // Set only after the file exists, so the destructor has nothing to unlink when creation
    // failed.
    path_ = name;
    ::fchmod(fd_, ModeFor(target));
}

PartFile::~PartFile()
{
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !path_.empty()) ::unlink(path_.c_str());
}

bool PartFile::Commit()
{
    if (fd_ < 0) return false;
    if (::rename(path_.c_str(), target_.c_str()) != 0) {
        error_ = "Cannot write " + target_ + ": " + std::strerror(errno);
        ::unlink(path_.c_str());
        // Emptied so that the destructor does not unlink a name that another process may have
        // taken since.
        path_.clear();
        return false;
    }
    committed_ = true;
    return true;
}

bool SameFilePath(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty()) return false;
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ea, eb;
    // Reached when at least one file cannot be looked at, such as an output not yet written. The
    // paths are then compared as text: "a/../x.wav" equals "x.wav".
    const auto pa = std::filesystem::absolute(a, ea).lexically_normal();
    const auto pb = std::filesystem::absolute(b, eb).lexically_normal();
    return !ea && !eb && pa == pb;
}

bool IsNotAFile(const std::string& path)
{
    struct stat st;
    // A missing path gives false, so a new output is accepted. A folder does too, and the rename
    // in Commit then fails on it.
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}
