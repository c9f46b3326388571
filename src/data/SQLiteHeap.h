// SQLite's small blocks in a heap of their own. A database's schema lives in SQLite's small
// blocks (a record for each table, its columns, its name, its statement text, its hash entry),
// and SQLite walks every table's records on each schema change. Taken from the common heap, a
// project of thousands of tables leaves them spread among the program's own objects over
// hundreds of megabytes, so that every walk misses the caches and the address translation on
// every table; kept together, the records of 16,000 tables fill a few megabytes.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace tarvik {

class TSQLiteHeap {
public:
    // Blocks of up to this many bytes (with their header) come from the heap's own chunks;
    // larger ones (page buffers, statement programs) from the common heap.
    static constexpr int SmallLimit = 4096;

    TSQLiteHeap() = default;
    TSQLiteHeap(const TSQLiteHeap&) = delete;
    TSQLiteHeap& operator=(const TSQLiteHeap&) = delete;
    ~TSQLiteHeap();

    // A block of at least Bytes bytes, 8-byte aligned; null when memory ran out.
    void* Allocate(int Bytes);
    // Frees a block of this heap (null is ignored).
    void Free(void* Block);
    // The block resized, its content kept up to the smaller size; null (the block untouched)
    // when memory ran out.
    void* Reallocate(void* Block, int Bytes);
    // The usable bytes of a block of this heap (0 for null).
    static int Size(const void* Block);
    // The usable bytes a block of Bytes bytes gets.
    static int RoundUp(int Bytes);
    // The bytes of the heap's own chunks.
    size_t ChunkBytes() const;

private:
    static constexpr size_t ChunkSize = size_t(2) << 20;
    struct TFreeBlock {
        TFreeBlock* Next;
    };
    mutable std::mutex Lock;
    // Free blocks by their size in units of 8 bytes, header included.
    TFreeBlock* FreeBlocks[SmallLimit / 8 + 1] = {};
    std::vector<char*> Chunks;
    char* Next = nullptr;
    char* End = nullptr;
};

// Makes SQLite take its memory from a TSQLiteHeap of the process, once, before the library's
// first use; false when the library was already in use, or under address checking (it then
// keeps the common heap).
bool UseSQLiteHeap();

}  // namespace tarvik
