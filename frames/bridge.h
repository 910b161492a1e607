// The bridge to the engine's C interface: the process's script environment, display clips
// of packed 24-bit RGB frames, and drawing one frame into an image.
#pragma once

#include <QImage>
#include <QString>
#include <memory>

#include "avs/avisynth_c.h"
#include "base/error.h"

// Owner of one script environment: made by the constructor, deleted by the destructor.
// get() is null when the engine could not start. Clips opened on it must be released
// before it goes. An environment is used from one thread at a time; a window keeps its own,
// and work on another thread makes another.
class ScriptEnvironment {
public:
    ScriptEnvironment();
    ~ScriptEnvironment();
    ScriptEnvironment(const ScriptEnvironment&) = delete;
    ScriptEnvironment& operator=(const ScriptEnvironment&) = delete;
    AVS_ScriptEnvironment* get() const { return env_; }

private:
    AVS_ScriptEnvironment* env_;
};

// An error reported by the engine: what() is the engine's error text, unchanged (ErrorKind::
// Text); or one of the bridge's own, with its kind (base/error.h).
class EAviSynthCException : public fw::Error {
public:
    using fw::Error::Error;
};

// Returns if `v` is not an error value; otherwise throws EAviSynthCException with its text.
void CheckAvsResult(const AVS_Value& v);

// The source function that opens `path` for display: "AviSource" when the extension of the
// file name (from its last "."), lower-cased, is ".avi"; "DirectShowSource" otherwise.
QString DisplaySourceFunction(const QString& path);

// Opens `path` on `env` with DisplaySourceFunction(path) (path positional, audio=false) and
// ConvertToRGB24. The caller owns the handle (avs_release_clip). Throws
// EAviSynthCException with the engine's text, or with a kind of its own: EngineNotStarted
// when `env` is null, ConvertGaveNoClip when the engine gives neither a clip nor a text.
AVS_Clip* OpenDisplayClip(AVS_ScriptEnvironment* env, const QString& path);

// Copies frame `index` (0-based; outside the clip: the nearest frame) of a packed RGB24
// clip into `image`, which should be a QImage::Format_BGR888 image of the clip's frame size.
// The picture keeps its orientation: its top row lands in image row 0. When the sizes
// differ, only what fits in both is copied (top-left aligned); an image of another format
// is left as it is. A frame that cannot be made throws EAviSynthCException: the engine's
// text, or NoFrame when it gives none.
void DrawFrame(AVS_ScriptEnvironment* env, AVS_Clip* clip, int index, QImage& image);

// Owner of a clip handle.
struct AvsClipReleaser {
    void operator()(AVS_Clip* c) const { avs_release_clip(c); }
};
using AvsClipPtr = std::unique_ptr<AVS_Clip, AvsClipReleaser>;
