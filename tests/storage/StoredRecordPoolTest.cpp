// The stored-record pool under the objects and properties of a store: records of every size
// class keep their bytes while others come and go, records cross threads, and a thread that
// ends leaves its free records to the others.

#include "storage/StoredRecordPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace tarvik {
namespace {

struct TPoolRecord {
    uint8_t* Bytes;
    size_t Size;
    uint8_t Fill;
};

bool PoolRecordIntact(const TPoolRecord& r) {
    for (size_t i = 0; i < r.Size; ++i)
        if (r.Bytes[i] != r.Fill) return false;
    return true;
}

TEST(StoredRecordPoolTest, RecordsKeepTheirBytesWhileOthersComeAndGo) {
    std::mt19937 rng(73);
    // Sizes across every class, the edges of the classes and beyond the pooled range.
    const size_t sizes[] = {1, 8, 15, 16, 17, 31, 32, 33, 48, 100, 255, 256, 257, 344, 512, 513, 1000};
    std::vector<TPoolRecord> live;
    for (int round = 0; round < 20000; ++round) {
        if (!live.empty() && rng() % 3 == 0) {
            const size_t at = rng() % live.size();
            ASSERT_TRUE(PoolRecordIntact(live[at])) << "record of " << live[at].Size << " bytes";
            storedpool::Release(live[at].Bytes, live[at].Size);
            live[at] = live.back();
            live.pop_back();
        } else {
            const size_t size = sizes[rng() % std::size(sizes)];
            const auto fill = uint8_t(rng());
            auto* bytes = static_cast<uint8_t*>(storedpool::Allocate(size));
            ASSERT_NE(bytes, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % 16, 0u) << size;
            std::memset(bytes, fill, size);
            live.push_back({bytes, size, fill});
        }
    }
    std::set<const uint8_t*> starts;
    for (const TPoolRecord& r : live) {
        EXPECT_TRUE(PoolRecordIntact(r));
        EXPECT_TRUE(starts.insert(r.Bytes).second) << "one record handed out twice";
        storedpool::Release(r.Bytes, r.Size);
    }
}

TEST(StoredRecordPoolTest, RecordsCrossThreadsAndAnEndedThreadLeavesItsRecords) {
    constexpr int count = 5000;
    std::vector<void*> made(count);
    std::set<void*> freedThere;
    std::thread maker([&] {
        for (int i = 0; i < count; ++i) {
            made[size_t(i)] = storedpool::Allocate(40);
            std::memset(made[size_t(i)], 0x5A, 40);
        }
        // Records of the main thread's class freed here join this thread's lists, which the
        // reserve takes over when the thread ends.
        for (int i = 0; i < 100; ++i) {
            void* r = storedpool::Allocate(200);
            freedThere.insert(r);
            storedpool::Release(r, 200);
        }
    });
    maker.join();
    for (void* r : made) {
        EXPECT_EQ(static_cast<uint8_t*>(r)[39], 0x5A);
        storedpool::Release(r, 40);
    }
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "records come from the general heap under address checking (test_storage_pool runs this "
                    "on the pool compiled without it)";
#endif
    // Once this thread's own free records of the class are used up it refills from the
    // reserve, which hands out the list the ended thread left first.
    std::vector<void*> again;
    bool reused = false;
    for (int i = 0; i < 200000 && !reused; ++i) {
        again.push_back(storedpool::Allocate(200));
        reused = freedThere.count(again.back()) > 0;
    }
    EXPECT_TRUE(reused);
    for (void* r : again) storedpool::Release(r, 200);
}

}  // namespace
}  // namespace tarvik
