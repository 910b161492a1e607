/*
 * Replaces a file by writing a temporary one in the same folder, flushing it and renaming it over
 * the target, so the target's name never leads to half-written data. The PendingFile constructor
 * opens the temporary file, Write appends to it and Commit publishes it; destruction without a
 * successful Commit deletes it. The first failure stays in error_, which makes later writes return
 * false and keeps Commit from renaming.
 */
#include "base/atomicfile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fw {

namespace {

// The process's umask, read without changing it (umask() would, for every thread).
mode_t CurrentUmask()
{
    mode_t mask = 022;
    std::FILE* f = std::fopen("/proc/self/status", "re");
    if (!f) return mask;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "Umask:", 6) == 0) {
            char* end = nullptr;
            const unsigned long v = std::strtoul(line + 6, &end, 8);
            // When no digits follow the label, strtoul leaves end at its start and the 022 default
            // stands.
            if (end != line + 6) mask = mode_t(v & 0777);
            break;
        }
    }
    std::fclose(f);
    return mask;
}

// The path that is really replaced: a symbolic link's final target when it resolves.
std::string ResolvedTarget(const std::string& target)
{
    struct stat st;
    // rename() would replace the link itself, so the link is followed first; a dangling one fails
    // realpath and is returned unchanged.
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(target.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : target;
}

}  // namespace

std::string SystemErrorText(int err)
{
    std::string text = std::strerror(err);
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) text.pop_back();
    return text;
}

PendingFile::PendingFile(std::string target, const std::string& suffix) : target_(ResolvedTarget(target))
{
    const size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target_.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // ".<name>.XXXXXX<suffix>" must stay within a name's length limit.
    if (name.size() + suffix.size() > 200) name.resize(200 > suffix.size() ? 200 - suffix.size() : 0);
    // "/a/b.txt" with no suffix gives "/a/.b.txt.XXXXXX"; sharing the folder keeps the rename
    // within one filesystem.
    temp_ = (slash == std::string::npos ? std::string() : folder) + "." + name + ".XXXXXX" + suffix;

    struct stat st;
    if (::stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error_ = {FileWriteError::Create, EISDIR};
        temp_.clear();
        return;
    }
    // Renaming over a device or FIFO would put a regular file in its place.
    if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error_ = {FileWriteError::NotAFile, 0};
        temp_.clear();
        return;
    }
    // Fills in the X's inside temp_ itself; the suffix length tells it where they end.
    fd_ = ::mkostemps(temp_.data(), int(suffix.size()), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = {FileWriteError::Create, errno};
        temp_.clear();
        return;
    }
    // mkostemps creates the file as 0600, so an existing target's mode is copied; a new file under
    // umask 022 gets 0644.
    const mode_t mode = ::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? mode_t(st.st_mode & 07777)
                                                                                  : mode_t(0666 & ~CurrentUmask());
    ::fchmod(fd_, mode);
}

PendingFile::~PendingFile() { Discard(); }

void PendingFile::Discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

bool PendingFile::Write(const void* data, size_t size)
{
    if (error_) return false;
    if (fd_ < 0) {
        error_ = {FileWriteError::Write, EBADF};
        return false;
    }
    const auto* p = static_cast<const char*>(data);
    // write() may accept only part of the data, so the loop advances by what was taken.
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = {FileWriteError::Write, errno};
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool PendingFile::Commit()
{
    if (!error_ && fd_ < 0) error_ = {FileWriteError::Write, EBADF};
    // The data must reach the disk before the rename; EINVAL means this kind of file cannot be
    // synced and is tolerated.
    if (!error_ && ::fsync(fd_) != 0 && errno != EINVAL) error_ = {FileWriteError::Write, errno};
    if (fd_ >= 0) {
        const int closed = ::close(fd_);
        // Cleared even if close() failed, so Discard cannot close a reused descriptor number.
        fd_ = -1;
        if (!error_ && closed != 0) error_ = {FileWriteError::Write, errno};
    }
    if (!error_ && ::rename(temp_.c_str(), target_.c_str()) != 0) error_ = {FileWriteError::Rename, errno};
    if (error_) {
        Discard();
        return false;
    }
    committed_ = true;
    temp_.clear();
    return true;
}

FileWriteError WriteFileAtomically(const std::string& target, const void* data, size_t size)
{
    PendingFile file(target);
    // A failed Write skips Commit, and the destructor then removes the temporary file.
    if (file.Write(data, size)) file.Commit();
    return file.Error();
}

}  // namespace fw
