/*
 * Adds strings at the end of one data block and reads them back, moving the block's single
 * position each time; a remembered index and offset let a forward walk go on after other calls
 * have moved it.
 */
#include "core/StringBlock.h"

#include "platform/rtl/Assert.h"
#include "platform/rtl/Unicode.h"

namespace tarvik {

int64_t TStringBlock::AddString(std::string_view text) {
    const int64_t offset = FData.Size();
    FData.SetPos(FData.Size());
    FData.WriteString2(Utf8ToUtf16(text));
    ++FCount;
    return offset;
}

std::string TStringBlock::GetStringAt(int64_t offset) {
    FData.SetPos(int32_t(offset));
    return Utf16ToUtf8(FData.ReadString2());
}

std::string TStringBlock::GetNthString(int32_t index) {
    TARVIK_ASSERT(index >= 0 && index < FCount, "StringBlock", nullptr);
    std::string s;
    if (index == 0) {
        s = GetStringAt(0);
    } else if (index == FLastIndex + 1) {
        // After string 4 was read, 5 takes one decode from here; 4 again, or 3, goes through the
        // loop from offset 0.
        s = GetStringAt(FLastOffset);
    } else {
        FData.SetPos(0);
        for (int32_t i = 0; i <= index; ++i) s = Utf16ToUtf8(FData.ReadString2());
    }
    FLastIndex = index;
    FLastOffset = FData.Pos();
    return s;
}

void TStringBlock::Clear(bool clearMem) {
    FCount = 0;
    FLastIndex = -1;
    FLastOffset = 0;
    // The strings go either way (new ones start at offset 0 again); clearMem frees the memory.
    FData.Clear(clearMem);
}

}  // namespace tarvik
