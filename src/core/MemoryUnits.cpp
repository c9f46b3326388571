/*
 * Keeps memory blocks in a linked order, least recently locked first, counts their bytes against a
 * limit and offers one block as a stream. The first reference to a unit takes one lock on the pool
 * and the last gives it back, so a final Unlock can run the discard walk and free the block just
 * released. Every size change goes through Resize, which keeps the pool's byte count in step. A
 * writing stream has its own length, which may be below the unit's size until the stream ends.
 */
#include "core/MemoryUnits.h"

#include "platform/rtl/ScopeGuard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>
#include <vector>

namespace tarvik {

// --- TMemoryUnit ------------------------------------------------------------------------------

TMemoryUnit::TMemoryUnit(TObject* owner, TMemoryUnits& memUnits) : FMemoryUnits(&memUnits), FOwner(owner) {}

TMemoryUnit::~TMemoryUnit() { Clear(); }

// FInOrder is needed because a lone unit has null links too, just like a unit outside the order.
// Where a neighbour is missing, the pool's first or last pointer takes the link instead.
void TMemoryUnit::Unlink() {
    if (!FInOrder) return;
    TMemoryUnits& pool = *FMemoryUnits;
    (FPrevUnit ? FPrevUnit->FNextUnit : pool.FFirstUnit) = FNextUnit;
    (FNextUnit ? FNextUnit->FPrevUnit : pool.FLastUnit) = FPrevUnit;
    FPrevUnit = FNextUnit = nullptr;
    FInOrder = false;
    --pool.FUnitCount;
}

void TMemoryUnit::MoveToEnd() {
    TMemoryUnits& pool = *FMemoryUnits;
    if (FInOrder && pool.FLastUnit == this) return;
    Unlink();
    FPrevUnit = pool.FLastUnit;
    FNextUnit = nullptr;
    (pool.FLastUnit ? pool.FLastUnit->FNextUnit : pool.FFirstUnit) = this;
    pool.FLastUnit = this;
    FInOrder = true;
    ++pool.FUnitCount;
}

void TMemoryUnit::Resize(int32_t newSize) {
    if (newSize < 0) newSize = 0;
    if (newSize == FSize) return;
    if (newSize == 0) {
        std::free(FMemory);
        FMemory = nullptr;
    } else {
        // When realloc fails, the old block is still valid and FMemory, FSize and the pool's count
        // are untouched. On success the block may have moved.
        void* p = std::realloc(FMemory, size_t(newSize));
        if (!p) throw std::bad_alloc();
        // Gained bytes are zero: owners save whole blocks, and nothing undefined may reach them.
        if (newSize > FSize) std::memset(static_cast<char*>(p) + FSize, 0, size_t(newSize - FSize));
        FMemory = p;
    }
    FMemoryUnits->FMemUsage += int64_t(newSize) - FSize;
    FSize = newSize;
}

void* TMemoryUnit::Lock(bool readOnly, int32_t size) {
    // While OnLoad runs, its handler may lock the unit although the outer caller already holds the
    // write lock. Such a nested lock neither sets nor clears FWriteLocked, which belongs to the
    // outer caller.
    if (FWriteLocked && !FLoading) throw Exception("Memory alread locked for writing by another object");
    if (readOnly && size >= 0) throw Exception("Cannot specify size of read-only memory");
    if (readOnly)
        ++FReadLockCount;
    else if (!FLoading)
        FWriteLocked = true;
    MoveToEnd();
    Reference();
    // Resize and Load can throw; the guard then takes back the count or flag and the reference, so
    // a failed Lock needs no Unlock.
    TScopeGuard undoLock([this, readOnly] {
        if (readOnly)
            --FReadLockCount;
        else if (!FLoading)
            FWriteLocked = false;
        Release();
    });
    // A load handler cannot shrink the block: after Lock(false, 100), a handler that locks with 60
    // still gets 100 bytes. FMemory is read only after the load, because a handler may grow and so
    // move the block.
    if (size >= 0 && (!FLoading || size > FSize)) Resize(size);
    if (!FLoaded && !FLoading) Load();
    undoLock.Dismiss();
    return FMemory;
}

void TMemoryUnit::Unlock(bool readOnly, int32_t size) {
    if (readOnly) {
        if (FReadLockCount > 0) --FReadLockCount;
    } else if (!FLoading) {
        if (!FWriteLocked) throw Exception("Attempted unlocking unlocked writable memory");
        if (size >= 0) Resize(size);
        FWriteLocked = false;
    } else if (size > FSize) {
        Resize(size);
    }
    Release();
}

void TMemoryUnit::Reference() {
    if (FRefCount++ == 0) FMemoryUnits->Lock();
}

// When the last reference goes, the pool may discard at once, so FMemory and FSize can be
// different after this call.
void TMemoryUnit::Release() {
    if (FRefCount <= 0) return;
    if (--FRefCount == 0) FMemoryUnits->Unlock();
}

void TMemoryUnit::Load() {
    // Without a handler FLoaded stays false, and Flush passes the unit by until LoadFromStream
    // marks it as loaded.
    if (!OnLoad) return;
    FLoading = true;
    Reference();
    TScopeGuard release([this] {
        FLoading = false;
        Release();
    });
    OnLoad(this);
    FLoaded = true;
    release.Run();
}

void TMemoryUnit::Flush(bool) {
    if (!FLoaded || !OnDiscard) return;
    // The extra reference and pool lock let the handler lock and unlock this unit without starting
    // a discard walk in the middle of its work.
    ++FRefCount;
    ++FMemoryUnits->FLockCount;
    TScopeGuard unlock([this] {
        --FRefCount;
        FMemoryUnits->Unlock();
    });
    OnDiscard(this);
    unlock.Run();
}

void TMemoryUnit::Clear() {
    Resize(0);
    FLoaded = false;
    Unlink();
}

void TMemoryUnit::LoadFromStream(TStream& stream) {
    const int64_t size = stream.GetSize();
    if (size < 0 || size > INT32_MAX) throw EReadError(SReadError);
    void* p = Lock(false, int32_t(size));
    TScopeGuard unlock([this] { Unlock(false); });
    stream.SetPosition(0);
    stream.ReadBuffer(p, size);
    unlock.Run();
    FLoaded = true;
}

void TMemoryUnit::SaveToStream(TStream& stream) {
    void* p = Lock(true);
    TScopeGuard unlock([this] { Unlock(true); });
    stream.SetSize(0);
    stream.SetPosition(0);
    stream.WriteBuffer(p, FSize);
    unlock.Run();
}

// --- TMemoryUnits -----------------------------------------------------------------------------

TMemoryUnits::TMemoryUnits(double) {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // Without figures from the system 1 GiB is assumed, which gives a limit of 357,913,941 bytes
    // and an FThresMem of 322,122,546. From 1,500,000,000 bytes on, the cap applies.
    const int64_t physical = pages > 0 && pageSize > 0 ? int64_t(pages) * pageSize : int64_t(1) << 30;
    FMaxMemory = std::min<int64_t>(physical / 3, 500000000);
    FThresMem = FMaxMemory * 9 / 10;
}

TMemoryUnits::~TMemoryUnits() {
    // Units that outlive their pool leave its order; they must not touch it any more.
    while (FFirstUnit) FFirstUnit->Unlink();
}

void TMemoryUnits::Unlock() {
    if (FLockCount > 0 && --FLockCount == 0) Discard();
}

void TMemoryUnits::Discard() {
    if (FMemUsage <= FMaxMemory || FLockCount > 0) return;
    // Held so that an Unlock made by a handler cannot start a second walk inside this one. The
    // guard lowers the count directly, since Unlock would start over whenever the owners kept too
    // much.
    ++FLockCount;
    // Each unit that was in the order when the walk began is visited at most once, so owners
    // that keep their blocks cannot make the walk run for ever.
    int32_t remaining = UnitCount();
    TScopeGuard unlock([this] { --FLockCount; });
    while (remaining-- > 0 && FMemUsage > FMaxMemory && FFirstUnit) {
        TMemoryUnit* unit = FFirstUnit;
        if (unit->Locked()) {
            unit->MoveToEnd();
            continue;
        }
        unit->Flush(true);
        // A handler that clears its unit has already taken it out of the order. A unit that was
        // kept is still first and moves back: A, B, C becomes B, C, A, with two visits left.
        if (FFirstUnit == unit) unit->MoveToEnd();
    }
}

void TMemoryUnits::Flush(bool freeMem) {
    Lock();
    TScopeGuard unlock([this] { Unlock(); });
    // Handlers that clear their units change the order, so the loop works on a copy; a handler
    // must not destroy another unit in it. When a locked unit raises, those before it have already
    // been flushed.
    std::vector<TMemoryUnit*> units;
    for (TMemoryUnit* u = FFirstUnit; u; u = u->FNextUnit) units.push_back(u);
    for (TMemoryUnit* u : units) {
        if (u->Locked()) throw Exception("Could not flush locked memory");
        u->Flush(freeMem);
    }
    unlock.Run();
}

int64_t TMemoryUnits::RealUsage(const std::string& ownerClass) const {
    int64_t sum = 0;
    for (TMemoryUnit* u = FFirstUnit; u; u = u->FNextUnit)
        if (ownerClass.empty() || (u->FOwner && u->FOwner->ClassName() == ownerClass)) sum += u->FSize;
    return sum;
}

TMemoryUnits& GlobalMemoryUnits() {
    // Never destroyed: units of static objects may still be released at exit.
    static TMemoryUnits* pool = new TMemoryUnits(0.3);
    return *pool;
}

// --- TMemoryUnitStream ------------------------------------------------------------------------

TMemoryUnitStream::TMemoryUnitStream(TMemoryUnit& memoryUnit, bool readOnly)
    : FMemoryUnit(memoryUnit), FReadOnly(readOnly) {
    FMemory = FMemoryUnit.Lock(readOnly);
    FSize = FMemoryUnit.Size();
}

TMemoryUnitStream::~TMemoryUnitStream() {
    try {
        FMemoryUnit.Unlock(FReadOnly, FReadOnly ? -1 : FSize);
    } catch (...) {
        // the unit was unlocked behind the stream's back; nothing is left to give back
    }
}

void TMemoryUnitStream::CheckWritable() const {
    if (FReadOnly) throw Exception("Cannot write to read-only memory");
}

void TMemoryUnitStream::Relock(int32_t size) {
    // The extra reference spans the gap between Unlock and Lock, in which the pool could otherwise
    // discard the block. The address may change; FSize is left to the caller.
    FMemoryUnit.Reference();
    TScopeGuard release([this] { FMemoryUnit.Release(); });
    FMemoryUnit.Unlock(false);
    FMemory = FMemoryUnit.Lock(false, size);
    release.Run();
}

int64_t TMemoryUnitStream::Read(void* buffer, int64_t count) {
    if (FPosition < 0 || count < 0 || FPosition >= FSize) return 0;
    const int64_t n = std::min<int64_t>(count, FSize - FPosition);
    std::memcpy(buffer, static_cast<char*>(FMemory) + FPosition, size_t(n));
    FPosition += int32_t(n);
    return n;
}

int64_t TMemoryUnitStream::Write(const void* buffer, int64_t count) {
    CheckWritable();
    if (FPosition < 0 || count < 0) return 0;
    const int64_t end = FPosition + count;
    if (end > INT32_MAX) throw EWriteError(SWriteError);
    if (end > FSize) {
        if (end > FMemoryUnit.Size()) {
            // Growing in steps spares small writes a reallocation each time. Writing 100 bytes at
            // position 2000 into a 2048-byte unit gives end 2100: the unit doubles to 4096 bytes,
            // while the stream's length becomes 2100. From 16384 bytes on it grows by half.
            const int64_t s = FMemoryUnit.Size();
            int64_t grown = s < 1024 ? 1024 : s < 16384 ? s * 2 : s + s / 2;
            grown = std::min<int64_t>(std::max(grown, end), INT32_MAX);
            Relock(int32_t(grown));
        }
        FSize = int32_t(end);
    }
    std::memcpy(static_cast<char*>(FMemory) + FPosition, buffer, size_t(count));
    FPosition = int32_t(end);
    FMemoryUnit.SetModified(true);
    return count;
}

int64_t TMemoryUnitStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
        case TSeekOrigin::soBeginning: FPosition = int32_t(offset); break;
        case TSeekOrigin::soCurrent: FPosition = int32_t(FPosition + offset); break;
        case TSeekOrigin::soEnd: FPosition = int32_t(FSize + offset); break;
    }
    return FPosition;
}

void TMemoryUnitStream::SetSize(int64_t newSize) {
    CheckWritable();
    if (newSize < 0 || newSize > INT32_MAX) throw EWriteError(SWriteError);
    Relock(int32_t(newSize));
    FSize = int32_t(newSize);
}

void TMemoryUnitStream::SetReadOnly(bool value) {
    if (value == FReadOnly) return;
    // Keeps the unit referenced between its two locks, so the pool cannot discard it there. A
    // stream that was writable first trims the unit to its own length.
    FMemoryUnit.Reference();
    TScopeGuard release([this] { FMemoryUnit.Release(); });
    FMemoryUnit.Unlock(FReadOnly, FReadOnly ? -1 : FSize);
    FMemory = FMemoryUnit.Lock(value);
    FReadOnly = value;
    release.Run();
}

void TMemoryUnitStream::Clear() {
    CheckWritable();
    FSize = 0;
    FPosition = 0;
}

void TMemoryUnitStream::Delete(int32_t index, int32_t count) {
    CheckWritable();
    if (index < 0 || index >= FSize || count <= 0) return;
    // Limiting count to the rest also keeps index + count from overflowing: with length 10, index
    // 4 and count 100, count becomes 6, nothing moves and the length is 4.
    count = std::min(count, FSize - index);
    char* p = static_cast<char*>(FMemory);
    std::memmove(p + index, p + index + count, size_t(FSize - index - count));
    FSize -= count;
    FMemoryUnit.SetModified(true);
}

int64_t TMemoryUnitStream::WriteInteger(int32_t value) { return Write(&value, sizeof value); }

int64_t TMemoryUnitStream::CopyFrom(TStream& source, int64_t count) {
    CheckWritable();
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    if (count <= 0) return 0;
    const int64_t end = int64_t(FPosition) + count;
    // SetSize can move the block, so the target address is formed after it. It grows to exactly
    // end, without the reserve that Write adds.
    if (end > FSize) SetSize(end);
    source.ReadBuffer(static_cast<char*>(FMemory) + FPosition, count);
    FPosition = int32_t(end);
    FMemoryUnit.SetModified(true);
    return count;
}

int64_t TMemoryUnitStream::CopyTo(TStream& destination, int64_t count) {
    if (count == 0) {
        FPosition = 0;
        count = FSize;
    }
    if (count < 0 || FPosition < 0 || int64_t(FPosition) + count > FSize) throw EReadError(SReadError);
    destination.WriteBuffer(static_cast<char*>(FMemory) + FPosition, count);
    FPosition += int32_t(count);
    return count;
}

void TMemoryUnitStream::SaveToStream(TStream& stream) {
    if (FSize > 0) stream.WriteBuffer(FMemory, FSize);
}

void TMemoryUnitStream::SaveToFile(const std::string& fileName) {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

void TMemoryUnitStream::LoadFromStream(TStream& stream) {
    const bool wasReadOnly = FReadOnly;
    // A read-only stream trades its read lock for a write lock during the load and gets it back
    // even when reading throws.
    SetReadOnly(false);
    TScopeGuard restoreReadOnly([this, wasReadOnly] { SetReadOnly(wasReadOnly); });
    SetSize(stream.GetSize());
    stream.SetPosition(0);
    stream.ReadBuffer(FMemory, FSize);
    FPosition = 0;
    FMemoryUnit.SetModified(true);
    restoreReadOnly.Run();
}

void TMemoryUnitStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

}  // namespace tarvik
