#include "data/FieldValueRows.h"

#include <algorithm>
#include <cstring>

namespace tarvik {

namespace fieldvaluerows_detail {

constexpr size_t FirstChunkBytes = 1024;
constexpr size_t ChunkBytes = 64 * 1024;
// Values above this get a chunk of their own, so that an ordinary chunk wastes little.
constexpr size_t OwnChunkBytes = ChunkBytes / 8;

}  // namespace fieldvaluerows_detail

void TFieldValueRows::Reset(size_t rowCells) {
    FBlocks.clear();
    FLastCells.clear();
    FChunks.clear();
    FFree = nullptr;
    FFreeSize = 0;
    FChunkBytes = 0;
    FRows = 0;
    FRowCells = rowCells;
    FValueCells = rowCells > 0 ? rowCells - 1 : 0;
}

void TFieldValueRows::ClearLastCells() {
    for (auto& last : FLastCells) last.reset();
}

const TFieldValue& TFieldValueRows::UnwrittenCell() {
    static const TFieldValue unwritten;
    return unwritten;
}

TFieldValue& TFieldValueRows::LastCell(size_t row) {
    const size_t block = BlockOf(row);
    std::unique_ptr<TFieldValue[]>& last = FLastCells[block];
    if (!last) last = std::make_unique<TFieldValue[]>(BlockRowsOf(block));
    return last[OffsetIn(row)];
}

TFieldValue* TFieldValueRows::AppendRow() {
    const size_t at = OffsetIn(FRows);
    if (at == 0) {
        FLastCells.reserve(FBlocks.size() + 1);  // both lists stay the same length
        FBlocks.push_back(std::make_unique<TFieldValue[]>(BlockRowsOf(FBlocks.size()) * FValueCells));
        FLastCells.emplace_back();
    }
    ++FRows;
    return FBlocks.back().get() + at * FValueCells;
}

Byte* TFieldValueRows::Allocate(size_t n) {
    using namespace fieldvaluerows_detail;
    if (n > OwnChunkBytes) {
        FChunks.push_back(std::make_unique_for_overwrite<Byte[]>(n));
        return FChunks.back().get();
    }
    if (n > FFreeSize) {
        FChunkBytes = FChunkBytes == 0 ? FirstChunkBytes : std::min(ChunkBytes, FChunkBytes * 2);
        while (FChunkBytes < n) FChunkBytes *= 2;
        FChunks.push_back(std::make_unique_for_overwrite<Byte[]>(FChunkBytes));
        FFree = FChunks.back().get();
        FFreeSize = FChunkBytes;
    }
    Byte* p = FFree;
    FFree += n;
    FFreeSize -= n;
    return p;
}

void TFieldValueRows::CopyIn(const TFieldValue& src, TFieldValue& dst) {
    // Every cell of a fetch passes here: the kinds are told apart in one switch, without the
    // general copy's calls per test.
    const TStorageType kind = src.StorageType;
    const void* bytes = nullptr;
    bool text = false;
    switch (kind) {
        case stPointerUTF8:
        case stPooledUTF8: text = true; [[fallthrough]];
        case stPointer:
        case stPooled: bytes = src.PointerVal; break;
        case stBytesUTF8: text = true; [[fallthrough]];
        case stBytes: bytes = src.Bytes.data(); break;
        case st8BytesUTF8: text = true; [[fallthrough]];
        case st8Bytes: bytes = src.EightBytesVal; break;
        default:  // no bytes of its own: unknown, null, numbers, a binary known by its length
            dst.StorageType = kind;
            dst.Length = src.Length;
            dst.IntVal = src.IntVal;
            return;
    }
    const int32_t len = src.Length > 0 ? src.Length : 0;
    Byte* copy = nullptr;
    if (len > 0) {
        copy = Allocate(static_cast<size_t>(len));
        std::memcpy(copy, bytes, static_cast<size_t>(len));
    }
    dst.StorageType = text ? stPooledUTF8 : stPooled;
    dst.Length = len;
    dst.PointerVal = copy;
}

}  // namespace tarvik
