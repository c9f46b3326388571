// The store's per-object tables (object headers, live instances) as fixed chunks. A table of
// 100,000 headers is some 4.4 MB; grown as one array it briefly held its old and its new copy
// at once (half as much again), and that moment was the store's peak. Chunks never move, so
// growing costs one chunk and an entry stays where it is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace tarvik {

template <class T>
class TStoredChunkedTable {
public:
    // Entries of a chunk: 4096 headers are 176 KB.
    static constexpr size_t cChunkShift = 12;
    static constexpr size_t cChunkLength = size_t(1) << cChunkShift;

    size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }
    T& operator[](size_t i) { return FChunks[i >> cChunkShift][i & (cChunkLength - 1)]; }
    const T& operator[](size_t i) const { return FChunks[i >> cChunkShift][i & (cChunkLength - 1)]; }

    // Entries past the old size are value-initialised; entries cut off are gone (a later grow
    // gives them anew).
    void resize(size_t n) {
        const size_t chunks = (n + cChunkLength - 1) >> cChunkShift;
        while (FChunks.size() < chunks) FChunks.push_back(std::make_unique<T[]>(cChunkLength));
        for (size_t i = n; i < std::min(FSize, chunks * cChunkLength); ++i) (*this)[i] = T();
        FChunks.resize(chunks);
        FSize = n;
    }
    void clear() { resize(0); }
    void swap(TStoredChunkedTable& other) noexcept {
        FChunks.swap(other.FChunks);
        std::swap(FSize, other.FSize);
    }

    // The entries of chunk c (cChunkLength of them; the last chunk may hold fewer in use).
    T* Chunk(size_t c) { return FChunks[c].get(); }
    size_t ChunkCount() const { return FChunks.size(); }

private:
    std::vector<std::unique_ptr<T[]>> FChunks;
    size_t FSize = 0;
};

}  // namespace tarvik
