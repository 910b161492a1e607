// How decode/ fails. Its users put their own words before the text (the script engine the
// name of the script function), so the text stands alone: what went wrong, naming the file.
#pragma once

#include <stdexcept>
#include <string>

namespace fw::decode {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A progress receiver asked to stop (decode/progress.h).
class Cancelled : public Error {
public:
    using Error::Error;
};

}  // namespace fw::decode
