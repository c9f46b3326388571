// SQLite's small blocks in a heap of their own. A database's schema lives in SQLite's small
// blocks (a record for each table, its columns, its name, its statement text, its hash entry),
// and SQLite walks every table's records on each schema change. Taken from the common heap, a
// project of thousands of tables leaves them spread among the program's own objects over
// hundreds of megabytes, so that every walk misses the caches and the address translation on
// every table; kept together, the records of 16,000 tables fill a few megabytes.
//
// Only those small records: a page buffer of SQLite's page cache (a page of 512 bytes or more
// with its header) and a statement's program are larger and come from the common heap, which
// gives them back when a database closes. The heap's own chunks are kept for the life of the
// process and serve the next small blocks of their size.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace tarvik {

class TSQLiteHeap {
public:
    // Blocks of up to this many bytes (with their header) come from the heap's own chunks;
    // larger ones from the common heap. An import of 8,000 folders (16,001 tables) takes as
    // long with this bound as with one of 4,096 bytes; page buffers all lie above it.
    static constexpr int SmallLimit = 512;

    TSQLiteHeap() = default;
    TSQLiteHeap(const TSQLiteHeap&) = delete;
    TSQLiteHeap& operator=(const TSQLiteHeap&) = delete;
    ~TSQLiteHeap();

    // A block of at least Bytes bytes, 8-byte aligned; null when memory ran out.
    void* Allocate(int Bytes);
    // Frees a block of this heap (null is ignored). A block freed twice, or one this heap did
    // not give, stops the program with a line on the standard error, as the C library's heap
    // does: going on would hand the same memory to two owners.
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

// Where SQLite takes its memory from.
enum class TSQLiteHeapUse {
    // Its small blocks from the TSQLiteHeap of the process.
    OwnHeap,
    // The common heap: under address checking, which must see each of SQLite's blocks as an
    // allocation of its own to find an overrun or a use after free.
    AddressChecking,
    // The common heap: SQLite was in use before (another library started it), when its memory
    // can no longer be chosen.
    StartedBefore,
};

// Makes SQLite take its small blocks from a TSQLiteHeap of the process, once, before the
// library's first use (the first connection calls it); every call answers as the first did.
// When SQLite was already in use, a line on the standard error says that its schema records
// come from the common heap.
TSQLiteHeapUse UseSQLiteHeap();
// The bytes the process's heap holds in its chunks; 0 while SQLite does not use it.
size_t SQLiteHeapBytes();

}  // namespace tarvik
