#include "avs/env.h"

namespace avs {

void RegisterAudioFunctions(Env& /*env*/) {}

}  // namespace avs
