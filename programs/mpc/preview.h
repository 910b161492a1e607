// What the preview player shows for a script: evaluated with the engine, then classified.
#pragma once

#include <memory>
#include <string>

#include "avs/core/clip.h"
#include "avs/core/env.h"
#include "avs/filters/wavstream.h"

namespace mpc {

struct Preview {
    enum class Kind {
        VideoWithAudio,  // a file's unchanged video beside the engine's audio
        VideoAlone,      // a file's unchanged video, the script has no audio
        AudioAlone,      // the engine's audio in an otherwise empty window
    };
    Kind kind = Kind::AudioAlone;
    std::string videoFile;     // absolute path; empty for AudioAlone
    std::unique_ptr<avs::WavStream> audio;  // null for VideoAlone
    std::unique_ptr<avs::Env> env;          // the environment the clips were made in
};

// Evaluates the script file `path` (relative sources resolved against its folder) and
// decides how to show it. Throws avs::Error with the engine's text when the script fails,
// and with a plain explanation when its result cannot be previewed: not a clip, neither
// video nor audio, or a picture that the engine makes or changes (only a source file's
// unchanged video can be shown beside the audio).
Preview PreparePreview(const std::string& path);

}  // namespace mpc
