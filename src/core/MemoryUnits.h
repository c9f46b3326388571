// Memory that may live partly on disk while looking like memory. A TMemoryUnit is one growable
// block that belongs to an owner; the pool (TMemoryUnits) counts the bytes of its units and,
// when the last lock on the pool goes and the count is above the limit, discards the units
// locked least recently. The pool decides when a block goes, the owner how: its discard
// handler writes a modified block to wherever it keeps it (keyed by the unit's Handle) and
// clears the unit, its load handler reads it back at the next lock.
//
// Locks are use counts, not thread locks: a locked unit is never discarded or resized behind
// its holder, and a second writer is refused. Bytes a block gains by growing are zero, so no
// block ever carries uninitialised memory to its owner's storage.
#pragma once

#include "platform/rtl/Classes.h"
#include "platform/rtl/Delegate.h"

#include <cstdint>
#include <string>

namespace tarvik {

class TMemoryUnit;
class TMemoryUnits;

using TMemLoadEvent = TMethod<void(TMemoryUnit*)>;
using TMemDiscardEvent = TMethod<void(TMemoryUnit*)>;

class TMemoryUnit : public TObject {
public:
    TMemoryUnit(TObject* owner, TMemoryUnits& memUnits);
    ~TMemoryUnit() override;
    std::string ClassName() const override { return "TMemoryUnit"; }

    // size >= 0 sets the block to exactly that many bytes (writers only; during a load the
    // block only grows). Loads the block through OnLoad when it is not loaded. The address
    // stays valid until the matching Unlock or the next resize.
    void* Lock(bool readOnly, int32_t size = -1);
    // A writer passing size >= 0 leaves the block that long.
    void Unlock(bool readOnly, int32_t size = -1);
    void Reference();
    void Release();
    void Load();
    // Hands a loaded block to the owner's discard handler; nothing is discarded meanwhile.
    void Flush(bool freeMem);
    // Frees the block; the unit counts as not loaded and leaves the pool's use order.
    void Clear();
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream);

    TMemLoadEvent OnLoad;
    TMemDiscardEvent OnDiscard;
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    int32_t Handle() const { return FHandle; }
    void SetHandle(int32_t value) { FHandle = value; }
    bool Loaded() const { return FLoaded; }
    int32_t Size() const { return FSize; }
    bool Locked() const { return FRefCount > 0; }
    TObject* Owner() const { return FOwner; }
    // The block's address without a lock (null while empty); for the pool's owners only.
    void* Memory() const { return FMemory; }

private:
    friend class TMemoryUnits;
    void Resize(int32_t newSize);
    void MoveToEnd();
    void Unlink();

    TMemoryUnits* FMemoryUnits;
    TObject* FOwner;
    bool FLoaded = false;
    bool FModified = false;
    void* FMemory = nullptr;
    TMemoryUnit* FPrevUnit = nullptr;
    TMemoryUnit* FNextUnit = nullptr;
    bool FInOrder = false;
    int32_t FRefCount = 0;
    bool FWriteLocked = false;
    int32_t FReadLockCount = 0;
    bool FLoading = false;
    int32_t FHandle = 0;
    int32_t FSize = 0;
};

class TMemoryUnits : public TObject {
public:
    // The limit is a third of the physical memory, at most 500,000,000 bytes; size is kept
    // for callers that pass a share and does not change the result.
    explicit TMemoryUnits(double size = 0.3);
    ~TMemoryUnits() override;
    std::string ClassName() const override { return "TMemoryUnits"; }

    void Lock() { ++FLockCount; }
    // The drop to 0 discards.
    void Unlock();
    // Least recently locked first, until the usage is back under the limit; one walk at most.
    void Discard();
    // Every unit to its owner's discard handler; a locked unit raises.
    void Flush(bool freeMem);
    // Bytes of the units whose owner's class name is ownerClass (all units when empty).
    int64_t RealUsage(const std::string& ownerClass = "") const;
    int32_t UnitCount() const { return FUnitCount; }
    int64_t Overhead() const { return int64_t(UnitCount()) * int64_t(sizeof(TMemoryUnit)); }

    int64_t MaxMemory() const { return FMaxMemory; }
    void SetMaxMemory(int64_t value) { FMaxMemory = value; }
    int64_t ThresMem() const { return FThresMem; }
    void SetThresMem(int64_t value) { FThresMem = value; }
    int64_t MemUsage() const { return FMemUsage; }
    int32_t LockCount() const { return FLockCount; }

private:
    friend class TMemoryUnit;
    int64_t FMaxMemory = 0;
    int64_t FThresMem = 0;
    int64_t FMemUsage = 0;
    TMemoryUnit* FFirstUnit = nullptr;
    TMemoryUnit* FLastUnit = nullptr;
    int32_t FUnitCount = 0;  // units in the use order
    int32_t FLockCount = 0;
};

// The one pool of the program, in which the record lists and the buffered files keep their
// blocks.
TMemoryUnits& GlobalMemoryUnits();

// One unit as a stream; the unit stays locked for the stream's life.
class TMemoryUnitStream : public TStream {
public:
    TMemoryUnitStream(TMemoryUnit& memoryUnit, bool readOnly);
    // A writable stream leaves the unit exactly as long as the stream.
    ~TMemoryUnitStream() override;
    std::string ClassName() const override { return "TMemoryUnitStream"; }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return FSize; }
    void SetSize(int64_t newSize) override;

    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    void Clear();
    // Removes count bytes at index; the position stays.
    void Delete(int32_t index, int32_t count);
    int64_t WriteInteger(int32_t value);
    // count 0: all of source from its beginning.
    int64_t CopyFrom(TStream& source, int64_t count);
    // count 0: all the unit holds, from position 0.
    int64_t CopyTo(TStream& destination, int64_t count);
    void SaveToStream(TStream& stream);
    void SaveToFile(const std::string& fileName);
    void LoadFromStream(TStream& stream);
    void LoadFromFile(const std::string& fileName);
    void* Memory() const { return FMemory; }

private:
    void CheckWritable() const;
    void Relock(int32_t size);

    TMemoryUnit& FMemoryUnit;
    void* FMemory = nullptr;
    int32_t FSize = 0;
    int32_t FPosition = 0;
    bool FReadOnly;
};

}  // namespace tarvik
