// Text of outside files in 8-bit and multi-byte code pages, converted to and from UTF-8 by the
// C library's iconv. A code page is named as iconv names it ("CP1251", "ISO-8859-1", "UTF-8",
// "SHIFT_JIS"); the formats that declare code pages their own way turn their names into these.
//
// What must stay true: a conversion never drops text silently. A byte the code page gives no
// character reads as U+FFFD and a character it cannot hold is written as "?", and in both cases
// the caller is told, so that it can report where it happened.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarvik {

class TCodePage {
public:
    // The code page of an iconv name, shared; null when the C library has no such code page.
    static std::shared_ptr<const TCodePage> Find(const std::string& Name);
    // Windows-1252, the ANSI code page of stored files.
    static const TCodePage& Ansi();
    static const TCodePage& Utf8();

    ~TCodePage();
    TCodePage(const TCodePage&) = delete;
    TCodePage& operator=(const TCodePage&) = delete;

    const std::string& Name() const { return FName; }
    bool IsUtf8() const { return FUtf8; }
    // Bytes in this code page as UTF-8; Lossy is set when a byte or sequence had no character.
    std::string ToUtf8(std::string_view Bytes, bool* Lossy = nullptr) const;
    // UTF-8 text in this code page; Lossy is set when a character could not be held (or the
    // text was not UTF-8).
    std::string FromUtf8(std::string_view Text, bool* Lossy = nullptr) const;

private:
    explicit TCodePage(std::string Name);
    bool Open();
    std::string Convert(void* Descriptor, std::string_view In, const char* Replacement, bool Decoding,
                        bool* Lossy) const;

    std::string FName;
    bool FUtf8 = false;
    // A single-byte code page decodes by table: the UTF-8 form of each byte, empty when the
    // byte has no character; and encodes by the reverse map.
    bool FSingleByte = false;
    // Bytes below 0x80 are ASCII (every code page but the EBCDIC ones), so ASCII text passes
    // through unconverted.
    bool FAsciiSafe = true;
    std::vector<std::string> FDecode;
    std::unordered_map<std::string, char> FEncode;
    // Descriptors of multi-byte code pages, opened once (the program converts on one thread).
    void* FToUtf8 = nullptr;
    void* FFromUtf8 = nullptr;
};

// True when Text is well-formed UTF-8.
bool IsValidUtf8(std::string_view Text);

}  // namespace tarvik
