/*
 * Exposes ConvertToRGB24 to scripts, passing its one clip argument straight to the converter.
 */
#include "avs/core/env.h"
#include "avs/filters/video_convert.h"

namespace avs {

void RegisterVideoFunctions(Env& env)
{
    env.AddFunction({"ConvertToRGB24", "c", [](const std::vector<Value>& a, Env&) -> Value {
        return ConvertToRGB24(a[0].asClip());
    }});
}

}  // namespace avs
