// UTF-8 <-> UTF-16 at the boundaries where files, encodings or dialogs hold UTF-16 code units.
#pragma once

#include <string>
#include <string_view>

namespace tarvik {

// Invalid sequences become U+FFFD; a lone surrogate in UTF-16 is written as U+FFFD too.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
// Appends the UTF-8 form of one code point (at most U+10FFFF) to out.
void AppendCodePointAsUtf8(std::string& out, char32_t cp);
// Appends the UTF-8 form of the code units to out; returns the number of bytes appended.
size_t AppendUtf16AsUtf8(std::string& out, const char16_t* units, size_t count);

// The ANSI code page of stored files and binary forms is Windows-1252. Bytes without a
// character in it (0x81, 0x8D, 0x8F, 0x90, 0x9D) read as U+FFFD; characters it cannot hold are
// written as "?".
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

}  // namespace tarvik
