#include "avs/env.h"

namespace avs {

void RegisterVideoFunctions(Env& /*env*/) {}

}  // namespace avs
