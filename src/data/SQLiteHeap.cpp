#include "data/SQLiteHeap.h"

#include <sqlite3.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tarvik {

namespace {

// Each block starts with its usable size, so that a block says where it goes back to.
constexpr int HeaderBytes = 8;

int64_t& HeaderOf(void* Block) { return *reinterpret_cast<int64_t*>(static_cast<char*>(Block) - HeaderBytes); }

}  // namespace

TSQLiteHeap::~TSQLiteHeap() {
    for (char* chunk : Chunks) std::free(chunk);
}

int TSQLiteHeap::RoundUp(int Bytes) { return Bytes <= 0 ? 8 : (Bytes + 7) & ~7; }

int TSQLiteHeap::Size(const void* Block) {
    return Block ? int(*reinterpret_cast<const int64_t*>(static_cast<const char*>(Block) - HeaderBytes)) : 0;
}

size_t TSQLiteHeap::ChunkBytes() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Chunks.size() * ChunkSize;
}

void* TSQLiteHeap::Allocate(int Bytes) {
    if (Bytes > INT32_MAX - 64) return nullptr;
    const int usable = RoundUp(Bytes);
    const int whole = usable + HeaderBytes;
    char* block = nullptr;
    if (whole > SmallLimit) {
        block = static_cast<char*>(std::malloc(size_t(whole)));
        if (!block) return nullptr;
    } else {
        std::lock_guard<std::mutex> guard(Lock);
        TFreeBlock*& free = FreeBlocks[whole / 8];
        if (free) {
            block = reinterpret_cast<char*>(free);
            free = free->Next;
        } else {
            if (End - Next < whole) {
                // The rest of the chunk stays unused: at most a block's worth of two megabytes.
                // A chunk is one large page where the system gives them: a walk over the
                // records of thousands of tables then costs no address translation per table.
                char* chunk = static_cast<char*>(std::aligned_alloc(ChunkSize, ChunkSize));
                if (!chunk) return nullptr;
                madvise(chunk, ChunkSize, MADV_HUGEPAGE);
                Chunks.push_back(chunk);
                Next = chunk;
                End = chunk + ChunkSize;
            }
            block = Next;
            Next += whole;
        }
    }
    *reinterpret_cast<int64_t*>(block) = usable;
    return block + HeaderBytes;
}

void TSQLiteHeap::Free(void* Block) {
    if (!Block) return;
    const int whole = int(HeaderOf(Block)) + HeaderBytes;
    char* block = static_cast<char*>(Block) - HeaderBytes;
    if (whole > SmallLimit) {
        std::free(block);
        return;
    }
    std::lock_guard<std::mutex> guard(Lock);
    auto* free = reinterpret_cast<TFreeBlock*>(block);
    free->Next = FreeBlocks[whole / 8];
    FreeBlocks[whole / 8] = free;
}

void* TSQLiteHeap::Reallocate(void* Block, int Bytes) {
    if (!Block) return Allocate(Bytes);
    const int old = Size(Block);
    if (RoundUp(Bytes) == old) return Block;
    void* moved = Allocate(Bytes);
    if (!moved) return nullptr;
    std::memcpy(moved, Block, size_t(std::min(old, Size(moved))));
    Free(Block);
    return moved;
}

namespace {

// Lives as long as the process: SQLite may free its blocks at any time before the end.
TSQLiteHeap& ProcessHeap() {
    static TSQLiteHeap* heap = new TSQLiteHeap;
    return *heap;
}

void* HeapMalloc(int bytes) { return ProcessHeap().Allocate(bytes); }
void HeapFree(void* block) { ProcessHeap().Free(block); }
void* HeapRealloc(void* block, int bytes) { return ProcessHeap().Reallocate(block, bytes); }
int HeapSize(void* block) { return TSQLiteHeap::Size(block); }
int HeapRoundup(int bytes) { return TSQLiteHeap::RoundUp(bytes); }
int HeapInit(void*) { return SQLITE_OK; }
void HeapShutdown(void*) {}

}  // namespace

// Address checking must see each of SQLite's blocks as an allocation of its own to find an
// overrun or a use after free: under it SQLite keeps the common heap.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool cOwnHeap = false;
#else
constexpr bool cOwnHeap = true;
#endif

bool UseSQLiteHeap() {
    static const bool used = [] {
        if (!cOwnHeap) return false;
        static const sqlite3_mem_methods methods{HeapMalloc, HeapFree,   HeapRealloc, HeapSize,
                                                 HeapRoundup, HeapInit, HeapShutdown, nullptr};
        return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
    }();
    return used;
}

}  // namespace tarvik
