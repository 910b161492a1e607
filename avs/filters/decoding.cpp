/*
 * Hands out the loaded decoding libraries, rethrowing a loader failure as the engine's error from
 * its base part, with no function name prefixed.
 */
#include "avs/filters/decoding.h"

#include "decode/ffms_loader.h"

namespace avs {

const FfmsApi& Ffms()
{
    try {
        return fw::decode::Ffms();
    } catch (const fw::decode::Error& e) {
        throw Error(static_cast<const fw::Error&>(e));
    }
}

const LibavApi& Libav()
{
    try {
        return fw::decode::Libav();
    } catch (const fw::decode::Error& e) {
        throw Error(static_cast<const fw::Error&>(e));
    }
}

}  // namespace avs
