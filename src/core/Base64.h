// Base64 of RFC 4648: the standard alphabet, "=" padding, no line breaks. The JSON writer
// stores binary values in it, so its text must be what every other Base64 tool reads.
#pragma once

#include "platform/rtl/System.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// The length of the text of len bytes: 4 * ceil(len / 3).
constexpr size_t Base64EncodedLength(size_t len) { return (len + 2) / 3 * 4; }

// Writes the text of the len bytes at data into buf, which holds at least
// Base64EncodedLength(len) characters, and returns that length; no terminator.
size_t Base64Encode(const void* data, size_t len, char* buf);
std::string Base64Encode(const void* data, size_t len);

// Reads Base64 text; line breaks (CR, LF) between characters are skipped, as tools that wrap
// their output write them. Anything else outside the alphabet, padding anywhere but at the
// end of the last group of four, or text that ends inside a group raises EConvertError
// "Invalid Base64 text at offset %d" with the offset of the offending character (the text's
// length when it ends too early). Never reads outside text.
std::vector<Byte> Base64Decode(std::string_view text);
// The same without raising: false leaves bytes empty.
bool TryBase64Decode(std::string_view text, std::vector<Byte>& bytes);

}  // namespace tarvik
