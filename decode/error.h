// How decode/ fails. Its users put their own words before the text (the script engine the
// name of the script function), so the text stands alone: what went wrong, naming the file.
#pragma once

#include <string>

#include "base/error.h"

namespace fw::decode {

// Thrown with a kind and its values (base/error.h), the path among them.
class Error : public fw::Error {
public:
    using fw::Error::Error;
    Error(const fw::Error& e) : fw::Error(e) {}
};

// A progress receiver asked to stop (decode/progress.h).
class Cancelled : public Error {
public:
    using Error::Error;
};

}  // namespace fw::decode
