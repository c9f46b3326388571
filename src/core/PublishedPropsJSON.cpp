/*
 * Turns the published properties of an object into JSON text and sets them again from such text,
 * driven by the run-time type information of its class. For writing, PublishedObjectToJSON asks
 * PropValueText for the text of each readable, stored property, and PropValueText calls it back
 * for nested objects and collection items. An empty value text means that the member is left out,
 * and an object without members adds nothing at all. For reading, JSONToPublishedProps looks up a
 * member for each writable, stored property and converts it by the property's kind, with
 * OrdinalInRange and the floating-point limit rejecting numbers that do not fit. Reading handles
 * simple values, not nested objects or lists.
 */
#include "core/PublishedPropsJSON.h"

#include "core/JSONObject.h"
#include "core/JSONView.h"
#include "core/USFormat.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypInfo.h"
#include "platform/rtl/Unicode.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tarvik {

namespace {

// Set by ObjectToJSON: enumerations at their first value are left out and the floating-point
// threshold is tighter. Outside the bits of TJSONOption.
constexpr TJSONOptions ObjectTextMode = 0x80;

// ASCII letters, digits and underscore, not starting with a digit: Font_1 passes, 1st and the
// empty string do not.
bool IsIdentifier(std::string_view s) {
    if (s.empty()) return false;
    auto start = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!start(s[0])) return false;
    for (char c : s)
        if (!start(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

// A number read for an ordinal property must be a value of its type: stored as it is, an
// enumeration value without a name, a set element past the last or a truncated integer would
// be written back as text that no longer reads.
int64_t OrdinalInRange(const TPropInfo& prop, std::string_view name, int64_t value) {
    // These limits stand for a signed 32-bit property, which is also what a missing type
    // description is taken for.
    int64_t lo = INT32_MIN, hi = INT32_MAX;
    const TTypeInfo* type = prop.PropType;
    switch (prop.Kind) {
        case TTypeKind::tkChar: lo = 0, hi = 0xFF; break;
        case TTypeKind::tkWChar: lo = 0, hi = 0xFFFF; break;
        case TTypeKind::tkInt64: lo = INT64_MIN, hi = INT64_MAX; break;
        case TTypeKind::tkSet:
            // One bit per element: three names allow 0 to 7. From 63 names on the shift would
            // leave the range of a signed 64-bit value, so any non-negative number passes, as it
            // does when the names are unknown.
            lo = 0;
            hi = type && type->CompType && !type->CompType->EnumNames.empty() && type->CompType->EnumNames.size() < 63
                     ? (int64_t(1) << type->CompType->EnumNames.size()) - 1
                     : INT64_MAX;
            break;
        case TTypeKind::tkEnumeration:
            // Three names allow 0 to 2. An enumeration without a name list falls through and is
            // limited by its storage size instead.
            if (type && !type->EnumNames.empty()) {
                lo = 0, hi = int64_t(type->EnumNames.size()) - 1;
                break;
            }
            [[fallthrough]];
        default:
            switch (type ? type->OrdType : TOrdType::otSLong) {
                case TOrdType::otSByte: lo = INT8_MIN, hi = INT8_MAX; break;
                case TOrdType::otUByte: lo = 0, hi = UINT8_MAX; break;
                case TOrdType::otSWord: lo = INT16_MIN, hi = INT16_MAX; break;
                case TOrdType::otUWord: lo = 0, hi = UINT16_MAX; break;
                case TOrdType::otSLong: break;
                case TOrdType::otULong: lo = 0, hi = UINT32_MAX; break;
            }
    }
    if (value < lo || value > hi)
        throw EPropertyConvertError(Format("JSON member %s is out of the range of its type", name));
    return value;
}

std::string CharText(const TPropInfo& prop, int64_t code) {
    // The code of a wide character is one UTF-16 unit and becomes UTF-8; any other character is
    // passed on as its single byte.
    if (prop.Kind == TTypeKind::tkWChar) return Utf16ToUtf8(std::u16string(1, char16_t(code)));
    return std::string(1, char(code));
}

// The value text of one property; empty when the property is not written.
std::string PropValueText(TObject& obj, const TPropInfo& prop, TJSONOptions options, const std::string& innerIndent) {
    // With blanks included, zero, false and empty values are written too. Otherwise they yield an
    // empty text, which the caller takes as leave this member out.
    const bool blanks = HasJSONOption(options, joIncludeBlanks);
    const bool human = HasJSONOption(options, joHumanReadable);
    switch (prop.Kind) {
        case TTypeKind::tkInteger:
        case TTypeKind::tkInt64: {
            const int64_t v = GetOrdProp(obj, prop);
            return v != 0 || blanks ? IntToStr(v) : std::string();
        }
        case TTypeKind::tkChar:
        case TTypeKind::tkWChar: {
            const int64_t v = GetOrdProp(obj, prop);
            if (v == 0 && !blanks) return std::string();
            if (HasJSONOption(options, joCharAsOrdinal)) return IntToStr(v);
            // Code 0 is written as an empty string, which the reader turns back into code 0.
            return v == 0 ? "\"\"" : QuoteJSONString(CharText(prop, v));
        }
        case TTypeKind::tkBool: {
            const bool v = GetOrdProp(obj, prop) != 0;
            return v ? "true" : blanks ? "false" : std::string();
        }
        case TTypeKind::tkEnumeration:
            // Outside ObjectTextMode the first value is written even without blanks, unlike the
            // zero of an integer.
            if ((options & ObjectTextMode) && GetOrdProp(obj, prop) <= 0) return std::string();
            return QuoteJSONString(GetEnumProp(obj, prop));
        case TTypeKind::tkFloat: {
            const double v = double(GetFloatProp(obj, prop));
            // A value that is no number is written as null, never as a made-up 0.
            if (!std::isfinite(v)) return "null";
            // Smaller magnitudes count as zero: 1e-13 is written in ObjectTextMode, but is left
            // out or becomes 0 otherwise.
            if (std::fabs(v) > ((options & ObjectTextMode) ? 1e-14 : 1e-12)) return USFloatToStr(v);
            return blanks ? "0" : std::string();
        }
        case TTypeKind::tkString:
        case TTypeKind::tkLString:
        case TTypeKind::tkWString:
        case TTypeKind::tkUString: {
            const std::string v = GetStrProp(obj, prop);
            return !v.empty() || blanks ? QuoteJSONString(v) : std::string();
        }
        case TTypeKind::tkSet: {
            const int64_t bits = GetOrdProp(obj, prop);
            return bits != 0 || blanks ? QuoteJSONString(GetSetProp(obj, prop, true)) : std::string();
        }
        case TTypeKind::tkClass: {
            // References are followed without a record of the objects visited, so the stored
            // properties must not lead back to an object that is still being written.
            TObject* value = GetObjectProp(obj, prop);
            if (!value) return std::string();
            // String lists are tested first and become an array of strings. An empty one gives []
            // when blanks are included, while an empty collection is left out in either case.
            if (auto* strings = dynamic_cast<TStrings*>(value)) {
                if (strings->Count() == 0 && !blanks) return std::string();
                std::string v = "[";
                for (int i = 0; i < strings->Count(); ++i) v += (i ? "," : "") + QuoteJSONString((*strings)[i]);
                return v + "]";
            }
            if (const TCollectionAccess* items = GetClassInfo(*value).Collection()) {
                const int n = items->Count(*value);
                if (n == 0) return std::string();
                std::string v = "[";
                for (int i = 0; i < n; ++i) {
                    if (i) v += ",";
                    // Each item starts on its own line, since the item's text brings its own
                    // indent but no line break before it.
                    if (human) v += "\r\n";
                    std::string item;
                    PublishedObjectToJSON(*items->Item(*value, i), options, innerIndent, item);
                    // An item without a written property is still an item.
                    v += item.empty() ? "{}" : item;
                }
                return v + "]";
            }
            std::string nested;
            PublishedObjectToJSON(*value, options, innerIndent, nested);
            // The object's text begins with its indent, so in readable form the brace goes on the
            // line below the member name. An empty text must stay empty for the member to be left
            // out.
            if (!nested.empty() && human) nested.insert(0, "\r\n");
            return nested;
        }
        default:
            return std::string();
    }
}

}  // namespace

std::string QuoteJSONString(std::string_view s) {
    // The JSON writer does the quoting and escaping, so names and values follow the same rules.
    TJSON json;
    json.WriteString(s);
    return json.Text();
}

std::string QuoteJSONName(std::string_view s) { return IsIdentifier(s) ? std::string(s) : QuoteJSONString(s); }

// Appends to text and does not clear it. When no property gives a value, text is left as it was,
// without even a pair of braces.
void PublishedObjectToJSON(TObject& obj, TJSONOptions options, const std::string& indent, std::string& text) {
    const bool human = HasJSONOption(options, joHumanReadable);
    const std::string inner = human ? indent + "  " : indent;
    std::string members;
    // Tells whether a comma is due; it cannot depend on the property's index, since skipped
    // properties would leave stray commas. Still true after the loop, it means that nothing was
    // written.
    bool first = true;
    for (const TPropInfo* prop : GetClassInfo(obj).Properties()) {
        if (!prop->IsReadable() || !prop->IsStored(obj)) continue;
        const std::string v = PropValueText(obj, *prop, options, inner);
        if (v.empty()) continue;
        if (!first) members += human ? ",\r\n" : ",";
        first = false;
        if (human) members += inner;
        members += HasJSONOption(options, joUnquotedNames) ? QuoteJSONName(prop->Name) : QuoteJSONString(prop->Name);
        members += ':';
        members += v;
    }
    if (first) return;
    if (human)
        text += indent + "{\r\n" + members + "\r\n" + indent + "}";
    else
        text += "{" + members + "}";
}

std::string ObjectToJSON(TObject& Obj, bool Readable, const std::string& Indent) {
    std::string text;
    // joUnquotedNames is not among the options, so names are quoted here even in readable form.
    // Without Readable the Indent has no effect.
    const TJSONOptions options = TJSONOptions(ObjectTextMode | (Readable ? JSONOptionBit(joHumanReadable) : 0));
    PublishedObjectToJSON(Obj, options, Indent, text);
    return text;
}

void PublishedPropsToJSON(TObject& obj, TJSONOptions options, std::string& text) {
    // An object with nothing to write gives an empty text, not {}. JSONToPublishedProps has to
    // cope with either form.
    text.clear();
    PublishedObjectToJSON(obj, options, std::string(), text);
}

std::string PublishedPropsToJSON(TObject& obj, TJSONOptions options) {
    std::string text;
    PublishedPropsToJSON(obj, options, text);
    return text;
}

void JSONToPublishedProps(TObject& obj, std::string_view text) {
    // Read once and thrown away: read in place, no nodes built.
    const TJSONDocument document(text);
    const TJSONView doc = document.Root();
    // A text without a recognisable value changes nothing, while one holding another kind of
    // value, such as an array, raises an exception.
    if (doc.JSONType() == TJSONObject::jtUnknown) return;
    if (doc.JSONType() != TJSONObject::jtObject) throw EPropertyConvertError("JSON text is not an object");
    // The walk follows the properties, not the members, so members that match no property are
    // ignored. Values are set one by one: when one raises an exception, those set before it stay.
    for (const TPropInfo* prop : GetClassInfo(obj).Properties()) {
        if (!prop->IsWritable() || !prop->IsStored(obj)) continue;
        const TJSONView m = doc.Member(prop->Name);
        // A missing or null member leaves the property's present value. As the writer omits zeros
        // and empty texts, an exact copy needs a target that still has those defaults.
        if (!m || m.IsNull()) continue;
        const bool number = m.JSONType() == TJSONObject::jtNumber;
        const bool string = m.JSONType() == TJSONObject::jtString;
        const bool keyword = m.JSONType() == TJSONObject::jtKeyword;
        const std::string_view name = prop->Name;
        // A member of a type that its property's kind does not take is passed over without an
        // error, such as a number for a string property.
        switch (prop->Kind) {
            case TTypeKind::tkInteger:
                // Signed 32-bit values keep the JSON reader's own range check; unsigned ones
                // reach up to 2^32 - 1 (colours of the system palette among them).
                if (number)
                    SetOrdProp(obj, *prop,
                               OrdinalInRange(*prop, name,
                                              prop->PropType && prop->PropType->OrdType == TOrdType::otULong
                                                  ? m.GetInt64()
                                                  : m.GetInteger()));
                break;
            case TTypeKind::tkInt64:
                if (number) SetOrdProp(obj, *prop, m.GetInt64());
                break;
            case TTypeKind::tkChar:
            case TTypeKind::tkWChar:
                if (number) {
                    SetOrdProp(obj, *prop, OrdinalInRange(*prop, name, m.GetInteger()));
                } else if (string) {
                    const std::string s = m.Value().GetUTF8Text();
                    int64_t code = 0;
                    // Only the first unit of the text counts: a UTF-16 unit for a wide character,
                    // a byte otherwise. The Byte cast keeps values from 0x80 up from turning
                    // negative where char is signed.
                    if (!s.empty()) code = prop->Kind == TTypeKind::tkWChar ? int64_t(Utf8ToUtf16(s)[0]) : int64_t(Byte(s[0]));
                    SetOrdProp(obj, *prop, code);
                }
                break;
            case TTypeKind::tkEnumeration:
            case TTypeKind::tkBool:
                // Three forms are taken: a number as the ordinal value, a keyword as 1 for true
                // and 0 otherwise, and a string as the name of the value. The range check applies
                // to enumerations; a number for a Boolean is stored without it.
                if (number)
                    SetOrdProp(obj, *prop,
                               prop->Kind == TTypeKind::tkBool ? m.GetInteger()
                                                               : OrdinalInRange(*prop, name, m.GetInteger()));
                else if (keyword)
                    SetOrdProp(obj, *prop, m.Value().GetInt64() == 1 ? 1 : 0);
                else if (string)
                    SetEnumProp(obj, *prop, m.Value().GetUTF8Text());
                break;
            case TTypeKind::tkFloat:
                if (number) {
                    // A number beyond a double (read as infinite) or, for a single, beyond a
                    // single has no value of the property's type.
                    const double v = m.Value().GetDouble();
                    const double limit = prop->PropType && prop->PropType->FloatType == TFloatType::ftSingle
                                             ? double(std::numeric_limits<float>::max())
                                             : std::numeric_limits<double>::max();
                    // Written as a negated <= so that a value that is no number fails as well. For
                    // a single, 1e39 is rejected because the largest one is about 3.4e38.
                    if (!(std::fabs(v) <= limit))
                        throw EPropertyConvertError(Format("JSON member %s is out of the range of its type", name));
                    SetFloatProp(obj, *prop, v);
                }
                break;
            case TTypeKind::tkString:
            case TTypeKind::tkLString:
            case TTypeKind::tkWString:
            case TTypeKind::tkUString:
                if (string) SetStrProp(obj, *prop, m.Value().GetUTF8Text());
                break;
            case TTypeKind::tkSet:
                // A number is the bit mask of the elements, checked against their count; a string
                // lists them by name, as the writer does.
                if (number)
                    SetOrdProp(obj, *prop, OrdinalInRange(*prop, name, m.GetInt64()));
                else if (string)
                    SetSetProp(obj, *prop, m.Value().GetUTF8Text());
                break;
            // Class properties end here: the objects, string lists and collections of the target
            // stay as they are.
            default:
                break;
        }
    }
}

}  // namespace tarvik
