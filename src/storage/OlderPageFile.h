// The older page file, on which the elevation tree lives: a file of 65536-byte pages whose
// page 0 carries, inside itself, the free-page bitmap and a registry of 4000 root slots, each
// guarded by a random magic number. It shares no code and no file format with the page file of
// the spatial indexes (storage/PageFile.h).
//
// Every page ends with the 4-byte page tail 0xAAAAAAAA, checked whenever a page is handed out
// or given back. Pages below 512 are reached through the header's own view; every later page
// through a view of its 512-page window, idle windows being unmapped before a new one is mapped.
// Pages created during an update live in memory until they are flushed to the end of the file.
//
// Crash safety: a rollback journal ("<name>-journal") holds the header and every file page as
// they were before their first change in the update; each entry is on disk before the page
// changes. A journal left by an interrupted update is replayed (and the pages the update
// appended are cut off) before anything else reads the file. The journal goes only once the
// committed file is on disk, so a process killed at any moment leaves the old state or the new.
//
// Nothing from the file is trusted beyond what keeps memory safe: a file shorter than its
// header, a journal that would grow the file or names a page outside it, a bitmap bit for the
// header or for a page beyond the file, and a root count past the registry are refused or
// ignored instead of being followed.
#pragma once

#include "core/Files.h"
#include "platform/rtl/Delegate.h"
#include "platform/rtl/SysUtils.h"
#include "storage/PageFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik::older {

using tarvik::TPageFileState;

constexpr int32_t cPageSize = 65536;
constexpr uint32_t cPageTail = 0xAAAAAAAAu;
constexpr int32_t cMapWindowPages = 512;
constexpr int32_t cEmptyBitWords = 8001;
constexpr int32_t cEmptyBitPages = cEmptyBitWords * 32;  // pages 0 to 256031
constexpr int32_t cRootSlots = 4000;

struct TRootNode {
    int32_t MagicNum;
    int32_t Page;
};

using TEmptyBits = uint32_t[cEmptyBitWords];

struct TFileHeader {
    int32_t PageSize;
    int32_t EmptyPages;
    int32_t RootCount;
    int32_t HeaderCheckSum;
    TEmptyBits EmptyBitmap;
    int32_t JournalPages;
    int32_t ModifyCount;
    int32_t RevisionId;
    int32_t VersionId;
    uint8_t Unused[1496];
    TRootNode RootNodes[cRootSlots];
    uint32_t MagicNumber;
};
static_assert(sizeof(TFileHeader) == cPageSize, "older page-file header layout");
static_assert(offsetof(TFileHeader, JournalPages) == 32020, "older page-file header layout");
static_assert(offsetof(TFileHeader, RootNodes) == 33532, "older page-file header layout");

struct TFileMap {
    int32_t RefCount = 0;
    uint8_t* Ptr = nullptr;
    int32_t Prev = 0;
    int32_t Next = 0;
    int32_t I = 0;
    int32_t P = 0;
    size_t Length = 0;
};

class TPageFile;
using TPageFileChangeEvent = TMethod<void(TPageFile*)>;

class TPageFile {
public:
    // Opens nothing when the file exists and is not empty; creates it (fresh header, state
    // pfsUpdating, journal started) when it is empty, or missing and ACreate is set. An
    // exclusive file is brought to pfsReading at once.
    TPageFile(const std::string& FileName, bool ACreate, bool AExclusive, int32_t APageSize = cPageSize);
    virtual ~TPageFile();
    TPageFile(const TPageFile&) = delete;
    TPageFile& operator=(const TPageFile&) = delete;

    // Unmaps, deletes the journal, closes the file and forgets new pages; commits nothing.
    void Close();

    const std::string& FileName() const { return FFileName; }
    int32_t PageSize() const { return FPageSize; }
    int32_t NewPageCount() const { return FNewPageCount; }
    TFileHeader* Header() const { return FHeader; }
    TPageFileState State() const { return FState; }
    int32_t PageCount() const { return FMappedPageCount + FNewPageCount; }
    int64_t Size() const { return int64_t(FPageSize) * PageCount(); }

    void CheckState(TPageFileState DesiredState);

    uint8_t* GetPage(int32_t PageNum, bool ReadOnly, bool Restore = false);
    void ReleasePage(int32_t PageNum, void* PagePtr);
    void ReleaseAll();

    int32_t CreatePage();
    void DropPage(int32_t PageNum);
    bool HasPage(int32_t PageNum) const;

    bool IsEmpty(int32_t PageNum) const;
    void SetEmpty(int32_t PageNum, bool Clear);
    int32_t FindEmptyMapped() const;
    int32_t FindEmptyNew() const;

    bool IsDirty(int32_t PageNum) const;
    void SetDirty(int32_t PageNum);
    void BackupPage(int32_t PageNum, const void* Data);

    void FlushNew(bool DoRemap);
    void DropNew();

    std::string GetJournalName() const { return FFileName + "-journal"; }
    void StartJournal();
    void PlayJournal();

    void Commit();
    void Rollback();

    int32_t ReserveRoot(int32_t RootSlot);
    int32_t ReserveRoot2(int32_t& MagicNum);
    int32_t GetRootPage(int32_t RootSlot, bool Reserve, int32_t MagicNum);
    void SetRootPage(int32_t RootSlot, int32_t Page);

    // True when the file is no longer than one page.
    bool IsEmpty();
    void Empty();
    void Rename(const std::string& NewName);
    void Delete();

    void AddChangeEvent(const TPageFileChangeEvent& AEvent);
    void RemoveChangeEvent(const TPageFileChangeEvent& AEvent);
    void AddCloseEvent(const TPageFileChangeEvent& AEvent);
    void RemoveCloseEvent(const TPageFileChangeEvent& AEvent);

    int64_t NewPageUsage = 0;
    bool Exclusive = false;
    bool UseJournal = true;
    int32_t LastRevisionId = 0;
    int32_t LastModifyCount = 0;

private:
    void InitHeader();
    void MapHeader();
    void Unmap();
    void UnmapWindow(TFileMap& Map);
    void UnlinkWindow(int32_t W);
    void CallEvents(std::vector<TPageFileChangeEvent>& Events);
    // Frees the blocks of new pages and forgets them and their free bits.
    void FreeNewPages();
    // Opens a leftover journal when it is valid (cutting the file back), deletes it otherwise.
    void OpenLeftoverJournal();
    void RestoreFromJournal();
    uint32_t& Tail(uint8_t* Page) const;
    int32_t RandomMagic() const;
    void CheckSlot(int32_t RootSlot) const;

    std::string FFileName;
    int32_t FPageSize;
    std::unique_ptr<files::TFile> FFile;
    std::unique_ptr<files::TFile> FJournal;
    int32_t FMappedPageCount = 0;
    std::vector<TFileMap> FFileMaps;
    int32_t FFirstMap = 0;
    int32_t FLastMap = 0;
    int32_t FNewPageCount = 0;
    std::vector<uint8_t*> FNewPages;
    std::vector<uint32_t> FDirtyPages;
    std::vector<uint32_t> FNewEmptyPages;
    int32_t FNewEmptyPageCount = 0;
    TFileHeader* FHeader = nullptr;
    size_t FHeaderLength = 0;
    TPageFileState FState = pfsClosed;
    std::vector<TPageFileChangeEvent> FChangeNotifiers;
    std::vector<TPageFileChangeEvent> FCloseNotifiers;
};

}  // namespace tarvik::older
