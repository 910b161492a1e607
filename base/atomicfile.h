// Replacing a file as a whole, for every file the programs write (tracks, films, scripts,
// cut lists, caches, the demo's media): the new contents go to a temporary file beside the
// target (same folder, so the same file system), are flushed to the disk, and only then
// renamed over the target. A failure at any step leaves the previous file as it was (or no
// file), and no temporary file behind. Plain C++ and POSIX only: every layer may use this,
// the script engine included.
//
// What may stand at the target, and what happens to it:
//   nothing                    a new file is made
//   a regular file             it is replaced; the new file keeps its permission bits
//   a symbolic link to a file  written through: the file the link names is replaced, the
//                              link stays (one rule for every kind of output)
//   a link to nothing          refused (DanglingLink): the link stays, nothing is made
//                              wherever it points
//   a folder, or a link to one refused (Create, EISDIR)
//   a device, a FIFO, a socket, or a link to one
//                              refused (NotAFile), never touched: renaming a file over it
//                              would replace it, /dev/null included
//
// The temporary file has no name where the file system allows it (O_TMPFILE): it gets one,
// ".framewright-<name>.XXXXXX<suffix>" beside the target, only for the moment of the rename,
// so nothing is left behind even when the process is killed. Elsewhere it is named so from
// the start. Either way, a process that called RemovePendingFilesOnSignals() removes it
// when SIGTERM, SIGHUP or SIGINT ends the process.
#pragma once

#include <cstddef>
#include <string>

#include "base/error.h"

namespace fw {

// What went wrong, by step: the temporary file could not be made (or the target is a
// folder), its contents could not be written or flushed, or it could not be renamed into
// place; or the target is there and no regular file (a device, a FIFO, a socket), or it is
// a symbolic link to nothing; `err` is 0 for these two. Otherwise `err` is the errno value
// of the failing call.
struct FileWriteError {
    enum Step { None, Create, Write, Rename, NotAFile, DanglingLink } step = None;
    int err = 0;
    explicit operator bool() const { return step != None; }
};

// The system's text for an errno value, without a trailing full stop or blanks
// (ENOENT -> "No such file or directory").
std::string SystemErrorText(int err);

// The English text of a failure to write `target` (the path as the user gave it):
//   Create        "Cannot create a file in <folder>: <reason>" ("Cannot write <target>: Is a
//                 directory" for a folder)
//   Write, Rename "Cannot write <target>: <reason>"
//   NotAFile      "The output <target> is not a regular file (a device, a FIFO or a socket);
//                 it is left as it is."
//   DanglingLink  "The output <target> is a symbolic link to nothing, not a regular file; it
//                 is left as it is."
// Empty for no error. FileWriteFailure is the same as an error with its kind (CannotWriteFile,
// CannotCreateFileIn, OutputNotAFile, OutputDanglingLink), whose German base/germanreasons.h
// gives; for no error it is an empty text.
std::string FileWriteErrorText(const std::string& target, const FileWriteError& error);
Error FileWriteFailure(const std::string& target, const FileWriteError& error);

// What a PendingFile for `target` would refuse before writing anything (NotAFile,
// DanglingLink, or Create with EISDIR for a folder), or no error: for checks made before
// long work starts.
FileWriteError OutputRefusal(const std::string& target);

// True when `path` is there and would be refused as an output although it is no folder: a
// device, a FIFO, a socket, a link to one, or a link to nothing.
bool IsNotAFile(const std::string& path);

// True when `a` and `b` name the same file: the same device and inode when both exist
// (this sees through symbolic and hard links), else the same absolute, normalised path.
bool SameFilePath(const std::string& a, const std::string& b);

// A file being made beside its target; the temporary file is removed by the destructor
// unless Commit succeeded. Its permission bits are those of the file it replaces, or
// 0666 less the process's umask for a new one.
//
// Example: PendingFile f("/music/out.wav", ".wav"); child writes to f.Fd(); f.Commit().
class PendingFile {
public:
    // Unnamed: no name until Commit where the file system allows it. Named: a name from the
    // start, for another program that opens TempPath() itself (ffmpeg writing by name).
    enum class Naming { Unnamed, Named };

    // Makes the temporary file in the target's folder (suffix e.g. ".wav" for a program
    // that picks the format by the extension, Named only). Check Error() before using it.
    explicit PendingFile(std::string target, const std::string& suffix = {}, Naming naming = Naming::Unnamed);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    FileWriteError Error() const { return error_; }
    // The open descriptor of the temporary file (read and write; -1 after an error or
    // Commit); owned here.
    int Fd() const { return fd_; }
    // The temporary file's name; empty while it has none (an unnamed file).
    const std::string& TempPath() const { return temp_; }
    // A path by which this process (not another) opens the contents written so far:
    // TempPath(), or /proc/self/fd/<Fd()> for an unnamed file. Empty after an error.
    std::string ReadPath() const;
    // True while the file has no name, so that not even SIGKILL can leave it behind.
    bool Unnamed() const { return fd_ >= 0 && temp_.empty(); }
    // The path that is replaced: the target, or the file a symbolic link there names.
    const std::string& Target() const { return target_; }

    // Appends `size` bytes; false (and Error() set) on failure.
    bool Write(const void* data, size_t size);
    // Flushes and closes the temporary file and renames it over the target, which is
    // checked again just before (NotAFile or DanglingLink if something else stands there
    // now). False (and Error() set) on failure, the temporary file then removed; a pending
    // error fails at once.
    bool Commit();
    // Closes and removes the temporary file now; the target stays as it was.
    void Discard();

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    int slot_ = -1;  // in the registry the signal handler empties
    bool committed_ = false;
    FileWriteError error_;
};

// Replaces `target` by `size` bytes at `data` through a PendingFile. Returns the failing
// step, or an empty error on success.
FileWriteError WriteFileAtomically(const std::string& target, const void* data, size_t size);

// Makes SIGTERM, SIGHUP and SIGINT remove every named temporary file of a PendingFile
// before the signal ends the process as it would have (its default action, raised again).
// A signal that already has a handler, or is ignored, is left as it is. For the programs
// that write files; call once, early in main.
void RemovePendingFilesOnSignals();

}  // namespace fw
