/*
 * Reads and writes a file through a mapped window instead of separate read and write calls. One
 * view is held at a time; a request outside it unmaps the old window and maps another, whose start
 * is rounded down to MapGranularity. FSize holds the size taken when the mapping was made and
 * bounds each access, so a resize drops the mapping and builds it anew. The stream adds its own
 * position on top and clips requests to the file's size.
 */
#include "core/MemMapFile.h"

#include "platform/os/FileMapping.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarvik {

TMemMapFile::TMemMapFile(const std::string& fileName, files::TFileMode fileMode)
    : files::TFile(fileName, fileMode, false) {
    MakeMapping();
}

TMemMapFile::~TMemMapFile() {
    // An exception leaving a destructor would end the program, so a failed unmap is swallowed
    // here.
    try {
        DropMapping();
    } catch (...) {
        // the view goes with the process in any case
    }
}

void TMemMapFile::MakeMapping() {
    FSize = files::TFile::GetSize();
    // An empty file can't be mapped, so it is refused here, and SetSize therefore needs a size
    // above zero.
    if (FSize <= 0) {
        errno = 0;
        FileError("CreateFileMapping failed");
    }
    FMapped = true;
    MapViewAt(0);
}

void TMemMapFile::UnmapView() {
    if (!FMemory) return;
    uint8_t* p = FMemory;
    // Cleared before unmapping, so a failure can't lead to the same address being unmapped twice.
    FMemory = nullptr;
    if (!UnmapFileView(p, FMapSize)) FileError("UnmapViewOfFile failed");
}

void TMemMapFile::DropMapping() {
    UnmapView();
    FMapped = false;
}

void TMemMapFile::MapView(int64_t start, int64_t length) {
    UnmapView();
    if (!FMapped || length <= 0) {
        errno = EINVAL;
        FileError("MapViewOfFile failed");
    }
    FMemory = MapFileView(FHandle, start, size_t(length), !FReadOnly);
    if (!FMemory) FileError("MapViewOfFile failed");
    FMapStart = start;
    FMapSize = size_t(length);
}

void TMemMapFile::MapViewAt(int64_t pos) {
    const int64_t start = pos / MapGranularity * MapGranularity;
    MapView(start, std::min(FSize - start, MaxViewSize));
}

void TMemMapFile::MapRange(int64_t pos, int64_t size) {
    const int64_t start = pos / MapGranularity * MapGranularity;
    // The end is rounded up past the range and capped at the file size. With a granularity of 100,
    // position 250 and size 100 map 200 to 400.
    const int64_t end = std::min(FSize, (pos + size) / MapGranularity * MapGranularity + MapGranularity);
    MapView(start, end - start);
}

void TMemMapFile::Reach(int64_t pos, int64_t size) {
    if (InView(pos, size)) return;
    // A window of up to MaxViewSize is tried first, so following accesses nearby need no new
    // mapping; only a range that doesn't fit gets one cut to its length.
    MapViewAt(pos);
    if (!InView(pos, size)) MapRange(pos, size);
}

// The pointer holds only until the next call that changes the view, such as a read elsewhere, a
// resize or Close.
uint8_t* TMemMapFile::GetPointer(int64_t pos, int64_t size) {
    if (pos < 0 || pos > FSize) {
        errno = 0;
        FileError(Format("File position out of range (%d)", pos));
    }
    if (size < 0 || pos + size > FSize) {
        errno = 0;
        FileError(Format("File range exceeds file size (%d>%d)", pos + size, FSize));
    }
    if (!InView(pos, size)) MapRange(pos, size);
    return FMemory + (pos - FMapStart);
}

void TMemMapFile::CheckNotCut() {
    struct stat st {};
    if (::fstat(FHandle, &st) != 0) FileError("Could not read the size of");
    // Touching mapped pages beyond the real end of a file raises a signal instead of an error
    // code, hence this comparison with the size at mapping time. A file that has grown passes.
    if (st.st_size < FSize) {
        errno = 0;
        FileError(Format("File cut short while it was read (%d<%d bytes)", int64_t(st.st_size), FSize));
    }
}

void TMemMapFile::ReadBlock(void* buffer, int64_t pos, int64_t size) {
    if (pos < 0) pos = GetPos();
    if (size < 0 || pos + size > FSize) {
        errno = 0;
        FileError("Could not read " + std::to_string(size) + " bytes from");
    }
    if (size == 0) return;
    Reach(pos, size);
    std::memcpy(buffer, FMemory + (pos - FMapStart), size_t(size));
}

void TMemMapFile::WriteBlock(const void* buffer, int64_t pos, int64_t size) {
    if (pos < 0) pos = GetPos();
    if (size <= 0) return;
    if (pos + size > FSize) {
        // Writing past the end grows the file first, which remaps it and invalidates earlier
        // pointers.
        SetSize(pos + size);
        MapViewAt(pos);
    } else if (FReadOnly) {
        // A read-only view refuses writes with a fault; say so before touching it.
        errno = EBADF;
        FileError("Could not write " + std::to_string(size) + " bytes to");
    }
    Reach(pos, size);
    std::memcpy(FMemory + (pos - FMapStart), buffer, size_t(size));
}

void TMemMapFile::SetSize(int64_t newSize) {
    // The view must go before the size changes, as it was laid out for the old one.
    DropMapping();
    files::TFile::SetSize(newSize);
    MakeMapping();
}

void TMemMapFile::Close() {
    DropMapping();
    files::TFile::Close();
}

// --- TMemMapFileStream ------------------------------------------------------------------------

TMemMapFileStream::TMemMapFileStream(TMemMapFile& fileObject) : FFile(&fileObject) {}

TMemMapFileStream::TMemMapFileStream(const std::string& fileName, files::TFileMode fileMode)
    : FOwned(std::make_unique<TMemMapFile>(fileName, fileMode)), FFile(FOwned.get()) {}

TMemMapFileStream::~TMemMapFileStream() = default;

int64_t TMemMapFileStream::Read(void* buffer, int64_t count) {
    count = std::max<int64_t>(0, std::min(count, FFile->GetSize() - FPos));
    if (count == 0) return 0;
    FFile->ReadBlock(buffer, FPos, count);
    FPos += count;
    return count;
}

int64_t TMemMapFileStream::Write(const void* buffer, int64_t count) {
    // Writing through the stream doesn't grow the file: at position 90 of 100, a request for 20
    // bytes writes 10. Call SetSize first for more room.
    count = std::max<int64_t>(0, std::min(count, FFile->GetSize() - FPos));
    if (count == 0) return 0;
    FFile->WriteBlock(buffer, FPos, count);
    FPos += count;
    return count;
}

// The position isn't clamped; beyond the end, Read and Write return 0.
int64_t TMemMapFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
        case TSeekOrigin::soBeginning: FPos = offset; break;
        case TSeekOrigin::soCurrent: FPos += offset; break;
        case TSeekOrigin::soEnd: FPos = FFile->GetSize() + offset; break;
    }
    return FPos;
}

void TMemMapFileStream::SetSize(int64_t newSize) {
    FFile->SetSize(newSize);
    FPos = std::min(FPos, newSize);
}

}  // namespace tarvik
