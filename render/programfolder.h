// Where the program's own files are, and the size of a file.
#pragma once

#include <QString>
#include <cstdint>

// The folder of the running executable, ending with "/" (see SetProgramFolderForTesting).
QString ProgramFolder();

// Makes ProgramFolder() return `folder` (a "/" is added when missing); an empty text
// restores the executable's folder. Test programs run side by side, each with a folder of
// its own for the fixed temporary scripts (data/temp.avs), which would otherwise be shared.
void SetProgramFolderForTesting(const QString& folder);

// Size of the file in bytes, or -1 when it cannot be opened or is a folder. 64-bit: the low
// 32 bits alone would make a 4 GiB file look empty.
int64_t FileSizeOf(const QString& path);
