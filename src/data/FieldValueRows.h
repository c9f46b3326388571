// The fetched rows of an in-memory data set: a fixed number of cells per row, kept in blocks of
// BlockRows rows, with the bytes of their text and binary values in an arena beside them.
//
// Why this shape: a fetch does not know its row count, so a single array would be moved at each
// growth and end with a shrinking copy; blocks stay where they were written. A value's bytes
// copied into a buffer of its own would cost one allocation per cell to fill and one to free;
// the arena takes them in large chunks and gives them back at once.
//
// What must stay true:
// - a cell holds its bytes as a pooled kind (stPooled / stPooledUTF8) pointing into the arena,
//   or as any other kind a field value may take when it was written through its reference;
// - cells and arena bytes keep their addresses until clear(), Reset() or the rows' end.
#pragma once

#include "data/FieldValues.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarvik {

class TFieldValueRows {
public:
    static constexpr size_t BlockRows = 1024;

    TFieldValueRows() = default;
    TFieldValueRows(const TFieldValueRows&) = delete;
    TFieldValueRows& operator=(const TFieldValueRows&) = delete;

    // Drops every row and the arena; later rows have rowCells cells each.
    void Reset(size_t rowCells);
    void clear() { Reset(FRowCells); }
    // A new row of unknown cells at the end.
    TFieldValue* AppendRow();
    // The cells of every row, row after row.
    size_t size() const { return FRows * FRowCells; }
    bool empty() const { return FRows == 0; }
    size_t Rows() const { return FRows; }

    TFieldValue& operator[](size_t cell) { return FBlocks[cell / BlockCells()][cell % BlockCells()]; }
    const TFieldValue& operator[](size_t cell) const { return FBlocks[cell / BlockCells()][cell % BlockCells()]; }
    TFieldValue& Cell(size_t row, size_t col) { return FBlocks[row / BlockRows][(row % BlockRows) * FRowCells + col]; }
    const TFieldValue& Cell(size_t row, size_t col) const {
        return FBlocks[row / BlockRows][(row % BlockRows) * FRowCells + col];
    }

    // dst becomes src's value; bytes are copied into the arena and referred to there.
    void CopyIn(const TFieldValue& src, TFieldValue& dst);

private:
    size_t BlockCells() const { return BlockRows * FRowCells; }
    Byte* Allocate(size_t n);

    size_t FRowCells = 0;
    size_t FRows = 0;
    std::vector<std::unique_ptr<TFieldValue[]>> FBlocks;
    std::vector<std::unique_ptr<Byte[]>> FChunks;
    Byte* FFree = nullptr;   // the unused end of the last ordinary chunk
    size_t FFreeSize = 0;
};

}  // namespace tarvik
