// WAV inspection: the audio half of a media record, read from the file's header.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "probe/tvideo.h"

// Inspects the WAV file at `path` (RIFF, and RF64/BW64 for files past 4 GiB). The first 36
// bytes must be readable. The channel count, sample rate and bits per sample come from the
// "fmt " chunk wherever it stands among the chunks (JUNK, bext, LIST may come first); a file
// in which the chunk walk finds none keeps the old reading: the fixed offsets 22 (16 bit),
// 24 (32 bit) and 34 (16 bit), with no marker and no format tag tested. The sample count is
// (GetWavDataSize div channels) div (bits div 8) in signed 64-bit arithmetic, each division
// truncating toward zero.
//
// On success replaces `summary` by "Channels: ", "Bits: ", "SampleRate: " and "Dauer: "
// lines, stores AudioFile, Channels (low 8 bits), SampleRate, SampleCount and BitsPerSample
// into `rec` and returns true. On failure (a file that cannot be opened or is shorter than
// 36 bytes, 0 channels, fewer than 8 bits, a sample rate of 0) returns false and leaves
// `rec` and `summary` unchanged. Never throws; reads headers only, never sample data, so its time
// does not depend on the file's length.
bool ReadWavInfo(const QString& path, QStringList& summary, TVideo& rec);

// Size in bytes of the body of the "data" chunk of an open, readable RIFF file, or -1 when
// the walk finds no "data" chunk (a chunk header cannot be read in full). Walks the chunk
// headers from offset 12; an odd-sized chunk is followed by its pad byte, which the walk
// skips. The stored 32-bit size is read as unsigned, except:
//   - RF64/BW64: a stored 0xFFFFFFFF stands for the 64-bit size of the "ds64" chunk;
//   - a streaming writer's placeholder, 0xFFFFFFFF without a ds64 size, or 0 in a file whose
//     RIFF size is 0, 0xFFFFFFFF or ends at the data chunk's header: the data run to the end
//     of the file, so the size is the file's length behind the header.
// Otherwise the size is not checked against the file's length. Moves the read position.
// Never throws. Gives up (-1) after 65536 chunks, so its time is bounded for any file.
int64_t GetWavDataSize(QFile& file);
