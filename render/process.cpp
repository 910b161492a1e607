/*
 * Starts a child program with posix_spawn and stays on the calling thread until that child has
 * been reaped. Spawn builds the argument and environment arrays and the descriptor redirections.
 * RunProcess then loops over four steps: poll, drain the read descriptor, try waitpid, look at the
 * cancel flag. The loop ends only through waitpid, so even a cancelled run returns after the child
 * is gone. RunAndWait is the plain form: it splits a parameter text and reduces the outcome to an
 * error text.
 */
#include "render/process.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/atomicfile.h"

extern char** environ;

namespace {

// One owner per descriptor.
class Fd {
public:
    // -1 means no descriptor: the destructor then closes nothing.
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Starts `file` with `args`; see RunProcess.
bool Spawn(const QString& file, const QStringList& args, const ProcessIo& io, pid_t* pid, int* err)
{
    const QByteArray fileBytes = QFile::encodeName(file);
    std::vector<QByteArray> argBytes;
    argBytes.reserve(size_t(args.size()) + 1);
    argBytes.push_back(fileBytes);
    for (const QString& a : args) argBytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    // The pointers are taken only once argBytes is complete, since they point into its elements;
    // argBytes must outlive the spawn call.
    for (QByteArray& a : argBytes) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> added;
    for (const QString& entry : io.environment) added.push_back(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view have(*entry);
        bool replaced = false;
        // An inherited entry is dropped when its name equals an added one. With "A=1" added, eq is
        // 1: "A=2" has '=' at index 1 and the same prefix, so it goes, while "AB=2" has 'B' there
        // and stays.
        for (const QByteArray& a : added) {
            const qsizetype eq = a.indexOf('=');
            if (eq > 0 && have.size() > size_t(eq) && have[size_t(eq)] == '=' &&
                have.substr(0, size_t(eq)) == std::string_view(a.constData(), size_t(eq)))
                replaced = true;
        }
        if (!replaced) envp.push_back(*entry);
    }
    for (QByteArray& a : added) envp.push_back(a.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (int e = posix_spawn_file_actions_init(&actions)) {
        *err = e;
        return false;
    }
    int e = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copy dup2 makes has no close-on-exec flag, so the child keeps it even when the source
    // descriptor was opened with O_CLOEXEC. The posix_spawn calls return their error number
    // instead of setting errno, and the first failure skips the remaining steps.
    if (!e && io.stdoutFd >= 0) e = posix_spawn_file_actions_adddup2(&actions, io.stdoutFd, STDOUT_FILENO);
    if (!e && io.stderrFd >= 0) e = posix_spawn_file_actions_adddup2(&actions, io.stderrFd, STDERR_FILENO);
    if (!e && io.thirdFd >= 0) e = posix_spawn_file_actions_adddup2(&actions, io.thirdFd, 3);
    if (!e) {
        e = fileBytes.contains('/')
                ? posix_spawn(pid, fileBytes.constData(), &actions, nullptr, argv.data(), envp.data())
                : posix_spawnp(pid, fileBytes.constData(), &actions, nullptr, argv.data(), envp.data());
    }
    posix_spawn_file_actions_destroy(&actions);
    *err = e;
    return e == 0;
}

}  // namespace

// A small state machine: a b"c d"e "" gives three arguments, a, bc de and an empty one. An
// unclosed quote runs to the end of the text.
QStringList SplitParams(const QString& params)
{
    QStringList out;
    QString current;
    bool inQuotes = false;
    bool haveArg = false;  // "" is an empty argument
    for (const QChar c : params) {
        if (c == u'"') {
            inQuotes = !inQuotes;
            haveArg = true;
        } else if (!inQuotes && (c == u' ' || c == u'\t')) {
            if (haveArg) out << current;
            current.clear();
            haveArg = false;
        } else {
            current += c;
            haveArg = true;
        }
    }
    if (haveArg) out << current;
    return out;
}

ProcessOutcome RunProcess(const QString& file, const QStringList& args, const ProcessIo& io,
                          const std::atomic<bool>* cancel)
{
    ProcessOutcome outcome;
    pid_t pid = 0;
    if (!Spawn(file, args, io, &pid, &outcome.startError)) return outcome;
    outcome.started = true;

#ifdef SYS_pidfd_open
    // A process descriptor wakes the poll the moment the process ends.
    const Fd pidfd(int(::syscall(SYS_pidfd_open, pid, 0)));
#else
    const Fd pidfd;
#endif
    const int readFd = io.readFd;
    bool readOpen = readFd >= 0;
    // Non-blocking, so drain can read until nothing is left without hanging while the child is
    // silent.
    if (readOpen) ::fcntl(readFd, F_SETFL, ::fcntl(readFd, F_GETFL) | O_NONBLOCK);
    char buf[4096];
    auto drain = [&] {
        while (readOpen) {
            const ssize_t n = ::read(readFd, buf, sizeof buf);
            if (n > 0) {
                if (io.onRead) io.onRead(buf, size_t(n));
            } else if (n == 0) {
                // At the end of the pipe the descriptor leaves the poll set; it would otherwise be
                // ready at once every time and turn the wait into a busy loop.
                readOpen = false;
            } else if (errno != EINTR) {
                break;  // EAGAIN: nothing more for now
            }
        }
    };

    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> terminatedAt;
    bool killed = false;
    int status = 0;
    bool known = true;
    for (;;) {
        pollfd fds[2];
        nfds_t nfds = 0;
        if (pidfd.get() >= 0) fds[nfds++] = {pidfd.get(), POLLIN, 0};
        if (readOpen) fds[nfds++] = {readFd, POLLIN, 0};
        // Without a process descriptor (old kernels) the poll is a plain 50 ms sleep.
        ::poll(nfds ? fds : nullptr, nfds, 50);
        drain();
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // Tested before the cancel flag, so a program found to have ended is not reported as
        // cancelled by a flag set too late. It also means the signals below go to a child not yet
        // reaped, whose pid cannot have been reused.
        if (r == pid) break;
        if (r < 0 && errno != EINTR) {
            known = false;  // not our child any more: nothing left to wait for
            break;
        }
        if (cancel && cancel->load()) {
            outcome.cancelled = true;
            if (!terminatedAt) {
                ::kill(pid, SIGTERM);
                terminatedAt = Clock::now();
            } else if (!killed && Clock::now() - *terminatedAt > std::chrono::seconds(1)) {
                ::kill(pid, SIGKILL);
                killed = true;
            }
        }
    }
    // Picks up what the child wrote between the loop's last drain and its end.
    drain();
    // Left empty when lost, because the initial 0 would read as a successful exit.
    if (known) outcome.status = status;
    return outcome;
}

QString RunAndWait(const QString& file, const QString& params, const std::atomic<bool>* cancel)
{
    const ProcessOutcome o = RunProcess(file, SplitParams(params), {}, cancel);
    // A cancelled run also gives the empty text, since it did start.
    return o.started ? QString() : QString::fromLocal8Bit(fw::SystemErrorText(o.startError).c_str());
}
