// The storage file of the older map format: one file holding any number of variable-length
// byte blocks, each reached by a permanent integer handle through an allocation table.
//
// Layout (32-bit little-endian integers; offsets and sizes are 32-bit, so a file stays below
// 4 GiB):
//   header at 0, 20 bytes: FAT offset, FAT capacity (signed; -1 = table kept in buckets),
//     FAT size (entries ever allocated), waste, checksum (sum of the four + 1);
//   table entries of 16 bytes (Position, Capacity, Size, CheckSum = P + C + S + 1); a handle
//     is the byte offset of its entry in the table (index * 16); an all-zero entry is dropped;
//   a block at Position: its own handle as a 4-byte tag, then Size - 4 data bytes, then slack
//     up to Capacity;
//   bucketed table: 1000 entries per bucket, each bucket 16000 bytes somewhere in the file,
//     and at the FAT offset the bucket table (entry count, bucket count, per bucket its offset
//     and entry count); older files keep one contiguous table of FAT size entries instead.
//
// Crash safety. The 20-byte header is the only thing ever written over committed bytes, and it
// is written last, after everything it refers to is on disk. Until then the header on disk
// still describes the last flushed state, which is left intact: a block that lies in the
// committed part of the file is moved to the end before its bytes change, and changed buckets
// and bucket tables are written at the end of the file. The space they leave counts as waste,
// which packing reclaims; packing writes a fresh ".pak" file and renames it over the store.
// A process that dies at any moment leaves a file that opens with the last flushed content or
// with the new one.
//
// Nothing from the file is trusted: header, bucket table, buckets and entries are checked
// against the file size before use, so a damaged file ends in an exception, never in a read
// outside the file.
#pragma once

#include "core/BlockFiles.h"
#include "core/HugeRecordLists.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tarvik {

struct TFatEntry {
    uint32_t Position;
    uint32_t Capacity;
    uint32_t Size;
    uint32_t CheckSum;
};
static_assert(sizeof(TFatEntry) == 16, "storage table entry layout");

// A handle that does not lead back to itself.
TARVIK_EXCEPTION_CLASS(EMapHandle, Exception)

class TStorageStream;

class TStorage : public TObject {
public:
    static constexpr int32_t FatBucketSize = 1000;
    static constexpr int64_t PackWasteLimit = 1000000;

    // Opens the file as a buffered file of that block size and mode, loads its header and table
    // or sets up a new store in an empty file. For fmCreateTemp FileName is the prefix of a
    // temporary name and receives the actual name.
    TStorage(std::string& FileName, double MapVersion, blockfiles::TFileMode FileMode,
             int32_t BlockSize = blockfiles::TBufferedFile::DefaultBlockSize);
    // A new store in a new file holding every live block of From under the same handles.
    static std::unique_ptr<TStorage> CreatePacked(std::string& FileName, TStorage& From);
    ~TStorage() override;
    std::string ClassName() const override { return "TStorage"; }

    // Forgets the table held in memory and opens the file again; a non-empty name switches to
    // that file and to the ReadOnly state.
    void ReOpen(const std::string& FileName, bool ReadOnly);

    bool HasHandle(int32_t Handle);
    // EMapHandle "Invalid handle" unless HasHandle.
    void CheckHandle(int32_t Handle, TFatEntry& FatEntry);
    void DropHandle(int32_t Handle);
    // Allocates (Handle < 0) or resizes a block to NewSize data bytes.
    void ReallocMem(int32_t& Handle, uint32_t NewSize, TFatEntry& FatEntry);

    void Clear();
    // Packs when the waste has grown large, else writes the table and the header; the file is
    // then reopened with the table reloaded.
    void Flush();
    void Commit() {}
    void Pack();
    void SaveAs(const std::string& NewName, bool DeleteExisting);
    void Delete();

    int64_t Size();
    int64_t Waste() const { return FWaste; }
    int64_t Capacity() const { return FFatCapacity; }
    // Table entries ever allocated: handles run 0, HandleStep, ... below HandleCount() * HandleStep
    // (dropped ones included).
    int32_t HandleCount() const { return FatSize(); }
    static constexpr int32_t HandleStep = 16;
    bool Modified() const { return FModified; }
    // False without a file object.
    bool ReadOnly() const;
    void SetReadOnly(bool Value);
    blockfiles::TBufferedFile* FileObject() const;
    double MapVersion() const { return FMapVersion; }
    void SetMapVersion(double Value) { FMapVersion = Value; }

private:
    friend class TStorageStream;
    class TStoreFile;
    struct TNewTag {};
    TStorage(TNewTag, std::string& FileName);

    void SetUpTable();
    void LoadFat();
    bool ReadHeader();
    void WriteHeader();
    [[noreturn]] void InvalidFile() const;
    int32_t ReadHandleTag(const TFatEntry& FatEntry);
    bool EntryInFile(const TFatEntry& FatEntry);
    void LoadFatBucket(TMemoryUnit* Unit);
    void DiscardFatBucket(TMemoryUnit* Unit);
    // Buckets, bucket table and header, each on disk before the next.
    void WriteFat();
    // The end of the file for count more bytes; refuses to pass 4 GiB.
    uint32_t Append(int64_t Count);
    // Moves the block to the end of the file with n bytes reserved, its Size bytes copied.
    void MoveBlock(int32_t Handle, TFatEntry& FatEntry, uint32_t N);
    // A block whose bytes belong to the flushed state moves before they change.
    void PrepareWrite(int32_t Handle, TFatEntry& FatEntry);
    void PutEntry(int32_t Handle, TFatEntry& FatEntry);
    // ReallocMem's work, under its pool lock and re-entrancy flag.
    void ResizeBlock(int32_t& Handle, uint32_t NewSize, TFatEntry& FatEntry);
    // Forgets the bucket places of the session (all of them when the file changes).
    void ForgetBucketSlots(bool All);
    int64_t FileSize() const;
    int32_t FatSize() const { return FFat ? FFat->Count() : 0; }

    std::unique_ptr<TStoreFile> FFile;
    int64_t FWaste = 0;
    int64_t FFatOffset = 0;
    int64_t FFatCapacity = -1;
    int64_t FFatStartCapacity = -1;
    uint32_t FFatSize = 0;
    uint32_t FFatBuckets = 0;
    bool FModified = false;
    int64_t FCreateCapacity = 0;
    double FMapVersion = 0;
    std::unique_ptr<THugeRecList> FFat;
    // Bytes the pool's limit was raised by for a contiguous table.
    int64_t FPoolGrant = 0;
    // Bytes below this offset belong to the state the header on disk describes.
    int64_t FCommittedEnd = 0;
    // Bucket places: left by buckets that moved since the last flush (still part of the flushed
    // state), free since an earlier flush (reusable), and taken since the last flush.
    std::vector<int64_t> FFreedBucketSlots;
    std::vector<int64_t> FReusableBucketSlots;
    std::set<int64_t> FSessionBucketSlots;
    bool Reallocating = false;
    bool LoadingFatBucket = false;
    bool DiscardingFatBucket = false;
};

class TStorageStream : public TStream {
public:
    // AHandle -1 allocates a new block; another negative value leaves the stream without one.
    TStorageStream(TStorage& Storage, int32_t AHandle);
    std::string ClassName() const override { return "TStorageStream"; }

    TStorage& Storage() const { return *FStorage; }
    int32_t Handle() const { return FHandle; }
    void SetHandle(int32_t Value);

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t GetSize() override { return FSize; }
    void SetSize(int64_t NewSize) override;
    // Grows the block by Count and writes Count bytes at the position.
    int64_t Insert(const void* Buffer, int64_t Count);

private:
    // The block's entry as the store holds it now (another stream may have moved it).
    TFatEntry Refresh();

    TStorage* FStorage;
    int32_t FHandle = -2;
    int64_t FStart = 0;
    int64_t FPos = 0;
    int64_t FSize = 0;
};

}  // namespace tarvik
