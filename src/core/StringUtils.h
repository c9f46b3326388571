// Searching, cutting and version comparison on text. Positions are 1-based byte positions in
// the UTF-8 text; 0 means not found.
#pragma once

#include <string>
#include <string_view>

namespace tarvik {

// The position of the last occurrence of sub in s; 0 when sub is empty or absent.
int LastPos(std::string_view sub, std::string_view s);
// The position of the first occurrence of sub in s at or after offset (1-based; an offset
// below 1 searches from the start); 0 when sub is empty or absent.
int PosFrom(std::string_view sub, std::string_view s, int offset);
// The text before / after the first occurrence of sep. When sep does not occur: s itself
// when wholeIfAbsent, else the empty text. Never shortened otherwise.
std::string TextBefore(std::string_view s, std::string_view sep, bool wholeIfAbsent);
std::string TextAfter(std::string_view s, std::string_view sep, bool wholeIfAbsent);
// Dotted version numbers compared component by component as integers; with equal leading
// components the one with more components is newer. -1, 0 or 1. A component that is not an
// integer (an empty one too) raises EConvertError.
int CompareVersions(std::string_view a, std::string_view b);

}  // namespace tarvik
