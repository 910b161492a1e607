/*
 * Reads the variant inside a Value: its index gives the type, and each accessor checks that type
 * first, so a mismatch throws Error instead of std::bad_variant_access.
 */
#include "avs/core/value.h"

namespace avs {

Value::Type Value::type() const
{
    // Must keep the order of the alternatives of v_: an int has index 3, and types[3] is
    // Type::Int.
    static constexpr Type types[] = {Type::Void, Type::Clip, Type::Bool, Type::Int,
                                     Type::Float, Type::String, Type::Array};
    return types[v_.index()];
}

const PClip& Value::asClip() const
{
    if (!isClip()) throw Error("Value is not a clip");
    return std::get<PClip>(v_);
}

bool Value::asBool() const
{
    if (!isBool()) throw Error("Value is not a bool");
    return std::get<bool>(v_);
}

int Value::asInt() const
{
    if (!isInt()) throw Error("Value is not an int");
    return std::get<int>(v_);
}

double Value::asFloat() const
{
    // Tested before the float check, which an int would fail.
    if (isInt()) return std::get<int>(v_);
    if (!isFloat()) throw Error("Value is not a float");
    return std::get<double>(v_);
}

const std::string& Value::asString() const
{
    if (!isString()) throw Error("Value is not a string");
    return std::get<std::string>(v_);
}

const std::vector<Value>& Value::asArray() const
{
    if (!isArray()) throw Error("Value is not an array");
    return std::get<std::vector<Value>>(v_);
}

}  // namespace avs
