// Colour format conversions of clips.
#pragma once

#include "avs/core/clip.h"

namespace avs {

// The clip with its video as packed B,G,R rows, stored bottom-up, row size 3 × width; audio
// unchanged. An RGB24 clip (or one without video) is returned as it is; RGB32 loses its
// alpha. Other formats throw avs::Error.
PClip ConvertToRGB24(const PClip& clip);

}  // namespace avs
