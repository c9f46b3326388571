/*
 * Turns objects into a tagged binary stream and back, driven by the property descriptions of their
 * classes. TWriter emits name/value pairs and flattens sub-objects into dotted names; TReader
 * follows those names back to the sub-object and sets the value there. Lists end with a zero byte,
 * where otherwise a tag or a name length would stand. The writer keeps its name prefix in
 * FPropPath, the reader its pending name in FPropName and its nesting in FDepth. The reader peeks
 * and rewinds, so its stream must be seekable. EInvalidImage means a broken byte structure and
 * ends reading; errors of a single property can be skipped through OnError.
 */
#include "platform/rtl/ComponentStream.h"

#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/Unicode.h"

#include <cmath>
#include <cstring>

namespace tarvik {

namespace component_stream_detail {

// Four plain characters with no terminating zero, so they are written and compared by a fixed
// length of 4 and must not be treated as a C string.
constexpr char kSignature[4] = {'T', 'P', 'F', '0'};
// Nested lists, collections and objects deeper than this are taken for a corrupt stream: a
// real one nests a few levels, and unbounded recursion would exhaust the stack.
constexpr int kMaxDepth = 200;

bool IsAscii(std::string_view s) {
    // The bytes are taken as unsigned: where char is signed, a byte such as 0xC3 would be negative
    // and pass the comparison as if it were ASCII.
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

const char* TagName(TValueType t) {
    // Indexed by the numeric tag, so the order must follow TValueType exactly: 0 is vaNull, 6 is
    // vaString, 21 is vaDouble. A new tag needs its name here together with a new kLastValueType,
    // or the lookup below runs past the table.
    static const char* const names[] = {
        "vaNull",  "vaList",   "vaInt8",   "vaInt16",  "vaInt32",      "vaExtended", "vaString",  "vaIdent",
        "vaFalse", "vaTrue",   "vaBinary", "vaSet",    "vaLString",    "vaNil",      "vaCollection",
        "vaSingle", "vaCurrency", "vaDate", "vaWString", "vaInt64",    "vaUTF8String", "vaDouble"};
    auto i = static_cast<unsigned>(t);
    return i <= static_cast<unsigned>(kLastValueType) ? names[i] : "an unknown tag";
}

// Reads a T from raw bytes by copying, so p needs no alignment; bytes + 8 of an extended float or
// a local byte buffer will do. The caller must have sizeof(T) bytes there.
template <typename T>
T LoadLE(const uint8_t* p) {
    T v{};
    std::memcpy(&v, p, sizeof v);  // the build targets little-endian machines only
    return v;
}

}  // namespace component_stream_detail


// ---------------------------------------------------------------------------------------------
// Extended floats

long double ExtendedToLongDouble(const uint8_t bytes[10]) {
    // Bytes 0 to 7 hold the mantissa, whose top bit is the explicit integer bit; bytes 8 and 9
    // hold the sign in bit 15 and the exponent, biased by 16383, below it.
    uint64_t mant = component_stream_detail::LoadLE<uint64_t>(bytes);
    uint16_t se = component_stream_detail::LoadLE<uint16_t>(bytes + 8);
    bool negative = (se & 0x8000) != 0;
    int exp = se & 0x7FFF;
    long double v;
    if (exp == 0x7FFF) {
        // Infinity has only the integer bit set; anything more is a NaN.
        v = (mant << 1) == 0 ? HUGE_VALL : std::nanl("");
    } else if (exp == 0) {
        // Zero and denormals: field 0 scales like field 1, hence 1 - 16383 and not 0 - 16383. The
        // extra 63 makes up for the mantissa being taken as a whole number instead of one integer
        // bit and 63 fraction bits.
        v = std::ldexp(static_cast<long double>(mant), 1 - 16383 - 63);
    } else {
        // For 1.0 the field is 16383 and the mantissa 2^63, so the scale is 16383 - 16383 - 63 =
        // -63 and the result 2^63 * 2^-63 = 1.
        v = std::ldexp(static_cast<long double>(mant), exp - 16383 - 63);
    }
    // The sign is applied last and to every case, so negative zero and negative infinity survive
    // the round trip.
    return negative ? -v : v;
}

// The inverse of ExtendedToLongDouble. The sign comes from signbit, not from a comparison with 0,
// because -0.0 < 0 is false and the sign of a negative zero would be lost. Zero itself matches
// none of the branches and keeps a zero mantissa and exponent.
void LongDoubleToExtended(long double value, uint8_t bytes[10]) {
    uint64_t mant = 0;
    uint16_t se = std::signbit(value) ? 0x8000 : 0;
    if (std::isnan(value)) {
        se |= 0x7FFF;
        mant = 0xC000000000000000ull;
    } else if (std::isinf(value)) {
        se |= 0x7FFF;
        mant = 0x8000000000000000ull;
    } else if (value != 0) {
        long double a = std::fabs(value);
        int e = 0;
        long double m = std::frexp(a, &e);  // a = m * 2^e, 0.5 <= m < 1
        // frexp puts m in [0.5, 1), while the format wants [1, 2), so the exponent drops by one.
        // For 1.0, m is 0.5 and e is 1, which gives 1 - 1 + 16383 = 16383.
        int biased = e - 1 + 16383;
        if (biased >= 0x7FFF) {
            // Too large for the 15-bit exponent field: stored as infinity, because a larger
            // exponent would run into the sign bit.
            se |= 0x7FFF;
            mant = 0x8000000000000000ull;
        } else if (biased <= 0) {
            // Denormal: exponent field 0 stands for 2^(1-16383) with no integer bit.
            mant = static_cast<uint64_t>(std::ldexp(a, 16382 + 63));
        } else {
            se |= static_cast<uint16_t>(biased);
            // As m is at least 0.5 and below 1, the product lies in [2^63, 2^64): the integer bit
            // is set and the value still fits 64 bits. For 1.0 it is 0.5 * 2^64 = 2^63.
            mant = static_cast<uint64_t>(std::ldexp(m, 64));
        }
    }
    std::memcpy(bytes, &mant, 8);
    std::memcpy(bytes + 8, &se, 2);
}

// ---------------------------------------------------------------------------------------------
// Writer

void TWriter::WriteValue(TValueType value) {
    auto b = static_cast<uint8_t>(value);
    WriteBytes(&b, 1);
}

// Writes one length byte and then the characters, which limits a name to 255 bytes. An empty
// string is thus a single zero byte, the same byte that ends a list; WriteSet relies on this for
// its end mark.
void TWriter::WriteStr(std::string_view s) {
    if (s.size() > 255)
        throw EWriteError(Format("Name too long for the component stream (%d bytes): %s", s.size(), s.substr(0, 40)));
    auto len = static_cast<uint8_t>(s.size());
    WriteBytes(&len, 1);
    WriteBytes(s.data(), static_cast<int64_t>(s.size()));
}

// Picks the smallest tag that holds the value, so the tag says nothing about the property's
// declared type: 100 takes one byte after its tag, 300 takes two, 40000 takes four. ReadInteger
// accepts all four widths for this reason.
void TWriter::WriteInteger(int64_t value) {
    if (value >= -128 && value <= 127) {
        WriteValue(TValueType::vaInt8);
        auto v = static_cast<int8_t>(value);
        WriteBytes(&v, 1);
    } else if (value >= -32768 && value <= 32767) {
        WriteValue(TValueType::vaInt16);
        auto v = static_cast<int16_t>(value);
        WriteBytes(&v, 2);
    } else if (value >= INT32_MIN && value <= INT32_MAX) {
        WriteValue(TValueType::vaInt32);
        auto v = static_cast<int32_t>(value);
        WriteBytes(&v, 4);
    } else {
        WriteValue(TValueType::vaInt64);
        WriteBytes(&value, 8);
    }
}

void TWriter::WriteBoolean(bool value) { WriteValue(value ? TValueType::vaTrue : TValueType::vaFalse); }

// Converts to the 10-byte form first, since long double has different sizes and layouts on
// different platforms and its own bytes could not be exchanged.
void TWriter::WriteFloat(long double value) {
    uint8_t b[10];
    LongDoubleToExtended(value, b);
    WriteValue(TValueType::vaExtended);
    WriteBytes(b, 10);
}

void TWriter::WriteDouble(double value) {
    WriteValue(TValueType::vaDouble);
    WriteBytes(&value, 8);
}

void TWriter::WriteSingle(float value) {
    WriteValue(TValueType::vaSingle);
    WriteBytes(&value, 4);
}

void TWriter::WriteCurrency(double value) {
    // Currency is a 64-bit count of ten-thousandths: 12.5 is stored as 125000, and ReadFloat
    // divides by 10000 again. Rounding instead of truncating keeps a product just below a whole
    // number from losing one unit.
    auto scaled = static_cast<int64_t>(std::llround(value * 10000.0));
    WriteValue(TValueType::vaCurrency);
    WriteBytes(&scaled, 8);
}

void TWriter::WriteDate(TDateTime value) {
    WriteValue(TValueType::vaDate);
    WriteBytes(&value, 8);
}

void TWriter::WriteString(std::string_view value) {
    // Handled apart because the length comparison below is 0 < 0 for an empty text, which would
    // send it out as a wide string.
    if (value.empty()) {
        WriteValue(TValueType::vaString);
        WriteStr("");
        return;
    }
    std::u16string units = Utf8ToUtf16(value);
    // UTF-8 is chosen only when it takes fewer bytes than UTF-16. A two-byte letter alone is 2
    // against 2 and goes out wide; with an ASCII letter before it, it is 3 against 4 and stays
    // UTF-8. Pure ASCII always passes.
    if (value.size() < 2 * units.size()) {
        // vaString and vaLString carry no encoding, and ReadString converts them from the ANSI
        // code page. Only ASCII may therefore use them; other text needs the tag that names UTF-8.
        if (component_stream_detail::IsAscii(value)) {
            if (value.size() <= 255) {
                WriteValue(TValueType::vaString);
                WriteStr(value);
            } else {
                WriteValue(TValueType::vaLString);
                auto n = static_cast<int32_t>(value.size());
                WriteBytes(&n, 4);
                WriteBytes(value.data(), n);
            }
        } else {
            WriteValue(TValueType::vaUTF8String);
            auto n = static_cast<int32_t>(value.size());
            WriteBytes(&n, 4);
            WriteBytes(value.data(), n);
        }
        return;
    }
    WriteWideString(units);
}

void TWriter::WriteWideString(std::u16string_view value) {
    WriteValue(TValueType::vaWString);
    // The length counts UTF-16 units, not bytes or characters; the bytes that follow are twice as
    // many.
    auto n = static_cast<int32_t>(value.size());
    WriteBytes(&n, 4);
    WriteBytes(value.data(), static_cast<int64_t>(value.size()) * 2);
}

// Four names have tags of their own and are written as a single byte, whatever their letter case.
// ReadIdent turns the tags back into names, so an enumeration or Boolean value may take either
// path.
void TWriter::WriteIdent(std::string_view ident) {
    if (SameText(ident, "False"))
        WriteValue(TValueType::vaFalse);
    else if (SameText(ident, "True"))
        WriteValue(TValueType::vaTrue);
    else if (SameText(ident, "nil"))
        WriteValue(TValueType::vaNil);
    else if (SameText(ident, "Null"))
        WriteValue(TValueType::vaNull);
    else {
        WriteValue(TValueType::vaIdent);
        WriteStr(ident);
    }
}

// Writes a set as the names of its members, bit i standing for the name at index i, ended by an
// empty name. The value 5 has bits 0 and 2 and gives the first and third names. The loop stops at
// 64 because a shift by 64 is undefined for a 64-bit value.
void TWriter::WriteSet(const TTypeInfo& setType, uint64_t value) {
    WriteValue(TValueType::vaSet);
    if (const TTypeInfo* comp = setType.CompType)
        for (size_t i = 0; i < comp->EnumNames.size() && i < 64; ++i)
            if (value & (uint64_t{1} << i))
                WriteStr(comp->EnumNames[i]);
    WriteStr("");
}

void TWriter::WriteBinary(const void* data, int64_t size) {
    if (size > INT32_MAX)
        throw EWriteError("Binary value too large for the component stream");
    WriteValue(TValueType::vaBinary);
    auto n = static_cast<int32_t>(size);
    WriteBytes(&n, 4);
    WriteBytes(data, size);
}

// The 255-byte limit of WriteStr applies to the whole dotted path, not just to the last name.
void TWriter::WritePropName(std::string_view name) { WriteStr(FPropPath + std::string(name)); }

void TWriter::WriteSignature() { WriteBytes(component_stream_detail::kSignature, 4); }

void TWriter::WriteRootComponent(TObject& root, const std::string& name) {
    WriteSignature();
    WriteComponent(root, name);
}

// Order matters, because ReadRootComponent and ReadComponentBody expect class name, object name,
// properties and children in this sequence.
void TWriter::WriteComponent(TObject& obj, const std::string& name) {
    WriteStr(obj.ClassName());
    WriteStr(name);
    // Property names are relative to the component that holds them, so the prefix starts empty
    // here and the enclosing one is put back afterwards.
    std::string saved = std::move(FPropPath);
    FPropPath.clear();
    WriteProperties(obj);
    FPropPath = std::move(saved);
    // Closes the property list; the next one is the empty list of children, which the reader
    // expects even when there are none.
    WriteListEnd();
    WriteListEnd();  // no child components
}

// Writes the stored properties, then the data that has no property. A DefineProperties hook takes
// precedence: a TStrings descendant that has one gets no automatic Strings entry. The same hook
// runs when reading, where its DefineProperty calls reach TReader instead.
void TWriter::WriteProperties(TObject& obj) {
    const TClassInfo& ci = GetClassInfo(obj);
    for (const TPropInfo* prop : ci.Properties())
        if (prop->IsStored(obj))
            WriteProperty(obj, *prop);
    if (const auto* hook = ci.DefinePropertiesHook())
        (*hook)(obj, *this);
    else if (auto* strings = dynamic_cast<TStrings*>(&obj))
        WriteStringsProperty(*strings);
}

// Writes the lines as a list of text values under the name Strings, the form ReadStringsProperty
// takes. An empty list writes nothing, not even its name.
void TWriter::WriteStringsProperty(TStrings& strings) {
    if (strings.Count() == 0)
        return;
    WritePropName("Strings");
    WriteListBegin();
    for (int i = 0; i < strings.Count(); ++i)
        WriteString(strings[i]);
    WriteListEnd();
}

// Writes obj's properties into the list that is already open, each name prefixed with path; obj
// gets no tag or end mark of its own. A property Size of an object reached through Font becomes
// Font.Size, which ReadProperty splits at the dots.
void TWriter::WriteObjectProperties(TObject& obj, const std::string& path) {
    std::string saved = FPropPath;
    FPropPath = path;
    WriteProperties(obj);
    FPropPath = std::move(saved);
}

void TWriter::WriteProperty(TObject& obj, const TPropInfo& prop) {
    // Properties at their default are left out, so reading leaves whatever the object already has
    // for them.
    if (!prop.IsReadable() || IsDefaultPropValue(obj, prop))
        return;
    const TTypeInfo* type = prop.PropType;
    switch (prop.Kind) {
        case TTypeKind::tkInteger: {
            // 32-bit values travel as signed 32-bit integers, unsigned ones included.
            auto v = static_cast<int32_t>(prop.GetOrd(obj));
            std::string ident;
            WritePropName(prop.Name);
            if (type && type->IntToIdent(v, ident))
                WriteIdent(ident);
            else
                WriteInteger(v);
            break;
        }
        case TTypeKind::tkInt64:
            WritePropName(prop.Name);
            WriteInteger(prop.GetOrd(obj));
            break;
        case TTypeKind::tkChar: {
            char c = static_cast<char>(prop.GetOrd(obj));
            WritePropName(prop.Name);
            WriteValue(TValueType::vaString);
            // Written as one raw byte rather than through WriteString: a lone byte of 0x80 or more
            // is not valid UTF-8. The reader takes it back through ReadRawText, which does not
            // convert it either.
            WriteStr(std::string_view(&c, 1));
            break;
        }
        case TTypeKind::tkWChar: {
            char16_t c = static_cast<char16_t>(prop.GetOrd(obj));
            WritePropName(prop.Name);
            WriteString(Utf16ToUtf8(std::u16string_view(&c, 1)));
            break;
        }
        case TTypeKind::tkBool:
            WritePropName(prop.Name);
            WriteBoolean(prop.GetOrd(obj) != 0);
            break;
        case TTypeKind::tkEnumeration: {
            int64_t v = prop.GetOrd(obj);
            std::string name = type ? GetEnumName(*type, v) : std::string();
            WritePropName(prop.Name);
            if (name.empty())
                WriteInteger(v);  // a value without a name: kept, not lost
            else
                WriteIdent(name);
            break;
        }
        case TTypeKind::tkSet:
            WritePropName(prop.Name);
            WriteSet(*type, static_cast<uint64_t>(prop.GetOrd(obj)));
            break;
        case TTypeKind::tkFloat: {
            long double v = prop.GetFloat(obj);
            WritePropName(prop.Name);
            // Single, currency and date values keep formats of their own; every other float type
            // goes out as a 10-byte extended. ReadFloat decides by the tag and not by the
            // property, so the choice can change without harm to reading.
            switch (prop.FloatType()) {
                case TFloatType::ftSingle: WriteSingle(static_cast<float>(v)); break;
                case TFloatType::ftCurr: WriteCurrency(static_cast<double>(v)); break;
                case TFloatType::ftDateTime: WriteDate(static_cast<double>(v)); break;
                default: WriteFloat(v); break;
            }
            break;
        }
        case TTypeKind::tkString:
        case TTypeKind::tkLString:
        case TTypeKind::tkWString:
        case TTypeKind::tkUString:
            WritePropName(prop.Name);
            WriteString(prop.GetStr(obj));
            break;
        case TTypeKind::tkClass: {
            TObject* value = prop.GetObj(obj);
            // A null object leaves no entry at all; vaNil is not written for it.
            if (!value)
                break;
            // A collection is a value of its own and needs a name and a tag, whereas another
            // object only lends its name as a prefix to its properties.
            if (GetClassInfo(*value).Collection()) {
                // A collection's own published properties go first, under its path.
                WriteObjectProperties(*value, FPropPath + prop.Name + ".");
                WritePropName(prop.Name);
                WriteCollection(*value);
            } else {
                WriteObjectProperties(*value, FPropPath + prop.Name + ".");
            }
            break;
        }
        default:
            break;  // events and variants are not streamed
    }
}

// Writes the items in index order, each as a property list between a list tag and a zero byte, and
// one more zero byte to close the collection. Items carry no class name, as the reader creates
// them through the collection's Add.
void TWriter::WriteCollection(TObject& collection) {
    const TCollectionAccess* access = GetClassInfo(collection).Collection();
    WriteValue(TValueType::vaCollection);
    std::string saved = std::move(FPropPath);
    // Item properties are named relative to the item; with the outer prefix kept, the reader would
    // look for the collection's path inside the item.
    FPropPath.clear();
    int n = access ? access->Count(collection) : 0;
    for (int i = 0; i < n; ++i) {
        WriteListBegin();
        // A null item still gets its empty list, so the number of entries matches the collection's
        // count.
        if (TObject* item = access->Item(collection, i))
            WriteProperties(*item);
        WriteListEnd();
    }
    FPropPath = std::move(saved);
    WriteListEnd();
}

// Called from a DefineProperties hook; the reading callback is ignored here. writeData must write
// exactly one value, since the reader expects name and value in turn and skips one value when the
// property fails.
void TWriter::DefineProperty(const std::string& name, const std::function<void(TReader&)>&,
                             const std::function<void(TWriter&)>& writeData, bool hasData) {
    if (!hasData || !writeData)
        return;
    WritePropName(name);
    writeData(*this);
}

void TWriter::DefineBinaryProperty(const std::string& name, const std::function<void(TStream&)>&,
                                   const std::function<void(TStream&)>& writeData, bool hasData) {
    if (!hasData || !writeData)
        return;
    // The length stands before the data and is not known until writeData has finished, so the data
    // is gathered in memory first.
    TMemoryStream data;
    writeData(data);
    WritePropName(name);
    WriteBinary(data.Memory(), data.GetSize());
}

// ---------------------------------------------------------------------------------------------
// Reader

TReader::TReader(TStream& stream) : TFiler(stream) { FSize = stream.GetSize(); }

// Counts one more open level; each successful call needs a Leave. Lists, collections and property
// lists share the count, so one nested collection uses two levels, one for itself and one for its
// item's properties. Level 200 still passes, 201 raises.
void TReader::Enter() {
    if (++FDepth > component_stream_detail::kMaxDepth) {
        FDepth = 0;
        throw EInvalidImage(Format("Invalid stream format: values nested deeper than %d levels at offset %d",
                                   component_stream_detail::kMaxDepth, Position()));
    }
}

// Fills the buffer completely or raises. A stream may return fewer bytes than asked for, so it
// reads on until count is reached. The offset in the message is that of the field's first byte,
// hence the subtraction of done. A count of zero touches neither buffer nor stream.
void TReader::ReadBytes(void* buffer, int64_t count, const char* what) {
    if (count <= 0)
        return;
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        int64_t n = FStream.Read(p + done, count - done);
        if (n <= 0)
            throw EInvalidImage(Format("Invalid stream format: expected %s at offset %d, but the stream ends", what,
                                       Position() - done));
        done += n;
    }
}

uint8_t TReader::ReadByte(const char* what) {
    uint8_t b = 0;
    ReadBytes(&b, 1, what);
    return b;
}

int32_t TReader::ReadInt32(const char* what) {
    uint8_t b[4];
    ReadBytes(b, 4, what);
    return component_stream_detail::LoadLE<int32_t>(b);
}

// Checks a length before anything is allocated or skipped for it, so a corrupt length cannot ask
// for gigabytes. It must be called after the length field has been read, as the remaining bytes
// count from the current position. With a negative FSize only the sign is checked.
int64_t TReader::CheckedLength(int64_t length, int64_t unitSize, const char* what) {
    int64_t pos = Position();
    if (length < 0)
        throw EInvalidImage(Format("Invalid stream format: expected the length of %s before offset %d, found %d", what,
                                   pos, length));
    // Divides what is left instead of multiplying the length. With 7 bytes left and units of 2, 7
    // / 2 = 3, so a length of 4 is refused.
    int64_t remaining = FSize >= 0 ? FSize - pos : INT64_MAX;
    if (FSize >= 0 && length > remaining / unitSize)
        throw EInvalidImage(Format("Invalid stream format: expected %s of %d bytes at offset %d, but only %d are left",
                                   what, length * unitSize, pos, remaining));
    return length;
}

// Raises EReadError and not EInvalidImage: the tag is a valid one, just of the wrong kind, so
// ReadProperty can still step over the value.
void TReader::ValueError(const char* expected, TValueType found) {
    throw EReadError(Format("Invalid property value: expected %s, found %s", expected, component_stream_detail::TagName(found)));
}

TValueType TReader::ReadValue() {
    uint8_t b = ReadByte("a value tag");
    if (b > kLastValueType)
        throw EInvalidImage(Format("Invalid stream format: unknown value tag %d at offset %d", b, Position() - 1));
    return static_cast<TValueType>(b);
}

// Looks at the next tag without consuming it, for callers that choose a method which reads the tag
// itself.
TValueType TReader::NextValue() {
    TValueType t = ReadValue();
    FStream.Seek(-1, TSeekOrigin::soCurrent);
    return t;
}

// For places where the format allows just one tag. Anything else means the reader has lost its
// place, so this raises EInvalidImage, which OnError cannot skip.
void TReader::CheckValue(TValueType expected) {
    TValueType t = ReadValue();
    if (t != expected)
        throw EInvalidImage(Format("Invalid stream format: expected %s at offset %d, found %s", component_stream_detail::TagName(expected),
                                   Position() - 1, component_stream_detail::TagName(t)));
}

bool TReader::EndOfList() {
    // A raw look at the next byte: in a list of child components it may be a filer-flags byte
    // (0xF0 and up), not a value tag.
    uint8_t b = ReadByte("the rest of a list");
    FStream.Seek(-1, TSeekOrigin::soCurrent);
    return b == 0;
}

std::string TReader::ReadStr() {
    uint8_t len = ReadByte("a name length");
    std::string s(len, '\0');
    ReadBytes(s.data(), len, "the characters of a name");
    return s;
}

// The bytes go through a signed type of the stored width before widening, so the single byte 0xFF
// comes back as -1 and not as 255.
int64_t TReader::ReadInteger() {
    TValueType t = ReadValue();
    uint8_t b[8];
    switch (t) {
        case TValueType::vaInt8: ReadBytes(b, 1, "an 8-bit integer"); return static_cast<int8_t>(b[0]);
        case TValueType::vaInt16: ReadBytes(b, 2, "a 16-bit integer"); return component_stream_detail::LoadLE<int16_t>(b);
        case TValueType::vaInt32: ReadBytes(b, 4, "a 32-bit integer"); return component_stream_detail::LoadLE<int32_t>(b);
        case TValueType::vaInt64: ReadBytes(b, 8, "a 64-bit integer"); return component_stream_detail::LoadLE<int64_t>(b);
        default: ValueError("an integer", t);
    }
}

bool TReader::ReadBoolean() {
    TValueType t = ReadValue();
    if (t == TValueType::vaTrue)
        return true;
    if (t == TValueType::vaFalse)
        return false;
    ValueError("a Boolean", t);
}

long double TReader::ReadFloat() {
    // Only peeked at, because ReadInteger reads the tag itself; the other branches must consume it
    // before their bytes. Integers are accepted, so a float property can be read from a whole
    // number.
    TValueType t = NextValue();
    uint8_t b[10];
    switch (t) {
        case TValueType::vaInt8:
        case TValueType::vaInt16:
        case TValueType::vaInt32:
        case TValueType::vaInt64:
            return static_cast<long double>(ReadInteger());
        case TValueType::vaExtended:
            ReadValue();
            ReadBytes(b, 10, "a 10-byte extended float");
            return ExtendedToLongDouble(b);
        case TValueType::vaSingle:
            ReadValue();
            ReadBytes(b, 4, "a 4-byte float");
            return component_stream_detail::LoadLE<float>(b);
        case TValueType::vaDouble:
        case TValueType::vaDate:
            ReadValue();
            ReadBytes(b, 8, "an 8-byte float");
            return component_stream_detail::LoadLE<double>(b);
        case TValueType::vaCurrency:
            ReadValue();
            ReadBytes(b, 8, "a currency value");
            return static_cast<long double>(component_stream_detail::LoadLE<int64_t>(b)) / 10000;
        default:
            ReadValue();
            ValueError("a number", t);
    }
}

// Returns the characters for a tag that has already been read. Single-byte and UTF-8 texts come
// back as stored, without code page conversion; UTF-16 is turned into UTF-8. The callers pass text
// tags only, so the empty default result is not reached from them.
std::string TReader::ReadRawText(TValueType t) {
    switch (t) {
        case TValueType::vaString:
        case TValueType::vaIdent:
            return ReadStr();
        case TValueType::vaLString:
        case TValueType::vaUTF8String: {
            int64_t n = CheckedLength(ReadInt32("a text length"), 1, "a text");
            std::string s(static_cast<size_t>(n), '\0');
            ReadBytes(s.data(), n, "the characters of a text");
            return s;
        }
        case TValueType::vaWString: {
            int64_t n = CheckedLength(ReadInt32("a text length"), 2, "a UTF-16 text");
            std::u16string u(static_cast<size_t>(n), u'\0');
            ReadBytes(u.data(), n * 2, "the characters of a UTF-16 text");
            return Utf16ToUtf8(u);
        }
        default:
            return {};
    }
}

std::string TReader::ReadString() {
    TValueType t = ReadValue();
    // The result is UTF-8 in every case. Only the two tags without a stated encoding need the ANSI
    // conversion; ReadRawText already yields UTF-8 for the others.
    switch (t) {
        case TValueType::vaString:
        case TValueType::vaLString:
            return AnsiToUtf8(ReadRawText(t));
        case TValueType::vaWString:
        case TValueType::vaUTF8String:
            return ReadRawText(t);
        default:
            ValueError("a text", t);
    }
}

std::string TReader::ReadIdent() {
    TValueType t = ReadValue();
    switch (t) {
        case TValueType::vaIdent: return ReadStr();
        case TValueType::vaFalse: return "False";
        case TValueType::vaTrue: return "True";
        case TValueType::vaNil: return "nil";
        case TValueType::vaNull: return "Null";
        default: ValueError("an identifier", t);
    }
}

std::vector<std::string> TReader::ReadSetNames() {
    TValueType t = ReadValue();
    if (t != TValueType::vaSet)
        ValueError("a set", t);
    std::vector<std::string> names;
    // Ends at the first empty name, which is the end mark of a set and not a member.
    for (;;) {
        std::string s = ReadStr();
        if (s.empty())
            return names;
        names.push_back(std::move(s));
    }
}

std::vector<uint8_t> TReader::ReadBinary() {
    TValueType t = ReadValue();
    if (t != TValueType::vaBinary)
        ValueError("binary data", t);
    int64_t n = CheckedLength(ReadInt32("a binary length"), 1, "binary data");
    std::vector<uint8_t> data(static_cast<size_t>(n));
    ReadBytes(data.data(), n, "binary data");
    return data;
}

// Moves past one value of any kind without building it. It must consume exactly what the matching
// read method would, or each later name and value is read from the wrong place. A new tag needs a
// case here as well.
void TReader::SkipValue() {
    TValueType t = ReadValue();
    uint8_t b[10];
    switch (t) {
        case TValueType::vaNull:
            break;  // where a value stands, vaNull is the Null of a variant
        case TValueType::vaList:
            Enter();
            while (!EndOfList())
                SkipValue();
            ReadValue();
            Leave();
            break;
        case TValueType::vaInt8: ReadBytes(b, 1, "an 8-bit integer"); break;
        case TValueType::vaInt16: ReadBytes(b, 2, "a 16-bit integer"); break;
        case TValueType::vaInt32:
        case TValueType::vaSingle: ReadBytes(b, 4, "a 4-byte value"); break;
        case TValueType::vaExtended: ReadBytes(b, 10, "a 10-byte extended float"); break;
        case TValueType::vaCurrency:
        case TValueType::vaDate:
        case TValueType::vaInt64:
        case TValueType::vaDouble: ReadBytes(b, 8, "an 8-byte value"); break;
        case TValueType::vaString:
        case TValueType::vaIdent:
        case TValueType::vaLString:
        case TValueType::vaUTF8String:
        case TValueType::vaWString: {
            // Lengths are checked against what is left; the bytes need not be kept.
            if (t == TValueType::vaString || t == TValueType::vaIdent) {
                uint8_t len = ReadByte("a text length");
                // No characters are read here, so this check is what reports a text cut off by the
                // end of the stream.
                CheckedLength(len, 1, "a text");
                FStream.Seek(len, TSeekOrigin::soCurrent);
            } else {
                int64_t unit = t == TValueType::vaWString ? 2 : 1;
                int64_t n = CheckedLength(ReadInt32("a text length"), unit, "a text");
                FStream.Seek(n * unit, TSeekOrigin::soCurrent);
            }
            break;
        }
        case TValueType::vaFalse:
        case TValueType::vaTrue:
        case TValueType::vaNil: break;
        case TValueType::vaBinary: {
            int64_t n = CheckedLength(ReadInt32("a binary length"), 1, "binary data");
            FStream.Seek(n, TSeekOrigin::soCurrent);
            break;
        }
        case TValueType::vaSet:
            while (!ReadStr().empty()) {
            }
            break;
        case TValueType::vaCollection:
            Enter();
            while (!EndOfList()) {
                // An item may be preceded by an integer; ReadCollection accepts the same form.
                // After the list tag, SkipProperties also consumes the zero byte that ends the
                // item.
                TValueType n = NextValue();
                if (n == TValueType::vaInt8 || n == TValueType::vaInt16 || n == TValueType::vaInt32)
                    ReadInteger();
                CheckValue(TValueType::vaList);
                SkipProperties();
            }
            ReadValue();
            Leave();
            break;
    }
}

// Expects to stand on the first name, with any list tag already consumed, and leaves the stream
// just behind the closing zero byte.
void TReader::SkipProperties() {
    Enter();
    while (!EndOfList()) {
        ReadStr();
        SkipValue();
    }
    ReadValue();
    Leave();
}

void TReader::ReadSignature() {
    char sig[4];
    ReadBytes(sig, 4, "the signature \"TPF0\"");
    if (std::memcmp(sig, component_stream_detail::kSignature, 4) != 0)
        throw EInvalidImage("Invalid stream format: the signature \"TPF0\" is missing");
}

// A component may begin with a flags byte whose upper four bits are all set; 0xF2, for example,
// gives flags 2. Any other byte is already the length of the class name and is put back for
// ReadStr.
void TReader::ReadPrefix(uint8_t& flags, int64_t& childPos) {
    flags = 0;
    childPos = 0;
    uint8_t b = ReadByte("a component's class name");
    if ((b & 0xF0) == 0xF0) {
        flags = b & 0x0F;
        if (flags & ffChildPos)
            childPos = ReadInteger();
    } else {
        FStream.Seek(-1, TSeekOrigin::soCurrent);
    }
}

// Reads into an existing object. The class name from the stream is kept in FRootClassName but not
// compared with root's class, so properties that root lacks show up as errors of single
// properties.
void TReader::ReadRootComponent(TObject& root) {
    ReadSignature();
    uint8_t flags;
    int64_t childPos;
    ReadPrefix(flags, childPos);
    FRootClassName = ReadStr();
    FRootName = ReadStr();
    ReadComponentBody(&root);
}

std::unique_ptr<TObject> TReader::ReadRootComponent() {
    // The class must be known before the object exists, so the header is read once for the name,
    // the stream goes back to start, and the other overload reads everything from there. If that
    // raises, the unique_ptr deletes the half-read object.
    int64_t start = Position();
    ReadSignature();
    uint8_t flags;
    int64_t childPos;
    ReadPrefix(flags, childPos);
    std::string className = ReadStr();
    auto root = CreateObjectByClassName(className);
    FStream.Seek(start, TSeekOrigin::soBeginning);
    ReadRootComponent(*root);
    return root;
}

// Continues after the class and object names; a null obj steps over the properties instead of
// setting them.
void TReader::ReadComponentBody(TObject* obj) {
    if (obj)
        ReadProperties(*obj);
    else
        SkipProperties();
    // Child components belong to forms of the original library; nothing here owns them.
    Enter();
    while (!EndOfList())
        SkipComponent();
    ReadValue();
    Leave();
}

// Children recurse through ReadComponentBody, whose Enter counts them, so deeply nested children
// meet the same limit as nested values.
void TReader::SkipComponent() {
    uint8_t flags;
    int64_t childPos;
    ReadPrefix(flags, childPos);
    ReadStr();
    ReadStr();
    ReadComponentBody(nullptr);
}

void TReader::ReadProperties(TObject& obj) {
    Enter();
    while (!EndOfList())
        ReadProperty(obj);
    ReadValue();
    Leave();
}

// Reads one name and its value. An error from the property itself is offered to OnError; if that
// returns true, the value is skipped and reading goes on with the next name.
void TReader::ReadProperty(TObject& obj) {
    std::string fullName = ReadStr();
    // Together with the depth, this is the point to return to: an error can strike anywhere inside
    // the value, after some of its bytes and some Enter calls.
    int64_t valueStart = Position();
    int depth = FDepth;
    try {
        // Walk the dotted path to the object that holds the last name.
        TObject* target = &obj;
        size_t start = 0;
        for (size_t dot; (dot = fullName.find('.', start)) != std::string::npos; start = dot + 1) {
            std::string part = fullName.substr(start, dot - start);
            const TPropInfo* p = GetClassInfo(*target).FindProperty(part);
            // Each part before a dot must be a readable class property that holds an object. A
            // missing or null one raises, as nothing is created on the way.
            TObject* next = p && p->Kind == TTypeKind::tkClass && p->GetObj ? p->GetObj(*target) : nullptr;
            if (!next)
                throw EReadError(Format("Property %s does not exist", fullName));
            target = next;
        }
        // For Font.Size the loop has moved target to the Font object and start behind the dot,
        // which leaves Size.
        FPropName = fullName.substr(start);
        const TClassInfo& ci = GetClassInfo(*target);
        if (const TPropInfo* prop = ci.FindProperty(FPropName)) {
            ReadPropValue(*target, *prop);
        } else {
            // FPropName tells whether the hook took the property: the DefineProperty that
            // recognises the name clears it. If it is still set afterwards, nobody wanted the
            // value and the property counts as unknown.
            if (const auto* hook = ci.DefinePropertiesHook())
                (*hook)(*target, *this);
            else if (auto* strings = dynamic_cast<TStrings*>(target); strings && SameText(FPropName, "Strings")) {
                FPropName.clear();
                ReadStringsProperty(*strings);
            }
            if (!FPropName.empty())
                throw EReadError(Format("Property %s does not exist", fullName));
        }
        FPropName.clear();
    } catch (const EInvalidImage&) {
        throw;  // the stream itself is broken: nothing after this can be trusted
    } catch (const EAbort&) {
        throw;  // the user's cancel is no property error
    } catch (const std::exception& e) {
        // Setters and DefineProperties hooks may raise anything of the standard library too.
        std::string message = e.what();
        FPropName.clear();
        // The exception has jumped over the Leave calls of the levels it left; without this the
        // count would creep up with each skipped error and finally hit the limit.
        FDepth = depth;
        if (OnError && OnError(message)) {
            // Goes back to the start of the value, however far the failed attempt got, and steps
            // over it as a whole. What was already set stays, such as items added before a later
            // one failed.
            FStream.Seek(valueStart, TSeekOrigin::soBeginning);
            SkipValue();
            return;
        }
        // Each enclosing property catches this again, asks OnError again and adds its own prefix.
        // An error inside an item therefore names the path from the outside in, and a handler that
        // declines it there can still accept it for the whole collection.
        throw EReadError(Format("Error reading %s.%s: %s", obj.ClassName(), fullName, message));
    }
}

void TReader::ReadStringsProperty(TStrings& strings) {
    ReadListBegin();
    strings.BeginUpdate();
    // Closes the update bracket when a line cannot be read; without it the list would be left in
    // the middle of an update.
    TScopeGuard endUpdate([&strings] { strings.EndUpdate(); });
    strings.Clear();
    while (!EndOfList())
        strings.Add(ReadString());
    endUpdate.Run();
    ReadListEnd();
}

void TReader::ReadPropValue(TObject& obj, const TPropInfo& prop) {
    const TTypeInfo* type = prop.PropType;
    // A class property has just two values of its own, nil and a collection; the properties of
    // other objects arrive under dotted names. A collection is read into the existing object, so
    // this comes before the check for a writable property.
    if (prop.Kind == TTypeKind::tkClass) {
        TValueType t = NextValue();
        if (t == TValueType::vaNil) {
            ReadValue();
            if (!prop.SetObj)
                throw EReadError("Property is read-only");
            prop.SetObj(obj, nullptr);
            return;
        }
        if (t != TValueType::vaCollection) {
            ReadValue();
            ValueError("a collection", t);
        }
        TObject* value = prop.GetObj ? prop.GetObj(obj) : nullptr;
        if (!value || !GetClassInfo(*value).Collection())
            throw EReadError(Format("Property %s holds no collection", prop.Name));
        ReadCollection(*value);
        return;
    }
    if (prop.Kind == TTypeKind::tkMethod)
        throw EReadError("Event properties are not read from streams");
    if (!prop.IsWritable())
        throw EReadError("Property is read-only");

    switch (prop.Kind) {
        case TTypeKind::tkInteger: {
            int64_t v;
            // An identifier is a named constant, which WriteProperty writes where the type has
            // one; every other tag is left to ReadInteger to accept or refuse.
            if (NextValue() == TValueType::vaIdent) {
                std::string ident = ReadIdent();
                if (!type || !type->IdentToInt(ident, v))
                    throw EReadError(Format("Invalid property value: unknown constant %s", ident));
            } else {
                v = ReadInteger();
                // A 64-bit value is taken when it fits 32 bits (signed, or unsigned for
                // Cardinal-like properties); anything wider would be cut silently.
                if (v < INT32_MIN || v > static_cast<int64_t>(UINT32_MAX))
                    throw EReadError(Format("Invalid property value: %d is out of range", v));
            }
            prop.SetOrd(obj, v);
            break;
        }
        case TTypeKind::tkInt64:
            prop.SetOrd(obj, ReadInteger());
            break;
        case TTypeKind::tkChar: {
            TValueType t = NextValue();
            if (t == TValueType::vaString || t == TValueType::vaLString) {
                // ReadRawText expects the tag to be consumed, unlike ReadString in the next case.
                // The raw byte is wanted here, since a conversion to UTF-8 could turn one
                // character into several bytes.
                ReadValue();
                std::string s = ReadRawText(t);
                if (s.size() != 1)
                    throw EReadError("Invalid property value: expected one character");
                // Through an unsigned byte, so that characters from 128 up give 128 to 255 and not
                // a negative ordinal.
                prop.SetOrd(obj, static_cast<uint8_t>(s[0]));
            } else {
                prop.SetOrd(obj, ReadInteger());
            }
            break;
        }
        case TTypeKind::tkWChar: {
            TValueType t = NextValue();
            if (t == TValueType::vaString || t == TValueType::vaLString || t == TValueType::vaWString ||
                t == TValueType::vaUTF8String) {
                std::u16string u = Utf8ToUtf16(ReadString());
                // Counts UTF-16 units: a character outside the basic plane needs two and is
                // refused, since the property holds one.
                if (u.size() != 1)
                    throw EReadError("Invalid property value: expected one character");
                prop.SetOrd(obj, u[0]);
            } else {
                prop.SetOrd(obj, ReadInteger());
            }
            break;
        }
        case TTypeKind::tkBool:
        case TTypeKind::tkEnumeration: {
            TValueType t = NextValue();
            if (t == TValueType::vaInt8 || t == TValueType::vaInt16 || t == TValueType::vaInt32) {
                // Written so by us for an ordinal without a name; accept what the names allow.
                int64_t v = ReadInteger();
                if (!type || v < 0 || v >= static_cast<int64_t>(type->EnumNames.size()))
                    throw EReadError(Format("Invalid property value: %d", v));
                prop.SetOrd(obj, v);
                break;
            }
            // Boolean tags arrive here as the names True and False, so both kinds use the same
            // lookup. Without type information the value stays -1 and is refused.
            std::string ident = ReadIdent();
            int64_t v = type ? GetEnumValue(*type, ident) : -1;
            if (v < 0)
                throw EReadError(Format("Invalid property value: %s", ident));
            prop.SetOrd(obj, v);
            break;
        }
        case TTypeKind::tkSet: {
            uint64_t v = 0;
            for (const std::string& name : ReadSetNames()) {
                int64_t e = type && type->CompType ? GetEnumValue(*type->CompType, name) : -1;
                // Also guards the shift below, which is undefined from 64 up. Elements at 0 and 2
                // give 1 | 4 = 5; a repeated name changes nothing.
                if (e < 0 || e >= 64)
                    throw EReadError(Format("Invalid property value: unknown set element %s", name));
                v |= uint64_t{1} << e;
            }
            prop.SetOrd(obj, static_cast<int64_t>(v));
            break;
        }
        case TTypeKind::tkFloat:
            prop.SetFloat(obj, ReadFloat());
            break;
        case TTypeKind::tkString:
        case TTypeKind::tkLString:
        case TTypeKind::tkWString:
        case TTypeKind::tkUString:
            prop.SetStr(obj, ReadString());
            break;
        default:
            throw EReadError("Invalid property type");
    }
}

// Replaces the contents of an existing collection. BeginUpdate and EndUpdate are optional in the
// access description, while Clear and Add are called unconditionally.
void TReader::ReadCollection(TObject& collection) {
    const TCollectionAccess* access = GetClassInfo(collection).Collection();
    if (!access)
        throw EReadError(Format("%s is not a collection", collection.ClassName()));
    CheckValue(TValueType::vaCollection);
    Enter();
    if (access->BeginUpdate)
        access->BeginUpdate(collection);
    // Set up right after BeginUpdate, so an error in an item still closes the bracket. On the
    // normal path Run closes it once all items are in.
    TScopeGuard endUpdate([access, &collection] {
        if (access->EndUpdate)
            access->EndUpdate(collection);
    });
    // An empty collection in the stream empties the object's too: defaults made by the
    // constructor must not survive a stream that has none.
    access->Clear(collection);
    while (!EndOfList()) {
        TValueType t = NextValue();
        if (t == TValueType::vaInt8 || t == TValueType::vaInt16 || t == TValueType::vaInt32)
            ReadInteger();  // an item order that some writers put first
        CheckValue(TValueType::vaList);
        // The item joins the collection before its properties are read, so their setters run on an
        // item that already has its place. ReadProperties consumes the item's end mark, which
        // leaves the loop at the next item or the end of the collection.
        TObject* item = access->Add(collection);
        ReadProperties(*item);
    }
    ReadValue();
    endUpdate.Run();
    Leave();
}

// A hook calls this for each of its names, but only the one that matches the pending FPropName
// acts. readData must consume exactly one value, or the next name is read from the wrong place.
void TReader::DefineProperty(const std::string& name, const std::function<void(TReader&)>& readData,
                             const std::function<void(TWriter&)>&, bool) {
    if (FPropName.empty() || !SameText(name, FPropName) || !readData)
        return;
    // Cleared before the callback: this marks the property as found for ReadProperty and makes the
    // hook's remaining DefineProperty calls do nothing.
    FPropName.clear();
    readData(*this);
}

void TReader::DefineBinaryProperty(const std::string& name, const std::function<void(TStream&)>& readData,
                                   const std::function<void(TStream&)>&, bool) {
    if (FPropName.empty() || !SameText(name, FPropName) || !readData)
        return;
    FPropName.clear();
    // The whole block is read first and handed over as a stream of its own, so a callback that
    // reads less than it holds cannot displace the main stream.
    std::vector<uint8_t> data = ReadBinary();
    TBytesStream s(std::move(data));
    readData(s);
}

// ---------------------------------------------------------------------------------------------
// Helpers

void WriteComponent(TStream& stream, TObject& root) {
    TWriter writer(stream);
    writer.WriteRootComponent(root);
}

// Without onError, or when it returns false, the first property error ends the reading with an
// exception, and root keeps what was set before it.
void ReadComponent(TStream& stream, TObject& root, std::function<bool(const std::string& message)> onError) {
    TReader reader(stream);
    reader.OnError = std::move(onError);
    reader.ReadRootComponent(root);
}

// Creates the object from the class name in the stream and passes ownership to the caller. No
// OnError is set, so any property error raises and no half-read object is returned.
std::unique_ptr<TObject> ReadComponent(TStream& stream) {
    TReader reader(stream);
    return reader.ReadRootComponent();
}

}  // namespace tarvik
