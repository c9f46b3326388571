/*
 * Holds the values of a stored object's properties in memory and converts them to and from the
 * payload bytes of the object's data. The factories pick the class from a type code, either on the
 * heap or inside a cell of the object's own block. On reading, PropSize already gives the payload
 * length when ReadFromStream runs; on writing, WriteToStream works out the length, passes it to
 * WriteHead and then writes exactly that many bytes. A boolean or text at its default, and a
 * signed integer or double of zero, take no payload bytes, and the readers restore them from a
 * PropSize of zero. Getters go through StartGet so that an object not read yet is loaded first,
 * while the number and text setters use StartSet, record in FLastModified whether the value
 * differs, and call Changed only if it does.
 */
#include "storage/StoredProperties.h"

#include "platform/rtl/Assert.h"
#include "platform/rtl/Unicode.h"
#include "storage/StoredLinkProperties.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <string_view>

namespace tarvik {

namespace {

// The fewest bytes that hold v as two's complement (0 for 0).
int SignedBytes(int64_t v) {
    if (v == 0) return 0;
    // Stops at 7 because the limit for 8 bytes would need a shift by 63, which does not fit a
    // positive int64_t. For n = 1 the limit is 128, so 127 and -128 take one byte, while 128 takes
    // two: its single byte 0x80 would read back as -128.
    for (int n = 1; n < 8; ++n) {
        const int64_t limit = int64_t(1) << (8 * n - 1);
        if (v >= -limit && v < limit) return n;
    }
    return 8;
}

// Missing bytes of a short payload read as zero, as the rest of the block may hold other data.
// Read straight off the cursor: a store of many objects reads millions of these.
uint64_t ReadLow(TSizeEncAccess& enc, int32_t size) {
    if (enc.Pos() < 0) return 0;
    const int32_t left = enc.Size() - enc.Pos();
    const int32_t n = std::min(std::min(size, 8), std::max(left, 0));
    if (n <= 0) return 0;
    const uint8_t* at = enc.Ptr();
    uint64_t v = 0;
    // The lowest byte comes first in the data, so the loop runs from the last byte down: bytes 34
    // 12 give 0x12, then 0x1234. With fewer bytes than asked for, the missing ones are the high
    // ones, and the cursor moves only past the bytes really taken.
    for (int32_t i = n; i-- > 0;) v = (v << 8) | at[i];
    enc.SetPos(enc.Pos() + n);
    return v;
}

// Counterpart of ReadLow, lowest byte first. The caller must pass the same byte count it gave to
// WriteHead, from 0 to 8 as the buffer holds no more; 0 writes nothing.
void WriteLow(TSizeEncAccess& enc, uint64_t v, int bytes) {
    uint8_t b[8];
    for (int i = 0; i < bytes; ++i) b[i] = uint8_t(v >> (8 * i));
    if (bytes > 0) enc.Write(b, bytes);
}

// Gives 0 for text that is not wholly a number in the int32_t range: "42" gives 42, but "42x", ""
// and "3000000000" give 0. Unlike TStringProperty::AsInteger, it never throws for bad text.
int32_t ParseInt32(const std::string& text) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would make a good number look bad.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return 0;
    return int32_t(v);
}

// Fifteen significant digits hide the noise of binary fractions: 0.1 + 0.2 prints as 0.3. The text
// may therefore differ from the exact double in its last digits.
std::string FloatText(double v) {
    std::ostringstream s;
    s.precision(15);
    s << v;
    return s.str();
}

// Trailing characters or empty text give 0. Overflow is not turned into 0: "1e999" comes back as
// infinity, as strtod returns it.
double ParseFloat(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return text.empty() || *end != '\0' ? 0.0 : v;
}

// Gives null for a source of another kind, which sends the Assign methods to the general
// conversion in TStoredProperty. Derived kinds match too, so a TEnumProperty or TSetProperty
// counts as a TUIntProperty and is copied by its number.
template <typename TKind>
TKind* SameKind(TStoredProperty* source) {
    return dynamic_cast<TKind*>(source);
}

}  // namespace

// The precision argument has two uses: for ptFloat it is the power of ten of the resolution, for
// ptEnum and ptSet it is the id of the enum type. A type code without a case becomes a
// TStreamProperty, so its payload is kept as plain bytes.
std::unique_ptr<TStoredProperty> MakeStoredProperty(TStoredObject* object, int32_t id, uint8_t typeCode,
                                                    int8_t precision) {
    switch (typeCode) {
    case ptBoolean: return std::make_unique<TBooleanProperty>(object, id);
    case ptUInt: return std::make_unique<TUIntProperty>(object, id);
    case ptInt: return std::make_unique<TIntProperty>(object, id);
    case ptFloat: return std::make_unique<TFloatProperty>(object, id, precision);
    case ptDouble: return std::make_unique<TDoubleProperty>(object, id);
    case ptString: return std::make_unique<TStringProperty>(object, id);
    case ptEnum: return std::make_unique<TEnumProperty>(object, id, precision);
    case ptSet: return std::make_unique<TSetProperty>(object, id, precision);
    case ptObjRef: return std::make_unique<TObjReference>(object, id);
    case ptObjRefList: return std::make_unique<TObjReferenceList>(object, id);
    case ptObject: return std::make_unique<TObjectProperty>(object, id);
    case ptCollection: return std::make_unique<TCollectionProperty>(object, id);
    case ptLookupCollection: return std::make_unique<TLookupCollectionProperty>(object, id);
    default: return std::make_unique<TStreamProperty>(object, id);
    }
}

// A number takes 24 bytes, and a text 32, in its object's block.
static_assert(sizeof(TIntProperty) == 24 && sizeof(TDoubleProperty) == 24 && sizeof(TStringProperty) == 32);

// Zero means that the kind has no cell and must be made by MakeStoredProperty. The cases here must
// stay the same as those of MakeStoredPropertyIn: a kind listed only here would get a cell and
// then throw there.
size_t StoredCellSize(uint8_t typeCode) {
    switch (typeCode) {
    case ptBoolean: return sizeof(TBooleanProperty);
    case ptUInt: return sizeof(TUIntProperty);
    case ptInt: return sizeof(TIntProperty);
    case ptFloat: return sizeof(TFloatProperty);
    case ptDouble: return sizeof(TDoubleProperty);
    case ptString: return sizeof(TStringProperty);
    case ptEnum: return sizeof(TEnumProperty);
    case ptSet: return sizeof(TSetProperty);
    default: return 0;
    }
}

// Builds the property in memory the caller provides, which must be at least StoredCellSize bytes
// and suitably aligned. Such a property must be ended by calling its destructor, not by delete;
// the call still matters, as a TStringProperty may own a separate record.
TStoredProperty* MakeStoredPropertyIn(void* cell, TStoredObject* object, int32_t id, uint8_t typeCode,
                                      int8_t precision) {
    TStoredProperty* made = nullptr;
    switch (typeCode) {
    case ptBoolean: made = ::new (cell) TBooleanProperty(object, id); break;
    case ptUInt: made = ::new (cell) TUIntProperty(object, id); break;
    case ptInt: made = ::new (cell) TIntProperty(object, id); break;
    case ptFloat: made = ::new (cell) TFloatProperty(object, id, precision); break;
    case ptDouble: made = ::new (cell) TDoubleProperty(object, id); break;
    case ptString: made = ::new (cell) TStringProperty(object, id); break;
    case ptEnum: made = ::new (cell) TEnumProperty(object, id, precision); break;
    case ptSet: made = ::new (cell) TSetProperty(object, id, precision); break;
    default: throw Exception("No cell for property kind " + std::to_string(typeCode));
    }
    // Checks that the TStoredProperty part lies at the very start of the cell, so that the cell's
    // address and the property's address are the same. A class whose base sits at another offset
    // would fail here.
    TARVIK_ASSERT(static_cast<void*>(made) == cell, cStoredObjectsModule, nullptr);
    return made;
}

// --- bytes ---------------------------------------------------------------------------------------

TStreamProperty::TStreamProperty(TStoredObject* object, const std::string& name, const std::string& description)
    : TStoredProperty(object, name, ptBytes, 0, description) {}

// The bytes are those of the object's data: an object not read yet is read first.
std::string TStreamProperty::AsString() {
    StartGet();
    return "Binary data (" + std::to_string(PropSize) + " bytes)";
}

void TStreamProperty::ReadFromStream(TSizeEncAccess& enc) {
    // Sized and zeroed in full before reading, so a payload cut short by the end of the data still
    // has PropSize bytes, the missing ones zero.
    FData.assign(size_t(PropSize), 0);
    const int32_t n = std::min(PropSize, std::max(enc.Size() - enc.Pos(), 0));
    if (n > 0) enc.Read(FData.data(), n);
}

void TStreamProperty::WriteToStream(TSizeEncAccess& enc) {
    WriteHead(enc, int32_t(FData.size()));
    if (!FData.empty()) enc.Write(FData.data(), int32_t(FData.size()));
}

void TStreamProperty::ReadFromBytes(const std::vector<uint8_t>& bytes) {
    FData = bytes;
    PropSize = int32_t(bytes.size());
    Changed();
}

// The pointer leads into FData itself, so it is good only until the data is next set or read; it
// may be null when size comes back as 0.
const uint8_t* TStreamProperty::GetData(int32_t& size) {
    StartGet();
    size = PropSize;
    return FData.data();
}

void TStreamProperty::SetData(const void* ptr, int32_t size) {
    // Read first, or loading the object later would put the file's bytes back.
    StartSet();
    // PropSize and the length of FData must change together, as AsString, GetData and GetEncStream
    // report PropSize while WriteToStream uses the vector's length. A null ptr with a positive
    // size leaves a block of zeros.
    PropSize = size;
    FData.assign(size_t(size), 0);
    if (size > 0 && ptr) std::memcpy(FData.data(), ptr, size_t(size));
    Changed();
}

std::unique_ptr<TSizeEncAccess> TStreamProperty::GetEncStream() {
    StartGet();
    auto enc = std::make_unique<TSizeEncAccess>(FData.data(), PropSize);
    return enc;
}

// --- boolean -------------------------------------------------------------------------------------

TBooleanProperty::TBooleanProperty(TStoredObject* object, const std::string& name, TBoolean defaultValue,
                                   const std::string& description)
    : TStoredProperty(object, name, ptBoolean, 0, description), FValue(defaultValue), FDefaultValue(defaultValue) {}

bool TBooleanProperty::Value() {
    StartGet();
    return FValue == tbTrue;
}

void TBooleanProperty::SetValue(bool value) {
    const TBoolean wanted = value ? tbTrue : tbFalse;
    FLastModified = false;
    if (FValue == wanted) return;
    StartSet();
    FValue = wanted;
    Changed();
    FLastModified = true;
}

// Takes a TBoolean rather than a bool, so a number other than the two that SetValue writes can be
// held. SetAsInteger comes here with only the low byte of its argument: 257 is stored as 1.
void TBooleanProperty::Store(TBoolean value) {
    StartSet();
    FLastModified = FValue != value;
    if (!FLastModified) return;
    FValue = value;
    Changed();
}

std::string TBooleanProperty::AsString() { return Value() ? "Yes" : "No"; }

void TBooleanProperty::SetAsString(const std::string& value) {
    std::string lower = value;
    // The cast to uint8_t is needed because std::tolower is undefined for negative values, which
    // bytes above 127 are where char is signed.
    for (char& c : lower) c = char(std::tolower(uint8_t(c)));
    // Any other text, the empty one included, means false.
    SetValue(lower == "yes" || lower == "true" || lower == "1");
}

int32_t TBooleanProperty::AsInteger() {
    StartGet();
    return FValue;
}

void TBooleanProperty::SetAsInteger(int32_t value) { Store(TBoolean(uint8_t(value))); }

void TBooleanProperty::ReadFromStream(TSizeEncAccess& enc) {
    // An empty payload stands for the default, not for false. Data written while the value was at
    // its default therefore takes on the new default if the declared one is changed later.
    FValue = PropSize == 0 ? FDefaultValue : TBoolean(ReadLow(enc, 1));
}

void TBooleanProperty::WriteToStream(TSizeEncAccess& enc) {
    const int32_t size = FValue == FDefaultValue ? 0 : 1;
    WriteHead(enc, size);
    WriteLow(enc, FValue, size);
}

void TBooleanProperty::Assign(TStoredProperty* source, TStoredObject* sourceRoot, TStoredObject* targetRoot) {
    if (auto* s = SameKind<TBooleanProperty>(source))
        SetValue(s->Value());
    else
        TStoredProperty::Assign(source, sourceRoot, targetRoot);
}

// Answers only equal (0) or different (1) and gives no order. The source's integer is cut to its
// low byte first, to match what Store keeps.
int32_t TBooleanProperty::CompareTo(TStoredProperty* source) {
    StartGet();
    return uint8_t(source->AsInteger()) == FValue ? 0 : 1;
}

// --- integers, enumerations and sets -------------------------------------------------------------

TUIntProperty::TUIntProperty(TStoredObject* object, const std::string& name, const std::string& description)
    : TStoredProperty(object, name, ptUInt, 0, description) {}

TUIntProperty::TUIntProperty(TStoredObject* object, const std::string& name, TPropertyType type, int32_t precision,
                             const std::string& description)
    : TStoredProperty(object, name, type, precision, description) {}

uint32_t TUIntProperty::Value() {
    StartGet();
    return FValue;
}

void TUIntProperty::SetValue(uint32_t value) {
    // StartSet has to come before the comparison: it may load the object, and until then FValue is
    // not the stored value to compare with.
    StartSet();
    FLastModified = FValue != value;
    if (!FLastModified) return;
    FValue = value;
    Changed();
}

std::string TUIntProperty::AsString() { return std::to_string(Value()); }
void TUIntProperty::SetAsString(const std::string& value) { SetValue(uint32_t(ParseInt32(value))); }

void TUIntProperty::ReadFromStream(TSizeEncAccess& enc) { FValue = uint32_t(ReadLow(enc, std::min(PropSize, 4))); }

void TUIntProperty::WriteToStream(TSizeEncAccess& enc) {
    const int size = UnsignedBytes(FValue);
    WriteHead(enc, size);
    WriteLow(enc, FValue, size);
}

void TUIntProperty::Assign(TStoredProperty* source, TStoredObject* sourceRoot, TStoredObject* targetRoot) {
    if (auto* s = SameKind<TUIntProperty>(source))
        SetValue(s->Value());
    else
        TStoredProperty::Assign(source, sourceRoot, targetRoot);
}

int32_t TUIntProperty::CompareTo(TStoredProperty* source) {
    // Both sides are compared as unsigned, so a source that gives -1 counts as 4294967295 and
    // ranks above any smaller number.
    const uint32_t mine = Value(), theirs = uint32_t(source->AsInteger());
    return mine < theirs ? -1 : mine > theirs ? 1 : 0;
}

TIntProperty::TIntProperty(TStoredObject* object, const std::string& name, const std::string& description)
    : TStoredProperty(object, name, ptInt, 0, description) {}

int32_t TIntProperty::Value() {
    StartGet();
    return FValue;
}

void TIntProperty::SetValue(int32_t value) {
    StartSet();
    FLastModified = FValue != value;
    if (!FLastModified) return;
    FValue = value;
    Changed();
}

std::string TIntProperty::AsString() { return std::to_string(Value()); }
void TIntProperty::SetAsString(const std::string& value) { SetValue(ParseInt32(value)); }

void TIntProperty::ReadFromStream(TSizeEncAccess& enc) {
    const int32_t size = std::min(PropSize, 4);
    // The sign comes from the top bit of the payload's own length: one byte FF gives -1, while C8
    // 00 gives 200. Size 0 is handled apart, as there is no sign bit to extend from. A payload
    // longer than 4 bytes gives only its low 4.
    FValue = size == 0 ? 0 : int32_t(sizeenc_detail::SignExtend(ReadLow(enc, size), 8 * size));
}

void TIntProperty::WriteToStream(TSizeEncAccess& enc) {
    const int size = SignedBytes(FValue);
    WriteHead(enc, size);
    // Widened to 64 bits with its sign before the bytes are taken, which matches how SignedBytes
    // measured it: -2 takes the single byte FE.
    WriteLow(enc, uint64_t(int64_t(FValue)), size);
}

void TIntProperty::Assign(TStoredProperty* source, TStoredObject* sourceRoot, TStoredObject* targetRoot) {
    if (auto* s = SameKind<TIntProperty>(source))
        SetValue(s->Value());
    else
        TStoredProperty::Assign(source, sourceRoot, targetRoot);
}

int32_t TIntProperty::CompareTo(TStoredProperty* source) {
    const int32_t mine = Value(), theirs = source->AsInteger();
    return mine < theirs ? -1 : mine > theirs ? 1 : 0;
}

TEnumProperty::TEnumProperty(TStoredObject* object, int32_t id, int32_t enumId)
    : TUIntProperty(object, id), FEnumId(enumId) {}

TEnumProperty::TEnumProperty(TStoredObject* object, const std::string& name, const TEnumTypeInfo& enumType,
                             const std::string& description)
    : TEnumProperty(object, name, enumType, ptEnum, description) {}

// The base class gets the enum type's id in its precision argument, the same place from which
// MakeStoredProperty takes it for ptEnum and ptSet. The object must already belong to a store,
// since the id comes from there.
TEnumProperty::TEnumProperty(TStoredObject* object, const std::string& name, const TEnumTypeInfo& enumType,
                             TPropertyType type, const std::string& description)
    : TUIntProperty(object, name, type, object->ObjectStore()->GetEnumId(enumType), description) {
    FEnumId = object->ObjectStore()->GetEnumId(enumType);
}

std::string TEnumProperty::AsString() {
    const uint32_t v = Value();
    // The lookup takes a signed index, so a value above INT32_MAX is passed as -1 instead of
    // turning into some other negative number.
    return StoredObject()->ObjectStore()->GetEnumStr(FEnumId, v > uint32_t(INT32_MAX) ? -1 : int32_t(v));
}

TSetProperty::TSetProperty(TStoredObject* object, const std::string& name, const TEnumTypeInfo& enumType,
                           const std::string& description)
    : TEnumProperty(object, name, enumType, ptSet, description) {}

// Bit n of the value stands for the enum's member n. A value of 5 has bits 0 and 2 set and gives
// those two names with a comma and no space between them; an empty set gives empty text.
std::string TSetProperty::AsString() {
    const uint32_t v = Value();
    std::string text;
    for (int32_t bit = 0; bit < 32; ++bit)
        if (v & (1u << bit)) {
            if (!text.empty()) text += ",";
            text += StoredObject()->ObjectStore()->GetEnumStr(FEnumId, bit);
        }
    return text;
}

// --- float at a fixed resolution, and double -----------------------------------------------------

namespace {
// The precision is a power of ten, mostly negative for fractions: -2 gives steps of 0.01. Zero
// does not mean whole numbers but selects 0.0001.
double AccuracyOf(int32_t precision) { return precision != 0 ? std::pow(10.0, precision) : 0.0001; }
}  // namespace

TFloatProperty::TFloatProperty(TStoredObject* object, int32_t id, int32_t precision)
    : TStoredProperty(object, id), FAccuracy(AccuracyOf(precision)) {}

TFloatProperty::TFloatProperty(TStoredObject* object, const std::string& name, int32_t precision,
                               const std::string& description)
    : TStoredProperty(object, name, ptFloat, precision, description), FAccuracy(AccuracyOf(precision)) {}

double TFloatProperty::Value() {
    StartGet();
    return FValue;
}

void TFloatProperty::SetValue(double value) {
    StartSet();
    // Written as a negated <= so that NaN counts as a change: each comparison with NaN is false,
    // and a plain > would drop it silently.
    FLastModified = !(std::fabs(value - FValue) <= FAccuracy);
    if (!FLastModified) return;
    FValue = value;
    Changed();
}

std::string TFloatProperty::AsString() { return FloatText(Value()); }
void TFloatProperty::SetAsString(const std::string& value) { SetValue(ParseFloat(value)); }
// Under the default rounding mode, halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t TFloatProperty::AsInteger() { return int32_t(std::nearbyint(Value())); }

// Values beyond the 64-bit range of steps are clamped rather than left undefined.
int64_t TFloatProperty::Steps() const {
    // Rounded rather than cut off, because the division may land just below a whole number. At a
    // resolution of 0.01 the value 12.34 gives 1234 steps.
    const double steps = std::nearbyint(FValue / FAccuracy);
    // Only NaN differs from itself; it is stored as zero steps, as converting it to an integer is
    // undefined.
    if (!(steps == steps)) return 0;
    // The limit lies a little below 2^63 (about 9.223e18), so the conversion further down can
    // never overflow.
    if (steps >= 9.2e18) return INT64_MAX;
    if (steps <= -9.2e18) return INT64_MIN;
    return int64_t(steps);
}

void TFloatProperty::ReadFromStream(TSizeEncAccess& enc) {
    const int32_t size = std::min(PropSize, 8);
    // The payload is a signed count of steps, not a floating point number: bytes D2 04 are 1234,
    // which at 0.01 gives 12.34.
    FValue = size == 0 ? 0.0 : double(sizeenc_detail::SignExtend(ReadLow(enc, size), 8 * size)) * FAccuracy;
}

void TFloatProperty::WriteToStream(TSizeEncAccess& enc) {
    // Rounding to the resolution happens here and not in SetValue. At 0.01 a value of 12.344 stays
    // as it is in memory, is written as 1234 steps and comes back as 12.34 once read again.
    const int64_t steps = Steps();
    const int size = SignedBytes(steps);
    WriteHead(enc, size);
    WriteLow(enc, uint64_t(steps), size);
}

void TFloatProperty::Assign(TStoredProperty* source, TStoredObject* sourceRoot, TStoredObject* targetRoot) {
    if (auto* s = SameKind<TFloatProperty>(source))
        SetValue(s->Value());
    else
        TStoredProperty::Assign(source, sourceRoot, targetRoot);
}

int32_t TFloatProperty::CompareTo(TStoredProperty* source) {
    auto* s = SameKind<TFloatProperty>(source);
    if (!s) return 0;
    // Compared in whole steps, so differences too small to be stored do not count: at 0.01 both
    // 1.001 and 1.004 are 100 steps. The counts stay doubles, which avoids the clamping that Steps
    // needs.
    const double mine = std::nearbyint(Value() / FAccuracy), theirs = std::nearbyint(s->AsFloat() / s->FAccuracy);
    return mine < theirs ? -1 : mine > theirs ? 1 : 0;
}

TDoubleProperty::TDoubleProperty(TStoredObject* object, const std::string& name, const std::string& description)
    : TStoredProperty(object, name, ptDouble, 0, description) {}

double TDoubleProperty::Value() {
    StartGet();
    return FValue;
}

void TDoubleProperty::SetValue(double value) {
    StartSet();
    // The tolerance is absolute, so setting 1e-15 over 0 is no change. The negated <= makes NaN
    // count as one.
    FLastModified = !(std::fabs(value - FValue) <= 1e-14);
    if (!FLastModified) return;
    FValue = value;
    Changed();
}

std::string TDoubleProperty::AsString() { return FloatText(Value()); }
void TDoubleProperty::SetAsString(const std::string& value) { SetValue(ParseFloat(value)); }
int32_t TDoubleProperty::AsInteger() { return int32_t(std::nearbyint(Value())); }

void TDoubleProperty::ReadFromStream(TSizeEncAccess& enc) {
    FValue = 0;
    // Part of a double has no useful meaning, so unlike the integers a short payload is not filled
    // up with zeros. For a length other than 8, or with too few bytes left, the value is 0 and the
    // cursor stays where it was.
    if (PropSize == 8 && enc.Size() - enc.Pos() >= 8) enc.Read(&FValue, 8);
}

void TDoubleProperty::WriteToStream(TSizeEncAccess& enc) {
    // Anything closer to zero than 1e-14 is written as an empty payload and reads back as exactly
    // 0, in line with the tolerance in SetValue.
    const int32_t size = std::fabs(FValue) < 1e-14 ? 0 : 8;
    WriteHead(enc, size);
    if (size) enc.Write(&FValue, 8);
}

void TDoubleProperty::Assign(TStoredProperty* source, TStoredObject* sourceRoot, TStoredObject* targetRoot) {
    if (auto* s = SameKind<TDoubleProperty>(source))
        SetValue(s->Value());
    else
        TStoredProperty::Assign(source, sourceRoot, targetRoot);
}

int32_t TDoubleProperty::CompareTo(TStoredProperty* source) {
    const double mine = Value(), theirs = source->AsFloat();
    return mine < theirs - 1e-14 ? -1 : mine > theirs + 1e-14 ? 1 : 0;
}

// --- string with a default -----------------------------------------------------------------------

// The record's header; the value's units follow it (a byte each when Narrow, else two), then
// the default's bytes.
struct TStringProperty::TText {
    uint32_t Units = 0;
    uint32_t DefaultBytes = 0;
    // Narrow units must all be below 0x80. Value hands them out as UTF-8 without conversion and
    // WriteToStream uses their top bit as a marker, so whatever fills a narrow record has to keep
    // to this.
    bool Narrow = true;

    // Header, units and default share one allocation. With a 12-byte header, three wide units and
    // a default of two bytes take 12 + 6 + 2 = 20 bytes.
    static size_t SizeFor(size_t units, bool narrow, size_t defaultBytes) {
        return sizeof(TText) + units * (narrow ? 1 : 2) + defaultBytes;
    }
    size_t Size() const { return SizeFor(Units, Narrow, DefaultBytes); }
    uint8_t* UnitBytes() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* UnitBytes() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    const char* DefaultBytesAt() const {
        return reinterpret_cast<const char*>(UnitBytes() + size_t(Units) * (Narrow ? 1 : 2));
    }
    char16_t Unit(size_t i) const {
        if (Narrow) return char16_t(UnitBytes()[i]);
        char16_t u;
        // Copied out byte by byte, as the record is raw storage and no char16_t objects live in it
        // to be read through a cast pointer.
        std::memcpy(&u, UnitBytes() + 2 * i, 2);
        return u;
    }

    // A record for units of the given form and the default's bytes; nil when both are empty.
    static TText* Make(size_t units, bool narrow, std::string_view defaultText) {
        if (units > UINT32_MAX || defaultText.size() > UINT32_MAX) throw Exception("String too long");
        if (units == 0 && defaultText.empty()) return nullptr;
        auto* t = ::new (storedpool::Allocate(SizeFor(units, narrow, defaultText.size()))) TText;
        t->Units = uint32_t(units);
        t->DefaultBytes = uint32_t(defaultText.size());
        t->Narrow = narrow;
        // The default's address is computed from Units and Narrow, so both must be set before this
        // copy. The units themselves are left unset for the caller to fill.
        if (!defaultText.empty())
            std::memcpy(const_cast<char*>(t->DefaultBytesAt()), defaultText.data(), defaultText.size());
        return t;
    }
    // The size given back to the pool is worked out again from the record's fields and must equal
    // the size allocated, so Units, DefaultBytes and Narrow may not change after Make.
    static void Free(TText* t) noexcept {
        if (t) storedpool::Release(t, t->Size());
    }
};

TStringProperty::TStringProperty(TStoredObject* object, const std::string& name, const std::string& description,
                                 const std::string& defaultValue)
    : TStoredProperty(object, name, ptString, 0, description) {
    // A default alone makes a record with no units. A count of zero means that the text is the
    // default, which is how Value and WriteToStream treat it.
    if (!defaultValue.empty()) SetText(TText::Make(0, true, defaultValue));
}

TStringProperty::~TStringProperty() { TText::Free(Text()); }

// A long text keeps the address of its record inside the bytes that otherwise hold short units. It
// is copied with memcpy, so those bytes need not be aligned for a pointer.
TStringProperty::TText* TStringProperty::Text() const {
    if (Short()) return nullptr;
    TText* text;
    std::memcpy(&text, FShort + cTextAt, sizeof text);
    return text;
}

// Takes ownership of the record but does not release the one held before; the caller must have
// done that, or its address is lost. Setting FShortUnits to cLongText is what makes the bytes
// count as an address from then on.
void TStringProperty::SetText(TText* text) {
    std::memcpy(FShort + cTextAt, &text, sizeof text);
    FShortUnits = cLongText;
}

std::string_view TStringProperty::DefaultText() const {
    const TText* text = Text();
    return text ? std::string_view(text->DefaultBytesAt(), text->DefaultBytes) : std::string_view();
}

size_t TStringProperty::UnitCount() const {
    if (Short()) return FShortUnits;
    const TText* text = Text();
    return text ? text->Units : 0;
}

bool TStringProperty::NarrowUnits() const {
    if (Short()) return true;
    const TText* text = Text();
    return !text || text->Narrow;
}

// For a wide record the bytes are two per unit, so callers have to look at NarrowUnits before
// reading them as characters.
const uint8_t* TStringProperty::UnitBytes() const {
    if (Short()) return FShort;
    const TText* text = Text();
    return text ? text->UnitBytes() : nullptr;
}

// The index must be below UnitCount; an empty long text may have no record to look into.
char16_t TStringProperty::UnitAt(size_t i) const { return Short() ? char16_t(FShort[i]) : Text()->Unit(i); }

std::u16string TStringProperty::Units() const {
    std::u16string units(UnitCount(), u'\0');
    for (size_t i = 0; i < units.size(); ++i) units[i] = UnitAt(i);
    return units;
}

// Makes room for count units, keeps the default, and returns the place where the caller must write
// them, one or two bytes each. The previous units are gone afterwards, so the new text must not be
// read from them.
uint8_t* TStringProperty::PrepareUnits(size_t count, bool narrow) {
    const std::string_view defaultText = DefaultText();
    // Gives an empty value a single form, whatever width the caller asked for.
    if (count == 0) narrow = true;
    if (narrow && count <= cShortCapacity && defaultText.empty()) {
        // The old record's address lies among the short units: it goes before they are used.
        TText::Free(Text());
        FShortUnits = uint8_t(count);
        return FShort;
    }
    // The new record takes the default from the old before that goes.
    TText* t = TText::Make(count, narrow, defaultText);
    TText::Free(Text());
    SetText(t);
    return t->UnitBytes();
}

void TStringProperty::StoreUnits(std::u16string_view units) {
    bool narrow = true;
    // One unit of 0x80 or more makes the whole text wide: "a" followed by U+00E9 takes four bytes,
    // not three.
    for (char16_t u : units) narrow = narrow && u < 0x80;
    uint8_t* at = PrepareUnits(units.size(), narrow);
    for (size_t i = 0; i < units.size(); ++i) {
        if (narrow) {
            at[i] = uint8_t(units[i]);
        } else {
            const char16_t u = units[i];
            std::memcpy(at + 2 * i, &u, 2);
        }
    }
}

std::string TStringProperty::Value() {
    StartGet();
    const size_t count = UnitCount();
    if (count == 0) return std::string(DefaultText());
    if (NarrowUnits()) return std::string(reinterpret_cast<const char*>(UnitBytes()), count);
    return Utf16ToUtf8(Units());
}

void TStringProperty::SetValue(const std::string& value) {
    StartSet();
    const size_t current = UnitCount();
    // Text equal to the default is held as no units at all: with the default "none", setting
    // "none" leaves a count of 0, writes an empty payload, and Value still returns "none".
    if (value == DefaultText()) {
        FLastModified = current != 0;
        if (!FLastModified) return;
        PrepareUnits(0, true);
        Changed();
        return;
    }
    bool ascii = true;
    for (char c : value) ascii = ascii && uint8_t(c) < 0x80;
    if (ascii) {
        // ASCII text is its own code units.
        FLastModified = !(NarrowUnits() && current == value.size() &&
                          (current == 0 || std::memcmp(UnitBytes(), value.data(), current) == 0));
        if (!FLastModified) return;
        uint8_t* at = PrepareUnits(value.size(), true);
        if (!value.empty()) std::memcpy(at, value.data(), value.size());
    } else {
        const std::u16string stored = Utf8ToUtf16(value);
        FLastModified = std::u16string_view(stored) != std::u16string_view(Units());
        if (!FLastModified) return;
        StoreUnits(stored);
    }
    Changed();
}

int32_t TStringProperty::AsInteger() {
    const std::string text = Value();
    if (text.empty()) return 0;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // Empty text counts as 0, but text that is not a number in range throws, so "12a" is an error
    // here and not 0 as with ParseInt32.
    if (*end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX)
        throw EConvertError("'" + text + "' is not a valid integer value");
    return int32_t(v);
}

void TStringProperty::ReadFromStream(TSizeEncAccess& enc) {
    // PropSize counts bytes, not units; the two agree only when every unit takes one byte. For
    // example, C8 E9 with the top bits cleared are 48 69, the text "Hi".
    const int32_t end = enc.Pos() + PropSize;
    // Units below 128 (most text) are one byte with the top bit set: a payload of only those
    // is taken in one piece.
    if (PropSize >= 0 && end <= enc.Size()) {
        const uint8_t* bytes = enc.Ptr();
        bool oneByteUnits = true;
        for (int32_t i = 0; i < PropSize && oneByteUnits; ++i) oneByteUnits = (bytes[i] & 0x80) != 0;
        if (oneByteUnits) {
            uint8_t* at = PrepareUnits(size_t(PropSize), true);
            for (int32_t i = 0; i < PropSize; ++i) at[i] = uint8_t(bytes[i] & 0x7F);
            enc.SetPos(end);
            return;
        }
    }
    std::u16string units;
    // Every unit takes at least one byte.
    units.reserve(size_t(std::max(PropSize, 0)));
    try {
        while (enc.Pos() < end) {
            // The position is tested first so that Ptr is not read beyond the end of the data;
            // past that point the decision is left to ReadVEncUnsigned.
            if (enc.Pos() < enc.Size() && (*enc.Ptr() & 0x80) != 0) {
                units.push_back(char16_t(*enc.Ptr() & 0x7F));
                enc.SetPos(enc.Pos() + 1);
                continue;
            }
            uint32_t unit = 0;
            enc.ReadVEncUnsigned(unit);
            // Must come before the cast, which would turn 65536 into a zero unit.
            if (unit > 65535) throw Exception("String character encountered that is too large for a Char");
            units.push_back(char16_t(unit));
        }
    } catch (...) {
        // What was read before the fault stays, as the rest of the object's data does.
        StoreUnits(units);
        throw;
    }
    StoreUnits(units);
}

void TStringProperty::WriteToStream(TSizeEncAccess& enc) {
    const size_t count = UnitCount();
    int32_t size = 0;
    bool oneByteUnits = NarrowUnits();
    if (oneByteUnits) {
        // Units below 128 are one byte each; a zero unit keeps its own form (the byte 0).
        size = int32_t(count);
        // A zero unit would become 80 if its top bit were set, which is not the form the encoder
        // gives it, so a text containing one goes through the encoder unit by unit. The size is
        // still the count, as its own form is one byte too.
        oneByteUnits = count == 0 || std::memchr(UnitBytes(), 0, count) == nullptr;
    } else {
        // The length precedes the units in the data, so wide text is gone through twice: once here
        // to add up the encoded sizes and once to write them.
        for (size_t i = 0; i < count; ++i) size += TSizeEncAccess::GetVEncUnsignedSize(uint32_t(UnitAt(i)));
    }
    WriteHead(enc, size);
    if (!oneByteUnits) {
        for (size_t i = 0; i < count; ++i) enc.WriteVEncUnsigned(uint32_t(UnitAt(i)));
        return;
    }
    // Units 1 to 127 (most text) are one byte each, the unit with the top bit set: written in
    // pieces rather than one encoder call per unit.
    const uint8_t* units = UnitBytes();
    uint8_t piece[64];
    // The buffer goes out in runs of at most 64 bytes, so 150 units are written as 64, 64 and 22.
    // With no units the loop does not run, and UnitBytes may then be null.
    for (size_t at = 0; at < count; at += sizeof piece) {
        const size_t n = std::min(sizeof piece, count - at);
        for (size_t i = 0; i < n; ++i) piece[i] = uint8_t(0x80 | units[at + i]);
        enc.Write(piece, int32_t(n));
    }
}

// Copies the text the source shows, its default included, and not its raw units. A source standing
// at its default "a" thus gives "a" to a target whose own default is "b", where it is stored as a
// real value.
void TStringProperty::Assign(TStoredProperty* source, TStoredObject* sourceRoot, TStoredObject* targetRoot) {
    if (auto* s = SameKind<TStringProperty>(source))
        SetValue(s->Value());
    else
        TStoredProperty::Assign(source, sourceRoot, targetRoot);
}

int32_t TStringProperty::CompareTo(TStoredProperty* source) {
    StartGet();
    const std::string mine = Utf16ToUtf8(Units()), theirs = source->AsString();
    // The order is by unsigned byte, which for UTF-8 is the order of code points and not that of a
    // language: "Z" comes before "a".
    return mine < theirs ? -1 : mine > theirs ? 1 : 0;
}

}  // namespace tarvik
