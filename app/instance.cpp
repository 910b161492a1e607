#include "app/instance.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kLockName = "FramewrightInstance";

// A folder under the shared temp folder that only this user can have made: anyone may
// create a name there first, so a folder that is a link or belongs to someone else is not
// trusted.
QString PrivateTempFolder()
{
    const QString dir = QDir::tempPath() + QStringLiteral("/framewright-") + QString::number(::getuid());
    const QByteArray name = QFile::encodeName(dir);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st;
    if (::lstat(name.constData(), &st) != 0) return {};
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) return {};
    return dir;
}

}  // namespace

QString InstanceGuard::DefaultPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        struct stat st;
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
            return QFile::decodeName(runtime) + u'/' + QLatin1String(kLockName);
    }
    const QString dir = PrivateTempFolder();
    return dir.isEmpty() ? QString() : dir + u'/' + QLatin1String(kLockName);
}

InstanceGuard::InstanceGuard(const QString& path) : path_(path.isEmpty() ? DefaultPath() : path)
{
    if (path_.isEmpty()) return;
    const QByteArray name = QFile::encodeName(path_);
    fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    int r;
    do {
        r = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0) {
        state_ = State::Acquired;
        return;
    }
    state_ = errno == EWOULDBLOCK ? State::AlreadyRunning : State::Unavailable;
    ::close(fd_);
    fd_ = -1;
}

InstanceGuard::~InstanceGuard()
{
    if (fd_ >= 0) ::close(fd_);
}
