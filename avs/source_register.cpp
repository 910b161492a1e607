/*
 * Hands source registration for the given Env straight to RegisterFfmsSources.
 */
#include "avs/env.h"
#include "avs/source_ffms.h"

namespace avs {

void RegisterSourceFunctions(Env& env) { RegisterFfmsSources(env); }

}  // namespace avs
