#include "render/renderer.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/atomicfile.h"
#include "render/process.h"
#include "render/programfolder.h"

namespace {

QString& RendererOverride()
{
    static QString path;  // set by tests before any other thread asks
    return path;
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

// The error record the renderer wrote to `fd` (an anonymous file of ours), if any: its first
// line, read from the start.
std::optional<fw::Error> ReadErrorRecord(int fd)
{
    std::string text;
    char buf[4096];
    for (off_t at = 0; text.size() < 1024 * 1024;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, size_t(n));
        at += n;
    }
    const size_t end = text.find('\n');
    if (end == std::string::npos) return std::nullopt;  // none, or cut short
    return fw::Error::FromRecord(std::string_view(text).substr(0, end));
}

// Owner of one pipe end.
class PipeEnd {
public:
    explicit PipeEnd(int fd) : fd_(fd) {}
    ~PipeEnd() { reset(); }
    PipeEnd(const PipeEnd&) = delete;
    PipeEnd& operator=(const PipeEnd&) = delete;
    int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// A rendering's failure as both runners report it: the text into `error` and `code` into
// `failure`, each where given (both cleared at the start); false, for the runner to return.
class FailureReport {
public:
    FailureReport(QString* error, RenderFailure* failure) : error_(error), failure_(failure)
    {
        if (error_) error_->clear();
        if (failure_) *failure_ = {};
    }
    bool operator()(const QString& text) const
    {
        if (error_) *error_ = text;
        if (failure_) *failure_ = code;
        return false;
    }
    RenderFailure code;

private:
    QString* error_;
    RenderFailure* failure_;
};

}  // namespace

bool IsScriptSafePath(const QString& path)
{
    return !path.contains(u'"') && !path.contains(u'^');
}

void SetRendererPathForTesting(const QString& path) { RendererOverride() = path; }

QString RendererPath()
{
    const QString& o = RendererOverride();
    return o.isEmpty() ? ProgramFolder() + QStringLiteral("data/bepipe") : o;
}

bool RunRenderer(const QString& expression, const QString& output, const std::function<void(int)>& progress,
                 QString* error, const std::atomic<bool>* cancel, bool* notStarted, RenderFailure* failure)
{
    if (notStarted) *notStarted = false;
    FailureReport fail(error, failure);
    RenderFailure& code = fail.code;
    code.kind = RenderFailure::NoOutput;
    if (output.isEmpty()) return fail(QStringLiteral("No output file given."));
    code.kind = RenderFailure::UnsafeOutput;
    if (!IsScriptSafePath(output))
        return fail(QString::fromStdString(fw::Error(fw::ErrorKind::UnsafeOutputPath, {output.toStdString()}).what()));

    // The rendering goes to a temporary file beside the target (same file system, so the
    // final rename is atomic); the target is replaced only by a complete rendering.
    fw::PendingFile out(QFile::encodeName(QFileInfo(output).absoluteFilePath()).toStdString());
    const fw::FileWriteError refused = out.Error();
    if (refused.step == fw::FileWriteError::NotAFile || refused.step == fw::FileWriteError::DanglingLink) {
        code = {refused.step == fw::FileWriteError::NotAFile ? RenderFailure::NotAFile : RenderFailure::DanglingLink, 0, 0,
                {}};
        return fail(QString::fromStdString(fw::FileWriteErrorText(output.toStdString(), refused)));
    }
    if (refused) {
        code = {RenderFailure::CannotCreate, 0, refused.err, {}};
        return fail(QString::fromStdString(fw::FileWriteErrorText(output.toStdString(), refused)));
    }
    if (!RunRendererInto(expression, out.Fd(), progress, error, cancel, notStarted, failure)) return false;
    if (!out.Commit()) {
        code = {RenderFailure::CannotWrite, 0, out.Error().err, {}};
        return fail(QString::fromStdString(fw::FileWriteErrorText(output.toStdString(), out.Error())));
    }
    return true;
}

bool RunRendererInto(const QString& expression, int fd, const std::function<void(int)>& progress, QString* error,
                     const std::atomic<bool>* cancel, bool* notStarted, RenderFailure* failure)
{
    if (notStarted) *notStarted = false;
    FailureReport fail(error, failure);
    RenderFailure& code = fail.code;

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        const int e = errno;
        code = {RenderFailure::CannotStart, 0, e, {}};
        return fail(QString::fromLocal8Bit(fw::SystemErrorText(e).c_str()));
    }
    PipeEnd errRead(pipeFds[0]);
    PipeEnd errWrite(pipeFds[1]);

    // The renderer's error with its kind: a file without a name that only the two processes
    // hold, so nothing is left behind and a long record cannot block the renderer.
    PipeEnd record(::memfd_create("framewright-error-record", MFD_CLOEXEC));

    RendererOutput messages(progress);
    ProcessIo io;
    io.thirdFd = record.get();
    io.stdoutFd = fd;
    io.stderrFd = errWrite.get();
    io.readFd = errRead.get();
    io.onRead = [&](const char* d, size_t n) { messages.feed(d, n); };
    // This process's copy of the write end stays open until the run is over: the runner
    // stops reading when the renderer has ended (not at the end of the pipe) and then takes
    // what is left.
    if (record.get() >= 0) io.environment << QStringLiteral("FW_ERROR_RECORD_FD=3");
    const ProcessOutcome run = RunProcess(RendererPath(), {QStringLiteral("--script"), expression}, io, cancel);
    errWrite.reset();
    messages.finish();
    if (!run.started) {
        if (notStarted) *notStarted = true;
        code = {RenderFailure::CannotStart, 0, run.startError, {}};
        return fail(QString::fromLocal8Bit(fw::SystemErrorText(run.startError).c_str()));
    }
    if (run.cancelled) {
        code.kind = RenderFailure::Cancelled;
        return fail(QString::fromUtf8(fw::Error(fw::ErrorKind::CancelledBare, {}).what()));
    }

    const int status = run.status.value_or(0);
    QString why;
    struct stat st;
    if (!run.status) {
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
    } else if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
        code.kind = RenderFailure::WroteNothing;
        why = QString::fromUtf8(fw::Error(fw::ErrorKind::RendererWroteNothing, {}).what());
    }
    if (!why.isEmpty()) {
        // The renderer's own text says what went wrong; a signal is worth adding to it,
        // since the text may be from before the renderer was stopped.
        const QString text = messages.text();
        code.rendererText = text;
        if (record.get() >= 0) code.rendererError = ReadErrorRecord(record.get());
        if (text.isEmpty()) return fail(why);
        return fail(!run.status || WIFSIGNALED(status) ? text + u'\n' + why : text);
    }
    return true;
}
