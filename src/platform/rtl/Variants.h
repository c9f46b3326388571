// A value of one of a few kinds, with the original library's conversions between them: what
// generic code (property access by name, field values, scripts) passes around.
#pragma once

#include "platform/rtl/SysUtils.h"

#include <cstdint>
#include <string>
#include <variant>

namespace tarvik {

class TObject;
class TPropInfo;

enum class TVarType { varEmpty, varNull, varBoolean, varInt64, varDouble, varString };

// "Could not convert variant of type (Null) into type (Int64)".
TARVIK_EXCEPTION_CLASS(EVariantError, Exception)

class Variant {
public:
    struct TNullValue {
        friend bool operator==(TNullValue, TNullValue) { return true; }
    };

    // Unassigned.
    Variant() = default;
    static Variant Null() {
        Variant v;
        v.FValue = TNullValue{};
        return v;
    }
    Variant(bool v) : FValue(v) {}
    Variant(int v) : FValue(static_cast<int64_t>(v)) {}
    Variant(unsigned v) : FValue(static_cast<int64_t>(v)) {}
    Variant(long v) : FValue(static_cast<int64_t>(v)) {}
    Variant(long long v) : FValue(static_cast<int64_t>(v)) {}
    Variant(unsigned long v) : FValue(static_cast<int64_t>(v)) {}
    Variant(double v) : FValue(v) {}
    Variant(const char* v) : FValue(std::string(v ? v : "")) {}
    Variant(std::string v) : FValue(std::move(v)) {}
    Variant(std::string_view v) : FValue(std::string(v)) {}

    TVarType VarType() const { return static_cast<TVarType>(FValue.index()); }
    bool IsEmpty() const { return VarType() == TVarType::varEmpty; }
    bool IsNull() const { return VarType() == TVarType::varNull; }

    // Conversions. Unassigned converts to 0, "" and False; Null raises EVariantError.
    // Booleans are -1 and 0 as numbers and "True"/"False" as text; floats become integers by
    // rounding half to even; text is parsed with "." as decimal separator and raises
    // EVariantError when it is not a number or Boolean.
    bool AsBoolean() const;
    int64_t AsInt64() const;
    int32_t AsInteger() const;  // raises EVariantError outside the 32-bit range
    double AsDouble() const;
    std::string AsString() const;

    // Same kind and value; numbers of the two numeric kinds compare by value.
    friend bool operator==(const Variant& a, const Variant& b);

    const std::variant<std::monostate, TNullValue, bool, int64_t, double, std::string>& Value() const {
        return FValue;
    }

private:
    [[noreturn]] void ConvertError(const char* target) const;
    std::variant<std::monostate, TNullValue, bool, int64_t, double, std::string> FValue;
};

const char* VarTypeName(TVarType type);
// Null and unassigned give "".
std::string VarToStr(const Variant& v);

// A published property's value as a variant: ordinals and Int64 as integers (Booleans as
// Booleans), enumerations and sets as their names ("a,b" for sets), floats as doubles, text as
// text; objects and events raise EPropertyError.
Variant GetPropValue(TObject& obj, const TPropInfo& prop);
// Sets a published property from a variant with the conversions above; enumerations and sets
// also take their names.
void SetPropValue(TObject& obj, const TPropInfo& prop, const Variant& value);

}  // namespace tarvik
