// The fetched rows of an in-memory data set: a fixed number of cells per row, kept in blocks of
// rows, with the bytes of their text and binary values in an arena beside them. The first
// blocks (FirstBlockRows rows, then doubling) and arena chunks are small, since most results
// hold a few rows and many may be open at once; from row BlockRows on every block has
// BlockRows rows. The last cell of every row (a data set's row state) is kept apart and made
// for a block only when one of its rows first writes it: most fetched rows never do.
//
// Why this shape: a fetch does not know its row count, so a single array would be moved at each
// growth and end with a shrinking copy; blocks stay where they were written. A value's bytes
// copied into a buffer of its own would cost one allocation per cell to fill and one to free;
// the arena takes them in large chunks and gives them back at once.
//
// What must stay true:
// - a cell holds its bytes as a pooled kind (stPooled / stPooledUTF8) pointing into the arena,
//   or as any other kind a field value may take when it was written through its reference;
// - cells and arena bytes keep their addresses until clear(), Reset() or the rows' end; a last
//   cell never written reads as an unknown value with length 0 and payload 0.
#pragma once

#include "data/FieldValues.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarvik {

class TFieldValueRows {
public:
    static constexpr size_t BlockRows = 1024;
    static constexpr size_t FirstBlockRows = 16;

    TFieldValueRows() = default;
    TFieldValueRows(const TFieldValueRows&) = delete;
    TFieldValueRows& operator=(const TFieldValueRows&) = delete;

    // Drops every row and the arena; later rows have rowCells cells each.
    void Reset(size_t rowCells);
    void clear() { Reset(FRowCells); }
    // A new row of unknown cells at the end: the cells before the last one.
    TFieldValue* AppendRow();
    // The cells of every row, row after row.
    size_t size() const { return FRows * FRowCells; }
    bool empty() const { return FRows == 0; }
    size_t Rows() const { return FRows; }

    TFieldValue& operator[](size_t cell) { return Cell(cell / FRowCells, cell % FRowCells); }
    const TFieldValue& operator[](size_t cell) const { return Cell(cell / FRowCells, cell % FRowCells); }
    TFieldValue& Cell(size_t row, size_t col) {
        if (col == FValueCells) return LastCell(row);
        return FBlocks[BlockOf(row)][OffsetIn(row) * FValueCells + col];
    }
    const TFieldValue& Cell(size_t row, size_t col) const {
        if (col == FValueCells) {
            const TFieldValue* last = FLastCells[BlockOf(row)].get();
            return last ? last[OffsetIn(row)] : UnwrittenCell();
        }
        return FBlocks[BlockOf(row)][OffsetIn(row) * FValueCells + col];
    }
    // Every row's last cell back to unwritten.
    void ClearLastCells();

    // dst becomes src's value; bytes are copied into the arena and referred to there.
    void CopyIn(const TFieldValue& src, TFieldValue& dst);

private:
    // Blocks 0 and 1 hold FirstBlockRows rows each, every further block below row BlockRows
    // twice the one before (so that block k > 0 starts at row FirstBlockRows << (k - 1)); the
    // small blocks together hold exactly BlockRows rows.
    static constexpr size_t FirstBlockBits = std::bit_width(FirstBlockRows) - 1;
    static constexpr size_t SmallBlocks = std::bit_width(BlockRows) - FirstBlockBits;
    static size_t BlockOf(size_t row) {
        if (row < FirstBlockRows) return 0;
        if (row < BlockRows) return static_cast<size_t>(std::bit_width(row)) - FirstBlockBits;
        return SmallBlocks - 1 + row / BlockRows;
    }
    static size_t OffsetIn(size_t row) {
        if (row < FirstBlockRows) return row;
        if (row < BlockRows) return row - std::bit_floor(row);
        return row % BlockRows;
    }
    static constexpr size_t BlockRowsOf(size_t block) {
        if (block == 0) return FirstBlockRows;
        if (block < SmallBlocks) return FirstBlockRows << (block - 1);
        return BlockRows;
    }
    Byte* Allocate(size_t n);
    TFieldValue& LastCell(size_t row);
    static const TFieldValue& UnwrittenCell();

    size_t FRowCells = 0;
    size_t FValueCells = 0;  // the cells of a row in FBlocks: all but the last
    size_t FRows = 0;
    std::vector<std::unique_ptr<TFieldValue[]>> FBlocks;
    std::vector<std::unique_ptr<TFieldValue[]>> FLastCells;  // per block, null until written
    std::vector<std::unique_ptr<Byte[]>> FChunks;
    Byte* FFree = nullptr;  // the unused end of the last ordinary chunk
    size_t FFreeSize = 0;
    size_t FChunkBytes = 0;  // the size of the last ordinary chunk
};

}  // namespace tarvik
