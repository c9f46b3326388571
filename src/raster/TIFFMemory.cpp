/*
 * Lets libtiff read a byte vector as if it were a file, through the client callbacks it asks for.
 * OpenMemoryTIFF hands the address of the TTIFFMemory to libtiff as the handle, and Read and Seek
 * share its Position, so that object must stay in place while the TIFF is open.
 */
#include "raster/TIFFMemory.h"

#include <algorithm>
#include <cstring>

namespace tarvik {

namespace tiffmemory {

tsize_t Read(thandle_t H, tdata_t Buffer, tsize_t Size) {
    auto* m = static_cast<TTIFFMemory*>(H);
    const toff_t size = m->Bytes->size();
    const toff_t n = m->Position >= size ? 0 : std::min<toff_t>(toff_t(Size), size - m->Position);
    if (n == 0) return 0;
    std::memcpy(Buffer, m->Bytes->data() + m->Position, size_t(n));
    m->Position += n;
    return tsize_t(n);
}
tsize_t Write(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t Seek(thandle_t H, toff_t Offset, int Whence) {
    auto* m = static_cast<TTIFFMemory*>(H);
    const auto size = int64_t(m->Bytes->size());
    const int64_t base = Whence == SEEK_CUR ? int64_t(m->Position) : Whence == SEEK_END ? size : 0;
    const int64_t to = base + int64_t(Offset);
    // A target past the end is accepted and the next Read answers 0; only one before the first
    // byte fails.
    if (to < 0) return toff_t(-1);
    m->Position = toff_t(to);
    return m->Position;
}
int Close(thandle_t) { return 0; }
toff_t Size(thandle_t H) { return static_cast<TTIFFMemory*>(H)->Bytes->size(); }
int Map(thandle_t, tdata_t*, toff_t*) { return 0; }
void Unmap(thandle_t, tdata_t, toff_t) {}

}  // namespace tiffmemory

TIFF* OpenMemoryTIFF(const char* Name, TTIFFMemory& Memory) {
    using namespace tiffmemory;
    return TIFFClientOpen(Name, "rm", &Memory, Read, Write, Seek, Close, Size, Map, Unmap);
}

}  // namespace tarvik
