/*
 * Buffers a file handle through one 64 KiB block, as a reader or as a writer, which give the
 * shared fields different meanings. For a reader FBufPos is the file offset of the buffer,
 * FBytesRead its filled length and FBytesAvail the bytes not yet taken. For a writer FSize is the
 * file offset of the block being filled and FBytesAvail the room left in it. Both rely on the
 * handle's position: a reader's stands just after the buffered bytes, a writer's at the start of
 * the buffered block.
 */
#include "core/BufFileStream.h"

#include "platform/rtl/Assert.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tarvik {

namespace buffilestream_detail {
constexpr const char* kBufFileStreamModule = "BufFileStream";
// Rounds an offset down to its block start, which works because BufSize is a power of two: 150000
// becomes 131072.
constexpr int64_t kBlockMask = ~int64_t(TBufFileStream::BufSize - 1);
}  // namespace buffilestream_detail

TBufFileStream::TBufFileStream(const std::string& fileName, uint32_t mode, uint32_t /*rights*/)
    : TBufFileStream(fileName, mode) {}

TBufFileStream::TBufFileStream(const std::string& fileName, uint32_t mode) : TFileStream(fileName, mode) {
    FFileMode = (mode & fmCreate) == fmCreate ? fmCreate : (mode & 3);
    TARVIK_ASSERT(FFileMode != fmOpenReadWrite, buffilestream_detail::kBufFileStreamModule, "File must be opened either readonly or create new");
    FBuf = std::make_unique<uint8_t[]>(BufSize);
    FPtr = FBuf.get();
    // Must be the base class Seek: this class's own works on the buffer and refuses soEnd for a
    // writer.
    FSize = THandleStream::Seek(0, TSeekOrigin::soEnd);
    if (FFileMode == fmOpenRead) {
        THandleStream::Seek(0, TSeekOrigin::soBeginning);
        FEOF = FSize == 0;
    } else if (FFileMode == fmOpenWrite && FSize > 0) {
        // Appending: the last, partial block comes into the buffer so that blocks stay whole
        // and aligned in the file. The stream itself may be write-only, so read by name.
        const int64_t tailStart = FSize & buffilestream_detail::kBlockMask;
        const int32_t tail = int32_t(FSize - tailStart);
        if (tail > 0) {
            const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) throw EReadError(SReadError);
            int32_t got = 0;
            while (got < tail) {
                const ssize_t r = ::pread(fd, FBuf.get() + got, size_t(tail - got), tailStart + got);
                if (r <= 0) break;
                got += int32_t(r);
            }
            ::close(fd);
            // A short read has to fail here, since the missing bytes would stay zero in the buffer
            // and later overwrite the file's real ones.
            if (got != tail) throw EReadError(SReadError);
        }
        // The handle goes back to the block start, so the next FlushBuffer rewrites the partial
        // block as a whole one. A 150000-byte file gives tailStart 131072, tail 18928 and
        // FBytesAvail 46608, and Logical still yields 150000.
        FSize = tailStart;
        FPtr = FBuf.get() + tail;
        FBytesAvail = BufSize - tail;
        THandleStream::Seek(FSize, TSeekOrigin::soBeginning);
    } else {
        FSize = 0;
        FBytesAvail = BufSize;
    }
    FIsOpen = true;
}

TBufFileStream::~TBufFileStream() {
    if (IsWriter() && FIsOpen) {
        try {
            const int32_t used = BufSize - FBytesAvail;
            if (used > 0 && THandleStream::Write(FBuf.get(), used) != used) throw EWriteError(SWriteError);
        } catch (...) {
            // Destructors do not throw; callers that must know call Flush first.
        }
    }
}

// A writer with 100 bytes in its second block has FSize 65536 and FBytesAvail 65436, giving 65636.
// A reader that took 100 bytes of its second full block gives 65536 + 65536 - 65436, the same.
int64_t TBufFileStream::Logical() const {
    return IsWriter() ? FSize + BufSize - FBytesAvail : FBufPos + FBytesRead - FBytesAvail;
}

int64_t TBufFileStream::GetSize() { return IsWriter() ? FSize + BufSize - FBytesAvail : FSize; }

// Steps FBufPos over the old block before reading the next from the handle's position. FEOF is set
// here only when a fill brings nothing, so after the last byte is taken it stays false until
// another read is tried.
void TBufFileStream::FillBuffer() {
    if (OnBufferFill) OnBufferFill(this);
    FBufPos += FBytesRead;
    const int32_t n = int32_t(ReadFully(FBuf.get(), BufSize));
    FBytesRead = FBytesAvail = n;
    FPtr = FBuf.get();
    if (n == 0) FEOF = true;
}

int64_t TBufFileStream::Read(void* buffer, int64_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        if (FBytesAvail <= 0) {
            if (FEOF) break;
            FillBuffer();
            if (FBytesAvail <= 0) break;
        }
        const int32_t n = int32_t(std::min<int64_t>(FBytesAvail, count - done));
        std::memcpy(out + done, FPtr, size_t(n));
        FPtr += n;
        FBytesAvail -= n;
        done += n;
    }
    return done;
}

int64_t TBufFileStream::Read(std::vector<uint8_t>& buffer, int32_t offset, int32_t count) {
    if (offset < 0 || count <= 0 || size_t(offset) + size_t(count) > buffer.size()) return 0;
    return Read(buffer.data() + offset, count);
}

void TBufFileStream::Skip(int32_t count) {
    while (count > 0) {
        if (FBytesAvail <= 0) {
            if (FEOF) return;
            FillBuffer();
            if (FBytesAvail <= 0) return;
        }
        const int32_t n = std::min(FBytesAvail, count);
        FPtr += n;
        FBytesAvail -= n;
        count -= n;
    }
}

// Throws before any field changes when the write falls short. FSize moves by a whole block because
// Write and CopyFrom call this only with a full buffer; Seek calls it with a part-filled one but
// resets FSize right after.
void TBufFileStream::FlushBuffer() {
    const int32_t used = BufSize - FBytesAvail;
    if (used > 0 && THandleStream::Write(FBuf.get(), used) != used) throw EWriteError(SWriteError);
    FPtr = FBuf.get();
    FBytesAvail = BufSize;
    FSize += BufSize;
}

int64_t TBufFileStream::Write(const void* buffer, int64_t count) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    int64_t left = count;
    while (left > 0) {
        // FBytesAvail is above 0 here because a full buffer is flushed at once; with 0 the loop
        // would make no progress.
        const int32_t n = int32_t(std::min<int64_t>(FBytesAvail, left));
        std::memcpy(FPtr, in, size_t(n));
        FPtr += n;
        FBytesAvail -= n;
        in += n;
        left -= n;
        if (FBytesAvail == 0) FlushBuffer();
    }
    return count;
}

int64_t TBufFileStream::Write(const std::vector<uint8_t>& buffer, int32_t offset, int32_t count) {
    if (offset < 0 || count <= 0 || size_t(offset) + size_t(count) > buffer.size()) return 0;
    return Write(buffer.data() + offset, count);
}

void TBufFileStream::WriteOut(int64_t at, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        const ssize_t w = ::pwrite(Handle(), FBuf.get() + done, size_t(count - done), at + done);
        if (w <= 0) throw EWriteError(SWriteError);
        done += int32_t(w);
    }
}

void TBufFileStream::Flush() {
    if (!IsWriter()) return;
    const int32_t used = BufSize - FBytesAvail;
    if (used > 0) WriteOut(FSize, used);
}

int64_t TBufFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    FEOF = false;
    if (origin == TSeekOrigin::soCurrent && offset == 0) return Logical();
    if (IsWriter()) {
        TARVIK_ASSERT(origin != TSeekOrigin::soEnd, buffilestream_detail::kBufFileStreamModule, nullptr);
        TARVIK_ASSERT(origin == TSeekOrigin::soBeginning && offset == 0, buffilestream_detail::kBufFileStreamModule,
                      "Can only rewind to beginning when creating files");
        // The file is not cut: 100 bytes written after the rewind replace the first 100 and leave
        // the rest in place. GetSize counts from 0 again.
        FlushBuffer();
        THandleStream::Seek(0, TSeekOrigin::soBeginning);
        FBytesAvail = BufSize;
        FPtr = FBuf.get();
        FBufPos = 0;
        FSize = 0;
        return 0;
    }
    // From the end the target is taken from the size at opening, like any other seek, so the
    // buffer and the file stay in step.
    const int64_t target = origin == TSeekOrigin::soBeginning ? offset
                           : origin == TSeekOrigin::soCurrent ? Logical() + offset
                                                               : FSize + offset;
    if (target <= 0) {
        FBufPos = 0;
        FBytesRead = FBytesAvail = 0;
        FPtr = FBuf.get();
        THandleStream::Seek(0, TSeekOrigin::soBeginning);
        FEOF = FSize == 0;
        return target;
    }
    const int64_t blockStart = target & buffilestream_detail::kBlockMask;
    const int32_t rem = int32_t(target - blockStart);
    // Target 70000 has blockStart 65536 and rem 4464. If that block is in the buffer, only FPtr
    // and FBytesAvail change, and the handle stays after the block, where FillBuffer expects it.
    if (FBufPos == blockStart && FBytesRead > 0) {
        FPtr = FBuf.get() + rem;
        FBytesAvail = std::max(0, FBytesRead - rem);
        return target;
    }
    THandleStream::Seek(blockStart, TSeekOrigin::soBeginning);
    const int32_t n = int32_t(ReadFully(FBuf.get(), BufSize));
    FBufPos = blockStart;
    FBytesRead = n;
    FBytesAvail = std::max(0, n - rem);
    FPtr = FBuf.get() + std::min(rem, n);
    return target;
}

int64_t TBufFileStream::CopyFrom(TBufFileStream& source, int64_t length) {
    // The copy starts at source's current position, so the full size is just an upper bound: a
    // source at 40000 of 100000 gives 60000 bytes.
    if (length < 0) length = source.GetSize();
    int64_t done = 0;
    while (done < length) {
        if (source.FBytesAvail <= 0) {
            if (source.FEOF) break;
            source.FillBuffer();
            if (source.FBytesAvail <= 0) break;
        }
        const int32_t n = int32_t(std::min<int64_t>({int64_t(source.FBytesAvail), int64_t(FBytesAvail), length - done}));
        std::memcpy(FPtr, source.FPtr, size_t(n));
        source.FPtr += n;
        source.FBytesAvail -= n;
        FPtr += n;
        FBytesAvail -= n;
        done += n;
        if (FBytesAvail == 0) FlushBuffer();
    }
    return done;
}

int64_t TBufFileStream::CopyFrom(TBytesStream& source, int64_t count) {
    int64_t from = source.GetPosition();
    if (count == -1) {
        from = 0;
        count = source.GetSize();
    }
    // Only -1 means everything; other negative counts fail here, before anything is written.
    if (count < 0 || from + count > source.GetSize()) throw EReadError(SReadError);
    Write(static_cast<const uint8_t*>(source.Memory()) + from, count);
    return count;
}

}  // namespace tarvik
