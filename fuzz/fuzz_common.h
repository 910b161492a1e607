// Shared by the fuzz targets: the input as a file, for readers that take a path.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fwfuzz {

// An in-memory file holding `data`, and a path that opens it (/proc/self/fd/N). One per
// process, rewritten for every input: no disk, nothing left behind.
inline std::string AsFile(const uint8_t* data, size_t size)
{
    static const int fd = ::memfd_create("fwfuzz", MFD_CLOEXEC);
    if (fd < 0) return {};
    if (::ftruncate(fd, 0) != 0) return {};
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(done));
        if (n <= 0) return {};
        done += size_t(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace fwfuzz
