// A list of strings packed one after another in a size-encoded block (the compact String2
// form of TSizeEncAccess) and read back by offset or by ordinal. Reading the strings in order
// costs one decode each: the position after the last string read is remembered.
#pragma once

#include "core/SizeEncAccess.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvik {

class TStringBlock {
public:
    TStringBlock() = default;
    TStringBlock(const TStringBlock&) = delete;
    TStringBlock& operator=(const TStringBlock&) = delete;

    // Appends the text at the block's end; gives the offset where it starts.
    int64_t AddString(std::string_view text);
    std::string GetStringAt(int64_t offset);
    // Index must lie in 0 .. Count - 1 (an assertion of module StringBlock otherwise).
    std::string GetNthString(int32_t index);
    // Forgets the strings (new ones start at offset 0); clearMem also releases the memory.
    void Clear(bool clearMem);

    int32_t Count() const { return FCount; }
    TSizeEncAccess& Data() { return FData; }

private:
    TSizeEncAccess FData;
    int32_t FCount = 0;
    int32_t FLastIndex = -1;
    int64_t FLastOffset = 0;
};

}  // namespace tarvik
