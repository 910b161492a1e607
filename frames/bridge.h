// The bridge between the windows and the script engine: display clips of packed 24-bit RGB
// frames, drawing one frame into an image, and the exception that carries the engine's text.
//
// The engine is held through its C++ interface (avs::Env, avs/core/env.h), as the renderer and
// the player hold it. A window keeps an Env of its own for its clips; work on another thread
// makes another (an Env and the clips made from it are used from one thread at a time).
// Clips are avs::PClip: the holder owns it, and a clip stays valid after its Env is gone.
#pragma once

#include <QImage>
#include <QString>
#include <exception>
#include <stdexcept>
#include <utility>

#include "avs/core/env.h"

// An error reported by the engine. what() is the engine's error text, unchanged.
class EAviSynthCException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs `call` (a call into the engine) and returns what it returns. Whatever leaves it leaves
// as EAviSynthCException whose text is the engine's error text, unchanged (what() of the
// exception; "Unknown error" for one that is no std::exception). Example:
//   CheckAvsResult([&] { return env.Invoke("ConvertToRGB24", {source}); })
template <class Call>
auto CheckAvsResult(Call&& call) -> decltype(std::forward<Call>(call)())
{
    try {
        return std::forward<Call>(call)();
    } catch (const EAviSynthCException&) {
        throw;
    } catch (const std::exception& e) {
        throw EAviSynthCException(e.what());
    } catch (...) {
        throw EAviSynthCException("Unknown error");
    }
}

// The source function that opens `path` for display: "AviSource" when the extension of the
// file name (from its last "."), lower-cased, is ".avi"; "DirectShowSource" otherwise.
QString DisplaySourceFunction(const QString& path);

// Opens `path` on `env` with DisplaySourceFunction(path) (path positional, audio=false) and
// ConvertToRGB24, and gives the clip to the caller. Throws EAviSynthCException with the
// engine's text.
avs::PClip OpenDisplayClip(avs::Env& env, const QString& path);

// Copies frame `index` (0-based; outside the clip: the nearest frame) of a packed RGB24
// clip into `image`, which should be a QImage::Format_BGR888 image of the clip's frame size,
// with the engine's row copier (avs::BitBlt), straight into the image's pixels. The picture
// keeps its orientation: its top row lands in image row 0. When the sizes differ, only what
// fits in both is copied (top-left aligned); an image of another format is left as it is.
// A frame that cannot be made throws EAviSynthCException with the engine's text.
void DrawFrame(avs::Clip& clip, int index, QImage& image);
