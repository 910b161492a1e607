// Replacing a file as a whole: the new contents go to a temporary file beside the target
// (same folder, so the same file system), are flushed to the disk, and only then renamed
// over the target. A failure at any step leaves the previous file as it was (or no file),
// and no temporary file behind. Plain C++ and POSIX only: every layer may use this, the
// script engine included.
#pragma once

#include <cstddef>
#include <string>

namespace fw {

// What went wrong, by step: the temporary file could not be made (or the target is a
// folder), its contents could not be written or flushed, or it could not be renamed into
// place; or the target is there and no regular file (a device, a FIFO, a socket: renaming a
// file over it would replace it, /dev/null included), `err` 0 then. `err` is the errno value
// of the failing call.
struct FileWriteError {
    enum Step { None, Create, Write, Rename, NotAFile } step = None;
    int err = 0;
    explicit operator bool() const { return step != None; }
};

// The system's text for an errno value, without a trailing full stop or blanks
// (ENOENT -> "No such file or directory").
std::string SystemErrorText(int err);

// A file being made beside its target; the temporary file is removed by the destructor
// unless Commit succeeded. Its permission bits are those of the file it replaces, or
// 0666 less the process's umask for a new one. A target that is a symbolic link is written
// through: the file the link names is replaced, the link stays.
//
// Example: PendingFile f("/music/out.wav", ".part"); child writes to f.Fd(); f.Commit().
class PendingFile {
public:
    // Creates the temporary file ".<name>.XXXXXX<suffix>" in the target's folder (suffix
    // e.g. ".wav" for a program that picks the format by the extension). Check Error()
    // before using it.
    explicit PendingFile(std::string target, const std::string& suffix = {});
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    FileWriteError Error() const { return error_; }
    // The open descriptor of the temporary file (-1 after an error or Commit); owned here.
    int Fd() const { return fd_; }
    const std::string& TempPath() const { return temp_; }
    const std::string& Target() const { return target_; }

    // Appends `size` bytes; false (and Error() set) on failure.
    bool Write(const void* data, size_t size);
    // Flushes, closes and renames the temporary file over the target. False (and Error()
    // set) on failure, the temporary file then removed; a pending error fails at once.
    bool Commit();
    // Closes and removes the temporary file now; the target stays as it was.
    void Discard();

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool committed_ = false;
    FileWriteError error_;
};

// Replaces `target` by `size` bytes at `data` through a PendingFile. Returns the failing
// step, or an empty error on success.
FileWriteError WriteFileAtomically(const std::string& target, const void* data, size_t size);

}  // namespace fw
