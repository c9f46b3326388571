// The store's per-object tables (object headers, live instances) as fixed chunks. A table of
// 100,000 headers is some 4.4 MB; grown as one array it briefly held its old and its new copy
// at once (half as much again), and that moment was the store's peak. Chunks never move, so
// growing costs one chunk and an entry stays where it is.
//
// Chunks are areas of the record pool, whose pages come at once: faulting in 4.4 MB of headers
// a 4 KB page at a time took longer than reading them. A table grown by many chunks at once (a
// store opened with many objects) takes them as one area.
#pragma once

#include "storage/StoredRecordPool.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvik {

template <class T>
class TStoredChunkedTable {
    // Entries are dropped without their destructor when their chunk goes.
    static_assert(std::is_trivially_destructible_v<T>);

public:
    // Entries of a chunk: 4096 headers are 176 KB.
    static constexpr size_t cChunkShift = 12;
    static constexpr size_t cChunkLength = size_t(1) << cChunkShift;
    // Chunks added at once from which they come as one area.
    static constexpr size_t cAreaChunks = 4;

    TStoredChunkedTable() = default;
    TStoredChunkedTable(const TStoredChunkedTable&) = delete;
    TStoredChunkedTable& operator=(const TStoredChunkedTable&) = delete;
    ~TStoredChunkedTable() { resize(0); }

    size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }
    T& operator[](size_t i) { return FChunks[i >> cChunkShift].Entries[i & (cChunkLength - 1)]; }
    const T& operator[](size_t i) const { return FChunks[i >> cChunkShift].Entries[i & (cChunkLength - 1)]; }

    // Entries past the old size are value-initialised; entries cut off are gone (a later grow
    // gives them anew).
    void resize(size_t n) {
        const size_t chunks = (n + cChunkLength - 1) >> cChunkShift;
        if (chunks > FChunks.size()) Grow(chunks - FChunks.size());
        for (size_t i = n; i < std::min(FSize, chunks * cChunkLength); ++i) (*this)[i] = T();
        while (FChunks.size() > chunks) {
            DropChunk(FChunks.back());
            FChunks.pop_back();
        }
        FSize = n;
    }
    void clear() { resize(0); }
    void swap(TStoredChunkedTable& other) noexcept {
        FChunks.swap(other.FChunks);
        FAreas.swap(other.FAreas);
        std::swap(FSize, other.FSize);
    }

    // The entries of chunk c (cChunkLength of them; the last chunk may hold fewer in use).
    T* Chunk(size_t c) { return FChunks[c].Entries; }
    size_t ChunkCount() const { return FChunks.size(); }

private:
    static constexpr size_t cChunkBytes = cChunkLength * sizeof(T);
    struct TChunk {
        T* Entries = nullptr;
        // The area the chunk lies in (an index into FAreas).
        size_t Area = 0;
    };
    struct TArea {
        void* Memory = nullptr;
        size_t Bytes = 0;
        size_t LiveChunks = 0;
    };

    void Grow(size_t more) {
        FChunks.reserve(FChunks.size() + more);
        // One area for many chunks at once, else an area per chunk.
        const size_t perArea = more >= cAreaChunks ? more : 1;
        for (size_t made = 0; made < more; made += perArea) {
            // The area's memory comes zeroed; the entries are still made as T() says.
            void* memory = storedpool::AllocateArea(perArea * cChunkBytes);
            FAreas.push_back({memory, perArea * cChunkBytes, perArea});
            auto* entries = static_cast<T*>(memory);
            for (size_t k = 0; k < perArea; ++k) {
                T* chunk = entries + k * cChunkLength;
                std::uninitialized_value_construct_n(chunk, cChunkLength);
                FChunks.push_back({chunk, FAreas.size() - 1});
            }
        }
    }

    void DropChunk(const TChunk& chunk) noexcept {
        TArea& area = FAreas[chunk.Area];
        if (--area.LiveChunks > 0) return;
        storedpool::ReleaseArea(area.Memory, area.Bytes);
        area.Memory = nullptr;
        // Chunks go from the end, so areas empty from the end and the indices of those left
        // stay right.
        while (!FAreas.empty() && FAreas.back().Memory == nullptr) FAreas.pop_back();
    }

    std::vector<TChunk> FChunks;
    std::vector<TArea> FAreas;
    size_t FSize = 0;
};

}  // namespace tarvik
