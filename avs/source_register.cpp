#include "avs/env.h"

namespace avs {

void RegisterSourceFunctions(Env& /*env*/) {}

}  // namespace avs
