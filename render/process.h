// The process runner: starts programs directly (never through a shell) and waits for them on
// the calling thread. It processes no events and shows nothing: what went wrong comes back
// as text for the caller to show. A window runs it as a job (widgets/job.h), so the window
// stays responsive meanwhile; a batch program simply calls it.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>

// The parameter text of RunAndWait as arguments: blanks (space, tab) outside double quotes
// separate; text inside quotes belongs to the argument it stands in, the quotes removed;
// "" alone is an empty argument.
QStringList SplitParams(const QString& params);

// How a run ended.
struct ProcessOutcome {
    bool started = false;
    int startError = 0;          // errno of a start that failed (ENOENT, EACCES, ENOEXEC, ...)
    std::optional<int> status;   // the wait status; empty when it was lost (the child was
                                 // reaped elsewhere, e.g. under SIGCHLD ignored)
    bool cancelled = false;      // `cancel` was seen set and the program was stopped
};

// What RunProcess does besides waiting. -1 descriptors: standard output and error are
// inherited, nothing is read.
struct ProcessIo {
    int stdoutFd = -1;  // becomes the program's standard output
    int stderrFd = -1;  // becomes the program's standard error
    int readFd = -1;    // read while waiting (made non-blocking); what arrives goes to onRead
    int thirdFd = -1;   // becomes the program's descriptor 3 (standard output and error taken
                        // first, so it may be neither of this process's 1 and 2)
    std::function<void(const char*, size_t)> onRead;
    // "NAME=value" entries the program's environment has besides (or instead of the same
    // names in) this process's.
    QStringList environment;
};

// Starts `file` with `args` (argv[0] is the file itself; a name without "/" is looked up on
// the search path; a file that is not a program fails with ENOEXEC, no shell falls in). Its
// standard input is /dev/null; it inherits the current folder. Waits until it ends. When
// `cancel` is set meanwhile (checked at least every 50 ms), the program gets SIGTERM, and
// SIGKILL a second later if it is still there; the call returns once it has ended.
ProcessOutcome RunProcess(const QString& file, const QStringList& args, const ProcessIo& io = {},
                          const std::atomic<bool>* cancel = nullptr);

// Starts `file` with `params` split by SplitParams and waits for it (RunProcess). Returns
// an empty text when it ran (whatever its exit status), or the system's text when it could
// not be started (for the caller to show).
QString RunAndWait(const QString& file, const QString& params, const std::atomic<bool>* cancel = nullptr);
