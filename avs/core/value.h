// Script values and the engine's error type. No Qt, no I/O.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"

namespace avs {

class Clip;
using PClip = std::shared_ptr<Clip>;

// Every failure inside the engine is an avs::Error whose text is what the user sees.
// The evaluator appends the script location " (<file>, line <n>, column <c>)" to errors
// raised while evaluating a statement (fw::Error::AtPlace, so a kind stays); functions throw
// the bare text. The engine's own script errors are texts (fw::ErrorKind::Text), their
// English fixed; the sources and the WAV output throw kinds (base/error.h).
class Error : public fw::Error {
public:
    using fw::Error::Error;
    Error(const fw::Error& e) : fw::Error(e) {}
    // A kind said by the function `speaker`: "<speaker>: <the kind's text>".
    Error(const std::string& speaker, fw::ErrorKind kind, std::vector<fw::Error::Value> values)
        : fw::Error(fw::Error(kind, std::move(values)).Spoken(speaker))
    {
    }
};

// A script value. Ints are signed 32-bit and floats doubles, as in the script language.
class Value {
public:
    enum class Type : char {
        Void = 'v', Clip = 'c', Bool = 'b', Int = 'i', Float = 'f', String = 's', Array = 'a'
    };

    Value() = default;
    Value(PClip c) : v_(std::move(c)) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(i) {}
    Value(double f) : v_(f) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::vector<Value> a) : v_(std::move(a)) {}

    Type type() const;
    bool isVoid() const { return v_.index() == 0; }
    bool isClip() const { return v_.index() == 1; }
    bool isBool() const { return v_.index() == 2; }
    bool isInt() const { return v_.index() == 3; }
    bool isFloat() const { return v_.index() == 4; }  // a float proper, not an int
    bool isNumber() const { return isInt() || isFloat(); }
    bool isString() const { return v_.index() == 5; }
    bool isArray() const { return v_.index() == 6; }

    // Accessors throw avs::Error on a type mismatch; asFloat accepts an int.
    const PClip& asClip() const;
    bool asBool() const;
    int asInt() const;
    double asFloat() const;
    const std::string& asString() const;
    const std::vector<Value>& asArray() const;

private:
    std::variant<std::monostate, PClip, bool, int, double, std::string, std::vector<Value>> v_;
};

}  // namespace avs
