#include "media/utools.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "media/messages.h"
#include "media/reasons.h"

extern char** environ;

namespace {

QString& ProgramFolderOverride()
{
    static QString folder;
    return folder;
}

QString& RendererOverride()
{
    static QString path;
    return path;
}

// One owner per descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The system's text for an error number, without trailing blanks, control characters
// or full stops.
QString SystemText(int err)
{
    QString text = QString::fromLocal8Bit(std::strerror(err));
    while (!text.isEmpty()) {
        const QChar c = text.back();
        if (c == u'.' || c == u' ' || c.category() == QChar::Other_Control) text.chop(1);
        else break;
    }
    return text;
}

void ProcessEvents()
{
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

// Starts `file` with `args` (argv[0] is the file itself). `stdoutFd` / `stderrFd` of -1
// leave the stream inherited; standard input is always /dev/null so that a started
// program never competes for the terminal. Never a shell: a file name without "/" is
// looked up on the search path, and a file that is not a program fails with ENOEXEC.
bool Spawn(const QString& file, const QStringList& args, int stdoutFd, int stderrFd, pid_t* pid,
           int* err)
{
    const QByteArray fileBytes = QFile::encodeName(file);
    std::vector<QByteArray> argBytes;
    argBytes.reserve(size_t(args.size()) + 1);
    argBytes.push_back(fileBytes);
    for (const QString& a : args) argBytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : argBytes) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (int e = posix_spawn_file_actions_init(&actions)) {
        *err = e;
        return false;
    }
    int e = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!e && stdoutFd >= 0) e = posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (!e && stderrFd >= 0) e = posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
    if (!e) {
        e = fileBytes.contains('/')
                ? posix_spawn(pid, fileBytes.constData(), &actions, nullptr, argv.data(), environ)
                : posix_spawnp(pid, fileBytes.constData(), &actions, nullptr, argv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    *err = e;
    return e == 0;
}

// Waits for `pid` in steps of at most 50 ms, processing the application's events between
// them. While waiting, whatever arrives on `readFd` (if >= 0) is handed to `onRead`.
// Returns the wait status, or nothing when it cannot be known: the child was reaped by
// someone else (ECHILD, for example under SIGCHLD ignored), which says nothing about how
// it ended.
template <class OnRead>
std::optional<int> WaitForExit(pid_t pid, int readFd, OnRead onRead)
{
#ifdef SYS_pidfd_open
    // A process descriptor wakes the poll the moment the process ends.
    Fd pidfd(int(::syscall(SYS_pidfd_open, pid, 0)));
#else
    Fd pidfd;
#endif
    bool readOpen = readFd >= 0;
    if (readOpen) ::fcntl(readFd, F_SETFL, ::fcntl(readFd, F_GETFL) | O_NONBLOCK);
    char buf[4096];

    auto drain = [&] {
        while (readOpen) {
            const ssize_t n = ::read(readFd, buf, sizeof buf);
            if (n > 0) onRead(buf, size_t(n));
            else if (n == 0) readOpen = false;
            else if (errno != EINTR) break;  // EAGAIN: nothing more for now
        }
    };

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
        if (r == pid) break;
        if (r < 0 && errno != EINTR) {
            known = false;  // not our child any more: nothing left to wait for
            break;
        }
        ProcessEvents();
    }
    drain();
    if (!known) return std::nullopt;
    return status;
}

// The permission bits a newly created file gets: those of the file it replaces, or
// 0666 less the process's umask.
mode_t NewFileMode(const QByteArray& target)
{
    struct stat st;
    if (::stat(target.constData(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray& line : lines) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint v = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) mask = mode_t(v);
            }
        }
    }
    return 0666 & ~mask;
}

// Splits the renderer's standard error into progress lines ("37%") and everything else.
class RendererOutput {
public:
    explicit RendererOutput(const std::function<void(int)>& progress) : progress_(progress) {}

    void feed(const char* data, size_t size)
    {
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == '\n') line();
            else if (pending_.size() < kMaxLine) pending_.push_back(data[i]);
        }
    }
    void finish()
    {
        if (!pending_.isEmpty()) line();
    }
    QString text() const { return QString::fromLocal8Bit(text_).trimmed(); }

private:
    static constexpr qsizetype kMaxLine = 16 * 1024;
    static constexpr qsizetype kMaxText = 64 * 1024;

    void line()
    {
        QByteArray l = pending_;
        pending_.clear();
        if (l.endsWith('\r')) l.chop(1);
        const QByteArray t = l.trimmed();
        if (t.size() >= 2 && t.size() <= 4 && t.endsWith('%')) {
            bool ok = false;
            const int v = t.left(t.size() - 1).toInt(&ok);
            if (ok && v >= 0 && v <= 100 && t.at(0) != '+' && t.at(0) != '-') {
                if (progress_) progress_(v);
                return;
            }
        }
        if (text_.size() < kMaxText) {
            text_ += l;
            text_ += '\n';
        }
    }

    const std::function<void(int)>& progress_;
    QByteArray pending_;
    QByteArray text_;
};

}  // namespace

QString ProgramFolder()
{
    if (!ProgramFolderOverride().isEmpty()) return ProgramFolderOverride();
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    QString dir;
    if (n > 0) {
        dir = QFileInfo(QFile::decodeName(QByteArray(buf, n))).absolutePath();
    } else if (QCoreApplication::instance()) {
        dir = QCoreApplication::applicationDirPath();
    }
    if (!dir.endsWith(u'/')) dir += u'/';
    return dir;
}

int64_t FileSizeOf(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    Fd fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return -1;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return int64_t(st.st_size);
}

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

void RunAndWait(const QString& file, const QString& params)
{
    pid_t pid = 0;
    int err = 0;
    if (!Spawn(file, SplitParams(params), -1, -1, &pid, &err)) {
        ShowPlainMessage(SystemReasonText(err));
        return;
    }
    WaitForExit(pid, -1, [](const char*, size_t) {});
}

bool IsScriptSafePath(const QString& path)
{
    return !path.contains(u'"') && !path.contains(u'^');
}

void SetProgramFolderForTesting(const QString& folder)
{
    QString f = folder;
    if (!f.isEmpty() && !f.endsWith(u'/')) f += u'/';
    ProgramFolderOverride() = f;
}

void SetRendererPathForTesting(const QString& path) { RendererOverride() = path; }

QString RendererPath()
{
    const QString& o = RendererOverride();
    return o.isEmpty() ? ProgramFolder() + QStringLiteral("data/bepipe") : o;
}

bool RunRenderer(const QString& expression, const QString& output,
                 const std::function<void(int)>& progress, QString* error, RenderFailure* failure)
{
    RenderFailure code;
    auto fail = [error, failure, &code](const QString& text) {
        if (error) *error = text;
        if (failure) *failure = code;
        return false;
    };
    if (error) error->clear();
    if (failure) *failure = {};
    code.kind = RenderFailure::NoOutput;
    if (output.isEmpty()) return fail(QStringLiteral("No output file given."));
    code.kind = RenderFailure::UnsafeOutput;
    if (!IsScriptSafePath(output))
        return fail(QStringLiteral("The output path contains \" or ^: ") + output);

    // The rendering goes to a temporary file beside the target (same file system, so the
    // final rename is atomic); the target is replaced only by a complete rendering.
    const QFileInfo target(output);
    const QByteArray targetName = QFile::encodeName(target.absoluteFilePath());
    QByteArray tempName = QFile::encodeName(target.absolutePath() + QStringLiteral("/.framewright-XXXXXX.part"));
    Fd out(::mkostemps(tempName.data(), 5, O_CLOEXEC));
    if (out.get() < 0) {
        const int e = errno;
        code = {RenderFailure::CannotCreate, 0, e, {}};
        return fail(QStringLiteral("Cannot create a file beside ") + output + QStringLiteral(": ") + SystemText(e));
    }
    ::fchmod(out.get(), NewFileMode(targetName));
    auto removeTemp = [&] { ::unlink(tempName.constData()); };

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        const int e = errno;
        removeTemp();
        code = {RenderFailure::CannotStart, 0, e, {}};
        return fail(SystemText(e));
    }
    Fd errRead(pipeFds[0]);
    Fd errWrite(pipeFds[1]);

    pid_t pid = 0;
    int err = 0;
    const bool started = Spawn(RendererPath(), {QStringLiteral("--script"), expression}, out.get(),
                               errWrite.get(), &pid, &err);
    errWrite.reset();
    if (!started) {
        const QString text = SystemText(err);
        removeTemp();
        ShowPlainMessage(SystemReasonText(err));  // a window's message: German
        code = {RenderFailure::CannotStart, 0, err, {}};
        return fail(text);
    }

    RendererOutput messages(progress);
    const std::optional<int> waited =
        WaitForExit(pid, errRead.get(), [&](const char* d, size_t n) { messages.feed(d, n); });
    messages.finish();
    const int status = waited.value_or(0);

    QString why;
    struct stat st;
    if (!waited) {
        // Its output may be cut short: only a known exit status 0 vouches for it.
        code.kind = RenderFailure::StatusLost;
        why = QStringLiteral("The renderer's exit status was lost (the process was reaped elsewhere); "
                             "its output is not trusted.");
    } else if (WIFSIGNALED(status)) {
        code = {RenderFailure::Signal, WTERMSIG(status), 0, {}};
        why = QStringLiteral("The renderer was ended by signal ") + QString::number(WTERMSIG(status)) +
              QStringLiteral(" (") + QString::fromLocal8Bit(strsignal(WTERMSIG(status))) + QStringLiteral(").");
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        code = {RenderFailure::ExitStatus, WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0, {}};
        why = QStringLiteral("The renderer failed (exit status ") +
              QString::number(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + QStringLiteral(").");
    } else if (::fstat(out.get(), &st) != 0 || st.st_size <= 0) {
        code.kind = RenderFailure::WroteNothing;
        why = QStringLiteral("The renderer wrote nothing.");
    }
    out.reset();
    if (!why.isEmpty()) {
        removeTemp();
        // The renderer's own text says what went wrong; a signal is worth adding to it,
        // since the text may be from before the renderer was stopped.
        const QString text = messages.text();
        code.rendererText = text;
        if (text.isEmpty()) return fail(why);
        return fail(!waited || WIFSIGNALED(status) ? text + u'\n' + why : text);
    }
    if (::rename(tempName.constData(), targetName.constData()) != 0) {
        const int e = errno;
        removeTemp();
        code = {RenderFailure::CannotWrite, 0, e, {}};
        return fail(QStringLiteral("Cannot write ") + output + QStringLiteral(": ") + SystemText(e));
    }
    return true;
}
