/*
 * Keeps a file of equal pages mapped whole into memory and changes it in updates that end in
 * Commit or Rollback. CheckState raises the object from closed to reading or updating, and on the
 * way opens the file, replays a leftover journal and maps the result. Pages already in the file
 * are changed in place once BackupPage has copied them to the journal; created pages live in heap
 * blocks until FlushNew appends them. Pointers into pages therefore last only until the next Unmap
 * or FlushNew, and the close listeners are called before either takes them away.
 */
#include "storage/PageFile.h"

#include "core/Files.h"
#include "platform/rtl/Assert.h"
#include "platform/rtl/ScopeGuard.h"

#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <thread>

namespace tarvik {


using namespace pagefile5;

namespace {
constexpr const char* cPFModule = "PageFile";
// The most memory of written pages kept for reuse during an update.
constexpr size_t cSparePageBytes = size_t(8) << 20;

bool FileExistsWithSize(const std::string& Name, int64_t& Size) {
    struct stat st;
    if (::stat(Name.c_str(), &st) != 0) return false;
    Size = st.st_size;
    return true;
}

// A bit past the end of the vector reads as clear, so the sets may start empty and grow on demand.
inline bool TestBit(const std::vector<uint32_t>& Bits, int64_t I) {
    size_t w = size_t(I >> 5);
    return w < Bits.size() && (Bits[w] & (1u << (I & 31))) != 0;
}
}  // namespace

TPageFile::TPageFile(const std::string& FileName, bool ACreate, bool AExclusive, int32_t APageSize,
                     int32_t AAppVersion, bool AUseJournal)
    : FFileName(FileName), FPageSize(APageSize), FAppVersion(AAppVersion) {
    UseJournal = AUseJournal;
    int64_t size = 0;
    bool exists = FileExistsWithSize(FileName, size);
    if (!exists && !ACreate) RaiseError("", ENOENT);
    // Only a missing or empty file is set up here, and only then does the page size passed in have
    // to be valid. For an existing file nothing is opened yet: CheckState does that at first use,
    // and CheckHeader replaces FPageSize with the size stored in the file.
    if (!exists || size == 0) {
        if (FPageSize <= 0 || FPageSize % cHeaderBytes != 0) RaiseError("Invalid page size in", 0);
        FFile = std::make_unique<files::TFile>(FileName, files::fmCreateNew, false);
        InitHeader();
        if (UseJournal)
            StartJournal();
        else
            FHeader->AppVersion = 0;
    }
    Exclusive = AExclusive;
    if (Exclusive) CheckState(pfsReading);
}

TPageFile::TPageFile(TmpTag, const std::string& FileName, int32_t APageSize)
    : FFileName(FileName), FPageSize(APageSize), FAppVersion(0) {
    // Only the part after the last slash is used as the prefix. Without a slash rfind gives npos,
    // and npos + 1 wraps to 0, so the whole name is taken.
    std::string prefix = FileName.substr(FileName.rfind('/') + 1);
    FFile = std::make_unique<files::TFile>(prefix, files::fmCreateTemp, false);
    // The temporary file gets its actual name when it is created, so FFileName is read back from
    // it; error texts and the journal name are built from that.
    FFileName = FFile->FileName();
    InitHeader();
    Exclusive = true;
    CheckState(pfsReading);
}

std::unique_ptr<TPageFile> TPageFile::CreateTmp(const std::string& FileName, int32_t APageSize) {
    return std::unique_ptr<TPageFile>(new TPageFile(TmpTag{}, FileName, APageSize));
}

TPageFile::~TPageFile() {
    // Close can throw, from Unmap for example, and an exception leaving a destructor would end the
    // process.
    try {
        Close();
    } catch (...) {
    }
}

void TPageFile::RaiseError(const std::string& Msg, int Err) const {
    // An empty message stands for the missing-file case: Err goes into errno first because the
    // exception is built from the last error. With a text, Err is appended as a system message
    // unless it is 0.
    if (Msg.empty()) {
        errno = Err;
        throw files::EFileException::CreateWithLastError(FFileName + " file does not exist");
    }
    std::string text = "File system error\r\n" + Msg + " " + FFileName;
    if (Err) text += "\r\n" + SysErrorMessage(Err);
    throw files::EFileException(text);
}

void TPageFile::Close() {
    Unmap();
    if (FJournal) {
        // Pages of an unfinished update are already changed in place: the journal stays, so
        // the next open puts the file back as it was at the last commit.
        if (FState == pfsUpdating && UseJournal) {
            FJournal->Flush();
            FJournal.reset();
        } else {
            FJournal->Delete();
            FJournal.reset();
        }
    }
    if (FFile) FFile->Close();
    for (auto& p : FNewPages) std::free(p.Mem);
    FNewPages.clear();
    FreeSparePages();
    FNewPageCount = 0;
    NewPageUsage = 0;
    FNewEmptyPages.clear();
    FNewEmptyPageCount = 0;
}

void TPageFile::AddChangeEvent(const TPageFileChangeEvent& AEvent) {
    // A listener is kept once however often it is added, so one removal is enough to be rid of it.
    for (auto& e : FChangeNotifiers)
        if (e == AEvent) return;
    FChangeNotifiers.push_back(AEvent);
}

void TPageFile::RemoveChangeEvent(const TPageFileChangeEvent& AEvent) {
    for (size_t i = 0; i < FChangeNotifiers.size(); ++i)
        if (FChangeNotifiers[i] == AEvent) {
            FChangeNotifiers.erase(FChangeNotifiers.begin() + long(i));
            return;
        }
}

void TPageFile::AddCloseEvent(const TPageFileChangeEvent& AEvent) {
    for (auto& e : FCloseNotifiers)
        if (e == AEvent) return;
    FCloseNotifiers.push_back(AEvent);
}

void TPageFile::RemoveCloseEvent(const TPageFileChangeEvent& AEvent) {
    for (size_t i = 0; i < FCloseNotifiers.size(); ++i)
        if (FCloseNotifiers[i] == AEvent) {
            FCloseNotifiers.erase(FCloseNotifiers.begin() + long(i));
            return;
        }
}

void TPageFile::CallCloseEvents() {
    ++FMapGeneration;
    // A listener may remove itself while being called.
    auto copy = FCloseNotifiers;
    for (auto& e : copy) e(this);
}

// --- mapping -----------------------------------------------------------------------------

void TPageFile::InitHeader() {
    // Any earlier mapping has to go before the file is resized under it. The new page 0 is zeroed
    // and filled in through the mapping, and the state becomes pfsUpdating directly, without
    // CheckState; the caller starts the journal where one is wanted.
    Unmap();
    FFile->SetSize(FPageSize);
    void* p = ::mmap(nullptr, size_t(FPageSize), PROT_READ | PROT_WRITE, MAP_SHARED, FFile->Handle(), 0);
    if (p == MAP_FAILED) RaiseError("MapViewOfFile failed", errno);
    FMapBase = static_cast<uint8_t*>(p);
    FMapLength = size_t(FPageSize);
    FMapWritable = true;
    std::memset(FMapBase, 0, size_t(FPageSize));
    FHeader = reinterpret_cast<TFileHeader*>(FMapBase);
    FHeader->Signature = cSignature;
    FHeader->PageSize = FPageSize;
    FHeader->PageCount = 1;
    FHeader->AppVersion = FAppVersion;
    FRootRegistry = FHeader->RootNodes;
    FState = pfsUpdating;
    // Page 0 is not counted here but is counted in the header's PageCount, so on a mapped file at
    // rest PageCount == FMappedPageCount + 1. The first page created in a fresh file therefore
    // gets number 1.
    FMappedPageCount = 0;
}

void TPageFile::MapHeader() {
    Unmap();
    if (!FFile || !FFile->IsOpen()) RaiseError("CreateFileMapping failed", EBADF);
    int64_t size = FFile->GetSize();
    // A file shorter than a header cannot be a page file (and mapping past its end would fault).
    if (size < cHeaderBytes) RaiseError("Invalid file format in", 0);
    bool writable = !FFile->ReadOnly();
    void* p = ::mmap(nullptr, size_t(size), writable ? PROT_READ | PROT_WRITE : PROT_READ,
                     MAP_SHARED, FFile->Handle(), 0);
    if (p == MAP_FAILED) RaiseError("MapViewOfFile failed", errno);
    FMapBase = static_cast<uint8_t*>(p);
    FMapLength = size_t(size);
    FMapWritable = writable;
    FHeader = reinterpret_cast<TFileHeader*>(FMapBase);
    CheckHeader();
    // This must follow CheckHeader, which sets FPageSize from the file. A file of 10 pages gives
    // 9, the number of its last page.
    FMappedPageCount = int32_t(size / FPageSize) - 1;
}

void TPageFile::CheckHeader() {
    // The lowest byte of the signature is left out of the comparison, so a file that differs from
    // cSignature only there is accepted. OpenJournal is stricter and compares the whole value.
    if ((FHeader->Signature >> 8) != (cSignature >> 8)) RaiseError("Invalid file format in", 0);
    if (FHeader->PageSize <= 0 || FHeader->PageSize % cHeaderBytes != 0)
        RaiseError("Invalid page size in", 0);
    FPageSize = FHeader->PageSize;
    FRootRegistry = FHeader->RootNodes;
}

void TPageFile::ReleaseResidentPages() {
    // The mapping is shared with the file: dropping its pages loses nothing, written ones
    // included. The first page (the header) stays, it is read on every access.
    const size_t keep = size_t(FPageSize);
    if (FMapBase && FMapLength > keep) (void)::madvise(FMapBase + keep, FMapLength - keep, MADV_DONTNEED);
}

void TPageFile::Unmap() {
    // Listeners run while the mapping still exists, so they can let go of their page pointers in
    // time. FHeader is null after the first call, which keeps a repeated Unmap from calling them
    // again.
    if (FHeader) CallCloseEvents();
    FExtRootRegistry = nullptr;
    FExtRootWritable = false;
    FEmptyPages = nullptr;
    FEmptyPagesWritable = false;
    FHeader = nullptr;
    FRootRegistry = nullptr;
    if (FMapBase) {
        if (::munmap(FMapBase, FMapLength) != 0) {
            // The pointer is cleared before the throw, so a later Unmap does not try the same
            // range a second time.
            FMapBase = nullptr;
            RaiseError("UnmapViewOfFile failed", errno);
        }
        FMapBase = nullptr;
        FMapLength = 0;
    }
}

// --- state -------------------------------------------------------------------------------

void TPageFile::OpenFileObject(int Mode) {
    FFile = std::make_unique<files::TFile>(FFileName, files::TFileMode(Mode), false);
}

void TPageFile::CheckState(TPageFileState DesiredState) {
    if (files::FileErrorBoxShowing) Abort();
    // The states are ordered closed, reading, updating, and this method only raises them; Commit
    // brings them down again. The early return also lets GetPage and CreatePage call it each time
    // at little cost, and keeps GetPage from re-entering the opening steps while PlayJournal runs,
    // because OpenJournal has set pfsUpdating by then.
    if (DesiredState <= FState) return;
    TPageFileState before = FState;
    if (DesiredState == pfsReading) {
        if (!FFile)
            OpenFileObject(files::fmRead);
        else if (!FFile->IsOpen())
            FFile->Open();
        TPageFileState target = FFile->ReadOnly() ? pfsReading : pfsUpdating;
        // The journal is looked for before the file is mapped: OpenJournal sets the file to its
        // committed length, and MapHeader has to see that length for the page count to agree with
        // the restored header.
        bool journal = OpenJournal();
        if (journal) target = pfsUpdating;
        MapHeader();
        if (journal) {
            PlayJournal();
            FFile->Flush();
            FJournal->Delete();
            FJournal.reset();
            // The file is open for writing now; it is an update like any other, with the
            // journal armed again or the version cleared, so a further crash stays recoverable.
            if (UseJournal)
                StartJournal();
            else
                FHeader->AppVersion = 0;
            FDirtyPages.clear();
        }
        TARVIK_ASSERT(FHeader->PageCount == FMappedPageCount + 1, cPFModule, nullptr);
        FState = target;
    } else {
        if (!FFile) {
            OpenFileObject(files::fmExclusive);
        } else {
            // A read-only mapping cannot be written through, so it is dropped before the file is
            // reopened for writing. The state falls to closed meanwhile; if a later step throws
            // before a journal is found, the object does not claim to be reading without a
            // mapping.
            if (FFile->IsOpen() && FFile->ReadOnly()) Unmap();
            FState = pfsClosed;
            FFile->SetReadOnly(false);
            FFile->Open();
        }
        bool journal = OpenJournal();
        MapHeader();
        if (journal) {
            PlayJournal();
            FFile->Flush();
        }
        // The dirty bits mean "already in the current journal". They must be cleared whenever the
        // journal starts afresh, or a page saved only in the old one would be changed without a
        // copy in the new.
        FDirtyPages.clear();
        // After a replay the journal is written afresh as well: pages backed up from now on
        // must be replayable against the restored header.
        if (UseJournal || journal)
            StartJournal();
        // The version is cleared after StartJournal, so a journal written here still holds the
        // header with its former version. Without a journal, version 0 marks the file as
        // unfinished until Commit writes the real one back.
        if (!UseJournal) FHeader->AppVersion = 0;
        TARVIK_ASSERT(FHeader->PageCount == FMappedPageCount + 1, cPFModule, nullptr);
        FState = pfsUpdating;
    }
    // The counters are read only on the way up from closed, not from reading to updating. A
    // difference between LastModifyCount and ModifyCount then shows that the file was committed
    // between two openings, by this object or by another.
    if (before == pfsClosed && FState != pfsClosed && FHeader) {
        LastModifyCount = ModifyCount;
        ModifyCount = FHeader->ModifyCount;
        LastRevisionId = RevisionId;
        RevisionId = FHeader->RevisionId;
    }
}

void TPageFile::Commit() {
    if (FState == pfsUpdating) {
        // The guard covers only FlushNew: if writing the new pages throws, the update is rolled
        // back before the exception leaves. After Dismiss the later steps no longer trigger a
        // rollback.
        TScopeGuard rollback([this] { Rollback(); });
        FlushNew(Exclusive);
        rollback.Dismiss();
        FreeSparePages();
        // The header fields are written through the mapping and so must be set before Unmap.
        // PageCount comes from the file's length after FlushNew, so it includes the appended
        // pages; until here it has kept its value from the start of the update, which GetPage
        // relies on.
        FHeader->ModifyCount += 1;
        FHeader->PageCount = int32_t(FFile->GetSize() / FPageSize);
        if (uint32_t stamp = 0; CommitStamp && CommitStamp(stamp)) FHeader->OwnerStamp = stamp;
        if (!UseJournal) FHeader->AppVersion = FAppVersion;
        Unmap();
        FFile->Flush();
        // The journal is deleted only after the file has been flushed. As long as it exists, the
        // next opening would replay it and restore the old state.
        if (FJournal) {
            FJournal->Delete();
            FJournal.reset();
        }
        // An exclusive file stays open and is mapped again for reading, while a shared one is
        // closed and reopened by the next CheckState. A shared file that was only being read is
        // closed in the branch below, with nothing written.
        if (Exclusive) {
            FFile->SetReadOnly(true);
            MapHeader();
            FState = pfsReading;
        } else {
            FFile->Close();
            FFile->SetReadOnly(true);
            FState = pfsClosed;
        }
        FDirtyPages.clear();
    } else if (FState == pfsReading && !Exclusive) {
        Unmap();
        FFile->Close();
        FFile->SetReadOnly(true);
        FState = pfsClosed;
    }
}

void TPageFile::Rollback() {
    if (FState != pfsUpdating) return;
    DropNew();
    if (FJournal && UseJournal) {
        // The unwritten pages are already gone, so what remains is to copy the saved pages back
        // over the mapped ones. PlayJournal restores page 0 first, which brings back the PageCount
        // used for the resize below. The object stays in pfsUpdating with an emptied journal,
        // ready for further changes.
        FJournal->Flush();
        PlayJournal();
        FFile->Flush();
        // Pages the update appended (flushed batches) go; the mapping follows the restored size.
        ResizeAndRemap(FHeader->PageCount);
        FDirtyPages.clear();
        StartJournal();
    } else {
        // Without a journal the update cannot be undone page by page: the file is emptied and its
        // version stays 0 until the next commit, so the owner sees an empty (or unfinished) file
        // and rebuilds it.
        Empty();
        FHeader->AppVersion = 0;
    }
}

// Pages is passed by value because callers take it from the header, which Unmap removes before the
// new size is set.
void TPageFile::ResizeAndRemap(int32_t Pages) {
    Unmap();
    FFile->SetSize(int64_t(Pages) * FPageSize);
    MapHeader();
}

// --- pages -------------------------------------------------------------------------------

uint8_t* TPageFile::GetPage(int32_t PageNum, bool ReadOnly, int32_t Size, bool Restore) {
    TARVIK_ASSERT(PageNum > 0 || Restore, cPFModule, nullptr);
    CheckState(ReadOnly ? pfsReading : pfsUpdating);
    if (PageNum > FMappedPageCount) {
        TARVIK_ASSERT(!Restore, cPFModule, nullptr);
        // New pages are numbered on from the last mapped one: with 99 mapped pages, page 100 is
        // entry 0. The asserts below reject a dropped page and a page inside a run, whose Mem is
        // null, so a run must be asked for by its first page.
        int32_t i = PageNum - FMappedPageCount - 1;
        TARVIK_ASSERT(i + Size <= FNewPageCount, cPFModule, nullptr);
        TARVIK_ASSERT(FNewPages[size_t(i)].Mem != nullptr, cPFModule, nullptr);
        return FNewPages[size_t(i)].Mem;
    }
    TARVIK_ASSERT(PageNum >= 0 && int64_t(PageNum) + Size - 1 <= FMappedPageCount, cPFModule,
                  "MapViewOfFile failed");
    uint8_t* view = FMapBase + int64_t(PageNum) * FPageSize;
    // Each page is saved once per update, before the caller can write to it, and marked only after
    // BackupPage has returned. Pages at or past the header's PageCount were appended by a flush in
    // this update and need no copy, since undoing the update cuts them off: with PageCount 10,
    // page 9 is saved and page 10 is not.
    if (!Restore && !ReadOnly && UseJournal && PageNum < FHeader->PageCount) {
        for (int32_t k = 0; k < Size && PageNum + k < FHeader->PageCount; ++k) {
            if (IsDirty(PageNum + k)) continue;
            BackupPage(PageNum + k, view + int64_t(k) * FPageSize, 1);
            SetDirty(PageNum + k);
        }
    }
    return view;
}

void TPageFile::ReleasePage(int32_t, void*) {
    // Views are slices of the one mapping of the file; they go away with it.
}

bool TPageFile::HasPage(int32_t PageNum) const {
    if (PageNum >= 1 && PageNum <= FMappedPageCount) return true;
    return PageNum > FMappedPageCount && PageNum - FMappedPageCount - 1 < FNewPageCount;
}

// Adds Size consecutive pages as one zeroed block. The first entry owns the block and carries the
// length; the others have null Mem and Size -1, which FlushNew reads as "covered by the run
// before". With 99 mapped and 3 new pages the result is page 103.
int32_t TPageFile::AllocNewRun(int32_t Size) {
    size_t need = size_t(FNewPageCount) + size_t(Size);
    if (need > FNewPages.size())
        FNewPages.resize(std::max({FNewPages.size() * 2, need, size_t(10)}));
    size_t bytes = size_t(Size) * size_t(FPageSize);
    uint8_t* mem = Size == 1 ? NewPageMemory() : static_cast<uint8_t*>(std::calloc(1, bytes));
    TARVIK_ASSERT(mem != nullptr, cPFModule, "Out of memory");
    int32_t first = FNewPageCount;
    FNewPages[size_t(first)].Mem = mem;
    FNewPages[size_t(first)].Size = Size;
    for (int32_t k = 1; k < Size; ++k) {
        FNewPages[size_t(first + k)].Mem = nullptr;
        FNewPages[size_t(first + k)].Size = -1;
    }
    FNewPageCount += Size;
    NewPageUsage += int64_t(bytes);
    return FMappedPageCount + first + 1;
}

uint8_t* TPageFile::NewPageMemory() {
    if (FSparePages.empty()) return static_cast<uint8_t*>(std::calloc(1, size_t(FPageSize)));
    uint8_t* mem = FSparePages.back();
    FSparePages.pop_back();
    // Reused memory still holds the bytes of the page written before, so it is cleared to match
    // what calloc gives.
    std::memset(mem, 0, size_t(FPageSize));
    return mem;
}

void TPageFile::KeepOrFree(uint8_t* Mem, int32_t Size) {
    // The limit is tested before adding, so with 65536-byte pages 128 blocks are kept and the next
    // one is freed. Blocks of longer runs are not kept, as NewPageMemory hands out single pages
    // only.
    if (Mem && Size == 1 && FSparePages.size() * size_t(FPageSize) < cSparePageBytes) {
        FSparePages.push_back(Mem);
        return;
    }
    std::free(Mem);
}

void TPageFile::FreeSparePages() {
    for (uint8_t* mem : FSparePages) std::free(mem);
    FSparePages.clear();
    FSparePages.shrink_to_fit();
}

int32_t TPageFile::CreatePage(int32_t Size) {
    CheckState(pfsUpdating);
    TARVIK_ASSERT(Size >= 1, cPFModule, nullptr);
    // Single pages come first from pages dropped in this update, then from the file's free pages,
    // and only then from the end. Longer runs need consecutive numbers and are appended without
    // searching the free sets.
    if (Size == 1 && FNewEmptyPageCount > 0) {
        int32_t p = FindEmptyNew();
        if (p > 0) {
            TARVIK_ASSERT(IsEmpty(p), cPFModule, nullptr);
            SetEmpty(p, true);
            auto& e = FNewPages[size_t(p - FMappedPageCount - 1)];
            e.Mem = NewPageMemory();
            TARVIK_ASSERT(e.Mem != nullptr, cPFModule, "Out of memory");
            e.Size = 1;
            NewPageUsage += FPageSize;
            return p;
        }
    }
    if (Size == 1 && FHeader->EmptyPages > 0) {
        int32_t p = FindEmptyMapped();
        if (p > 0) {
            TARVIK_ASSERT(IsEmpty(p), cPFModule, nullptr);
            SetEmpty(p, true);
            // The page is returned as it lies in the file; DropPage zeroed it when it was freed.
            // Its old content is saved when the caller asks GetPage for a writable view.
            return p;
        }
    }
    return AllocNewRun(Size);
}

void TPageFile::DropPage(int32_t PageNum, int32_t Size) {
    TARVIK_ASSERT(PageNum > 0, cPFModule, nullptr);
    CheckState(pfsUpdating);
    if (PageNum <= FMappedPageCount) {
        // The writable view makes GetPage save the pages to the journal before they are zeroed, so
        // a rollback brings their content back.
        uint8_t* p = GetPage(PageNum, false, Size, false);
        std::memset(p, 0, size_t(Size) * size_t(FPageSize));
        ReleasePage(PageNum, p);
        for (int32_t k = 0; k < Size; ++k) SetEmpty(PageNum + k, false);
        return;
    }
    int32_t i = PageNum - FMappedPageCount - 1;
    // An unknown page, or one without a block of its own, is ignored, so dropping a new page twice
    // does no harm. For new pages the recorded length counts, not the Size argument: the whole run
    // goes at once.
    if (i >= FNewPageCount) return;
    auto& e = FNewPages[size_t(i)];
    if (!e.Mem) return;
    std::free(e.Mem);
    e.Mem = nullptr;
    NewPageUsage -= int64_t(e.Size) * FPageSize;
    for (int32_t k = 0; k < e.Size; ++k) SetEmpty(PageNum + k, false);
    // Size 1 with null Mem marks a dropped page, which FlushNew trims from the end or writes as
    // zeros.
    e.Size = 1;
}

// --- free-page sets ----------------------------------------------------------------------

uint32_t* TPageFile::EmptyBits(bool Writable) {
    // A cached read view is not enough for writing: the page has to be fetched again as writable
    // so that GetPage saves it first. A cached writable view serves both uses.
    if (FEmptyPages && (!Writable || FEmptyPagesWritable)) return FEmptyPages;
    if (FHeader->EmptyBitmapLocation <= 0) {
        if (!Writable) return nullptr;
        // CreatePage may look for a free mapped page while there is no bitmap yet. FindEmptyMapped
        // then returns -1 instead of coming back here to create one, so the recursion ends.
        int32_t loc = CreatePage(1);
        FHeader->EmptyBitmapLocation = loc;
    }
    FEmptyPages = reinterpret_cast<uint32_t*>(
        GetPage(FHeader->EmptyBitmapLocation, !Writable, 1, false));
    FEmptyPagesWritable = Writable;
    return FEmptyPages;
}

bool TPageFile::IsEmpty(int32_t PageNum) {
    if (PageNum > FMappedPageCount) return TestBit(FNewEmptyPages, PageNum - FMappedPageCount - 1);
    if (FHeader->EmptyPages <= 0 || PageNum >= cMaxEmptyPages || PageNum <= 0) return false;
    uint32_t* bits = EmptyBits(false);
    if (!bits) return false;
    return (bits[PageNum >> 5] & (1u << (PageNum & 31))) != 0;
}

// Clear = true takes a page into use and false marks it free. The counters move only when the bit
// really changes, so repeated calls keep them right. New pages have their bits in memory, counted
// from the first new page; mapped ones use the bitmap page, and those at or past cMaxEmptyPages
// are not recorded and so not reused.
void TPageFile::SetEmpty(int32_t PageNum, bool Clear) {
    if (PageNum > FMappedPageCount) {
        int64_t i = PageNum - FMappedPageCount - 1;
        size_t w = size_t(i >> 5);
        if (w >= FNewEmptyPages.size())
            FNewEmptyPages.resize(std::max({FNewEmptyPages.size() * 2,
                                            i < 320 ? size_t(10) : w + 1, w + 1}));
        uint32_t mask = 1u << (i & 31);
        bool was = (FNewEmptyPages[w] & mask) != 0;
        if (Clear && was) {
            FNewEmptyPages[w] &= ~mask;
            --FNewEmptyPageCount;
        } else if (!Clear && !was) {
            FNewEmptyPages[w] |= mask;
            ++FNewEmptyPageCount;
        }
        return;
    }
    if (PageNum >= cMaxEmptyPages || PageNum <= 0) return;
    uint32_t* bits = EmptyBits(true);
    uint32_t mask = 1u << (PageNum & 31);
    bool was = (bits[PageNum >> 5] & mask) != 0;
    if (Clear && was) {
        bits[PageNum >> 5] &= ~mask;
        FHeader->EmptyPages -= 1;
    } else if (!Clear && !was) {
        bits[PageNum >> 5] |= mask;
        FHeader->EmptyPages += 1;
    }
}

int32_t TPageFile::FindEmptyMapped() {
    if (FHeader->EmptyPages <= 0) return -1;
    uint32_t* bits = EmptyBits(false);
    if (!bits) return -1;
    int32_t words = std::min(FMappedPageCount / 32 + 1, cMaxEmptyPages / 32);
    for (int32_t w = 0; w < words; ++w)
        if (bits[w]) {
            // The lowest set bit gives the lowest free page: bit 4 of word 2 is page 2 * 32 + 4 =
            // 68. A bit for a page past the mapped end is not followed.
            int32_t p = w * 32 + __builtin_ctz(bits[w]);
            return p <= FMappedPageCount ? p : -1;
        }
    return -1;
}

int32_t TPageFile::FindEmptyNew() const {
    for (size_t w = 0; w < FNewEmptyPages.size(); ++w)
        if (FNewEmptyPages[w]) {
            int64_t i = int64_t(w) * 32 + __builtin_ctz(FNewEmptyPages[w]);
            if (i >= FNewPageCount) return -1;
            return FMappedPageCount + 1 + int32_t(i);
        }
    return -1;
}

// --- journal -----------------------------------------------------------------------------

bool TPageFile::IsDirty(int32_t PageNum) const { return TestBit(FDirtyPages, PageNum); }

void TPageFile::SetDirty(int32_t PageNum) {
    size_t w = size_t(PageNum >> 5);
    if (w >= FDirtyPages.size()) FDirtyPages.resize(std::max(FDirtyPages.size() * 2, w + 1));
    FDirtyPages[w] |= 1u << (PageNum & 31);
}

void TPageFile::BackupPage(int32_t PageNum, const void* Data, int32_t Size) {
    if (!UseJournal) return;
    TARVIK_ASSERT(FJournal != nullptr, cPFModule, nullptr);
    auto* p = static_cast<const uint8_t*>(Data);
    for (int32_t k = 0; k < Size; ++k) {
        int32_t n = PageNum + k;
        // An entry is the 4-byte page number followed by the page. FJournalSize moves on only
        // after both writes, so if one throws, the next entry overwrites the incomplete one.
        FJournal->WriteBlock(&n, FJournalSize, 4);
        FJournal->WriteBlock(p + int64_t(k) * FPageSize, FJournalSize + 4, FPageSize);
        FJournalSize += 4 + FPageSize;
    }
    if (SafeMode) FJournal->Flush();
}

// The journal holds a copy of the whole of page 0 as the update began, then the entries
// (page number, page bytes). With 65536-byte pages that is the one layout the system writes.
void TPageFile::StartJournal() {
    if (!FJournal)
        FJournal = std::make_unique<files::TFile>(GetJournalName(), files::fmCreateNew);
    else
        FJournal->SetSize(0);
    // With page 0 saved here in full, header fields and the root slots inside it can be changed
    // during the update without a backup of their own.
    FJournal->WriteBlock(FMapBase, 0, FPageSize);
    FJournalSize = FPageSize;
    FJournal->Flush();
}

bool TPageFile::OpenJournal() {
    std::string name = GetJournalName();
    int64_t size = 0;
    if (!FileExistsWithSize(name, size)) return false;
    // Too short to hold even a header, such a journal has nothing to restore from and is deleted.
    if (size < cHeaderBytes) {
        files::DeleteFileRetry(name, true);
        return false;
    }
    FJournal = std::make_unique<files::TFile>(name, files::fmExclusive);
    TFileHeader copy;
    FJournal->ReadBlock(&copy, 0, cHeaderBytes);
    if (copy.PageCount != 0 && copy.Signature == cSignature && copy.PageSize > 0 &&
        copy.PageSize % cHeaderBytes == 0 && size >= copy.PageSize) {
        if (FFile->ReadOnly()) {
            Unmap();
            FFile->SetReadOnly(false);
        }
        // The state is set ahead of the replay so that PlayJournal can get writable pages. Setting
        // the size cuts off what the interrupted update appended, and it has to happen before the
        // file is mapped.
        FState = pfsUpdating;
        FFile->SetSize(int64_t(copy.PageCount) * copy.PageSize);
        FJournalSize = size;
        return true;
    }
    FJournal->Delete();
    FJournal.reset();
    return false;
}

void TPageFile::PlayJournal() {
    if (!FJournal) return;
    int64_t length = FJournalSize;
    if (length < FPageSize) return;
    // Page 0 is restored first because the limits for the entries below come from its PageCount.
    // CheckHeader then validates the restored header and sets the page size and root registry from
    // it.
    FJournal->ReadBlock(FMapBase, 0, FPageSize);
    CheckHeader();
    // Every complete entry is replayed; an entry cut short by the crash is ignored (its page had
    // not been changed yet, since the backup is written before the page is handed out).
    int64_t pos = FPageSize;
    while (pos + 4 + FPageSize <= length) {
        int32_t n = 0;
        FJournal->ReadBlock(&n, pos, 4);
        // Entries naming page 0, a page past the restored count or one beyond the mapping are
        // skipped, so the replay writes only inside the mapping. The last argument of GetPage
        // keeps it from journaling the page being restored.
        if (n > 0 && n < FHeader->PageCount && n <= FMappedPageCount) {
            uint8_t* p = GetPage(n, false, 1, true);
            FJournal->ReadBlock(p, pos + 4, FPageSize);
        }
        pos += 4 + FPageSize;
    }
}

// --- new pages ---------------------------------------------------------------------------

void TPageFile::FlushNew(bool DoRemap) {
    if (FState != pfsUpdating || FNewPageCount <= 0) return;
    // The blocks of new pages are about to be freed, so holders of pointers into them have to be
    // told first, even when no remapping follows.
    CallCloseEvents();
    // Cached views of the bitmap or registry may point into blocks freed below.
    FEmptyPages = nullptr;
    FEmptyPagesWritable = false;
    FExtRootRegistry = nullptr;
    FExtRootWritable = false;
    // Dropped pages become free pages of the file: the bitmap page must exist before the new
    // pages are numbered and written, so that it is written with them.
    if (DoRemap && FNewEmptyPageCount > 0 && FHeader->EmptyBitmapLocation <= 0) {
        FHeader->EmptyBitmapLocation = CreatePage(1);
    }
    // Dropped pages at the very end are left out, so the file does not grow for them. The loop
    // stops at a live page or at an entry inside a run.
    while (FNewPageCount > 0) {
        auto& e = FNewPages[size_t(FNewPageCount - 1)];
        if (e.Mem || e.Size == -1) break;
        --FNewPageCount;
    }
    std::vector<uint8_t> zero;
    for (int32_t i = 0; i < FNewPageCount; ++i) {
        auto& e = FNewPages[size_t(i)];
        if (e.Size == -1) continue;
        // New pages lie past the end of the mapping and are therefore written through the file.
        // With 99 mapped pages, entry 0 goes to 100 * FPageSize.
        int64_t at = (int64_t(FMappedPageCount) + 1 + i) * FPageSize;
        if (e.Mem) {
            FFile->WriteBlock(e.Mem, at, int64_t(e.Size) * FPageSize);
            KeepOrFree(e.Mem, e.Size);
            e.Mem = nullptr;
        } else {
            if (zero.empty()) zero.assign(size_t(FPageSize), 0);
            FFile->WriteBlock(zero.data(), at, FPageSize);
        }
    }
    // Continuation pages of a dropped run are not written; the size covers them with zeros.
    FFile->SetSize((int64_t(FMappedPageCount) + 1 + FNewPageCount) * FPageSize);
    int32_t written = FNewPageCount;
    std::vector<uint32_t> dropped;
    // The free bits are moved out before the new-page records are reset. Once the file is mapped
    // again these pages belong to the file, and the bits have to be entered in its bitmap instead.
    dropped.swap(FNewEmptyPages);
    FNewPages.clear();
    FNewPageCount = 0;
    NewPageUsage = 0;
    FNewEmptyPageCount = 0;
    if (DoRemap) {
        // MapHeader raises FMappedPageCount, so the old value is kept to turn entry i back into
        // page oldMapped + 1 + i. Without DoRemap the old mapping stays and the dropped pages are
        // not entered as free.
        int32_t oldMapped = FMappedPageCount;
        MapHeader();
        for (int32_t i = 0; i < written; ++i)
            if (TestBit(dropped, i)) SetEmpty(oldMapped + 1 + i, false);
    }
}

void TPageFile::DropNew() {
    if (FState != pfsUpdating) return;
    for (auto& p : FNewPages) std::free(p.Mem);
    FNewPages.clear();
    FNewPageCount = 0;
    NewPageUsage = 0;
    FNewEmptyPageCount = 0;
    FNewEmptyPages.clear();
}

// --- root slots --------------------------------------------------------------------------

int32_t* TPageFile::ExtRootRegistry(bool Writable) {
    // As with the bitmap, a view cached for reading is fetched again before writing so that the
    // registry page reaches the journal first. The page is created only when a slot beyond the
    // header's own is first written.
    if (FExtRootRegistry && (!Writable || FExtRootWritable)) return FExtRootRegistry;
    if (FHeader->RootRegistryLocation <= 0) {
        if (!Writable) return nullptr;
        FHeader->RootRegistryLocation = CreatePage(1);
    }
    FExtRootRegistry =
        reinterpret_cast<int32_t*>(GetPage(FHeader->RootRegistryLocation, !Writable, 1, false));
    FExtRootWritable = Writable;
    return FExtRootRegistry;
}

int32_t TPageFile::GetRootPage(int32_t RootSlot) {
    CheckState(pfsReading);
    // Slots count from 1, and 0 means that no root is set. The first cRootRegistrySize slots lie
    // in page 0; the next one is entry 0 of the extended page, which has room for FPageSize / 4
    // entries.
    if (RootSlot <= 0 || RootSlot > FHeader->RootCount) return 0;
    if (RootSlot <= cRootRegistrySize) return FRootRegistry[RootSlot - 1];
    if (RootSlot - cRootRegistrySize > FPageSize / 4) return 0;
    int32_t* ext = ExtRootRegistry(false);
    return ext ? ext[RootSlot - cRootRegistrySize - 1] : 0;
}

void TPageFile::SetRootPage(int32_t RootSlot, int32_t Page) {
    // Slots beyond the extended registry page have nowhere to go.
    if (RootSlot <= 0 || RootSlot - cRootRegistrySize > FPageSize / 4)
        throw EInvalidArgument(Format("Root slot %d out of range in %s", RootSlot, FFileName));
    CheckState(pfsUpdating);
    // RootCount is the highest slot ever set, not the number of slots in use, and setting a lower
    // slot leaves it unchanged.
    FHeader->RootCount = std::max(FHeader->RootCount, RootSlot);
    if (RootSlot <= cRootRegistrySize) {
        FRootRegistry[RootSlot - 1] = Page;
        return;
    }
    ExtRootRegistry(true)[RootSlot - cRootRegistrySize - 1] = Page;
}

// --- whole file --------------------------------------------------------------------------

bool TPageFile::IsEmpty() {
    CheckState(pfsReading);
    // Goes by the file's length alone, so pages created but not yet flushed do not count.
    return FFile->GetSize() <= FPageSize;
}

void TPageFile::Empty() {
    if (!FFile)
        OpenFileObject(files::fmExclusive);
    else if (FFile->IsOpen())
        Unmap();
    else
        FFile->Open();
    FFile->SetReadOnly(false);
    FFile->SetSize(0);
    InitHeader();
    FDirtyPages.clear();
    // The fresh header is the restore point: a crash before the next commit leaves an empty file.
    StartJournal();
}

void TPageFile::Rename(const std::string& NewName) {
    // Commits first, so pending changes are in the file and the old journal is gone before the
    // name, and with it the journal name, changes.
    Commit();
    if (!FFile) OpenFileObject(files::fmExclusive);
    FFile->Move(NewName, true);
}

void TPageFile::Delete() {
    Commit();
    Unmap();
    if (FFile) {
        // A file that was never opened is removed by name, and one that is already missing counts
        // as deleted.
        FFile->Delete();
    } else if (::unlink(FFileName.c_str()) != 0 && errno != ENOENT) {
        RaiseError("Error deleting", errno);
    }
    FState = pfsClosed;
}

}  // namespace tarvik
