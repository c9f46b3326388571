// Code pages through iconv. A single-byte code page is turned into a table once, since files
// convert field by field and a call of iconv per short text costs more than the text; the
// multi-byte ones (Shift-JIS, GBK, Big5 ...) go through iconv every time.
#include "platform/rtl/CodePages.h"

#include <iconv.h>

#include <cerrno>
#include <map>

namespace tarvik {

namespace {

const iconv_t NoDescriptor = reinterpret_cast<iconv_t>(-1);

// Only ASCII letters change, whatever the locale. The result is the cache key in Find, so "cp1252"
// and "CP1252" share one entry.
std::string UpperName(const std::string& Name) {
    std::string U = Name;
    for (char& C : U)
        if (C >= 'a' && C <= 'z') C = char(C - 'a' + 'A');
    return U;
}

// The length of the UTF-8 sequence at P (at most Left bytes), 0 when it is not well formed.
size_t Utf8Length(const unsigned char* P, size_t Left) {
    // Reads P[0] before looking at Left, so callers must have at least one byte remaining.
    const unsigned char B = P[0];
    size_t N = 0;
    char32_t Min = 0;
    if (B < 0x80) return 1;
    if ((B & 0xE0) == 0xC0) N = 2, Min = 0x80;
    else if ((B & 0xF0) == 0xE0) N = 3, Min = 0x800;
    else if ((B & 0xF8) == 0xF0) N = 4, Min = 0x10000;
    else return 0;
    // Must come before the loop below, which reads N - 1 bytes past the lead byte.
    if (N > Left) return 0;
    // The shift leaves the payload bits of the lead byte: 0x1F for N = 2, 0x0F for 3 and 0x07 for
    // 4.
    char32_t C = B & (0x7F >> N);
    for (size_t I = 1; I < N; ++I) {
        if ((P[I] & 0xC0) != 0x80) return 0;
        C = (C << 6) | (P[I] & 0x3F);
    }
    // Min refuses overlong forms: C0 80 has the right bit pattern but decodes to 0, below the 0x80
    // that a two-byte form must reach. Surrogates and values past U+10FFFF are refused as well.
    if (C < Min || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) return 0;
    return N;
}

const char Replacement[] = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

bool IsValidUtf8(std::string_view Text) {
    const auto* P = reinterpret_cast<const unsigned char*>(Text.data());
    for (size_t I = 0; I < Text.size();) {
        const size_t N = Utf8Length(P + I, Text.size() - I);
        if (N == 0) return false;
        I += N;
    }
    return true;
}

TCodePage::TCodePage(std::string Name) : FName(std::move(Name)) {}

// Only multi-byte pages still hold descriptors here; Open closes both once a single-byte table is
// built.
TCodePage::~TCodePage() {
    if (FToUtf8) iconv_close(static_cast<iconv_t>(FToUtf8));
    if (FFromUtf8) iconv_close(static_cast<iconv_t>(FFromUtf8));
}

// A failed open is cached as null too, so an unknown name is tried only once. The key is the name
// asked for, not the one Open settles on: "UTF8" and "UTF-8" are two entries, both with the Name
// "UTF-8".
std::shared_ptr<const TCodePage> TCodePage::Find(const std::string& Name) {
    static std::map<std::string, std::shared_ptr<const TCodePage>> Cache;
    const std::string Key = UpperName(Name);
    if (Key.empty()) return nullptr;
    if (const auto It = Cache.find(Key); It != Cache.end()) return It->second;
    // The constructor is private, which rules out std::make_shared.
    std::shared_ptr<TCodePage> Page(new TCodePage(Key));
    if (!Page->Open()) Page.reset();
    Cache[Key] = Page;
    return Page;
}

const TCodePage& TCodePage::Ansi() {
    static const std::shared_ptr<const TCodePage> Page = Find("CP1252");
    return *Page;
}

const TCodePage& TCodePage::Utf8() {
    // This lookup does not depend on iconv: Open accepts the name before it asks for a descriptor.
    static const std::shared_ptr<const TCodePage> Page = Find("UTF-8");
    return *Page;
}

bool TCodePage::Open() {
    if (FName == "UTF-8" || FName == "UTF8") {
        FName = "UTF-8";
        FUtf8 = true;
        return true;
    }
    iconv_t Decoder = iconv_open("UTF-8", FName.c_str());
    if (Decoder == NoDescriptor) return false;
    iconv_t Encoder = iconv_open(FName.c_str(), "UTF-8");
    if (Encoder == NoDescriptor) {
        iconv_close(Decoder);
        return false;
    }
    // Single-byte when every byte converts alone (or has no character at all); a lead byte of
    // a multi-byte code page asks for more input.
    std::vector<std::string> Table(256);
    bool Single = true;
    for (int B = 0; B < 256 && Single; ++B) {
        char In = char(B);
        char Out[16];
        char* InP = &In;
        size_t InLeft = 1;
        char* OutP = Out;
        size_t OutLeft = sizeof Out;
        // Returns the decoder to its initial state, so that nothing left from the previous byte
        // affects this one.
        iconv(Decoder, nullptr, nullptr, nullptr, nullptr);
        const size_t R = iconv(Decoder, &InP, &InLeft, &OutP, &OutLeft);
        if (R == size_t(-1)) {
            // EINVAL means the input ended inside a sequence, so this is a lead byte and the page
            // is multi-byte. The loop then stops and the partial table is dropped.
            if (errno == EINVAL) Single = false;
            continue;  // EILSEQ: the byte has no character
        }
        Table[size_t(B)].assign(Out, size_t(OutP - Out));
    }
    for (int B = 0; B < 0x80 && Single; ++B)
        if (Table[size_t(B)] != std::string(1, char(B))) FAsciiSafe = false;
    if (Single) {
        FSingleByte = true;
        FDecode = std::move(Table);
        // Counts down so that the lowest byte is stored last and wins when several bytes decode to
        // the same character.
        for (int B = 255; B >= 0; --B)
            if (!FDecode[size_t(B)].empty()) FEncode[FDecode[size_t(B)]] = char(B);
        iconv_close(Decoder);
        iconv_close(Encoder);
        return true;
    }
    FToUtf8 = Decoder;
    FFromUtf8 = Encoder;
    const std::string Probe = "AZaz09 .";
    // Reads a few ASCII characters through the decoder to see whether they come back unchanged. In
    // a 16-bit encoding the eight bytes would pair up into four units, the result would differ,
    // and the ASCII shortcut stays off.
    FAsciiSafe = Convert(FToUtf8, Probe, Replacement, true, nullptr) == Probe;
    return true;
}

std::string TCodePage::Convert(void* Descriptor, std::string_view In, const char* Replace, bool Decoding,
                               bool* Lossy) const {
    const auto D = static_cast<iconv_t>(Descriptor);
    iconv(D, nullptr, nullptr, nullptr, nullptr);
    std::string Out;
    // A first guess of four output bytes per input byte; the E2BIG branch doubles it when it is
    // too small.
    Out.resize(In.size() * 4 + 8);
    char* InP = const_cast<char*>(In.data());
    size_t InLeft = In.size();
    size_t Used = 0;
    while (InLeft > 0) {
        char* OutP = Out.data() + Used;
        size_t OutLeft = Out.size() - Used;
        const size_t R = iconv(D, &InP, &InLeft, &OutP, &OutLeft);
        // Progress is kept as an offset because the resizes below may move the buffer. OutP is
        // made again from it on each pass.
        Used = size_t(OutP - Out.data());
        if (R != size_t(-1)) break;
        if (errno == E2BIG) {
            // iconv has already advanced InP and InLeft past what it converted, so the next pass
            // resumes there without repeating output.
            Out.resize(Out.size() * 2);
            continue;
        }
        // EILSEQ or EINVAL (a sequence cut short at the end): replace one unit and go on.
        if (Lossy) *Lossy = true;
        // Cut to the bytes really written before appending, or the replacement would land after
        // the unused tail of the buffer. The later resize makes room for the remaining input.
        Out.resize(Used);
        Out += Replace;
        Used = Out.size();
        Out.resize(Used + InLeft * 4 + 8);
        size_t Skip = 1;
        if (!Decoding) {
            // the input is UTF-8: skip the whole character
            Skip = Utf8Length(reinterpret_cast<const unsigned char*>(InP), InLeft);
            // Malformed UTF-8 has no length; stepping one byte keeps the loop moving forward.
            if (Skip == 0) Skip = 1;
        }
        InP += Skip;
        InLeft -= Skip;
        iconv(D, nullptr, nullptr, nullptr, nullptr);
    }
    // Bring a stateful encoder back to its initial shift state.
    char* OutP = Out.data() + Used;
    size_t OutLeft = Out.size() - Used;
    // An encoder such as ISO-2022-JP may owe an escape sequence that returns to ASCII. Decoding to
    // UTF-8 has no such closing bytes.
    if (!Decoding && iconv(D, nullptr, nullptr, &OutP, &OutLeft) != size_t(-1)) Used = size_t(OutP - Out.data());
    Out.resize(Used);
    return Out;
}

// Lossy is only ever set to true, never cleared, so one flag can gather the result of several
// conversions; the caller must initialise it.
std::string TCodePage::ToUtf8(std::string_view Bytes, bool* Lossy) const {
    const auto* P = reinterpret_cast<const unsigned char*>(Bytes.data());
    size_t I = 0;
    while (FAsciiSafe && I < Bytes.size() && P[I] < 0x80) ++I;
    if (I == Bytes.size()) return std::string(Bytes);
    if (FUtf8) {
        std::string Out(Bytes.substr(0, I));
        while (I < Bytes.size()) {
            const size_t N = Utf8Length(P + I, Bytes.size() - I);
            if (N == 0) {
                if (Lossy) *Lossy = true;
                Out += Replacement;
                // Skips just the bad byte, so valid text right after it survives: 41 FF 42 gives
                // "A", U+FFFD, "B".
                ++I;
            } else {
                Out.append(Bytes.data() + I, N);
                I += N;
            }
        }
        return Out;
    }
    if (FSingleByte) {
        std::string Out;
        Out.reserve(Bytes.size() * 2);
        for (const unsigned char B : Bytes) {
            const std::string& C = FDecode[B];
            if (C.empty()) {
                if (Lossy) *Lossy = true;
                Out += Replacement;
            } else {
                Out += C;
            }
        }
        return Out;
    }
    return Convert(FToUtf8, Bytes, Replacement, true, Lossy);
}

std::string TCodePage::FromUtf8(std::string_view Text, bool* Lossy) const {
    const auto* P = reinterpret_cast<const unsigned char*>(Text.data());
    size_t I = 0;
    while (FAsciiSafe && I < Text.size() && P[I] < 0x80) ++I;
    if (I == Text.size()) return std::string(Text);
    if (FUtf8) {
        // Malformed text gets the same repair as on reading, so the output is valid UTF-8 with
        // U+FFFD, not "?", in place of bad bytes.
        if (!IsValidUtf8(Text)) return TCodePage::ToUtf8(Text, Lossy);
        return std::string(Text);
    }
    if (FSingleByte) {
        std::string Out(Text.substr(0, I));
        while (I < Text.size()) {
            const size_t N = Utf8Length(P + I, Text.size() - I);
            // The key is one whole UTF-8 character, matching what Open stored in the reverse map.
            // A malformed byte is treated as not found without a lookup.
            const auto It = N == 0 ? FEncode.end() : FEncode.find(std::string(Text.substr(I, N)));
            if (It == FEncode.end()) {
                if (Lossy) *Lossy = true;
                Out.push_back('?');
            } else {
                Out.push_back(It->second);
            }
            // Advances by the whole character, so a three-byte one that the page lacks, such as
            // U+2192 in CP1252, costs one "?" and not three.
            I += N == 0 ? 1 : N;
        }
        return Out;
    }
    return Convert(FFromUtf8, Text, "?", false, Lossy);
}

}  // namespace tarvik
