// Script values and the engine's error type. No Qt, no I/O.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace avs {

class Clip;
using PClip = std::shared_ptr<Clip>;

// Every failure inside the engine is an avs::Error whose text is what the user sees.
// The evaluator appends the script location " (<file>, line <n>, column <c>)" to errors
// raised while evaluating a statement; functions throw the bare text.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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
