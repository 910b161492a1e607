// Video inspection (probe): frame size, frame rate and frame count of a video file.
#pragma once

#include <QStringList>

#include "decode/progress.h"
#include "probe/tvideo.h"

// Why an inspection failed.
enum class VideoInfoFailure {
    None,
    Unreadable,   // no video the engine can open, or no frames
    NoFrameRate,  // the pictures are there, but neither their timestamps nor the stream tell a rate
};

// On success replaces `memo` by the four summary lines, sets the record's video half and
// returns true. On failure returns false, with `memo` and the record unchanged, and tells
// why in `*failure` when given. Never throws. Uses a script environment of its own, so it
// may run on any thread (one call at a time per record and memo). The first inspection of a
// video indexes it, telling `progress` how far it is (decode/progress.h); its returning false
// stops the inspection, which then fails as Unreadable.
bool ReadVideoInfo(const QString& path, QStringList& memo, TVideo& rec, VideoInfoFailure* failure = nullptr,
                   const fw::decode::IndexProgress& progress = {});
