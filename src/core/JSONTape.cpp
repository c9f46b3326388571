// The JSON parser: reads RFC 8259 JSON (plus bare member names and a comma before a closing
// brace) into a TJSONTape. Entries are appended in document order; a container's entry is
// finished (Count, Next, End) after its children, by index, because appending may move the
// entries.
#include "core/JSONTape.h"

#include "core/JSON.h"
#include "core/JSONObject.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <sys/mman.h>

namespace tarvik {

namespace {

inline bool TapeIsWhite(Byte c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool TapeIsDigit(Byte c) { return c >= '0' && c <= '9'; }
inline bool TapeIsNameStart(Byte c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
inline bool TapeIsNameChar(Byte c) { return TapeIsNameStart(c) || TapeIsDigit(c); }

// The character of a refused byte as error messages show it.
std::string TapeShowByte(Byte c) {
    if (c > 32 && c < 127) return std::string(1, char(c));
    return "#" + IntToHex(c, 4);
}

// Objects up to this many members are checked for a repeated name pair by pair.
constexpr uint32_t kTapeSmallObject = 16;

class TJSONTapeParser {
public:
    explicit TJSONTapeParser(TJSONTape& tape)
        : FTape(tape), FE(tape.Entries), FText(tape.Text), FEnd(tape.Text + tape.Length), FBase(tape.Base) {}

    void ParseDocument() {
        const Byte* p = FText;
        SkipWhite(p);
        if (p == FEnd) return;
        // A first guess for texts of mostly short values; growing past it costs little.
        FE.reserve(size_t(FTape.Length) / 16 + 4);
        const uint32_t root = NewEntry();
        ParseValue(root, p, 0);
    }

private:
    [[noreturn]] void Fail(const char* fmt, const Byte* at) const { throw EJSONError(Format(fmt, Pos(at))); }
    [[noreturn]] void FailChar(const Byte* at, int32_t pos, const char* suffix = "") const {
        throw EJSONError(Format("Invalid character %s at position %d", TapeShowByte(*at), pos) + suffix);
    }
    [[noreturn]] void FailEnd() const { Fail("Unexpected end of JSON at position %d", FEnd); }
    int32_t Pos(const Byte* p) const { return FBase + int32_t(p - FText); }
    uint32_t Offset(const Byte* p) const { return uint32_t(p - FText); }
    void SkipWhite(const Byte*& p) const {
        while (p < FEnd && TapeIsWhite(*p)) ++p;
    }
    uint32_t NewEntry() {
        TJSONTapeEntry& e = FE.push();
        e.Flags = 0;
        e.Name = {0, 0};
        e.Int = 0;
        return uint32_t(FE.size() - 1);
    }

    // Parses the value at p (white space before it already skipped) into entry i, and the
    // white space after it.
    void ParseValue(uint32_t i, const Byte*& p, int depth) {
        if (p == FEnd) FailEnd();
        FE[i].Start = Offset(p);
        switch (*p) {
            case '"': {
                FE[i].Kind = TJSONTapeEntry::tkString;
                TJSONTapeEntry::TSpan s;
                if (ParseString(s, p)) FE[i].Flags |= TJSONTapeEntry::tfValueEscaped;
                FE[i].Text = s;
                break;
            }
            case '-':
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                ParseNumber(FE[i], p);
                break;
            case '[':
                ParseArray(i, p, depth + 1);
                break;
            case '{':
                ParseObject(i, p, depth + 1);
                break;
            case 'f':
            case 'n':
            case 't':
                ParseKeyword(FE[i], p);
                break;
            default:
                FailChar(p, Pos(p));
        }
        SkipWhite(p);
        FE[i].End = Offset(p);
    }

    void CheckDepth(const Byte* p, int depth) const {
        if (depth > TJSONObject::kMaxDepth)
            throw EJSONError(Format("JSON nested deeper than %d levels at position %d", TJSONObject::kMaxDepth, Pos(p)));
    }

    void ParseObject(uint32_t i, const Byte*& p, int depth) {
        CheckDepth(p, depth);
        FE[i].Kind = TJSONTapeEntry::tkObject;
        ++p;
        uint32_t count = 0;
        for (;;) {
            SkipWhite(p);
            if (p == FEnd) FailEnd();
            if (*p == '}') break;
            const uint32_t child = NewEntry();
            ParseName(child, p);
            ParseValue(child, p, depth);
            ++count;
            if (p == FEnd) FailEnd();
            const Byte c = *p;
            if (c == ',') {
                ++p;
                continue;
            }
            if (c == '}' || c == ']' || c == ' ') break;
            FailChar(p, Pos(p), " (expected , or } or ])");
        }
        if (p == FEnd) FailEnd();
        if (*p != '}') Fail("Unexpected end of JSON at position %d", p);
        ++p;
        FE[i].Box = {count, uint32_t(FE.size())};
        if (count > 1 && HasRepeatedName(i)) FE[i].Flags |= TJSONTapeEntry::tfRepeatedNames;
    }

    bool HasRepeatedName(uint32_t box) {
        const uint32_t count = FE[box].Box.Count;
        if (count <= kTapeSmallObject) {
            std::string_view names[kTapeSmallObject];
            uint32_t k = 0;
            for (uint32_t c = box + 1; k < count; c = FTape.Next(c)) {
                names[k] = FTape.NameOf(FE[c]);
                for (uint32_t j = 0; j < k; ++j)
                    if (names[j] == names[k]) return true;
                ++k;
            }
            return false;
        }
        FNames.clear();
        uint32_t c = box + 1;
        for (uint32_t k = 0; k < count; ++k, c = FTape.Next(c)) FNames.push_back(FTape.NameOf(FE[c]));
        std::sort(FNames.begin(), FNames.end());
        return std::adjacent_find(FNames.begin(), FNames.end()) != FNames.end();
    }

    void ParseName(uint32_t i, const Byte*& p) {
        if (*p == '"') {
            TJSONTapeEntry::TSpan s;
            if (ParseString(s, p)) FE[i].Flags |= TJSONTapeEntry::tfNameEscaped;
            FE[i].Name = s;
            SkipWhite(p);
        } else {
            if (!TapeIsNameStart(*p)) Fail("Unquoted JSON name expected at position %d", p);
            const Byte* start = p;
            while (p < FEnd && TapeIsNameChar(*p)) ++p;
            FE[i].Name = {Offset(start), uint32_t(p - start)};
            SkipWhite(p);
        }
        if (p == FEnd) FailEnd();
        if (*p != ':') Fail("Expected : at position %d", p + 1);
        ++p;
        SkipWhite(p);
    }

    void ParseArray(uint32_t i, const Byte*& p, int depth) {
        CheckDepth(p, depth);
        FE[i].Kind = TJSONTapeEntry::tkArray;
        ++p;
        SkipWhite(p);
        if (p == FEnd) FailEnd();
        uint32_t count = 0;
        if (*p != ']') {
            for (;;) {
                const uint32_t child = NewEntry();
                ParseValue(child, p, depth);
                ++count;
                if (p < FEnd && *p == ',') {
                    ++p;
                    SkipWhite(p);
                    if (p < FEnd && (*p == ',' || *p == ']' || *p == '}')) Fail("Array item expected at position %d", p);
                    continue;
                }
                break;
            }
            if (p == FEnd) FailEnd();
            if (*p != ']') Fail("Unexpected end of JSON at position %d", p);
        }
        ++p;
        FE[i].Box = {count, uint32_t(FE.size())};
    }

    // The string at p (at its quote) as a span; true when it had escapes and was decoded
    // into the arena.
    bool ParseString(TJSONTapeEntry::TSpan& span, const Byte*& p) {
        ++p;
        const Byte* start = p;
        while (p < FEnd && *p != '"' && *p != '\\') ++p;
        if (p == FEnd) FailEnd();
        if (*p == '"') {
            span = {Offset(start), uint32_t(p - start)};
            ++p;
            return false;
        }
        std::string& out = FTape.Arena;
        const size_t at = out.size();
        out.append(reinterpret_cast<const char*>(start), size_t(p - start));
        while (true) {
            if (p == FEnd) FailEnd();
            const Byte c = *p++;
            if (c == '"') break;
            if (c != '\\') {
                out.push_back(char(c));
                continue;
            }
            if (p == FEnd) FailEnd();
            const Byte e = JSONUnescapeTable[*p];
            if (!e) FailChar(p, Pos(p) + 1);
            ++p;
            if (e != JSONUnicodeEscapeFlag) {
                out.push_back(char(e));
                continue;
            }
            // A run of \u escapes is converted as one, so that a surrogate pair becomes one
            // character; a surrogate left unpaired becomes U+FFFD.
            FUnits.clear();
            FUnits.push_back(ReadHex4(p));
            while (FEnd - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                p += 2;
                FUnits.push_back(ReadHex4(p));
            }
            AppendUtf16AsUtf8(out, FUnits.data(), FUnits.size());
        }
        span = {uint32_t(at), uint32_t(out.size() - at)};
        return true;
    }

    char16_t ReadHex4(const Byte*& p) {
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            if (p == FEnd) FailEnd();
            const Byte c = *p;
            unsigned d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else
                FailChar(p, Pos(p) + 1);
            v = v * 16 + d;
            ++p;
        }
        return char16_t(v);
    }

    void ReadDigits(const Byte*& p) {
        if (p == FEnd) FailEnd();
        if (!TapeIsDigit(*p)) Fail("Invalid JSON number at position %d", p + 1);
        while (p < FEnd && TapeIsDigit(*p)) ++p;
    }

    void ParseNumber(TJSONTapeEntry& e, const Byte*& p) {
        const Byte* start = p;
        const bool negative = *p == '-';
        if (negative) ++p;
        if (p == FEnd) FailEnd();
        if (!TapeIsDigit(*p)) Fail("Invalid JSON number at position %d", p + 1);
        const Byte* digits = p;
        if (*p == '0') {
            ++p;
            if (p < FEnd && TapeIsDigit(*p)) Fail("Invalid JSON number at position %d", p + 1);
        } else {
            while (p < FEnd && TapeIsDigit(*p)) ++p;
        }
        const Byte* intEnd = p;
        bool isFloat = false;
        if (p < FEnd && *p == '.') {
            ++p;
            ReadDigits(p);
            isFloat = true;
        }
        if (p < FEnd && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p == FEnd) FailEnd();
            if (*p == '+' || *p == '-') ++p;
            ReadDigits(p);
            isFloat = true;
        }
        if (!isFloat && intEnd - digits <= 19) {
            uint64_t mag = 0;
            for (const Byte* q = digits; q < intEnd; ++q) mag = mag * 10 + uint64_t(*q - '0');
            // 19 digits may pass 2^63; below 10^19 the product cannot wrap.
            const uint64_t limit = negative ? uint64_t(1) << 63 : uint64_t(INT64_MAX);
            if (mag <= limit) {
                e.Kind = TJSONTapeEntry::tkInt;
                e.Int = negative ? int64_t(0 - mag) : int64_t(mag);
                return;
            }
        }
        double d = 0;
        const auto r = std::from_chars(reinterpret_cast<const char*>(start), reinterpret_cast<const char*>(p), d);
        if (r.ec == std::errc::result_out_of_range) {
            // Beyond the double range: infinity, or a signed zero below its smallest value.
            d = TinyLiteral(start, p) ? 0.0 : std::numeric_limits<double>::infinity();
            if (negative) d = -d;
        }
        e.Kind = TJSONTapeEntry::tkDouble;
        e.Float = d;
    }

    // Whether an out-of-range literal is too small (negative exponent) rather than too large.
    static bool TinyLiteral(const Byte* start, const Byte* end) {
        for (const Byte* q = start; q < end; ++q)
            if (*q == 'e' || *q == 'E') return q + 1 < end && q[1] == '-';
        return false;
    }

    void ParseKeyword(TJSONTapeEntry& e, const Byte*& p) {
        if (FEnd - p < 4) FailEnd();
        const char* word = *p == 'f' ? "false" : *p == 'n' ? "null" : "true";
        const size_t len = std::strlen(word);
        for (size_t i = 0; i < len; ++i) {
            if (p + i == FEnd) FailEnd();
            if (p[i] != Byte(word[i])) Fail("JSON null, true or false expected at position %d", p + i + 1);
        }
        p += len;
        e.Kind = word[0] == 'n' ? TJSONTapeEntry::tkNull : word[0] == 't' ? TJSONTapeEntry::tkTrue : TJSONTapeEntry::tkFalse;
        SkipWhite(p);
        if (p < FEnd && *p != ',' && *p != ']' && *p != '}')
            Fail("JSON null, true or false expected at position %d", p);
    }

    TJSONTape& FTape;
    TJSONTapeEntries& FE;
    const Byte* FText;
    const Byte* FEnd;
    int32_t FBase;
    std::vector<char16_t> FUnits;
    std::vector<std::string_view> FNames;
};

}  // namespace

// --- the node pool ---------------------------------------------------------------------------

namespace {

constexpr size_t kPoolAlign = alignof(std::max_align_t);
constexpr size_t kPoolFirstBlock = size_t(64) << 10;
constexpr size_t kPoolLargestBlock = size_t(64) << 20;
// Blocks this large are taken in whole huge pages: a document read whole fills hundreds of
// megabytes, and a fault for every small page on first touch cost more than filling it.
constexpr size_t kPoolHugePage = size_t(2) << 20;

}  // namespace

TJSONTapeEntries::~TJSONTapeEntries() {
    if (FMapped)
        ::munmap(FData, FCapacity * sizeof(TJSONTapeEntry));
    else
        std::free(FData);
}

void TJSONTapeEntries::reserve(size_t n) {
    if (n <= FCapacity) return;
    const size_t bytes = n * sizeof(TJSONTapeEntry);
    if (bytes < 2 * kPoolHugePage) {
        void* grown = std::realloc(FData, bytes);
        if (!grown) throw std::bad_alloc();
        FData = static_cast<TJSONTapeEntry*>(grown);
        FCapacity = n;
        return;
    }
    // The tape of a large document is hundreds of megabytes written once from start to end: a
    // fault for every small page on first touch costs more than parsing into it (as for the
    // node pool's blocks), so it is a mapping of whole huge pages, all of it advised (only
    // advice: small pages serve too). All of it: advice for a part would split the mapping in
    // two, which can then no longer be moved in one piece, and the C library's realloc of the
    // block would copy it into new, unadvised pages at every growth.
    const size_t mapped = (bytes + kPoolHugePage - 1) / kPoolHugePage * kPoolHugePage;
    void* grown = FMapped ? ::mremap(FData, FCapacity * sizeof(TJSONTapeEntry), mapped, MREMAP_MAYMOVE)
                          : ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown == MAP_FAILED) throw std::bad_alloc();
    (void)::madvise(grown, mapped, MADV_HUGEPAGE);
    if (!FMapped) {
        if (FSize) std::memcpy(grown, FData, FSize * sizeof(TJSONTapeEntry));
        std::free(FData);
        FMapped = true;
    }
    FData = static_cast<TJSONTapeEntry*>(grown);
    FCapacity = mapped / sizeof(TJSONTapeEntry);
}

struct TJSONNodePool::TBlock {
    TBlock* Next;
    size_t Size;
};

TJSONNodePool::~TJSONNodePool() {
    while (FBlocks) {
        TBlock* next = FBlocks->Next;
        std::free(FBlocks);
        FBlocks = next;
    }
}

void* TJSONNodePool::Allocate(size_t bytes) {
    while (FLock.test_and_set(std::memory_order_acquire)) {
    }
    try {
        void* p = AllocateLocked(bytes);
        FLock.clear(std::memory_order_release);
        return p;
    } catch (...) {
        FLock.clear(std::memory_order_release);
        throw;
    }
}

void* TJSONNodePool::AllocateLocked(size_t bytes) {
    bytes = (bytes + kPoolAlign - 1) / kPoolAlign * kPoolAlign;
    if (size_t(FEnd - FNext) < bytes) {
        constexpr size_t header = (sizeof(TBlock) + kPoolAlign - 1) / kPoolAlign * kPoolAlign;
        FNextBlockSize = FNextBlockSize ? std::min(FNextBlockSize * 2, kPoolLargestBlock) : kPoolFirstBlock;
        size_t size = std::max(FNextBlockSize, header + bytes);
        void* block;
        if (size >= kPoolHugePage) {
            size = (size + kPoolHugePage - 1) / kPoolHugePage * kPoolHugePage;
            block = std::aligned_alloc(kPoolHugePage, size);
            if (block) (void)::madvise(block, size, MADV_HUGEPAGE);  // only advice: small pages serve too
        } else {
            block = std::malloc(size);
        }
        if (!block) throw std::bad_alloc();
        TBlock* b = static_cast<TBlock*>(block);
        b->Next = FBlocks;
        b->Size = size;
        FBlocks = b;
        FNext = static_cast<char*>(block) + header;
        FEnd = static_cast<char*>(block) + size;
    }
    void* p = FNext;
    FNext += bytes;
    return p;
}

void ParseJSONTape(TJSONTape& tape) {
    if (!tape.Text || tape.Length <= 0) return;
    TJSONTapeParser parser(tape);
    parser.ParseDocument();
}

std::shared_ptr<TJSONTape> ParseJSONTape(const Byte* text, int32_t length, int32_t base,
                                         std::shared_ptr<const std::string> sourceCopy) {
    auto tape = std::make_shared<TJSONTape>();
    tape->Text = text;
    tape->Length = length;
    tape->Base = base;
    tape->SourceCopy = std::move(sourceCopy);
    ParseJSONTape(*tape);
    return tape;
}

}  // namespace tarvik
