// Under address checking SQLite keeps the common heap, whatever the compiler: the checker must
// see each of SQLite's blocks as an allocation of its own to find an overrun or a use after
// free in it. The sanitized build runs this in test_data (GCC) and in test_sqlite_heap_clang
// (clang, as the fuzzing build compiles); without address checking it has nothing to check.
#include "data/SQLiteHeap.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

// Present when the address checker's run-time is in the process.
extern "C" int __asan_address_is_poisoned(const volatile void* Address) __attribute__((weak));

namespace tarvik {
namespace {

TEST(SQLiteHeapUnderAddressChecking, SQLiteKeepsTheCheckedHeap) {
    if (!__asan_address_is_poisoned) GTEST_SKIP() << "not built for address checking";
    EXPECT_EQ(UseSQLiteHeap(), TSQLiteHeapUse::AddressChecking);
    EXPECT_EQ(SQLiteHeapBytes(), 0u);
    // A small block SQLite takes (a schema record) ends where the checker's guard begins: a
    // write past it is found.
    for (const int bytes : {8, 24, 304}) {
        auto* block = static_cast<char*>(sqlite3_malloc(bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_FALSE(__asan_address_is_poisoned(block + bytes - 1)) << bytes;
        EXPECT_TRUE(__asan_address_is_poisoned(block + bytes)) << bytes << " bytes: no guard after the block";
        sqlite3_free(block);
    }
}

}  // namespace
}  // namespace tarvik
