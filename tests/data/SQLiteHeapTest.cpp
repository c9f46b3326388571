#include "data/SQLiteHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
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

}  // namespace
}  // namespace tarvik
