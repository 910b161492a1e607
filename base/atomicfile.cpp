/*
 * Writes a file by filling a temporary one beside the target and renaming it over the target once
 * its contents are flushed. PendingFile carries this from constructor to Commit; its first error
 * sticks in error_, makes later steps fail, and is worded by FileWriteFailure. The temporary file
 * either has no name until Commit or is named from the start. Named ones are entered in g_slots,
 * the state shared with the signal handler, which unlinks the paths it finds Ready there.
 */
#include "base/atomicfile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fw {

namespace {

// The process's umask, read without changing it (umask() would, for every thread).
mode_t CurrentUmask()
{
    // Stays in force when /proc cannot be read or has no Umask line: a new file then gets 0666 &
    // ~022 = 0644.
    mode_t mask = 022;
    std::FILE* f = std::fopen("/proc/self/status", "re");
    if (!f) return mask;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "Umask:", 6) == 0) {
            char* end = nullptr;
            // Base 8, because the kernel prints the mask in octal: "0022" gives 022, not
            // twenty-two. The tab before it is skipped by strtoul.
            const unsigned long v = std::strtoul(line + 6, &end, 8);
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
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(target.c_str(), nullptr), &std::free);
    // A dangling link does not resolve and comes back as the link's own path, which OutputRefusal
    // then recognises and refuses.
    return real ? std::string(real.get()) : target;
}

// "/music/out.wav" gives "/music", "/out.wav" gives "/", and "out.wav" gives ".", so the result
// can be opened as a folder.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// ---- The registry of named temporary files, emptied by the signal handler ----
//
// Fixed slots, so the handler needs no allocation or lock: a slot is Free, being Filled by
// its owner, or Ready (its path may be removed).

constexpr int kSlots = 64;
enum SlotState : int { Free, Filling, Ready };
struct Slot {
    std::atomic<int> state{Free};
    char path[PATH_MAX];
};
Slot g_slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots");

// Returns the slot's index, or -1 when the path does not fit with its final null or no slot is
// free. The exchange to Filling claims the slot against other threads and keeps the handler off a
// half-copied path; the release store of Ready publishes the finished one.
int Register(const std::string& path)
{
    if (path.empty() || path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = Free;
        if (!g_slots[i].state.compare_exchange_strong(expected, Filling)) continue;
        std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
        g_slots[i].state.store(Ready, std::memory_order_release);
        return i;
    }
    return -1;  // more files at once than slots: this one is removed only by its owner
}

// Resets the caller's index too, so a second call for the same file cannot free a slot that
// another file has taken since.
void Unregister(int& slot)
{
    if (slot >= 0) g_slots[slot].state.store(Free, std::memory_order_release);
    slot = -1;
}

constexpr int kRemovingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Async-signal-safe: unlink, sigaction and raise only.
void RemoveAndRaise(int sig)
{
    for (Slot& s : g_slots)
        if (s.state.load(std::memory_order_acquire) == Ready) ::unlink(s.path);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    // Delivered once the handler returns (the signal is blocked until then), by its default
    // action: the process ends as the sender meant, with the status that says so.
    ::raise(sig);
}

// A name for the temporary file, X's filled at random.
std::string TempName(const std::string& target, const std::string& suffix)
{
    const size_t slash = target.rfind('/');
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // ".framewright-<name>.XXXXXX<suffix>" must stay within a name's length limit.
    if (name.size() + suffix.size() > 200) name.resize(200 > suffix.size() ? 200 - suffix.size() : 0);
    // For "/music/out.wav" and ".wav" this gives "/music/.framewright-out.wav.XXXXXX.wav". The
    // fixed parts add 20 bytes to the at most 200 of name and suffix together.
    return (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".framewright-" + name +
           ".XXXXXX" + suffix;
}

// Finds the six places by position, not by looking for X's, so Commit can call it again on the
// same name after a collision.
void FillRandom(std::string& name, size_t suffixSize)
{
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6];
    // Without six random bytes from the system, the process id and a counter are mixed instead.
    // The counter makes successive calls in one process differ.
    if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
        static std::atomic<unsigned> counter{0};
        const unsigned v = unsigned(::getpid()) * 2654435761u + counter.fetch_add(1) * 40503u;
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = (unsigned char)(v >> (i * 5));
    }
    const size_t at = name.size() - suffixSize - 6;
    // sizeof counts the final null, so the divisor is 62 and the null is not picked.
    for (size_t i = 0; i < 6; ++i) name[at + i] = kChars[bytes[i] % (sizeof kChars - 1)];
}

// True when this process can link an unnamed file into place (through /proc/self/fd).
bool CanLinkUnnamed()
{
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

}  // namespace

std::string SystemErrorText(int err)
{
    std::string text = std::strerror(err);
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) text.pop_back();
    return text;
}

Error FileWriteFailure(const std::string& target, const FileWriteError& error)
{
    switch (error.step) {
    case FileWriteError::None: break;
    case FileWriteError::Create: {
        // For a folder the target itself is the trouble, so the message names it rather than the
        // folder around it.
        if (error.err == EISDIR) return Error(ErrorKind::CannotWriteFile, {target, SystemErrorText(error.err)});
        std::error_code ec;
        // Made absolute first: the parent of a bare "out.wav" would be empty, while this names the
        // current folder.
        const std::string folder = std::filesystem::absolute(target, ec).parent_path().string();
        return Error(ErrorKind::CannotCreateFileIn, {ec ? std::string(".") : folder, SystemErrorText(error.err)});
    }
    case FileWriteError::Write:
    case FileWriteError::Rename: return Error(ErrorKind::CannotWriteFile, {target, SystemErrorText(error.err)});
    case FileWriteError::NotAFile: return Error(ErrorKind::OutputNotAFile, {target});
    case FileWriteError::DanglingLink: return Error(ErrorKind::OutputDanglingLink, {target});
    }
    return Error(std::string());
}

std::string FileWriteErrorText(const std::string& target, const FileWriteError& error)
{
    return error.step == FileWriteError::None ? std::string() : std::string(FileWriteFailure(target, error).what());
}

FileWriteError OutputRefusal(const std::string& target)
{
    struct stat st;
    if (::stat(target.c_str(), &st) != 0) {
        // stat follows links and lstat does not: ENOENT from the first and a link from the second
        // means that the link's target is missing.
        if (errno == ENOENT && ::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return {FileWriteError::DanglingLink, 0};
        // A missing target is fine. Other stat failures are left for the creating step to report
        // with its own errno.
        return {};
    }
    if (S_ISDIR(st.st_mode)) return {FileWriteError::Create, EISDIR};
    if (!S_ISREG(st.st_mode)) return {FileWriteError::NotAFile, 0};
    return {};
}

bool IsNotAFile(const std::string& path)
{
    const FileWriteError refusal = OutputRefusal(path);
    return refusal.step == FileWriteError::NotAFile || refusal.step == FileWriteError::DanglingLink;
}

bool SameFilePath(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty()) return false;
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // At least one path could not be examined, so the comparison is by text: "/a/../b" and "/b"
    // count as equal, without following links.
    std::error_code ea, eb;
    const auto pa = std::filesystem::absolute(a, ea).lexically_normal();
    const auto pb = std::filesystem::absolute(b, eb).lexically_normal();
    return !ea && !eb && pa == pb;
}

PendingFile::PendingFile(std::string target, const std::string& suffix, Naming naming)
    : target_(ResolvedTarget(target))
{
    // Checked before anything is created, so a refused target leaves no trace in its folder.
    error_ = OutputRefusal(target_);
    if (error_) return;

    struct stat st;
    const mode_t mode = ::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? mode_t(st.st_mode & 07777)
                                                                                  : mode_t(0666 & ~CurrentUmask());
    if (naming == Naming::Unnamed && CanLinkUnnamed()) {
        fd_ = ::open(FolderOf(target_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        // These three codes mean that the kernel or file system has no O_TMPFILE, and the named
        // way below is tried. Others, such as EACCES, would hit a named file as well and are
        // reported.
        if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            error_ = {FileWriteError::Create, errno};
            return;
        }
    }
    if (fd_ < 0) {
        temp_ = TempName(target_, suffix);
        // Replaces the X's inside temp_ itself; the suffix length tells it where they stand.
        fd_ = ::mkostemps(temp_.data(), int(suffix.size()), O_CLOEXEC);
        if (fd_ < 0) {
            error_ = {FileWriteError::Create, errno};
            // Discard unlinks whatever temp_ names, so a name that was not created here must not
            // stay in it.
            temp_.clear();
            return;
        }
        slot_ = Register(temp_);
    }
    ::fchmod(fd_, mode);
}

PendingFile::~PendingFile() { Discard(); }

std::string PendingFile::ReadPath() const
{
    if (fd_ < 0) return temp_;
    return temp_.empty() ? "/proc/self/fd/" + std::to_string(fd_) : temp_;
}

// May be called repeatedly: the descriptor, name and slot are reset, so a later call finds nothing
// to do. The file is unlinked before its slot is freed, so a signal in between still finds it
// listed.
void PendingFile::Discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
    Unregister(slot_);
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
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            // A signal interrupted the call before anything was written, so the same bytes are
            // tried again.
            if (errno == EINTR) continue;
            error_ = {FileWriteError::Write, errno};
            return false;
        }
        // write may take less than asked: if 4 of 10 bytes went out, the next round sends the
        // remaining 6.
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool PendingFile::Commit()
{
    if (!error_ && fd_ < 0) error_ = {FileWriteError::Write, EBADF};
    // The flush comes before the rename, so the target's name does not pass to contents still
    // unwritten on disk. EINVAL means that the descriptor does not support syncing and is let
    // pass.
    if (!error_ && ::fsync(fd_) != 0 && errno != EINVAL) error_ = {FileWriteError::Write, errno};
    if (!error_ && temp_.empty()) {
        // The unnamed file gets a name beside the target for the rename; a name taken
        // meanwhile by someone else is left alone and another tried.
        const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
        std::string name = TempName(target_, {});
        int rc = -1;
        for (int attempt = 0; attempt < 100; ++attempt) {
            FillRandom(name, 0);
            // The /proc entry is a symbolic link, so it must be followed to link the open file
            // itself. linkat does not overwrite an existing name but fails with EEXIST.
            rc = ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
            if (rc == 0 || errno != EEXIST) break;
        }
        if (rc != 0) {
            error_ = {FileWriteError::Rename, errno};
        } else {
            // Set only after linkat succeeded, so that Discard cannot unlink a file that someone
            // else made under this name.
            temp_ = name;
            slot_ = Register(temp_);
        }
    }
    if (fd_ >= 0) {
        const int closed = ::close(fd_);
        // Cleared even if close failed, so that Discard does not close the same number again.
        fd_ = -1;
        if (!error_ && closed != 0) error_ = {FileWriteError::Write, errno};
    }
    // Something other than a file may have been put there while the contents were made.
    if (!error_) error_ = OutputRefusal(target_);
    if (!error_ && ::rename(temp_.c_str(), target_.c_str()) != 0) error_ = {FileWriteError::Rename, errno};
    if (error_) {
        Discard();
        return false;
    }
    committed_ = true;
    Unregister(slot_);
    temp_.clear();
    return true;
}

FileWriteError WriteFileAtomically(const std::string& target, const void* data, size_t size)
{
    PendingFile file(target);
    // If writing fails, Commit is skipped and the destructor removes the temporary file; the error
    // is returned either way.
    if (file.Write(data, size)) file.Commit();
    return file.Error();
}

void RemovePendingFilesOnSignals()
{
    for (const int sig : kRemovingSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0) continue;
        // With SA_SIGINFO the handler is held in sa_sigaction, so the flag is tested before
        // sa_handler is read.
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_handler = RemoveAndRaise;
        sigemptyset(&sa.sa_mask);
        // Blocks the other removing signals while the handler runs, so a second one cannot
        // interrupt the clean-up.
        for (const int other : kRemovingSignals) sigaddset(&sa.sa_mask, other);
        ::sigaction(sig, &sa, nullptr);
    }
}

}  // namespace fw
