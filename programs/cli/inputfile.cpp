/*
 * Answers two questions about paths from what stat() reports, without opening the files: whether
 * something other than a regular file stands there, and whether two paths lead to the same file.
 */
#include "programs/cli/inputfile.h"

#include <sys/stat.h>

std::string NotRegularFile(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return "is a folder";
    const char* kind = S_ISFIFO(st.st_mode)  ? "is a FIFO"
                       : S_ISCHR(st.st_mode) ? "is a character device"
                       : S_ISBLK(st.st_mode) ? "is a block device"
                       : S_ISSOCK(st.st_mode) ? "is a socket"
                                              : "is a special file";
    return std::string(kind) + ", not a regular file";
}

bool SameFileOnDisk(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    // The order matters: the device and inode are compared only once both calls have filled their
    // structures.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}
