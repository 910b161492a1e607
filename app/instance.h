// The single-instance guard: an exclusive lock on a file named "FramewrightInstance" in the
// user's runtime folder ($XDG_RUNTIME_DIR, else a private folder of the user's own under the
// system's temp folder). The system drops the lock when the process ends, however it ends,
// so a killed instance never blocks the next start.
#pragma once

#include <QString>

class InstanceGuard {
public:
    enum class State {
        Acquired,        // this process is the one instance; the lock is held until destruction
        AlreadyRunning,  // another process holds the lock
        Unavailable,     // no lock file could be opened (no usable folder); run unguarded
    };

    // Takes the lock at `path`, or at DefaultPath() when it is empty. Never throws.
    explicit InstanceGuard(const QString& path = {});
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    State state() const { return state_; }
    const QString& path() const { return path_; }

    // $XDG_RUNTIME_DIR/FramewrightInstance when that variable names an absolute folder;
    // otherwise <temp>/framewright-<uid>/FramewrightInstance, the folder made 0700 and used
    // only while it is a real folder (not a link) owned by this user. Empty when no such
    // folder can be had.
    static QString DefaultPath();

private:
    int fd_ = -1;  // the lock file, opened close-on-exec so started programs never hold it
    State state_ = State::Unavailable;
    QString path_;
};
