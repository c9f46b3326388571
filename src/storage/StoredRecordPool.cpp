#include "storage/StoredRecordPool.h"

#include <mutex>
#include <new>
#include <vector>

namespace tarvik::storedpool {

namespace {

constexpr std::size_t cRecordGranule = 16;
constexpr std::size_t cLargestPooled = 512;
constexpr std::size_t cRecordClasses = cLargestPooled / cRecordGranule;
constexpr std::size_t cRecordBlockSize = 64 * 1024;

struct TFreeRecord {
    TFreeRecord* Next;
};

// The reserve shared by all threads: the lists handed over by ended threads, each kept whole
// (handing over costs no walk through a list), records freed after their thread's lists were
// gone, and every block ever made (kept reachable, never freed, since records of a block may
// live in any thread).
struct TRecordReserve {
    std::mutex Lock;
    std::vector<TFreeRecord*> Lists[cRecordClasses];
    TFreeRecord* Free[cRecordClasses] = {};
    std::vector<void*> Blocks;
};

TRecordReserve& RecordReserve() {
    // Never destroyed: records may be freed by static destructors after this would be.
    static TRecordReserve* reserve = new TRecordReserve;
    return *reserve;
}

struct TRecordCache {
    TFreeRecord* Free[cRecordClasses] = {};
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
    for (std::size_t c = 0; c < cRecordClasses; ++c) {
        if (Free[c]) reserve.Lists[c].push_back(Free[c]);
        Free[c] = nullptr;
    }
}

// A list of free records of class c: the reserve's whole list, or a new block cut into records.
TFreeRecord* RecordRefill(std::size_t c) {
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
    const std::size_t size = (c + 1) * cRecordGranule;
    auto* block = static_cast<unsigned char*>(::operator new(cRecordBlockSize));
    reserve.Blocks.push_back(block);
    const std::size_t count = cRecordBlockSize / size;
    TFreeRecord* list = nullptr;
    for (std::size_t i = count; i-- > 0;) {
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
        TFreeRecord* list = RecordRefill(c);
        if (list->Next) {
            TRecordReserve& reserve = RecordReserve();
            std::lock_guard<std::mutex> guard(reserve.Lock);
            reserve.Lists[c].push_back(list->Next);
        }
        return list;
    }
    TFreeRecord*& head = tRecordCache.Free[c];
    if (!head) head = RecordRefill(c);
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

}  // namespace tarvik::storedpool
