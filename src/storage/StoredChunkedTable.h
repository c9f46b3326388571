// The store's per-object tables (object headers, live instances) as fixed chunks. A table of
// 100,000 headers is some 4.4 MB; grown as one array it briefly held its old and its new copy
// at once (half as much again), and that moment was the store's peak. Chunks never move, so
// growing costs one chunk and an entry stays where it is.
//
// A table grown by many chunks at once (a store opened with many objects) takes them as one
// area of the record pool, whose pages come at once: faulting in 4.4 MB a 4 KB page at a time
// took longer than reading the headers.
#pragma once

#include "storage/StoredRecordPool.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
        // The area the chunk lies in (an index into FAreas), or -1 for a chunk of its own.
        int32_t Area = -1;
    };
    struct TArea {
        void* Memory = nullptr;
        size_t Bytes = 0;
        size_t LiveChunks = 0;
    };

    void Grow(size_t more) {
        FChunks.reserve(FChunks.size() + more);
        if (more >= cAreaChunks) {
            // The area's memory comes zeroed; the entries are still made as T() says.
            void* memory = storedpool::AllocateArea(more * cChunkBytes);
            FAreas.push_back({memory, more * cChunkBytes, more});
            auto* entries = static_cast<T*>(memory);
            for (size_t k = 0; k < more; ++k) {
                T* chunk = entries + k * cChunkLength;
                std::uninitialized_value_construct_n(chunk, cChunkLength);
                FChunks.push_back({chunk, int32_t(FAreas.size() - 1)});
            }
            return;
        }
        for (size_t k = 0; k < more; ++k) FChunks.push_back({new T[cChunkLength](), -1});
    }

    void DropChunk(const TChunk& chunk) noexcept {
        if (chunk.Area < 0) {
            delete[] chunk.Entries;
            return;
        }
        TArea& area = FAreas[size_t(chunk.Area)];
        if (--area.LiveChunks > 0) return;
        storedpool::ReleaseArea(area.Memory, area.Bytes);
        area.Memory = nullptr;
        // Areas are dropped from the end only, so the indices of those left stay right.
        while (!FAreas.empty() && FAreas.back().Memory == nullptr) FAreas.pop_back();
    }

    std::vector<TChunk> FChunks;
    std::vector<TArea> FAreas;
    size_t FSize = 0;
};

}  // namespace tarvik
