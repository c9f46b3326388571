/*
 * Maps a named POSIX shared-memory object. Create and Open first drop any earlier mapping, then
 * pass a descriptor to MapDescriptor, which checks owner and mode. On success it sets FMemory and
 * FSize, which Close needs to unmap.
 */
#include "platform/os/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

std::string TSharedMemory::ObjectName(const std::string& Name) {
    return "/" + Name;
}

bool TSharedMemory::MapDescriptor(int fd, size_t Size, bool Grow) {
    struct stat st {};
    // Only an object of our own, closed to everybody else, may carry our state.
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        close(fd);
        return false;
    }
    // An object of 8192 bytes asked for 4096 keeps its size; one that is too small is refused to
    // Open, since touching pages past its end raises SIGBUS.
    if (static_cast<size_t>(st.st_size) < Size) {
        if (!Grow || ftruncate(fd, static_cast<off_t>(Size)) != 0) {
            close(fd);
            return false;
        }
    }
    void* p = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping outlives its descriptor, so none is kept.
    close(fd);
    if (p == MAP_FAILED) return false;
    FMemory = p;
    FSize = Size;
    return true;
}

bool TSharedMemory::Create(const std::string& Name, size_t Size) {
    Close();
    int fd = shm_open(ObjectName(Name).c_str(), O_RDWR | O_CREAT, S_IRUSR | S_IWUSR);
    if (fd < 0) return false;
    // The umask may only take bits away; make sure of 0600 on an object we just made.
    struct stat st {};
    // Size 0 marks a new object; one with content keeps its mode and faces the check in
    // MapDescriptor.
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && st.st_size == 0)
        fchmod(fd, S_IRUSR | S_IWUSR);
    return MapDescriptor(fd, Size, true);
}

bool TSharedMemory::Open(const std::string& Name, size_t Size) {
    Close();
    int fd = shm_open(ObjectName(Name).c_str(), O_RDWR, 0);
    if (fd < 0) return false;
    return MapDescriptor(fd, Size, false);
}

void TSharedMemory::Close() {
    if (FMemory) munmap(FMemory, FSize);
    FMemory = nullptr;
    FSize = 0;
}

bool TSharedMemory::Unlink(const std::string& Name) {
    return shm_unlink(ObjectName(Name).c_str()) == 0;
}

}  // namespace tarvik
