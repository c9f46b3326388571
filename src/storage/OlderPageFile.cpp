/*
 * Keeps numbered pages of one file in memory views and lets a group of changes be committed or
 * undone as a whole. CheckState opens the file and lifts it from closed to reading to updating;
 * GetPage and CreatePage call it themselves. A mapped page is changed in place, after its old
 * content has been flushed to a journal beside the file, while added pages stay on the heap until
 * FlushNew appends them. Commit ends by deleting the journal, and a journal found at the next open
 * is played back. Page pointers end with the view or heap block behind them.
 */
#include "storage/OlderPageFile.h"

#include "platform/os/FileMapping.h"
#include "platform/rtl/Assert.h"
#include "platform/rtl/ScopeGuard.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

namespace tarvik::older {

namespace {

constexpr const char* cOlderPageFileModule = "OlderPageFile";

// Any failure of stat counts as a missing file, and size then keeps its old value.
bool FileExistsWithSize(const std::string& name, int64_t& size) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) return false;
    size = st.st_size;
    return true;
}

// Seeded once per run, so root-slot magic numbers differ between runs.
std::mt19937& MagicGenerator() {
    static std::mt19937 generator(
        uint32_t(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    return generator;
}

// Bits past the end of the vector read as clear, so a bitmap need only be as long as its highest
// set bit. Bit 37 is bit 5 of word 1.
bool TestBit(const std::vector<uint32_t>& bits, int64_t i) {
    const size_t w = size_t(i >> 5);
    return w < bits.size() && (bits[w] & (1u << (i & 31))) != 0;
}

// Grows at least to double the length, so setting bits in rising order does not copy the vector
// each time: 10 words asked to hold 11 become 20. New words are zero.
void GrowBits(std::vector<uint32_t>& bits, size_t words) {
    if (words > bits.size()) bits.resize(std::max(words, bits.size() * 2), 0);
}

// A handler already listed is not added again, so it is called once per event however often it was
// registered.
void AddEvent(std::vector<TPageFileChangeEvent>& list, const TPageFileChangeEvent& event) {
    if (std::find(list.begin(), list.end(), event) == list.end()) list.push_back(event);
}

void RemoveEvent(std::vector<TPageFileChangeEvent>& list, const TPageFileChangeEvent& event) {
    list.erase(std::remove(list.begin(), list.end(), event), list.end());
}

}  // namespace

// A missing file needs ACreate, but an existing file of zero length is initialised either way. A
// new file starts in the updating state with its journal open, so its header can still be changed
// before the first Commit. A file with content is left unopened until first use, unless AExclusive
// asks for it now.
TPageFile::TPageFile(const std::string& FileName, bool ACreate, bool AExclusive, int32_t APageSize)
    : FFileName(FileName), FPageSize(APageSize) {
    // The header fills page 0, and windows must start on mapping boundaries.
    TARVIK_ASSERT(APageSize > 0 && APageSize % cPageSize == 0, cOlderPageFileModule, "Invalid page size");
    UseJournal = true;
    int64_t size = 0;
    const bool exists = FileExistsWithSize(FileName, size);
    if (!exists && !ACreate) {
        errno = ENOENT;
        throw files::EFileException::CreateWithLastError(FileName + " file does not exist");
    }
    if (!exists || size == 0) {
        FFile = std::make_unique<files::TFile>(FileName, files::fmCreateNew);
        InitHeader();
        StartJournal();
    }
    Exclusive = AExclusive;
    if (Exclusive) CheckState(pfsReading);
}

TPageFile::~TPageFile() {
    try {
        Close();
    } catch (...) {
        // a destructor must not throw; the journal (if any) undoes an open update at next open
    }
}

// The last four bytes of each page hold cPageTail. GetPage and ReleasePage check it, which reveals
// a damaged page or a write that ran past the usable part. Users have FPageSize - 4 bytes.
uint32_t& TPageFile::Tail(uint8_t* Page) const { return *reinterpret_cast<uint32_t*>(Page + FPageSize - 4); }

void TPageFile::Close() {
    // Close gives up pages still held by callers, whose pointers end here; without the zeroed
    // counts the assertion in Unmap would fail.
    for (TFileMap& m : FFileMaps) m.RefCount = 0;
    Unmap();
    if (FJournal) {
        // Pages of an unfinished update are already changed in place: the journal stays, so
        // the next open puts the file back as it was at the last commit.
        if (FState == pfsUpdating && UseJournal) {
            FJournal->Flush();
            FJournal->Close();
        } else {
            FJournal->Delete();
        }
        FJournal.reset();
    }
    if (FFile) FFile->Close();
    // Pages added since the last flush exist only on the heap, so closing without Commit discards
    // them.
    FreeNewPages();
    FDirtyPages.clear();
    FState = pfsClosed;
}

void TPageFile::CallEvents(std::vector<TPageFileChangeEvent>& Events) {
    // The copy lets a handler add or remove handlers while it runs; such a change takes effect at
    // the next event.
    const std::vector<TPageFileChangeEvent> copy = Events;
    for (const auto& e : copy) e(this);
}

void TPageFile::AddChangeEvent(const TPageFileChangeEvent& AEvent) { AddEvent(FChangeNotifiers, AEvent); }
void TPageFile::RemoveChangeEvent(const TPageFileChangeEvent& AEvent) { RemoveEvent(FChangeNotifiers, AEvent); }
void TPageFile::AddCloseEvent(const TPageFileChangeEvent& AEvent) { AddEvent(FCloseNotifiers, AEvent); }
void TPageFile::RemoveCloseEvent(const TPageFileChangeEvent& AEvent) { RemoveEvent(FCloseNotifiers, AEvent); }

// --- views ------------------------------------------------------------------------------------

void TPageFile::InitHeader() {
    // Cuts the file to its header page and leaves it in the updating state. The callers run
    // StartJournal next, as it copies the header mapped here.
    Unmap();
    FFile->SetSize(FPageSize);
    FHeaderLength = size_t(FPageSize);
    FHeader = reinterpret_cast<TFileHeader*>(MapFileView(FFile->Handle(), 0, FHeaderLength, true));
    if (!FHeader) FFile->FileError("MapViewOfFile failed");
    std::memset(FHeader, 0, FHeaderLength);
    FHeader->PageSize = FPageSize;
    FHeader->HeaderCheckSum = FPageSize;
    Tail(reinterpret_cast<uint8_t*>(FHeader)) = cPageTail;
    FState = pfsUpdating;
    // The count leaves out the header page, so the first CreatePage after this returns page 1.
    FMappedPageCount = 0;
}

void TPageFile::MapHeader() {
    Unmap();
    const int64_t size = FFile->GetSize();
    // Fields of page 0 are read through the view: a shorter file is no page file.
    if (size < FPageSize) throw Exception("Invalid page file \"" + FFileName + "\"");
    // This view covers page 0 and the pages up to cMapWindowPages - 1. It stays until Unmap, which
    // is why those pages need no reference count.
    FHeaderLength = size_t(std::min<int64_t>(size, int64_t(cMapWindowPages) * FPageSize));
    FHeader = reinterpret_cast<TFileHeader*>(MapFileView(FFile->Handle(), 0, FHeaderLength, !FFile->ReadOnly()));
    if (!FHeader) FFile->FileError("MapViewOfFile failed");
    // Page 0 is not counted and a partial page at the end is ignored: a file of 655360 bytes with
    // 65536-byte pages gives 9.
    FMappedPageCount = int32_t(std::min<int64_t>(size / FPageSize - 1, INT32_MAX));
}

void TPageFile::UnmapWindow(TFileMap& Map) {
    if (!Map.Ptr) return;
    uint8_t* p = Map.Ptr;
    // Cleared before the call, so a failed unmap is not tried a second time on the same address.
    Map.Ptr = nullptr;
    if (!UnmapFileView(p, Map.Length)) FFile->FileError("UnmapViewOfFile failed");
}

// Index 0 ends the list in both directions. That works because window 0 is the header view, which
// is not kept in FFileMaps' list.
void TPageFile::UnlinkWindow(int32_t W) {
    TFileMap& m = FFileMaps[size_t(W)];
    (m.Prev ? FFileMaps[size_t(m.Prev)].Next : FFirstMap) = m.Next;
    (m.Next ? FFileMaps[size_t(m.Next)].Prev : FLastMap) = m.Prev;
    m.Prev = m.Next = 0;
}

void TPageFile::Unmap() {
    // The check runs before anything is released, so a failed assertion leaves the views as they
    // were.
    for (const TFileMap& m : FFileMaps)
        TARVIK_ASSERT(!m.Ptr || m.RefCount == 0, cOlderPageFileModule, "Page window still in use");
    if (FHeader) {
        // Handlers run while the views still exist, so they can let go of what they keep from the
        // pages.
        CallEvents(FCloseNotifiers);
        uint8_t* p = reinterpret_cast<uint8_t*>(FHeader);
        FHeader = nullptr;
        if (!UnmapFileView(p, FHeaderLength)) FFile->FileError("UnmapViewOfFile failed");
    }
    for (TFileMap& m : FFileMaps) {
        UnmapWindow(m);
        m.Prev = m.Next = 0;
    }
    FFirstMap = FLastMap = 0;
}

// --- state ------------------------------------------------------------------------------------

void TPageFile::OpenLeftoverJournal() {
    const std::string name = GetJournalName();
    int64_t size = 0;
    if (!FileExistsWithSize(name, size)) return;
    // The journal's first page is its copy of the header. A shorter journal never got that far,
    // and no page is changed before it is complete, so there is nothing to undo.
    if (size < FPageSize) {
        files::DeleteFileRetry(name, true);
        return;
    }
    FFile->SetReadOnly(false);
    FFile->Open();
    FJournal = std::make_unique<files::TFile>(name, files::fmExclusive);
    TFileHeader copy;
    FJournal->ReadBlock(&copy, 0, sizeof copy);
    // A journal can only cut pages the interrupted update appended, never add any.
    const int64_t keep = int64_t(copy.JournalPages) * FPageSize;
    // Cuts off pages appended by the interrupted update: with JournalPages 10 and a file of 12
    // pages, the last two go. FJournal stays set to tell CheckState that a playback is due; a
    // journal that fails the test is deleted instead.
    if (copy.JournalPages > 0 && copy.MagicNumber == cPageTail && keep <= FFile->GetSize()) {
        FFile->SetSize(keep);
    } else {
        FJournal->Delete();
        FJournal.reset();
    }
}

// Needs a writable header view and a page count that matches the cut file, because PlayJournal
// skips entries beyond FMappedPageCount. The header comes from the journal's first page, the other
// pages from its entries.
void TPageFile::RestoreFromJournal() {
    FJournal->ReadBlock(FHeader, 0, sizeof(TFileHeader));
    FHeader->JournalPages = 0;
    PlayJournal();
    // The restored pages are on disk before the journal that could restore them again goes.
    FFile->Flush();
}

// Only raises the state; a lower or equal request returns at once. Asking for pfsReading can end
// in pfsUpdating, when the file is open for writing or a leftover journal has to be played back.
void TPageFile::CheckState(TPageFileState DesiredState) {
    if (files::FileErrorBoxShowing) Abort();
    if (DesiredState <= FState) return;
    const TPageFileState before = FState;
    if (DesiredState == pfsReading) {
        if (!FFile)
            FFile = std::make_unique<files::TFile>(FFileName, files::fmRead);
        else
            FFile->Open();
        TPageFileState target = FFile->ReadOnly() ? pfsReading : pfsUpdating;
        int64_t journalSize = 0;
        if (FileExistsWithSize(GetJournalName(), journalSize)) {
            if (journalSize >= FPageSize) target = pfsUpdating;
            // Comes before MapHeader because it may shorten the file, and the views and page count
            // must be taken from the final length.
            OpenLeftoverJournal();
        }
        MapHeader();
        // Set before the playback: GetPage asks for pfsUpdating for each restored page and would
        // otherwise enter this method again.
        FState = target;
        if (FJournal) {
            RestoreFromJournal();
            FJournal->Delete();
            FJournal.reset();
        }
        // Whatever is written from now on must be undoable too.
        if (FState == pfsUpdating) StartJournal();
    } else {
        if (!FFile) {
            FFile = std::make_unique<files::TFile>(FFileName, files::fmExclusive);
        } else {
            if (FFile->IsOpen() && FFile->ReadOnly()) {
                // Read-only views cannot take the update's writes, so they go before the file is
                // reopened. Unmap asserts if a caller still holds a page outside the first window.
                Unmap();
                FState = pfsClosed;
            }
            FFile->SetReadOnly(false);
            FFile->Open();
        }
        int64_t journalSize = 0;
        if (FileExistsWithSize(GetJournalName(), journalSize)) {
            if (journalSize < FPageSize)
                files::DeleteFileRetry(GetJournalName(), true);
            else if (UseJournal && !FJournal)
                OpenLeftoverJournal();
        }
        // MapHeader unmaps first, even when the file was already open for writing, so page
        // pointers taken while reading do not outlive the step to updating.
        MapHeader();
        if (FJournal) {
            RestoreFromJournal();
            FJournal->SetSize(0);
        }
        StartJournal();
        FState = pfsUpdating;
    }
    if (before == pfsClosed && FState != pfsClosed && FHeader) {
        // Taken when a closed file is opened; Commit counts on from LastModifyCount.
        LastRevisionId = FHeader->RevisionId;
        LastModifyCount = FHeader->ModifyCount;
    }
}

// --- pages ------------------------------------------------------------------------------------

bool TPageFile::HasPage(int32_t PageNum) const { return PageNum >= 1 && PageNum <= PageCount(); }

// Finds the page in one of three places: on the heap for a page not yet flushed, in the header
// view, or in a window mapped on demand. Each call needs its own ReleasePage. Restore is for
// PlayJournal: it skips the tail check, since the page may be damaged, and the backup, since the
// old content is what is being written.
uint8_t* TPageFile::GetPage(int32_t PageNum, bool ReadOnly, bool Restore) {
    TARVIK_ASSERT(PageNum > 0 || (Restore && PageNum == 0), cOlderPageFileModule, "Invalid page number");
    CheckState(ReadOnly ? pfsReading : pfsUpdating);
    if (PageNum > FMappedPageCount) {
        TARVIK_ASSERT(!Restore, cOlderPageFileModule, "Cannot restore a new page");
        // With 9 mapped pages, page 11 is entry 1 of FNewPages.
        const int64_t i = int64_t(PageNum) - FMappedPageCount - 1;
        TARVIK_ASSERT(i < FNewPageCount, cOlderPageFileModule, "Invalid page number");
        TARVIK_ASSERT(FNewPages[size_t(i)] != nullptr, cOlderPageFileModule, "Page was dropped");
        return FNewPages[size_t(i)];
    }
    uint8_t* page;
    int32_t window = 0;
    if (PageNum < cMapWindowPages) {
        page = reinterpret_cast<uint8_t*>(FHeader) + int64_t(PageNum) * FPageSize;
    } else {
        // If a window held 16 pages, page 35 would lie in window 2 as its page 3, counted from 0.
        window = PageNum / cMapWindowPages;
        // Growing the vector can move its entries, so references into it are taken only
        // afterwards.
        if (size_t(window) >= FFileMaps.size()) FFileMaps.resize(size_t(window) + 1);
        {
            TFileMap& m = FFileMaps[size_t(window)];
            m.I = window;
            m.P = PageNum;
            ++m.RefCount;
        }
        if (!FFileMaps[size_t(window)].Ptr) {
            // Before another window is mapped, those in which no page is held are unmapped, which
            // keeps the address space in step with the pages in use. The next index is read first
            // because UnlinkWindow clears it.
            for (int32_t w = FFirstMap; w != 0;) {
                const int32_t next = FFileMaps[size_t(w)].Next;
                if (FFileMaps[size_t(w)].RefCount == 0) {
                    UnlinkWindow(w);
                    UnmapWindow(FFileMaps[size_t(w)]);
                }
                w = next;
            }
            TFileMap& m = FFileMaps[size_t(window)];
            const int64_t offset = int64_t(window) * cMapWindowPages * FPageSize;
            // The last window of the file is usually shorter than a full one; a view must not
            // reach past the end of the file.
            m.Length = size_t(std::min<int64_t>(FFile->GetSize() - offset, int64_t(cMapWindowPages) * FPageSize));
            m.Ptr = MapFileView(FFile->Handle(), offset, m.Length, !FFile->ReadOnly());
            if (!m.Ptr) {
                --m.RefCount;
                FFile->FileError("MapViewOfFile failed");
            }
        }
        // The window asked for last moves to the end of the list, so the list runs from the least
        // to the most recently used.
        if (FLastMap != window) {
            TFileMap& m = FFileMaps[size_t(window)];
            if (m.Prev || m.Next || FFirstMap == window) UnlinkWindow(window);
            m.Prev = FLastMap;
            m.Next = 0;
            (FLastMap ? FFileMaps[size_t(FLastMap)].Next : FFirstMap) = window;
            FLastMap = window;
        }
        TFileMap& m = FFileMaps[size_t(window)];
        page = m.Ptr + int64_t(PageNum - window * cMapWindowPages) * FPageSize;
    }
    if (!Restore) {
        if (Tail(page) != cPageTail) {
            // The caller gets no pointer and so cannot release the page; its count is taken back
            // here.
            if (window) --FFileMaps[size_t(window)].RefCount;
            AssertionFailed(cOlderPageFileModule, "Invalid page tail");
        }
        // The old content is saved once per journal, before the caller can write. The page is
        // marked only after the backup succeeded, so a failed backup is tried again at the next
        // request.
        if (!ReadOnly && UseJournal && !IsDirty(PageNum)) {
            BackupPage(PageNum, page);
            SetDirty(PageNum);
        }
    }
    return page;
}

void TPageFile::ReleasePage(int32_t PageNum, void* PagePtr) {
    TARVIK_ASSERT(Tail(static_cast<uint8_t*>(PagePtr)) == cPageTail, cOlderPageFileModule, "Invalid page tail");
    // Only pages in windows are counted; pages in the header view and heap pages pass with just
    // the tail check.
    if (PageNum >= cMapWindowPages && PageNum <= FMappedPageCount) {
        const size_t w = size_t(PageNum / cMapWindowPages);
        TARVIK_ASSERT(w < FFileMaps.size() && FFileMaps[w].RefCount > 0, cOlderPageFileModule, "Page released twice");
        --FFileMaps[w].RefCount;
    }
}

// Drops the windows whatever their counts and calls no handlers. The header view and the heap
// pages stay, so pointers into those remain valid.
void TPageFile::ReleaseAll() {
    for (TFileMap& m : FFileMaps) {
        m.RefCount = 0;
        UnmapWindow(m);
        m.Prev = m.Next = 0;
    }
    FFirstMap = FLastMap = 0;
}

// Returns a page number; the content is reached through GetPage. Free mapped pages are used first,
// then dropped entries among the new pages, and only then does the file get longer. A mapped page
// is not wiped here, because DropPage zeroed it when it was freed.
int32_t TPageFile::CreatePage() {
    CheckState(pfsUpdating);
    if (FHeader->EmptyPages > 0) {
        const int32_t p = FindEmptyMapped();
        if (p > 0) {
            TARVIK_ASSERT(IsEmpty(p), cOlderPageFileModule, "Reused page is not free");
            SetEmpty(p, true);
            return p;
        }
    }
    // A new block is zeroed and carries its tail from the start, so GetPage accepts it before
    // anyone has written to it.
    auto newBlock = [this]() {
        auto* block = static_cast<uint8_t*>(std::calloc(1, size_t(FPageSize)));
        if (!block) AssertionFailed(cOlderPageFileModule, "Out of memory");
        Tail(block) = cPageTail;
        NewPageUsage += FPageSize;
        return block;
    };
    if (FNewEmptyPageCount > 0) {
        const int32_t p = FindEmptyNew();
        if (p > 0) {
            TARVIK_ASSERT(IsEmpty(p), cOlderPageFileModule, "Reused page is not free");
            SetEmpty(p, true);
            FNewPages[size_t(p - FMappedPageCount - 1)] = newBlock();
            return p;
        }
    }
    // The entry is made before the block, so a failing push_back cannot leak one; if the
    // allocation fails, the guard removes the entry again.
    FNewPages.push_back(nullptr);
    TScopeGuard dropSlot([this] { FNewPages.pop_back(); });
    FNewPages.back() = newBlock();
    dropSlot.Dismiss();
    ++FNewPageCount;
    // The number already fixes the page's place in the file: with 9 mapped pages the second new
    // one is page 11, and FlushNew writes it there.
    return FMappedPageCount + FNewPageCount;
}

void TPageFile::DropPage(int32_t PageNum) {
    TARVIK_ASSERT(PageNum > 0, cOlderPageFileModule, "Invalid page number");
    CheckState(pfsUpdating);
    if (PageNum > FMappedPageCount) {
        const int64_t i = int64_t(PageNum) - FMappedPageCount - 1;
        // Dropping a new page a second time finds an empty entry and does nothing.
        if (i < FNewPageCount && FNewPages[size_t(i)]) {
            std::free(FNewPages[size_t(i)]);
            FNewPages[size_t(i)] = nullptr;
            NewPageUsage -= FPageSize;
            SetEmpty(PageNum, false);
        }
        return;
    }
    // Fetched for writing, so the old content reaches the journal before it is wiped. The tail is
    // kept, or the page could not be fetched again after reuse.
    uint8_t* page = GetPage(PageNum, false);
    std::memset(page, 0, size_t(FPageSize) - 4);
    ReleasePage(PageNum, page);
    SetEmpty(PageNum, false);
}

// Clear true marks the page as used, false as free. The counters change only when the bit does, so
// a repeated call does not skew them.
void TPageFile::SetEmpty(int32_t PageNum, bool Clear) {
    if (PageNum > FMappedPageCount) {
        const int64_t i = int64_t(PageNum) - FMappedPageCount - 1;
        // Starts with room for 320 pages in 10 words; entry 320 is the first to need an 11th.
        GrowBits(FNewEmptyPages, i < 320 ? 10 : size_t(i / 32 + 1));
        uint32_t& word = FNewEmptyPages[size_t(i >> 5)];
        const uint32_t bit = 1u << (i & 31);
        if (Clear && (word & bit)) {
            word &= ~bit;
            --FNewEmptyPageCount;
        } else if (!Clear && !(word & bit)) {
            word |= bit;
            ++FNewEmptyPageCount;
        }
        return;
    }
    // The bitmap in the header has a fixed size. Pages beyond it cannot be marked free and so are
    // not handed out again.
    if (PageNum >= cEmptyBitPages || PageNum < 0) return;
    uint32_t& word = FHeader->EmptyBitmap[PageNum >> 5];
    const uint32_t bit = 1u << (PageNum & 31);
    if (Clear && (word & bit)) {
        word &= ~bit;
        --FHeader->EmptyPages;
    } else if (!Clear && !(word & bit)) {
        word |= bit;
        ++FHeader->EmptyPages;
    }
}

bool TPageFile::IsEmpty(int32_t PageNum) const {
    if (PageNum > FMappedPageCount) return TestBit(FNewEmptyPages, int64_t(PageNum) - FMappedPageCount - 1);
    if (PageNum >= cEmptyBitPages || PageNum < 0 || !FHeader) return false;
    return (FHeader->EmptyBitmap[PageNum >> 5] & (1u << (PageNum & 31))) != 0;
}

int32_t TPageFile::FindEmptyMapped() const {
    if (!FHeader) return -1;
    // With 40 mapped pages the numbers run from 0 to 40, which takes 40 / 32 + 1 = 2 words.
    const int32_t words = std::min(cEmptyBitWords, FMappedPageCount / 32 + 1);
    for (int32_t w = 0; w < words; ++w) {
        // Page 0 is the header, whatever its bit says.
        const uint32_t bits = FHeader->EmptyBitmap[w] & (w == 0 ? ~1u : ~0u);
        if (!bits) continue;
        const int32_t p = w * 32 + std::countr_zero(bits);
        // A bit set for a page beyond the file gives -1, and CreatePage goes on to its next
        // source.
        return p <= FMappedPageCount ? p : -1;
    }
    return -1;
}

int32_t TPageFile::FindEmptyNew() const {
    // Every word: the count of free pages says nothing about where they lie.
    for (size_t w = 0; w < FNewEmptyPages.size(); ++w) {
        if (!FNewEmptyPages[w]) continue;
        const int64_t i = int64_t(w) * 32 + std::countr_zero(FNewEmptyPages[w]);
        // With 9 mapped pages, a free entry 3 is page 9 + 1 + 3 = 13.
        return i < FNewPageCount ? int32_t(FMappedPageCount + 1 + i) : -1;
    }
    return -1;
}

bool TPageFile::IsDirty(int32_t PageNum) const {
    // A new page has no earlier content in the file, so there is nothing to back up.
    if (PageNum > FMappedPageCount) return true;
    return TestBit(FDirtyPages, PageNum);
}

void TPageFile::SetDirty(int32_t PageNum) {
    if (PageNum > FMappedPageCount || PageNum < 0) return;
    GrowBits(FDirtyPages, PageNum < 3168 ? 100 : size_t(PageNum / 32 + 1));
    FDirtyPages[size_t(PageNum >> 5)] |= 1u << (PageNum & 31);
}

// An entry is one page long: the page number in the first 4 bytes, then the content without its
// tail. PlayJournal can therefore step through the journal page by page.
void TPageFile::BackupPage(int32_t PageNum, const void* Data) {
    if (!UseJournal) return;
    TARVIK_ASSERT(FJournal != nullptr, cOlderPageFileModule, "Journal not open");
    std::vector<uint8_t> entry(static_cast<size_t>(FPageSize));
    std::memcpy(entry.data(), &PageNum, 4);
    std::memcpy(entry.data() + 4, Data, size_t(FPageSize) - 4);
    FJournal->WriteBlock(entry.data(), FJournal->GetSize(), int64_t(entry.size()));
    // The old bytes are on disk before the page can change.
    FJournal->Flush();
}

void TPageFile::FlushNew(bool DoRemap) {
    if (FState != pfsUpdating || FNewPageCount == 0) return;
    // Handlers hear of it before the heap blocks are freed, as pointers into them end here.
    CallEvents(FCloseNotifiers);
    // Dropped pages at the end are left out, so the file does not grow for them.
    while (FNewPageCount > 0 && !FNewPages.back()) {
        FNewPages.pop_back();
        --FNewPageCount;
    }
    std::vector<uint8_t> zeros;
    for (int32_t i = 0; i < FNewPageCount; ++i) {
        const int64_t pos = (int64_t(FMappedPageCount) + 1 + i) * FPageSize;
        if (uint8_t* block = FNewPages[size_t(i)]) {
            FFile->WriteBlock(block, pos, FPageSize);
            std::free(block);
            FNewPages[size_t(i)] = nullptr;
        } else {
            // A dropped page between others still takes its place in the file, since the pages
            // after it keep their numbers. It is written as zeros with a valid tail.
            if (zeros.empty()) {
                zeros.assign(size_t(FPageSize), 0);
                Tail(zeros.data()) = cPageTail;
            }
            FFile->WriteBlock(zeros.data(), pos, FPageSize);
        }
    }
    FFile->Flush();
    if (DoRemap) {
        const int32_t first = FMappedPageCount + 1;
        const std::vector<uint32_t> dropped = FNewEmptyPages;
        const int32_t count = FNewPageCount;
        FNewPageCount = 0;
        FNewPages.clear();
        MapHeader();
        // After MapHeader the flushed pages count as mapped, so SetEmpty now puts the free marks
        // into the header's bitmap. If pages 10 to 12 were new and 11 was dropped, entry 1 marks
        // page 10 + 1.
        for (int32_t i = 0; i < count; ++i)
            if (TestBit(dropped, i)) SetEmpty(first + i, false);
    }
    FreeNewPages();
}

void TPageFile::DropNew() {
    if (FState == pfsUpdating) FreeNewPages();
}

void TPageFile::FreeNewPages() {
    for (uint8_t* p : FNewPages) std::free(p);
    FNewPages.clear();
    FNewPageCount = 0;
    FNewEmptyPageCount = 0;
    FNewEmptyPages.clear();
    NewPageUsage = 0;
}

// --- journal ----------------------------------------------------------------------------------

void TPageFile::StartJournal() {
    if (!UseJournal) return;
    TARVIK_ASSERT(FPageSize == cPageSize, cOlderPageFileModule, "The journal needs 65536-byte pages");
    if (!FJournal)
        FJournal = std::make_unique<files::TFile>(GetJournalName(), files::fmCreateNew);
    else
        FJournal->SetSize(0);
    TFileHeader copy;
    std::memcpy(&copy, FHeader, sizeof copy);
    // The length in pages, header included: 9 mapped pages give 10. Undoing an update cuts the
    // file back to this length.
    copy.JournalPages = FMappedPageCount + 1;
    FJournal->WriteBlock(&copy, 0, sizeof copy);
    FJournal->Flush();
    // The new journal holds no entries yet, so each page has to be backed up again before its next
    // change.
    FDirtyPages.clear();
}

void TPageFile::PlayJournal() {
    if (!FJournal) return;
    const int64_t length = FJournal->GetSize();
    if (length < FPageSize) return;
    // Only whole entries: a torn last entry was never followed by a change of its page.
    for (int64_t at = FPageSize; at + FPageSize <= length; at += FPageSize) {
        int32_t pageNum = 0;
        FJournal->ReadBlock(&pageNum, at, 4);
        // Page 0 has no entry of its own, because RestoreFromJournal takes it from the journal's
        // first page.
        if (pageNum < 1 || pageNum > FMappedPageCount) continue;
        uint8_t* page = GetPage(pageNum, false, true);
        // Lowers the count directly, because ReleasePage insists on a valid tail and a page being
        // restored may lack one. As a guard it also runs when the read fails.
        TScopeGuard releaseWindow([this, pageNum] {
            if (pageNum >= cMapWindowPages) --FFileMaps[size_t(pageNum / cMapWindowPages)].RefCount;
        });
        FJournal->ReadBlock(page, at + 4, FPageSize - 4);
    }
}

// The order makes the update whole: new pages are written, then the header is counted up, the
// views are unmapped and the file flushed, and only then is the journal deleted. A crash before
// that last step is undone at the next open. Callers must have released their pages, as Unmap
// asserts it.
void TPageFile::Commit() {
    if (FState == pfsUpdating) {
        TScopeGuard rollback([this] { Rollback(); });
        FlushNew(Exclusive);
        rollback.Dismiss();
        ++LastModifyCount;
        FHeader->ModifyCount = LastModifyCount;
        Unmap();
        FFile->Flush();
        if (FJournal) {
            FJournal->Delete();
            FJournal.reset();
        }
        // An exclusive file stays open and mapped for reading; otherwise it is closed and set to
        // read-only, so the next use opens it afresh.
        if (Exclusive) {
            MapHeader();
            FState = pfsReading;
        } else {
            FFile->Close();
            FFile->SetReadOnly(true);
            FState = pfsClosed;
        }
        FDirtyPages.clear();
    } else if (FState == pfsReading && !Exclusive) {
        // With nothing to write, Commit just ends the reading and closes a shared file.
        Unmap();
        FFile->Close();
        FFile->SetReadOnly(true);
        FState = pfsClosed;
    }
}

// Drops the new pages, then puts back the content of the changed ones. With no journal to read,
// only the new pages go and changes made in place remain.
void TPageFile::Rollback() {
    if (FState != pfsUpdating) return;
    DropNew();
    if (FJournal && FJournal->GetSize() >= FPageSize) {
        TFileHeader copy;
        FJournal->ReadBlock(&copy, 0, sizeof copy);
        // Pages a failed flush appended go too.
        const int64_t keep = int64_t(copy.JournalPages) * FPageSize;
        if (copy.JournalPages > 0 && keep < FFile->GetSize()) {
            // The views must go before the file shrinks beneath them, so pages still held are
            // given up. MapHeader then recounts the pages for the playback.
            for (TFileMap& m : FFileMaps) m.RefCount = 0;
            Unmap();
            FFile->SetSize(keep);
            MapHeader();
        }
        RestoreFromJournal();
    }
    // The update stays open with a fresh journal, so a later crash is undone as soundly.
    StartJournal();
}

// --- root slots -------------------------------------------------------------------------------

int32_t TPageFile::RandomMagic() const {
    // Starts at 1 because a magic number of 0 marks a free root slot.
    return std::uniform_int_distribution<int32_t>(1, 2147483646)(MagicGenerator());
}

void TPageFile::CheckSlot(int32_t RootSlot) const {
    TARVIK_ASSERT(RootSlot >= 1 && RootSlot <= cRootSlots, cOlderPageFileModule, "Invalid root slot");
}

int32_t TPageFile::ReserveRoot(int32_t RootSlot) {
    CheckSlot(RootSlot);
    CheckState(pfsUpdating);
    // Taken after CheckState, which may map the header at another address.
    TRootNode& node = FHeader->RootNodes[RootSlot - 1];
    if (node.MagicNum != 0) throw Exception(Format("Root slot %d is in use", RootSlot));
    FHeader->RootCount = std::max(FHeader->RootCount, RootSlot);
    node.MagicNum = RandomMagic();
    return node.MagicNum;
}

int32_t TPageFile::ReserveRoot2(int32_t& MagicNum) {
    CheckState(pfsUpdating);
    // RootCount comes from the file, so it is clamped before it bounds the loop. With 5 slots
    // counted and slot 3 free the result is 3; with none free it is 6. When the table is full,
    // CheckSlot asserts.
    const int32_t count = std::clamp(FHeader->RootCount, 0, cRootSlots);
    int32_t slot = count + 1;
    for (int32_t s = 1; s <= count; ++s)
        if (FHeader->RootNodes[s - 1].MagicNum == 0) {
            slot = s;
            break;
        }
    CheckSlot(slot);
    FHeader->RootCount = std::max(FHeader->RootCount, slot);
    MagicNum = RandomMagic();
    FHeader->RootNodes[slot - 1].MagicNum = MagicNum;
    return slot;
}

// A MagicNum of 0 skips the comparison; any other value must match the slot's. Returns 0 for a
// slot beyond RootCount, and Reserve gives a free slot a magic number without setting a page.
int32_t TPageFile::GetRootPage(int32_t RootSlot, bool Reserve, int32_t MagicNum) {
    CheckSlot(RootSlot);
    CheckState(pfsReading);
    // A copy, because CheckState(pfsUpdating) below can remap the header and leave a reference
    // dangling.
    const TRootNode node = FHeader->RootNodes[RootSlot - 1];
    if (RootSlot <= FHeader->RootCount && (MagicNum == 0 || MagicNum == node.MagicNum)) {
        if (Reserve && node.MagicNum == 0) {
            CheckState(pfsUpdating);
            FHeader->RootNodes[RootSlot - 1].MagicNum = RandomMagic();
        }
        return node.Page;
    }
    if (MagicNum != 0) throw Exception("Magic numbers don't match");
    if (Reserve) {
        CheckState(pfsUpdating);
        // MagicNum is 0 here, so the test above can only have failed because RootSlot exceeds
        // RootCount; the assignment therefore raises the count.
        FHeader->RootCount = RootSlot;
        FHeader->RootNodes[RootSlot - 1].MagicNum = RandomMagic();
    }
    return 0;
}

void TPageFile::SetRootPage(int32_t RootSlot, int32_t Page) {
    CheckSlot(RootSlot);
    CheckState(pfsUpdating);
    FHeader->RootCount = std::max(FHeader->RootCount, RootSlot);
    FHeader->RootNodes[RootSlot - 1].Page = Page;
}

// --- the whole file ---------------------------------------------------------------------------

bool TPageFile::IsEmpty() {
    CheckState(pfsReading);
    // Looks at the file's length, so pages not yet flushed do not count.
    return FFile->GetSize() <= FPageSize;
}

// Cannot be rolled back to the old content: the file is cut first, and the new journal then
// describes a file of one page. Change handlers run before anything is removed.
void TPageFile::Empty() {
    CallEvents(FChangeNotifiers);
    if (FFile) {
        for (TFileMap& m : FFileMaps) m.RefCount = 0;
        Unmap();
    } else {
        FFile = std::make_unique<files::TFile>(FFileName, files::fmExclusive);
    }
    DropNew();
    FFile->SetReadOnly(false);
    FFile->Open();
    FFile->SetSize(0);
    InitHeader();
    StartJournal();
}

void TPageFile::Rename(const std::string& NewName) {
    // Commit also deletes the journal, so none is left behind under the old name. An exclusive
    // file is mapped again afterwards, hence the Unmap that follows.
    Commit();
    if (FHeader) Unmap();
    FState = pfsClosed;
    if (!FFile) FFile = std::make_unique<files::TFile>(FFileName, files::fmExclusive);
    // A name with a slash is taken as a path to move to, one without as a new name.
    if (NewName.find('/') != std::string::npos)
        FFile->Move(NewName, true);
    else
        FFile->Rename(NewName, true);
}

void TPageFile::Delete() {
    // An open update is committed rather than undone, which removes its journal before the file
    // itself goes.
    Commit();
    if (FHeader) Unmap();
    FState = pfsClosed;
    if (!FFile) FFile = std::make_unique<files::TFile>(FFileName, files::fmExclusive);
    FFile->Delete();
}

}  // namespace tarvik::older
