// WAV inspection: the audio half of a media record, read from the file's header.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "media/tvideo.h"

// Inspects the WAV file at `path`. The channel count, sample rate and bits per sample are
// taken from the fixed offsets 22 (16 bit), 24 (32 bit) and 34 (16 bit) of the first 36
// bytes, where a file whose format chunk directly follows the RIFF header keeps them; no
// marker and no format tag is tested. The sample count is
// (GetWavDataSize div channels) div (bits div 8) in signed 32-bit arithmetic.
//
// On success replaces `summary` by "Channels: ", "Bits: ", "SampleRate: " and "Dauer: "
// lines, stores AudioFile, Channels (low 8 bits), SampleRate, SampleCount and BitsPerSample
// into `rec` and returns true. On failure returns false and leaves `rec` unchanged: a file
// that cannot be opened or is shorter than 36 bytes, 0 channels or fewer than 8 bits
// leave `summary` unchanged too; a sample rate of 0 fails after the first three lines have
// replaced the summary. Never throws; reads no sample data.
bool ReadWavInfo(const QString& path, QStringList& summary, TVideo& rec);

// Size of the body of the "data" chunk of an open, readable RIFF file, as a signed 32-bit
// number (a stored size of 2^31 or more comes out negative), or -1 when a chunk header
// cannot be read in full. Walks the chunk headers from offset 12; an odd-sized chunk is
// followed by its pad byte, which the walk skips. The size is not checked against the
// file's length. Moves the read position. Never throws.
int32_t GetWavDataSize(QFile& file);
