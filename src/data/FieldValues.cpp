/*
 * Sets, copies and converts tagged field values, parses and compares numbers, and keeps a list of
 * named values and a memory stream. The storage kind of a field value decides where its bytes lie:
 * in memory it merely points to, in its own Bytes buffer, or inline in the value. GetFieldBytes
 * hides that difference from the copying and converting functions, and CopyIntoOwn is where bytes
 * enter a value's own buffer. The named values are one list for the whole process, while a stream
 * either owns its memory or borrows it through SetPointer.
 */
#include "data/FieldValues.h"

#include "core/USFormat.h"
#include "platform/rtl/Assert.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tarvik {

namespace datacursors_detail {

constexpr const char* ModuleName = "FieldValues";

// Values of these kinds do not own their bytes, so they are good only while the memory they point
// to stays in place.
bool IsReferring(TStorageType t) {
    return t == stPointer || t == stPointerUTF8 || t == stPooled || t == stPooledUTF8;
}

bool IsOwning(TStorageType t) { return t == stBytes || t == stBytesUTF8; }

bool IsInline(TStorageType t) { return t == st8Bytes || t == st8BytesUTF8; }

// The owning kind that holds the same sort of bytes (text stays text).
TStorageType OwningKind(TStorageType t) { return IsTextStorage(t) ? stBytesUTF8 : stBytes; }

// The result points into another value's bytes, so it is a plain pointer kind and not a pooled
// one.
TStorageType ReferringKind(TStorageType t) { return IsTextStorage(t) ? stPointerUTF8 : stPointer; }

// Copies len bytes into v's own buffer, also when they already lie in that buffer.
void CopyIntoOwn(TFieldValue& v, const void* data, int32_t len, TStorageType kind) {
    const Byte* p = static_cast<const Byte*>(data);
    // The source can lie in this very buffer when a value refers to the bytes of the one it is
    // copied to. Growing the buffer could then free the source, so the bytes are only moved down,
    // with memmove because the ranges may overlap. The whole source range must lie within the
    // buffer.
    const bool inside = !v.Bytes.empty() && p >= v.Bytes.data() && p < v.Bytes.data() + v.Bytes.size();
    if (inside) {
        std::memmove(v.Bytes.data(), p, size_t(len));
    } else {
        ReserveFieldBytes(v, len);
        // An empty value may come with a null pointer, which must not reach memcpy.
        if (len > 0) std::memcpy(v.Bytes.data(), p, size_t(len));
    }
    v.StorageType = kind;
    v.Length = len;
    v.IntVal = 0;
}

}  // namespace datacursors_detail

// The whole text must be the number: "-12" passes, "12 " and "+12" fail, and so does a value
// beyond 64 bits. On failure v may still have been written, as "12a" leaves 12 in it.
bool TryParseWholeInt64(std::string_view s, int64_t& v) {
    if (s.empty()) return false;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (*first == '+') return false;
    auto r = std::from_chars(first, last, v);
    return r.ec == std::errc() && r.ptr == last;
}

namespace datacursors_detail {

// A whole float with the given decimal character, no thousands separators, optional exponent.
bool ParseFloatText(std::string_view s, char decimalChar, double& v) {
    if (s.empty()) return false;
    std::string t;
    t.reserve(s.size());
    for (char c : s) {
        // With a comma as decimalChar a period is refused, so "1.234,5" is no number. The letters
        // let through are just e and E, which keeps "inf" and "nan" from std::from_chars.
        if (c == decimalChar)
            t += '.';
        else if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'e' || c == 'E')
            t += c;
        else
            return false;
    }
    if (t[0] == '+') return false;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    // Signs in odd places pass the loop above but stop the parser early, so "1-2" fails here.
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// Text trimmed of blanks and control characters at both ends.
std::string_view TrimControls(std::string_view s) {
    // The unsigned casts matter: bytes of UTF-8 letters are 0x80 and up, and as signed chars they
    // would count as below a blank and be cut off.
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

std::string StripBlanks(std::string_view s) {
    std::string r;
    for (char c : s)
        if (c != ' ') r += c;
    return r;
}

int64_t RoundToInt64(double d) {
    // Casting a double outside the int64 range is undefined, hence the test first. The upper
    // constant rounds to 2^63 as a double, which no longer fits, so it is refused with >=; the
    // lower bound itself fits.
    if (!std::isfinite(d) || d >= 9223372036854775807.0 || d < -9223372036854775808.0)
        return NullInt64;
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int64_t>(std::nearbyint(d));
}

}  // namespace datacursors_detail

// ---- field values ----

bool IsFieldBytesKind(TStorageType t) { return IsTextStorage(t) || IsBinaryStorage(t); }

bool IsFieldTextKind(TStorageType t) { return IsTextStorage(t); }

void InitFieldValue(TFieldValue& v) {
    // Bytes is left alone here and in the other setters, so its buffer can serve the next value
    // copied in.
    v.StorageType = stUnknown;
    v.Length = 0;
    v.IntVal = 0;
}

void SetFieldNull(TFieldValue& v) {
    v.StorageType = stNull;
    v.Length = 0;
    v.IntVal = 0;
}

void SetFieldInt64(TFieldValue& v, int64_t value) {
    v.StorageType = stInt64;
    v.Length = 0;
    v.IntVal = value;
}

void SetFieldDouble(TFieldValue& v, double value) {
    v.StorageType = stDouble;
    v.Length = 0;
    v.FloatVal = value;
}

void SetFieldBytes(TFieldValue& v, const void* buffer, int32_t size, bool copy, bool utf8) {
    // A negative size counts as empty.
    if (size < 0) size = 0;
    if (copy) {
        datacursors_detail::CopyIntoOwn(v, buffer, size, utf8 ? stBytesUTF8 : stBytes);
    } else {
        // Without a copy the caller must keep the buffer alive and unmoved for as long as v refers
        // to it.
        v.StorageType = utf8 ? stPointerUTF8 : stPointer;
        v.Length = size;
        v.PointerVal = static_cast<const Byte*>(buffer);
    }
}

void SetFieldText(TFieldValue& v, std::string_view text) {
    SetFieldBytes(v, text.data(), static_cast<int32_t>(text.size()), true, true);
}

void ReserveFieldBytes(TFieldValue& v, int32_t size) {
    if (size <= 0 || static_cast<size_t>(size) <= v.Bytes.size()) return;
    // Sizes go up to the next multiple of 32, so 33 gives 64, and the buffer never shrinks here.
    // Growing may move it, which breaks pointers handed out earlier.
    v.Bytes.resize((static_cast<size_t>(size) + 31) / 32 * 32);
}

// With copy set, dst ends up owning any bytes; without it, dst refers to memory that src holds or
// points to, and must not outlive it.
void CopyFieldValue(const TFieldValue& src, TFieldValue& dst, bool copy) {
    using namespace datacursors_detail;
    // Copying a value onto itself can still have work to do: a referring or inline value is asked
    // to take its bytes over.
    if (&src == &dst) {
        if (copy) OwnFieldBytes(dst);
        return;
    }
    const TStorageType kind = src.StorageType;
    if (IsReferring(kind) || IsInline(kind)) {
        if (copy) {
            int32_t len = 0;
            const void* p = GetFieldBytes(src, len);
            CopyIntoOwn(dst, p, len, OwningKind(kind));
        } else if (IsInline(kind)) {
            // dst now points into src itself, so src must neither move nor change while dst is in
            // use.
            dst.StorageType = ReferringKind(kind);
            dst.Length = src.Length;
            dst.PointerVal = src.EightBytesVal;
        } else {
            dst.StorageType = kind;
            dst.Length = src.Length;
            // The kind is kept, and IntVal carries the pointer; this needs the payload members to
            // share their storage, as does the copy of a double below.
            dst.IntVal = src.IntVal;
        }
        return;
    }
    if (!IsOwning(kind)) {
        dst.StorageType = kind;
        dst.Length = src.Length;
        dst.IntVal = src.IntVal;
        return;
    }
    if (copy) {
        CopyIntoOwn(dst, src.Bytes.data(), src.Length, kind);
    } else {
        dst.StorageType = ReferringKind(kind);
        dst.Length = src.Length;
        // Growing or refilling src.Bytes later leaves this pointer stale.
        dst.PointerVal = src.Bytes.data();
    }
}

void OwnFieldBytes(TFieldValue& v) {
    using namespace datacursors_detail;
    // Numbers, nulls and values that already own their bytes stay as they are.
    if (!IsReferring(v.StorageType) && !IsInline(v.StorageType)) return;
    int32_t len = 0;
    const void* p = GetFieldBytes(v, len);
    if (IsInline(v.StorageType)) {
        // Inline bytes go through a local array of 8, so Length must not exceed 8 for these kinds.
        Byte copy[8];
        std::memcpy(copy, p, size_t(len));
        CopyIntoOwn(v, copy, len, OwningKind(v.StorageType));
    } else {
        CopyIntoOwn(v, p, len, OwningKind(v.StorageType));
    }
}

const void* GetFieldBytes(const TFieldValue& v, int32_t& size) {
    using namespace datacursors_detail;
    if (IsReferring(v.StorageType)) {
        size = v.Length;
        return v.PointerVal;
    }
    if (IsOwning(v.StorageType)) {
        size = v.Length;
        return v.Bytes.data();
    }
    if (IsInline(v.StorageType)) {
        size = v.Length;
        return v.EightBytesVal;
    }
    // Kinds without bytes give null and size 0. An empty owning value may give null as well, so
    // callers should go by the size and not take null as a sign of the kind.
    size = 0;
    return nullptr;
}

const void* GetFieldPointer(const TFieldValue& v) {
    int32_t size;
    return GetFieldBytes(v, size);
}

std::string BytesToText(const void* buffer, int32_t len) {
    std::string s;
    if (!buffer) return s;
    const Byte* p = static_cast<const Byte*>(buffer);
    // Text ends at the first zero byte or at len, whichever comes first.
    for (int32_t i = 0; i < len && p[i] != 0; ++i) {
        // One character per byte, the byte being the code point; held as UTF-8.
        if (p[i] < 0x80) {
            s += static_cast<char>(p[i]);
        } else {
            // Code points 0x80 to 0xFF need exactly two UTF-8 bytes: 0xE9 gives 0xC3 (0xC0 with
            // the top two bits, 3) and 0xA9 (0x80 with the low six, 0x29).
            s += static_cast<char>(0xC0 | (p[i] >> 6));
            s += static_cast<char>(0x80 | (p[i] & 0x3F));
        }
    }
    return s;
}

std::string UTF8BytesToText(const void* buffer, int32_t len) {
    if (!buffer || len <= 0) return std::string();
    const char* p = static_cast<const char*>(buffer);
    // The search is bounded by len because the bytes need not end in a zero. Their encoding is not
    // checked.
    const void* nul = std::memchr(p, 0, size_t(len));
    if (nul) len = static_cast<int32_t>(static_cast<const char*>(nul) - p);
    return std::string(p, size_t(len));
}

std::string FieldValueToText(const TFieldValue& v, TColumnType columnType) {
    // Unknown and null both read as empty text, so a caller that must tell them from an empty
    // string has to look at StorageType.
    if (v.StorageType == stUnknown || v.StorageType == stNull) return std::string();
    return v.GetText(columnType);
}

int64_t FieldValueToInt64(const TFieldValue& v) {
    switch (v.StorageType) {
        case stInt64: return v.IntVal;
        case stDouble: return datacursors_detail::RoundToInt64(v.FloatVal);
        case stUnknown:
        case stNull: return NullInt64;
        default: break;
    }
    if (IsTextStorage(v.StorageType)) {
        int32_t len = 0;
        const void* p = GetFieldBytes(v, len);
        return StrToInt64(Trim(UTF8BytesToText(p, len)));
    }
    // A binary value counts as its length, so five bytes read as 5; FieldValueToFloat does the
    // same.
    if (IsBinaryStorage(v.StorageType)) return v.Length;
    return NullInt64;
}

double FieldValueToFloat(const TFieldValue& v) {
    switch (v.StorageType) {
        case stInt64: return static_cast<double>(v.IntVal);
        case stDouble: return v.FloatVal;
        default: break;
    }
    if (IsTextStorage(v.StorageType)) {
        int32_t len = 0;
        const void* p = GetFieldBytes(v, len);
        return StrToFloatAnyDef(UTF8BytesToText(p, len), 0);
    }
    if (IsBinaryStorage(v.StorageType)) return v.Length;
    // A float result has no mark for null: what is neither number, text nor binary gives 0, where
    // FieldValueToInt64 gives NullInt64.
    return 0;
}

// ---- numbers ----

uint8_t ParseNumberText(std::string_view text, int64_t& intVal, double& floatVal,
                        char decimalChar) {
    using namespace datacursors_detail;
    // The result is 0 for blank text, 1 for an integer, 2 for a float and 3 for other text; intVal
    // is written only with 1 and floatVal only with 2.
    const std::string_view t = TrimControls(text);
    if (t.empty()) return 0;
    // A number must start with a digit or a minus, so "+5" and ".5" are text.
    if (t[0] != '-' && (t[0] < '0' || t[0] > '9')) return 3;
    // Long digit runs are identifiers, not numbers.
    if (t.size() > 16 && t.find(decimalChar) == std::string_view::npos) return 3;
    // Parsing goes into a local because a failed attempt may write to it: "12.5" leaves 12 here
    // before it is read as a float.
    int64_t i = 0;
    if (TryParseWholeInt64(t, i)) {
        if (t.size() > 1 && t[0] == '0') return 3;  // codes such as "0123" stay text
        intVal = i;
        return 1;
    }
    double d = 0;
    // Exponents end up here too: "1e5" is no whole integer and gives the float 100000.
    if (ParseFloatText(t, decimalChar, d)) {
        floatVal = d;
        return 2;
    }
    return 3;
}

uint8_t ClassifyNumberText(std::string_view text) {
    int64_t i;
    double d;
    return ParseNumberText(text, i, d, '.');
}

TNumber TextToNumber(std::string_view text) {
    TNumber n;
    int64_t i = 0;
    double d = 0;
    // This is more lenient than ParseNumberText: "0123" becomes the integer 123. If both attempts
    // fail, n stays as it was constructed.
    if (TryParseWholeInt64(Trim(text), i)) {
        n.NumType = ntInt;
        n.IntVal = i;
    } else if (TryStrToFloatAny(text, d)) {
        n.NumType = ntFloat;
        n.FloatVal = d;
    }
    return n;
}

std::string NumberToText(const TNumber& n) {
    switch (n.NumType) {
        case ntFloat: return FloatToStr(n.FloatVal, FormatSettings());
        case ntInt: return IntToStr(n.IntVal);
        default: return std::string();
    }
}

// Differs from NumberToText in the float case alone; integers are written the same way by both.
std::string NumberToUSText(const TNumber& n) {
    switch (n.NumType) {
        case ntFloat: return USFloatToStr(n.FloatVal);
        case ntInt: return IntToStr(n.IntVal);
        default: return std::string();
    }
}

double NumberToFloat(const TNumber& n) {
    switch (n.NumType) {
        case ntFloat: return n.FloatVal;
        case ntInt: return static_cast<double>(n.IntVal);
        default: return 0;
    }
}

int CompareNumbers(const TNumber& a, const TNumber& b) {
    constexpr double Eps = 1e-12;
    // Nulls equal each other and sort before every number. They are settled first because
    // NumberToFloat would turn them into 0.
    if (a.NumType == ntNull || b.NumType == ntNull) {
        if (a.NumType == b.NumType) return 0;
        return a.NumType == ntNull ? -1 : 1;
    }
    // Two integers are compared as such, since doubles cannot tell 9007199254740993 from
    // 9007199254740992.
    if (a.NumType == ntInt && b.NumType == ntInt)
        return a.IntVal < b.IntVal ? -1 : (a.IntVal > b.IntVal ? 1 : 0);
    if (a.NumType == ntFloat && b.NumType == ntInt) {
        const double bv = static_cast<double>(b.IntVal);
        if (a.FloatVal < bv - Eps) return -1;
        if (a.FloatVal > bv) return 1;
        return 0;
    }
    // The tolerance is absolute, so 0.1 + 0.2 equals 0.3. At 1000000 neighbouring doubles are
    // already more than 1e-10 apart, and there it has no effect.
    const double av = NumberToFloat(a);
    const double bv = NumberToFloat(b);
    if (av < bv - Eps) return -1;
    if (av > bv + Eps) return 1;
    return 0;
}

// ---- TAutoValues ----

PAutoValue TAutoValues::Find(std::string_view key) {
    // Names match as given or with the spaces taken out of both, so "Max Rows" finds "MaxRows".
    // The first match in order of adding wins.
    const std::string stripped = datacursors_detail::StripBlanks(key);
    for (auto& v : FValues)
        if (SameText(v->Name, key) || SameText(datacursors_detail::StripBlanks(v->Name), stripped))
            return v.get();
    return nullptr;
}

PAutoValue TAutoValues::FindOrAdd(std::string_view key) {
    if (PAutoValue v = Find(key)) return v;
    // Each value has its own allocation, so pointers returned earlier stay valid when the list
    // grows.
    FValues.push_back(std::make_unique<TAutoValue>());
    FValues.back()->Name = std::string(key);
    return FValues.back().get();
}

bool TAutoValues::HasValue(std::string_view key, PAutoValue& value) {
    // Nothing is added for an unknown name, unlike in the getters; value is null then.
    value = Find(key);
    return value != nullptr;
}

bool TAutoValues::HasValue(std::string_view key) { return Find(key) != nullptr; }

int64_t TAutoValues::GetIValue(std::string_view key) {
    // Reading an unknown name adds it, and HasValue finds it from then on. The assertion then
    // tests the type the entry has, which is its initial one if it is new.
    PAutoValue v = FindOrAdd(key);
    TARVIK_ASSERT(v->DataType == ctInteger, datacursors_detail::ModuleName, nullptr);
    return v->IValue;
}

double TAutoValues::GetDValue(std::string_view key) {
    PAutoValue v = FindOrAdd(key);
    TARVIK_ASSERT(v->DataType == ctFloat, datacursors_detail::ModuleName, nullptr);
    return v->DValue;
}

std::string TAutoValues::GetSValue(std::string_view key) {
    PAutoValue v = FindOrAdd(key);
    TARVIK_ASSERT(v->DataType == ctText, datacursors_detail::ModuleName, nullptr);
    return v->SValue;
}

void TAutoValues::SetIValue(std::string_view key, int64_t value) {
    PAutoValue v = FindOrAdd(key);
    // The last write decides the type. A value set as an integer and then as text keeps its old
    // IValue, but GetIValue asserts on it.
    v->DataType = ctInteger;
    v->IValue = value;
}

void TAutoValues::SetDValue(std::string_view key, double value) {
    PAutoValue v = FindOrAdd(key);
    v->DataType = ctFloat;
    v->DValue = value;
}

void TAutoValues::SetSValue(std::string_view key, const std::string& value) {
    PAutoValue v = FindOrAdd(key);
    v->DataType = ctText;
    v->SValue = value;
}

TAutoValues& AutoValues() {
    static TAutoValues values;
    return values;
}

// ---- TBytesStream ----

namespace datacursors {

TBytesStream::~TBytesStream() {
    // Memory borrowed through SetPointer stays with its owner.
    if (FOwnsMem) std::free(FMemory);
}

int64_t TBytesStream::Read(void* buffer, int64_t count) {
    if (FPosition < 0 || count <= 0) return 0;
    // A read is cut at the end of the data: with size 10 and position 8, asking for 5 gives 2. A
    // position beyond the end makes n negative and gives 0.
    const int64_t n = std::min(count, FSize - FPosition);
    if (n <= 0) return 0;
    std::memcpy(buffer, static_cast<Byte*>(FMemory) + FPosition, size_t(n));
    FPosition += n;
    return n;
}

int64_t TBytesStream::Write(const void* buffer, int64_t count) {
    if (FPosition < 0 || count <= 0) return 0;
    const int64_t end = FPosition + count;
    if (end > FSize) {
        // Growing needs owned memory, as SetCapacity asserts; borrowed memory can be overwritten
        // up to its capacity.
        if (end > FCapacity) SetCapacity(end);
        FSize = end;
    }
    std::memcpy(static_cast<Byte*>(FMemory) + FPosition, buffer, size_t(count));
    FPosition = end;
    return count;
}

int64_t TBytesStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
        case TSeekOrigin::soBeginning: FPosition = offset; break;
        case TSeekOrigin::soCurrent: FPosition += offset; break;
        case TSeekOrigin::soEnd: FPosition = FSize + offset; break;
    }
    // The position is not held within the data; Read and Write test for a negative one themselves.
    return FPosition;
}

void TBytesStream::SetCapacity(int64_t newCapacity) {
    TARVIK_ASSERT(FOwnsMem, datacursors_detail::ModuleName, nullptr);
    // Steps of 8192 spare a reallocation for each small write: 100 gives 8192 and 8193 gives
    // 16384. A capacity equal to FSize is taken exactly, without spare room.
    if (newCapacity > 0 && newCapacity != FSize) newCapacity = (newCapacity + 8191) / 8192 * 8192;
    FMemory = Realloc(newCapacity);
}

void* TBytesStream::Realloc(int64_t newCapacity) {
    void* p = nullptr;
    if (newCapacity == 0) {
        std::free(FMemory);
    } else {
        // The result goes into a local first: when realloc fails the old block is still valid, and
        // FMemory and FCapacity still describe it after the throw. Callers must store the returned
        // pointer, as the old one may be gone.
        p = std::realloc(FMemory, size_t(newCapacity));
        if (!p) throw EStreamError("Out of memory while expanding memory stream");
    }
    FCapacity = newCapacity;
    return p;
}

void TBytesStream::EnsureCapacity(int64_t size) {
    TARVIK_ASSERT(FOwnsMem, datacursors_detail::ModuleName, nullptr);
    // With GrowOnly a block that is large enough is kept; otherwise it is resized to exactly this
    // size, also downwards.
    if (GrowOnly && FCapacity >= size) return;
    FMemory = Realloc(size);
}

void TBytesStream::SetSize(int64_t newSize) {
    EnsureCapacity(newSize);
    FSize = newSize;
    if (FPosition > newSize) FPosition = newSize;
}

void TBytesStream::SetPointer(void* ptr, int64_t size) {
    // The stream's own block is freed before the new pointer is taken, so ptr must not point into
    // it. Afterwards the caller keeps ptr alive, and calls that change the capacity assert.
    if (FOwnsMem) std::free(FMemory);
    FMemory = ptr;
    FSize = size;
    FCapacity = size;
    FPosition = 0;
    FOwnsMem = false;
}

void TBytesStream::Clear() {
    // Under GrowOnly this keeps the block for reuse, and only size and position go back to 0.
    EnsureCapacity(0);
    FSize = 0;
    FPosition = 0;
}

void TBytesStream::LoadFromStream(TStream& stream) {
    // The source is read from its start, wherever it stood. SetSize must run before the read
    // because it may move FMemory.
    stream.SetPosition(0);
    const int64_t size = stream.GetSize();
    SetSize(size);
    if (size > 0) stream.ReadBuffer(FMemory, size);
}

void TBytesStream::SaveToStream(TStream& stream) {
    // The whole content is written, whatever the stream's own position.
    if (FSize > 0) stream.WriteBuffer(FMemory, FSize);
}

void TBytesStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TBytesStream::SaveToFile(const std::string& fileName) {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

TContentType TBytesStream::ContentType() const {
    // Shorter data is not looked at, which also keeps the signature bytes tested below within the
    // block.
    if (FSize < 9) return TContentType::ctOther;
    const Byte* p = static_cast<const Byte*>(FMemory);
    if (p[0] == 0xFF && p[1] == 0xD8) return TContentType::ctJPEG;
    if (p[0] == 0x89 && p[1] == 0x50 && p[2] == 0x4E && p[3] == 0x47) return TContentType::ctPNG;
    return TContentType::ctOther;
}

std::string TBytesStream::ToUTF8String() const {
    // Zero bytes are kept, unlike in UTF8BytesToText, and the encoding is not checked.
    return FSize > 0 ? std::string(static_cast<const char*>(FMemory), size_t(FSize)) : std::string();
}

}  // namespace datacursors

}  // namespace tarvik
