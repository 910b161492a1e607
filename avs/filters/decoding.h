// The decoding library (decode/) as the sources in avs/ use it. Its failures become the
// engine's: a script sees an avs::Error whatever failed, with decode/'s text kept.
#pragma once

#include <string>
#include <utility>

#include "avs/core/value.h"
#include "decode/error.h"
#include "decode/ffms_handles.h"
#include "decode/libav_loader.h"

namespace avs {

using fw::decode::FfmsApi;
using fw::decode::FfmsAudioPtr;
using fw::decode::FfmsError;
using fw::decode::FfmsIndexPtr;
using fw::decode::FfmsVideoPtr;
using fw::decode::LibavApi;
using fw::decode::Quoted;

// The loaded libraries (decode/ffms_loader.h, decode/libav_loader.h). Throw avs::Error with
// the loader's text ("FFMS2 cannot be loaded: <reason>") where the loader fails.
const FfmsApi& Ffms();
const LibavApi& Libav();

// What `f` returns; a decode::Error it throws becomes avs::Error "<function>: <its text>",
// e.g. "AviSource: cannot open \"/films/a.mkv\": <reason>". Anything else passes unchanged.
template <class F>
decltype(auto) Decoding(const std::string& function, F&& f)
{
    try {
        return std::forward<F>(f)();
    } catch (const fw::decode::Error& e) {
        throw Error(e.Spoken(function));
    }
}

}  // namespace avs
