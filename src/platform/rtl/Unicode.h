// UTF-8 <-> UTF-16 at the boundaries where files, encodings or dialogs hold UTF-16 code units.
#pragma once

#include <string>
#include <string_view>

namespace tarvik {

// Invalid sequences become U+FFFD; a lone surrogate in UTF-16 is written as U+FFFD too.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
// Appends the UTF-8 form of the code units to out; returns the number of bytes appended.
size_t AppendUtf16AsUtf8(std::string& out, const char16_t* units, size_t count);

}  // namespace tarvik
