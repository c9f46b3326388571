// The page file under the spatial indexes: a file cut into fixed-size pages (65536 bytes or a
// multiple), page 0 holding a header with the registry of root pages ("root slots"), every other
// page used in place through one memory mapping of the file. Pages created during an update live
// in memory until they are flushed to the end of the file; dropped pages are zeroed and recorded
// in a free-page bitmap for reuse. An update runs from the first writing access to Commit or
// Rollback. A journal beside the file ("<name>-journal") can restore the pages an interrupted
// update changed; without a journal the header's AppVersion reads 0 while an update is open, so
// the owner can tell an interrupted file from a complete one.
//
// Between processes: a reader holds a shared flock, a writer an exclusive one; a shared
// (non-exclusive) page file gives the file up at every commit so another process can open it.
#pragma once

#include "core/Files.h"
#include "platform/rtl/Delegate.h"
#include "platform/rtl/SysUtils.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

enum TPageFileState { pfsClosed, pfsReading, pfsUpdating };

class TPageFile;
using TPageFileChangeEvent = TMethod<void(TPageFile*)>;

namespace pagefile5 {

constexpr uint32_t cSignature = 0x05555501;
constexpr int32_t cHeaderBytes = 65536;
constexpr int32_t cRootRegistrySize = 16000;
// The bitmap page covers this many pages; pages beyond are never recorded as free.
constexpr int32_t cMaxEmptyPages = 524288;

struct TFileHeader {
    uint32_t Signature;
    int32_t PageSize;
    int32_t PageCount;
    int32_t ModifyCount;
    int32_t AppVersion;
    int32_t RevisionId;
    int32_t RootCount;
    int32_t RootRegistryLocation;
    int32_t EmptyPages;
    int32_t EmptyBitmapLocation;
    int32_t EmptyBitmapSize;
    // A word the file's owner writes at every commit (TPageFile::CommitStamp): what the file
    // reflects of the data it is kept beside. 0 in files written before it was kept, or by an
    // owner that keeps none; programs that do not know it leave it as it is.
    uint32_t OwnerStamp;
    uint8_t Unused[1488];
    int32_t RootNodes[cRootRegistrySize];
};
static_assert(sizeof(TFileHeader) == cHeaderBytes, "page-file header layout");

struct TNewPage {
    uint8_t* Mem = nullptr;
    // Run length on the first page of a run, -1 on the pages that continue it.
    int32_t Size = 0;
};

}  // namespace pagefile5

class TPageFile {
public:
    // Opens nothing when the file exists and is not empty; creates it (fresh header, state
    // pfsUpdating) when it is missing or empty and ACreate is set. An exclusive file is brought
    // to pfsReading at once.
    TPageFile(const std::string& FileName, bool ACreate, bool AExclusive, int32_t APageSize,
              int32_t AAppVersion, bool AUseJournal);
    // A temporary page file: a unique name from FileName as prefix, deleted when freed.
    static std::unique_ptr<TPageFile> CreateTmp(const std::string& FileName, int32_t APageSize);
    virtual ~TPageFile();
    TPageFile(const TPageFile&) = delete;
    TPageFile& operator=(const TPageFile&) = delete;

    void Close();

    const std::string& FileName() const { return FFileName; }
    int32_t PageSize() const { return FPageSize; }
    int32_t NewPageCount() const { return FNewPageCount; }
    pagefile5::TFileHeader* Header() const { return FHeader; }
    TPageFileState State() const { return FState; }
    int32_t PageCount() const { return FMappedPageCount + FNewPageCount; }
    int64_t Size() const { return int64_t(FPageSize) * PageCount(); }
    int32_t AppVersion() const { return FAppVersion; }
    std::string GetJournalName() const { return FFileName + "-journal"; }

    void CheckState(TPageFileState DesiredState);
    void Start() { CheckState(pfsUpdating); }
    void Commit();
    void Rollback();

    uint8_t* GetPage(int32_t PageNum, bool ReadOnly, int32_t Size = 1, bool Restore = false);
    void ReleasePage(int32_t PageNum, void* PagePtr);
    int32_t CreatePage(int32_t Size = 1);
    void DropPage(int32_t PageNum, int32_t Size = 1);
    bool HasPage(int32_t PageNum) const;

    bool IsEmpty(int32_t PageNum);
    void SetEmpty(int32_t PageNum, bool Clear);
    int32_t FindEmptyMapped();
    int32_t FindEmptyNew() const;

    bool IsDirty(int32_t PageNum) const;
    void SetDirty(int32_t PageNum);
    void BackupPage(int32_t PageNum, const void* Data, int32_t Size);

    void FlushNew(bool DoRemap);
    void DropNew();

    void StartJournal();
    bool OpenJournal();
    void PlayJournal();

    int32_t GetRootPage(int32_t RootSlot);
    void SetRootPage(int32_t RootSlot, int32_t Page);

    // True when the file on disk is no longer than one page (pending new pages do not count).
    bool IsEmpty();
    void Empty();
    void Rename(const std::string& NewName);
    void Delete();
    void ReleaseAll() {}

    void AddChangeEvent(const TPageFileChangeEvent& AEvent);
    void RemoveChangeEvent(const TPageFileChangeEvent& AEvent);
    void AddCloseEvent(const TPageFileChangeEvent& AEvent);
    void RemoveCloseEvent(const TPageFileChangeEvent& AEvent);

    // Hands the pages read through the mapping back to the system's file cache, so a walk over
    // the whole file does not keep the whole file in the process's memory. Views handed out
    // stay valid: a page touched again is mapped in again from the cache, changes included.
    void ReleaseResidentPages();

    // Increases whenever the views handed out become invalid; lets a walker notice that the
    // page it stands on has gone away during a callback.
    uint64_t MapGeneration() const { return FMapGeneration; }

    // Asked at every commit of an update for the header's OwnerStamp; false keeps the stamp as
    // it is.
    std::function<bool(uint32_t& Stamp)> CommitStamp;

    int64_t NewPageUsage = 0;
    bool Exclusive = false;
    bool UseJournal = false;
    bool SafeMode = false;
    int32_t RevisionId = 0;
    int32_t ModifyCount = 0;
    int32_t LastRevisionId = 0;
    int32_t LastModifyCount = 0;

private:
    struct TmpTag {};
    TPageFile(TmpTag, const std::string& FileName, int32_t APageSize);

    void InitHeader();
    void MapHeader();
    void CheckHeader();
    void Unmap();
    void CallCloseEvents();
    [[noreturn]] void RaiseError(const std::string& Msg, int Err) const;
    void OpenFileObject(int Mode);
    uint32_t* EmptyBits(bool Writable);
    int32_t* ExtRootRegistry(bool Writable);
    void ResizeAndRemap(int32_t Pages);
    int32_t AllocNewRun(int32_t Size);
    uint8_t* NewPageMemory();
    void KeepOrFree(uint8_t* Mem, int32_t Size);
    void FreeSparePages();

    std::string FFileName;
    int32_t FPageSize;
    int32_t FAppVersion;
    std::unique_ptr<files::TFile> FFile;
    std::unique_ptr<files::TFile> FJournal;
    int64_t FJournalSize = 0;
    int32_t FMappedPageCount = 0;
    int32_t FNewPageCount = 0;
    std::vector<pagefile5::TNewPage> FNewPages;
    // Memory of single new pages already written to the file, kept for the next new pages:
    // reusing it costs a clear, taking fresh memory costs a fault on every 4 KiB of it.
    std::vector<uint8_t*> FSparePages;
    int32_t* FRootRegistry = nullptr;
    int32_t* FExtRootRegistry = nullptr;
    bool FExtRootWritable = false;
    std::vector<uint32_t> FDirtyPages;
    std::vector<uint32_t> FNewEmptyPages;
    int32_t FNewEmptyPageCount = 0;
    uint32_t* FEmptyPages = nullptr;
    bool FEmptyPagesWritable = false;
    pagefile5::TFileHeader* FHeader = nullptr;
    TPageFileState FState = pfsClosed;
    std::vector<TPageFileChangeEvent> FChangeNotifiers;
    std::vector<TPageFileChangeEvent> FCloseNotifiers;
    // The one mapping of the whole file (page 0 included) and its length in bytes.
    uint8_t* FMapBase = nullptr;
    size_t FMapLength = 0;
    bool FMapWritable = false;
    uint64_t FMapGeneration = 0;
};

}  // namespace tarvik
