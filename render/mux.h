// Putting a merged track into the uncut video: a new Matroska file with the video's own
// streams copied packet for packet (no re-encoding) and the track added as FLAC.
//
// FFmpeg's libraries are linked here directly rather than loaded on first use like the
// engine's decoders (decode/libav_loader.h): the renderer and the player, whose start-up
// matters, never link this folder; the command-line tool and the editor do, and muxing
// needs a far larger part of libavformat and libavcodec than the loader knows.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

struct MuxRequest {
    std::string video;   // the uncut video; its video streams are copied unchanged
    std::string audio;   // the merged track: WAV, RF64 or FLAC (anything TrackSamples reads)
    std::string output;  // the Matroska file written (whatever its extension)
    std::string language = "deu";  // the new track's language: three lower-case letters (ISO 639-2)
    std::string title;             // the new track's title; empty for none
    // Also copy the video's own audio and subtitle streams, after the new track, and its
    // attachments (fonts, cover pictures).
    bool keepTracks = true;
    // Write the file even when the track ends more than a second before or after the pictures.
    bool allowLengthMismatch = false;
};

struct MuxResult {
    bool ok = false;
    std::string error;               // why it failed; empty on success
    std::optional<fw::Error> failure;  // the same with its kind (base/error.h); empty on success
    bool rounded = false;            // a floating-point track was rounded to 24 bits
    std::vector<std::string> notes;  // streams left out, one line each
};

// Writes request.output: first the video's video streams (attached pictures left out),
// then the merged track, encoded losslessly as FLAC (8-bit as 16-bit values shifted left
// by 8, 16 and 24-bit as they are; floating point rounded once to 24 bits, see
// FloatSampleTo24), then, with keepTracks, the video's audio and subtitle streams that
// Matroska can hold (others are named in `notes`) and its attachments with their file names,
// MIME types and bytes unchanged: attachment streams, and attached pictures (which
// libavformat shows as one-picture video streams) written back as attachments, named
// "cover.png" or "cover.jpg" where the source gave no name; one without a name or a MIME
// type is left out and named in `notes`. The new track is the only default audio
// and subtitle track; it carries the language and title tags. Its first sample plays with
// the video's first picture. Timestamps of the copied streams keep their distances; the
// whole file is shifted so that its earliest stream starts at 0, as players show it.
//
// The file is written beside the output and renamed over it when complete: a failure or a
// cancel (`cancel` set while it runs) leaves nothing of its own, and a file that stood at
// the output unchanged. Refused before anything is written: an output that is one of the
// inputs (by file identity), an input that is not a regular file (a FIFO, a device, a
// folder: reading one could block or never end), a track without samples, a language that is
// not three lower-case letters, a video with no video stream, a video codec Matroska cannot
// hold. Refused once the video is read, leaving nothing: a video without a single picture
// packet, and (unless allowLengthMismatch) a track that ends more than a second before or
// after the pictures (a video cut off halfway, or another film's track). Refused whatever
// allowLengthMismatch says: any reading error of the video other than a clean end of file,
// also one the demuxer reads past and only logs (a Matroska file cut off inside a cluster,
// damaged bytes it skips; the error is quoted). `progress` receives
// whole percents, each once, in increasing order.
MuxResult MuxTrack(const MuxRequest& request, const std::function<void(int)>& progress = {},
                   const std::atomic<bool>* cancel = nullptr);

// True for three lower-case ASCII letters.
bool IsLanguageCode(const std::string& code);
