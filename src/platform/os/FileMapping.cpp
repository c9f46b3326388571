/*
 * Maps page-aligned parts of a file as shared memory and unmaps them.
 */
#include "platform/os/FileMapping.h"

#include <cerrno>
#include <sys/mman.h>

namespace tarvik {

uint8_t* MapFileView(int fd, int64_t offset, size_t length, bool writable) {
    // Offset 65536 passes; 4096 is refused even where mmap would take it.
    if (length == 0 || offset < 0 || offset % MapGranularity != 0) {
        errno = EINVAL;
        return nullptr;
    }
    void* p = ::mmap(nullptr, length, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, fd, off_t(offset));
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

bool UnmapFileView(uint8_t* address, size_t length) { return ::munmap(address, length) == 0; }

}  // namespace tarvik
