// Field values: building, conversion, ordering and equality.
#include "core/DataCore.h"

#include "platform/rtl/Assert.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Unicode.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace tarvik {

namespace datacore_detail {

// Changes ASCII letters only. The bytes of a multi-byte UTF-8 character are all above 'z', so they
// pass through unchanged.
inline Byte UpperAscii(Byte c) { return c >= 'a' && c <= 'z' ? Byte(c - 32) : c; }
inline char16_t UpperAscii16(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// A number taken from a value: an exact Int64 or a double.
struct TNumber {
    bool IsInt = false;
    int64_t I = 0;
    double D = 0;
    // Integers beyond 2^53 may be rounded here, which is why CompareNumbers tries the exact
    // comparison first.
    double AsDouble() const { return IsInt ? double(I) : D; }
};

// UTF-8 bytes or UTF-16 code units: an integer when the text is one, else a double.
template <class Char>
bool CharsNumber(const Char* s, int32_t len, TNumber& n) {
    // The integer reading is tried first to keep all 64 bits. "12.00" becomes the integer 12,
    // while "1e3" and integers too large for 64 bits fall through to the double.
    if (TryParseInt64(s, len, n.I)) {
        n.IsInt = true;
        return true;
    }
    n.IsInt = false;
    return TryParseDouble(s, len, n.D);
}

bool TextNumber(const Byte* p, int32_t len, TNumber& n) { return CharsNumber(reinterpret_cast<const char*>(p), len, n); }

bool TextNumber16(std::u16string_view s, TNumber& n) { return CharsNumber(s.data(), int32_t(s.size()), n); }

// Exact for two integers; otherwise as doubles with SameDouble as equality. A NaN sorts
// before every number so that the order stays consistent.
int CompareNumbers(const TNumber& a, const TNumber& b) {
    if (a.IsInt && b.IsInt) return a.I < b.I ? -1 : (a.I > b.I ? 1 : 0);
    const double x = a.AsDouble(), y = b.AsDouble();
    // Two NaNs count as the same here, so at most one of x and y is a NaN in the tests that
    // follow.
    if (SameDouble(x, y)) return 0;
    if (std::isnan(x)) return -1;
    if (std::isnan(y)) return 1;
    return x < y ? -1 : 1;
}

bool ValueNumber(const TFieldValue& v, TNumber& n) {
    if (v.StorageType == stInt64) {
        n.IsInt = true;
        n.I = v.IntVal;
        return true;
    }
    if (v.StorageType == stDouble) {
        n.IsInt = false;
        n.D = v.FloatVal;
        return true;
    }
    if (!v.IsText()) return false;
    int32_t len;
    const Byte* p = v.GetData(len);
    return p && TextNumber(p, len, n);
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Nearest integer, ties to even, when it lies within [lo, hi].
bool RoundInto(double v, double lo, double hiExclusive, int64_t& out) {
    const double r = std::nearbyint(v);
    // The test is written as a negation so that a NaN, which fails both comparisons, is refused.
    // The upper bound is exclusive because 2^63 is exact as a double and the largest Int64 is not.
    if (!(r >= lo && r < hiExclusive)) return false;
    out = static_cast<int64_t>(r);
    return true;
}

// The number a value not held as one converts to: binary data gives its length, text is
// parsed; anything else has none.
template <class T>
bool StoredNumber(const TFieldValue& value, T& v, bool (*parse)(const char*, int32_t, std::type_identity_t<T>&)) {
    switch (value.StorageType) {
        case stPointer:
        case stBytes:
        case st8Bytes:
        case stPooled:
            v = value.Length;
            return true;
        default:
            if (value.IsText()) {
                int32_t len;
                const Byte* p = value.GetData(len);
                // Empty text has a null pointer here; the parsers answer that with false and a
                // zero result, so it needs no test of its own.
                return parse(reinterpret_cast<const char*>(p), len, v);
            }
            return false;
    }
}

std::string BinaryText(int32_t len) { return "Binary data (" + std::to_string(len) + " bytes)"; }

int CompareUnits(std::u16string_view a, std::u16string_view b, bool caseSensitive) {
    // Compares UTF-16 code units, not characters: the surrogates of a character beyond U+FFFF sort
    // before units from U+E000 up. With an equal beginning the shorter text comes first.
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char16_t x = a[i], y = b[i];
        if (!caseSensitive) {
            x = UpperAscii16(x);
            y = UpperAscii16(y);
        }
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace datacore_detail

bool IsTextStorage(TStorageType t) {
    return t == stPointerUTF8 || t == stBytesUTF8 || t == st8BytesUTF8 || t == stPooledUTF8;
}

// A BLOB stub counts as binary although GetData returns no bytes for it, so code that handles
// binary values must expect a null pointer.
bool IsBinaryStorage(TStorageType t) {
    return t == stBLOBStub || t == stPointer || t == stBytes || t == st8Bytes || t == stPooled;
}

double NullDouble() { return std::numeric_limits<double>::quiet_NaN(); }

// --- building -----------------------------------------------------------------------------

void TFieldValue::Clear() {
    // Bytes is left as it is: the buffer of an earlier value stays allocated and GrowBytes can
    // reuse it for the next one.
    StorageType = stUnknown;
    Length = 0;
    ZeroOverlay();
}

void TFieldValue::SetNull() {
    StorageType = stNull;
    Length = 0;
    ZeroOverlay();
}

void TFieldValue::SetInt64(int64_t v) {
    StorageType = stInt64;
    Length = 0;
    IntVal = v;
}

void TFieldValue::SetDouble(double v) {
    StorageType = stDouble;
    Length = 0;
    FloatVal = v;
}

// Head-room growth: (max(length + length/4, n) rounded down to 32) + 32.
void TFieldValue::GrowBytes(size_t n) {
    // Never shrinks, and keeps the present content, which AppendByte depends on. From 32 bytes,
    // asking for 33 gives a target of 40, rounded down to 32, plus 32: 64. A resize may move the
    // buffer, so pointers into Bytes do not survive it.
    if (Bytes.size() >= n) return;
    size_t target = Bytes.size() + Bytes.size() / 4;
    if (target < n) target = n;
    Bytes.resize(target / 32 * 32 + 32);
}

void TFieldValue::SetBytes(const void* data, int32_t len, bool copy, bool isUTF8) {
    // Missing data becomes an empty value of length 0, not a null; SetText differs on this point.
    if (len < 0 || !data) len = 0;
    // Up to eight bytes are stored inside the value even when copy is false, so only longer data
    // is ever borrowed from the caller.
    if (len <= 8) {
        StorageType = isUTF8 ? st8BytesUTF8 : st8Bytes;
        Length = len;
        ZeroOverlay();
        if (len) std::memcpy(EightBytesVal, data, size_t(len));
    } else if (copy) {
        // The source may lie in our own buffer; copy through the grown buffer safely.
        if (data >= static_cast<const void*>(Bytes.data()) &&
            data < static_cast<const void*>(Bytes.data() + Bytes.size())) {
            // GrowBytes may reallocate and so release the source, and memcpy must not be given
            // overlapping ranges; the temporary copy avoids both.
            std::vector<Byte> tmp(static_cast<const Byte*>(data), static_cast<const Byte*>(data) + len);
            GrowBytes(size_t(len));
            std::memcpy(Bytes.data(), tmp.data(), size_t(len));
        } else {
            GrowBytes(size_t(len));
            std::memcpy(Bytes.data(), data, size_t(len));
        }
        StorageType = isUTF8 ? stBytesUTF8 : stBytes;
        Length = len;
        ZeroOverlay();
    } else {
        // Only the pointer is kept, so the caller's data must outlive this value or stay unchanged
        // until MakeOwned has copied it.
        StorageType = isUTF8 ? stPointerUTF8 : stPointer;
        Length = len;
        PointerVal = static_cast<const Byte*>(data);
    }
}

void TFieldValue::SetText(const char16_t* chars, int32_t count) {
    // Empty text is stored as null here, whereas SetUTF8 with an empty string stores a text of
    // length 0.
    if (!chars || count <= 0) {
        SetNull();
        return;
    }
    std::string utf8;
    // One UTF-16 unit needs at most three bytes of UTF-8; a surrogate pair needs four bytes for
    // its two units. The GrowBytes call below uses the same bound.
    utf8.reserve(size_t(count) * 3);
    AppendUtf16AsUtf8(utf8, chars, size_t(count));
    if (utf8.empty()) {
        SetNull();
        return;
    }
    if (utf8.size() <= 8) {
        SetBytes(utf8.data(), int32_t(utf8.size()), true, true);
    } else {
        GrowBytes(size_t(count) * 3);
        std::memcpy(Bytes.data(), utf8.data(), utf8.size());
        StorageType = stBytesUTF8;
        Length = int32_t(utf8.size());
        ZeroOverlay();
    }
}

void TFieldValue::SetUTF8(std::string_view text) {
    SetBytes(text.data(), int32_t(text.size()), true, true);
}

void TFieldValue::AppendByte(Byte b) {
    // A length of 0 starts a new text whatever the type was before. Numbers and nulls have length
    // 0 as well, so appending to one of them replaces it.
    if (Length == 0) {
        StorageType = st8BytesUTF8;
        ZeroOverlay();
        EightBytesVal[0] = b;
        Length = 1;
        return;
    }
    switch (StorageType) {
        case st8BytesUTF8:
            if (Length < 8) {
                EightBytesVal[Length] = b;
            } else {
                // The ninth byte moves the text out of the value: Bytes grows, the eight inline
                // bytes are copied, and only then may ZeroOverlay wipe them. Here Length is still
                // 8, so the new byte lands at index 8.
                GrowBytes(size_t(Length) + 1);
                std::memcpy(Bytes.data(), EightBytesVal, 8);
                StorageType = stBytesUTF8;
                ZeroOverlay();
                Bytes[size_t(Length)] = b;
            }
            break;
        // Borrowed text is copied into storage of this value before it grows, so the lender's
        // buffer is never written to.
        case stPointerUTF8: {
            const Byte* src = PointerVal;
            if (Length < 8) {
                Byte tmp[8];
                std::memcpy(tmp, src, size_t(Length));
                ZeroOverlay();
                std::memcpy(EightBytesVal, tmp, size_t(Length));
                EightBytesVal[Length] = b;
                StorageType = st8BytesUTF8;
            } else {
                // Copied out first, because src may point into this value's own Bytes, which
                // GrowBytes can move.
                std::vector<Byte> tmp(src, src + Length);
                GrowBytes(size_t(Length) + 1);
                std::memcpy(Bytes.data(), tmp.data(), tmp.size());
                Bytes[size_t(Length)] = b;
                StorageType = stBytesUTF8;
                ZeroOverlay();
            }
            break;
        }
        case stBytesUTF8:
            GrowBytes(size_t(Length) + 1);
            Bytes[size_t(Length)] = b;
            break;
        // Only inline, owned and borrowed UTF-8 text can grow. Binary data and pooled text with a
        // length end up here.
        default:
            AssertionFailed("DataCore");
    }
    ++Length;
}

// With deep, owned and borrowed bytes are copied into this value, and up to eight of them land
// inline. Without it, this value only borrows the bytes. Numbers, inline bytes and pooled data are
// taken over directly in both cases.
void TFieldValue::Assign(const TFieldValue& source, bool deep) {
    if (&source == this) return;
    const TStorageType t = source.StorageType;
    const bool ownBytes = t == stBytes || t == stBytesUTF8;
    const bool pointer = t == stPointer || t == stPointerUTF8;
    const bool text = t == stBytesUTF8 || t == stPointerUTF8;
    if ((ownBytes || pointer) && deep) {
        int32_t len;
        const Byte* p = source.GetData(len);
        SetBytes(p, len, true, text);
    } else if (ownBytes) {
        StorageType = text ? stPointerUTF8 : stPointer;
        Length = source.Length;
        // Points into the source's buffer, so this copy is valid only while the source exists and
        // its Bytes is neither overwritten nor resized. MakeOwned ends that dependence.
        PointerVal = source.Bytes.data();
    } else {
        StorageType = t;
        Length = source.Length;
        // This one assignment also has to carry a double, a pointer or the eight inline bytes, so
        // it relies on these fields sharing their storage with IntVal.
        IntVal = source.IntVal;
    }
}

void TFieldValue::MakeOwned() {
    // Pooled values also hold a pointer but are left alone: they stay tied to the storage they
    // point to.
    if (StorageType != stPointer && StorageType != stPointerUTF8) return;
    SetBytes(PointerVal, Length, true, StorageType == stPointerUTF8);
}

// --- reading ------------------------------------------------------------------------------

const Byte* TFieldValue::GetData(int32_t& len) const {
    len = 0;
    // Empty values give a null pointer and length 0, just as numbers, nulls and BLOB stubs do, so
    // callers cannot tell these cases apart by the pointer.
    if (Length <= 0) return nullptr;
    switch (StorageType) {
        case stPointer:
        case stPointerUTF8:
        case stPooled:
        case stPooledUTF8:
            len = Length;
            return PointerVal;
        case st8Bytes:
        case st8BytesUTF8:
            len = Length;
            // Inline bytes are returned by their address within this object, so the pointer ends
            // with the object and its content changes with the next assignment.
            return EightBytesVal;
        case stBytes:
        case stBytesUTF8:
            len = Length;
            return Bytes.data();
        default:
            return nullptr;
    }
}

int64_t TFieldValue::GetInt64() const {
    int64_t v;
    // A failed conversion and a stored NullInt64 look the same to the caller; TryGetInt64 tells
    // them apart.
    return TryGetInt64(v) ? v : NullInt64;
}

bool TFieldValue::TryGetInteger(int32_t& v) const {
    v = 0;
    int64_t i;
    switch (StorageType) {
        case stInt64:
            if (IntVal < INT32_MIN || IntVal > INT32_MAX) return false;
            v = int32_t(IntVal);
            return true;
        case stDouble:
            if (!datacore_detail::RoundInto(FloatVal, -2147483648.0, 2147483648.0, i)) return false;
            v = int32_t(i);
            return true;
        default:
            // TryParseInt32 demands that the digits reach the end of the text, so "12.0" fails
            // here although TryGetInt64 reads it as 12.
            return datacore_detail::StoredNumber(*this, v, TryParseInt32);
    }
}

bool TFieldValue::TryGetInt64(int64_t& v) const {
    v = 0;
    switch (StorageType) {
        case stInt64:
            v = IntVal;
            return true;
        case stDouble:
            // The bounds are -2^63 and 2^63, the second exclusive. Halves follow RoundInto, so 2.5
            // gives 2 and 3.5 gives 4.
            return datacore_detail::RoundInto(FloatVal, -9223372036854775808.0, 9223372036854775808.0, v);
        default:
            return datacore_detail::StoredNumber(*this, v, TryParseInt64);
    }
}

double TFieldValue::GetDouble() const {
    double v;
    return TryGetDouble(v) ? v : NullDouble();
}

bool TFieldValue::TryGetDouble(double& v) const {
    v = 0;
    switch (StorageType) {
        case stInt64:
            v = double(IntVal);
            return true;
        case stDouble:
            v = FloatVal;
            return true;
        default:
            return datacore_detail::StoredNumber(*this, v, TryParseDouble);
    }
}

std::string TFieldValue::GetText(TColumnType columnType) const {
    switch (StorageType) {
        case stInt64:
            // Julian days begin at noon, so half a day is taken off to reach midnight of the date:
            // 2451545 becomes 2451544.5, the start of 2000-01-01. Zero means no date and gives
            // empty text.
            if (columnType == ctDateTime) return IntVal == 0 ? std::string() : JulianDateToISODate(double(IntVal) - 0.5);
            return std::to_string(IntVal);
        case stDouble:
            if (columnType == ctDateTime) return FloatVal == 0 ? std::string() : JulianDateToISOText(FloatVal);
            return FloatToStr(FloatVal, FormatSettings());
        default:
            break;
    }
    if (IsText()) {
        int32_t len;
        const Byte* p = GetData(len);
        if (!p) return std::string();
        // The text ends at the first NUL byte. GetUTF8Text does not cut there and returns all the
        // stored bytes.
        const void* nul = std::memchr(p, 0, size_t(len));
        if (nul) len = int32_t(static_cast<const Byte*>(nul) - p);
        return std::string(reinterpret_cast<const char*>(p), size_t(len));
    }
    if (IsBinary()) return datacore_detail::BinaryText(Length);
    return std::string();
}

std::string TFieldValue::GetUTF8Text(TColumnType columnType) const {
    switch (StorageType) {
        case stInt64:
            if (columnType == ctDateTime) return IntVal == 0 ? std::string() : JulianDateToUTF8Date(double(IntVal) - 0.5);
            return Int64ToUTF8(IntVal);
        case stDouble:
            if (columnType == ctDateTime) return FloatVal == 0 ? std::string() : JulianDateToUTF8DateTime(FloatVal);
            // The decimal point is given explicitly, so the result does not follow
            // FormatSettings() as GetText does.
            return FloatToUTF8(15, '.', FloatVal);
        default:
            break;
    }
    if (IsText()) {
        int32_t len;
        const Byte* p = GetData(len);
        return p ? std::string(reinterpret_cast<const char*>(p), size_t(len)) : std::string();
    }
    if (IsBinary()) return datacore_detail::BinaryText(Length);
    return std::string();
}

// --- comparing ----------------------------------------------------------------------------

int TFieldValue::Compare(const TFieldValue& b, bool caseSensitive) const {
    const TFieldValue& a = *this;
    const TStorageType ta = a.StorageType, tb = b.StorageType;
    datacore_detail::TNumber na, nb;
    // Values of equal type that are not text are settled in this block. Two texts go on to the end
    // even when their types match, since they may have to be compared as numbers.
    if (ta == tb && !a.IsText()) {
        switch (ta) {
            case stInt64:
            case stDouble:
                datacore_detail::ValueNumber(a, na);
                datacore_detail::ValueNumber(b, nb);
                return datacore_detail::CompareNumbers(na, nb);
            case stBLOBStub:
                // A stub offers no bytes to compare, so the stored length is the only thing left
                // to order by.
                return a.Length - b.Length;
            case stPointer:
            case stPooled:
            case stBytes:
            case st8Bytes: {
                int32_t la, lb;
                const Byte* pa = a.GetData(la);
                const Byte* pb = b.GetData(lb);
                return CompareBytes(pa, pb, la, lb);
            }
            default:
                return 0;  // unknown, null and kinds beyond the table
        }
    }
    // Unknown sorts before null, and null before everything else. Pairs of two unknowns or two
    // nulls have already returned 0 above, so one side alone decides here.
    if (ta == stUnknown) return -1;
    if (tb == stUnknown) return 1;
    if (ta == stNull) return -1;
    if (tb == stNull) return 1;
    const bool numA = a.IsNumber(), numB = b.IsNumber();
    if (numA && numB) {
        datacore_detail::ValueNumber(a, na);
        datacore_detail::ValueNumber(b, nb);
        return datacore_detail::CompareNumbers(na, nb);
    }
    // A number is compared by value with numeric text and sorts after empty text but before other
    // text and binary data. So 5 equals "5.0", comes after "" and precedes "abc". The numB block
    // mirrors this with the signs turned round.
    if (numA) {
        if (!b.IsText()) return -1;
        int32_t lb;
        const Byte* pb = b.GetData(lb);
        if (!pb) return 1;
        datacore_detail::ValueNumber(a, na);
        return datacore_detail::TextNumber(pb, lb, nb) ? datacore_detail::CompareNumbers(na, nb) : -1;
    }
    if (numB) {
        if (!a.IsText()) return 1;
        int32_t la;
        const Byte* pa = a.GetData(la);
        if (!pa) return -1;
        datacore_detail::ValueNumber(b, nb);
        return datacore_detail::TextNumber(pa, la, na) ? datacore_detail::CompareNumbers(na, nb) : 1;
    }
    int32_t la, lb;
    const Byte* pa = a.GetData(la);
    const Byte* pb = b.GetData(lb);
    // A side without bytes sorts first, and two such sides are equal; this covers empty values and
    // stubs.
    if (!pa || !pb) return (pa ? 1 : 0) - (pb ? 1 : 0);
    const bool textA = a.IsText(), textB = b.IsText();
    if (textA && textB) {
        // Numeric texts sort before other texts, both ways round, so the order stays a
        // strict weak ordering.
        const bool numTextA = datacore_detail::TextNumber(pa, la, na);
        const bool numTextB = datacore_detail::TextNumber(pb, lb, nb);
        // By value, "10" comes after "9", where a byte comparison would put it first. It also
        // makes "1" and "1.0" compare as 0, although Equals finds them different.
        if (numTextA && numTextB) return datacore_detail::CompareNumbers(na, nb);
        if (numTextA) return -1;
        if (numTextB) return 1;
        return caseSensitive ? CompareBytes(pa, pb, la, lb) : CompareBytesNoCase(pa, pb, la, lb);
    }
    if (!textA && !textB) return CompareBytes(pa, pb, la, lb);
    return textA ? -1 : 1;
}

// Stricter than Compare: a number never equals a text, and two texts must match in their bytes,
// apart from ASCII case if that is ignored. A Compare result of 0 therefore does not imply Equals.
bool TFieldValue::Equals(const TFieldValue& b, bool caseSensitive) const {
    const TFieldValue& a = *this;
    const TStorageType ta = a.StorageType, tb = b.StorageType;
    if (ta == tb && !a.IsText()) {
        switch (ta) {
            case stInt64:
                return a.IntVal == b.IntVal;
            case stDouble:
                return SameDouble(a.FloatVal, b.FloatVal);
            case stBLOBStub:
                return a.Length == b.Length;
            case stPointer:
            case stPooled:
            case stBytes:
            case st8Bytes:
                break;  // the byte rule below
            default:
                return true;
        }
    } else if (ta != tb) {
        if (ta == stUnknown || ta == stNull || tb == stUnknown || tb == stNull) return false;
        // Two integers were compared exactly above; a mixed pair of integer and double is judged
        // as doubles with the tolerance of SameDouble.
        if (a.IsNumber() && b.IsNumber())
            return SameDouble(ta == stInt64 ? double(a.IntVal) : a.FloatVal,
                              tb == stInt64 ? double(b.IntVal) : b.FloatVal);
        if (a.IsNumber() || b.IsNumber()) return false;
    }
    int32_t la, lb;
    const Byte* pa = a.GetData(la);
    const Byte* pb = b.GetData(lb);
    // Two values without bytes are equal even if their types differ. Otherwise the bytes decide,
    // so a borrowed copy equals the owned value it points to.
    if (!pa || !pb) return !pa && !pb;
    if (!caseSensitive && a.IsText()) return SameBytesNoCase(pa, pb, la, lb);
    return SameBytes(pa, pb, la, lb);
}

int TFieldValue::CompareInteger(int32_t n) const {
    datacore_detail::TNumber nn;
    nn.IsInt = true;
    nn.I = n;
    switch (StorageType) {
        case stUnknown:
        case stNull:
            return -1;
        case stInt64:
            return IntVal < n ? -1 : (IntVal > n ? 1 : 0);
        case stDouble:
            if (SameDouble(FloatVal, double(n))) return 0;
            // A NaN fails the comparison and gives -1, which agrees with CompareNumbers placing it
            // before every number.
            return FloatVal > n ? 1 : -1;
        default:
            break;
    }
    int32_t len;
    const Byte* p = GetData(len);
    // Values without bytes sort before the integer, as null does; binary data and text that is no
    // number sort after it.
    if (!p) return -1;
    if (IsBinary()) return 1;
    datacore_detail::TNumber t;
    return datacore_detail::TextNumber(p, len, t) ? datacore_detail::CompareNumbers(t, nn) : 1;
}

int TFieldValue::CompareUTF8(std::string_view s, bool caseSensitive) const {
    const auto* ps = reinterpret_cast<const Byte*>(s.data());
    const int32_t ls = int32_t(s.size());
    datacore_detail::TNumber ns, nv;
    // An empty string matches null and unknown values, so a search for "" finds them as well as
    // empty texts.
    if (StorageType == stUnknown || StorageType == stNull) return s.empty() ? 0 : -1;
    if (IsNumber()) {
        if (!datacore_detail::TextNumber(ps, ls, ns)) return -1;
        datacore_detail::ValueNumber(*this, nv);
        return datacore_detail::CompareNumbers(nv, ns);
    }
    int32_t len;
    const Byte* p = GetData(len);
    if (!p) return s.empty() ? 0 : -1;
    if (IsBinary()) return 1;
    // A numeric text is compared by value with a numeric s and sorts before any other s. Only text
    // that is not a number reaches the byte comparison below.
    if (datacore_detail::TextNumber(p, len, nv)) return datacore_detail::TextNumber(ps, ls, ns) ? datacore_detail::CompareNumbers(nv, ns) : -1;
    return caseSensitive ? CompareBytes(p, ps, len, ls) : CompareBytesNoCase(p, ps, len, ls);
}

int TFieldValue::CompareText(std::u16string_view s, bool caseSensitive) const {
    datacore_detail::TNumber ns, nv;
    if (StorageType == stUnknown || StorageType == stNull) return s.empty() ? 0 : -1;
    if (IsNumber()) {
        // The UTF-16 string is parsed directly by the same template as the stored UTF-8, so both
        // sides follow one number grammar and no conversion is needed.
        if (!datacore_detail::TextNumber16(s, ns)) return -1;
        datacore_detail::ValueNumber(*this, nv);
        return datacore_detail::CompareNumbers(nv, ns);
    }
    int32_t len;
    const Byte* p = GetData(len);
    if (!p) return s.empty() ? 0 : -1;
    if (IsBinary()) return 1;
    if (datacore_detail::TextNumber(p, len, nv)) return datacore_detail::TextNumber16(s, ns) ? datacore_detail::CompareNumbers(nv, ns) : -1;
    // Converted only once the numeric cases are out of the way, so this allocation is made just
    // for ordinary text.
    const std::u16string mine = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(p), size_t(len)));
    return datacore_detail::CompareUnits(mine, s, caseSensitive);
}

bool TFieldValue::EqualsText(std::u16string_view s, bool caseSensitive) const {
    if (StorageType == stUnknown || StorageType == stNull) return s.empty();
    // Numbers and binary data never match, not even a number against its own text. Numeric texts
    // are not compared by value either: "1.0" does not equal "1".
    if (!IsText()) return false;
    int32_t len;
    const Byte* p = GetData(len);
    if (!p) return s.empty();
    const std::u16string mine = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(p), size_t(len)));
    return datacore_detail::CompareUnits(mine, s, caseSensitive) == 0;
}

// --- byte comparisons ---------------------------------------------------------------------

int CompareBytes(const void* a, const void* b, int32_t lenA, int32_t lenB) {
    // Bytes are compared as unsigned values and a common beginning puts the shorter one first:
    // "ab" against "abc" gives -1. Callers may rely on the sign only, since the size is a
    // difference of bytes or of lengths.
    const int32_t n = lenA < lenB ? lenA : lenB;
    if (n > 0) {
        const auto* x = static_cast<const Byte*>(a);
        const auto* y = static_cast<const Byte*>(b);
        for (int32_t i = 0; i < n; ++i)
            if (x[i] != y[i]) return int(x[i]) - int(y[i]);
    }
    return lenA - lenB;
}

bool SameBytes(const void* a, const void* b, int32_t lenA, int32_t lenB) {
    // The length test comes first so that memcmp is not called for empty data, whose pointers may
    // be null.
    return lenA == lenB && (lenA <= 0 || std::memcmp(a, b, size_t(lenA)) == 0);
}

int CompareBytesNoCase(const void* a, const void* b, int32_t lenA, int32_t lenB) {
    const int32_t n = lenA < lenB ? lenA : lenB;
    const auto* x = static_cast<const Byte*>(a);
    const auto* y = static_cast<const Byte*>(b);
    for (int32_t i = 0; i < n; ++i) {
        // Only ASCII case is folded, so accented letters in upper and lower case remain different.
        const Byte cx = datacore_detail::UpperAscii(x[i]), cy = datacore_detail::UpperAscii(y[i]);
        if (cx != cy) return int(cx) - int(cy);
    }
    return lenA - lenB;
}

bool SameBytesNoCase(const void* a, const void* b, int32_t lenA, int32_t lenB) {
    return lenA == lenB && CompareBytesNoCase(a, b, lenA, lenB) == 0;
}

bool SameDouble(double a, double b) {
    if (a == b) return true;
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // The tolerance is relative for large values and never below 1e-13. Around 1000000 it is 1e-7,
    // so a difference of 1e-8 still counts as equal; near zero, 0 and 1e-14 are the same.
    double t = std::fmax(std::fabs(a), std::fabs(b)) * 1e-13;
    if (t < 1e-13) t = 1e-13;
    return std::fabs(b - a) <= t;
}

// --- number parsing -----------------------------------------------------------------------

namespace datacore_parse {

// Digits into a magnitude no larger than limit; false on overflow or no digit.
template <typename C>
bool ReadMagnitude(const C* s, int32_t len, int32_t& i, uint64_t limit, uint64_t& mag) {
    mag = 0;
    const int32_t start = i;
    while (i < len && s[i] >= '0' && s[i] <= '9') {
        const uint64_t d = uint64_t(s[i] - '0');
        // Tests mag * 10 + d against the limit without computing it, so nothing can overflow. With
        // limit 2147483647 and mag 214748364, the digit 7 passes and 8 fails. The limit must be at
        // least 9, or limit - d would wrap.
        if (mag > (limit - d) / 10) return false;
        mag = mag * 10 + d;
        ++i;
    }
    // Stops at the first character that is no digit and leaves i there; judging the rest of the
    // text is the caller's task.
    return i > start;
}

// Leading blanks, an optional sign and digits whose magnitude fits a signed range of maxPositive
// (one more for a negative number).
template <typename C>
bool ReadSigned(const C* s, int32_t len, int32_t& i, uint64_t maxPositive, bool& negative, uint64_t& mag) {
    while (i < len && s[i] == ' ') ++i;
    negative = false;
    // The comparison uses the sign character itself and i then moves past it, so a plus sign is
    // skipped and leaves negative false.
    if (i < len && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    return ReadMagnitude(s, len, i, negative ? maxPositive + 1 : maxPositive, mag);
}

template <typename C>
bool ParseInt64Impl(const C* s, int32_t len, int64_t& v) {
    v = 0;
    if (!s) return false;
    int32_t i = 0;
    bool negative;
    uint64_t mag;
    if (!ReadSigned(s, len, i, 9223372036854775807ull, negative, mag)) return false;
    if (i < len) {
        // A fraction is accepted only if it is all zeros: "12.00" and "12," give 12, while "12.5"
        // fails and is left to the double parser. After that only blanks may follow.
        if (s[i] == ',' || s[i] == '.') {
            ++i;
            while (i < len && s[i] != ' ') {
                if (s[i] != '0') return false;
                ++i;
            }
        } else if (s[i] != ' ') {
            return false;
        }
        while (i < len)
            if (s[i++] != ' ') return false;
    }
    // The negation is done unsigned because a magnitude of 2^63 has no positive Int64; 0 - mag
    // wraps to the bit pattern of the smallest value.
    v = negative ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
    return true;
}

// Validates the grammar and hands a clean ASCII form to from_chars, which rounds exactly.
template <typename C>
bool ParseDoubleImpl(const C* s, int32_t len, double& v) {
    v = 0;
    if (!s) return false;
    int32_t i = 0;
    while (i < len && s[i] == ' ') ++i;
    if (i >= len) return false;
    // Numbers of up to 128 characters stay on the stack. The character that no longer fits moves
    // everything into big, and from then on out is set and put writes there only.
    char buf[128];
    std::string big;
    std::string* out = nullptr;
    int32_t n = 0;
    auto put = [&](char c) {
        if (out) {
            out->push_back(c);
        } else if (n < int32_t(sizeof buf)) {
            buf[n++] = c;
        } else {
            big.assign(buf, size_t(n));
            out = &big;
            big.push_back(c);
        }
    };
    bool negative = false;
    if (s[i] == '-' || s[i] == '+') {
        // The sign is remembered instead of copied, because from_chars accepts no leading plus;
        // finish applies it at the end.
        negative = s[i] == '-';
        if (++i >= len) return false;
    }
    int digits = 0;
    while (i < len && s[i] >= '0' && s[i] <= '9') {
        put(char(s[i++]));
        ++digits;
    }
    auto finish = [&]() -> bool {
        if (digits == 0) return false;
        const char* b = out ? out->data() : buf;
        const char* e = b + (out ? out->size() : size_t(n));
        double r = 0;
        const auto res = std::from_chars(b, e, r);
        if (res.ec == std::errc::result_out_of_range) {
            // Underflow reads as zero; overflow is no number.
            const char* ep = static_cast<const char*>(std::memchr(b, 'e', size_t(e - b)));
            // The exponent's sign tells the two range errors apart: "1e-999" reads as 0 and
            // "1e999" is refused.
            if (!(ep && ep + 1 < e && ep[1] == '-')) return false;
            r = 0;
        } else if (res.ec != std::errc() || res.ptr != e) {
            return false;
        }
        v = negative ? -r : r;
        return true;
    };
    // A NUL ends the number even before len is reached. Trailing blanks, which the Int64 parser
    // allows, make this one fail.
    if (i >= len || s[i] == 0) return finish();
    if (s[i] == ',' || s[i] == '.') {
        ++i;
        // Comma and point both become a point, so "1,5" gives 1.5 whatever the locale.
        put('.');
        const int before = digits;
        while (i < len && s[i] >= '0' && s[i] <= '9') {
            put(char(s[i++]));
            ++digits;
        }
        // At least one digit must follow the separator: ".5" is a number, "5." is not.
        if (digits == before) return false;
        if (i >= len || s[i] == 0) return finish();
    }
    if (s[i] != 'e' && s[i] != 'E') return false;
    ++i;
    // Written in lower case even for 'E', because finish looks for 'e' when it sorts out a range
    // error.
    put('e');
    if (i < len && (s[i] == '-' || s[i] == '+')) put(char(s[i++]));
    int expDigits = 0;
    while (i < len && s[i] >= '0' && s[i] <= '9') {
        put(char(s[i++]));
        ++expDigits;
    }
    if (expDigits == 0) return false;
    if (i < len && s[i] != 0) return false;
    return finish();
}

}  // namespace datacore_parse

bool TryParseInt32(const char* s, int32_t len, int32_t& v) {
    v = 0;
    if (!s) return false;
    int32_t i = 0;
    bool negative;
    uint64_t mag;
    // Nothing may follow the digits, not even a blank. The limit grows by one for negative
    // numbers, so -2147483648 is accepted, and its magnitude is negated as Int64, where it fits.
    if (!datacore_parse::ReadSigned(s, len, i, 2147483647ull, negative, mag) || i != len) return false;
    v = static_cast<int32_t>(negative ? -int64_t(mag) : int64_t(mag));
    return true;
}

bool TryParseCardinal(const char* s, int32_t len, uint32_t& v) {
    v = 0;
    if (!s) return false;
    int32_t i = 0;
    while (i < len && s[i] == ' ') ++i;
    // Only a plus is skipped; a minus leaves ReadMagnitude without a digit, so "-1" and even "-0"
    // are refused.
    if (i < len && s[i] == '+') ++i;
    uint64_t mag;
    if (!datacore_parse::ReadMagnitude(s, len, i, 4294967295ull, mag) || i != len) return false;
    v = static_cast<uint32_t>(mag);
    return true;
}

bool TryParseInt64(const char* s, int32_t len, int64_t& v) { return datacore_parse::ParseInt64Impl(s, len, v); }
bool TryParseInt64(const char16_t* s, int32_t count, int64_t& v) { return datacore_parse::ParseInt64Impl(s, count, v); }
bool TryParseDouble(const char* s, int32_t len, double& v) { return datacore_parse::ParseDoubleImpl(s, len, v); }
bool TryParseDouble(const char16_t* s, int32_t count, double& v) { return datacore_parse::ParseDoubleImpl(s, count, v); }

}  // namespace tarvik
