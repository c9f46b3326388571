/*
 * Keeps variable-length blocks in one file behind permanent integer handles and gives stream
 * access to them. A stream call fetches the block's table entry through CheckHandle, lets
 * ReallocMem change its size and PrepareWrite move it off flushed bytes, and then reads or writes
 * the buffered file. The table is itself a paged list whose load and discard handlers read and
 * write buckets of the same file. Flush writes buckets, bucket table and header in that order and
 * reopens the file, or packs when waste has piled up. Resizing, moving, flushing and reopening
 * hold the pool lock, so nothing kept in the store is discarded halfway.
 */
#include "storage/Storage.h"

#include "core/Files.h"
#include "core/MemoryUnits.h"
#include "core/ProgressTimer.h"
#include "core/RecordLists.h"
#include "platform/rtl/ScopeGuard.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace tarvik {

static_assert(std::endian::native == std::endian::little, "storage files are read and written in place");

namespace {

constexpr int64_t kHeaderSize = 20;
constexpr int64_t kEntrySize = TStorage::HandleStep;  // a handle is its entry's offset in the table
constexpr int64_t kBucketBytes = int64_t(TStorage::FatBucketSize) * kEntrySize;
// Positions are stored as uint32_t, so an offset beyond this would wrap round to the start of the
// file.
constexpr int64_t kMaxFileSize = 0xFFFFFFFFll;
constexpr int64_t kCopyPiece = 10000;
constexpr int32_t kPackedBlockSize = 131072;

// Read and written as raw memory, so the order and width of the fields are the file format itself.
struct TStorageHeader {
    uint32_t FatOffset;
    int32_t FatCapacity;
    uint32_t FatSize;
    uint32_t Waste;
    uint32_t CheckSum;
};
static_assert(sizeof(TStorageHeader) == kHeaderSize, "storage header layout");

// The header's sum is kept modulo 2^32: a file whose fields add up past 32 bits must still open.
uint32_t HeaderSum(const TStorageHeader& h) {
    // FatCapacity enters with its sign: a new store sums to 0 - 1 + 0 + 0 + 1 = 0. An all-zero
    // header would need the sum 1 and is therefore refused.
    return uint32_t(int64_t(h.FatOffset) + h.FatCapacity + int64_t(h.FatSize) + int64_t(h.Waste) + 1);
}

// The sum wraps modulo 2^32. The added 1 makes an all-zero entry fail its own check, which is how
// a dropped handle is told from a live one.
uint32_t EntrySum(const TFatEntry& e) { return e.Position + e.Capacity + e.Size + 1; }

// Packing copies the whole file, which is not worth it over a network file system.
bool IsNetworkFile(const std::string& name) {
    struct statfs fs;
    // A file system that cannot be queried counts as local, so packing goes ahead.
    if (::statfs(name.c_str(), &fs) != 0) return false;
    switch (static_cast<uint32_t>(fs.f_type)) {
        case 0x6969u:      // NFS
        case 0x517Bu:      // SMB
        case 0xFF534D42u:  // CIFS
        case 0xFE534D42u:  // SMB2
            return true;
        default: return false;
    }
}

// A rename is only durable once the folder holding it is on disk.
void SyncFolder(const std::string& fileName) {
    const auto slash = fileName.rfind('/');
    // "a.dat" gives ".", "/a.dat" gives "/" (the max keeps the root's slash), and "maps/a.dat"
    // gives "maps".
    const std::string folder = slash == std::string::npos ? "." : fileName.substr(0, std::max<size_t>(slash, 1));
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The rename has already happened when this runs, so a folder that cannot be opened is passed
    // over without an error.
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// The result stays in the store's own folder, so the later rename does not cross file systems.
// "maps/a.dat" becomes "maps/a.pak"; in "maps.v2/a" the dot belongs to the folder, and the name
// becomes "maps.v2/a.pak".
std::string PackedName(const std::string& fileName) {
    const auto slash = fileName.rfind('/');
    const auto dot = fileName.rfind('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExt ? fileName.substr(0, dot) : fileName) + ".pak";
}

void RaiseFileError(const std::string& what, int err) {
    throw files::EFileException("File system error\r\n" + what + "\r\n" + SysErrorMessage(err));
}

// Sets a re-entrancy flag for a scope.
class TFlagGuard {
public:
    explicit TFlagGuard(bool& flag) : FFlag(flag) { flag = true; }
    // Clears the flag rather than restoring its earlier value, so each user tests the flag and
    // throws before it builds a guard; a nested guard would clear the flag too early.
    ~TFlagGuard() { FFlag = false; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
    bool& FFlag;
};

// No bucket of the table may be discarded while an entry is being changed, nor any list kept
// in the store while the table is written or reloaded. The last release discards what the
// lock held back, which may write into a store and fail: Release says so; a lock left by an
// exception lets go quietly, and what could not leave memory stays there.
class TPoolLock {
public:
    TPoolLock() { GlobalMemoryUnits().Lock(); }
    ~TPoolLock() {
        if (!FHeld) return;
        try {
            GlobalMemoryUnits().Unlock();
        } catch (...) {
            // already unwinding; the lists keep their buckets in memory
        }
    }
    void Release() {
        if (!FHeld) return;
        // Cleared before the unlock: if Unlock throws, the destructor must not unlock a second
        // time.
        FHeld = false;
        GlobalMemoryUnits().Unlock();
    }
    TPoolLock(const TPoolLock&) = delete;
    TPoolLock& operator=(const TPoolLock&) = delete;

private:
    bool FHeld = true;
};

}  // namespace

// The buffered file of a store, which can let go of its cache without writing it: after packing
// the cached bytes belong to a file that has just been replaced.
class TStorage::TStoreFile : public blockfiles::TBufferedFile {
public:
    using TBufferedFile::TBufferedFile;
    void Abandon() {
        DropCache();
        CloseHandle();
    }
};

// --- TStorage ---------------------------------------------------------------------------------

TStorage::TStorage(std::string& FileName, double MapVersion, blockfiles::TFileMode FileMode, int32_t BlockSize)
    : FMapVersion(MapVersion) {
    FFile = std::make_unique<TStoreFile>(FileName, FileMode, BlockSize);
    FileName = FFile->FileName();
    LoadFat();
}

TStorage::TStorage(TNewTag, std::string& FileName) {
    FFile = std::make_unique<TStoreFile>(FileName, blockfiles::fmCreateNew, kPackedBlockSize);
    FileName = FFile->FileName();
    LoadFat();
}

// Nothing is flushed here: table changes made since the last Flush or SaveAs go with the table. A
// failed delete is swallowed because an exception must not leave a destructor.
TStorage::~TStorage() {
    FFat.reset();
    if (FFile && FFile->IsOpen() && FFile->IsNew() && !FFile->Temporary()) {
        try {
            FFile->Delete();
        } catch (...) {
            // the file stays behind; nothing else is lost
        }
    }
}

blockfiles::TBufferedFile* TStorage::FileObject() const { return FFile.get(); }

// The file object is missing after a failed load, because LoadFat lets go of it; calls on such a
// store end in this exception.
int64_t TStorage::FileSize() const {
    if (!FFile) throw Exception("Storage file is closed");
    return FFile->GetSize();
}

void TStorage::InvalidFile() const {
    throw Exception("Invalid storage file \"" + (FFile ? FFile->FileName() : std::string()) + "\"");
}

// Binds the table to the file: LoadFatBucket fills a bucket when it is needed in memory, and
// DiscardFatBucket writes a changed one out before its memory is given up.
void TStorage::SetUpTable() {
    FFat = std::make_unique<THugeRecList>(GlobalMemoryUnits(), FatBucketSize, int32_t(kEntrySize));
    FFat->OnLoad = MakeMethod(this, &TStorage::LoadFatBucket);
    FFat->OnDiscard = MakeMethod(this, &TStorage::DiscardFatBucket);
}

// Builds the table for one of three cases: an empty file becomes a new bucketed store, capacity -1
// loads a bucket table, and a capacity of 0 or more loads one contiguous table as a single bucket.
void TStorage::LoadFat() {
    SetUpTable();
    const int64_t size = FileSize();
    // Every byte present at loading counts as flushed. In an empty file there are none, so the
    // blocks of a new store are changed in place until its first flush.
    FCommittedEnd = size;
    if (size == 0) {
        FCreateCapacity = std::max<int64_t>(FCreateCapacity, 10000);
        FFatOffset = 0;
        FFatCapacity = -1;
        FFatSize = 0;
        FFatBuckets = 0;
        FWaste = 0;
        // Append takes the end of the file as the next free place, so the header has to occupy its
        // 20 bytes before the first block is allocated.
        WriteHeader();
    } else {
        // A check that fails below leaves the store closed instead of half loaded. The table goes
        // before the file because its handlers use the file.
        TScopeGuard drop([this] {
            FFat.reset();
            FFile.reset();
        });
        {
            if (!ReadHeader()) InvalidFile();
            if (FFatCapacity < 0) {
                if (FFatCapacity != -1) InvalidFile();
                if (FFatOffset > 0) {
                    if (FFatOffset < kHeaderSize || FFatOffset + 8 > size) InvalidFile();
                    // The bucket count is compared with the file size before memory is taken for
                    // it, so a damaged count cannot ask for gigabytes. A table of 2500 entries has
                    // 3 buckets and takes 8 + 3 * 8 = 32 bytes.
                    int32_t counts[2];
                    FFile->ReadBlock(counts, FFatOffset, sizeof counts);
                    if (counts[1] < 0 || FFatOffset + 8 + int64_t(counts[1]) * 8 > size) InvalidFile();
                    std::vector<uint8_t> table(size_t(8 + int64_t(counts[1]) * 8));
                    FFile->ReadBlock(table.data(), FFatOffset, int64_t(table.size()));
                    TBytesStream stream(std::move(table));
                    try {
                        FFat->LoadFromStream(stream);
                    } catch (const EReadError&) {
                        InvalidFile();
                    }
                    // The entry count stands both in the header and in the bucket table, and the
                    // two must agree.
                    if (uint32_t(FFat->Count()) != FFatSize) InvalidFile();
                    for (int32_t b = 0; b < FFat->BucketCount(); ++b) {
                        TLargeRecList& bucket = FFat->GetBucket(b);
                        // The place is kept in a signed handle, so one above 2 GiB is negative
                        // until it is read back as unsigned. Place 0 means the bucket has none in
                        // the file.
                        const int64_t at = uint32_t(bucket.Handle());
                        if (bucket.Count() > FatBucketSize) InvalidFile();
                        if (at != 0 && (at < kHeaderSize || at + bucket.Count() * kEntrySize > size)) InvalidFile();
                    }
                    FFatBuckets = uint32_t(FFat->BucketCount());
                } else if (FFatSize != 0) {
                    InvalidFile();
                }
            } else {
                if (FFatSize > uint32_t(MaxListSize)) InvalidFile();
                if (FFatSize > 0 && (FFatOffset < kHeaderSize || FFatOffset + int64_t(FFatSize) * kEntrySize > size))
                    InvalidFile();
                // With this bucket size the whole contiguous table falls into one bucket, and the
                // load and discard handlers serve both formats.
                FFat->SetBucketSize(MaxListSize);
                const int32_t count = int32_t(FFatSize);
                // Imitates the bucket table of the newer format so that LoadFromStream can read
                // it: 500 entries at offset 20000 give {500, 1, 20000, 500}. An empty table has no
                // bucket, and only the first 8 bytes are passed.
                const int32_t table[4] = {count, count > 0 ? 1 : 0, int32_t(uint32_t(FFatOffset)), count};
                TBytesStream stream;
                stream.WriteBuffer(table, count > 0 ? 16 : 8);
                stream.SetPosition(0);
                FFat->LoadFromStream(stream);
                // The one-piece table gets room in the pool once per store, not at every reload.
                const int64_t grant = int64_t(FFatSize) * kEntrySize - FPoolGrant;
                if (grant > 0) {
                    TMemoryUnits& pool = GlobalMemoryUnits();
                    pool.SetMaxMemory(pool.MaxMemory() + grant);
                    pool.SetThresMem(pool.ThresMem() + grant);
                    FPoolGrant += grant;
                }
            }
        }
        drop.Dismiss();
    }
    FFatStartCapacity = FFatCapacity;
}

// The members are set only after the sum has matched, so a refused header leaves them as they
// were.
bool TStorage::ReadHeader() {
    if (FileSize() < kHeaderSize) return false;
    TStorageHeader h;
    FFile->ReadBlock(&h, 0, sizeof h);
    if (HeaderSum(h) != h.CheckSum) return false;
    FFatOffset = h.FatOffset;
    FFatCapacity = h.FatCapacity;
    FFatSize = h.FatSize;
    FWaste = h.Waste;
    return true;
}

void TStorage::WriteHeader() {
    TStorageHeader h;
    h.FatOffset = uint32_t(FFatOffset);
    h.FatCapacity = int32_t(FFatCapacity);
    h.FatSize = FFatSize;
    h.Waste = uint32_t(std::clamp<int64_t>(FWaste, 0, kMaxFileSize));
    h.CheckSum = HeaderSum(h);
    FFile->WriteBlock(&h, 0, sizeof h);
}

// Size counts the 4-byte tag, hence the lower limit of 4. The end is computed in 64 bits, because
// Position + Capacity from a damaged entry could wrap and seem to lie inside the file.
bool TStorage::EntryInFile(const TFatEntry& e) {
    return e.CheckSum == EntrySum(e) && e.Size >= 4 && e.Size <= e.Capacity && e.Position >= kHeaderSize &&
           int64_t(e.Position) + e.Capacity <= FileSize();
}

// Returns -1 for an entry that fails its checks; no valid handle is negative, so the callers'
// comparison then fails.
int32_t TStorage::ReadHandleTag(const TFatEntry& FatEntry) {
    if (!EntryInFile(FatEntry)) return -1;
    int32_t tag;
    FFile->ReadBlock(&tag, FatEntry.Position, sizeof tag);
    return tag;
}

// The tag in front of the block must repeat the handle. Handle 40 reaches entry 2, whose block
// carries the tag 32, so a value that is not a multiple of 16 fails as well.
bool TStorage::HasHandle(int32_t Handle) {
    if (Handle < 0 || int64_t(Handle) >= int64_t(FatSize()) * kEntrySize) return false;
    TFatEntry e;
    FFat->Get(Handle / int32_t(kEntrySize), &e);
    return ReadHandleTag(e) == Handle;
}

// On failure FatEntry may already hold the rejected entry, so it means something only when the
// call returns normally.
void TStorage::CheckHandle(int32_t Handle, TFatEntry& FatEntry) {
    if (Handle >= 0 && int64_t(Handle) < int64_t(FatSize()) * kEntrySize) {
        FFat->Get(Handle / int32_t(kEntrySize), &FatEntry);
        if (ReadHandleTag(FatEntry) == Handle) return;
    }
    throw EMapHandle("Invalid handle");
}

// A changed entry has to be stored through here: with a stale sum EntryInFile would refuse it and
// the block could no longer be reached.
void TStorage::PutEntry(int32_t Handle, TFatEntry& FatEntry) {
    FatEntry.CheckSum = EntrySum(FatEntry);
    FFat->Put(Handle / int32_t(kEntrySize), &FatEntry);
}

void TStorage::DropHandle(int32_t Handle) {
    if (Handle < 0 || int64_t(Handle) >= int64_t(FatSize()) * kEntrySize) return;
    const int32_t index = Handle / int32_t(kEntrySize);
    TFatEntry e;
    FFat->Get(index, &e);
    // A damaged entry says nothing true about its space.
    if (e.CheckSum == EntrySum(e)) FWaste += int64_t(e.Capacity) + 4;
    // The entry is zeroed, not removed, since removal would shift the handle of each later block.
    // New handles come from the end of the table, so a dropped one is not given out again until
    // Clear.
    const TFatEntry zero{};
    FFat->Put(index, &zero);
    FModified = true;
}

// Checks the limit and returns the current end but does not grow the file; the caller does that
// with SetSize or by writing there.
uint32_t TStorage::Append(int64_t Count) {
    const int64_t at = FileSize();
    if (at + Count > kMaxFileSize)
        throw Exception("Storage file \"" + FFile->FileName() + "\" cannot grow beyond 4 GB");
    return uint32_t(at);
}

// N must be at least the entry's Size. The copy starts at Position and so takes the tag along; a
// block of 25000 bytes goes in pieces of 10000, 10000 and 5000. Only the caller's copy of the
// entry changes, so PutEntry has to follow.
void TStorage::MoveBlock(int32_t, TFatEntry& FatEntry, uint32_t N) {
    const uint32_t at = Append(N);
    FFile->SetSize(int64_t(at) + N);
    std::vector<uint8_t> piece(size_t(std::min<int64_t>(FatEntry.Size, kCopyPiece)));
    for (int64_t done = 0; done < FatEntry.Size;) {
        const int64_t n = std::min<int64_t>(kCopyPiece, FatEntry.Size - done);
        FFile->ReadBlock(piece.data(), FatEntry.Position + done, n);
        FFile->WriteBlock(piece.data(), at + done, n);
        done += n;
    }
    // Slack was already counted when the block shrank, so only the used part is added: with
    // capacity 104 and size 54, 50 bytes are waste before the move and all 104 after it.
    FWaste += FatEntry.Size;
    FatEntry.Position = at;
    FatEntry.Capacity = FatEntry.Size = N;
}

void TStorage::ReallocMem(int32_t& Handle, uint32_t NewSize, TFatEntry& FatEntry) {
    if (Reallocating) throw Exception("TStorage.ReallocMem called reentrantly");
    // The pool lock goes after the flag: its release may discard a list kept in this store,
    // whose handler allocates here again.
    TPoolLock lock;
    {
        TFlagGuard guard(Reallocating);
        ResizeBlock(Handle, NewSize, FatEntry);
    }
    lock.Release();
}

void TStorage::ResizeBlock(int32_t& Handle, uint32_t NewSize, TFatEntry& FatEntry) {
    // The tag is added in 64 bits so that a size near 2^32 cannot wrap: 100 data bytes need n =
    // 104.
    const int64_t n = int64_t(NewSize) + 4;
    if (n > kMaxFileSize) throw Exception("Storage file \"" + FFile->FileName() + "\" cannot grow beyond 4 GB");
    if (Handle < 0) {
        if (FatSize() >= MaxListSize) throw Exception("Storage file \"" + FFile->FileName() + "\" is full");
        const uint32_t at = Append(n);
        // Taken before Add, while the count is still the index of the new entry: with 3 entries
        // the new handle is 48. The caller's Handle is set last and stays negative if a step
        // fails.
        const int32_t handle = FatSize() * int32_t(kEntrySize);
        FFile->SetSize(int64_t(at) + n);
        FFile->WriteBlock(&handle, at, sizeof handle);
        FFat->Add();
        FatEntry.Position = at;
        FatEntry.Capacity = FatEntry.Size = uint32_t(n);
        PutEntry(handle, FatEntry);
        Handle = handle;
        FModified = true;
        return;
    }
    CheckHandle(Handle, FatEntry);
    FModified = true;
    if (n == FatEntry.Size) return;
    // Shrinking and growing within the capacity change only the entry, so flushed bytes are not
    // touched. From size and capacity 104, a resize to 50 data bytes gives n = 54 and 50 bytes of
    // waste; a later one to 80 gives n = 84 and leaves 20.
    if (n < FatEntry.Size) {
        FWaste += FatEntry.Size - n;
        FatEntry.Size = uint32_t(n);
    } else if (n <= FatEntry.Capacity) {
        FWaste -= n - FatEntry.Size;
        FatEntry.Size = uint32_t(n);
    } else if (int64_t(FatEntry.Position) + FatEntry.Capacity == FileSize()) {
        // The block ends the file and grows where it is; Append serves only for its limit check.
        // With capacity 104, size 84 and n = 200 the file grows by 96 bytes, and the 20 bytes of
        // slack stop being waste.
        Append(n - FatEntry.Capacity);
        FFile->SetSize(int64_t(FatEntry.Position) + n);
        FWaste -= FatEntry.Capacity - FatEntry.Size;
        FatEntry.Capacity = FatEntry.Size = uint32_t(n);
    } else {
        MoveBlock(Handle, FatEntry, uint32_t(n));
    }
    PutEntry(Handle, FatEntry);
}

void TStorage::PrepareWrite(int32_t Handle, TFatEntry& FatEntry) {
    // A block moves at most once between two flushes: its new place lies at or beyond
    // FCommittedEnd, and later writes go straight there.
    if (FatEntry.Position >= FCommittedEnd) return;
    if (Reallocating) throw Exception("TStorage.ReallocMem called reentrantly");
    TPoolLock lock;
    {
        TFlagGuard guard(Reallocating);
        MoveBlock(Handle, FatEntry, FatEntry.Size);
        PutEntry(Handle, FatEntry);
    }
    lock.Release();
}

void TStorage::LoadFatBucket(TMemoryUnit* Unit) {
    if (LoadingFatBucket) throw Exception("TStorage.LoadFatBucket called reentrantly");
    TFlagGuard guard(LoadingFatBucket);
    const auto* bucket = static_cast<const TLargeRecList*>(Unit->Owner());
    const int64_t at = uint32_t(Unit->Handle());
    // A bucket without a place or without entries has nothing in the file to read.
    if (at == 0 || bucket->Count() == 0) return;
    const int64_t bytes = int64_t(bucket->Count()) * kEntrySize;
    if (at < kHeaderSize || at + bytes > FileSize()) InvalidFile();
    void* p = Unit->Lock(false, int32_t(bytes));
    TScopeGuard unlock([Unit] { Unit->Unlock(false); });
    FFile->ReadBlock(p, at, bytes);
    unlock.Run();
}

void TStorage::DiscardFatBucket(TMemoryUnit* Unit) {
    if (DiscardingFatBucket) throw Exception("TStorage.DiscardFatBucket called reentrantly");
    TFlagGuard guard(DiscardingFatBucket);
    if (Unit->Modified()) {
        const auto* bucket = static_cast<const TLargeRecList*>(Unit->Owner());
        const int64_t bytes = int64_t(bucket->Count()) * kEntrySize;
        int64_t at;
        if (FFatCapacity < 0) {
            // Committed buckets are never overwritten: a changed one goes to a fresh place.
            at = uint32_t(Unit->Handle());
            // A reused place lies below FCommittedEnd although the flushed state does not need it.
            // The session set marks such places, so a bucket put there can be written again
            // without moving.
            if (at == 0 || (at < FCommittedEnd && !FSessionBucketSlots.count(at))) {
                if (at != 0) {
                    FWaste += kBucketBytes;
                    // The header on disk still leads to this place, so it becomes reusable only
                    // after WriteFat has written a new one.
                    FFreedBucketSlots.push_back(at);
                }
                // A place no flushed state refers to any more is taken before the file grows.
                if (!FReusableBucketSlots.empty()) {
                    at = FReusableBucketSlots.back();
                    FReusableBucketSlots.pop_back();
                    FWaste -= kBucketBytes;
                } else {
                    // The full 16000 bytes are reserved even for a bucket with few entries, so it
                    // can fill up without moving.
                    at = Append(kBucketBytes);
                    FFile->SetSize(at + kBucketBytes);
                }
                FSessionBucketSlots.insert(at);
                Unit->SetHandle(int32_t(uint32_t(at)));
            }
        } else {
            // A contiguous table follows the same rule: it goes to a fresh place if it has none,
            // if its place is flushed, or if it has outgrown it; otherwise it is written over.
            if (FFatOffset == 0 || FFatOffset < FCommittedEnd || bucket->Count() > FFatCapacity) {
                if (FFatOffset != 0) FWaste += FFatCapacity * kEntrySize;
                FFatOffset = Append(bytes);
                FFatCapacity = bucket->Count();
                FFile->SetSize(FFatOffset + bytes);
            }
            at = FFatOffset;
            Unit->SetHandle(int32_t(uint32_t(at)));
        }
        if (bytes > 0) FFile->WriteBlock(Unit->Memory(), at, bytes);
        // Reached only after a successful write; if the write throws, the bucket keeps its memory
        // and its changed mark.
        Unit->SetModified(false);
    }
    Unit->Clear();
}

void TStorage::WriteFat() {
    if (FModified) {
        // Must come before SaveToStream: writing out the changed buckets may give them new places,
        // and the bucket table records those.
        FFat->Flush();
        if (FFatCapacity < 0 && FFat->BucketCount() > 0) {
            if (FFatOffset > 0) FWaste += 8 + 8 * int64_t(FFatBuckets);
            TBytesStream table;
            FFat->SaveToStream(table);
            const std::vector<uint8_t> bytes = table.ToBytes();
            FFatOffset = Append(int64_t(bytes.size()));
            FFile->WriteBlock(bytes.data(), FFatOffset, int64_t(bytes.size()));
            FFatBuckets = uint32_t(FFat->BucketCount());
        }
        FFatSize = uint32_t(FatSize());
        // Everything the new header refers to reaches the disk before the header itself.
        FFile->Flush();
        WriteHeader();
    }
    FFile->Flush();
    // From here on, existing blocks and buckets belong to the flushed state and have to move
    // before they change.
    FCommittedEnd = FileSize();
    // The header on disk no longer refers to the places buckets left in this session.
    FReusableBucketSlots.insert(FReusableBucketSlots.end(), FFreedBucketSlots.begin(), FFreedBucketSlots.end());
    FFreedBucketSlots.clear();
    FSessionBucketSlots.clear();
}

void TStorage::ForgetBucketSlots(bool All) {
    // If the file is reopened without a flush, the reloaded table uses the freed places again, so
    // they must not become reusable. Places already reusable stay free in the same file but mean
    // nothing in another.
    FFreedBucketSlots.clear();
    FSessionBucketSlots.clear();
    if (All) FReusableBucketSlots.clear();
}

void TStorage::Flush() {
    // Both limits must be passed: 3 MB of waste leads to packing in a 10 MB file, but not in one
    // of 20 MB, where more than 5 MB is needed.
    if (FWaste > PackWasteLimit && FWaste > FileSize() / 4 && !IsNetworkFile(FFile->FileName())) {
        Pack();
        return;
    }
    // A list of this store leaving memory between the written table and the reload would
    // change the table that is dropped; after the lock its blocks go into the reloaded one.
    TPoolLock lock;
    WriteFat();
    ReOpen("", ReadOnly());
    FModified = false;
    lock.Release();
}

void TStorage::ReOpen(const std::string& FileName, bool ReadOnly) {
    if (!FFile) throw Exception("Storage file is closed");
    // Closing the file gives back its cached blocks, which may discard a list kept in this
    // store: its handler must not find the table gone.
    TPoolLock lock;
    // Entries changed since the last WriteFat are lost here; a caller that wants to keep them
    // writes the table first.
    FFat.reset();
    ForgetBucketSlots(!FileName.empty());
    FFile->Close();
    if (!FileName.empty()) {
        FFile->SetFileName(FileName);
        FFile->SetReadOnly(ReadOnly);
    }
    FFile->Open();
    LoadFat();
    lock.Release();
}

std::unique_ptr<TStorage> TStorage::CreatePacked(std::string& FileName, TStorage& From) {
    std::unique_ptr<TStorage> packed(new TStorage(TNewTag{}, FileName));
    TProgressTimer& progress = ProgressTimer();
    const int32_t count = From.FatSize();
    progress.Start(count, "Packing " + From.FFile->FileName() + "...");
    TScopeGuard stopProgress([&progress] { progress.Stop(); });
    for (int32_t i = 0; i < count; ++i) {
        const int32_t handle = i * int32_t(kEntrySize);
        if (From.HasHandle(handle)) {
            TStorageStream source(From, handle);
            // Allocated at its full size at once, so the block never has to move.
            int32_t copy = -1;
            TFatEntry e;
            packed->ReallocMem(copy, uint32_t(source.GetSize()), e);
            if (copy != handle) throw Exception("Packing " + From.FFile->FileName() + " lost a handle");
            TStorageStream dest(*packed, copy);
            dest.CopyFrom(source, 0);
        } else {
            // A dropped or damaged entry still takes its index in the new table. Without it the
            // later blocks would slip down: with handle 16 dropped, block 32 would come out as 16.
            packed->FFat->Add();
            packed->FModified = true;
        }
        progress.Step();
    }
    stopProgress.Run();
    return packed;
}

// Blocks are read through the table in memory, so changes not yet flushed are carried into the
// packed file. Until the rename succeeds, this store stays open on its own file.
void TStorage::Pack() {
    const bool readOnly = ReadOnly();
    const std::string name = FFile->FileName();
    std::string pakName = PackedName(name);
    {
        std::unique_ptr<TStorage> packed = CreatePacked(pakName, *this);
        packed->Flush();
    }
    // The packed file replaces the store in one rename, so the store's name always holds a
    // complete file.
    if (::rename(pakName.c_str(), name.c_str()) != 0)
        RaiseFileError("Error moving file " + pakName + " to " + name, errno);
    SyncFolder(name);
    TPoolLock lock;
    FFat.reset();
    ForgetBucketSlots(true);
    // The open descriptor still refers to the replaced file, even though the name now leads to the
    // packed one; ReOpen opens by name and reaches the new file.
    FFile->Abandon();
    FWaste = 0;
    FModified = false;
    ReOpen("", readOnly);
    lock.Release();
}

void TStorage::SaveAs(const std::string& NewName, bool DeleteExisting) {
    // Nothing may be written into the store while its file is closed and copied.
    TPoolLock lock;
    WriteFat();
    FModified = false;
    const std::string oldName = FFile->FileName();
    const bool temporary = FFile->Temporary();
    FFile->Close();
    const int err = DeleteExisting ? files::SafeMoveFile(oldName, NewName, true)
                                   : files::SafeCopyFile(oldName, NewName, true);
    if (err != 0) {
        // The table was not dropped, so once the old file is open again the store continues as
        // before the call.
        FFile->Open();
        RaiseFileError(std::string(DeleteExisting ? "Error moving file " : "Error copying file ") + oldName +
                           " to " + NewName,
                       err);
    }
    if (DeleteExisting) SyncFolder(NewName);
    // A temporary file that was copied would otherwise stay behind for good.
    if (temporary && !DeleteExisting) ::unlink(oldName.c_str());
    ForgetBucketSlots(true);
    FFile->SetTemporary(false);
    FFile->SetFileName(NewName);
    FFile->SetReadOnly(true);
    // The table is not reloaded: the new file has the same bytes as the old one, so the places it
    // holds are still right.
    FFile->Open();
    lock.Release();
}

void TStorage::Clear() {
    if (!FFile) return;
    TPoolLock lock;
    FFat.reset();
    ForgetBucketSlots(true);
    // At size 0 LoadFat takes its branch for a new store, so a fresh header is written and handles
    // start again from 0.
    FFile->SetSize(0);
    LoadFat();
    lock.Release();
}

void TStorage::Delete() {
    if (FFile) FFile->Delete();
    FFat.reset();
    ForgetBucketSlots(true);
    FModified = false;
}

// An estimate, kept from going below 0. With a contiguous table of 100 entries, 50000 bytes in the
// file and 1000 of waste, it gives 50000 - 1600 - 400 - 20 - 1000 = 46980.
int64_t TStorage::Size() {
    const int64_t size = FileSize() - FFatCapacity * kEntrySize - int64_t(FFatSize) * 4 - kHeaderSize - FWaste;
    return std::max<int64_t>(size, 0);
}

bool TStorage::ReadOnly() const { return FFile && FFile->ReadOnly(); }

void TStorage::SetReadOnly(bool Value) {
    if (FFile) FFile->SetReadOnly(Value);
}

// --- TStorageStream ---------------------------------------------------------------------------

TStorageStream::TStorageStream(TStorage& Storage, int32_t AHandle) : FStorage(&Storage) { SetHandle(AHandle); }

void TStorageStream::SetHandle(int32_t Value) {
    TFatEntry e{};
    if (Value == -1) {
        FStorage->ReallocMem(Value, 0, e);
    } else if (Value >= 0) {
        FStorage->CheckHandle(Value, e);
    } else {
        // Size 4 is a bare tag, so a stream without a block reports 0 data bytes.
        e.Size = 4;
    }
    FHandle = Value;
    FPos = 0;
    FStart = int64_t(e.Position) + 4;
    FSize = int64_t(e.Size) - 4;
}

TFatEntry TStorageStream::Refresh() {
    if (FHandle < 0) throw Exception("Invalid handle");
    TFatEntry e;
    FStorage->CheckHandle(FHandle, e);
    FStart = int64_t(e.Position) + 4;
    FSize = int64_t(e.Size) - 4;
    return e;
}

void TStorageStream::SetSize(int64_t NewSize) {
    TFatEntry e = Refresh();
    if (NewSize < 0) return;
    // The tag's 4 bytes have to fit in the 32-bit size as well.
    if (NewSize > 0xFFFFFFFFll - 4) throw EWriteError(SWriteError);
    if (NewSize != FSize) {
        FStorage->ReallocMem(FHandle, uint32_t(NewSize), e);
        FStart = int64_t(e.Position) + 4;
        FSize = int64_t(e.Size) - 4;
    }
    FPos = std::min(FPos, FSize);
}

int64_t TStorageStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    if (FHandle < 0) throw Exception("Invalid handle");
    int64_t pos = Offset;
    if (Origin == TSeekOrigin::soCurrent)
        pos = FPos + Offset;
    else if (Origin == TSeekOrigin::soEnd)
        pos = FSize + Offset;
    // The position is held within the block: at size 100, soEnd with +20 gives 100 and with -20
    // gives 80. A write therefore starts at the end at most and leaves no gap. The size used is
    // the one last fetched.
    FPos = std::clamp<int64_t>(pos, 0, FSize);
    return FPos;
}

int64_t TStorageStream::Read(void* Buffer, int64_t Count) {
    Refresh();
    const int64_t pos = std::max<int64_t>(FPos, 0);
    // Another stream may have shrunk the block below FPos; n is then negative and the read returns
    // 0.
    const int64_t n = std::min(Count, FSize - pos);
    if (n <= 0) return 0;
    FStorage->FFile->ReadBlock(Buffer, FStart + pos, n);
    FPos = pos + n;
    return n;
}

int64_t TStorageStream::Write(const void* Buffer, int64_t Count) {
    TFatEntry e = Refresh();
    if (Count <= 0) return 0;
    const int64_t pos = std::max<int64_t>(FPos, 0);
    // Growing may move the block, so its entry is fetched again before PrepareWrite decides
    // whether it still lies in the flushed part. FStart is taken only after that, since either
    // step can change the position.
    if (pos + Count > FSize) {
        SetSize(pos + Count);
        FStorage->CheckHandle(FHandle, e);
    }
    FStorage->PrepareWrite(FHandle, e);
    FStart = int64_t(e.Position) + 4;
    FStorage->FFile->WriteBlock(Buffer, FStart + pos, Count);
    FStorage->FModified = true;
    FPos = pos + Count;
    return Count;
}

int64_t TStorageStream::Insert(const void* Buffer, int64_t Count) {
    Refresh();
    if (Count <= 0) return 0;
    // Growing first means Write finds room and does not grow again: with size 10, position 4 and
    // Count 3 the block becomes 13 bytes long and bytes 4 to 6 are written.
    SetSize(FSize + Count);
    return Write(Buffer, Count);
}

}  // namespace tarvik
