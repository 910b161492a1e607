// Video inspection (probe): frame size, frame rate and frame count of a video file.
#pragma once

#include <QStringList>

#include "media/tvideo.h"

// On success replaces `memo` by the four summary lines, sets the record's video half and
// returns true. On failure returns false; the record is unchanged (the memo too, unless the
// frame rate's numerator was 0). Never throws. Uses a script environment of its own, so it
// may run on any thread (one call at a time per record and memo).
bool ReadVideoInfo(const QString& path, QStringList& memo, TVideo& rec);
