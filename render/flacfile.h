// Storing a rendered track as a FLAC file.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"

// Writes the audio of `input` (a WAV as the renderer writes it; anything TrackSamples
// reads) as FLAC to `output`. 8, 16 and 24-bit integer tracks are stored bit-exact at their
// own depth; a floating-point track as 24-bit, each sample rounded once (FloatSampleTo24),
// and `rounded` (when given) is set true so the caller can say so. The file is written
// beside `output` and renamed over it when complete (fw::PendingFile, base/atomicfile.h,
// whose rule says what may stand at `output`): a failure or a cancel (`cancel` set while
// it runs) leaves no file of its own and a file that stood at `output` unchanged.
// `output` must not be `input` (refused). `progress` receives whole percents. Returns false
// with the reason in `error`, and in `failure` (when given) the same with its kind.
bool WriteFlacFile(const std::string& input, const std::string& output, bool* rounded, std::string* error,
                   const std::function<void(int)>& progress = {}, const std::atomic<bool>* cancel = nullptr,
                   std::optional<fw::Error>* failure = nullptr);

// The line a command prints when a floating-point track was rounded to 24 bits.
const char* RoundedTrackNote();
