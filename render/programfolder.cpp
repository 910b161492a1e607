/*
 * Finds the folder of the running executable through /proc/self/exe, unless an override is set,
 * and measures files through an opened descriptor.
 */
#include "render/programfolder.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString& ProgramFolderOverride()
{
    static QString folder;  // set by tests before any other thread asks
    return folder;
}

}  // namespace

QString ProgramFolder()
{
    if (!ProgramFolderOverride().isEmpty()) return ProgramFolderOverride();
    char buf[4096];
    // readlink adds no terminating zero, so the length n delimits the path.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    QString dir;
    if (n > 0) dir = QFileInfo(QFile::decodeName(QByteArray(buf, n))).absolutePath();
    if (!dir.endsWith(u'/')) dir += u'/';
    return dir;
}

void SetProgramFolderForTesting(const QString& folder)
{
    QString f = folder;
    if (!f.isEmpty() && !f.endsWith(u'/')) f += u'/';
    ProgramFolderOverride() = f;
}

int64_t FileSizeOf(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    // A folder can be opened read-only too, so it has to be ruled out here.
    const bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return ok ? int64_t(st.st_size) : -1;
}
