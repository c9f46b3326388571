// The memory of stored objects and their properties. A store of 100,000 objects holds over a
// million of these small records, and the general heap spent more time freeing them (merging a
// million neighbouring chunks when the store closes) than saving or reading the file. Records
// up to 512 bytes (an object's block of properties among them) come from 64 KB blocks in
// 16-byte size classes and go back to a free list of their class; the blocks are kept for the
// life of the process and reused by later stores. A new block is cut one record at a time as
// records are asked for, and blocks come from 2 MB areas the kernel may back by large pages:
// taking 40 MB of new memory a 4 KB page at a time cost more than reading the file.
//
// Each thread keeps its own free lists (no lock on the common path); a record freed by another
// thread joins that thread's lists, which is sound because a block belongs to no thread. A
// thread that ends hands its lists to a shared reserve, from which any thread refills.
#pragma once

#include <cstddef>
#include <new>

namespace tarvik::storedpool {

void* Allocate(std::size_t size);
void Release(void* record, std::size_t size) noexcept;

// A zeroed area of bytes straight from the kernel, its pages taken at once (large pages where
// the kernel gives them) rather than one fault per 4 KB page on first touch: for tables whose
// size is known when they are read (a store's object headers). Throws std::bad_alloc.
void* AllocateArea(std::size_t bytes);
void ReleaseArea(void* area, std::size_t bytes) noexcept;

// The pool as an allocator, for the small buffers a record owns (its property table, a
// string's characters).
template <class T>
struct TPoolAllocator {
    using value_type = T;
    TPoolAllocator() noexcept = default;
    template <class U>
    TPoolAllocator(const TPoolAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(Allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { Release(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const TPoolAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace tarvik::storedpool
