/*
 * Converts a variant's value to the type a caller asks for, and moves values between variants and
 * published properties. Each conversion switches on the stored kind; text is tried with one parser
 * after another, and ConvertError raises when none accepts it. The property functions choose a
 * getter or setter by the property's kind and rely on these conversions for the value they write.
 */
#include "platform/rtl/Variants.h"

#include "platform/rtl/TypInfo.h"

#include <charconv>
#include <cmath>

namespace tarvik {

namespace variants_detail {

// General format with up to 15 significant digits and "." whatever the locale.
std::string DoubleText(double v) {
    // NaN and infinities get fixed upper-case words in place of the lower-case ones std::to_chars
    // writes; ParseDouble reads them back.
    if (std::isnan(v))
        return "NAN";
    if (std::isinf(v))
        return v < 0 ? "-INF" : "INF";
    char buf[64];
    // Fifteen digits hide binary rounding noise, so 0.1 + 0.2 reads "0.3"; the text therefore does
    // not restore every double exactly.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
}

// Succeeds only when the whole trimmed text is a number: "12abc", blank text and out-of-range
// values such as "1e999" return false. Use v only after true, since a partly parsed text may
// already have changed it.
bool ParseDouble(std::string_view s, double& v) {
    std::string t = Trim(s);
    std::string_view p = t;
    // std::from_chars does not accept a leading plus sign.
    if (!p.empty() && p.front() == '+')
        p.remove_prefix(1);
    if (p.empty())
        return false;
    auto r = std::from_chars(p.data(), p.data() + p.size(), v);
    return r.ec == std::errc() && r.ptr == p.data() + p.size();
}

// 2.5 gives 2 and 3.5 gives 4.
int64_t RoundHalfEven(double v) {
    double r = std::nearbyint(v);  // the default rounding mode is to nearest, ties to even
    // Written as a negated range so that NaN, for which every comparison is false, raises too. The
    // upper bound is exclusive because 2^63 is a double but does not fit int64_t, while -2^63
    // does.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        throw EVariantError(Format("Could not convert variant of type (Double) into type (Int64)"));
    return static_cast<int64_t>(r);
}

// "True" or "False" in any case, blanks around allowed.
bool ParseBoolean(std::string_view s, bool& v) {
    const std::string t = Trim(s);
    if (SameText(t, "True"))
        v = true;
    else if (SameText(t, "False"))
        v = false;
    else
        return false;
    return true;
}

}  // namespace variants_detail

const char* VarTypeName(TVarType type) {
    switch (type) {
        case TVarType::varEmpty: return "Empty";
        case TVarType::varNull: return "Null";
        case TVarType::varBoolean: return "Boolean";
        case TVarType::varInt64: return "Int64";
        case TVarType::varDouble: return "Double";
        case TVarType::varString: return "String";
    }
    return "Unknown";
}

// Never returns, which is why the Null cases in the conversions need no break before the next
// label.
void Variant::ConvertError(const char* target) const {
    throw EVariantError(Format("Could not convert variant of type (%s) into type (%s)", VarTypeName(VarType()), target));
}

bool Variant::AsBoolean() const {
    switch (VarType()) {
        case TVarType::varEmpty: return false;
        case TVarType::varNull: ConvertError("Boolean");
        case TVarType::varBoolean: return std::get<bool>(FValue);
        case TVarType::varInt64: return std::get<int64_t>(FValue) != 0;
        case TVarType::varDouble: return std::get<double>(FValue) != 0;
        case TVarType::varString: {
            const std::string& s = std::get<std::string>(FValue);
            bool b;
            // The words come first, then any number: "false" and "0.0" give false, "2" gives true.
            if (variants_detail::ParseBoolean(s, b))
                return b;
            double d;
            if (variants_detail::ParseDouble(s, d))
                return d != 0;
            ConvertError("Boolean");
        }
    }
    return false;
}

int64_t Variant::AsInt64() const {
    switch (VarType()) {
        case TVarType::varEmpty: return 0;
        case TVarType::varNull: ConvertError("Int64");
        case TVarType::varBoolean: return std::get<bool>(FValue) ? -1 : 0;
        case TVarType::varInt64: return std::get<int64_t>(FValue);
        case TVarType::varDouble: return variants_detail::RoundHalfEven(std::get<double>(FValue));
        case TVarType::varString: {
            const std::string& s = std::get<std::string>(FValue);
            int64_t v;
            // Whole numbers are tried before floats to keep every digit: 9007199254740993 read as
            // a double would end in 2. Text such as "2.5" falls through to the double parser and
            // is rounded like a stored double.
            if (TryStrToInt64(s, v))
                return v;
            double d;
            if (variants_detail::ParseDouble(s, d))
                return variants_detail::RoundHalfEven(d);
            bool b;
            if (variants_detail::ParseBoolean(s, b))
                return b ? -1 : 0;
            ConvertError("Int64");
        }
    }
    return 0;
}

int32_t Variant::AsInteger() const {
    // Goes through the 64-bit conversion, so its errors name Int64; only a value such as
    // 3000000000, which fits 64 bits but not 32, is reported as Integer.
    int64_t v = AsInt64();
    if (v < INT32_MIN || v > INT32_MAX)
        ConvertError("Integer");
    return static_cast<int32_t>(v);
}

double Variant::AsDouble() const {
    switch (VarType()) {
        case TVarType::varEmpty: return 0;
        case TVarType::varNull: ConvertError("Double");
        case TVarType::varBoolean: return std::get<bool>(FValue) ? -1 : 0;
        // Magnitudes above 2^53 may be rounded to the nearest double.
        case TVarType::varInt64: return static_cast<double>(std::get<int64_t>(FValue));
        case TVarType::varDouble: return std::get<double>(FValue);
        case TVarType::varString: {
            const std::string& s = std::get<std::string>(FValue);
            double d;
            if (variants_detail::ParseDouble(s, d))
                return d;
            bool b;
            if (variants_detail::ParseBoolean(s, b))
                return b ? -1 : 0;
            ConvertError("Double");
        }
    }
    return 0;
}

std::string Variant::AsString() const {
    switch (VarType()) {
        case TVarType::varEmpty: return {};
        case TVarType::varNull: ConvertError("String");
        case TVarType::varBoolean: return std::get<bool>(FValue) ? "True" : "False";
        case TVarType::varInt64: return IntToStr(std::get<int64_t>(FValue));
        case TVarType::varDouble: return variants_detail::DoubleText(std::get<double>(FValue));
        case TVarType::varString: return std::get<std::string>(FValue);
    }
    return {};
}

// Int64 1 equals Double 1.0, but Boolean True does not equal Int64 -1, because other mixed kinds
// are unequal. Two Int64 values are compared exactly; only a mixed pair goes through double and
// its rounding. NaN is unequal even to itself.
bool operator==(const Variant& a, const Variant& b) {
    TVarType ta = a.VarType();
    TVarType tb = b.VarType();
    bool numA = ta == TVarType::varInt64 || ta == TVarType::varDouble;
    bool numB = tb == TVarType::varInt64 || tb == TVarType::varDouble;
    if (numA && numB && ta != tb)
        return a.AsDouble() == b.AsDouble();
    return a.FValue == b.FValue;
}

std::string VarToStr(const Variant& v) { return v.IsNull() ? std::string() : v.AsString(); }

Variant GetPropValue(TObject& obj, const TPropInfo& prop) {
    switch (prop.Kind) {
        case TTypeKind::tkBool:
            // The comparison yields a bool, so the variant is of Boolean kind rather than Int64.
            return GetOrdProp(obj, prop) != 0;
        case TTypeKind::tkEnumeration:
            return GetEnumProp(obj, prop);
        case TTypeKind::tkSet:
            return GetSetProp(obj, prop);
        case TTypeKind::tkInteger:
        case TTypeKind::tkChar:
        case TTypeKind::tkWChar:
        case TTypeKind::tkInt64:
            // Character properties come back as their ordinal, not as text.
            return static_cast<long long>(GetOrdProp(obj, prop));
        case TTypeKind::tkFloat:
            return static_cast<double>(GetFloatProp(obj, prop));
        case TTypeKind::tkString:
        case TTypeKind::tkLString:
        case TTypeKind::tkWString:
        case TTypeKind::tkUString:
            return GetStrProp(obj, prop);
        default:
            throw EPropertyError(Format("Property %s has no simple value", prop.Name));
    }
}

// The value is converted before the setter is called, so a failed conversion leaves the property
// as it was. Null raises for every simple kind except text, where VarToStr turns it into ""; an
// unassigned value writes 0, False or "".
void SetPropValue(TObject& obj, const TPropInfo& prop, const Variant& value) {
    switch (prop.Kind) {
        case TTypeKind::tkBool:
            // True is written as ordinal 1 here, whereas the same variant assigned to an integer
            // property writes -1.
            SetOrdProp(obj, prop, value.AsBoolean() ? 1 : 0);
            break;
        case TTypeKind::tkEnumeration:
            // Text goes to the name setter even if it holds digits; other kinds are taken as the
            // ordinal, so 1.5 is rounded to 2.
            if (value.VarType() == TVarType::varString)
                SetEnumProp(obj, prop, value.AsString());
            else
                SetOrdProp(obj, prop, value.AsInt64());
            break;
        case TTypeKind::tkSet:
            if (value.VarType() == TVarType::varString)
                SetSetProp(obj, prop, value.AsString());
            else
                SetOrdProp(obj, prop, value.AsInt64());
            break;
        case TTypeKind::tkInteger:
        case TTypeKind::tkChar:
        case TTypeKind::tkWChar:
        case TTypeKind::tkInt64:
            SetOrdProp(obj, prop, value.AsInt64());
            break;
        case TTypeKind::tkFloat:
            SetFloatProp(obj, prop, value.AsDouble());
            break;
        case TTypeKind::tkString:
        case TTypeKind::tkLString:
        case TTypeKind::tkWString:
        case TTypeKind::tkUString:
            SetStrProp(obj, prop, VarToStr(value));
            break;
        default:
            throw EPropertyError(Format("Property %s has no simple value", prop.Name));
    }
}

}  // namespace tarvik
