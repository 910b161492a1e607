// C++ access to the engine behind a C interface environment, for hosts and tests that
// register functions or evaluate scripts on the same environment.
#pragma once

#include "avs/avisynth_c.h"
#include "avs/core/env.h"

namespace avs {

// The Env of `env`; null for null.
Env* EnvOf(AVS_ScriptEnvironment* env);

}  // namespace avs
