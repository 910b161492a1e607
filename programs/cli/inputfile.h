// Checks on the files the commands read, made before anything opens them.
#pragma once

#include <string>

// Why `path` is no input to read: "is a FIFO", "is a character device", "is a block device",
// "is a socket" or "is a folder", followed by ", not a regular file" (a folder's text stops
// before it). Opening a FIFO waits for a writer, reading a device may never end; so a command
// refuses these before it opens anything. Empty for a regular file, through symbolic links,
// and for a path that cannot be looked at (a missing file is left to the reader, whose message
// says why it cannot be opened).
std::string NotRegularFile(const std::string& path);

// Whether the two paths name one existing file: the same device and inode, so a symbolic
// link, a hard link and another spelling of the path all count. False when either cannot
// be looked at.
bool SameFileOnDisk(const std::string& a, const std::string& b);
