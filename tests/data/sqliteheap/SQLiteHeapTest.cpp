// SQLite's own heap, compiled here without address checking (under it SQLite keeps the common
// heap): its blocks, the second free of a block, and the heap as SQLite uses it once installed.
#include "data/SQLiteHeap.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Fills a block with a pattern of its own, so that blocks that overlap or lose their content
// show.
void Fill(void* Block, int Bytes, int Seed) {
    auto* bytes = static_cast<unsigned char*>(Block);
    for (int i = 0; i < Bytes; ++i) bytes[i] = static_cast<unsigned char>(Seed * 31 + i);
}

bool Holds(const void* Block, int Bytes, int Seed) {
    const auto* bytes = static_cast<const unsigned char*>(Block);
    for (int i = 0; i < Bytes; ++i)
        if (bytes[i] != static_cast<unsigned char>(Seed * 31 + i)) return false;
    return true;
}

TEST(SQLiteHeap, BlocksKeepTheirContentThroughReuseAndResizing) {
    TSQLiteHeap heap;
    // Small and large blocks, on both sides of the bound between the heap's chunks and the
    // common heap, all alive at once.
    const int sizes[] = {1, 7, 8, 9, 100, 200, TSQLiteHeap::SmallLimit - 8, TSQLiteHeap::SmallLimit - 7, 70000};
    std::vector<void*> blocks;
    for (int round = 0; round < 50; ++round)
        for (const int size : sizes) {
            void* block = heap.Allocate(size);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
            EXPECT_GE(TSQLiteHeap::Size(block), size);
            EXPECT_EQ(TSQLiteHeap::Size(block), TSQLiteHeap::RoundUp(size));
            Fill(block, size, int(blocks.size()));
            blocks.push_back(block);
        }
    for (size_t i = 0; i < blocks.size(); ++i) {
        const int size = sizes[i % std::size(sizes)];
        EXPECT_TRUE(Holds(blocks[i], size, int(i))) << "block " << i << " of " << size << " bytes";
    }
    // Small blocks come from a few chunks, large ones not.
    EXPECT_LE(heap.ChunkBytes(), size_t(2) << 20);

    // A freed block serves the next block of its size; the chunks do not grow for it.
    const size_t chunks = heap.ChunkBytes();
    void* freed = blocks[4];
    heap.Free(freed);
    EXPECT_EQ(heap.Allocate(100), freed);
    EXPECT_EQ(heap.ChunkBytes(), chunks);

    // Resizing keeps the content: within the chunks, out to the common heap and back.
    void* block = heap.Allocate(40);
    Fill(block, 40, 7);
    for (const int size : {48, 3000, 50000, 300, 40}) {
        SCOPED_TRACE(size);
        block = heap.Reallocate(block, size);
        ASSERT_NE(block, nullptr);
        EXPECT_GE(TSQLiteHeap::Size(block), size);
        EXPECT_TRUE(Holds(block, 40, 7));
    }
    heap.Free(block);
    for (void* b : blocks)
        if (b != freed) heap.Free(b);
}

// A block freed twice would be handed to two owners by the free lists: the program stops with a
// line on the standard error, as the C library's heap does. So does a pointer the heap did not
// give, and resizing a freed block.
TEST(SQLiteHeapDeathTest, ABlockFreedTwiceStopsTheProgram) {
    const char* said = "SQLite's heap: the block at 0x[0-9a-f]+ was freed twice, or is no block of this heap";
    struct TCase {
        const char* What;
        int Bytes;
        bool Resize;
    };
    const TCase cases[] = {
        {"a small block freed twice", 40, false},
        {"a block of the common heap freed twice", 2000, false},
        {"a small block resized after its free", 40, true},
        {"a block of the common heap resized after its free", 2000, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_DEATH(
            {
                TSQLiteHeap heap;
                void* block = heap.Allocate(c.Bytes);
                // Another block of the same size between the two frees, as SQLite's work goes on.
                void* other = heap.Allocate(c.Bytes);
                heap.Free(block);
                if (c.Resize)
                    heap.Reallocate(block, c.Bytes * 2);
                else
                    heap.Free(block);
                heap.Free(other);
            },
            said);
    }
    // Memory of no block of the heap: its header holds no block in use.
    EXPECT_DEATH(
        {
            TSQLiteHeap heap;
            std::vector<int64_t> words(8, 0);
            heap.Free(&words[2]);
        },
        said);
}

// Once installed, SQLite's page buffers go to the common heap, which gives them back when the
// database closes: a cache of 16 MB of 512-byte pages, the smallest SQLite makes, leaves the
// heap's chunks at their first two megabytes.
TEST(SQLiteHeap, PageBuffersOfSmallPagesGoToTheCommonHeap) {
    ASSERT_EQ(UseSQLiteHeap(), TSQLiteHeapUse::OwnHeap);
    EXPECT_EQ(UseSQLiteHeap(), TSQLiteHeapUse::OwnHeap) << "installed once, answered so again";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    const char* fill =
        "PRAGMA page_size=512; PRAGMA cache_size=-16384; CREATE TABLE t (id INTEGER PRIMARY KEY, v BLOB); "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
        "INSERT INTO t SELECT i, randomblob(200) FROM n;";
    ASSERT_EQ(sqlite3_exec(db, fill, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    EXPECT_GT(sqlite3_memory_used(), 12 << 20) << "the pages are in memory";
    EXPECT_LE(SQLiteHeapBytes(), size_t(2) << 20);
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
    EXPECT_LE(SQLiteHeapBytes(), size_t(2) << 20);
}

// SQLite started before its first connection (by another library) keeps the common heap, and a
// line on the standard error says so. In a process of its own: the heap is installed once a
// process.
TEST(SQLiteHeapDeathTest, AnEarlierStartOfSQLiteIsSaid) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            sqlite3_initialize();
            const bool said = UseSQLiteHeap() == TSQLiteHeapUse::StartedBefore && SQLiteHeapBytes() == 0;
            std::exit(said ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "SQLite was already in use \\(started by another library\\): its schema records come from the common heap");
}

}  // namespace
}  // namespace tarvik
