/*
 * Registers the source filters by forwarding to RegisterFfmsSources.
 */
#include "avs/core/env.h"
#include "avs/filters/source_ffms.h"

namespace avs {

void RegisterSourceFunctions(Env& env) { RegisterFfmsSources(env); }

}  // namespace avs
