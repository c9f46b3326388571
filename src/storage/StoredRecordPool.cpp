#include "storage/StoredRecordPool.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace tarvik::storedpool {

namespace {

constexpr std::size_t cRecordGranule = 16;
constexpr std::size_t cLargestPooled = 512;
constexpr std::size_t cRecordClasses = cLargestPooled / cRecordGranule;
constexpr std::size_t cRecordBlockSize = 64 * 1024;
constexpr std::size_t cRecordAreaSize = 2 * 1024 * 1024;

struct TFreeRecord {
    TFreeRecord* Next;
};

// The reserve shared by all threads: the lists handed over by ended threads, each kept whole
// (handing over costs no walk through a list), records freed after their thread's lists were
// gone, and every area of blocks ever made (kept reachable, never freed, since records of a block may
// live in any thread).
struct TRecordReserve {
    std::mutex Lock;
    std::vector<TFreeRecord*> Lists[cRecordClasses];
    TFreeRecord* Free[cRecordClasses] = {};
    std::vector<void*> Areas;
    // The uncut rest of the newest area.
    unsigned char* Area = nullptr;
    std::size_t AreaLeft = 0;
};

TRecordReserve& RecordReserve() {
    // Never destroyed: records may be freed by static destructors after this would be.
    static TRecordReserve* reserve = new TRecordReserve;
    return *reserve;
}

struct TRecordCache {
    TFreeRecord* Free[cRecordClasses] = {};
    // The uncut rest of the thread's newest block of each class: records are cut from it one
    // at a time as they are asked for, so a new block is touched only as far as it is used.
    unsigned char* Uncut[cRecordClasses] = {};
    unsigned char* UncutEnd[cRecordClasses] = {};
    ~TRecordCache();
};

// Set once the thread's cache is destroyed (a plain flag stays readable after that), so that
// records freed during thread or process teardown go straight to the reserve.
thread_local bool tRecordCacheGone = false;
thread_local TRecordCache tRecordCache;

TRecordCache::~TRecordCache() {
    tRecordCacheGone = true;
    TRecordReserve& reserve = RecordReserve();
    std::lock_guard<std::mutex> guard(reserve.Lock);
    const auto cutRest = [&](std::size_t c) {
        const std::size_t size = (c + 1) * cRecordGranule;
        TFreeRecord* list = nullptr;
        for (unsigned char* at = Uncut[c]; at && at + size <= UncutEnd[c]; at += size) {
            auto* r = reinterpret_cast<TFreeRecord*>(at);
            r->Next = list;
            list = r;
        }
        Uncut[c] = UncutEnd[c] = nullptr;
        return list;
    };
    for (std::size_t c = 0; c < cRecordClasses; ++c) {
        // The uncut rest goes in first, so that the records this thread freed are handed out
        // first (they are the ones a cache may still hold).
        if (TFreeRecord* rest = cutRest(c)) reserve.Lists[c].push_back(rest);
        if (Free[c]) reserve.Lists[c].push_back(Free[c]);
        Free[c] = nullptr;
    }
}

// A list of free records of class c from the reserve, or nil after a new block is given
// (uncut) to blockOut.
TFreeRecord* RecordRefill(std::size_t c, unsigned char*& blockOut) {
    TRecordReserve& reserve = RecordReserve();
    std::lock_guard<std::mutex> guard(reserve.Lock);
    if (TFreeRecord* list = reserve.Free[c]) {
        reserve.Free[c] = nullptr;
        return list;
    }
    if (!reserve.Lists[c].empty()) {
        TFreeRecord* list = reserve.Lists[c].back();
        reserve.Lists[c].pop_back();
        return list;
    }
    if (reserve.AreaLeft < cRecordBlockSize) {
        // Blocks are cut from areas of 2 MB the kernel may back by one large page: a store of
        // 100,000 objects fills some 40 MB of new blocks, and taking that a 4 KB page at a
        // time cost more than reading the file.
        void* area = std::aligned_alloc(cRecordAreaSize, cRecordAreaSize);
        if (!area) throw std::bad_alloc();
        ::madvise(area, cRecordAreaSize, MADV_HUGEPAGE);
        reserve.Areas.push_back(area);
        reserve.Area = static_cast<unsigned char*>(area);
        reserve.AreaLeft = cRecordAreaSize;
    }
    unsigned char* block = reserve.Area;
    reserve.Area += cRecordBlockSize;
    reserve.AreaLeft -= cRecordBlockSize;
    blockOut = block;
    return nullptr;
}

// A list of free records of class c: the reserve's whole list, or a new block cut into records
// (for a thread whose cache is gone).
TFreeRecord* RecordRefillCut(std::size_t c) {
    unsigned char* block = nullptr;
    if (TFreeRecord* list = RecordRefill(c, block)) return list;
    const std::size_t size = (c + 1) * cRecordGranule;
    TFreeRecord* list = nullptr;
    for (std::size_t i = cRecordBlockSize / size; i-- > 0;) {
        auto* r = reinterpret_cast<TFreeRecord*>(block + i * size);
        r->Next = list;
        list = r;
    }
    return list;
}

}  // namespace

// Address checking must see every record's own allocation to find use after free.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool cRecordPooling = false;
#else
constexpr bool cRecordPooling = true;
#endif

void* Allocate(std::size_t size) {
    if (!cRecordPooling || size == 0 || size > cLargestPooled) return ::operator new(size);
    const std::size_t c = (size - 1) / cRecordGranule;
    if (tRecordCacheGone) {
        TFreeRecord* list = RecordRefillCut(c);
        if (list->Next) {
            TRecordReserve& reserve = RecordReserve();
            std::lock_guard<std::mutex> guard(reserve.Lock);
            reserve.Lists[c].push_back(list->Next);
        }
        return list;
    }
    TRecordCache& cache = tRecordCache;
    TFreeRecord*& head = cache.Free[c];
    if (!head) {
        const std::size_t size = (c + 1) * cRecordGranule;
        if (cache.Uncut[c] && cache.Uncut[c] + size <= cache.UncutEnd[c]) {
            void* r = cache.Uncut[c];
            cache.Uncut[c] += size;
            return r;
        }
        unsigned char* block = nullptr;
        head = RecordRefill(c, block);
        if (!head) {
            cache.Uncut[c] = block + size;
            cache.UncutEnd[c] = block + cRecordBlockSize;
            return block;
        }
    }
    TFreeRecord* r = head;
    head = r->Next;
    return r;
}

void Release(void* record, std::size_t size) noexcept {
    if (!record) return;
    if (!cRecordPooling || size == 0 || size > cLargestPooled) {
        ::operator delete(record);
        return;
    }
    const std::size_t c = (size - 1) / cRecordGranule;
    auto* r = static_cast<TFreeRecord*>(record);
    if (tRecordCacheGone) {
        TRecordReserve& reserve = RecordReserve();
        std::lock_guard<std::mutex> guard(reserve.Lock);
        r->Next = reserve.Free[c];
        reserve.Free[c] = r;
        return;
    }
    r->Next = tRecordCache.Free[c];
    tRecordCache.Free[c] = r;
}

namespace {
// Areas are placed on a 2 MB boundary, where the kernel can back them by large pages.
constexpr std::size_t cLargePage = std::size_t(2) << 20;
constexpr std::size_t cSmallPage = 4096;

std::size_t AreaBytes(std::size_t bytes) { return (bytes + cSmallPage - 1) / cSmallPage * cSmallPage; }
}  // namespace

void* AllocateArea(std::size_t bytes) {
    const std::size_t size = AreaBytes(bytes);
    if (size == 0) throw std::bad_alloc();
    // Mapped with room to move the start to a 2 MB boundary; the slack either side goes back.
    const std::size_t mapped = size + cLargePage;
    void* whole = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (whole == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<unsigned char*>(whole);
    auto* area = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(start) + cLargePage - 1) &
                                                  ~uintptr_t(cLargePage - 1));
    if (area > start) ::munmap(start, std::size_t(area - start));
    const std::size_t after = std::size_t(start + mapped - (area + size));
    if (after > 0) ::munmap(area + size, after);
    ::madvise(area, size, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    // Older kernels refuse it: the pages then come on first touch.
    ::madvise(area, size, MADV_POPULATE_WRITE);
#endif
    return area;
}

void ReleaseArea(void* area, std::size_t bytes) noexcept {
    if (area) ::munmap(area, AreaBytes(bytes));
}

}  // namespace tarvik::storedpool
