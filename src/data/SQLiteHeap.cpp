#include "data/SQLiteHeap.h"

#include <sqlite3.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvik {

namespace {

// Each block starts with its usable size and whether it is in use, so that a block says where
// it goes back to and a second free of it is seen.
struct THeader {
    int32_t Usable;
    uint32_t State;
};
constexpr int HeaderBytes = 8;
static_assert(sizeof(THeader) == HeaderBytes);
constexpr uint32_t cInUse = 0x53514c48;
constexpr uint32_t cFreed = 0x66524545;

THeader& HeaderOf(void* Block) { return *reinterpret_cast<THeader*>(static_cast<char*>(Block) - HeaderBytes); }

[[noreturn]] void StopOnBadFree(const void* Block) {
    std::fprintf(stderr, "tarvik-gis: SQLite's heap: the block at %p was freed twice, or is no block of this heap\n",
                 Block);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

TSQLiteHeap::~TSQLiteHeap() {
    for (char* chunk : Chunks) std::free(chunk);
}

int TSQLiteHeap::RoundUp(int Bytes) { return Bytes <= 0 ? 8 : (Bytes + 7) & ~7; }

int TSQLiteHeap::Size(const void* Block) {
    return Block ? reinterpret_cast<const THeader*>(static_cast<const char*>(Block) - HeaderBytes)->Usable : 0;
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
            // A free block keeps its link where its content goes, behind the header.
            block = reinterpret_cast<char*>(free) - HeaderBytes;
            free = free->Next;
        } else {
            if (End - Next < whole) {
                // The rest of the chunk stays unused: at most a block's worth of two megabytes.
                // A chunk after the first is one large page where the system gives them: a
                // walk over the records of thousands of tables then costs no address
                // translation per table. The first keeps small pages, resident as its records
                // touch them: a process of a few databases does not hold two megabytes for them.
                char* chunk = static_cast<char*>(std::aligned_alloc(ChunkSize, ChunkSize));
                if (!chunk) return nullptr;
                if (!Chunks.empty()) madvise(chunk, ChunkSize, MADV_HUGEPAGE);
                Chunks.push_back(chunk);
                Next = chunk;
                End = chunk + ChunkSize;
            }
            block = Next;
            Next += whole;
        }
    }
    *reinterpret_cast<THeader*>(block) = THeader{usable, cInUse};
    return block + HeaderBytes;
}

void TSQLiteHeap::Free(void* Block) {
    if (!Block) return;
    THeader& header = HeaderOf(Block);
    if (header.State != cInUse) StopOnBadFree(Block);
    header.State = cFreed;
    if (header.Usable + HeaderBytes > SmallLimit) {
        std::free(&header);
        return;
    }
    std::lock_guard<std::mutex> guard(Lock);
    auto* free = static_cast<TFreeBlock*>(Block);
    TFreeBlock*& list = FreeBlocks[(header.Usable + HeaderBytes) / 8];
    free->Next = list;
    list = free;
}

void* TSQLiteHeap::Reallocate(void* Block, int Bytes) {
    if (!Block) return Allocate(Bytes);
    if (HeaderOf(Block).State != cInUse) StopOnBadFree(Block);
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

// GCC says it compiles for address checking by __SANITIZE_ADDRESS__; clang 14, which the
// fuzzing build uses, says so only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool cAddressChecking = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool cAddressChecking = true;
#else
constexpr bool cAddressChecking = false;
#endif
#else
constexpr bool cAddressChecking = false;
#endif

std::atomic<bool> GHeapInUse{false};

}  // namespace

TSQLiteHeapUse UseSQLiteHeap() {
    static const TSQLiteHeapUse use = [] {
        if (cAddressChecking) return TSQLiteHeapUse::AddressChecking;
        static const sqlite3_mem_methods methods{HeapMalloc, HeapFree,   HeapRealloc, HeapSize,
                                                 HeapRoundup, HeapInit, HeapShutdown, nullptr};
        if (sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK) {
            GHeapInUse.store(true);
            return TSQLiteHeapUse::OwnHeap;
        }
        std::fprintf(stderr,
                     "tarvik-gis: SQLite was already in use (started by another library): its schema records come "
                     "from the common heap, and changes to a schema of thousands of tables are slower\n");
        return TSQLiteHeapUse::StartedBefore;
    }();
    return use;
}

size_t SQLiteHeapBytes() { return GHeapInUse.load() ? ProcessHeap().ChunkBytes() : 0; }

}  // namespace tarvik
