// Views of a file mapped into memory: shared with the file, so writes through a view reach the
// file and every other process that maps or reads it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvik {

// The granularity views start on: 64 KiB, a multiple of every page size in use.
constexpr int64_t MapGranularity = 65536;

// Maps length bytes of the open file fd from offset (a multiple of MapGranularity), for reading
// or for reading and writing. Null with errno set on failure.
uint8_t* MapFileView(int fd, int64_t offset, size_t length, bool writable);
// False with errno set on failure.
bool UnmapFileView(uint8_t* address, size_t length);

}  // namespace tarvik
