// A file written under a temporary name beside its target and renamed into place once it
// is complete, for writers that stream (a muxer, an encoder) rather than hand over bytes.
#pragma once

#include <string>

// Owns the temporary file: created by the constructor, removed by the destructor unless
// Commit() has renamed it over the target. Lives in the target's folder (same file system,
// so the rename is atomic: the target is either the previous file or the complete new one).
class PartFile {
public:
    // Creates "<folder of target>/.framewright-XXXXXX.part" (exclusive, close-on-exec) with
    // the permission bits of the file it will replace, or 0666 less the umask for a new one.
    // On failure Ok() is false and Error() names the folder and the system's reason; a target
    // that is there and no regular file nor folder (a device, a FIFO, a socket, or a link to
    // one), which the rename would replace, is refused: "The output <target> is not a regular
    // file (a device, a FIFO or a socket); it is left as it is."
    explicit PartFile(const std::string& target);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool Ok() const { return fd_ >= 0; }
    const std::string& Error() const { return error_; }
    // The temporary file's path; writers open it by name (it exists, empty, until then).
    const std::string& Path() const { return path_; }
    // The open descriptor of the temporary file, owned by this object.
    int Fd() const { return fd_; }

    // Renames the temporary file over the target. False, with Error() set and the temporary
    // file removed, when the rename fails; the target is unchanged then.
    bool Commit();

private:
    std::string target_;
    std::string path_;
    std::string error_;
    int fd_ = -1;
    bool committed_ = false;
};

// True when `a` and `b` name the same file: the same device and inode when both exist
// (this sees through symbolic and hard links), else the same absolute, normalised path.
bool SameFilePath(const std::string& a, const std::string& b);

// True when `path` is there and is neither a regular file nor a folder (a device, a FIFO, a
// socket, or a link to one): an output that writing would replace must be left alone.
bool IsNotAFile(const std::string& path);
